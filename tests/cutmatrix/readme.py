"""The matrix's table in README.md, between two markers that only this harness writes."""
import os

from verdict import markdown

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
BEGIN = "<!-- cut matrix: written by tests/cutmatrix/run --all --write-readme -->"
END = "<!-- end of the cut matrix -->"


def _parts():
    with open(README) as file:
        text = file.read()
    start, end = text.find(BEGIN), text.find(END)
    if start < 0 or end < start:
        return text, None, ""
    return text[:start], text[start + len(BEGIN):end], text[end + len(END):]


def write(tables):
    before, block, after = _parts()
    if block is None:
        raise SystemExit(f"cutmatrix: README.md has no line {BEGIN}")
    with open(README, "w") as file:
        file.write(before + BEGIN + "\n" + markdown(tables) + END + after)


def missing(tables):
    """The rows of `tables` that the README's table lacks, under the behaviour they belong to."""
    _, block, _ = _parts()
    published = {}
    behaviour = None
    for line in (block or "").splitlines():
        if line.startswith("A unit whose"):
            behaviour = line.rsplit("--erased-config ", 1)[-1].split("`")[0]
        elif line.startswith("| ") and behaviour:
            published.setdefault(behaviour, set()).add(line)
    return [row for behaviour, lines in tables.items() for row in lines
            if row not in published.get(behaviour, set())]
