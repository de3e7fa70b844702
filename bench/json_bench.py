#!/usr/bin/env python3
"""JSON read/write throughput of the core against Python's json module.

Builds the benchmark executable if needed:

    cmake -S . -B build/bench -DBRINTEL_BUILD_BENCH=ON -DBRINTEL_BUILD_PYTHON=OFF
    cmake --build build/bench

then runs it on every graph file of the corpus, times json.loads and
json.dumps (compact separators, non-ASCII as is, the same output as ours)
on the same texts in this process, and prints MB/s and the ratios.

    python3 bench/json_bench.py [--dir DIR] [--repeats N] [--exe PATH]
"""

import argparse
import json
import os
import pathlib
import subprocess
import sys
import time

from corpus import corpus_dir

ROOT = pathlib.Path(__file__).resolve().parent.parent
BUILD = ROOT / "build" / "bench"


def locate_or_build(exe):
    if exe:
        return pathlib.Path(exe)
    path = BUILD / "json_bench"
    if not path.exists():
        subprocess.run(
            [
                "cmake",
                "-S",
                str(ROOT),
                "-B",
                str(BUILD),
                "-DBRINTEL_BUILD_BENCH=ON",
                "-DBRINTEL_BUILD_PYTHON=OFF",
                "-DCMAKE_BUILD_TYPE=Release",
            ],
            check=True,
            stdout=subprocess.DEVNULL,
        )
    subprocess.run(["cmake", "--build", str(BUILD), "--target", "json_bench"], check=True, stdout=subprocess.DEVNULL)
    return path


def run_native(exe, directory, repeats):
    out = subprocess.run([str(exe), str(directory), str(repeats)], check=True, capture_output=True, text=True).stdout
    result = {}
    for line in out.splitlines():
        parts = line.split()
        if parts and parts[0] in ("read_mb_s", "write_mb_s"):
            result[parts[0]] = float(parts[1])
    return result


def run_python(directory, repeats):
    texts = []
    for root, _dirs, files in os.walk(directory):
        for name in sorted(files):
            with open(os.path.join(root, name), "rb") as f:
                texts.append(f.read().decode("utf-8"))
    in_bytes = sum(len(t.encode("utf-8")) for t in texts)
    values = [json.loads(t) for t in texts]
    out_bytes = sum(len(json.dumps(v, separators=(",", ":"), ensure_ascii=False).encode("utf-8")) for v in values)

    loads, dumps = json.loads, json.dumps
    t0 = time.perf_counter()
    for _ in range(repeats):
        for t in texts:
            loads(t)
    t1 = time.perf_counter()
    for _ in range(repeats):
        for v in values:
            dumps(v, separators=(",", ":"), ensure_ascii=False)
    t2 = time.perf_counter()
    return {
        "files": len(texts),
        "bytes": in_bytes,
        "read_mb_s": in_bytes * repeats / (t1 - t0) / 1e6,
        "write_mb_s": out_bytes * repeats / (t2 - t1) / 1e6,
    }


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--dir", default=None, help="folder of JSON files (default: the corpus graphs)")
    ap.add_argument("--repeats", type=int, default=20)
    ap.add_argument("--exe", default=None, help="path of a built json_bench executable")
    args = ap.parse_args()
    args.dir = args.dir or str(corpus_dir("arches", "graph"))

    exe = locate_or_build(args.exe)
    native = run_native(exe, args.dir, args.repeats)
    py = run_python(args.dir, args.repeats)
    print(f"{py['files']} files, {py['bytes'] / 1e6:.2f} MB, {args.repeats} repeats")
    print(f"{'':8}{'brintel':>12}{'json':>12}{'ratio':>8}")
    ok = True
    for key, label in (("read_mb_s", "read"), ("write_mb_s", "write")):
        ratio = native[key] / py[key]
        ok = ok and ratio >= 2.0
        print(f"{label:8}{native[key]:>9.1f} MB/s{py[key]:>7.1f} MB/s{ratio:>7.2f}x")
    print("target (>= 2x json for both): " + ("met" if ok else "missed"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
