"""The GL module's names file (display/gl/gl.names), read by both generators.

A line is 'glName kind': how the export table's OpenGL ES entry of that name is served
(forward, noop, own, unavailable). The file lists each of the table's OpenGL ES entries
once.
"""
import re
import sys

KINDS = ("forward", "noop", "own", "unavailable")
ENTRIES = 404  # the export table's OpenGL ES entries


def read(path):
    """The (name, kind) pairs in file order; any other shape ends the generator."""
    entries = []
    for n, line in enumerate(open(path), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        f = line.split()
        if len(f) != 2 or not re.fullmatch(r"gl[A-Za-z0-9_]+", f[0]) or f[1] not in KINDS:
            sys.exit(f"{path}:{n}: expected 'glName {'|'.join(KINDS)}'")
        entries.append((f[0], f[1]))
    if len({e[0] for e in entries}) != len(entries):
        sys.exit(f"{path}: names are not distinct")
    if len(entries) != ENTRIES:
        sys.exit(f"{path}: {len(entries)} names, expected {ENTRIES}")
    return entries
