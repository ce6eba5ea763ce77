#!/usr/bin/env python3
"""Holds docs/architecture.md's table of what each room may include against the tree.

Every quoted #include in src/, emulator/ and tools/ that names a file of another room must be
one the table allows for the including file's room, and every arrow the table allows must be
taken by at least one include: the table says exactly what the tree does. Exits 1 and lists
every difference otherwise.

Usage: check_includes.py SOURCE_DIR
"""
import os
import re
import sys

TABLE_HEADING = "## What each room may include"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
ROOM_NAME = re.compile(r"`([^`]+)`")
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".c", ".rc")
# Where a room's files live, relative to the source tree: src/ROOM, or a folder of its own.
ROOTS = {"emulator": "emulator", "tools": "tools"}


def room_folder(room):
    return ROOTS.get(room, os.path.join("src", room))


def read_table(doc_path):
    """The table's rooms and, for each, the rooms it may include."""
    with open(doc_path, encoding="utf-8") as doc:
        text = doc.read()
    if TABLE_HEADING not in text:
        sys.exit(f"{doc_path}: no '{TABLE_HEADING}' section")
    section = text.split(TABLE_HEADING, 1)[1].split("\n## ", 1)[0]
    allowed = {}
    for line in section.splitlines():
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if len(cells) != 2 or not ROOM_NAME.search(cells[0]):
            continue
        targets = set(ROOM_NAME.findall(cells[1]))
        for room in ROOM_NAME.findall(cells[0]):
            allowed[room] = targets
    return allowed


def room_of(rel_path, rooms):
    """The deepest room holding `rel_path` (a path relative to the source tree), if any."""
    best = None
    for room in rooms:
        folder = room_folder(room)
        if rel_path.startswith(folder + os.sep):
            if best is None or len(room_folder(best)) < len(folder):
                best = room
    return best


def resolve(source_dir, including_dir, name):
    """The file an include names, relative to the source tree, or None for one outside it."""
    candidates = [os.path.join(including_dir, name), os.path.join("src", name),
                  os.path.join("emulator", "include", name)]
    for candidate in candidates:
        if os.path.isfile(os.path.join(source_dir, candidate)):
            return os.path.normpath(candidate)
    return None


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    source_dir = sys.argv[1]
    allowed = read_table(os.path.join(source_dir, "docs", "architecture.md"))
    rooms = list(allowed)
    problems = []
    used = {room: set() for room in rooms}
    for top in ("src", "emulator", "tools"):
        for folder, _, files in os.walk(os.path.join(source_dir, top)):
            rel_folder = os.path.relpath(folder, source_dir)
            for file_name in sorted(files):
                if not file_name.endswith(SOURCE_SUFFIXES):
                    continue
                rel_path = os.path.join(rel_folder, file_name)
                room = room_of(rel_path, rooms)
                if room is None:
                    problems.append(f"{rel_path}: in no room of the table")
                    continue
                with open(os.path.join(source_dir, rel_path), encoding="utf-8",
                          errors="replace") as source:
                    names = INCLUDE.findall(source.read())
                for name in names:
                    target_path = resolve(source_dir, rel_folder, name)
                    target = target_path and room_of(target_path, rooms)
                    if not target or target == room:
                        continue
                    used[room].add(target)
                    if target not in allowed[room]:
                        problems.append(f'{rel_path}: includes "{name}" of {target}, '
                                        f"which {room} may not include")
    for room in rooms:
        for target in sorted(allowed[room] - used[room]):
            problems.append(f"the table lets {room} include {target}, which nothing in it does")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
