#!/usr/bin/env python3
"""Walks every numbers header whose head says it is "read by hosted programs (through
X.h) and by the runtime alike" (or "by test programs"): the compiler, preprocessing
each X.h as a hosted program does, reaches the numbers header, and some file of the
runtime that includes it reaches it when the compiler preprocesses that file as the
runtime's build does. And
every "(device N)" a header gives its module is that module's qmoDeviceID: the compiler
checks each against quillon.h."""

import os
import re
import subprocess
import sys
import unittest

ROOT = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
INCLUDE = os.path.join(ROOT, "include")
RUNTIME = ["app", "base", "core", "display", "input", "media", "platform", "services", "extensions"]
CLAIM = re.compile(r"read by (?:hosted|test) programs \(through ([a-z_]+\.h)(?: and ([a-z_]+\.h))?\) and by the runtime alike")


def head_comment(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    end = text.find("*/")
    return " ".join(text[:end].replace("/*", " ").replace("*", " ").split())


def reached(source, language, std):
    """The files the compiler reads for `source`, generated ones missing allowed."""
    compiler = "cc" if language == "c" else "c++"
    out = subprocess.run([compiler, "-x", language, std, "-M", "-MG", "-I", ROOT, "-I", INCLUDE, source],
                         capture_output=True, text=True, check=False)
    if out.returncode != 0:
        raise AssertionError(source + ": " + out.stderr)
    return {os.path.basename(word) for word in out.stdout.replace("\\\n", " ").split()}


def runtime_files():
    texts = {}
    for top in RUNTIME:
        for folder, _, files in os.walk(os.path.join(ROOT, top)):
            for f in files:
                if f.endswith((".h", ".cpp", ".cc", ".mm")):
                    path = os.path.join(folder, f)
                    with open(path, encoding="utf-8", errors="replace") as text:
                        texts[path] = text.read()
    return texts


def includers(name, texts):
    return sorted(path for path, text in texts.items() if '#include "quillon/' + name + '"' in text)


class NumbersHeaders(unittest.TestCase):
    def test_each_is_reached_through_its_header_and_by_the_runtime(self):
        claims = {}
        folder = os.path.join(INCLUDE, "quillon")
        for name in sorted(os.listdir(folder)):
            m = CLAIM.search(head_comment(os.path.join(folder, name)))
            if m:
                claims[name] = [h for h in m.groups() if h]
        self.assertGreaterEqual(len(claims), 40, "the heads were not found")
        texts = runtime_files()
        for name, through in claims.items():
            with self.subTest(header=name):
                for h in through:
                    self.assertIn(name, reached(os.path.join(folder, h), "c", "-std=c11"), h + " does not reach it")
                users = includers(name, texts)
                self.assertTrue(users, "no file of the runtime includes it")
                self.assertIn(name, reached(users[0], "c++", "-std=c++20"), users[0])

    def test_each_device_number_is_its_modules(self):
        folder = os.path.join(INCLUDE, "quillon")
        checks = []
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                text = " ".join(f.read().split())
            module = name.split("_")[0].split(".")[0].upper()
            for number in re.findall(r"\(device (\d+)[,)]", text):
                checks.append((name, module, int(number)))
        self.assertGreaterEqual(len(checks), 10, "the device numbers were not found")
        source = '#include "quillon/quillon.h"\n' + "".join(
            '_Static_assert(QMO_DEVICE_%s == %d, "%s");\n' % (module, number, name) for name, module, number in checks)
        out = subprocess.run(["cc", "-x", "c", "-std=c11", "-fsyntax-only", "-I", INCLUDE, "-"], input=source,
                             capture_output=True, text=True, check=False)
        self.assertEqual(out.returncode, 0, out.stderr)

    def test_each_modules_own_error_codes_start_at_1000(self):
        """types.h: a module's own error codes (QMO_<MODULE>_ERR_*, the module one of
        qmoDeviceID) start at 1000, but for the few it names. The compiler gives each
        code's value."""
        folder = os.path.join(INCLUDE, "quillon")
        with open(os.path.join(folder, "types.h"), encoding="utf-8") as f:
            modules = set(re.findall(r"\bQMO_DEVICE_([A-Z0-9_]+) = \d+", f.read()))
        names = set()
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                for code in re.findall(r"\b(QMO_([A-Z0-9_]+?)_ERR_[A-Z0-9_]+)\b\s*[=,]", f.read()):
                    if code[1] in modules:
                        names.add(code[0])
        self.assertGreaterEqual(len(names), 20, "the codes were not found")
        below = {"QMO_FILE_ERR_NO_DRIVE": 10, "QMO_FILE_ERR_PATH": 11, "QMO_FILE_ERR_WRITE": 12,
                 "QMO_AUDIO_ERR_STREAMING": 7}
        source = '#include "quillon/quillon.h"\n' + "".join(
            '_Static_assert(%s == %d, "%s");\n' % (n, below[n], n) if n in below else
            '_Static_assert(%s >= 1000, "%s is below 1000");\n' % (n, n) for n in sorted(names))
        self.assertTrue(set(below) <= names, "an exception the header names is not a module's code")
        out = subprocess.run(["cc", "-x", "c", "-std=c11", "-fsyntax-only", "-I", INCLUDE, "-"], input=source,
                             capture_output=True, text=True, check=False)
        self.assertEqual(out.returncode, 0, out.stderr)


if __name__ == "__main__":
    unittest.main()
