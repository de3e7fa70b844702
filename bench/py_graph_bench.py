"""Graph registration and pretty graph JSON through the Python module, against
Python's json module on the same data in the same run:

  register_graph(text)   vs  json.loads(text)
  get_graph_json(id)     vs  json.dumps(obj, sort_keys=True, indent=2)

Usage: python3 bench/py_graph_bench.py [--count N]   (after `pip install .`)
"""

import argparse
import json
import os
import sys
import timeit

import brintel

from corpus import largest_graphs


def best_ns(fn):
    timer = timeit.Timer(fn)
    loops, _ = timer.autorange()
    loops = max(1, loops // 4)
    return min(timer.repeat(repeat=7, number=loops)) / loops * 1e9


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--count", type=int, default=6, help="how many of the largest graphs")
    args = ap.parse_args()

    totals = {"register": [0.0, 0.0], "get_json": [0.0, 0.0]}
    print(f"{'graph':<44} {'KiB':>7} {'register us':>12} {'loads us':>9} {'ratio':>6}"
          f" {'get_json us':>12} {'dumps us':>9} {'ratio':>6}")
    for path, text in largest_graphs(args.count):
        graph_id = brintel.register_graph(text)
        out = brintel.get_graph_json(graph_id)
        # The same data as json.dumps sees it: the graph as the module writes it.
        obj = json.loads(out)
        dumps = json.dumps

        reg_ns = best_ns(lambda: brintel.register_graph(text))
        loads_ns = best_ns(lambda: json.loads(text))
        get_ns = best_ns(lambda: brintel.get_graph_json(graph_id))
        dumps_ns = best_ns(lambda: dumps(obj, sort_keys=True, indent=2))
        totals["register"][0] += reg_ns
        totals["register"][1] += loads_ns
        totals["get_json"][0] += get_ns
        totals["get_json"][1] += dumps_ns
        name = os.path.basename(path)[-44:]
        print(f"{name:<44} {len(text.encode()) / 1024:7.1f} {reg_ns / 1e3:12.1f} {loads_ns / 1e3:9.1f}"
              f" {loads_ns / reg_ns:6.2f} {get_ns / 1e3:12.1f} {dumps_ns / 1e3:9.1f} {dumps_ns / get_ns:6.2f}")
    for key, (native, baseline) in totals.items():
        print(f"overall {key}: json time / brintel time = {baseline / native:.2f} (above 1: brintel is faster)")


if __name__ == "__main__":
    sys.exit(main())
