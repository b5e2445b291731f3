#!/usr/bin/env python3
"""Checks every quoted #include of a source tree against the layer rules.

Usage: check_layers.py ROOT [--rules FILE] [--opening-lines]

The rules (default ROOT/docs/layers.txt) name the layers from the bottom up and the
folders in each; docs/architecture.md explains them. A file may include:
  - anything of its own module (the first two parts of its path, e.g. core/thread);
  - a header of a module in a lower layer;
  - a header of another module in its own layer, when the layer says `same`;
  - a header of a higher layer only where a `crossing` line names that file and module.
No file includes another module's `_internal.h`. Every crossing listed must still be
used, so the list only shrinks. Prints one line per broken rule, naming the file, the
include and the rule, and exits with 1; exits with 0 when the tree keeps the rules.

With --opening-lines, every checked file must also open with a comment line saying
what it holds: each one whose first line is not a comment is named.
"""

import argparse
import fnmatch
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc", ".S")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


class Rules:
    def __init__(self, path):
        self.path = path
        self.layers = []        # [(name, same, [patterns])], bottom first
        self.roots = []         # folders whose files are checked
        self.include_dirs = []  # where quoted includes are looked up, after the root
        self.crossings = {}     # (file, module) -> line number
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                line = line.split("#", 1)[0].strip()
                if not line:
                    continue
                words = line.split()
                kind = words[0]
                if kind == "layer" and len(words) >= 4 and words[2] in ("same", "apart"):
                    self.layers.append((words[1], words[2] == "same", words[3:]))
                elif kind == "check" and len(words) >= 2:
                    self.roots += words[1:]
                elif kind == "search" and len(words) >= 2:
                    self.include_dirs += words[1:]
                elif kind == "crossing" and len(words) >= 4 and words[2] == "->":
                    self.crossings[(words[1], words[3])] = number
                else:
                    raise SystemExit(f"{path}:{number}: cannot read rule: {line}")

    def layer_of(self, module):
        """(index, name, same) of the layer a module belongs to: the most specific
        pattern wins (a folder named exactly beats a wildcard)."""
        best = None
        for index, (name, same, patterns) in enumerate(self.layers):
            for pattern in patterns:
                if fnmatch.fnmatchcase(module, pattern):
                    score = 0 if any(c in pattern for c in "*?[") else 1
                    if best is None or score > best[0]:
                        best = (score, index, name, same)
        return None if best is None else best[1:]


def module_of(path):
    parts = path.split("/")
    return "/".join(parts[:2]) if len(parts) > 2 else parts[0]


def resolve(root, rules, including, target):
    """The including tree's path of a quoted include, or None outside the tree."""
    candidates = [os.path.join(os.path.dirname(including), target), target]
    candidates += [os.path.join(d, target) for d in rules.include_dirs]
    for candidate in candidates:
        candidate = os.path.normpath(candidate)
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate.replace(os.sep, "/")
    return None


def sources(root, rules):
    for top in rules.roots:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def check(root, rules):
    problems = []
    used = set()
    for path in sources(root, rules):
        own = module_of(path)
        own_layer = rules.layer_of(own)
        if own_layer is None:
            problems.append(f"{path}: module {own} is in no layer (add it to {rules.path})")
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = resolve(root, rules, path, match.group(1))
                if target is None:
                    continue  # a system or generated header
                other = module_of(target)
                if other == own:
                    continue
                where = f"{path}:{number}: includes {match.group(1)}"
                if target.endswith("_internal.h"):
                    problems.append(f"{where}: another module's internal header (rule: a module is reached "
                                    f"through its interface header only)")
                    continue
                other_layer = rules.layer_of(other)
                if other_layer is None:
                    problems.append(f"{where}: module {other} is in no layer")
                    continue
                if other_layer[0] < own_layer[0]:
                    continue
                if other_layer[0] == own_layer[0] and own_layer[2]:
                    continue
                if (path, other) in rules.crossings:
                    used.add((path, other))
                    continue
                if other_layer[0] == own_layer[0]:
                    rule = f"modules of layer '{own_layer[1]}' do not include one another"
                else:
                    rule = (f"layer '{own_layer[1]}' ({own}) may not include the higher layer "
                            f"'{other_layer[1]}' ({other})")
                problems.append(f"{where}: {rule}")
    for (path, other), number in sorted(rules.crossings.items()):
        if (path, other) not in used:
            problems.append(f"{rules.path}:{number}: crossing {path} -> {other} is no longer used: remove it")
    return problems


def opening_lines(root, rules):
    """The checked files whose first line is not a comment."""
    problems = []
    for path in sources(root, rules):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            first = f.readline()
        if not first.startswith(("//", "/*")):
            problems.append(f"{path}:1: the first line is not a comment saying what the file holds")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("root")
    parser.add_argument("--rules")
    parser.add_argument("--opening-lines", action="store_true",
                        help="also name every checked file whose first line is not a comment")
    args = parser.parse_args()
    rules = Rules(args.rules or os.path.join(args.root, "docs", "layers.txt"))
    problems = check(args.root, rules)
    unopened = opening_lines(args.root, rules) if args.opening_lines else []
    for problem in problems + unopened:
        print(problem)
    if problems or unopened:
        counts = []
        if problems:
            counts.append(f"{len(problems)} include(s) break the layer rules in {rules.path}")
        if unopened:
            counts.append(f"{len(unopened)} file(s) open without a comment line")
        print("; ".join(counts))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
