"""Tiles to tree and tree to tiles through the Python module, against the
cost of only reading the input and building the output in the same run:

  tiles_to_json_tree(resource)   vs  json.loads(resource) + json.loads(tree text)
  json_tree_to_tiles(tree, ...)  vs  json.loads(tree) + json.loads(tiles text)

A ratio below 1.0 means the conversion costs less than parsing its input and
its output would. Measured on every corpus resource whose graph is in the
corpus (summed) and on one synthetic resource of 10,000 tiles, which is also
measured at 1x, 4x and 16x its size to show the cost grows linearly.

Usage: python3 bench/conversion_bench.py   (after `pip install .`)
"""

import json
import sys
import timeit

import brintel
from corpus import register_graphs, resources_of_graphs


def best_ns(fn):
    timer = timeit.Timer(fn)
    loops, _ = timer.autorange()
    loops = max(1, loops // 4)
    return min(timer.repeat(repeat=5, number=loops)) / loops * 1e9


def prepare(resource_text, graph_id):
    """The inputs and outputs of both conversions of one resource."""
    tree = brintel.tiles_to_json_tree(resource_text)
    tree_text = json.dumps(tree)
    tiles = brintel.json_tree_to_tiles(tree_text, tree["resourceinstanceid"], graph_id, strict=False)
    return resource_text, tree_text, tree["resourceinstanceid"], graph_id, json.dumps(tiles)


def timings(items, repeat=5):
    """Best-of-`repeat` ns of one pass over all items, for each conversion and
    its baseline: (to tree, baseline, to tiles, baseline)."""
    loads = json.loads
    to_tree = brintel.tiles_to_json_tree
    to_tiles = brintel.json_tree_to_tiles
    passes = (
        lambda: [to_tree(r) for r, *_ in items],
        lambda: [(loads(r), loads(t)) for r, t, *_ in items],
        lambda: [to_tiles(t, rid, g, strict=False) for _, t, rid, g, _ in items],
        lambda: [(loads(t), loads(out)) for _, t, _, _, out in items],
    )
    return [min(timeit.repeat(p, number=1, repeat=repeat)) * 1e9 for p in passes]


def synthetic_graph():
    gid = "9d6c0000-0000-4000-8000-00000000b000"

    def node(nid, alias, datatype, ng):
        return {
            "nodeid": nid,
            "alias": alias,
            "name": alias.title(),
            "datatype": datatype,
            "nodegroup_id": ng,
            "graph_id": gid,
            "is_collector": False,
            "isrequired": False,
            "exportable": False,
            "config": {},
            "hascustomalias": False,
            "issearchable": False,
            "istopnode": ng is None,
        }

    root = node("b0", "root", "semantic", None)
    nodes = [
        root,
        node("b1", "entry", "semantic", "b1"),
        node("b2", "label", "string", "b1"),
        node("b3", "count", "number", "b1"),
        node("b4", "note", "semantic", "b4"),
        node("b5", "text", "string", "b4"),
    ]
    edges = [
        {"domainnode_id": a, "rangenode_id": b, "edgeid": a + b, "graph_id": gid}
        for a, b in (("b0", "b1"), ("b1", "b2"), ("b1", "b3"), ("b1", "b4"), ("b4", "b5"))
    ]
    graph = {
        "graphid": gid,
        "name": {"en": "Bench"},
        "root": root,
        "nodes": nodes,
        "edges": edges,
        "nodegroups": [
            {"nodegroupid": "b1", "cardinality": "n"},
            {"nodegroupid": "b4", "cardinality": "n", "parentnodegroup_id": "b1"},
        ],
    }
    return brintel.register_graph(json.dumps(graph))


def synthetic_resource(graph_id, tiles):
    """A resource of `tiles` tiles: entries, each with one nested note."""
    out = []
    for i in range(tiles // 2):
        out.append(
            {
                "tileid": f"e{i}",
                "nodegroup_id": "b1",
                "resourceinstance_id": "r",
                "sortorder": i,
                "parenttile_id": None,
                "provisionaledits": None,
                "data": {"b2": {"en": f"Entry number {i}"}, "b3": i * 1.5},
            }
        )
        out.append(
            {
                "tileid": f"n{i}",
                "nodegroup_id": "b4",
                "resourceinstance_id": "r",
                "sortorder": 0,
                "parenttile_id": f"e{i}",
                "provisionaledits": None,
                "data": {"b5": {"en": f"A note about entry {i}", "de": f"Notiz {i}"}},
            }
        )
    return json.dumps(
        {
            "resourceinstance": {"graph_id": graph_id, "resourceinstanceid": "r", "name": "Bench", "descriptors": {}},
            "tiles": out,
        }
    )


def main():
    items = [
        prepare(json.dumps(res), res["resourceinstance"]["graph_id"])
        for res in resources_of_graphs(register_graphs(brintel))
    ]
    totals = timings(items)
    print(f"corpus business data ({len(items)} resources, one pass):")
    print(
        f"  tiles_to_json_tree {totals[0] / 1e6:8.1f} ms  baseline {totals[1] / 1e6:8.1f} ms"
        f"  ratio {totals[0] / totals[1]:.2f}"
    )
    print(
        f"  json_tree_to_tiles {totals[2] / 1e6:8.1f} ms  baseline {totals[3] / 1e6:8.1f} ms"
        f"  ratio {totals[2] / totals[3]:.2f}"
    )

    graph_id = synthetic_graph()
    print("synthetic resource (ratios against the baseline; time per tile):")
    print(f"  {'tiles':>7} {'to tree':>8} {'ns/tile':>8} {'to tiles':>9} {'ns/tile':>8}")
    # 1x, 4x and 16x: the middle size is the 10,000-tile resource.
    for scale in (1, 4, 16):
        tiles = 2500 * scale
        text = synthetic_resource(graph_id, tiles)
        t2t, t2t_base, back, back_base = timings([prepare(text, graph_id)])
        print(f"  {tiles:7d} {t2t / t2t_base:8.2f} {t2t / tiles:8.0f} {back / back_base:9.2f} {back / tiles:8.0f}")


if __name__ == "__main__":
    sys.exit(main())
