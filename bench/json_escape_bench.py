#!/usr/bin/env python3
"""Reading escape-heavy JSON strings at 1x, 4x and 16x: the core's time per
byte against json.loads and orjson.loads on the same texts in this process.

A reader whose cost grows linearly keeps its time per byte flat from 1x to
16x; the "growth" column is the time per byte at each scale over that at 1x.
Each "ratio" is the baseline's time over the core's (above 1: the core is faster).
Builds the benchmark executable if needed (as bench/json_bench.py does).

    python3 bench/json_escape_bench.py [--units N] [--repeats N] [--exe PATH]
"""

import argparse
import json
import pathlib
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
BUILD = ROOT / "build" / "bench"

try:
    import orjson
except ImportError:  # the comparison is then with json alone
    orjson = None


def locate_or_build(exe):
    if exe:
        return pathlib.Path(exe)
    path = BUILD / "json_escape_bench"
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
    subprocess.run(
        ["cmake", "--build", str(BUILD), "--target", "json_escape_bench"], check=True, stdout=subprocess.DEVNULL
    )
    return path


def text_of(case, units):
    """The same texts as the executable builds."""
    if case == "mixed":
        return '"' + "a\\u00e9\\n\\ud83d\\ude00" * units + '"'
    body = '"' + "\\u00e9" * units + '"'
    return "{" + body + ":1}" if case == "key" else body


def best_ns_per_byte(loads, text, repeats):
    data = text.encode()
    best = float("inf")
    for _ in range(repeats):
        t0 = time.perf_counter()
        loads(data)
        best = min(best, time.perf_counter() - t0)
    return best * 1e9 / len(data)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--units", type=int, default=20000, help="escapes in the 1x string")
    ap.add_argument("--repeats", type=int, default=5)
    ap.add_argument("--exe", default=None, help="path of a built json_escape_bench executable")
    args = ap.parse_args()

    exe = locate_or_build(args.exe)
    out = subprocess.run(
        [str(exe), str(args.units), str(args.repeats)], check=True, capture_output=True, text=True
    ).stdout
    native = {}
    for line in out.splitlines():
        case, scale, _size, ns = line.split()
        native[(case, int(scale))] = float(ns)

    baselines = [("json", json.loads)] + ([("orjson", orjson.loads)] if orjson else [])
    header = f"{'case':8}{'scale':>6}{'brintel ns/B':>14}{'growth':>8}"
    for name, _ in baselines:
        header += f"{name + ' ns/B':>14}{'ratio':>7}"
    print(header)
    worst_growth = 0.0
    for case in ("value", "mixed", "key", "skipped"):
        for scale in (1, 4, 16):
            ns = native[(case, scale)]
            growth = ns / native[(case, 1)]
            worst_growth = max(worst_growth, growth)
            row = f"{case:8}{str(scale) + 'x':>6}{ns:>14.2f}{growth:>8.2f}"
            text = text_of(case, args.units * scale)
            for _name, loads in baselines:
                base = best_ns_per_byte(loads, text, args.repeats)
                row += f"{base:>14.2f}{base / ns:>6.2f}x"
            print(row)
    # A cost growing with the square of the length shows a growth near 16 at
    # 16x; cache misses on the largest texts alone stay well below 4.
    print(
        f"largest growth of time per byte from 1x to 16x: {worst_growth:.2f} "
        + ("(linear)" if worst_growth < 4.0 else "(NOT linear)")
    )
    return 0


if __name__ == "__main__":
    sys.exit(main())
