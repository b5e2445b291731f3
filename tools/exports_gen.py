#!/usr/bin/env python3
"""Generates the export table's constant data from the names file.

exports_gen.py NAMES CONNECTED OUT.cpp   the runtime's table (hashes, attributes,
                                          functions, placeholders); a line of
                                          CONNECTED is 'name header [function]'
                                          when another function serves the entry,
                                          or '@gl GLNAMES header': the OpenGL ES and
                                          EGL entries are served by the GL module's
                                          qmoGl and qmoEgl functions, as GLNAMES
                                          (relative to the tree) tells
exports_gen.py NAMES --stubs ARCH OUT.S   the hosted program's import stubs (x86_64 or
                                          aarch64): one stub and one 8-byte slot per
                                          entry, each in its own section so that the
                                          link keeps only those the program calls
"""
import os
import re
import sys

COUNT = 694
GL_LAST = 437
PALETTE = ("glCurrentPaletteMatrixOES", "glMatrixIndexPointerOES", "glWeightPointerOES")

# The module that owns each family of runtime entries, with its error device.
MODULES = [
    ("qmoAccelerometer", "accelerometer", 25), ("qmoAudio", "audio", 3),
    ("qmoCompression", "compression", 21), ("qmoConfig", "config", 18),
    ("qmoCrypto", "crypto", 22), ("qmoDebug", "debug", 7), ("qmoDevice", "device", 0),
    ("qmoExt", "ext", 24), ("qmoFile", "file", 1), ("qmoFree", "memory", 9),
    ("qmoMalloc", "memory", 9), ("qmoRealloc", "memory", 9), ("qmoMemory", "memory", 9),
    ("qmoGL", "gl", 20), ("qmoInet", "socket", 12), ("qmoKeyboard", "keyboard", 13),
    ("qmoPointer", "pointer", 6), ("qmoSecureStorage", "securestorage", 16),
    ("qmoSocket", "socket", 12), ("qmoSound", "sound", 11), ("qmoSurface", "surface", 2),
    ("qmoTimer", "timer", 14), ("qmoVibra", "vibra", 17), ("qmoVideo", "video", 8),
]


def name_hash(name):
    h = 5381
    for b in name.encode():
        h = (h * 33 + b) & 0xFFFFFFFF
    return h


def read_names(path):
    entries = []
    for n, line in enumerate(open(path), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        f = line.split()
        if len(f) not in (2, 3) or not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", f[0]):
            sys.exit(f"{path}:{n}: expected 'name attribute [failure value]'")
        attr = int(f[1], 16)
        if attr & ~0x6F or (attr & 0xF) not in (0, 1, 2, 4, 8):
            sys.exit(f"{path}:{n}: bad attribute byte {f[1]}")
        entries.append((f[0], attr, int(f[2]) if len(f) == 3 else 0))
    if len(entries) != COUNT:
        sys.exit(f"{path}: {len(entries)} entries, expected {COUNT}")
    names = [e[0] for e in entries]
    if len(set(names)) != COUNT or len({name_hash(x) for x in names}) != COUNT:
        sys.exit(f"{path}: names or name hashes are not distinct")
    for i, (name, attr, _) in enumerate(entries):
        if bool(attr & 0x20) != (i <= GL_LAST):
            sys.exit(f"{path}: {name}: bit 0x20 must mark exactly entries 0-{GL_LAST}")
    return entries


def read_connected(path):
    """Entry name -> (header, serving function): the function is the third column when
    it differs from the entry's name. The GL module's line gives its names file and
    header: the serving function of each GL and EGL entry, and whether the table must
    declare it (the generated forwarders and no-op entries have no header)."""
    connected = {}
    gl = None
    for n, line in enumerate(open(path), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        f = line.split()
        if f[0] == "@gl":
            if len(f) != 3:
                sys.exit(f"{path}:{n}: expected '@gl names header'")
            root = os.path.join(os.path.dirname(os.path.abspath(path)), "..", "..")
            kinds = {}
            for m, gline in enumerate(open(os.path.join(root, f[1])), 1):
                gline = gline.split("#", 1)[0].strip()
                if gline:
                    g = gline.split()
                    kinds[g[0]] = g[1]
            gl = (f[2], kinds)
            continue
        if len(f) not in (2, 3):
            sys.exit(f"{path}:{n}: expected 'name header [function]'")
        connected[f[0]] = (f[1], f[2] if len(f) == 3 else f[0])
    return connected, gl


def gl_function(name):
    return ("qmoEgl" + name[3:]) if name.startswith("egl") else ("qmoGl" + name[2:])


def owner(name):
    if name.startswith(("gl", "egl")):
        return "gl", 20
    for prefix, module, device in MODULES:
        if name.startswith(prefix):
            return module, device
    sys.exit(f"no owning module for {name}")


def write_table(entries, connected, gl, out):
    for name in connected:
        if name not in {e[0] for e in entries}:
            sys.exit(f"connected entry {name} is not in the names file")
    o = ["// Generated by tools/exports_gen.py from core/exports/exports.names. Do not edit.",
         '#include <cstdint>', '#include "core/exports/exports.h"', '#include "core/error/error.h"']
    headers = {h for h, _ in connected.values()} | ({gl[0]} if gl else set())
    o += [f'#include "{h}"' for h in sorted(headers - {"core/exports/exports.h"})]
    if gl:
        glnames = [e[0] for e in entries[:GL_LAST + 1] if e[0].startswith("gl")]
        if sorted(glnames) != sorted(gl[1]):
            sys.exit("the GL names file does not list exactly the table's OpenGL ES entries")
        generated = [n for n in glnames if gl[1][n] in ("forward", "noop")]
        o += ["", "// The GL module's generated forwarders and no-op entries: addresses only.", 'extern "C" {']
        o += [f"void {gl_function(n)}() noexcept;" for n in generated]
        o += ["}"]
    o += ["", "namespace {", ""]
    for i, (name, attr, fail) in enumerate(entries):
        if i <= GL_LAST or name in connected:
            continue
        _, device = owner(name)
        if attr & 0xF:
            o.append(f"uint64_t ph_{name}() noexcept {{ qmoErrorSet_internal({device}, QMO_ERR_UNSUPPORTED, 1);"
                     f" return uint64_t(int64_t({fail})); }}")
        else:
            o.append(f"void ph_{name}() noexcept {{ qmoErrorSet_internal({device}, QMO_ERR_UNSUPPORTED, 1); }}")
    o += ["", "}  // namespace", ""]
    o.append(f"const uint32_t g_SymbolsHashes[{COUNT}] = {{")
    o += [f"    0x{name_hash(n):08x}u,  // {i} {n}" for i, (n, _, _) in enumerate(entries)]
    o += ["};", f"const uint8_t g_SymbolAttribs[{COUNT}] = {{"]
    o += [f"    0x{a:02x},  // {i} {n}" for i, (n, a, _) in enumerate(entries)]
    o += ["};", "", f"const qmoExportEntry g_qmoExportEntries[{COUNT}] = {{"]
    for i, (name, _, _) in enumerate(entries):
        module, _ = owner(name)
        if name in PALETTE:
            fn, placeholder = "&qmoGLUnavailable", "false"
        elif i <= GL_LAST and gl:
            fn, placeholder = f"&{gl_function(name)}", "false"
        elif name in connected:
            fn, placeholder = f"&{connected[name][1]}", "false"
        elif i <= GL_LAST:
            fn, placeholder = "nullptr", "true"  # GL wrapper not built: qmoGLUnavailable
        else:
            fn, placeholder = f"&ph_{name}", "true"
        cast = "reinterpret_cast<void*>" if fn != "nullptr" else ""
        o.append(f'    {{"{name}", "{module}", {cast}({fn}), {placeholder}}},')
    o += ["};", ""]
    open(out, "w").write("\n".join(o))


STUB = {
    "x86_64": "{n}:\n  jmp *qmo_sdk_slot_{n}(%rip)\n",
    "aarch64": "{n}:\n  adrp x16, qmo_sdk_slot_{n}\n  ldr x16, [x16, :lo12:qmo_sdk_slot_{n}]\n  br x16\n",
}


def write_stubs(entries, arch, out):
    if arch not in STUB:
        sys.exit(f"unknown architecture {arch}")
    o = ["/* Generated by exports_gen.py. Do not edit. */"]
    for name, _, _ in entries:
        o += [f'.section .text.qmo_import.{name},"ax",@progbits', ".balign 4",
              f".globl {name}", f".hidden {name}", f".type {name},@function",
              STUB[arch].format(n=name).rstrip(),
              f".size {name},.-{name}",
              f'.section .qmo_slots.{name},"aw",@progbits', ".balign 8",
              f".globl qmo_sdk_slot_{name}", f".hidden qmo_sdk_slot_{name}",
              f"qmo_sdk_slot_{name}:", "  .quad 0"]
    o.append('.section .note.GNU-stack,"",@progbits')
    open(out, "w").write("\n".join(o) + "\n")


def main(argv):
    if len(argv) == 5 and argv[2] == "--stubs":
        write_stubs(read_names(argv[1]), argv[3], argv[4])
    elif len(argv) == 4:
        connected, gl = read_connected(argv[2])
        write_table(read_names(argv[1]), connected, gl, argv[3])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
