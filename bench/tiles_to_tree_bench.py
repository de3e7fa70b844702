"""Tiles to tree on the modern corpus resources (the afs-demo-pkg and
arches-lingo business data), against a plain-Python converter that gives the
same trees, measured side by side in one run (brintel time / plain time,
lower is better):

  loop of tiles_to_json_tree(text_i)  vs  json.loads(text_i) + plain converter
  the same loop                       vs  plain converter on dicts already parsed
  batch_tiles_to_trees(list text)     vs  json.loads(list text) + plain loop

The plain converter's trees are checked equal to brintel's on every resource
(==, key order at every level, json.dumps bytes) before anything is timed.
The batch runs on as many cores as the process may use; `--cores N` pins the
process to the first N cores of its affinity mask before the module starts its
pool. `--scale` adds the per-tile cost of one resource of 2,500 to 40,000 tiles
and of the whole corpus repeated 1x, 4x and 16x.

Usage: python3 bench/tiles_to_tree_bench.py [--cores N] [--scale]   (after `pip install .`)
"""

import argparse
import copy
import json
import os
import sys
import timeit

MISSING_SORT = 2147483647
MODERN = ("afs-demo-pkg__", "arches-lingo__")


# ---- the plain-Python converter ----

def _serialize(datatype, value):
    """A tile value in tile-data form, or None when it does not render."""
    if value is None or datatype == "semantic":
        return None
    if datatype == "string":
        if isinstance(value, str):
            return {"en": value}
        return value if isinstance(value, dict) else None
    if datatype in ("resource-instance", "resource-instance-list"):
        if isinstance(value, str):
            return [{"resourceId": value}]
        if isinstance(value, dict):
            return [value]
        return value if isinstance(value, list) else None
    if datatype in ("concept", "concept-value"):
        if isinstance(value, dict):
            ident = value.get("id")
            return ident if isinstance(ident, str) else value
        return value if isinstance(value, str) else None
    if datatype == "concept-list":
        if isinstance(value, (str, dict)):
            return [_serialize("concept", value)]
        return value if isinstance(value, list) else None
    if datatype == "url":
        if isinstance(value, str):
            return {"url": value, "url_label": value}
        return value if isinstance(value, dict) else None
    if datatype == "boolean":
        return value if isinstance(value, bool) else None
    return value


def _sorted_keys(value):
    """JSON objects of the output keep their keys in ascending order (the
    input's own objects are kept where they already are)."""
    kind = type(value)
    if kind is dict:
        keys = list(value)
        if keys != sorted(keys) or any(type(v) in (dict, list) for v in value.values()):
            return {k: _sorted_keys(value[k]) for k in sorted(keys)}
    elif kind is list and any(type(v) in (dict, list) for v in value):
        return [_sorted_keys(v) for v in value]
    return value


def plain_converter(graph):
    """A function from a resource dict to its tree, for one graph dict."""
    nodes = graph["nodes"]
    groups = {g["nodegroupid"]: g for g in graph["nodegroups"]}
    children = {}
    for e in graph["edges"]:
        children.setdefault(e["domainnode_id"], []).append(e["rangenode_id"])
    by_id = {n["nodeid"]: n for n in nodes}
    in_group = {}
    single = {}
    for n in nodes:
        if n.get("alias"):
            in_group.setdefault(n.get("nodegroup_id"), []).append(n)
        g = n.get("nodegroup_id")
        card = groups.get(g, {}).get("cardinality") if g == n["nodeid"] else None
        single[n["nodeid"]] = card != "n" if card is not None else not n.get("is_collector")
    root = graph["root"]
    # Each node's children that have an alias, as (alias, nodegroup), by alias:
    # the order their keys take in the tree.
    kids = {}
    for parent, ids in children.items():
        found = [(by_id[c]["alias"], by_id[c].get("nodegroup_id")) for c in ids if c in by_id and by_id[c].get("alias")]
        kids[parent] = sorted(found)

    def convert(resource):
        tiles = sorted(resource["tiles"],
                       key=lambda t: MISSING_SORT if t.get("sortorder") is None else t["sortorder"])
        cache = {}
        with_tiles = {t["nodegroup_id"] for t in tiles}
        walked = set()
        for t in tiles:
            ng = t["nodegroup_id"]
            for n in in_group.get(ng, ()):
                entry = cache.get(n["alias"])
                if entry is None:
                    cache[n["alias"]] = [single[n["nodeid"]], [(n, t)]]
                else:
                    entry[1].append((n, t))
            if ng in walked:
                continue
            walked.add(ng)
            seen, current = {ng}, ng
            while True:
                parent = groups.get(current, {}).get("parentnodegroup_id")
                if not parent or parent in seen or parent not in groups:
                    break
                seen.add(parent)
                if parent not in with_tiles:
                    pg = groups[parent]
                    grouping = by_id.get(pg.get("grouping_node_id") or parent)
                    if grouping and grouping.get("alias") and grouping["alias"] not in cache:
                        cache[grouping["alias"]] = [pg.get("cardinality") != "n", [(grouping, None)]]
                current = parent
        cache[root.get("alias") or ""] = [True, [(root, None)]]

        # Tiles of a nodegroup by tile id and by parent tile id, in sort order.
        by_tile, by_parent = {}, {}
        for pos, t in enumerate(tiles):
            by_tile.setdefault((t["nodegroup_id"], t.get("tileid")), []).append(pos)
            by_parent.setdefault((t["nodegroup_id"], t.get("parenttile_id")), []).append(pos)

        def children_of(node, tile, depth):
            out = {}
            parent_tile = tile.get("tileid") if tile else None
            parent_group = node.get("nodegroup_id")
            for alias, group in kids.get(node["nodeid"], ()):
                entry = cache.get(alias)
                if not entry:
                    continue
                values = entry[1]
                if len(values) == 1 and values[0][1] is None:
                    found = values if parent_tile is None else ()
                else:
                    pos = by_tile.get((group, parent_tile), []) + by_parent.get((group, parent_tile), [])
                    if parent_tile is None or (parent_group is not None and group != parent_group):
                        pos += by_parent.get((group, None), [])
                    if parent_tile is None:
                        pos += by_tile.get((group, None), [])
                    if not pos:
                        continue
                    wanted = {id(tiles[p]) for p in pos}
                    found = [v for v in values if v[1] is not None and id(v[1]) in wanted]
                if not found:
                    continue
                if entry[0]:
                    r = render(*found[0], depth + 1)
                    if r is not None:
                        out[alias] = r
                else:
                    rs = [r for r in (render(n, t, depth + 1) for n, t in found) if r is not None]
                    if rs:
                        out[alias] = rs
            return out

        def render(node, tile, depth):
            if depth > 50:
                return None
            if node["datatype"] == "semantic":
                return children_of(node, tile, depth)
            own = None
            if tile is not None and node["nodeid"] in tile["data"]:
                own = _sorted_keys(_serialize(node["datatype"], tile["data"][node["nodeid"]]))
            if not children.get(node["nodeid"]):
                return own
            kids = children_of(node, tile, depth)
            if not kids:
                return own
            if own is not None:
                kids["_"] = own
                kids = {k: kids[k] for k in sorted(kids)}
            return kids

        tree = render(root, None, 0)
        if isinstance(tree, dict):
            meta = resource["resourceinstance"]
            tree["resourceinstanceid"] = meta["resourceinstanceid"]
            tree["graph_id"] = meta["graph_id"]
            d = meta.get("descriptors") or {}
            if not any(k in d for k in ("name", "map_popup", "description", "slug")):
                d = d.get("en") or {}
            for key in ("name", "description", "slug"):
                if isinstance(d.get(key), str):
                    tree["_" + key] = d[key]
            if meta.get("legacyid") is not None:
                tree["legacyid"] = meta["legacyid"]
            tree = {k: tree[k] for k in sorted(tree)}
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


def same_tree(a, b):
    """Equal values, key order at every level, and equal json.dumps bytes."""
    def order(x, y):
        if isinstance(x, dict):
            return isinstance(y, dict) and list(x) == list(y) and all(order(x[k], y[k]) for k in x)
        if isinstance(x, list):
            return isinstance(y, list) and len(x) == len(y) and all(order(p, q) for p, q in zip(x, y))
        return type(x) is type(y) and x == y
    return a == b and order(a, b) and json.dumps(a) == json.dumps(b)


def best(fn, repeat=7):
    return min(timeit.repeat(fn, number=1, repeat=repeat))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cores", type=int, default=0)
    parser.add_argument("--scale", action="store_true")
    args = parser.parse_args()
    if args.cores:
        allowed = sorted(os.sched_getaffinity(0))
        os.sched_setaffinity(0, allowed[: args.cores])
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import brintel

    texts, dicts, converters = modern_corpus(brintel)
    plain = [converters[r["resourceinstance"]["graph_id"]] for r in dicts]
    tiles = sum(len(r["tiles"]) for r in dicts)
    for text, d, conv in zip(texts, dicts, plain):
        got = brintel.tiles_to_json_tree(text)
        want = conv(copy.deepcopy(d))
        if not same_tree(got, want):
            sys.exit(f"plain converter differs from brintel on {d['resourceinstance']['resourceinstanceid']}")
    batch_text = json.dumps(dicts)
    batch = brintel.batch_tiles_to_trees(batch_text)
    if not all(same_tree(a, conv(copy.deepcopy(d))) for a, d, conv in zip(batch["results"], dicts, plain)):
        sys.exit("batch trees differ from the plain converter")

    loads = json.loads
    to_tree = brintel.tiles_to_json_tree
    pairs = list(zip(texts, plain))
    dict_pairs = list(zip(dicts, plain))
    t_single = best(lambda: [to_tree(t) for t in texts])
    t_loads_plain = best(lambda: [c(loads(t)) for t, c in pairs])
    t_plain = best(lambda: [c(d) for d, c in dict_pairs])
    t_batch = best(lambda: brintel.batch_tiles_to_trees(batch_text))
    t_batch_plain = best(lambda: [c(d) for d, c in zip(loads(batch_text), plain)])

    cores = len(os.sched_getaffinity(0))
    print(f"{len(dicts)} resources, {tiles} tiles, {cores} cores")
    print(f"{'work':44} {'brintel ms':>10} {'plain ms':>9} {'ratio':>6}")
    rows = (
        ("loop tiles_to_json_tree vs loads+plain", t_single, t_loads_plain),
        ("loop tiles_to_json_tree vs plain on dicts", t_single, t_plain),
        ("batch_tiles_to_trees vs loads+plain loop", t_batch, t_batch_plain),
    )
    for name, ours, theirs in rows:
        print(f"{name:44} {ours * 1e3:10.2f} {theirs * 1e3:9.2f} {ours / theirs:6.2f}x")

    if args.scale:
        print("per-tile cost (us/tile), one resource of n tiles / the corpus repeated k times:")
        big = max(dicts, key=lambda r: len(r["tiles"]))
        conv = converters[big["resourceinstance"]["graph_id"]]
        for n in (2500, 10000, 40000):
            grown = dict(big)
            src = big["tiles"]
            # Copies of the resource's tiles, each copy with its own tile ids
            # (and parent ids pointing into the same copy).
            def copy_of(t, k):
                out = dict(t, tileid=f"{t['tileid']}-{k}")
                if t.get("parenttile_id"):
                    out["parenttile_id"] = f"{t['parenttile_id']}-{k}"
                return out
            grown["tiles"] = [copy_of(src[i % len(src)], i // len(src)) for i in range(n)]
            text = json.dumps(grown)
            t = best(lambda: to_tree(text), repeat=3)
            p = best(lambda: conv(loads(text)), repeat=3)
            print(f"  single, {n:6} tiles: {t / n * 1e6:7.3f} (plain {p / n * 1e6:7.3f})")
        for k in (1, 4, 16):
            text = json.dumps(dicts * k)
            t = best(lambda: brintel.batch_tiles_to_trees(text), repeat=3)
            print(f"  batch, corpus x{k:2}: {t / (tiles * k) * 1e6:7.3f}")


if __name__ == "__main__":
    main()
