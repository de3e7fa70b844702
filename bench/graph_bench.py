"""Graph loading in the core, as reader throughput over the corpus: brintel's
StaticGraph::from_json_string (typed records with indices built) beside the
generic JSON reader (a Value tree) and a validating scan that builds nothing
(the parse-only ceiling of this tokenizer); the writer of get_graph_json's
pretty sorted text, as output throughput; and the share of loading spent on
the graph's indices (rebuilding them on a loaded graph, old ones released).

Usage: python3 bench/graph_bench.py [path/to/graph_bench]
Build the executable with -DBRINTEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release.
"""

import argparse
import os
import subprocess
import sys

from corpus import graphs

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("exe", nargs="?", default=os.path.join(ROOT, "build-bench", "graph_bench"))
    args = ap.parse_args()

    chosen = [path for path, _, _ in graphs()]

    out = subprocess.run([args.exe, *chosen], check=True, capture_output=True, text=True).stdout
    total = 0
    pretty_total = 0
    sums = [0.0, 0.0, 0.0, 0.0, 0.0]
    for line in out.splitlines():
        _path, size, load, parse, scan, pretty_size, pretty, indices = line.split("\t")
        total += int(size)
        pretty_total += int(pretty_size)
        for k, v in enumerate((load, parse, scan, pretty, indices)):
            sums[k] += float(v)
    print(f"{len(chosen)} corpus graphs, {total / 1e6:.2f} MB")
    for label, secs in (
        ("from_json_string (records + indices)", sums[0]),
        ("json::parse (Value tree)", sums[1]),
        ("validating scan (parse-only ceiling)", sums[2]),
    ):
        print(f"  {label:<40}{total / secs:8.3f} GB/s")
    print(f"  {'pretty sorted writer (output bytes)':<40}{pretty_total / sums[3]:8.3f} GB/s")
    print(f"  {'indices (build + release) / loading':<40}{sums[4] / sums[0]:8.3f}")


if __name__ == "__main__":
    sys.exit(main())
