"""Graph loading: brintel's StaticGraph::from_json_string (with indices built)
against Python's json.loads of the same texts, measured in the same run.

Usage: python3 bench/graph_bench.py [path/to/graph_bench] [--count N]
Build the executable with -DBRINTEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release.
"""

import argparse
import json
import os
import subprocess
import sys
import timeit

from corpus import largest_graphs

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def loads_ns(text):
    loads = json.loads
    timer = timeit.Timer(lambda: loads(text))
    loops, _ = timer.autorange()
    loops = max(1, loops // 4)
    best = min(timer.repeat(repeat=7, number=loops)) / loops
    return best * 1e9


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("exe", nargs="?", default=os.path.join(ROOT, "build-bench", "graph_bench"))
    ap.add_argument("--count", type=int, default=6, help="how many of the largest graphs")
    args = ap.parse_args()

    chosen = [path for path, _ in largest_graphs(args.count)]

    out = subprocess.run([args.exe, *chosen], check=True, capture_output=True, text=True).stdout
    total_native = total_py = 0.0
    print(f"{'graph':<60} {'KiB':>7} {'brintel us':>11} {'json.loads us':>14} {'ratio':>6}")
    for line in out.splitlines():
        path, size, native_ns = line.split("\t")
        native_ns = float(native_ns)
        with open(path, "r", encoding="utf-8") as fh:
            text = fh.read()
        py_ns = loads_ns(text)
        total_native += native_ns
        total_py += py_ns
        name = os.path.basename(path)[-60:]
        print(f"{name:<60} {int(size) / 1024:7.1f} {native_ns / 1e3:11.1f} {py_ns / 1e3:14.1f} {py_ns / native_ns:6.2f}")
    print(f"overall: json.loads time / brintel time = {total_py / total_native:.2f} (above 1: brintel is faster)")


if __name__ == "__main__":
    sys.exit(main())
