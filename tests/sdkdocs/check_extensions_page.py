#!/usr/bin/env python3
"""Walks every extension of the SDK against what docs/programs/extensions.md says of all
of them: the page's table names each extension the headers give a name, and no other;
each has its name's hash and a table struct, reached through quillon.h; the tables the
page lists as having no GetError entry are exactly those without one; and an
extension's own error codes begin at 1000 but for the ones the page names."""

import os
import re
import sys
import unittest

ROOT = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
INCLUDE = os.path.join(ROOT, "include", "quillon")
PAGE = os.path.join(ROOT, "docs", "programs", "extensions.md")


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def headers():
    return {name: read(os.path.join(INCLUDE, name)) for name in sorted(os.listdir(INCLUDE)) if name.endswith(".h")}


def reached(start, texts):
    """The headers quillon.h includes, directly or through others."""
    seen, todo = set(), [start]
    while todo:
        name = todo.pop()
        if name in seen or name not in texts:
            continue
        seen.add(name)
        todo += re.findall(r'#include "quillon/([\w.]+)"', texts[name])
    return seen


def key(name):
    """An extension's or a table's name without its prefixes and suffix, to pair them."""
    k = name.lower()
    for prefix in ("qmo", "zel"):
        if k.startswith(prefix):
            k = k[len(prefix):]
    if k.startswith("ios"):
        k = k[3:]
    for suffix in ("fns", "ext"):
        if k.endswith(suffix):
            k = k[: -len(suffix)]
    return k


class ExtensionsPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.texts = headers()
        cls.page = read(PAGE)
        cls.names = {}  # extension name -> its name macro's prefix
        for text in cls.texts.values():
            for macro, name in re.findall(r'#define (\w+)_EXT_NAME "(\w+)"', text):
                cls.names[name] = macro
        cls.tables = {}  # table struct -> its body
        for text in cls.texts.values():
            for struct, body in re.findall(r"typedef struct (\w+(?:Fns|Ext)) \{(.*?)\} \1;", text, re.S):
                cls.tables[struct] = body

    def table_of(self, name):
        found = [t for t in self.tables if key(t) == key(name)]
        self.assertEqual(len(found), 1, f"{name}: one table struct, found {found}")
        return self.tables[found[0]]

    def test_the_table_names_every_extension_and_no_other(self):
        area = self.page[self.page.index("| area |") : self.page.index("## Fetching one")]
        listed = re.findall(r'"(\w+)"', area)
        self.assertEqual(len(listed), len(set(listed)), "each once")
        self.assertEqual(sorted(listed), sorted(self.names))

    def test_each_has_its_hash_and_a_table_reached_through_quillon_h(self):
        everything = "".join(self.texts[h] for h in reached("quillon.h", self.texts))
        for name, macro in self.names.items():
            with self.subTest(name):
                self.assertRegex(everything, rf'#define {macro}_EXT_NAME "{name}"')
                self.assertRegex(everything, rf"#define {macro}_EXT_HASH 0x[0-9A-F]+u")
                self.table_of(name)

    def test_the_tables_without_GetError_are_the_ones_listed(self):
        start = self.page.index("2. Call its entries.")
        paragraph = self.page[start : self.page.index("3. Results that come later", start)]
        listed = set(re.findall(r'"(\w+)"', paragraph))
        without = {n for n in self.names if not re.search(r"\(\*[gG]etError\)", self.table_of(n))}
        self.assertEqual(sorted(listed), sorted(without))

    def test_own_error_codes_begin_at_1000_but_for_those_named(self):
        errors = self.page[self.page.index("## Errors") :]
        values = {}  # every error code an extension's header defines
        for h, text in self.texts.items():
            if "_EXT_NAME" in text:
                for macro, value in re.findall(r"\b(\w+_ERR_\w+)[,\s=]+(-?\d+)\)?[,;\s]", text):
                    values[macro] = int(value)
        self.assertIn("QMO_GC_ERR_GAME_UNRECOGNISED", values, "the codes are read")
        named = {m for m in re.findall(r"`(\w+_ERR_\w+)`", errors) if m in values}
        below = {m for m, v in values.items() if 9 < v < 1000}
        self.assertEqual(sorted(below), sorted(named))
        said = int(re.search(r"both (\d+)\.", errors).group(1))
        for macro in named:
            self.assertEqual(values[macro], said, macro)

if __name__ == "__main__":
    unittest.main(verbosity=2)
