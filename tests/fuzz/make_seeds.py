#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into tests/fuzz/seeds/<target>/.

Each seed is a real shape of its target's input (a compressed stream, a configuration
text, a signed block, a movie's boxes ...), no longer than the run's length limit, so a
short fuzz run starts from the formats rather than from empty inputs. The seeds are kept
in the tree; run this again after changing a target's input layout.
"""
import gzip
import hashlib
import lzma
import os
import random
import shutil
import struct
import sys
import zlib

MAX_LEN = 4096  # the -max_len of scripts/test.sh
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")
seeds = {}


def seed(target, name, data):
    if isinstance(data, str):
        data = data.encode()
    if len(data) > MAX_LEN:
        sys.exit(f"{target}/{name}: {len(data)} bytes, over {MAX_LEN}")
    seeds.setdefault(target, {})[name] = data


# Decompression: byte 0 the algorithm (any, stored, zlib, gzip, lzma), byte 1 the
# piece size and capacity, then the stream.
text = b"The quick brown fox jumps over the lazy dog. " * 12
for algorithm, name, stream in [
    (0, "any_zlib", zlib.compress(text)),
    (1, "stored", text[:200]),
    (2, "zlib", zlib.compress(text, 9)),
    (3, "gzip", gzip.compress(text, mtime=0)),
    (4, "lzma", lzma.compress(text, format=lzma.FORMAT_ALONE)),
    (0, "any_lzma", lzma.compress(bytes(range(256)) * 4, format=lzma.FORMAT_ALONE)),
    (3, "gzip_empty", gzip.compress(b"", mtime=0)),
]:
    seed("compression_fuzz", name, bytes([algorithm, 0x73]) + stream)

# Configuration text: two bytes of screen size, then the text.
for name, body in [
    ("sections", "[QMO]\nSysStackSize=131072\nDispFixRot=\"Landscape\"\n[GL]\nGLES=2\n"),
    ("quotes_comments", "[QMO]\nUrl=\"http://x#y\" # note\nEsc=a\\nb\\tc\n// c=1\n#d=2\n"),
    ("device_sections", "[QMO]\nA=1\n[IPHONE]\nA=2\n[PHONE]\nB=3\n[ARM]\nC=4\n[fuzz]\nD=5\r\n"),
    ("open_section", "[QMO\nOpen=1\n[]\nAfterEmpty=1\nLast=1"),
]:
    seed("config_text_fuzz", name, b"\x0c\x17" + body.encode())


# Outside JSON: a service's answers and push payloads, the deepest nesting read and
# one level past it, brackets inside texts, and texts that are no JSON.
for name, body in [
    ("graph_table", '{"id": "42", "friends": [1, 2], "name": "Ann Lee", "none": null, "ok": true}'),
    ("vk_users", '[{"id": 77, "first_name": "Ada", "city": {"id": 1, "title": "\\u041c\\u043e\\u0441"}}]'),
    ("push_payload", '{"aps": {"alert": {"title": "T", "body": "B"}, "badge": 3}, "data": "\\u001emarked"}'),
    ("numbers", "[1e20, -1e300, 3.0, 9223372036854775808.0, -0, 1E-7, 18446744073709551615]"),
    ("deepest", "[" * 128 + "1" + "]" * 128),
    ("too_deep", "[" * 129 + "]" * 129),
    ("mixed_deep", '{"a":' * 63 + "[" * 64 + "{}" + "]" * 64 + "}" * 63),
    ("brackets_in_text", '["' + "[{" * 200 + '\\"]", "\\\\"]'),
    ("broken", '{"a": [1, 2'),
]:
    seed("json_text_fuzz", name, body)


# Signature checks: a 512-bit key signed both ways the checker accepts (with and
# without the SHA-1 DigestInfo), and a division.
def prime(rng, bits):
    while True:
        n = rng.getrandbits(bits) | (1 << (bits - 1)) | 1
        if all(pow(a, n - 1, n) == 1 for a in (2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37)):
            return n


rng = random.Random(7)
e = 65537
while True:
    p, q = prime(rng, 256), prime(rng, 256)
    phi = (p - 1) * (q - 1)
    if p != q and phi % e:
        break
n, d, k = p * q, pow(e, -1, (p - 1) * (q - 1)), 64
digest = hashlib.sha1(b"quillon").digest()
digest_info = bytes.fromhex("3021300906052b0e03021a05000414")
for name, payload in [("pkcs1_digestinfo", digest_info + digest), ("pkcs1_bare", digest)]:
    block = b"\x00\x01" + b"\xff" * (k - 3 - len(payload)) + b"\x00" + payload
    signature = pow(int.from_bytes(block, "big"), d, n).to_bytes(k, "big")
    seed("crypto_rsa_fuzz", name,
         bytes([1, k - 1, 2, 20]) + n.to_bytes(k, "big") + signature + e.to_bytes(3, "big") + digest)
seed("crypto_rsa_fuzz", "division", bytes([0, 24, 1]) + rng.randbytes(40))
seed("crypto_rsa_fuzz", "division_negative", bytes([0, 9, 3]) + rng.randbytes(17))

# Runtime paths.
for name, path in [("ram", "ram://save/slot1.dat"), ("rom", "rom://data/../data/level.bin"),
                   ("tmp", "tmp://a/./b//c.txt"), ("climb", "ram://../etc/passwd"),
                   ("raw", "raw:///tmp/x"), ("nodrive", "scores.txt"), ("backslash", "ram://a\\b\\..\\c")]:
    seed("file_path_fuzz", name, path)

# Formatting: byte 0 the buffer size, then the format.
for name, fmt in [("integers", "%d %5i %-08u %x %#X %o %lld %hhd %zu"),
                  ("floats", "%f %.3e %g %10.4G %a %%"),
                  ("strings", "%s|%10s|%-10.2s|%c|%p|%ls|%n"),
                  ("positional", "%2$s %1$d %*d %.*f")]:
    seed("format_print_fuzz", name, bytes([40]) + fmt.encode())

# Scanning: the format, a zero byte, the text.
for name, fmt, txt in [("integers", "%d %i %x %o %u", "-12 0x1f 7f 017 42"),
                       ("floats", "%f %lf %e %g", "1.5 -2e10 3.25e-2 inf"),
                       ("strings", "%s %5c %[a-z] %n", "word abcde xyz"),
                       ("suppressed", "%*d,%3d%%", "12,345%")]:
    seed("format_scan_fuzz", name, fmt.encode() + b"\0" + txt.encode())

# The heap engine: byte 0 picks the fixed or growing heap, then operations.
for i, growth in enumerate([0, 1, 0, 1]):
    r = random.Random(100 + i)
    seed("heap_engine_fuzz", f"ops{i}", bytes([growth]) + r.randbytes(300 + 200 * i))

# The loader: byte 0 the key and relocation choice; the rest is XORed over a valid image.
for mode in range(4):
    seed("loader_fuzz", f"clean{mode}", bytes([mode]))
seed("loader_fuzz", "header_bit", bytes([0]) + bytes(12) + b"\x01")

# Path helpers: byte 0 the join size, then two strings split at a zero byte.
for name, a, b in [("relative", "a/b/../c/./d", "e/f"), ("absolute", "/usr//lib/", "../x"),
                   ("drive", "ram://x/y/", "z.txt"), ("dots", "../../..", "./.")]:
    seed("ny_path_fuzz", name, bytes([16]) + a.encode() + b"\0" + b.encode())

# Input scripts and key-value texts.
seed("script_text_fuzz", "every_command",
     "# every command once\nwait 0\n advance 10\ntouch 1 began 1.5 2 0.25\ntouch 1 ended 1.5 2\n"
     "key 13 down\ntext \"say \\\"hi\\\" \\\\ bye\"\nreturn\nbutton 0\nbutton \"OK\"\n"
     "prompt \"abc\" return\nwaitalert 0\nalerttimeout 0\nlifecycle memory\nreach 0x2\n"
     "orientation 3\nbattery full 100\nurl \"demo://x\"\r\nwaitpicker 0\npicker 2\npicker cancel\n")
seed("script_text_fuzz", "key_values", "CFBundleName = Demo\nCFBundleVersion = \"1.0\"\n# note\nEmpty =\n")


# Movie recognition: MP4 and 3GPP boxes, and the still-image and Flash magics.
def box(kind, body=b""):
    return struct.pack(">I", 8 + len(body)) + kind + body


def movie(brand, video, audio):
    def trak(fmt):
        stsd = box(b"stsd", bytes(8) + struct.pack(">I", 16) + fmt + bytes(8))
        return box(b"trak", box(b"mdia", box(b"minf", box(b"stbl", stsd))))
    return box(b"ftyp", brand + bytes(4) + brand) + box(b"moov", trak(video) + trak(audio)) + box(b"mdat", bytes(16))


seed("video_format_fuzz", "mp4_avc_aac", movie(b"isom", b"avc1", b"mp4a"))
seed("video_format_fuzz", "3gp_h263_amr", movie(b"3gp4", b"s263", b"samr"))
seed("video_format_fuzz", "mp4v", movie(b"mp42", b"mp4v", b"enca"))
seed("video_format_fuzz", "swf", b"FWS\x0a" + bytes(12))


# JPEG: the smallest baseline files, flat grey, with one-symbol Huffman tables (DC
# difference category 0, AC end of block), so every block codes as two 0 bits.
def jpeg(width, height, components, app):
    def seg(marker, body):
        return bytes([0xFF, marker]) + struct.pack(">H", len(body) + 2) + body
    out = b"\xff\xd8" + app
    out += seg(0xDB, b"\x00" + bytes([1] * 64))
    comps = b"".join(bytes([i + 1, 0x11, 0]) for i in range(components))
    out += seg(0xC0, b"\x08" + struct.pack(">HH", height, width) + bytes([components]) + comps)
    one_symbol = bytes([1] + [0] * 15) + b"\x00"
    out += seg(0xC4, b"\x00" + one_symbol) + seg(0xC4, b"\x10" + one_symbol)
    scan = bytes([components]) + b"".join(bytes([i + 1, 0x00]) for i in range(components)) + b"\x00\x3f\x00"
    out += seg(0xDA, scan)
    blocks = ((width + 7) // 8) * ((height + 7) // 8) * components
    bits = "00" * blocks
    bits += "1" * (-len(bits) % 8)
    out += bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
    return out + b"\xff\xd9"


jfif = b"\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"
exif = b"\xff\xe1\x00\x0eExif\x00\x00MM\x00\x2a\x00\x00"
seed("video_jpeg_fuzz", "grey8x8", jpeg(8, 8, 1, jfif))
seed("video_jpeg_fuzz", "colour24x16", jpeg(24, 16, 3, jfif))
seed("video_jpeg_fuzz", "exif16x8", jpeg(16, 8, 3, exif))
seed("video_format_fuzz", "jpeg", jpeg(8, 8, 1, jfif))

for target, files in seeds.items():
    folder = os.path.join(ROOT, target)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
print(f"{sum(len(f) for f in seeds.values())} seeds for {len(seeds)} targets in {ROOT}")
