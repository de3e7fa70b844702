"""A loop of single conversions against one batch, with the cyclic
collector's passes counted where they fall.

Both make their results' containers with the collector paused; its passes
over them come when enough objects have piled up, in good part in the
caller's next allocations, after the call has returned, and a loop and a
batch leave different amounts of that work behind. Timing only the call
therefore misleads; this script times, per round and in the same process,
each way in turn from a collected heap:

- `call`: the loop or the batch alone (wall time);
- `+ next step`: then an allocation-heavy step of the caller (a list of small
  tuples, timed alone first), which pays for the passes left over;
- `+ gc.collect()`: the call, then a full collection.

The input: the largest Arches for Science model (Physical Thing, 438 nodes)
and its demo resources, cycled to `--count` resources (1,500 by default) with
fresh resource ids, each with its tiles repeated `--times` times (8; copies
of a nodegroup of cardinality 1 leave the trees, so both ways run lenient).
The worker pool takes the CPUs of the process's affinity mask, so pin the
run: `taskset -c 0,1 python3 bench/collector_bench.py`.

Prints, for each direction and each way, the median and the range of the
rounds' wall times in ms, and the batch's median over the loop's.
"""

import argparse
import gc
import json
import os
import statistics
import time
import uuid

from corpus import corpus_dir

GRAPH = "arches-for-science__arches_for_science__pkg__graphs__resource_models__Physical_Thing.json"
BUSINESS = "afs-demo-pkg__business_data__Physical_Thing.json"
NEXT_STEP = 300_000


def grown(resource, new_id, times):
    """`resource` under `new_id`, its tiles repeated `times` times, each copy
    with its own tile ids (parent ids pointing into the same copy)."""

    def copy_of(tile, k):
        out = dict(tile, tileid=f"{tile['tileid'][:-4]}{k:04x}", resourceinstance_id=new_id)
        if tile.get("parenttile_id"):
            out["parenttile_id"] = f"{tile['parenttile_id'][:-4]}{k:04x}"
        return out

    instance = dict(resource["resourceinstance"], resourceinstanceid=new_id)
    tiles = [copy_of(tile, k) for k in range(times) for tile in resource["tiles"]]
    return dict(resource, resourceinstance=instance, tiles=tiles)


def inputs(brintel, count, times):
    """The graph id, `count` resources and their trees."""
    graph_id = brintel.register_graph((corpus_dir("arches", "graph") / GRAPH).read_text(encoding="utf-8"))
    found = json.loads((corpus_dir("arches", "business") / BUSINESS).read_text(encoding="utf-8"))
    found = found["business_data"]["resources"]
    resources = [grown(found[i % len(found)], str(uuid.UUID(int=i + 1, version=4)), times) for i in range(count)]
    trees = brintel.batch_tiles_to_trees(json.dumps(resources), strict=False)["results"]
    return graph_id, resources, trees


def next_step():
    """The caller's next work: many small objects that stay alive a while."""
    return len([(i, str(i)) for i in range(NEXT_STEP)])


def timed(fn):
    start = time.perf_counter()
    result = fn()
    return result, (time.perf_counter() - start) * 1e3


def one_round(convert, follow):
    """Wall ms of `convert` and of `follow` after it, from a clean heap."""
    gc.collect()
    result, call_ms = timed(convert)
    _, follow_ms = timed(follow)
    del result
    return call_ms, call_ms + follow_ms


def ways(brintel, graph_id, resources, trees):
    resource_texts = [json.dumps(r) for r in resources]
    resources_text = json.dumps(resources)
    tree_texts = [json.dumps(t) for t in trees]
    trees_text = json.dumps(trees)
    return {
        "tiles to trees": {
            "loop": lambda: [brintel.tiles_to_json_tree(text) for text in resource_texts],
            "batch": lambda: brintel.batch_tiles_to_trees(resources_text, strict=False),
        },
        "trees to tiles": {
            "loop": lambda: [
                brintel.json_tree_to_tiles(text, t["resourceinstanceid"], graph_id, strict=False)
                for text, t in zip(tree_texts, trees)
            ],
            "batch": lambda: brintel.batch_trees_to_tiles(trees_text, graph_id, strict=False),
        },
    }


def describe(times):
    return f"{statistics.median(times):7.0f} ({min(times):.0f}-{max(times):.0f})"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--count", type=int, default=1500)
    parser.add_argument("--times", type=int, default=8, help="each resource's tiles repeated this often")
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()
    import brintel

    graph_id, resources, trees = inputs(brintel, args.count, args.times)
    alone = [one_round(lambda: None, next_step)[1] for _ in range(args.rounds)]
    print(
        f"{args.count} resources of {GRAPH.split('__')[-1]}, {len(os.sched_getaffinity(0))} CPUs, "
        f"{sum(len(r['tiles']) for r in resources)} tiles, {args.rounds} rounds; wall ms: median (least-most)"
    )
    print(f"the next step alone {describe(alone)}")
    followers = {"+ next step": next_step, "+ gc.collect()": gc.collect}
    for direction, pair in ways(brintel, graph_id, resources, trees).items():
        medians = {}
        for name, follow in followers.items():
            times = {way: ([], []) for way in pair}
            for _ in range(args.rounds):
                for way, convert in pair.items():  # in turn: both see the same machine
                    call_ms, total_ms = one_round(convert, follow)
                    times[way][0].append(call_ms)
                    times[way][1].append(total_ms)
            for way, (calls, totals) in times.items():
                medians[way, name] = statistics.median(totals)
                print(f"{direction:15} {way:6} call {describe(calls)}  {name:15} {describe(totals)}")
        for name in followers:
            ratio = medians["batch", name] / medians["loop", name]
            print(f"{direction:15} batch/loop {name:15} {ratio:.2f}")


if __name__ == "__main__":
    main()
