"""Round trips of the modern Arches corpus (the arches-for-science demo
package and the arches-lingo fixtures with their graphs) through
tiles_to_json_tree and json_tree_to_tiles: resource references keep every
member they hold, and every tree written with camel-case keys reads as
the same tiles as its snake-case original, in strict mode where the tree's
datatypes allow it, with the corpus reference data as the global cache too."""

import json

import pytest

import brintel

GRAPH_PREFIXES = ("arches-for-science__", "arches-lingo__")
BUSINESS_PREFIXES = ("afs-demo-pkg__", "arches-lingo__")
DESCRIPTOR_KEYS = ("_name", "_description", "_map_popup", "_slug")
SKOS_BASE = "http://localhost:8000/"


class Graph:
    """A registered corpus graph: its nodes by id and child node ids."""

    def __init__(self, text):
        data = json.loads(text)
        data = data["graph"][0] if "graph" in data else data
        self.id = brintel.register_graph(text)
        self.nodes = {n["nodeid"]: n for n in data["nodes"]}
        self.root = data["root"]["nodeid"]
        self.children = {}
        for e in data["edges"]:
            self.children.setdefault(e["domainnode_id"], []).append(e["rangenode_id"])


@pytest.fixture(scope="module")
def modern(corpus):
    """The modern graphs by id and the resources of their business data."""
    graphs = {}
    for path in sorted((corpus / "arches" / "graph").glob("*.json")):
        if path.name.startswith(GRAPH_PREFIXES):
            g = Graph(path.read_text())
            graphs[g.id] = g
    resources = []
    for path in sorted((corpus / "arches" / "business").glob("*.json")):
        if path.name.startswith(BUSINESS_PREFIXES):
            resources += json.loads(path.read_text())["business_data"]["resources"]
    assert graphs and resources
    return graphs, resources


def tree_to_tiles(tree, strict, from_camel=False):
    out = brintel.json_tree_to_tiles(
        json.dumps(tree), tree["resourceinstanceid"], tree["graph_id"], from_camel=from_camel, strict=strict
    )
    return out["business_data"]["resources"][0]


def render(resource):
    tree = brintel.tiles_to_json_tree(json.dumps(resource))
    for key in DESCRIPTOR_KEYS:
        tree.pop(key, None)
    return tree


def is_refused_by_strict(tree):
    try:
        tree_to_tiles(tree, strict=True)
    except ValueError as e:
        return str(e)
    return None


def test_references_keep_their_members(modern):
    """A tree read and written back keeps every reference whole (the
    relationship members and members of the export's own, such as
    "partResource"), and a single resource-instance node holding several
    references is refused (left out with strict off)."""
    graphs, resources = modern
    for res in resources:
        graph = graphs[res["resourceinstance"]["graph_id"]]
        # What the round trip must give: the tiles as they are, less the
        # values a single resource-instance node cannot hold.
        expected = json.loads(json.dumps(res))
        for t in expected["tiles"]:
            for node_id, value in list(t["data"].items()):
                datatype = graph.nodes[node_id]["datatype"] if node_id in graph.nodes else None
                if datatype not in ("resource-instance", "resource-instance-list") or not value:
                    continue
                if datatype == "resource-instance" and len(value) > 1:
                    del t["data"][node_id]
        tree = brintel.tiles_to_json_tree(json.dumps(res))
        back = tree_to_tiles(tree, strict=False)
        assert render(back) == render(expected), res["resourceinstance"]["resourceinstanceid"]


def snake_to_camel(alias):
    out, after = [], False
    for c in alias:
        if c == "_":
            after = True
            continue
        out.append(c.upper() if after and "a" <= c <= "z" else c)
        after = False
    return "".join(out)


def camel_to_snake(key):
    """The snake form of a key, for the keys written here (their capitals are ASCII)."""
    out = []
    for i, c in enumerate(key):
        if c.isupper():
            in_run = i > 0 and key[i - 1].isupper() and (i + 1 == len(key) or key[i + 1].isupper())
            if i > 0 and not in_run:
                out.append("_")
            out.append(c.lower())
        else:
            out.append(c)
    return "".join(out)


def capitalised(alias):
    """A key whose snake form is the alias: each underscore between two
    lower-case letters dropped and the letter after it capitalised (so
    "name_type_" gives "nameType_"); the alias itself when no such key differs."""
    out = list(alias)
    for i in range(len(alias) - 2, 0, -1):
        if alias[i] == "_" and "a" <= alias[i - 1] <= "z" and "a" <= alias[i + 1] <= "z":
            out[i : i + 2] = [alias[i + 1].upper()]
    key = "".join(out)
    return key if camel_to_snake(key) == alias else alias


def camel_tree(value, node_id, graph, form):
    """The tree with each node key written in another form, except where
    that form would name a sibling too."""
    if isinstance(value, list):
        return [camel_tree(v, node_id, graph, form) for v in value]
    if not isinstance(value, dict):
        return value
    by_alias = {}
    for child in graph.children.get(node_id, []):
        alias = graph.nodes[child].get("alias")
        if alias:
            by_alias[alias] = child
    camel = {alias: form(alias) for alias in by_alias}
    taken = list(camel.values()) + list(by_alias)
    out = {}
    for key, v in value.items():
        if key not in by_alias:
            out[key] = v
            continue
        name = camel[key] if taken.count(camel[key]) == 1 or camel[key] == key else key
        child = by_alias[key]
        out[name] = camel_tree(v, child, graph, form) if graph.children.get(child) else v
    return out


@pytest.mark.parametrize("form", [snake_to_camel, capitalised])
def test_camel_case_trees_read_as_their_snake_case_originals(modern, form):
    """Keys in the camel form of their alias, or with the alias as their
    snake form: strict mode accepts them and the reader reads them all."""
    graphs, resources = modern
    groups = {}  # (graph id, strict) -> the camel trees and what each must give
    for res in resources:
        graph = graphs[res["resourceinstance"]["graph_id"]]
        tree = brintel.tiles_to_json_tree(json.dumps(res))
        camel = camel_tree(tree, graph.root, graph, form)
        refused = is_refused_by_strict(tree)
        strict = refused is None
        expected = render(tree_to_tiles(tree, strict))
        rid = res["resourceinstance"]["resourceinstanceid"]
        if not strict:
            # Refused for the same reason in camel case: the check accepts every key.
            with pytest.raises(ValueError) as info:
                tree_to_tiles(camel, strict=True, from_camel=True)
            assert str(info.value) == refused, rid
        assert render(tree_to_tiles(camel, strict, from_camel=True)) == expected, rid
        group = groups.setdefault((graph.id, strict), ([], []))
        group[0].append(camel)
        group[1].append(expected)
    # The batch and the iterator read the same keys.
    for (graph_id, strict), (trees, expected) in groups.items():
        batch = brintel.batch_trees_to_tiles(json.dumps(trees), graph_id, from_camel=True, strict=strict)
        assert [render(r) for r in batch["business_data"]["resources"]] == expected
        steps = brintel.TreeToTilesIterator([json.dumps(t) for t in trees], graph_id, from_camel=True, strict=strict)
        assert [render(step["resource"]) for step in steps] == expected


@pytest.fixture
def corpus_reference_data(corpus):
    """Every SKOS file of the corpus loaded as the global reference-data
    cache for the test; the cache found before is put back afterwards."""
    saved = brintel.get_global_rdm_cache()
    brintel.clear_global_rdm_cache()
    try:
        for path in sorted((corpus / "arches" / "skos").glob("*.xml")):
            brintel.add_from_skos_xml_to_global_cache(path.read_text(encoding="utf-8"), SKOS_BASE)
        yield
    finally:
        brintel.clear_global_rdm_cache()
        if saved is not None:
            brintel.set_global_rdm_cache(saved)


def test_camel_case_trees_with_the_corpus_reference_data(modern, corpus_reference_data):
    """With the corpus collections as the global cache, labels are looked
    for only under the keys read as concept nodes: every tree strict mode
    accepts converts in strict mode with its keys in either camel-case form,
    to the tiles of its snake-case original (the "type" members inside
    GeoJSON values, beside concept nodes aliased "type", are no labels), by
    the single call, the batch and the iterator alike."""
    graphs, resources = modern
    groups = {}  # graph id -> the camel trees and what each must give
    for res in resources:
        graph = graphs[res["resourceinstance"]["graph_id"]]
        tree = brintel.tiles_to_json_tree(json.dumps(res))
        if is_refused_by_strict(tree) is not None:
            continue
        expected = render(tree_to_tiles(tree, strict=True))
        for form in (snake_to_camel, capitalised):
            camel = camel_tree(tree, graph.root, graph, form)
            rid = res["resourceinstance"]["resourceinstanceid"]
            assert render(tree_to_tiles(camel, strict=True, from_camel=True)) == expected, (form.__name__, rid)
            group = groups.setdefault(graph.id, ([], []))
            group[0].append(camel)
            group[1].append(expected)
    assert groups
    for graph_id, (trees, expected) in groups.items():
        batch = brintel.batch_trees_to_tiles(json.dumps(trees), graph_id, from_camel=True, strict=True)
        assert [render(r) for r in batch["business_data"]["resources"]] == expected
        steps = brintel.TreeToTilesIterator([json.dumps(t) for t in trees], graph_id, from_camel=True, strict=True)
        assert [render(step["resource"]) for step in steps] == expected
