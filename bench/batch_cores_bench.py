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

`--collector` instead times each batch at 1,000, 4,000 and 16,000 resources
(the corpus cycled; trees of its largest graph, random ids) with what its
objects cost the cyclic collector afterwards, the collector running as a
program leaves it:
  call      the call alone
  next      the call and the program's next container (the collector's
            young pass that the call may have left to it)
  consume   the call and a loop making one tuple per resource of the result
  stream    four times over: a batch, consumed so, then dropped
  kept      four batches, each consumed so and kept in a list
each in us per resource with the share of the collector's passes in it, and
the growth per resource from 1,000 to 16,000 (1.0 is linear).

`--modules A,B` runs each core count with the module found in each of the
given folders (before and after a change), interleaved in the same rounds.

Usage: python3 bench/batch_cores_bench.py [--cpus 2,2-3,2-5] [--rounds 5] [--modules DIR,DIR] [--collector]
(with the module importable, e.g. PYTHONPATH=build/core)
"""

import argparse
import gc
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPEAT = 3
SIZES = (1000, 4000, 16000)
KEPT = 4
MEASURES = ("call", "next", "consume", "stream", "kept")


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


def collector_child():
    sys.path.insert(0, HERE)
    import brintel
    import tiles_to_tree_bench as t2t
    import tree_to_tiles_bench as t2l

    _, dicts, _ = t2t.modern_corpus(brintel)
    _, trees, _, _ = t2l.corpus_items(brintel)
    by_graph = {}
    for t in trees:
        by_graph.setdefault(t["graph_id"], []).append(t)
    graph_id, own = max(by_graph.items(), key=lambda item: len(item[1]))

    spent = [0.0, 0.0]  # the collector's time in the measured span, the start of its pass

    def timing(phase, info):
        if phase == "start":
            spent[1] = time.perf_counter()
        else:
            spent[0] += time.perf_counter() - spent[1]

    def resources_of(out):
        return out["results"] if "results" in out else out["business_data"]["resources"]

    def measured(batch, measure):
        # From a collected heap, the last results dropped: each run starts alike.
        gc.collect()
        spent[0] = 0.0
        start = time.perf_counter()
        if measure == "call":
            out = batch()
        elif measure == "next":
            out = batch()
            after = []
        elif measure == "consume":
            out = batch()
            after = [(len(r), r) for r in resources_of(out)]
        elif measure == "stream":
            for _ in range(KEPT):
                out = batch()
                after = [(len(r), r) for r in resources_of(out)]
                del out, after
            out = None
        else:
            out = []
            for _ in range(KEPT):
                out.append(batch())
                after = [(len(r), r) for r in resources_of(out[-1])]
        wall = time.perf_counter() - start
        del out
        return wall, spent[0]

    got = {}
    gc.callbacks.append(timing)
    try:
        for n in SIZES:
            tiles_text = json.dumps([dicts[i % len(dicts)] for i in range(n)])
            trees_text = json.dumps([own[i % len(own)] for i in range(n)])
            batches = {
                "tiles": lambda: brintel.batch_tiles_to_trees(tiles_text),
                "trees": lambda: brintel.batch_trees_to_tiles(trees_text, graph_id, strict=False, random_ids=True),
            }
            for d, batch in batches.items():
                batch()  # what a batch prepares once per graph, and the pool
                for m in MEASURES:
                    runs = [measured(batch, m) for _ in range(REPEAT)]
                    per = n * (KEPT if m in ("stream", "kept") else 1)
                    wall, gc_part = min(runs)
                    got[f"{d} {n} {m}"] = (wall / per, gc_part / per)
    finally:
        gc.callbacks.remove(timing)
    print(json.dumps(got))


def rounds(count, sets, modules, flag):
    """(module folder, processors, what the child printed) for each child run
    with `flag`: every core count with every module, `count` rounds."""
    for _ in range(count):
        for s in sets:
            for m in modules:
                env = dict(os.environ)
                if m:
                    env["PYTHONPATH"] = os.path.abspath(m)
                cmd = ["taskset", "-c", s, sys.executable, "-W", "ignore", os.path.abspath(__file__), flag]
                yield m, s, json.loads(subprocess.run(cmd, check=True, capture_output=True, text=True, env=env).stdout)


def collector_main(args, sets, modules):
    best = {(m, s): {} for m in modules for s in sets}
    for m, s, got in rounds(args.rounds, sets, modules, "--collector-child"):
        for k, v in got.items():
            best[(m, s)][k] = min(best[(m, s)].get(k, (float("inf"),)), tuple(v))
    print(f"load average at the end: {os.getloadavg()}; best of {args.rounds} rounds x {REPEAT}")
    print(f"us per resource (the collector's passes in it); growth: per resource at {SIZES[-1]:,} / at {SIZES[0]:,}")
    for s in sets:
        for m in modules:
            b = best[(m, s)]
            print(f"\ncpus {s}" + (f", module: {m}" if m else ""))
            for d in ("tiles", "trees"):
                print(f"{d}: {'resources':>9}" + "".join(f" {x:>16}" for x in MEASURES))
                for n in SIZES:
                    print(
                        f"{'':7}{n:9d}"
                        + "".join(
                            f" {b[f'{d} {n} {x}'][0] * 1e6:7.2f} ({b[f'{d} {n} {x}'][1] * 1e6:5.2f})" for x in MEASURES
                        )
                    )
                print(
                    f"{'':7}{'growth':>9}"
                    + "".join(f" {b[f'{d} {SIZES[-1]} {x}'][0] / b[f'{d} {SIZES[0]} {x}'][0]:16.2f}" for x in MEASURES)
                )


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cpus", default="2,2-3,2-5")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--modules", default="", help="folders holding the module, compared in one run")
    ap.add_argument("--collector", action="store_true", help="the batches with the collector's cost after them")
    ap.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    ap.add_argument("--collector-child", action="store_true", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.child:
        return child()
    if args.collector_child:
        return collector_child()
    sets = args.cpus.split(",")
    modules = [m for m in args.modules.split(",") if m] or [None]
    if args.collector:
        return collector_main(args, sets, modules)
    best = {(m, s): {} for m in modules for s in sets}
    for m, s, got in rounds(args.rounds, sets, modules, "--child"):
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
                print(
                    f"{'':7}{s:>6} {b[d + '_batch'] * 1e3:9.2f} {b[d + '_batch'] / b[d + '_plain']:6.3f}"
                    f" {one[d + '_batch'] / b[d + '_batch']:8.2f} {b[d + '_batch_cpu'] / one[d + '_batch_cpu']:5.2f}"
                    f" {b[d + '_batch_thread'] / b[d + '_batch']:6.2f} {b[d + '_loop'] / b[d + '_batch']:5.2f}"
                )


if __name__ == "__main__":
    sys.exit(main())
