#!/usr/bin/env python3
"""Walks every place where a program page sends the reader to a header for a name:
"`NAME` in `<quillon/H.h>`" (or quillon/H.h; a short "`_B`" takes the prefix of
the name before it), and a list "`A`, `_B` and `_C` (each in
`<quillon/H.h>`)" whose short names take the first name's prefix. Each name is declared
in the code of that header itself, outside its comments."""

import os
import re
import sys
import unittest

ROOT = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
PAGES = os.path.join(ROOT, "docs", "programs")
HEADERS = os.path.join(ROOT, "include", "quillon")

HEADER = r"`?<?quillon/([a-z_]+\.h)>?`?"
ONE = re.compile(r"`(\w+)(?:\(\))?` in " + HEADER)
EACH = re.compile(r"((?:`\w+`,? (?:and )?)+)\(each in " + HEADER + r"\)")


def page_texts():
    for name in sorted(os.listdir(PAGES)):
        if name.endswith(".md"):
            with open(os.path.join(PAGES, name), encoding="utf-8") as f:
                yield name, " ".join(f.read().split())


def header_code(name):
    with open(os.path.join(HEADERS, name), encoding="utf-8") as f:
        text = f.read()
    return re.sub(r"/\*.*?\*/|//[^\n]*", " ", text, flags=re.S)


def claims():
    found = []
    for page, text in page_texts():
        for m in ONE.finditer(text):
            name = m.group(1)
            if name.startswith("_"):  # "`QMO_X_A` and `_B` in ...": B takes A's prefix
                full = re.findall(r"`([A-Z]\w+)`", text[: m.start()])[-1]
                name = full[: full.rfind("_")] + name
            found.append((page, name, m.group(2)))
        for m in EACH.finditer(text):
            names = re.findall(r"`(\w+)`", m.group(1))
            prefix = names[0][: names[0].rfind("_")] if "_" in names[0] else ""
            for n in names:
                found.append((page, prefix + n if n.startswith("_") else n, m.group(2)))
    return found


class PageNames(unittest.TestCase):
    def test_each_name_is_in_the_header_the_page_names(self):
        found = claims()
        self.assertGreaterEqual(len(found), 15, "the page sentences were not found")
        for page, name, header in found:
            with self.subTest(page=page, name=name, header=header):
                self.assertTrue(os.path.exists(os.path.join(HEADERS, header)), header + " does not exist")
                self.assertRegex(header_code(header), r"\b" + re.escape(name) + r"\b")


if __name__ == "__main__":
    unittest.main()
