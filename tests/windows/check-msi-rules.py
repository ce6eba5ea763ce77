#!/usr/bin/env python3
"""check-msi-rules.py MSI: holds an MSI package to the Windows Installer rules that Wine's msi
does not enforce (docs/windows-rules.md): a per-machine package (ALLUSERS 1, and the summary's
word count asking for elevation), and every name in the File, Directory and Shortcut tables
either a short (8.3) name or "short|long". Read with msiinfo (msitools); every broken rule is
printed, and the exit status is 1 when any is broken."""

import re
import subprocess
import sys

# Characters no short name may hold besides those no name at all may (Filename data type).
NOT_IN_ANY_NAME = set('\\/?|><:*"')
NOT_IN_SHORT_NAME = NOT_IN_ANY_NAME | set("+,;=[] ")
# Word count bit 3: elevated privileges are not required (a per-user package).
WORD_COUNT_NO_ELEVATION = 8


def table(msi, name):
    """The rows of a table, the column names and types left out."""
    text = subprocess.run(["msiinfo", "export", msi, name], capture_output=True, text=True,
                          check=True).stdout
    return [line.rstrip("\r").split("\t") for line in text.splitlines()[3:] if line]


def short_name(name):
    stem, dot, extension = name.partition(".")
    return (0 < len(stem) <= 8 and len(extension) <= 3 and "." not in extension and
            not set(name) & NOT_IN_SHORT_NAME)


def filename_holds(value):
    # "." is the folder itself (a Directory row whose files go into its parent's folder).
    if value == ".":
        return True
    short, bar, long = value.partition("|")
    return short_name(short) and (not bar or (long and not set(long) & NOT_IN_ANY_NAME))


def main(arguments):
    if len(arguments) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    msi, broken = arguments[0], []
    properties = dict(row[:2] for row in table(msi, "Property"))
    if properties.get("ALLUSERS") != "1":
        broken.append(f"ALLUSERS is 1 (per-machine), not {properties.get('ALLUSERS')!r}")
    summary = subprocess.run(["msiinfo", "suminfo", msi], capture_output=True, text=True,
                             check=True).stdout
    # msiinfo names the word count "Source".
    word_count = re.search(r"^Source: (\d+)", summary, re.MULTILINE)
    if not word_count or int(word_count.group(1)) & WORD_COUNT_NO_ELEVATION:
        broken.append("the summary's word count asks for elevation (bit 3 clear)")
    # The Filename column of each table: File.FileName, Directory.DefaultDir, Shortcut.Name.
    for name, column in (("File", 2), ("Directory", 2), ("Shortcut", 2)):
        for row in table(msi, name):
            # The root's DefaultDir is the source's name, SourceDir by convention.
            if name == "Directory" and row[1] == "" and row[2] == "SourceDir":
                continue
            # A DefaultDir may give a target and a source name, separated by a colon.
            for value in row[column].split(":") if name == "Directory" else [row[column]]:
                if not filename_holds(value):
                    broken.append(f"{name} {row[0]}: {value!r} is neither a short name nor short|long")
    for rule in broken:
        print(f"FAIL: {msi}: {rule}", file=sys.stderr)
    if not broken:
        print(f"{msi.rsplit('/', 1)[-1]}: every Windows Installer rule holds")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
