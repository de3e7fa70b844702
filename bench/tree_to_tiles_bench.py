"""Trees to tiles on the modern corpus (the afs-demo-pkg and arches-lingo
business data: 965 resources), against the plain Python a user would write,
measured side by side in one run (brintel time / plain time, lower is better):

  loop of json_tree_to_tiles(tree_i)      vs  json.loads(tree_i) + plain tiles builder
  batch_trees_to_tiles, one call a graph  vs  json.loads(trees text) + plain loop
  json_tree_to_tiles with the afs SKOS files as global cache  vs  the same call without one
  TreeToTilesIterator, per tree      vs  the loop of json_tree_to_tiles over the same trees
    (the Digital_Resources and Physical_Thing trees, one iterator each; and
    every tree through a fresh iterator of its own; and the same fresh
    iterators against a loop that puts each result in a list of its own, the
    list of one-item lists `list(iterator)` gives: a container a tree on
    both sides, so that the collector takes its passes on both)

The one-item list a fresh iterator is given and the list `list(...)` makes
of it are containers made while the cyclic collector runs: its passes then
walk the young results kept so far. A loop of single calls makes none (each
call makes its objects with the collector paused), so it never meets a pass;
a user's loop that makes any container a tree (a list, a tuple of arguments,
a dict of its own) meets the same passes as the iterators do. The counts of
passes a run are printed below the iterator table.

The plain builder (below) walks a tree by node alias over tables made once
per graph, makes one tile per branch with a new v4 id and passes every value
through as it stands; brintel also coerces the values and computes
descriptors. `check_shapes` shows both give the same tiles, ids aside: the
same nodegroups, parents, sort orders and data keys.

Each processor count runs in a fresh process under `taskset` (the pool sizes
itself by the affinity mask): 1, 2, 4 and all processors.

Under load the batch's wall time says more about the scheduler than about
the batch: the calling thread, which makes every object and which the batch
waits on, shares its processor with other work. Beside it the batch row gives
the calling thread's own processor time against the plain code's ("caller
cpu"): the figure the wall time comes down to on an idle machine, where the
workers keep ahead of the calling thread.

With --scale: the cost per tile of one resource as it grows from 2,500 to
40,000 tiles (one corpus tree whose repeated branch is copied), and the cost
per resource of the single loop and of one batch as the corpus trees repeat
1 to 8 times; each beside the plain builder's in the same run. The batch rows
also give the time outside the cyclic collector's passes: the results a run
keeps alive grow with it, and so do those passes, for both sides. For the one
resource it also gives brintel's own part: the conversion's CPU time less that
of CPython making the same result's objects on its own (bench/own_part.py).

Usage: python3 bench/tree_to_tiles_bench.py [--scale]   (after `pip install .`)
"""

import argparse
import gc
import json
import os
import subprocess
import sys
import time
import uuid
from collections import Counter

import own_part
from corpus import corpus_dir, register_graphs

REPEAT = 5
ROUNDS = 4
ROUNDS_OWN = 9
MODERN = ("afs-demo-pkg__", "arches-lingo__")
LIST_DATATYPES = {"concept-list", "resource-instance-list", "domain-value-list"}


def modern_resources(graphs):
    found = []
    for path in sorted(corpus_dir("arches", "business").glob("*.json")):
        if not path.name.startswith(MODERN):
            continue
        listed = json.loads(path.read_text(encoding="utf-8"))["business_data"]["resources"]
        found += [r for r in listed if r.get("resourceinstance", {}).get("graph_id") in graphs]
    return found


def graph_documents():
    out = {}
    for path in sorted(corpus_dir("arches", "graph").glob("*.json")):
        doc = json.loads(path.read_text(encoding="utf-8"))
        for g in doc.get("graph", []) if isinstance(doc, dict) else []:
            out.setdefault(g["graphid"], g)
    return out


# ---------------------------------------------------------------------------
# The plain-Python tiles builder


class PlainNode:
    __slots__ = ("alias", "nodeid", "nodegroup", "semantic", "single", "is_list", "children")


def plain_tables(graph):
    """Per graph, once: the root's children as PlainNodes, each with its own."""
    cardinality = {ng["nodegroupid"]: ng.get("cardinality") for ng in graph["nodegroups"]}
    by_id = {}
    for n in graph["nodes"]:
        p = PlainNode()
        p.alias, p.nodeid, p.nodegroup = n.get("alias"), n["nodeid"], n.get("nodegroup_id")
        p.semantic = n["datatype"] == "semantic"
        p.is_list = n["datatype"] in LIST_DATATYPES
        p.single = cardinality.get(p.nodegroup) != "n"
        p.children = []
        by_id[p.nodeid] = p
    for e in graph["edges"]:
        child = by_id.get(e["rangenode_id"])
        if child is not None and child.alias:
            by_id[e["domainnode_id"]].children.append(child)
    root = next(n for n in graph["nodes"] if n.get("istopnode"))
    return by_id[root["nodeid"]].children


def plain_tiles(tree, children, resource_id, parent, tiles):
    for node in children:
        value = tree.get(node.alias)
        if value is None and node.alias not in tree:
            continue
        if isinstance(value, list) and not node.is_list and (not node.single or node.children):
            items = enumerate(value)
        else:
            items = ((0, value),)
        for index, item in items:
            if parent is None or parent["nodegroup_id"] != node.nodegroup:
                tile = {
                    "data": {},
                    "nodegroup_id": node.nodegroup,
                    "resourceinstance_id": resource_id,
                    "tileid": str(uuid.uuid4()),
                }
                if parent is not None:
                    tile["parenttile_id"] = parent["tileid"]
                tile["sortorder"] = index
                tiles.append(tile)
            else:
                tile = parent
            if node.children and isinstance(item, dict):
                own = item.get("_")
                plain_tiles(item, node.children, resource_id, tile, tiles)
            elif isinstance(item, dict) and ("_" in item or "_value" in item):
                own = item["_"] if "_" in item else item["_value"]
            else:
                own = item
            if own is not None and not node.semantic:
                tile["data"][node.nodeid] = own


def plain_resource(tree, graph_id, children):
    resource_id = tree.get("resourceinstanceid") or str(uuid.uuid4())
    tiles = []
    plain_tiles(tree, children, resource_id, None, tiles)
    return {
        "resourceinstance": {"graph_id": graph_id, "name": resource_id, "resourceinstanceid": resource_id},
        "tiles": tiles,
    }


def plain_wrap(resources):
    return {"business_data": {"resources": resources}}


# ---------------------------------------------------------------------------


def tile_shape(tiles):
    """The tiles ids aside: nodegroup, parent's nodegroup, sort order, data keys."""
    by_id = {t["tileid"]: t for t in tiles}
    return Counter(
        (
            t["nodegroup_id"],
            by_id[t["parenttile_id"]]["nodegroup_id"] if t.get("parenttile_id") else None,
            t.get("sortorder"),
            tuple(sorted(t["data"])),
        )
        for t in tiles
    )


def check_shapes(brintel, items, tables):
    same = 0
    for text, rid, gid in items:
        ours = brintel.json_tree_to_tiles(text, rid, gid, strict=False)["business_data"]["resources"][0]["tiles"]
        plain = plain_resource(json.loads(text), gid, tables[gid])["tiles"]
        same += tile_shape(ours) == tile_shape(plain)
    return same


def best(fn, repeat=REPEAT):
    return best_both(fn, repeat)[0]


def best_both(fn, repeat=REPEAT):
    """The least wall time and the least processor time of the whole process
    (every thread) over `repeat` runs, in ns: on a shared machine the second
    leaves out the time spent waiting for a processor."""
    return best_times(fn, repeat)[:2]


def best_times(fn, repeat=REPEAT):
    """best_both and, third, the least processor time of the calling thread
    alone, in ns."""
    wall, cpu, thread = [], [], []
    for _ in range(repeat):
        start, start_cpu, start_thread = time.perf_counter(), time.process_time(), time.thread_time()
        fn()
        wall.append(time.perf_counter() - start)
        cpu.append(time.process_time() - start_cpu)
        thread.append(time.thread_time() - start_thread)
    return min(wall) * 1e9, min(cpu) * 1e9, min(thread) * 1e9


def best_times_outside(fn, repeat=REPEAT):
    """best_times less the cyclic collector's passes in each run, on each of
    the three clocks. The collector's turns fall on whichever container is
    made while it runs: a loop of single calls makes none (their results are
    made with it paused), a loop that makes a one-tree list per call gives
    it its usual turns over the results kept so far."""
    clocks = (time.perf_counter, time.process_time, time.thread_time)
    spent, started = [0.0] * 3, [0.0] * 3

    def timing(phase, info):
        now = [c() for c in clocks]
        if phase == "start":
            started[:] = now
        else:
            for k in range(3):
                spent[k] += now[k] - started[k]

    gc.callbacks.append(timing)
    try:
        runs = []
        for _ in range(repeat):
            spent[:] = [0.0] * 3
            start = [c() for c in clocks]
            fn()
            runs.append([c() - s - d for c, s, d in zip(clocks, start, spent)])
    finally:
        gc.callbacks.remove(timing)
    return tuple(min(r[k] for r in runs) * 1e9 for k in range(3))


def corpus_items(brintel):
    """The modern corpus resources, their trees, the trees' (text, resource id,
    graph id) and the plain builder's tables by graph id."""
    graphs = register_graphs(brintel)
    resources = modern_resources(graphs)
    docs = graph_documents()
    trees = [brintel.tiles_to_json_tree(json.dumps(r)) for r in resources]
    items = [(json.dumps(t), t["resourceinstanceid"], t["graph_id"]) for t in trees]
    tables = {gid: plain_tables(docs[gid]) for gid in {g for *_, g in items}}
    return resources, trees, items, tables


# The business-data files whose trees the iterator rows take, one iterator a file.
ITERATED = ("Digital_Resources", "Physical_Thing")


def collector_passes(fn):
    """The cyclic collector's passes during one run of `fn`."""
    passes = [0]

    def count(phase, info):
        passes[0] += phase == "start"

    gc.callbacks.append(count)
    try:
        fn()
    finally:
        gc.callbacks.remove(count)
    return passes[0]


def iterated_items(items):
    """By name in ITERATED: the items of the trees of that afs business-data file."""
    out = {}
    for name in ITERATED:
        path = corpus_dir("arches", "business") / f"afs-demo-pkg__business_data__{name}.json"
        ids = {
            r["resourceinstance"]["resourceinstanceid"]
            for r in json.loads(path.read_text(encoding="utf-8"))["business_data"]["resources"]
        }
        out[name] = [item for item in items if item[1] in ids]
    return out


def graph_batches(trees):
    """(text of the trees of one graph, graph id) for each graph, in the
    order the graphs first come."""
    by_graph = {}
    for t in trees:
        by_graph.setdefault(t["graph_id"], []).append(t)
    return [(json.dumps(ts), gid) for gid, ts in by_graph.items()]


def child():
    import brintel

    resources, trees, items, tables = corpus_items(brintel)
    batches = graph_batches(trees)

    loads = json.loads
    to_tiles = brintel.json_tree_to_tiles
    batch = brintel.batch_trees_to_tiles

    def single():
        return [to_tiles(t, r, g, strict=False) for t, r, g in items]

    def plain_single():
        return [plain_wrap([plain_resource(loads(t), g, tables[g])]) for t, _, g in items]

    def batched():
        return [batch(t, g, strict=False) for t, g in batches]

    def plain_batched():
        out = []
        for t, g in batches:
            table = tables[g]
            out.append(plain_wrap([plain_resource(tree, g, table) for tree in loads(t)]))
        return out

    out = {
        "resources": len(items),
        "tiles": sum(len(r.get("tiles") or []) for r in resources),
        "same_shape": check_shapes(brintel, items, tables),
    }

    def keep_best(key, fn, measure=best_times):
        wall, cpu, thread = measure(fn)
        out[key] = min(out.get(key, float("inf")), wall)
        out[key + "_cpu"] = min(out.get(key + "_cpu", float("inf")), cpu)
        out[key + "_thread"] = min(out.get(key + "_thread", float("inf")), thread)

    # Interleaved rounds, each side's best kept, so that both sides see the
    # same machine state on a shared machine.
    for _ in range(ROUNDS):
        keep_best("single", single)
        keep_best("plain_single", plain_single)
        keep_best("batch", batched)
        keep_best("plain_batch", plain_batched)

    # The iterator per tree against the loop of single calls over the same
    # trees, interleaved; and each tree through a fresh iterator.
    iterator = brintel.TreeToTilesIterator
    iterated = iterated_items(items)

    def loop_of(some):
        return lambda: [to_tiles(t, r, g, strict=False) for t, r, g in some]

    def iterator_of(some):
        texts, graph_id = [t for t, _, _ in some], some[0][2]
        return lambda: list(iterator(texts, graph_id, strict=False))

    def fresh():
        return [list(iterator([t], g, strict=False)) for t, _, g in items]

    def kept():
        return [[to_tiles(t, r, g, strict=False)] for t, r, g in items]

    out["iterated"] = {name: len(some) for name, some in iterated.items()}
    for _ in range(ROUNDS):
        for name, some in iterated.items():
            keep_best("iter_" + name, iterator_of(some))
            keep_best("loop_" + name, loop_of(some))
        keep_best("iter_fresh", fresh)
        keep_best("loop_fresh", single)
        keep_best("iter_fresh_outside", fresh, best_times_outside)
        keep_best("loop_fresh_outside", single, best_times_outside)
        keep_best("loop_kept", kept)
    out["passes"] = {key: collector_passes(fn) for key, fn in (("fresh", fresh), ("loop", single), ("kept", kept))}

    # The calling thread's share of the batch's processor time: its own time
    # against the whole process's (the workers' included), over one pass.
    shares = []
    for _ in range(REPEAT):
        thread, process = time.thread_time(), time.process_time()
        batched()
        shares.append((time.thread_time() - thread) / max(time.process_time() - process, 1e-9))
    out["caller_share"] = sorted(shares)[len(shares) // 2]

    afs = [
        p.read_text(encoding="utf-8") for p in sorted(corpus_dir("arches", "skos").glob("arches-for-science__*.xml"))
    ]
    for _ in range(ROUNDS):
        brintel.clear_global_rdm_cache()
        keep_best("cache_none", single)
        for text in afs:
            brintel.add_from_skos_xml_to_global_cache(text, "http://localhost:8000/")
        keep_best("cache_global", single)
    cache = brintel.get_global_rdm_cache()
    out["cache_concepts"] = sum(len(cache.get_collection(c)) for c in cache.get_collection_ids())
    brintel.clear_global_rdm_cache()
    print(json.dumps(out))


def grown_tree(brintel, items, tables):
    """A corpus tree and a top-level key whose list value grows it: the one
    whose elements give the most tiles each. Returns a function of the tile
    count that gives (tree text, tiles made), and the key."""
    best_pick = None
    for text, rid, gid in items:
        tree = json.loads(text)
        for key, value in tree.items():
            if not isinstance(value, list) or not value or not isinstance(value[0], dict):
                continue
            one = dict(tree, **{key: value[:1]})
            two = dict(tree, **{key: value[:1] * 2})
            count = [
                len(
                    brintel.json_tree_to_tiles(json.dumps(t), rid, gid, strict=False)["business_data"]["resources"][0][
                        "tiles"
                    ]
                )
                for t in (one, two)
            ]
            per = count[1] - count[0]
            if per > 0 and (best_pick is None or per > best_pick[0]):
                best_pick = (per, count[0] - per, tree, key, rid, gid)
    per, base, tree, key, rid, gid = best_pick

    def make(tiles):
        n = max(1, (tiles - base) // per)
        return json.dumps(dict(tree, **{key: tree[key][:1] * n})), base + n * per

    return make, rid, gid


def scale_child():
    import brintel

    _, trees, items, tables = corpus_items(brintel)
    loads = json.loads
    to_tiles = brintel.json_tree_to_tiles
    batch = brintel.batch_trees_to_tiles
    out = {"tiles": [], "resources": [], "own": []}
    own_cases = []

    make, rid, gid = grown_tree(brintel, items, tables)
    table = tables[gid]
    for want in (2500, 5000, 10000, 20000, 40000):
        text, tiles = make(want)
        made = len(to_tiles(text, rid, gid, strict=False)["business_data"]["resources"][0]["tiles"])
        assert made == tiles, (made, tiles)
        ours = plain = read = float("inf")
        for _ in range(ROUNDS):  # interleaved, each side's best kept
            ours = min(ours, best(lambda: to_tiles(text, rid, gid, strict=False), 3))
            plain = min(plain, best(lambda: plain_wrap([plain_resource(loads(text), gid, table)]), 3))
            read = min(read, best(lambda: loads(text), 3))
        out["tiles"].append((tiles, ours / tiles, plain / tiles, read / tiles))
        own_cases.append(
            (("single", tiles, "conversion"), tiles, lambda text=text: to_tiles(text, rid, gid, strict=False))
        )
        own_cases.append(
            (("single", tiles, "objects"), tiles, own_part.objects_alone(to_tiles(text, rid, gid, strict=False)))
        )
    # The same sizes as brintel's own part (bench/own_part.py): the calling
    # thread's CPU time of the conversion less that of CPython making the
    # same result's objects on its own.
    least = own_part.interleaved(own_cases, ROUNDS_OWN, 2 * out["tiles"][-1][0])
    for tiles, *_ in out["tiles"]:
        values, text = own_part.row(least, ("single", tiles), tiles)
        out["own"].append((tiles, values, text))

    by_graph = {}
    for t in trees:
        by_graph.setdefault(t["graph_id"], []).append(t)
    for k in (1, 2, 4, 8):
        many = items * k
        batches = [(json.dumps(ts * k), g) for g, ts in by_graph.items()]
        single = best(lambda: [to_tiles(t, r, g, strict=False) for t, r, g in many], 3)
        plain = best(lambda: [plain_wrap([plain_resource(loads(t), g, tables[g])]) for t, _, g in many], 3)
        batched, batched_outside = best_outside_collections(
            lambda: [batch(t, g, strict=False, random_ids=True) for t, g in batches], 3
        )
        plain_batched, plain_outside = best_outside_collections(
            lambda: [plain_wrap([plain_resource(tree, g, tables[g]) for tree in loads(t)]) for t, g in batches], 3
        )
        out["resources"].append(
            (
                len(many),
                single / len(many),
                plain / len(many),
                batched / len(many),
                plain_batched / len(many),
                batched_outside / len(many),
                plain_outside / len(many),
            )
        )
    print(json.dumps(out))


def best_outside_collections(fn, repeat):
    """The least wall time of `repeat` runs, and the least of the same runs
    less the time the cyclic collector spent in them (in ns): the results a
    run keeps alive grow with the input, and so do the collector's passes
    over them, for brintel and the plain code alike."""
    spent = [0.0]
    started = [0.0]

    def timing(phase, info):
        if phase == "start":
            started[0] = time.perf_counter()
        else:
            spent[0] += time.perf_counter() - started[0]

    gc.callbacks.append(timing)
    try:
        wall, outside = [], []
        for _ in range(repeat):
            spent[0] = 0.0
            start = time.perf_counter()
            fn()
            wall.append(time.perf_counter() - start)
            outside.append(wall[-1] - spent[0])
    finally:
        gc.callbacks.remove(timing)
    return min(wall) * 1e9, min(outside) * 1e9


def scale_main():
    usable = sorted(os.sched_getaffinity(0))
    cmd = [sys.executable, os.path.abspath(__file__), "--scale-child"]
    r = json.loads(subprocess.run(cmd, check=True, capture_output=True, text=True).stdout)
    print(f"one resource, growing (ns per tile, best of {ROUNDS} interleaved rounds of 3; {len(usable)} processors)")
    print("(json.loads: reading the tree text alone, the memory system's share of the growth)\n")
    print(
        f"{'tiles':>7} {'brintel':>9} {'plain':>9} {'ratio':>6} {'vs first':>9} {'json.loads':>11} {'vs first':>9}"
        f" {'brintel/loads':>14}"
    )
    first, first_read = r["tiles"][0][1], r["tiles"][0][3]
    for tiles, ours, plain, read in r["tiles"]:
        print(
            f"{tiles:7d} {ours:9.0f} {plain:9.0f} {ours / plain:6.2f} {ours / first:9.2f} {read:11.0f}"
            f" {read / first_read:9.2f} {ours / read:14.2f}"
        )
    print(f"\nthe same, us per tile, the calling thread's CPU time, least of {ROUNDS_OWN} interleaved rounds")
    print(
        "(conversion / objects alone = marshal.loads of the same result, collector paused / "
        "own = the difference; gc = the collector's part, faults = minor page faults per tile)"
    )
    print(f"  {'':22} {own_part.HEADER}")
    for tiles, _, text in r["own"]:
        print(f"  {f'single, {tiles:6} tiles':22} {text}")
    own = [values for _, values, _ in r["own"]]
    print("  " + own_part.growth(f"single {r['own'][0][0]:,} -> {r['own'][-1][0]:,}", own))
    print("\nthe corpus trees repeated (us per resource, best of 3; batch: one call a graph, random ids;")
    print("plain batch: json.loads of the same texts + plain loop; 'outside': less the collector's passes)\n")
    print(
        f"{'resources':>9} {'single':>8} {'plain':>8} {'batch':>8} {'plain b.':>8} {'ratio':>6}"
        f" {'single vs first':>16} {'batch vs first':>15} {'plain b. vs first':>18}"
        f" {'batch outside':>14} {'vs first':>9} {'plain outside':>14} {'vs first':>9}"
    )
    first = r["resources"][0]
    for n, single, plain, batched, plain_batched, batched_outside, plain_outside in r["resources"]:
        print(
            f"{n:9d} {single / 1e3:8.1f} {plain / 1e3:8.1f} {batched / 1e3:8.1f} {plain_batched / 1e3:8.1f}"
            f" {batched / plain_batched:6.2f} {single / first[1]:16.2f} {batched / first[3]:15.2f}"
            f" {plain_batched / first[4]:18.2f} {batched_outside / 1e3:14.1f} {batched_outside / first[5]:9.2f}"
            f" {plain_outside / 1e3:14.1f} {plain_outside / first[6]:9.2f}"
        )


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    ap.add_argument("--scale-child", action="store_true", help=argparse.SUPPRESS)
    ap.add_argument("--scale", action="store_true", help="cost per tile and per resource as the input grows")
    args = ap.parse_args()
    if args.child:
        return child()
    if args.scale_child:
        return scale_child()
    if args.scale:
        return scale_main()
    usable = sorted(os.sched_getaffinity(0))
    rows = []
    for n in sorted({1, min(2, len(usable)), min(4, len(usable)), len(usable)}):
        cpus = ",".join(str(c) for c in usable[:n])
        cmd = ["taskset", "-c", cpus, sys.executable, os.path.abspath(__file__), "--child"]
        rows.append((n, json.loads(subprocess.run(cmd, check=True, capture_output=True, text=True).stdout)))
    first = rows[0][1]
    print(
        f"{first['resources']} resources, {first['tiles']} tiles; the plain builder gives brintel's tile shapes "
        f"on {first['same_shape']} of them; {first['cache_concepts']} concepts in the afs cache"
    )
    print(
        f"times in ms, best of {ROUNDS} interleaved rounds of {REPEAT}, wall and processor time (all threads);"
        " ratio = brintel / plain (lower is better);"
    )
    print("caller = the calling thread's share of the batch's processor time (median of one-pass measurements);")
    print("caller cpu = the calling thread's processor time in the batch / the plain code's (least of each)\n")
    print(
        f"{'cpus':>4} {'':4} {'single':>8} {'plain':>8} {'ratio':>6} {'batch':>8} {'plain':>8} {'ratio':>6}"
        f" {'cache':>8} {'none':>8} {'ratio':>6} {'caller':>7} {'caller cpu':>11}"
    )
    for n, r in rows:
        for kind, k in (("wall", ""), ("cpu", "_cpu")):
            caller = (
                f" {100 * r['caller_share']:6.0f}% {r['batch_thread'] / r['plain_batch_thread']:11.2f}" if not k else ""
            )
            print(
                f"{n:4d} {kind:4} {r['single' + k] / 1e6:8.1f} {r['plain_single' + k] / 1e6:8.1f}"
                f" {r['single' + k] / r['plain_single' + k]:6.2f}"
                f" {r['batch' + k] / 1e6:8.1f} {r['plain_batch' + k] / 1e6:8.1f}"
                f" {r['batch' + k] / r['plain_batch' + k]:6.2f}"
                f" {r['cache_global' + k] / 1e6:8.1f} {r['cache_none' + k] / 1e6:8.1f}"
                f" {r['cache_global' + k] / r['cache_none' + k]:6.2f}{caller}"
            )
    print(
        "\nTreeToTilesIterator per tree against the loop of json_tree_to_tiles over the same trees "
        "(us a tree, wall and processor time; target ratio <= 1.1);"
    )
    print(
        "outside gc: less the cyclic collector's passes, which the one-tree list made for each fresh iterator "
        "lets run (the loop of single calls makes no container while the collector runs)\n"
    )
    print(
        "loop keeping lists: the same fresh iterators against a loop that puts each result in a list of its "
        "own (a container a tree on both sides)\n"
    )
    # (heading, trees, iterator key, loop key)
    cases = [(name, first["iterated"][name], "iter_" + name, "loop_" + name) for name in ITERATED] + [
        ("fresh iterator a tree", first["resources"], "iter_fresh", "loop_fresh"),
        ("the same, outside gc", first["resources"], "iter_fresh_outside", "loop_fresh_outside"),
        ("loop keeping lists", first["resources"], "iter_fresh", "loop_kept"),
    ]
    print(f"{'cpus':>4} {'':4} " + " ".join(f"{f'{name} ({count})':>30} {'ratio':>6}" for name, count, *_ in cases))
    print(f"{'':9} " + " ".join(f"{'iterator':>14} {'loop':>15} {'':>6}" for _ in cases))
    for n, r in rows:
        for kind, k in (("wall", ""), ("cpu", "_cpu")):
            cells = []
            for _, count, iter_key, loop_key in cases:
                it, loop = r[iter_key + k] / count / 1e3, r[loop_key + k] / count / 1e3
                cells.append(f"{it:14.1f} {loop:15.1f} {it / loop:6.2f}")
            print(f"{n:4d} {kind:4} " + " ".join(cells))
    passes = first["passes"]
    print(
        f"\ncollector passes in one run over the {first['resources']} trees: fresh iterators {passes['fresh']}, "
        f"loop of single calls {passes['loop']}, loop keeping lists {passes['kept']}"
    )


if __name__ == "__main__":
    sys.exit(main())
