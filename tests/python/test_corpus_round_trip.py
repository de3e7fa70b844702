"""Nothing the corpus business data holds is lost on its way from tiles to a
tree and back: every tile value the tree format can carry (a value of a node
with an alias, in that node's own nodegroup) comes back unchanged, through the
single calls and through the batches, unless the coercion refuses it, which
is what the strict conversion reports. Resource references come back whole,
with every member they hold."""

import collections
import json

import pytest

import brintel

def canonical(value):
    return json.dumps(value, sort_keys=True)


def held(resource, nodes):
    """The tile values a tree can carry, as a multiset of (nodegroup, node, value)."""
    values = collections.Counter()
    for tile in resource.get("tiles") or ():
        for node_id, value in (tile.get("data") or {}).items():
            node = nodes.get(node_id)
            if value is None or node is None or not node.get("alias") or node.get("nodegroup_id") != tile[
                    "nodegroup_id"]:
                continue
            values[(tile["nodegroup_id"], node_id, canonical(value))] += 1
    return values


def refused(nodes, node_id, value):
    node = nodes[node_id]
    return brintel.coerce_value(node["datatype"], json.loads(value), node.get("config")).is_error


@pytest.fixture(scope="module")
def business(corpus):
    """The graphs' nodes by graph id, and the corpus resources whose graph
    registers, by file."""
    nodes = {}
    for path in sorted((corpus / "arches" / "graph").glob("*.json")):
        try:
            graph_id = brintel.register_graph(path.read_text(encoding="utf-8"))
        except ValueError:
            continue
        nodes[graph_id] = {n["nodeid"]: n for n in json.loads(brintel.get_graph_json(graph_id))["nodes"]}
    files = {}
    for path in sorted((corpus / "arches" / "business").glob("*.json")):
        resources = json.loads(path.read_text(encoding="utf-8"))["business_data"]["resources"]
        files[path.name] = [r for r in resources if r["resourceinstance"]["graph_id"] in nodes]
    assert any(files.values())
    return nodes, files


def single_round_trip(resource):
    tree = brintel.tiles_to_json_tree(json.dumps(resource))
    out = brintel.json_tree_to_tiles(json.dumps(tree), tree["resourceinstanceid"], tree["graph_id"], strict=False)
    (back,) = out["business_data"]["resources"]
    return back


def batch_round_trip(resources):
    trees = brintel.batch_tiles_to_trees(json.dumps(resources), strict=True)["results"]
    backs = []
    for graph_id in dict.fromkeys(r["resourceinstance"]["graph_id"] for r in resources):
        mine = [t for t in trees if t["graph_id"] == graph_id]
        out = brintel.batch_trees_to_tiles(json.dumps(mine), graph_id, strict=False)
        backs += out["business_data"]["resources"]
    by_id = {b["resourceinstance"]["resourceinstanceid"]: b for b in backs}
    return [by_id[r["resourceinstance"]["resourceinstanceid"]] for r in resources]


@pytest.mark.parametrize("route", ["single", "batch"])
def test_corpus_tile_values_survive_tiles_to_tree_and_back(business, route):
    nodes, files = business
    faults = []
    for name, resources in files.items():
        if not resources:
            continue
        backs = ([single_round_trip(r) for r in resources] if route == "single" else batch_round_trip(resources))
        for resource, back in zip(resources, backs):
            graph_nodes = nodes[resource["resourceinstance"]["graph_id"]]
            before, after = held(resource, graph_nodes), held(back, graph_nodes)
            lost = [k for k in before - after if not refused(graph_nodes, k[1], k[2])]
            gained = list(after - before)
            if lost or gained:
                faults.append((name, resource["resourceinstance"]["resourceinstanceid"], lost[:3], gained[:3]))
    assert not faults, faults[:5]
