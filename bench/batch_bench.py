"""Batch conversions on the worker pool: batch_tiles_to_trees and
batch_trees_to_tiles on 10,000 resources made from the corpus business data,
with 1, 2, 4 and all processors, against the same work done by calling the
single conversions (tiles_to_json_tree, json_tree_to_tiles) in a Python loop.

Each processor count runs in a fresh process under `taskset`: the pool sizes
itself by the affinity mask. In the same process both the batch and the loop
are timed, so the ratio batch/loop per resource is measured in one run. The
stage executable (batch_bench.cpp) then times, under the same mask, the parts
of each batch: reading the input, the conversions on the pool and building
the result value; the Python call adds building the Python objects.

Trees go to tiles one batch per graph (a batch converts trees of one graph),
each tree with its own id key; the figures are summed over the graphs.

Usage: python3 bench/batch_bench.py [path/to/batch_bench] [--count N]
Build the executable with -DBRINTEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release
(in build-bench/ by default); install the module first (`pip install .`).
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

from corpus import corpus_dir, register_graphs, resources_of_graphs

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
REPEAT = 3


def corpus_resources(graphs, count):
    """`count` resources cycled from the corpus business data of `graphs`."""
    found = resources_of_graphs(graphs)
    return [found[i % len(found)] for i in range(count)]


def best(fn):
    times = []
    for _ in range(REPEAT):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times) * 1e9


def make_inputs(brintel, resources):
    """The batch texts, the single texts, and the trees grouped by graph."""
    resources_json = json.dumps(resources)
    trees = brintel.batch_tiles_to_trees(resources_json, strict=False)["results"]
    by_graph = {}
    for t in trees:
        by_graph.setdefault(t["graph_id"], []).append(t)
    return resources_json, [json.dumps(r) for r in resources], by_graph


def child(count, workdir):
    """Runs in the process under taskset; prints its timings as JSON."""
    import brintel

    graphs = register_graphs(brintel)
    resources_json, singles, by_graph = make_inputs(brintel, corpus_resources(graphs, count))
    to_tree = brintel.tiles_to_json_tree
    to_tiles = brintel.json_tree_to_tiles
    batch_tiles = brintel.batch_trees_to_tiles

    tree_batches = []
    tree_singles = []
    for graph_id, trees in by_graph.items():
        keys = [f"{graph_id}-{k}" for k in range(len(trees))]
        tree_batches.append((json.dumps(trees), graph_id, keys))
        tree_singles += [(json.dumps([t]), graph_id, k) for t, k in zip(trees, keys)]

    out = {
        "tiles_batch": best(lambda: brintel.batch_tiles_to_trees(resources_json, strict=False)),
        "tiles_loop": best(lambda: [to_tree(r) for r in singles]),
        "trees_batch": best(lambda: [batch_tiles(t, g, strict=False, id_keys=k) for t, g, k in tree_batches]),
        # An array of one tree, so that the id key applies as in the batch.
        "trees_loop": best(lambda: [to_tiles(t, "unused", g, strict=False, id_key=k) for t, g, k in tree_singles]),
        "count": len(singles),
    }
    if workdir:
        with open(os.path.join(workdir, "resources.json"), "w", encoding="utf-8") as fh:
            fh.write(resources_json)
        for i, (graph_id, trees) in enumerate(by_graph.items()):
            with open(os.path.join(workdir, f"trees-{i}.json"), "w", encoding="utf-8") as fh:
                json.dump({"graph_id": graph_id, "trees": trees}, fh)
    print(json.dumps(out))


def stages(exe, workdir, cpus):
    files = sorted(f for f in os.listdir(workdir) if f.startswith("trees-"))
    cmd = [
        "taskset",
        "-c",
        cpus,
        exe,
        str(corpus_dir("arches", "graph")),
        os.path.join(workdir, "resources.json"),
        *(os.path.join(workdir, f) for f in files),
    ]
    out = {}
    for line in subprocess.run(cmd, check=True, capture_output=True, text=True).stdout.splitlines():
        direction, stage, ns = line.split("\t")
        out[(direction, stage)] = float(ns)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("exe", nargs="?", default=os.path.join(ROOT, "build-bench", "batch_bench"))
    ap.add_argument("--count", type=int, default=10000)
    ap.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    ap.add_argument("--workdir", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.child:
        return child(args.count, args.workdir)

    usable = sorted(os.sched_getaffinity(0))
    counts = [n for n in (1, 2, 4) if n < len(usable)] + [len(usable)]
    rows = []
    with tempfile.TemporaryDirectory() as workdir:
        for n in counts:
            cpus = ",".join(str(c) for c in usable[:n])
            cmd = [
                "taskset",
                "-c",
                cpus,
                sys.executable,
                os.path.abspath(__file__),
                "--child",
                "--count",
                str(args.count),
                "--workdir",
                workdir,
            ]
            timing = json.loads(subprocess.run(cmd, check=True, capture_output=True, text=True).stdout)
            stage = stages(args.exe, workdir, cpus) if os.path.exists(args.exe) else {}
            rows.append((n, timing, stage))

    print(f"{rows[0][1]['count']} corpus resources; times in ms, best of {REPEAT}")
    for direction, batch_key, loop_key in (
        ("tiles_to_trees", "tiles_batch", "tiles_loop"),
        ("trees_to_tiles", "trees_batch", "trees_loop"),
    ):
        print(f"\n{direction}:")
        print(
            f"  {'cpus':>4} {'loop':>8} {'batch':>8} {'loop/batch':>10} {'vs 1 cpu':>9}"
            f" {'convert':>8} {'vs 1 cpu':>9} {'cpus used':>9} {'serial':>7}"
        )
        one_batch = rows[0][1][batch_key]
        one_convert = rows[0][2].get((direction, "convert"))
        for n, timing, stage in rows:
            line = (
                f"  {n:4d} {timing[loop_key] / 1e6:8.0f} {timing[batch_key] / 1e6:8.0f}"
                f" {timing[loop_key] / timing[batch_key]:10.2f} {one_batch / timing[batch_key]:9.2f}"
            )
            if stage:
                convert = stage[(direction, "convert")]
                used = stage[(direction, "convert_cpu")] / convert
                # The calling thread's share of the whole call: everything but the conversions.
                serial = (timing[batch_key] - convert) / timing[batch_key]
                line += f" {convert / 1e6:8.0f} {one_convert / convert:9.2f} {used:9.2f} {serial:7.0%}"
            print(line)
    print("\nloop/batch: the Python loop of single calls over the batch call (above 1: the batch is faster);")
    print("convert: the conversions on the pool alone; cpus used: processor time / wall time during them;")
    print("serial: the share of the batch call spent on the calling thread (reading input, building the result).")


if __name__ == "__main__":
    sys.exit(main())
