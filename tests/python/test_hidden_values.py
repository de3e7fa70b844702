"""Values a tree cannot hold are never dropped in silence.

Trees are keyed by alias: registering a resource model whose data-bearing
nodes lack one warns, and a strict batch_tiles_to_trees refuses a resource
holding a value of such a node. A tree shows one group of a cardinality-1
nodegroup per parent: strict tree-to-tiles conversions refuse a tree giving
more, and a strict batch_tiles_to_trees a resource with more such tiles. A
strict batch_tiles_to_trees refuses too the values a tree cannot place: under
a key that is no node of the tile's nodegroup, in a tile of no nodegroup of
the graph, or in a tile below no tile of the resource.
Every route refuses alike; lenient conversions keep what they gave."""

import json
import sys
import threading
import time
import warnings

import pytest

import brintel
import strict_tiles_model
from strict_tiles_model import tile

GRAPH_ID = "6f1c2d3e-0000-4000-8000-0000000000d1"
NO_PLAN_ID = "6f1c2d3e-0000-4000-8000-0000000000d2"
FRESH_ID = "6f1c2d3e-0000-4000-8000-0000000000d3"


def node(nodeid, alias, datatype, nodegroup, name=None):
    return {
        "nodeid": nodeid,
        "alias": alias,
        "name": name or nodeid.replace("_", " ").title(),
        "datatype": datatype,
        "nodegroup_id": nodegroup,
        "graph_id": GRAPH_ID,
        "is_collector": False,
        "isrequired": False,
        "exportable": False,
        "config": {},
        "hascustomalias": False,
        "issearchable": False,
        "istopnode": nodegroup is None,
    }


def graph(graph_id=GRAPH_ID, bare=("bare",), isresource=True):
    """root
    +- one        semantic, nodegroup "one" (cardinality 1)
    |  +- one_text   string
    |  +- <bare>     strings without an alias (named by `bare`); one semantic without one
    +- many       semantic, nodegroup "many" (n)
       +- inner      semantic, nodegroup "inner" (1), child of "many"
          +- inner_value  number
    """
    root = node("r", "root", "semantic", None)
    nodes = [
        root,
        node("one", "one", "semantic", "one"),
        node("one_text", "one_text", "string", "one"),
        node("bare_group", None, "semantic", "one"),
        node("many", "many", "semantic", "many"),
        node("inner", "inner", "semantic", "inner"),
        node("inner_value", "inner_value", "number", "inner"),
    ]
    nodes += [node(b, None, "string", "one") for b in bare]
    edges = [
        ("r", "one"),
        ("one", "one_text"),
        ("one", "bare_group"),
        ("r", "many"),
        ("many", "inner"),
        ("inner", "inner_value"),
    ] + [("one", b) for b in bare]
    g = {
        "graphid": graph_id,
        "name": {"en": "Hidden values"},
        "isresource": isresource,
        "root": root,
        "nodes": nodes,
        "edges": [
            {"domainnode_id": a, "rangenode_id": b, "edgeid": a + ">" + b, "graph_id": graph_id} for a, b in edges
        ],
        "nodegroups": [
            {"nodegroupid": "one", "cardinality": "1"},
            {"nodegroupid": "many", "cardinality": "n"},
            {"nodegroupid": "inner", "cardinality": "1", "parentnodegroup_id": "many"},
        ],
        "cards": [],
        "cards_x_nodes_x_widgets": [],
        "functions_x_graphs": [],
    }
    if graph_id == NO_PLAN_ID:
        g["nodes"].append(dict(nodes[1]))  # a node listed twice: no tree plan
    return json.dumps(g)


def warning_text(graph_id, named, count):
    more = f" and {count - 3} more" if count > 3 else ""
    which = "this node" if count == 1 else "these nodes"
    return (
        f"Graph {graph_id} ('Hidden values') has {count} data-bearing node{'s' if count > 1 else ''} without "
        f"an alias: {named}{more}; trees are keyed by alias, so the values of {which} cannot appear in trees "
        "(tiles-to-tree conversions leave them out, and batch_tiles_to_trees with strict=True refuses a "
        "resource that holds one); give a node an alias with a RenameNode mutation through "
        'apply_mutations_from_json; see "Graphs without aliases" in the README'
    )


def registered_warnings(text):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        brintel.register_graph(text)
    return [(w.category, str(w.message)) for w in caught]


@pytest.fixture(scope="module", autouse=True)
def graphs():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        brintel.register_graph(graph())
        brintel.register_graph(graph(NO_PLAN_ID))


@pytest.mark.parametrize(
    "text, expected",
    [
        (graph(), warning_text(GRAPH_ID, "bare ('Bare')", 1)),
        (graph(bare=("b0", "b1", "b2", "b3", "b4")), warning_text(GRAPH_ID, "b0 ('B0'), b1 ('B1'), b2 ('B2')", 5)),
        (
            graph().replace('"alias": "one_text"', '"alias": ""'),
            warning_text(GRAPH_ID, "one_text ('One Text'), bare ('Bare')", 2),
        ),
        (graph(bare=()), None),  # only a semantic node lacks an alias
        (graph(isresource=False), None),  # a branch
        (graph().replace('"isresource": true, ', ""), None),
    ],
    ids=["one", "five", "empty alias", "semantic only", "branch", "not marked"],
)
def test_registering_a_resource_model_warns_of_nodes_without_an_alias(text, expected):
    try:
        assert registered_warnings(text) == ([(UserWarning, expected)] if expected else [])
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            brintel.set_descriptor_template(GRAPH_ID, "name", "<One Text>")
        assert [str(w.message) for w in caught] == ([expected] if expected else [])
    finally:
        registered_warnings(graph())


def test_a_warning_made_an_error_stores_nothing():
    clean = graph(bare=())
    registered_warnings(clean)
    before = brintel.get_graph_json(GRAPH_ID)
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            with pytest.raises(UserWarning, match=f"^Graph {GRAPH_ID} "):
                brintel.register_graph(graph())
            assert brintel.get_graph_json(GRAPH_ID) == before
            with pytest.raises(UserWarning):
                brintel.register_graph(graph(FRESH_ID))
            with pytest.raises(ValueError, match="not registered"):
                brintel.get_graph_json(FRESH_ID)
        # Registered with the warning let through, its template set with the warning made an error.
        registered_warnings(graph())
        before = brintel.get_graph_json(GRAPH_ID)
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            with pytest.raises(UserWarning):
                brintel.set_descriptor_template(GRAPH_ID, "name", "<One Text>")
        assert brintel.get_graph_json(GRAPH_ID) == before
    finally:
        registered_warnings(graph())


RACE_ID = "6f1c2d3e-0000-4000-8000-0000000000d4"


def version(name, marked=False):
    """A resource model with a node without an alias, named `name`; `marked`
    adds a node with an alias (which leaves the warning as it is)."""
    g = json.loads(graph(RACE_ID))
    g["name"]["en"] = name
    if marked:
        g["nodes"].append(node("marker", "marker", "string", "one"))
        g["edges"].append(
            {"domainnode_id": "one", "rangenode_id": "marker", "edgeid": "one>marker", "graph_id": RACE_ID}
        )
    return json.dumps(g)


def registered_version(graph_id=RACE_ID):
    """The registered graph's name and its "name" template (None without one)."""
    doc = json.loads(brintel.get_graph_json(graph_id))
    types = [b["config"].get("descriptor_types", {}) for b in doc.get("functions_x_graphs") or []]
    templates = [t["name"]["string_template"] for t in types if "name" in t]
    return doc["name"]["en"], templates[0] if templates else None


# The warning runs Python code; a graph registered meanwhile is the one the
# template goes into, and stays registered. Its warning is issued once more
# when its text differs (another name), and not again when it is the same.
@pytest.mark.parametrize(
    "meanwhile, issued",
    [
        ("Hidden values", ["Hidden values"]),
        ("Version B", ["Hidden values", "Version B"]),
    ],
    ids=["same warning", "another warning"],
)
def test_a_graph_registered_during_the_template_warning_keeps_its_registration(meanwhile, issued):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        brintel.register_graph(version("Hidden values"))
    version_b = version(meanwhile, marked=True)
    seen = []

    def register_b_once(message, *args, **kwargs):
        seen.append(str(message))
        if len(seen) == 1:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                brintel.register_graph(version_b)

    with warnings.catch_warnings():
        warnings.simplefilter("always")
        warnings.showwarning = register_b_once
        brintel.set_descriptor_template(RACE_ID, "name", "<One Text>")
    assert [text.split("'")[1] for text in seen] == issued
    assert registered_version() == (meanwhile, "<One Text>")
    assert '"marker"' in brintel.get_graph_json(RACE_ID)


def test_templates_set_while_another_thread_registers_undo_no_registration():
    versions = 150
    returned = [-1]  # the last version whose registration has returned
    undone = []
    failures = []

    def check(who):
        # Versions are registered in order: once v{i} is registered, no
        # earlier one may be found there again.
        last = returned[0]
        name, _ = registered_version()
        if int(name[1:]) < last:
            undone.append((who, last, name))

    def register_versions():
        try:
            for i in range(versions):
                brintel.register_graph(version(f"v{i}"))
                returned[0] = i
                check("registered")
        except BaseException as e:  # noqa: BLE001 (reported below)
            failures.append(e)

    def set_templates():
        try:
            for _ in range(versions):
                brintel.set_descriptor_template(RACE_ID, "name", "<One Text>")
                check("template set")
        except BaseException as e:  # noqa: BLE001
            failures.append(e)

    switch = sys.getswitchinterval()
    with warnings.catch_warnings():
        warnings.simplefilter("always")
        # A hook that lets go of the interpreter lock, as one writing a log does.
        warnings.showwarning = lambda *args, **kwargs: time.sleep(0)
        sys.setswitchinterval(1e-5)
        try:
            brintel.register_graph(version("v0"))
            threads = [threading.Thread(target=register_versions), threading.Thread(target=set_templates)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
        finally:
            sys.setswitchinterval(switch)
    assert failures == []
    assert undone == []
    assert registered_version()[0] == f"v{versions - 1}"


def resource(tiles, graph_id=GRAPH_ID):
    return strict_tiles_model.resource(tiles, graph_id)


# Each resource as the batch may read it: straight from its text, as a JSON
# value (a "business_data" member sends it there), as bare tiles, and on a
# graph without a tree plan.
def forms(tiles):
    plain = resource(tiles)
    return {
        "text": json.dumps(plain),
        "value": json.dumps(dict(plain, business_data=0)),
        "bare": json.dumps({"graph_id": GRAPH_ID, "resourceinstanceid": "res", "tiles": tiles}),
        "no plan": json.dumps(resource(tiles, NO_PLAN_ID)),
    }


def unaliased(tile_name, graph_id=GRAPH_ID):
    return (
        f"{tile_name} of resource res holds a value for node bare ('Bare'), which has no alias in graph "
        f"{graph_id} ('Hidden values'): trees are keyed by alias, so the tree would leave the value out; give the "
        'node an alias (a RenameNode mutation through apply_mutations_from_json; see "Graphs without aliases" '
        "in the README), or pass strict=False to convert the resource without it"
    )


def repeated(first, second, nodegroup, under):
    return (
        f"Resource res has {first} and {second} of nodegroup {nodegroup}, whose cardinality is 1, {under}: the "
        "tree shows one group of it per parent, so it would leave one of them out; keep one tile per parent, or "
        "pass strict=False to convert the resource without it"
    )


def foreign_key(tile_name, key):
    return (
        f"{tile_name} of resource res holds a value under key {key}, which is not a node of graph {GRAPH_ID} "
        "('Hidden values'): the tree would leave the value out; correct the key, or pass strict=False to convert "
        "the resource without it"
    )


def unknown_group(tile_name, nodegroup):
    return (
        f"{tile_name} of resource res has nodegroup {nodegroup}, which is not a nodegroup of graph {GRAPH_ID} "
        "('Hidden values'): the tree would leave its values out; correct the nodegroup, or pass strict=False to "
        "convert the resource without it"
    )


def orphan(tile_name, parent):
    return (
        f"{tile_name} of resource res has parent tile {parent}, which is not a tile of the resource: the tree "
        "would leave its values out; add the parent tile, or pass strict=False to convert the resource without it"
    )


def other_group(tile_name, node_name, nodegroup, tile_nodegroup):
    return (
        f"{tile_name} of resource res holds a value for node {node_name}, which belongs to nodegroup {nodegroup}, "
        f"not to the tile's nodegroup {tile_nodegroup}: the tree would leave the value out; move the value to a "
        "tile of its nodegroup, or pass strict=False to convert the resource without it"
    )


TILE_CASES = [
    ([tile("t1", "one", {"one_text": {"en": "A"}, "bare": "kept out"})], unaliased("Tile t1")),
    ([tile("t1", "one", {"one_text": {"en": "A"}, "bare": None})], None),
    ([tile("m", "many", {}), tile(None, "one", {"bare": 0})], unaliased("The tile at position 1")),
    (
        [tile("a", "one", {}), tile("m", "many", {}), tile("b", "one", {"one_text": {"en": "B"}})],
        repeated("tile a", "tile b", "one ('One')", "with no parent tile"),
    ),
    (
        [
            tile("m1", "many", {}),
            tile("i1", "inner", {"inner_value": 1}, "m1"),
            tile("i2", "inner", {"inner_value": 2}, "m1"),
        ],
        repeated("tile i1", "tile i2", "inner ('Inner')", "under parent tile m1"),
    ),
    (
        [
            tile("m1", "many", {}),
            tile("m2", "many", {}),
            tile("i1", "inner", {"inner_value": 1}, "m1"),
            tile("i2", "inner", {"inner_value": 2}, "m2"),
        ],
        None,
    ),
    ([tile("a", "one", {}), tile("b", "one", {"bare": "x"})], unaliased("Tile b")),
    # A key naming no node of the graph, a tile of no nodegroup of the graph,
    # a tile below no tile of the resource (or above one holding a value), a
    # value of another nodegroup's node; each holding only nulls loses nothing.
    ([tile("t1", "one", {"ONE_TEXT": {"en": "A"}})], foreign_key("Tile t1", "ONE_TEXT")),
    ([tile("t1", "one", {"ONE_TEXT": None, "one_text": {"en": "A"}})], None),
    ([tile("t1", "elsewhere", {"one_text": {"en": "A"}})], unknown_group("Tile t1", "elsewhere")),
    ([tile("t1", "elsewhere", {"one_text": None})], None),
    (
        [tile("t1", "elsewhere", {}), tile("i1", "inner", {"inner_value": 1}, "t1")],
        unknown_group("Tile t1", "elsewhere"),
    ),
    ([tile("m1", "many", {}), tile("i1", "inner", {"inner_value": 1}, "m0")], orphan("Tile i1", "m0")),
    ([tile("m1", "many", {}), tile("i1", "inner", {"inner_value": None}, "m0")], None),
    ([tile("m1", "many", {}, "gone"), tile("i1", "inner", {"inner_value": 1}, "m1")], orphan("Tile m1", "gone")),
    ([tile("t1", "one", {"inner_value": 1})], other_group("Tile t1", "inner_value ('Inner Value')", "inner", "one")),
    ([tile("t1", "one", {"inner_value": None})], None),
    # The first tile is named; within one, a value without an alias and a
    # repeat come first.
    ([tile("t1", "one", {"bare": "x", "ZZ": 1})], unaliased("Tile t1")),
    (
        [tile("a", "one", {}), tile("b", "one", {"ZZ": 1})],
        repeated("tile a", "tile b", "one ('One')", "with no parent tile"),
    ),
    ([tile("m", "many", {"ZZ": 1}), tile("a", "one", {"bare": "x"})], foreign_key("Tile m", "ZZ")),
]


@pytest.mark.parametrize("tiles, expected", TILE_CASES)
def test_strict_batch_tiles_to_trees_refuses_what_the_tree_would_hide(tiles, expected):
    good = json.dumps(resource([tile("g", "one", {"one_text": {"en": "G"}})]))
    for form, text in forms(tiles).items():
        batch = "[" + good + "," + text + "]"
        lenient = brintel.batch_tiles_to_trees(batch, strict=False)
        # Lenient: the trees the single call gives, with no error.
        assert lenient["success"] and lenient["count"] == 2, form
        if form != "bare":
            assert lenient["results"][1] == brintel.tiles_to_json_tree(text), form
        if expected is None:
            assert brintel.batch_tiles_to_trees(batch, strict=True) == lenient, form
            continue
        want = "Strict mode error: Resource 1: " + expected.replace(
            GRAPH_ID, NO_PLAN_ID if form == "no plan" else GRAPH_ID
        )
        with pytest.raises(ValueError) as refused:
            brintel.batch_tiles_to_trees(batch, strict=True)
        assert str(refused.value) == want, form


# Trees giving a cardinality-1 nodegroup more than one group under one parent.
TREE_CASES = [
    ({"one": [{"one_text": {"en": "A"}}, {"one_text": {"en": "B"}}]}, "one", "one", 2, 2),
    ({"many": [{"inner": [{"inner_value": 1}, None, {"inner_value": 2}, {}]}]}, "inner", "inner", 3, 4),
    ({"one": [{"one_text": {"en": "A"}}, None]}, None, None, None, 1),
    ({"many": [{"inner": {"inner_value": 1}}, {"inner": [{"inner_value": 2}]}]}, None, None, None, 4),
]


def camel(tree):
    if isinstance(tree, dict):
        return {"".join(p.title() if i else p for i, p in enumerate(k.split("_"))): camel(v) for k, v in tree.items()}
    if isinstance(tree, list):
        return [camel(v) for v in tree]
    return tree


@pytest.mark.parametrize("tree, alias, nodegroup, count, tiles", TREE_CASES)
def test_strict_trees_to_tiles_refuse_two_groups_of_a_cardinality_1_nodegroup(tree, alias, nodegroup, count, tiles):
    text = json.dumps(tree)
    message = None
    if alias:
        message = (
            f"Cardinality error for '{alias}': nodegroup {nodegroup} has cardinality 1, but the tree gives "
            f"{count} groups for it under one parent; give it one group, not a list"
        )

    def single(strict, from_camel=False):
        given = json.dumps(camel(tree)) if from_camel else text
        return brintel.json_tree_to_tiles(given, "res", GRAPH_ID, strict=strict, from_camel=from_camel)[
            "business_data"
        ]["resources"][0]

    def batch(strict):
        out = brintel.batch_trees_to_tiles("[" + text + "]", GRAPH_ID, strict=strict, random_ids=True)
        return out["business_data"]["resources"][0]

    def iterator(strict):
        (step,) = list(brintel.TreeToTilesIterator([text], GRAPH_ID, strict=strict, random_ids=True))
        if step["error"] is not None:
            raise ValueError(step["error"])
        return step["resource"]

    routes = {
        "single": (single, ""),
        "camel": (lambda s: single(s, True), ""),
        "batch": (batch, "Strict mode error: Tree 0: "),
        "iterator": (iterator, "Tree 0: "),
    }
    for name, (convert, prefix) in routes.items():
        lenient = convert(False)
        assert len(lenient["tiles"]) == tiles, name
        if message is None:
            assert len(convert(True)["tiles"]) == tiles, name
            continue
        with pytest.raises(ValueError) as refused:
            convert(True)
        assert str(refused.value) == prefix + message, name
        # The tiles lenient wrote: the tree would show one of the groups.
        with pytest.raises(ValueError, match="whose cardinality is 1"):
            brintel.batch_tiles_to_trees(json.dumps([lenient]), strict=True)


def test_older_corpus_resources_are_refused_for_exactly_the_values_their_trees_would_hide(corpus):
    graphs = {}
    for path in sorted((corpus / "arches" / "graph").glob("*.json")):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            try:
                graph_id = brintel.register_graph(path.read_text(encoding="utf-8"))
            except ValueError:
                continue
        g = json.loads(brintel.get_graph_json(graph_id))
        unaliased = {n["nodeid"]: n for n in g["nodes"] if not n.get("alias") and n["datatype"] != "semantic"}
        single = {ng["nodegroupid"] for ng in g.get("nodegroups") or () if ng.get("cardinality") not in (None, "n")}
        warned = [str(w.message) for w in caught if w.category is UserWarning]
        if g.get("isresource") and unaliased:
            assert len(warned) == 1 and f" has {len(unaliased)} data-bearing node" in warned[0], path.name
        else:
            assert warned == [], path.name
        graphs[graph_id] = (unaliased, single)
    assert "99417385-b8fa-11e6-84a5-026d961c88e6" in graphs  # the v3 Historic Resource model

    refused, hidden = set(), set()
    for path in sorted((corpus / "arches" / "business").glob("*.json")):
        resources = [
            r
            for r in json.loads(path.read_text(encoding="utf-8"))["business_data"]["resources"]
            if r["resourceinstance"]["graph_id"] in graphs
        ]
        for r in resources:
            rid = r["resourceinstance"]["resourceinstanceid"]
            unaliased, single = graphs[r["resourceinstance"]["graph_id"]]
            tiles = r.get("tiles") or []
            parents = [(t["nodegroup_id"], t.get("parenttile_id")) for t in tiles if t["nodegroup_id"] in single]
            if len(parents) != len(set(parents)) or any(
                v is not None and unaliased.get(k, {}).get("nodegroup_id") == t["nodegroup_id"]
                for t in tiles
                for k, v in (t.get("data") or {}).items()
            ):
                hidden.add(rid)
            try:
                brintel.batch_tiles_to_trees(json.dumps([r]), strict=True)
            except ValueError as e:
                assert f"resource {rid} " in str(e).lower(), str(e)
                refused.add(rid)
        lenient = brintel.batch_tiles_to_trees(json.dumps(resources), strict=False)
        assert lenient["success"] and lenient["count"] == len(resources)
    # The v3 migration and DISCO exports among them; no modern export.
    assert refused == hidden and len(refused) > 60
