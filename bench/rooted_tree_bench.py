"""Tiles to tree through the rooted route: resources of a graph without a tree
plan, read into a pseudo cache and walked from there. The modern corpus
resources (as in tiles_to_tree_bench.py) over copies of their graphs that
list one node twice, which leaves the graph without a tree plan and changes
no tree. Measured side by side in one run (brintel time / plain time, lower
is better), against the same plain-Python converter:

  loop of tiles_to_json_tree(text_i), rooted  vs  json.loads(text_i) + plain converter
  the same loop over the graphs with a plan   vs  the same baseline
  batch_tiles_to_trees(list text), rooted     vs  json.loads(list text) + plain loop
    (strict, the default), and the same with strict=False
  loop of batch_tiles_to_trees("[text_i]"), strict, rooted and planned
                                              vs  json.loads(text_i) + plain converter

Every tree is checked equal (==, and in key order) to the tree of the graph
with a plan before anything is timed. Every row is the least wall time over
`--rounds` interleaved rounds (each entry run three times in each round).

Usage: python3 bench/rooted_tree_bench.py [--rounds R]   (after `pip install .`)
"""

import argparse
import json
import os
import sys
import warnings


def without_plan(brintel, graph_ids):
    """Registers, for each graph id, a copy of the graph under another id with
    its first aliased node listed twice; the copies' ids by original id."""
    from corpus import graphs

    out = {}
    for _, text, doc in graphs():
        g = doc["graph"][0] if isinstance(doc, dict) and "graph" in doc else doc
        gid = g.get("graphid") if isinstance(g, dict) else None
        if gid not in graph_ids or gid in out:
            continue
        other = gid[:-4] + ("beef" if gid[-4:] != "beef" else "feed")
        copy = json.loads(text.replace(gid, other))
        inner = copy["graph"][0] if "graph" in copy else copy
        inner["nodes"].append(dict(next(n for n in inner["nodes"] if n.get("alias"))))
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", UserWarning)
            brintel.register_graph(json.dumps(copy))
        out[gid] = other
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=9, help="interleaved rounds (each entry best of 3 in each)")
    args = parser.parse_args()
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import brintel
    from tiles_to_tree_bench import best, interleaved, key_order_differences, modern_corpus

    with warnings.catch_warnings():
        warnings.simplefilter("ignore", UserWarning)
        texts, dicts, converters = modern_corpus(brintel)
    copies = without_plan(brintel, {r["resourceinstance"]["graph_id"] for r in dicts})
    plain = [converters[r["resourceinstance"]["graph_id"]] for r in dicts]
    rooted = [
        t.replace(g, copies[g]) for t, g in ((t, r["resourceinstance"]["graph_id"]) for t, r in zip(texts, dicts))
    ]
    for text, planned, d, conv in zip(rooted, texts, dicts, plain):
        got = brintel.tiles_to_json_tree(text)
        got["graph_id"] = d["resourceinstance"]["graph_id"]
        want = brintel.tiles_to_json_tree(planned)
        if got != want or key_order_differences(got, want) or got != conv(d):
            sys.exit(f"rooted tree differs on {d['resourceinstance']['resourceinstanceid']}")
    batch_text = "[" + ", ".join(rooted) + "]"
    if len(brintel.batch_tiles_to_trees(batch_text)["results"]) != len(rooted):
        sys.exit("batch of rooted resources lost some")

    loads = json.loads
    to_tree = brintel.tiles_to_json_tree
    pairs = list(zip(texts, plain))
    batch = brintel.batch_tiles_to_trees
    rooted_ones = ["[" + t + "]" for t in rooted]
    planned_ones = ["[" + t + "]" for t in texts]
    work = {
        "rooted": lambda: [to_tree(t) for t in rooted],
        "planned": lambda: [to_tree(t) for t in texts],
        "loads_plain": lambda: [c(loads(t)) for t, c in pairs],
        "batch": lambda: brintel.batch_tiles_to_trees(batch_text),
        "batch_lenient": lambda: brintel.batch_tiles_to_trees(batch_text, strict=False),
        "ones_rooted": lambda: [batch(t) for t in rooted_ones],
        "ones_planned": lambda: [batch(t) for t in planned_ones],
        "batch_plain": lambda: [c(d) for d, c in zip(loads(batch_text), plain)],
    }
    t = interleaved(work, lambda fn: best(fn, 3), args.rounds)
    tiles = sum(len(r["tiles"]) for r in dicts)
    print(f"{len(dicts)} resources, {tiles} tiles, {len(os.sched_getaffinity(0))} cores; trees == on all")
    print(f"{'work':48} {'brintel ms':>10} {'plain ms':>9} {'ratio':>6}")
    rows = (
        ("loop tiles_to_json_tree rooted vs loads+plain", t["rooted"], t["loads_plain"]),
        ("loop tiles_to_json_tree planned vs loads+plain", t["planned"], t["loads_plain"]),
        ("batch_tiles_to_trees rooted vs loads+plain loop", t["batch"], t["batch_plain"]),
        ("batch_tiles_to_trees rooted lenient vs the same", t["batch_lenient"], t["batch_plain"]),
        ("loop of strict batches of one, rooted", t["ones_rooted"], t["loads_plain"]),
        ("loop of strict batches of one, planned", t["ones_planned"], t["loads_plain"]),
    )
    for name, ours, theirs in rows:
        print(f"{name:48} {ours * 1e3:10.2f} {theirs * 1e3:9.2f} {ours / theirs:6.3f}x")


if __name__ == "__main__":
    main()
