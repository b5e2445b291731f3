#!/usr/bin/env python3
"""Writes the round-trip corpus into a folder: each payload raw, as gzip, zlib and
LZMA-alone (with its size field written in, and left unknown), and one gzip file whose
header carries a long extra field, name and comment and a header CRC."""
import gzip
import lzma
import os
import random
import struct
import sys
import zlib

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rng = random.Random(20261215)
payloads = {
    "empty": b"",
    "one": b"Q",
    "text": b"".join(b"line %d of the text, with some words that repeat\n" % i for i in range(400)),
    "random": bytes(rng.getrandbits(8) for _ in range(1 << 20)),
    "zeros": bytes(16 << 20),
}


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


for name, data in payloads.items():
    write(name + ".raw", data)
    write(name + ".gz", gzip.compress(data, mtime=0))
    write(name + ".zz", zlib.compress(data))
    alone = lzma.compress(data, format=lzma.FORMAT_ALONE)
    write(name + ".lzma-unknown", alone)
    write(name + ".lzma", alone[:5] + struct.pack("<Q", len(data)) + alone[13:])

# A header far longer than one input buffer, every optional field present.
data = payloads["text"]
header = b"\x1f\x8b\x08\x1e" + b"\0\0\0\0\0\xff"
extra = bytes(rng.getrandbits(8) for _ in range(5000))
header += struct.pack("<H", len(extra)) + extra
header += b"n" * 3000 + b"\0" + b"c" * 2500 + b"\0"
header += struct.pack("<H", zlib.crc32(header) & 0xFFFF)
deflate = zlib.compressobj(9, zlib.DEFLATED, -15)
body = deflate.compress(data) + deflate.flush()
write("text.long.gz", header + body + struct.pack("<II", zlib.crc32(data), len(data)))
