"""Tiles to tree on the modern corpus resources (the afs-demo-pkg and
arches-lingo business data), against a plain-Python converter that gives the
same trees, measured side by side in one run (brintel time / plain time,
lower is better):

  loop of tiles_to_json_tree(text_i)  vs  json.loads(text_i) + plain converter
  the same loop                       vs  plain converter on dicts already parsed
  batch_tiles_to_trees(list text)     vs  json.loads(list text) + plain loop

The plain converter's trees are checked equal (==) to brintel's on every
resource before anything is timed; where their key order differs (brintel
writes every object's keys in ascending order, the plain converter keeps the
order it builds and the tile values' own order) is printed.
The batch runs on as many cores as the process may use; `--cores N` pins the
process to the first N cores of its affinity mask before the module starts its
pool. `--scale` adds the growth with input: the per-tile cost of one resource
of 2,500 to 40,000 tiles and of the whole corpus repeated 1x, 4x and 16x in
one batch, each beside the cost of CPython making and freeing the same result
objects on its own (`marshal.loads` of the result), their difference (what
brintel itself spends), the collector's part and the page faults: whether
any growth is brintel's or CPython's (see scale_rows).

Every row is the least wall time over `--rounds` interleaved rounds (each
entry run three times in each round), so that a change of load on a shared
machine falls on both sides alike. `--cpu` adds the same rows in CPU time,
measured the same way, and the batch's calling thread's own CPU time against
the same peer.

Usage: python3 bench/tiles_to_tree_bench.py [--cores N] [--scale [--rounds R]] [--cpu]   (after `pip install .`)
"""

import argparse
import json
import os
import sys
import time
import timeit

import own_part

MISSING_SORT = 2147483647
MODERN = ("afs-demo-pkg__", "arches-lingo__")


# ---- the plain-Python converter ----
#
# What a Python developer would write for this job: everything derived from
# the graph is computed once per graph (each nodegroup's aliased nodes, each
# node's aliased children in the order of their keys, whether a node holds one
# value or a list); per resource the tiles are sorted by sort order once and
# grouped by (parent tile, nodegroup) in one pass, and the dicts are built
# directly. Tile values that need no change are passed through as they are.

_SINGLE_KEYS = ("name", "map_popup", "description", "slug")


# The type of the raw tile value that passes through unchanged, per datatype
# (the common case, not worth a call).
_KEPT = {
    "string": dict,
    "resource-instance": list,
    "resource-instance-list": list,
    "concept": str,
    "concept-value": str,
    "concept-list": list,
    "url": dict,
    "boolean": bool,
}


def _value_maker(datatype):
    """A function from a raw tile value (not None) to its tree value, or None
    when every value passes through unchanged."""
    if datatype == "string":
        return lambda v: {"en": v} if type(v) is str else (v if type(v) is dict else None)
    if datatype in ("resource-instance", "resource-instance-list"):
        return lambda v: (
            [{"resourceId": v}] if type(v) is str else [v] if type(v) is dict else v if type(v) is list else None
        )
    if datatype in ("concept", "concept-value"):

        def concept(v):
            if type(v) is dict:
                ident = v.get("id")
                return ident if type(ident) is str else v
            return v if type(v) is str else None

        return concept
    if datatype == "concept-list":

        def concept_list(v):
            if type(v) is list:
                return v
            if type(v) is dict:
                ident = v.get("id")
                return [ident if type(ident) is str else v]
            return [v] if type(v) is str else None

        return concept_list
    if datatype == "url":
        return lambda v: {"url": v, "url_label": v} if type(v) is str else (v if type(v) is dict else None)
    if datatype == "boolean":
        return lambda v: v if type(v) is bool else None
    if datatype == "semantic":
        return lambda v: None
    return None


def plain_converter(graph):
    """A function from a resource dict to its tree, for one graph dict."""
    groups = {g["nodegroupid"]: g for g in graph["nodegroups"]}
    by_id = {n["nodeid"]: n for n in graph["nodes"]}
    edges = {}
    for e in graph["edges"]:
        edges.setdefault(e["domainnode_id"], []).append(e["rangenode_id"])

    def single_of(n):
        g = n.get("nodegroup_id")
        card = groups.get(g, {}).get("cardinality") if g == n["nodeid"] else None
        return card != "n" if card is not None else not n.get("is_collector")

    # node id -> (semantic, has children, value maker, [(alias, child id, child nodegroup, single)])
    plan = {}
    for nid, n in by_id.items():
        kids = sorted(
            (by_id[c]["alias"], c, by_id[c].get("nodegroup_id"), single_of(by_id[c]))
            for c in edges.get(nid, ())
            if c in by_id and by_id[c].get("alias")
        )
        plan[nid] = (
            n["datatype"] == "semantic",
            nid in edges,
            _KEPT.get(n["datatype"]),
            _value_maker(n["datatype"]),
            kids,
        )
    # nodegroup -> (parent nodegroup, its grouping node id when that node has an alias)
    parents = {}
    for gid, g in groups.items():
        grouping = by_id.get(g.get("grouping_node_id") or gid)
        parents[gid] = (g.get("parentnodegroup_id"), grouping["nodeid"] if grouping and grouping.get("alias") else None)
    root = graph["root"]["nodeid"]

    def convert(resource):
        tiles = sorted(resource["tiles"], key=lambda t: 2147483647 if t["sortorder"] is None else t["sortorder"])
        under = {}
        for t in tiles:
            key = (t["parenttile_id"], t["nodegroup_id"])
            if key in under:
                under[key].append(t)
            else:
                under[key] = [t]
        # Nodegroups without tiles above nodegroups with tiles render through
        # their grouping node, without a tile.
        present = {g for _, g in under}
        tileless = set()
        for g in present:
            seen = {g}
            parent, _ = parents.get(g, (None, None))
            while parent and parent not in seen and parent in parents:
                seen.add(parent)
                if parent not in present:
                    grouping = parents[parent][1]
                    if grouping:
                        tileless.add(grouping)
                parent = parents[parent][0]

        def render(nid, tile, group):
            semantic, has_kids, kept, make, kids = plan[nid]
            own = None
            if not semantic and tile is not None:
                own = tile["data"].get(nid)
                if own is not None and make is not None and type(own) is not kept:
                    own = make(own)
            if not has_kids and not semantic:
                return own
            out = {}
            tileid = tile["tileid"] if tile is not None else None
            for alias, cid, cgroup, single in kids:
                if tile is not None and cgroup == group:
                    value = render(cid, tile, cgroup)
                    if value is not None:
                        out[alias] = value
                    continue
                found = under.get((tileid, cgroup))
                if tile is not None and group is not None:
                    orphans = under.get((None, cgroup))
                    if orphans:
                        found = [
                            t for t in tiles if t["nodegroup_id"] == cgroup and t["parenttile_id"] in (None, tileid)
                        ]
                if found:
                    if single:
                        value = render(cid, found[0], cgroup)
                        if value is not None:
                            out[alias] = value
                    else:
                        values = [v for v in (render(cid, t, cgroup) for t in found) if v is not None]
                        if values:
                            out[alias] = values
                elif tile is None and cid in tileless:
                    value = render(cid, None, cgroup)
                    if value is not None:
                        out[alias] = value if single else [value]
            if semantic:
                return out
            if not out:
                return own
            if own is not None:
                out["_"] = own
            return out

        tree = render(root, None, None)
        meta = resource["resourceinstance"]
        tree["resourceinstanceid"] = meta["resourceinstanceid"]
        tree["graph_id"] = meta["graph_id"]
        d = meta.get("descriptors") or {}
        if not any(k in d for k in _SINGLE_KEYS):
            d = d.get("en") or {}
        for key in ("name", "description", "slug"):
            text = d.get(key)
            if type(text) is str:
                tree["_" + key] = text
        if meta.get("legacyid") is not None:
            tree["legacyid"] = meta["legacyid"]
        return tree

    return convert


# ---- corpus ----


def modern_corpus(brintel):
    """(texts, dicts, converters by graph id, graph id per resource) of the
    modern corpus resources whose graph is registered."""
    from corpus import corpus_dir, graphs

    converters = {}
    for _, text, doc in graphs():
        g = doc["graph"][0] if isinstance(doc, dict) and "graph" in doc else doc
        try:
            gid = brintel.register_graph(text)
        except ValueError:
            continue
        if isinstance(g, dict) and g.get("graphid") == gid:
            converters[gid] = plain_converter(g)
    resources = []
    for path in sorted(corpus_dir("arches", "business").glob("*.json")):
        if not path.name.startswith(MODERN):
            continue
        listed = json.loads(path.read_text(encoding="utf-8"))["business_data"]["resources"]
        resources += [r for r in listed if r["resourceinstance"]["graph_id"] in converters]
    texts = [json.dumps(r) for r in resources]
    return texts, resources, converters


def key_order_differences(a, b, path="tree"):
    """Where the key order of two equal trees differs: a set of places, each
    named by its top-level alias, or "top" for the tree's own keys."""
    found = set()

    def walk(x, y, where):
        if isinstance(x, dict):
            if list(x) != list(y):
                found.add(where)
            for k in x:
                walk(x[k], y[k], k if where == "top" else where)
        elif isinstance(x, list):
            for p, q in zip(x, y):
                walk(p, q, where)

    walk(a, b, "top")
    return found


def best(fn, repeat=7):
    return min(timeit.repeat(fn, number=1, repeat=repeat))


def interleaved(work, measure, rounds, keyed=False):
    """The least of `measure` for each entry of `work` over `rounds` rounds,
    each round measuring every entry in turn: on a shared machine a change
    of load then falls on every entry alike, not on whichever ran at the
    time."""
    out = {}
    for _ in range(rounds):
        for key, fn in work.items():
            got = measure(fn, key) if keyed else measure(fn)
            out[key] = min(out.get(key, float("inf")), got)
    return out


def best_clock(fn, clock, repeat=15):
    """The least time of `repeat` runs by `clock` (process_time: the CPU time
    of all the process's threads; thread_time: of the calling thread)."""
    out = float("inf")
    for _ in range(repeat):
        start = clock()
        fn()
        out = min(out, clock() - start)
    return out


# ---- growth with input (--scale) ----
#
# What the conversion adds per tile, apart from what CPython pays for the
# result's objects (bench/own_part.py says how it is measured).


def _grown(big, n):
    """The resource `big` with its tiles repeated to `n` tiles, each copy
    with its own tile ids (and parent ids pointing into the same copy)."""

    def copy_of(t, k):
        out = dict(t, tileid=f"{t['tileid']}-{k}")
        if t.get("parenttile_id"):
            out["parenttile_id"] = f"{t['parenttile_id']}-{k}"
        return out

    src = big["tiles"]
    return dict(big, tiles=[copy_of(src[i % len(src)], i // len(src)) for i in range(n)])


def scale_rows(brintel, dicts, converters, tiles, rounds):
    print(f"growth with input: us per tile, the calling thread's CPU time, least of {rounds} interleaved rounds")
    print(
        "(conversion / objects alone = marshal.loads of the same result, collector paused / "
        "own = the difference; gc = the collector's part, faults = minor page faults per tile)"
    )
    big = max(dicts, key=lambda r: len(r["tiles"]))
    sizes = (2500, 10000, 40000)
    cases = []
    for n in sizes:
        text = json.dumps(_grown(big, n))
        cases.append((("single", n, "conversion"), n, lambda text=text: brintel.tiles_to_json_tree(text)))
        cases.append((("single", n, "objects"), n, own_part.objects_alone(brintel.tiles_to_json_tree(text))))
    copies = (1, 4, 16)
    for k in copies:
        text = json.dumps(dicts * k)
        cases.append((("batch", k, "conversion"), tiles * k, lambda text=text: brintel.batch_tiles_to_trees(text)))
        cases.append((("batch", k, "objects"), tiles * k, own_part.objects_alone(brintel.batch_tiles_to_trees(text))))
    # The corpus converted 16 times over, the results kept to the end of the
    # pass as a program that uses them keeps them: 16 calls of x1 against one
    # call of x16. A result dropped at once never meets the collector's
    # middle-generation passes, which a kept one meets sooner or later.
    once = json.dumps(dicts)
    sixteen = json.dumps(dicts * 16)
    cases.append(
        (("kept", 1, "conversion"), tiles * 16, lambda: [brintel.batch_tiles_to_trees(once) for _ in range(16)])
    )
    cases.append((("kept", 16, "conversion"), tiles * 16, lambda: [brintel.batch_tiles_to_trees(sixteen)]))
    least = own_part.interleaved(cases, rounds, 2 * max(sizes))

    def row(label, key, n):
        values, text = own_part.row(least, key, n)
        print(f"  {label:22} {text}")
        return values

    print(f"  {'':22} {own_part.HEADER}")
    single = [row(f"single, {n:6} tiles", ("single", n), n) for n in sizes]
    batch = [row(f"batch, corpus x{k:2}", ("batch", k), tiles * k) for k in copies]
    print("  " + own_part.growth("single 2,500 -> 40,000", single))
    print("  " + own_part.growth("batch x1 -> x16", batch))
    us = 1e6 / (tiles * 16)
    kept = [least[("kept", k, "conversion")] for k in (1, 16)]
    print(
        f"  results kept, the corpus 16 times: 16 calls of x1 {kept[0][0] * us:7.3f} (gc {kept[0][1] * us:5.3f}), "
        f"one call of x16 {kept[1][0] * us:7.3f} (gc {kept[1][1] * us:5.3f}): {kept[1][0] / kept[0][0]:.2f}x"
    )


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cores", type=int, default=0)
    parser.add_argument("--scale", action="store_true")
    parser.add_argument("--cpu", action="store_true")
    parser.add_argument("--rounds", type=int, default=9, help="interleaved rounds (each entry best of 3 in each)")
    args = parser.parse_args()
    if args.cores:
        allowed = sorted(os.sched_getaffinity(0))
        os.sched_setaffinity(0, allowed[: args.cores])
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import brintel

    texts, dicts, converters = modern_corpus(brintel)
    plain = [converters[r["resourceinstance"]["graph_id"]] for r in dicts]
    tiles = sum(len(r["tiles"]) for r in dicts)
    order_top = order_inner = 0
    for text, d, conv in zip(texts, dicts, plain):
        got = brintel.tiles_to_json_tree(text)
        want = conv(d)
        if got != want:
            sys.exit(f"plain converter differs from brintel on {d['resourceinstance']['resourceinstanceid']}")
        places = key_order_differences(got, want)
        order_top += "top" in places
        order_inner += bool(places - {"top"})
    batch_text = json.dumps(dicts)
    batch = brintel.batch_tiles_to_trees(batch_text)
    if batch["results"] != [conv(d) for d, conv in zip(dicts, plain)]:
        sys.exit("batch trees differ from the plain converter")

    loads = json.loads
    to_tree = brintel.tiles_to_json_tree
    pairs = list(zip(texts, plain))
    dict_pairs = list(zip(dicts, plain))
    work = {
        "single": lambda: [to_tree(t) for t in texts],
        "loads_plain": lambda: [c(loads(t)) for t, c in pairs],
        "plain": lambda: [c(d) for d, c in dict_pairs],
        "batch": lambda: brintel.batch_tiles_to_trees(batch_text),
        "batch_plain": lambda: [c(d) for d, c in zip(loads(batch_text), plain)],
    }
    t = interleaved(work, lambda fn: best(fn, 3), args.rounds)
    t_single, t_loads_plain, t_plain, t_batch, t_batch_plain = (
        t["single"],
        t["loads_plain"],
        t["plain"],
        t["batch"],
        t["batch_plain"],
    )

    cores = len(os.sched_getaffinity(0))
    print(f"{len(dicts)} resources, {tiles} tiles, {cores} cores; trees == on all")
    print(
        f"key order differs from brintel's (sorted) order: at the top level of {order_top} trees, inside {order_inner}"
    )
    print(f"{'work':44} {'brintel ms':>10} {'plain ms':>9} {'ratio':>6}")
    rows = (
        ("loop tiles_to_json_tree vs loads+plain", t_single, t_loads_plain),
        ("loop tiles_to_json_tree vs plain on dicts", t_single, t_plain),
        ("batch_tiles_to_trees vs loads+plain loop", t_batch, t_batch_plain),
    )
    for name, ours, theirs in rows:
        print(f"{name:44} {ours * 1e3:10.2f} {theirs * 1e3:9.2f} {ours / theirs:6.2f}x")

    if args.cpu:
        # CPU time, least of 15: steadier than wall time on a shared machine.
        # The batch's CPU time counts every thread; the calling thread's own
        # share is its thread time.
        cpu = time.process_time
        work["caller"] = work["batch"]
        clocks = {"caller": time.thread_time}
        c = interleaved(work, lambda fn, key: best_clock(fn, clocks.get(key, cpu), 3), args.rounds, keyed=True)
        c_single, c_loads_plain, c_plain, c_batch, c_caller, c_batch_plain = (
            c["single"],
            c["loads_plain"],
            c["plain"],
            c["batch"],
            c["caller"],
            c["batch_plain"],
        )
        print(f"CPU time (least of {3 * args.rounds}, interleaved):")
        rows = (
            ("loop tiles_to_json_tree vs loads+plain", c_single, c_loads_plain),
            ("loop tiles_to_json_tree vs plain on dicts", c_single, c_plain),
            ("batch_tiles_to_trees (all threads) vs loads+plain loop", c_batch, c_batch_plain),
            ("batch_tiles_to_trees (calling thread) vs loads+plain loop", c_caller, c_batch_plain),
        )
        for name, ours, theirs in rows:
            print(f"{name:58} {ours * 1e3:8.2f} {theirs * 1e3:8.2f} {ours / theirs:6.2f}x")

    if args.scale:
        scale_rows(brintel, dicts, converters, tiles, args.rounds)


if __name__ == "__main__":
    main()
