#!/usr/bin/env python3
"""Writes a hosted program that names every entry of the export table (the runtime's,
OpenGL ES's and EGL's) by its address: each taken by code and each held in initialised
data, declared by the SDK's and Khronos's headers alone."""
import sys

names_file, out = sys.argv[1], sys.argv[2]
with open(names_file) as f:
    names = [line.split()[0] for line in f if line.strip() and not line.startswith("#")]
lines = [
    "/* Made by every_entry.py from the export table's names. */",
    "#define GL_GLEXT_PROTOTYPES 1",
    "#define EGL_NO_X11 1",
    "#include <EGL/egl.h>",
    "#include <GLES/gl.h>",
    "#include <GLES/glext.h>",
    "#include <GLES3/gl32.h>",
    '#include "quillon/quillon.h"',
    "",
    "typedef void (*Entry)(void);",
    "",
    "Entry const gInData[%d] = {" % len(names),
]
lines += ["    (Entry)%s," % n for n in names]
lines += ["};", "Entry gInCode[%d];" % len(names), "", "int main(void) {"]
lines += ["  gInCode[%d] = (Entry)%s;" % (i, n) for i, n in enumerate(names)]
lines += ["  int same = 0;", "  for (int i = 0; i < %d; ++i) same += gInCode[i] == gInData[i];" % len(names),
          "  return same;", "}", ""]
with open(out, "w") as f:
    f.write("\n".join(lines))
