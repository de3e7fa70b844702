"""Nothing the corpus holds is lost on the way through the module.

The business data, from tiles to a
tree and back: every tile value the tree format can carry (a value of a node
with an alias, in that node's own nodegroup) comes back unchanged, through the
single calls and through the batches, unless the coercion refuses it, which
is what the strict conversion reports. Resource references come back whole,
with every member they hold. The values also keep their places: each tile's
carried values come back together in one tile, under a tile that holds what
the parent tile held, in the order the sort orders gave them.

The business data, through the resource registry and merging: every key of
a resource, its metadata and its tiles comes back with its value, but the few
keys the records do not have.

The SKOS files, into a reference-data cache: every concept the reader gives
is found in the cache's collection, with its preferred labels and under a
parent the reader gives it (a concept with several parents has one of them)."""

import collections
import functools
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
            if (
                value is None
                or node is None
                or not node.get("alias")
                or node.get("nodegroup_id") != tile["nodegroup_id"]
            ):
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
    # Lenient: strict refuses the resources holding values the trees cannot
    # carry (test_hidden_values.py); the values they can carry are checked here.
    trees = brintel.batch_tiles_to_trees(json.dumps(resources), strict=False)["results"]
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
        backs = [single_round_trip(r) for r in resources] if route == "single" else batch_round_trip(resources)
        for resource, back in zip(resources, backs):
            graph_nodes = nodes[resource["resourceinstance"]["graph_id"]]
            before, after = held(resource, graph_nodes), held(back, graph_nodes)
            lost = [k for k in before - after if not refused(graph_nodes, k[1], k[2])]
            gained = list(after - before)
            if lost or gained:
                faults.append((name, resource["resourceinstance"]["resourceinstanceid"], lost[:3], gained[:3]))
    assert not faults, faults[:5]


def iterator_round_trip(resources):
    backs = []
    for resource in resources:
        tree = brintel.tiles_to_json_tree(json.dumps(resource))
        (step,) = brintel.TreeToTilesIterator([json.dumps(tree)], tree["graph_id"], strict=False)
        assert step["error"] is None, step["error"]
        backs.append(step["resource"])
    return backs


def structure(resource, keep):
    """The tiles of a resource as nested groups: {nodegroup: [[values, groups
    of the child tiles], ...]} with each nodegroup's tiles in sort order (ties
    in the resource's order), keeping the values `keep(tile, node, value)`
    accepts; a tile left with no values and no such child tiles is left out,
    as the conversion leaves out a tile whose values are all null."""
    children = collections.defaultdict(list)
    for position, tile in enumerate(resource.get("tiles") or ()):
        children[tile.get("parenttile_id")].append((tile.get("sortorder") or 0, position, tile))

    def groups(parent):
        out = collections.defaultdict(list)
        for _, _, tile in sorted(children.get(parent, ()), key=lambda entry: entry[:2]):
            values = {
                node_id: canonical(value)
                for node_id, value in (tile.get("data") or {}).items()
                if keep(tile, node_id, value)
            }
            below = groups(tile["tileid"]) if tile.get("tileid") else {}
            if values or below:
                out[tile["nodegroup_id"]].append([values, below])
        return dict(out)

    return groups(None)


def carried(nodes, tile, node_id, value):
    """Whether the tree can carry the value and the coercion takes it."""
    one = {"tiles": [{"nodegroup_id": tile["nodegroup_id"], "data": {node_id: value}}]}
    return bool(held(one, nodes)) and not refused(nodes, node_id, canonical(value))


@pytest.mark.parametrize("route", ["single", "batch", "iterator"])
def test_corpus_tile_values_keep_their_tiles_parents_and_order(business, route):
    nodes, files = business
    round_trip = {
        "single": lambda rs: [single_round_trip(r) for r in rs],
        "batch": batch_round_trip,
        "iterator": iterator_round_trip,
    }[route]
    faults = []
    for name, resources in files.items():
        if not resources:
            continue
        for resource, back in zip(resources, round_trip(resources)):
            graph_nodes = nodes[resource["resourceinstance"]["graph_id"]]
            before = structure(resource, functools.partial(carried, graph_nodes))
            after = structure(back, lambda tile, node_id, value: value is not None)
            if before != after:
                faults.append((name, resource["resourceinstance"]["resourceinstanceid"]))
    assert not faults, faults[:5]


BASE = "http://localhost:8000/"


def test_corpus_skos_concepts_survive_the_reference_data_cache(corpus_skos):
    xml = corpus_skos.read_text(encoding="utf-8")
    collections_read = json.loads(brintel.parse_skos_xml(xml, BASE))
    cache = brintel.NativeRdmCache()
    assert cache.add_from_skos_xml(xml, BASE) == [c["id"] for c in collections_read]
    faults = []
    for collection in collections_read:
        parents = collections.defaultdict(set)
        stack = [(concept, None) for concept in collection["concepts"].values()]
        while stack:
            concept, parent = stack.pop()
            parents[concept["id"]].add(parent)
            stack.extend((child, concept["id"]) for child in concept.get("children") or ())
            found = cache.lookup_concept(collection["id"], concept["id"])
            if found is None:
                faults.append(("missing", concept["id"]))
                continue
            for language, label in (concept.get("prefLabels") or {}).items():
                if found.get_label(language) != label["value"]:
                    faults.append(("label", concept["id"], language, label["value"], found.get_label(language)))
        for concept_id, given in parents.items():
            if cache.get_parent_id(collection["id"], concept_id) not in given:
                faults.append(("parent", concept_id, given, cache.get_parent_id(collection["id"], concept_id)))
    assert not faults, faults[:5]


# Keys of Arches resource exports that the resource records do not have.
RESOURCE_NOT_KEPT = {"resourceinstance": {"resource_instance_lifecycle_state_id"}, "tile": {"tiles"}}


def lost_from_resource(given, written):
    def record(kind, a, b):
        return [
            (kind, key)
            for key, value in a.items()
            if key not in RESOURCE_NOT_KEPT.get(kind, ())
            and key not in ("tiles", "resourceinstance")
            and not (value is None and key not in b)
            and value != b.get(key)
        ]

    lost = record("resource", given, written)
    lost += record("resourceinstance", given["resourceinstance"], written["resourceinstance"])
    tiles = {t.get("tileid"): t for t in written.get("tiles") or ()}
    for tile in given.get("tiles") or ():
        lost += record("tile", tile, tiles.get(tile.get("tileid"), {}))
    return lost


@pytest.mark.parametrize("route", ["registry", "merge"])
def test_corpus_resources_keep_what_their_records_hold(corpus, route):
    faults = []
    for path in sorted((corpus / "arches" / "business").glob("*.json")):
        resources = json.loads(path.read_text(encoding="utf-8"))["business_data"]["resources"]
        if route == "registry":
            registry = brintel.ResourceRegistry()
            registry.merge_from_resources(json.dumps(resources), store_full=True)
            backs = [registry.get_full(r["resourceinstance"]["resourceinstanceid"]) for r in resources]
        else:
            backs = [brintel.merge_resources(json.dumps([r]))["resource"] for r in resources]
        for resource, back in zip(resources, backs):
            lost = lost_from_resource(resource, back)
            if lost:
                faults.append((path.name, resource["resourceinstance"]["resourceinstanceid"], lost[:3]))
    assert not faults, faults[:5]
