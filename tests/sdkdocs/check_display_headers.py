#!/usr/bin/env python3
"""The headers a drawing program includes: <quillon/quillon.h> brings in
<quillon/surface.h> and <quillon/gl.h> but none of Khronos's headers; each of those,
<EGL/egl.h>, <GLES2/gl2.h>, <GLES/gl.h> and <GLES3/gl3.h>, a program includes itself, and
the compiler finds it in the SDK's include folders, beside <quillon/quillon.h>, as a
hosted program is compiled (freestanding C11)."""

import os
import subprocess
import sys
import unittest

ROOT = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
KHRONOS = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(ROOT, "build", "native", "sdk", "khronos"))
SDK_INCLUDES = [os.path.join(ROOT, "include"), KHRONOS]
KHRONOS_HEADERS = ["EGL/egl.h", "GLES2/gl2.h", "GLES/gl.h", "GLES3/gl3.h"]


def reached(source, includes):
    """The files the compiler reads for the C text `source`, or the compiler's complaint."""
    flags = ["-x", "c", "-std=c11", "-ffreestanding", "-M"] + [a for d in includes for a in ("-I", d)]
    out = subprocess.run(["cc"] + flags + ["-"], input=source, capture_output=True, text=True, check=False)
    if out.returncode != 0:
        raise AssertionError(out.stderr)
    return {os.path.normpath(word) for word in out.stdout.replace("\\\n", " ").split()[1:]}


class DisplayHeaders(unittest.TestCase):
    def test_quillon_h_brings_the_runtimes_headers_and_no_khronos_header(self):
        files = reached("#include <quillon/quillon.h>\n", SDK_INCLUDES)
        for header in ("surface.h", "gl.h"):
            self.assertIn(os.path.join(ROOT, "include", "quillon", header), files)
        for header in KHRONOS_HEADERS:
            self.assertNotIn(os.path.join(KHRONOS, header), files)
        self.assertFalse([f for f in files if os.path.basename(os.path.dirname(f)) in ("EGL", "GLES", "GLES2", "GLES3")])

    def test_each_khronos_header_is_in_the_sdks_include_folders(self):
        for header in KHRONOS_HEADERS:
            with self.subTest(header=header):
                self.assertTrue(os.path.isfile(os.path.join(KHRONOS, header)), KHRONOS)
                files = reached("#include <%s>\n#include <quillon/quillon.h>\n" % header, SDK_INCLUDES)
                self.assertIn(os.path.join(KHRONOS, header), files)


if __name__ == "__main__":
    unittest.main()
