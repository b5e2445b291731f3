#!/usr/bin/env python3
"""Runs tools/check_layers.py on small trees, one per case: a tree that keeps its
layers passes; each planted wrong include fails with the file and the rule named, and
with --opening-lines each checked file that does not open with a comment is named."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = sys.argv.pop(1) if len(sys.argv) > 1 else None

RULES = """\
check platform core display
layer stand-in same  platform/*
layer core     same  core/*
layer modules  apart display/*
layer shell    same  core/shell
"""

# The tree every case starts from: each layer includes only what is below it.
BASE = {
    "platform/view/view.h": "#pragma once\n#include <vector>\n",
    "platform/log/log.h": '#pragma once\n#include "platform/view/view.h"\n',
    "core/thread/thread.h": '#pragma once\n#include "platform/log/log.h"\n',
    "core/thread/thread_internal.h": '#pragma once\n#include "core/thread/thread.h"\n',
    "core/thread/thread.cpp": '#include "thread_internal.h"\n',
    "core/device/device.h": '#pragma once\n#include "core/thread/thread.h"\n',
    "display/views/views.h": '#pragma once\n#include "core/device/device.h"\n',
    "display/surface/surface.h": '#pragma once\n#include "core/thread/thread.h"\n',
    "core/shell/shell.h": '#pragma once\n#include "display/views/views.h"\n#include "display/surface/surface.h"\n',
}

# name, files added or replaced, extra rules, the lines the checker must print (empty: it passes)
CASES = [
    ("clean", {}, "", []),
    ("core reaches the shell",
     {"core/thread/thread.cpp": '#include "thread_internal.h"\n#include "core/shell/shell.h"\n'}, "",
     ["core/thread/thread.cpp:2: includes core/shell/shell.h: layer 'core' (core/thread) may not include "
      "the higher layer 'shell' (core/shell)"]),
    ("the stand-in reaches the runtime",
     {"platform/log/log.cpp": '#include "platform/log/log.h"\n#include "core/device/device.h"\n'}, "",
     ["platform/log/log.cpp:2: includes core/device/device.h: layer 'stand-in' (platform/log) may not "
      "include the higher layer 'core' (core/device)"]),
    ("modules of a layer kept apart",
     {"display/views/views.cpp": '#include "display/surface/surface.h"\n'}, "",
     ["display/views/views.cpp:1: includes display/surface/surface.h: modules of layer 'modules' do not "
      "include one another"]),
    ("another module's internal header",
     {"core/device/device.cpp": '#include "core/thread/thread_internal.h"\n'}, "",
     ["core/device/device.cpp:1: includes core/thread/thread_internal.h: another module's internal header"]),
    ("a module in no layer",
     {"core/thread/thread.cpp": '#include "media/video/video.h"\n', "media/video/video.h": "#pragma once\n"}, "",
     ["core/thread/thread.cpp:1: includes media/video/video.h: module media/video is in no layer"]),
    ("a listed crossing is allowed",
     {"core/device/device.cpp": '#include "display/views/views.h"\n'},
     "crossing core/device/device.cpp -> display/views   the module table\n", []),
    ("a crossing no longer used",
     {}, "crossing core/device/device.h -> display/views   the module table\n",
     ["crossing core/device/device.h -> display/views is no longer used"]),
]


def run(files, extra_rules, options=(), base=None):
    with tempfile.TemporaryDirectory() as root:
        tree = dict(BASE if base is None else base, **files)
        tree["docs/layers.txt"] = RULES + extra_rules
        for path, text in tree.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECKER, root, *options], capture_output=True, text=True,
                              check=False)
        return done.returncode, done.stdout


class CheckLayers(unittest.TestCase):
    def test_cases(self):
        for name, files, extra, expected in CASES:
            with self.subTest(name):
                code, output = run(files, extra)
                self.assertEqual(code, 1 if expected else 0, output)
                for line in expected:
                    self.assertIn(line, output)
                if expected:
                    self.assertEqual(len(output.splitlines()), len(expected) + 1, output)

    def test_opening_lines(self):
        # The same tree with a comment opening every file; files outside the checked
        # folders are not looked at.
        opened = {path: "// what the file holds\n" + text for path, text in BASE.items()}
        unopened = {
            "core/thread/thread_stack.h": "#pragma once\n// a comment too late\n",
            "display/views/views.cpp": "\n// after a blank line\n",
            "core/fibre/fibre.S": "\t.text\n",
            "core/device/device.c": "/* the device's C part */\n",
            "tests/thread/thread_test.cpp": "#include <vector>\n",
        }
        code, output = run({}, "", ["--opening-lines"], base=opened)
        self.assertEqual((code, output), (0, ""))
        code, output = run(unopened, "", base=opened)
        self.assertEqual((code, output), (0, ""), "the lines are checked only when asked")
        code, output = run(unopened, "", ["--opening-lines"], base=opened)
        self.assertEqual(code, 1, output)
        named = [line.split(":")[0] for line in output.splitlines()[:-1]]
        self.assertEqual(named, ["core/fibre/fibre.S", "core/thread/thread_stack.h", "display/views/views.cpp"])
        self.assertIn("the first line is not a comment", output)
        self.assertIn("3 file(s) open without a comment line", output.splitlines()[-1])


if __name__ == "__main__":
    unittest.main()
