#!/usr/bin/env python3
"""qmopack: turns a hosted C program into a hosted-program image.

  qmopack.py --arch ARCH --cc CC --sdk-lib DIR [--config FILE] [--sign KEY.pem]
             -o OUT OBJECT...

Links the objects with the SDK's start code, helpers and import stubs at the fixed
link base (relocations kept), checks that the loader can relocate the result, and
writes
  OUT.elf    the linked program
  OUT.code   the code bytes          OUT.data  the initialised data
  OUT.meta   the metadata block      OUT.S     an assembly file that places the
                                               image in the reserved sections of a
                                               host executable
"""
import argparse
import functools
import os
import re
import struct
import subprocess
import sys
import tempfile

LINK_BASE = 0x10000
VERSION = 0x00042800  # image format 4.40.0, the one the loader reads
EXT_LEVEL = 5
# Header flags (offset 56): the signature covers the metadata block too.
FLAG_SIGNED_META = 1
SLOT_PREFIX = "qmo_sdk_slot_"

ARCHES = {
    # name: (ELF machine, architecture id, ELF name)
    "x86_64": (62, 11, "x86-64"),
    "aarch64": (183, 15, "AArch64"),
}
MACHINE_NAMES = {3: "i386", 40: "ARM", 62: "x86-64", 183: "AArch64", 243: "RISC-V"}

# Relocation kinds by machine: position-independent, absolute, GOT/PLT, TLS.
X86_PCREL = {2, 4, 13, 15, 24}  # PC32, PLT32, PC16, PC8, PC64
X86_ABS = {1: "R_X86_64_64", 10: "R_X86_64_32", 11: "R_X86_64_32S", 12: "R_X86_64_16", 14: "R_X86_64_8"}
X86_GOT = {3, 9, 25, 26, 27, 28, 29, 30, 31, 41, 42}
X86_GOT_NAMES = {3: "R_X86_64_GOT32", 9: "R_X86_64_GOTPCREL", 26: "R_X86_64_GOTPC32", 41: "R_X86_64_GOTPCRELX",
                 42: "R_X86_64_REX_GOTPCRELX"}
X86_TLS = set(range(16, 24)) | {34, 35, 36}
A64_PCREL = {260, 261, 262, 274, 275, 276, 277, 279, 280, 282, 283} | set(range(287, 295))
# The low-12 forms pair with ADRP: the image keeps its page offset, so they hold.
A64_LO12 = {278, 284, 285, 286, 299}
A64_ABS = {257: "R_AARCH64_ABS64", 258: "R_AARCH64_ABS32", 259: "R_AARCH64_ABS16"}
A64_ABS.update({n: "R_AARCH64_MOVW_UABS/SABS" for n in range(263, 274)})
A64_GOT = set(range(300, 314))
A64_GOT_NAMES = {311: "R_AARCH64_ADR_GOT_PAGE", 312: "R_AARCH64_LD64_GOT_LO12_NC"}
A64_TLS = set(range(512, 600)) | set(range(1024, 1033))
ABS64 = {62: 1, 183: 257}


class Refusal(Exception):
    pass


def die(msg):
    print(f"qmopack: {msg}", file=sys.stderr)
    sys.exit(1)


# --- ELF reading ------------------------------------------------------------

class Elf:
    def __init__(self, path):
        self.path = path
        self.b = open(path, "rb").read()
        b = self.b
        if b[:4] != b"\x7fELF" or b[4] != 2 or b[5] != 1:
            raise Refusal(f"{path}: not a 64-bit little-endian ELF file")
        (self.type, self.machine, _, self.entry, _, shoff, _, _, _, _, shentsize, shnum,
         shstrndx) = struct.unpack_from("<HHIQQQIHHHHHH", b, 16)
        self.sections = []
        for i in range(shnum):
            f = struct.unpack_from("<IIQQQQIIQQ", b, shoff + i * shentsize)
            self.sections.append(dict(name_off=f[0], type=f[1], flags=f[2], addr=f[3], offset=f[4],
                                      size=f[5], link=f[6], info=f[7], align=f[8], entsize=f[9]))
        if shnum:
            strtab = self.sections[shstrndx]
            for s in self.sections:
                s["name"] = self.cstr(strtab["offset"] + s["name_off"])

    def cstr(self, off):
        return self.b[off:self.b.index(b"\0", off)].decode()

    def content(self, s):
        return self.b[s["offset"]:s["offset"] + s["size"]] if s["type"] != 8 else bytes(s["size"])

    def symbols(self):
        for s in self.sections:
            if s["type"] != 2:  # SHT_SYMTAB
                continue
            strtab = self.sections[s["link"]]
            for i in range(s["size"] // 24):
                name, info, other, shndx, value, size = struct.unpack_from("<IBBHQQ", self.b, s["offset"] + 24 * i)
                yield dict(index=i, name=self.cstr(strtab["offset"] + name), value=value, shndx=shndx,
                           type=info & 0xF, size=size, visibility=other & 3)

    def relocations(self):
        """Yields (target section, offset, type, symbol) for every RELA entry."""
        syms = list(self.symbols())
        for s in self.sections:
            if s["type"] != 4:  # SHT_RELA
                continue
            target = self.sections[s["info"]]
            for i in range(s["size"] // 24):
                off, info, _ = struct.unpack_from("<QQq", self.b, s["offset"] + 24 * i)
                sym = syms[info >> 32] if (info >> 32) < len(syms) else None
                yield target, off, info & 0xFFFFFFFF, sym


def machine_name(m):
    return MACHINE_NAMES.get(m, f"machine {m}")


def check_machine(path, machine):
    with open(path, "rb") as f:
        head = f.read(20)
    if head[:4] != b"\x7fELF":
        return  # archives and scripts are left to the linker
    m = struct.unpack_from("<H", head, 18)[0]
    if m != machine:
        raise Refusal(f"{path}: built for {machine_name(m)}, not {machine_name(machine)}")


# --- checks -------------------------------------------------------------------

def got_name(machine, t):
    return (X86_GOT_NAMES if machine == 62 else A64_GOT_NAMES).get(t, f"type {t}")


def got_references(paths, machine):
    """Symbol name -> (object, section, relocation, hidden) of the first reference that asks
    for a GOT entry, in the order of the objects: what makes the linker build a GOT, or
    (x86_64) turn the reference into an absolute address in code."""
    got = X86_GOT if machine == 62 else A64_GOT
    refs = {}
    for path in paths:
        with open(path, "rb") as f:
            head = f.read(18)
        if head[:4] != b"\x7fELF" or struct.unpack_from("<H", head, 16)[0] != 1:  # ET_REL only
            continue
        obj = Elf(path)
        for target, _, t, sym in obj.relocations():
            if t in got and sym and sym["name"] and sym["name"] not in refs:
                refs[sym["name"]] = (os.path.basename(path), target["name"], got_name(machine, t),
                                     sym["visibility"] == 2)  # STV_HIDDEN
    return refs


def got_refusal(name, ref):
    obj, where, reloc, hidden = ref
    if hidden:
        return Refusal(f"{obj}: the code asks for a GOT entry for {name} ({reloc} in {where}), and a hosted program "
                       "has no GOT: reach it PC-relative (no @GOTPCREL or :got: in assembly)")
    return Refusal(f"{obj}: {name} is reached through a GOT entry ({reloc} in {where}), which a hosted program "
                   "does not have, because it is declared with default visibility: compile with the SDK's flags "
                   "(quillon_add_app), whose -include of visibility.h declares every function and variable hidden")


def check_sections(elf, got_refs):
    """got_refs: a function giving got_references of the inputs, called on a refusal only."""
    for s in elf.sections:
        n, size = s.get("name", ""), s["size"]
        if not size or not (s["flags"] & 2):  # SHF_ALLOC
            continue
        if s["flags"] & 0x400 or n.startswith((".tdata", ".tbss")):
            raise Refusal(f"thread-local storage ({n}) is not supported in a hosted program")
        if n.startswith((".init_array", ".fini_array", ".preinit_array", ".ctors", ".dtors", ".init", ".fini")):
            raise Refusal(f"constructors and destructors ({n}) are not supported in a hosted program")
        if n.startswith((".got", ".plt", ".iplt", ".igot")):
            refs = got_refs()
            if refs:
                raise got_refusal(*next(iter(refs.items())))
            raise Refusal(f"the program needs GOT or PLT entries ({n}), and a hosted program has none")


def reloc_name(machine, t):
    return (X86_ABS if machine == 62 else A64_ABS).get(t, f"type {t}")


def classify(elf, code_end, load_end, got_refs):
    """Returns the image offsets of the 64-bit data pointers to relocate."""
    m = elf.machine
    pcrel, absl, got, tls = ((X86_PCREL, X86_ABS, X86_GOT, X86_TLS) if m == 62 else
                             (A64_PCREL | A64_LO12, A64_ABS, A64_GOT, A64_TLS))
    data_relocs = []
    for target, off, t, sym in elf.relocations():
        if not (target["flags"] & 2) or t == 0:
            continue  # debug information and the like
        where = f"{target['name']}+0x{off - target['addr']:x}"
        against = sym["name"] if sym and sym["name"] else "a section"
        if t in tls:
            raise Refusal(f"thread-local storage (relocation {t} at {where} against {against}) "
                          "is not supported in a hosted program")
        if t in got:
            refs = got_refs()
            if against in refs:
                raise got_refusal(against, refs[against])
            raise Refusal(f"the program needs a GOT entry (relocation {got_name(m, t)} at {where} against "
                          f"{against}), and a hosted program has no GOT")
        if t in pcrel:
            continue
        if t in absl:
            if off < code_end:
                refs = got_refs()
                if against in refs:
                    # The linker turned a load from the GOT into an absolute address.
                    raise got_refusal(against, refs[against])
                raise Refusal(f"absolute relocation {reloc_name(m, t)} in code at {where} against {against}; "
                              "compile the program position independent (-fPIE)")
            if t != ABS64[m]:
                raise Refusal(f"relocation {reloc_name(m, t)} at {where} against {against} is narrower than "
                              "a pointer and cannot be relocated")
            if off >= load_end:
                raise Refusal(f"relocation at {where} lies in zero-filled data")
            if sym and sym["shndx"] in (0, 0xFFF1):  # undefined (weak) or absolute: no address
                continue
            data_relocs.append(off - LINK_BASE)
            continue
        raise Refusal(f"relocation type {t} at {where} against {against} is not supported")
    return sorted(data_relocs)


# --- image --------------------------------------------------------------------

def pad8(b):
    return b + bytes(-len(b) % 8)


def section(kind, body):
    body = pad8(body)
    return struct.pack("<ii", kind, 8 + len(body)) + body


def build_relocations(imports, data_relocs, import_relocs):
    names = b"".join(n.encode() + b"\0" for n in imports)
    area = section(0, struct.pack("<h", len(imports)) + names)
    area += section(1, struct.pack("<i", len(data_relocs)) + b"".join(struct.pack("<i", o) for o in data_relocs))
    recs = b"".join(struct.pack("<HHH", (o >> 16) & 0xFFFF, o & 0xFFFF, n) for o, n in import_relocs)
    area += section(4, struct.pack("<i", len(import_relocs)) + recs)
    return area


def read_key(path, openssl):
    r = subprocess.run([openssl, "rsa", "-in", path, "-noout", "-text"], capture_output=True, text=True)
    if r.returncode != 0:
        raise Refusal(f"{path}: not an RSA private key ({r.stderr.strip().splitlines()[-1] if r.stderr else ''})")
    text = r.stdout
    bits = re.search(r"Private-Key: \((\d+) bit", text)
    mod = re.search(r"modulus:\s*\n((?:\s+[0-9a-f:]+\n)+)", text)
    exp = re.search(r"publicExponent: (\d+)", text)
    if not (bits and mod and exp):
        raise Refusal(f"{path}: cannot read the RSA key")
    modulus = bytes.fromhex(re.sub(r"[\s:]", "", mod.group(1))).lstrip(b"\0")
    e = int(exp.group(1))
    if int(bits.group(1)) != 1024 or len(modulus) != 128 or not (0x10000 <= e < 0x1000000):
        raise Refusal(f"{path}: the loader key must be RSA with a 1024-bit modulus and a 3-byte public exponent "
                      f"(this key: {bits.group(1)}-bit modulus, exponent {e})")
    return modulus, e.to_bytes(3, "big")


def sign(digest_input, key, openssl):
    with tempfile.TemporaryDirectory() as tmp:
        msg = os.path.join(tmp, "image")
        open(msg, "wb").write(digest_input)
        r = subprocess.run([openssl, "dgst", "-sha1", "-sign", key, "-out", os.path.join(tmp, "sig"), msg],
                           capture_output=True, text=True)
        if r.returncode != 0:
            raise Refusal(f"signing failed: {r.stderr.strip()}")
        return open(os.path.join(tmp, "sig"), "rb").read()


def build_image(elf, config, key, openssl, got_refs):
    syms = {s["name"]: s for s in elf.symbols() if s["name"]}
    for need in ("_qmo_start", "qmo_sdk_code_end", "qmo_sdk_load_end", "qmo_sdk_end"):
        if need not in syms:
            raise Refusal(f"{elf.path}: symbol {need} missing: link with the SDK's start code and linker script")
    code_end, load_end, end = (syms[n]["value"] for n in ("qmo_sdk_code_end", "qmo_sdk_load_end", "qmo_sdk_end"))
    check_sections(elf, got_refs)
    data_relocs = classify(elf, code_end, load_end, got_refs)

    # The bytes from the link base to the end of the initialised data.
    image = bytearray(load_end - LINK_BASE)
    for s in elf.sections:
        if s["flags"] & 2 and s["type"] != 8 and s["size"]:
            if s["addr"] < LINK_BASE or s["addr"] + s["size"] > load_end:
                raise Refusal(f"section {s['name']} lies outside the image; use the SDK's linker script")
            image[s["addr"] - LINK_BASE:s["addr"] - LINK_BASE + s["size"]] = elf.content(s)
    code_size = code_end - LINK_BASE
    code, data = bytes(image[:code_size]), bytes(image[code_size:])

    slots = sorted((s["name"][len(SLOT_PREFIX):], s["value"] - LINK_BASE) for s in syms.values()
                   if s["name"].startswith(SLOT_PREFIX))
    imports = [n for n, _ in slots]
    import_relocs = [(off, i) for i, (_, off) in enumerate(slots)]
    relocs = build_relocations(imports, data_relocs, import_relocs)

    cfg = (open(config, "rb").read() if config else b"")
    cfg_block = pad8(cfg + b"\0") if cfg else b""
    modulus = None
    if key:
        modulus, exponent = read_key(key, openssl)

    table_size, header_size, ext_size = 48, 64, 8
    header_off = table_size
    ext_off = header_off + header_size
    cfg_off = ext_off + ext_size
    reloc_off = cfg_off + len(cfg_block)
    sig_off = reloc_off + len(relocs)
    sig_size = 8 + 128 + 4 if key else 0

    def header():
        return struct.pack("<4sIBBBBIIIIIIIiIIIII", b"ZQMV", VERSION, 0x1A, 0, ARCH_ID, 1,
                           reloc_off - header_off, len(relocs), (sig_off - header_off) if key else 0,
                           load_end - LINK_BASE, end - LINK_BASE, 0, sig_size,
                           syms["_qmo_start"]["value"] - LINK_BASE, cfg_off - header_off, len(cfg),
                           LINK_BASE, FLAG_SIGNED_META, 0)

    head = header()
    assert len(head) == 64
    ext = struct.pack("<II", EXT_LEVEL, code_size)
    table = struct.pack("<12i", header_off, ext_off, cfg_off if cfg else 0, len(cfg), 0, 0,
                        reloc_off, len(relocs), sig_off if key else 0, sig_size, 0, 0)
    meta = table + head + ext + cfg_block + relocs
    signature = b""
    if key:
        # What the loader digests: header, extended header, the first word of the
        # relocation area, the code and the whole data section before relocation;
        # with the flag set, then the offset table, the configuration text and the
        # whole relocation area.
        data_section = data + bytes(end - load_end)
        signed = head + ext + relocs[:4] + code + data_section + table + cfg + relocs
        sig = sign(signed, key, openssl)
        signature = struct.pack("<II", sig_size, 0) + sig + bytes(4)
        meta += signature
    return dict(code=code, data=data, meta=meta, tail=end - load_end, modulus=modulus,
                exponent=exponent if key else None)


# --- output ---------------------------------------------------------------------

ASM = """/* Generated by qmopack. Places a hosted program in the host executable. */
  .section __symbolstub0,"a",@progbits
  .balign 4
  .globl g_qmo_code_offset
g_qmo_code_offset:
  .long qmo_sdk_image_code - g_qmo_code_offset

  /* Code and data stay adjacent: both writable until the loader has relocated the
   * data and made the code read-only and executable. */
  .section __symbolstub1,"aw",@progbits
  .balign 4096
qmo_sdk_image_code:
  .incbin "{code}"

  .section qmo_data,"aw",@progbits
  .incbin "{data}"
{tail}
  .section qmo_meta,"a",@progbits
  .balign 8
  .globl g_qmo_meta
g_qmo_meta:
  .incbin "{meta}"
{key}
  .section .note.GNU-stack,"",@progbits
"""

KEY_ASM = """
  /* The loader key: 128-byte modulus, 3-byte exponent, active marker. */
  .section qmo_key,"a",@progbits
  .globl g_qmo_loader_key
g_qmo_loader_key:
  .byte {modulus}
  .byte {exponent}
  .byte 1
"""


def write_outputs(out, img):
    paths = {k: os.path.abspath(f"{out}.{k}") for k in ("code", "data", "meta")}
    for k, p in paths.items():
        open(p, "wb").write(img[k])
    key = ""
    if img["modulus"]:
        key = KEY_ASM.format(modulus=",".join(str(x) for x in img["modulus"]),
                             exponent=",".join(str(x) for x in img["exponent"]))
    open(f"{out}.S", "w").write(ASM.format(tail=f"  .zero {img['tail']}\n" if img["tail"] else "", key=key, **paths))


def sdk_inputs(args):
    return [os.path.join(args.sdk_lib, f) for f in ("start.o", "helpers.o", "imports.o")] + args.objects


def link(args, machine):
    lib = args.sdk_lib
    inputs = sdk_inputs(args)
    for path in inputs:
        check_machine(path, machine)
    libgcc = subprocess.run([args.cc, "-print-libgcc-file-name"], capture_output=True, text=True).stdout.strip()
    cmd = [args.cc, "-nostdlib", "-static", "-no-pie", "-Wl,--emit-relocs", "-Wl,--gc-sections",
           "-Wl,--build-id=none", "-Wl,-z,noexecstack", "-Wl,-T," + os.path.join(lib, "hosted.ld"),
           "-o", args.out + ".elf"] + inputs + ([libgcc] if libgcc else [])
    r = subprocess.run(cmd, capture_output=True, text=True, env=dict(os.environ, LC_ALL="C"))
    if r.returncode != 0:
        raise Refusal(explain_link_failure(r.stderr.strip()))
    return args.out + ".elf"


# --- link failures ----------------------------------------------------------------

RULES = "docs/programs/rules.md"
# What a program written against the C library uses in its place.
INSTEAD = {
    "qmoDebugOutputString (formatting into a buffer of your own)":
        "printf fprintf sprintf snprintf vsnprintf vprintf puts fputs putchar perror",
    "qmoMalloc, qmoRealloc and qmoFree": "malloc calloc realloc free aligned_alloc posix_memalign",
    "qmoFileOpen, qmoFileRead, qmoFileWrite, qmoFileSeek and qmoFileClose":
        "fopen fclose fread fwrite fseek ftell fflush fgets fgetc fputc remove rename open close read write",
    "qmoTimerGetMs": "time clock clock_gettime gettimeofday",
    "qmoDeviceYield": "sleep usleep nanosleep",
    "the thread extension's table (qmoExtGet)":
        "pthread_create pthread_join pthread_mutex_lock pthread_mutex_unlock pthread_mutex_init "
        "sem_init sem_wait sem_post",
    "qmoDeviceExit": "exit abort _exit atexit",
    "a function of the program's own": "strlen strcpy strncpy strcat strncat strcmp strncmp strchr strrchr strstr "
        "strdup strtol strtoul strtod atoi atof rand srand qsort bsearch abs labs isdigit isalpha isspace toupper "
        "tolower sscanf",
    "a function of the program's own, or the compiler's builtin (__builtin_sqrtf with -fno-math-errno)":
        "sin cos tan asin acos atan atan2 sqrt pow exp log log10 floor ceil fmod round "
        "sinf cosf tanf asinf acosf atanf atan2f sqrtf powf expf logf log10f floorf ceilf fmodf roundf",
}
LIBC = {name: instead for instead, names in INSTEAD.items() for name in names.split()}
# What the compiler's code for a C++ static object's destructor refers to.
CXX_STATIC_OBJECTS = ("__cxa_atexit", "__dso_handle")


def explain_link_failure(stderr):
    """Names each C library function the program calls, and the rule it breaks."""
    missing = []
    for name in re.findall(r"undefined reference to [`'\u2018]([^'\u2019]+)['\u2019]", stderr):
        if name not in missing:
            missing.append(name)
    lines = []
    # A C++ static object with a destructor registers it at the start through
    # __cxa_atexit, against __dso_handle: the rule it breaks is the constructors' one.
    static_objects = [name for name in missing if name in CXX_STATIC_OBJECTS]
    if static_objects:
        lines.append("the program has a C++ static object with a destructor, which would be registered through "
                     "__cxa_atexit at the start: constructors and destructors are not supported in a hosted "
                     f"program (\"No constructors or destructors\" in {RULES}); initialise the state at the start "
                     "of main instead")
    for name in missing:
        if name in CXX_STATIC_OBJECTS:
            continue
        if name in LIBC:
            lines.append(f"the program calls {name}, a C library function: a hosted program has no C library "
                         f"(\"No C library\" in {RULES}); use {LIBC[name]} instead")
        elif not name.startswith(("qmo", "gl", "egl")):
            lines.append(f"the program calls {name}, which is neither in the program nor among the runtime's "
                         f"functions: a hosted program has no C library (\"No C library\" in {RULES}) and links "
                         "nothing but the SDK")
        else:
            lines.append(f"the program calls {name}, which is not among the runtime's functions: check its "
                         "spelling against the SDK's headers")
    if not lines:
        return "link failed:\n" + stderr
    return "\nqmopack: ".join(lines) + "\n(the linker said:\n" + stderr + ")"


def main():
    global ARCH_ID
    p = argparse.ArgumentParser(description="Packs a hosted C program into a hosted-program image.")
    p.add_argument("--arch", required=True, choices=sorted(ARCHES))
    p.add_argument("--cc", required=True, help="the C compiler driver for the target")
    p.add_argument("--sdk-lib", required=True, help="folder with start.o, helpers.o, imports.o, hosted.ld")
    p.add_argument("--config", help="configuration text stored in the image")
    p.add_argument("--sign", metavar="KEY", help="RSA private key (PEM) to sign with; becomes the loader key")
    p.add_argument("--openssl", default="openssl")
    p.add_argument("-o", dest="out", required=True, help="output path prefix")
    p.add_argument("objects", nargs="+")
    args = p.parse_args()
    machine, ARCH_ID, _ = ARCHES[args.arch]
    try:
        if args.sign:
            read_key(args.sign, args.openssl)  # refuse a wrong key before any work
        elf = Elf(link(args, machine))
        if elf.machine != machine:
            raise Refusal(f"{elf.path}: built for {machine_name(elf.machine)}, not {machine_name(machine)}")
        # The objects are read again only to explain a refusal.
        got_refs = functools.cache(lambda: got_references(sdk_inputs(args), machine))
        write_outputs(args.out, build_image(elf, args.config, args.sign, args.openssl, got_refs))
    except Refusal as e:
        die(str(e))
    except OSError as e:
        die(str(e))


ARCH_ID = 0
if __name__ == "__main__":
    main()
