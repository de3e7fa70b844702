"""Both batches (batch_tiles_to_trees, batch_trees_to_tiles) on the modern
corpus at several core counts, each count in a process of its own (the pool
sizes itself by the affinity mask at its first batch), the counts interleaved
round by round in one run so that a change of load falls on all alike.

For each direction and core count:
  ratio     batch wall time / (json.loads + plain-Python loop), the peers of
            bench/tiles_to_tree_bench.py and bench/tree_to_tiles_bench.py
  speed-up  the batch's wall time on one core / on this many
  cpu       the batch's processor time (every thread) / on one core
  caller    the calling thread's processor time / the batch's wall time
  loop      a Python loop of the single calls / the batch (above 1: the
            batch is faster)

Every figure is the least over `--rounds` rounds of the least of three runs.

`--modules A,B` runs each core count with the module found in each of the
given folders (before and after a change), interleaved in the same rounds.

Usage: python3 bench/batch_cores_bench.py [--cpus 2,2-3,2-5] [--rounds 5] [--modules DIR,DIR]
(with the module importable, e.g. PYTHONPATH=build/core)
"""

import argparse
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REPEAT = 3


def child():
    sys.path.insert(0, HERE)
    import brintel
    import tiles_to_tree_bench as t2t
    import tree_to_tiles_bench as t2l

    loads = json.loads
    # Tiles to trees.
    texts, dicts, converters = t2t.modern_corpus(brintel)
    plain = [converters[r["resourceinstance"]["graph_id"]] for r in dicts]
    batch_text = json.dumps(dicts)
    to_tree = brintel.tiles_to_json_tree
    # Trees to tiles, one batch per graph.
    _, trees, items, tables = t2l.corpus_items(brintel)
    batches = t2l.graph_batches(trees)
    to_tiles = brintel.json_tree_to_tiles
    batch = brintel.batch_trees_to_tiles

    def plain_trees():
        out = []
        for t, g in batches:
            table = tables[g]
            out.append(t2l.plain_wrap([t2l.plain_resource(tree, g, table) for tree in loads(t)]))
        return out

    work = {
        "tiles_batch": lambda: brintel.batch_tiles_to_trees(batch_text),
        "tiles_plain": lambda: [c(d) for d, c in zip(loads(batch_text), plain)],
        "tiles_loop": lambda: [to_tree(t) for t in texts],
        "trees_batch": lambda: [batch(t, g, strict=False) for t, g in batches],
        "trees_plain": plain_trees,
        "trees_loop": lambda: [to_tiles(t, r, g, strict=False) for t, r, g in items],
    }
    out = {}
    for key, fn in work.items():
        wall, cpu, thread = t2l.best_times(fn, REPEAT)  # in ns
        out[key] = wall / 1e9
        out[key + "_cpu"] = cpu / 1e9
        out[key + "_thread"] = thread / 1e9
    print(json.dumps(out))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cpus", default="2,2-3,2-5")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--modules", default="", help="folders holding the module, compared in one run")
    ap.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.child:
        return child()
    sets = args.cpus.split(",")
    modules = [m for m in args.modules.split(",") if m] or [None]
    best = {(m, s): {} for m in modules for s in sets}
    for _ in range(args.rounds):
        for s in sets:
            for m in modules:
                env = dict(os.environ)
                if m:
                    env["PYTHONPATH"] = os.path.abspath(m)
                cmd = ["taskset", "-c", s, sys.executable, "-W", "ignore", os.path.abspath(__file__), "--child"]
                got = json.loads(subprocess.run(cmd, check=True, capture_output=True, text=True, env=env).stdout)
                for k, v in got.items():
                    best[(m, s)][k] = min(best[(m, s)].get(k, float("inf")), v)
    print(f"load average at the end: {os.getloadavg()}; best of {args.rounds} rounds x {REPEAT}")
    for m in modules:
        one = best[(m, sets[0])]
        if m:
            print(f"\nmodule: {m}")
        for d in ("tiles", "trees"):
            print(f"{d}: {'cpus':>6} {'batch ms':>9} {'ratio':>6} {'speed-up':>8} {'cpu':>5} {'caller':>6} {'loop':>5}")
            for s in sets:
                b = best[(m, s)]
                print(f"{'':7}{s:>6} {b[d + '_batch'] * 1e3:9.2f} {b[d + '_batch'] / b[d + '_plain']:6.3f}"
                      f" {one[d + '_batch'] / b[d + '_batch']:8.2f} {b[d + '_batch_cpu'] / one[d + '_batch_cpu']:5.2f}"
                      f" {b[d + '_batch_thread'] / b[d + '_batch']:6.2f} {b[d + '_loop'] / b[d + '_batch']:5.2f}")


if __name__ == "__main__":
    sys.exit(main())
