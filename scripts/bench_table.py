#!/usr/bin/env python3
"""Prints one table of the hot paths' times over their peers' from the JSON files that
scripts/bench.sh leaves (one per benchmark program), each ratio against its target,
and the machine's description. Usage: bench_table.py RESULTS_FOLDER"""
import json
import os
import platform
import sys

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}

PRINT_CASES = ["MemSize%d", "out of memory", "loader heap", "heap failure", "padded hex"]
SCAN_CASES = ["key = value", "flag list", "version", "range", "integer"]

# (program, row label, ours, peer's, target or None for a figure shown without one)
ROWS = [
    ("stackswitch", "locked runtime call (veneer, thunk)", "BM_VeneerLockedCall", "BM_DirectCallWithMutex", 1.5),
    ("stackswitch", "fibre round trip", "BM_FibreRoundTrip", "BM_BoostContextRoundTrip", 1.2),
    ("surface_copyup", "copy-up 565 -> 32, rotation 0", "BM_fast/0", "BM_memcpy", 2.0),
    ("surface_copyup", "copy-up 565 -> 32, rotation 90", "BM_fast/1", "BM_memcpy", 4.0),
    ("surface_copyup", "copy-up 565 -> 32, rotation 180", "BM_fast/2", "BM_memcpy", None),
    ("surface_copyup", "copy-up 565 -> 32, rotation 270", "BM_fast/3", "BM_memcpy", 4.0),
    ("crypto", "SHA-1, 1 MiB", "BM_Sha1_Quillon/1048576", "BM_Sha1_OpenSSL/1048576", 2.0),
    ("crypto", "SHA-1, 64 bytes", "BM_Sha1_Quillon/64", "BM_Sha1_OpenSSL/64", None),
    ("crypto", "RSA-2048 verify, e = 65537", "BM_RsaVerify2048_Quillon/65537", "BM_RsaVerify2048_OpenSSL/65537", 3.0),
    ("crypto", "RSA-2048 verify, e = 3", "BM_RsaVerify2048_Quillon/3", "BM_RsaVerify2048_OpenSSL/3", None),
    ("file", "file layer, byte reads", "layer/bytes", "stdio/bytes", 2.0),
    ("file", "file layer, 511-byte blocks", "layer/blocks/511", "stdio/blocks/511", 2.0),
    ("file", "file layer, 64-byte blocks", "layer/blocks/64", "stdio/blocks/64", None),
    ("file", "file layer, 4096-byte blocks", "layer/blocks/4096", "stdio/blocks/4096", None),
]
ROWS += [("format", "NySnprintf " + c, "NySnprintf/" + c, "snprintf/" + c, 1.0) for c in PRINT_CASES]
ROWS += [("format", "NySscanf " + c, "NySscanf/" + c, "sscanf/" + c, 1.0) for c in SCAN_CASES]
ROWS += [
    ("heap_engine", "heap engine, mixed lifetimes", "mixed_lifetimes/engine", "mixed_lifetimes/glibc", 1.0),
    ("heap_engine", "heap engine, small churn", "small_churn/engine", "small_churn/glibc", None),
    ("heap_engine", "heap engine, realloc growth", "realloc_growth/engine", "realloc_growth/glibc", None),
    ("gl", "GL call through the boundary", "BM_GLCallThroughBoundary", "BM_GLCallDirect", None),
    ("sound", "mixer, 24 channels (float peer)", "mixer/24x22050to44100", "float/24x22050to44100", None),
]
ROWS += [("compression", "%s decoder, %s" % (kind, size), "BM_%s_Quillon/%d" % (kind.capitalize(), n),
          "BM_%s_Peer/%d" % (kind.capitalize(), n), None)
         for kind in ("zlib", "lzma") for size, n in (("64 KiB", 65536), ("1 MiB", 1 << 20), ("8 MiB", 8 << 20))]


def load(folder, program):
    """The real time per iteration in ns of each run of one program, by run name."""
    path = os.path.join(folder, program + ".json")
    if not os.path.exists(path):
        return {}
    with open(path) as f:
        try:
            data = json.load(f)
        except json.JSONDecodeError:
            return {}
    times = {}
    for b in data.get("benchmarks", []):
        if b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
            continue
        times[b["name"]] = b["real_time"] * UNIT_NS.get(b.get("time_unit", "ns"), 1.0)
    return times


def machine(folder):
    lines = [platform.machine() + ", " + platform.platform()]
    model = ""
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    lines.append("%s, %d logical cores" % (model or "unknown processor", os.cpu_count() or 0))
    for program in ("stackswitch", "crypto"):
        path = os.path.join(folder, program + ".json")
        if os.path.exists(path):
            with open(path) as f:
                try:
                    ctx = json.load(f).get("context", {})
                except json.JSONDecodeError:
                    continue
            lines.append("%s MHz, load average %s, benchmark library built as %s" % (
                ctx.get("mhz_per_cpu", "?"), " ".join("%.2f" % x for x in ctx.get("load_avg", [])),
                ctx.get("library_build_type", "?")))
            break
    return lines


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "build/bench/results"
    cache = {}
    print()
    for line in machine(folder):
        print("machine: " + line)
    print()
    print("%-40s %14s %14s %8s %8s  %s" % ("path", "ours ns", "peer ns", "ratio", "target", ""))
    over = 0
    for program, label, ours, peer, target in ROWS:
        times = cache.setdefault(program, load(folder, program))
        a, b = times.get(ours, 0.0), times.get(peer, 0.0)
        if a <= 0 or b <= 0:
            print("%-40s %14s %14s %8s %8s  %s" % (label, "-", "-", "-", "" if target is None else "%.2f" % target,
                                                  "not measured"))
            continue
        ratio = a / b
        verdict = ""
        if target is not None:
            verdict = "ok" if ratio <= target else "OVER"
            over += ratio > target
        print("%-40s %14.1f %14.1f %8.2f %8s  %s" % (label, a, b, ratio, "" if target is None else "%.2f" % target,
                                                   verdict))
    print()
    print("%d of the targeted ratios over their target" % over)


if __name__ == "__main__":
    main()
