"""Graph registration and pretty graph JSON through the Python module, against
the peers a Python user would pick instead, on the same data in the same run:

  register_graph(text)   vs  json.loads(text), orjson.loads(text) and a typed
                             msgspec decode into Structs mirroring the graph
                             record (bench/graph_types.py)
  get_graph_json(id)     vs  json.dumps(obj, sort_keys=True, indent=2) and
                             orjson.dumps(obj, option=OPT_SORT_KEYS | OPT_INDENT_2)
                             (a repeated call on an unchanged graph, which hands
                             out the text kept since the first)
  register_graph(text)   vs  orjson.loads(text) then orjson.dumps(obj, option=
  then get_graph_json(id)    OPT_SORT_KEYS | OPT_INDENT_2): the first call,
                             which writes the text

Every graph of the corpus is measured. Ratios are brintel's time over the
peer's (below 1: brintel is faster), shown for the smallest, the median and
the largest graph and as the geometric mean over all graphs; throughput is
the corpus' bytes over the summed best times.

Usage: python3 bench/py_graph_bench.py [--rounds N] [--batch-ms MS] [--per-graph]
(after `pip install .` and `pip install -r bench/requirements.txt`)
"""

import argparse
import json
import math
import os
import sys
import time

import orjson

import brintel
from corpus import graphs
from graph_types import decoder_for

PRETTY = orjson.OPT_SORT_KEYS | orjson.OPT_INDENT_2


def best_times(fns, rounds, batch_s):
    """Best seconds per call of each function. The functions take turns within
    each round, so a burst of load on the machine hits them all alike."""
    loops = []
    for fn in fns:
        t0 = time.perf_counter()
        fn()
        one = max(time.perf_counter() - t0, 1e-7)
        loops.append(max(1, int(batch_s / one)))
    best = [math.inf] * len(fns)
    for _ in range(rounds):
        for i, fn in enumerate(fns):
            n = loops[i]
            t0 = time.perf_counter()
            for _ in range(n):
                fn()
            best[i] = min(best[i], (time.perf_counter() - t0) / n)
    return best


def geomean(xs):
    return math.exp(sum(math.log(x) for x in xs) / len(xs))


COLUMNS = [
    ("register_graph", "json.loads", "reg", "loads"),
    ("register_graph", "orjson.loads", "reg", "orjson_loads"),
    ("register_graph", "msgspec typed", "reg", "msgspec"),
    ("get_graph_json", "json.dumps", "get", "dumps"),
    ("get_graph_json", "orjson.dumps", "get", "orjson_dumps"),
    ("reg + first get", "orjson load+dump", "reg_get", "orjson_both"),
]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--batch-ms", type=float, default=4.0, help="time of one timed batch")
    ap.add_argument("--per-graph", action="store_true", help="print every graph's times")
    args = ap.parse_args()

    rows = []
    for path, text, doc in graphs():
        name = os.path.basename(path)
        graph_id = brintel.register_graph(text)
        # The same data the peers' writers see: the graph as the module writes it.
        obj = json.loads(brintel.get_graph_json(graph_id))
        decoder = decoder_for(doc)
        loads, dumps, oloads, odumps, reg, get = (
            json.loads,
            json.dumps,
            orjson.loads,
            orjson.dumps,
            brintel.register_graph,
            brintel.get_graph_json,
        )
        # The reading side, and the first get_graph_json after each registration.
        reading = {
            "reg": lambda: reg(text),
            "loads": lambda: loads(text),
            "orjson_loads": lambda: oloads(text),
            "msgspec": lambda: decoder.decode(text),
            "reg_get": lambda: (reg(text), get(graph_id)),
            "orjson_both": lambda: odumps(oloads(text), option=PRETTY),
        }
        # The writing side on the graph as registered last, left unchanged.
        writing = {
            "get": lambda: get(graph_id),
            "dumps": lambda: dumps(obj, sort_keys=True, indent=2),
            "orjson_dumps": lambda: odumps(obj, option=PRETTY),
        }
        times = {}
        for fns in (reading, writing):
            keys = list(fns)
            times.update(zip(keys, best_times([fns[k] for k in keys], args.rounds, args.batch_ms / 1e3)))
        rows.append((name, len(text.encode()), times))
        if args.per_graph:
            print(
                f"{name[-48:]:<48} {rows[-1][1] / 1024:8.1f} KiB  "
                + "  ".join(f"{k} {v * 1e6:9.1f}us" for k, v in times.items()),
                flush=True,
            )

    picks = [("smallest", rows[0]), ("median", rows[len(rows) // 2]), ("largest", rows[-1])]
    print(
        f"{len(rows)} corpus graphs, {sum(r[1] for r in rows) / 1e6:.2f} MB; "
        f"best of {args.rounds} rounds; ratio = brintel time / peer time (below 1: brintel is faster)"
    )
    header = (
        f"{'brintel':<16}{'peer':<16}"
        + "".join(f"{label + ' (' + format(r[1] / 1024, '.1f') + ' KiB)':>26}" for label, r in picks)
        + f"{'geomean (all)':>16}"
    )
    print(header)
    for ours, peer, ok, pk in COLUMNS:
        cells = "".join(f"{r[2][ok] / r[2][pk]:>26.3f}" for _, r in picks)
        gm = geomean([r[2][ok] / r[2][pk] for r in rows])
        print(f"{ours:<16}{peer:<16}{cells}{gm:>16.3f}")

    total = sum(r[1] for r in rows)
    print("throughput over the corpus (bytes of input text / summed best time):")
    for key, label in (
        ("reg", "register_graph"),
        ("loads", "json.loads"),
        ("orjson_loads", "orjson.loads"),
        ("msgspec", "msgspec typed decode"),
    ):
        secs = sum(r[2][key] for r in rows)
        print(f"  {label:<22}{total / secs / 1e9:8.3f} GB/s")


if __name__ == "__main__":
    sys.exit(main())
