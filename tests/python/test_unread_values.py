"""A strict tiles-to-tree conversion refuses exactly the values its tree leaves out.

The walk notes what it reads; strict refuses the first non-null tile value it
did not read, or read and rendered as nothing (unless the value holds
nothing), and names why. Every route gives the same result or the same
refusal: the batch reading a resource's text (over the graph's tree plan, or
a graph without one), reading it as a JSON value, or reading bare tiles; the
single call gives the lenient batch's tree. Tiles that share an id, or have
none, each show their own values."""

import json
import warnings

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import brintel
import strict_tiles_model
from strict_tiles_model import tile

GRAPH_ID = "6f1c2d3e-0000-4000-8000-0000000000e5"
NO_PLAN_ID = "6f1c2d3e-0000-4000-8000-0000000000e6"


def node(nodeid, alias, datatype, nodegroup, graph_id, collector=False):
    return {
        "nodeid": nodeid,
        "alias": alias,
        "name": nodeid.replace("_", " ").title(),
        "datatype": datatype,
        "nodegroup_id": nodegroup,
        "graph_id": graph_id,
        "is_collector": collector,
        "isrequired": False,
        "exportable": False,
        "config": {},
        "hascustomalias": False,
        "issearchable": False,
        "istopnode": nodegroup is None,
    }


def graph(graph_id):
    """root
    +- one          semantic, nodegroup "one" (cardinality 1)
    |  +- one_text     string
    |  +- one_flag     boolean
    |  +- bare         string without an alias
    |  +- hidden       semantic without an alias
    |     +- under_text  string
    +- many         semantic, nodegroup "many" (n)
    |  +- many_text    string
    |  +- detail       string, nodegroup "detail" (1), child of "many"
    |  +- inner        semantic, nodegroup "inner" (n), child of "many"
    |     +- inner_text  string
    +- loose        semantic, nodegroup "loose" (no cardinality)
    |  +- loose_text   string
    +- bunch        semantic collector, nodegroup "bunch" (no cardinality)
    |  +- bunch_text   string
    +- (no alias)   semantic, nodegroup "shade" (n)
    |  +- shade_text   string
    +- graph_id     string, nodegroup "gid" (1)
    +- note         string, nodegroup "note" (1)
       +- _            string (its key is the one of note's own value)
    """
    rows = [
        ("r", "root", "semantic", None, None),
        ("one", "one", "semantic", "one", "r"),
        ("one_text", "one_text", "string", "one", "one"),
        ("one_flag", "one_flag", "boolean", "one", "one"),
        ("bare", None, "string", "one", "one"),
        ("hidden", None, "semantic", "one", "one"),
        ("under_text", "under_text", "string", "one", "hidden"),
        ("many", "many", "semantic", "many", "r"),
        ("many_text", "many_text", "string", "many", "many"),
        ("detail", "detail", "string", "detail", "many"),
        ("inner", "inner", "semantic", "inner", "many"),
        ("inner_text", "inner_text", "string", "inner", "inner"),
        ("loose", "loose", "semantic", "loose", "r"),
        ("loose_text", "loose_text", "string", "loose", "loose"),
        ("bunch", "bunch", "semantic", "bunch", "r"),
        ("bunch_text", "bunch_text", "string", "bunch", "bunch"),
        ("shade", None, "semantic", "shade", "r"),
        ("shade_text", "shade_text", "string", "shade", "shade"),
        ("gid", "graph_id", "string", "gid", "r"),
        ("note", "note", "string", "note", "r"),
        ("note_own", "_", "string", "note", "note"),
    ]
    nodes = [node(i, a, d, g, graph_id, collector=i == "bunch") for i, a, d, g, _ in rows]
    edges = [(p, i) for i, _, _, _, p in rows if p]
    groups = [
        ("one", "1", None),
        ("many", "n", None),
        ("detail", "1", "many"),
        ("inner", "n", "many"),
        ("loose", None, None),
        ("bunch", None, None),
        ("shade", "n", None),
        ("gid", "1", None),
        ("note", "1", None),
    ]
    g = {
        "graphid": graph_id,
        "name": {"en": "Unread"},
        "isresource": True,
        "root": nodes[0],
        "nodes": nodes,
        "edges": [
            {"domainnode_id": a, "rangenode_id": b, "edgeid": a + ">" + b, "graph_id": graph_id} for a, b in edges
        ],
        "nodegroups": [
            dict({"nodegroupid": i, "parentnodegroup_id": p}, **({"cardinality": c} if c else {})) for i, c, p in groups
        ],
        "cards": [],
        "cards_x_nodes_x_widgets": [],
        "functions_x_graphs": [],
    }
    if graph_id == NO_PLAN_ID:
        g["nodes"].append(dict(nodes[1]))  # a node listed twice: no tree plan
    return json.dumps(g)


@pytest.fixture(scope="module", autouse=True)
def graphs():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        brintel.register_graph(graph(GRAPH_ID))
        brintel.register_graph(graph(NO_PLAN_ID))


def test_the_warning_names_nodes_without_an_alias_and_those_below_one():
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        brintel.register_graph(graph(GRAPH_ID))
    (text,) = [str(w.message) for w in caught]
    assert text == (
        f"Graph {GRAPH_ID} ('Unread') has 1 data-bearing node without an alias: bare ('Bare'), and 2 aliased "
        "data-bearing nodes below a node without an alias: under_text ('Under Text') below hidden ('Hidden'), "
        "shade_text ('Shade Text') below shade ('Shade'); trees are keyed by alias, so the values of these nodes "
        "cannot appear in trees (tiles-to-tree conversions leave them out, and batch_tiles_to_trees with "
        "strict=True refuses a resource that holds one); give a node an alias with a RenameNode mutation through "
        'apply_mutations_from_json; see "Graphs without aliases" in the README'
    )


def test_the_warning_follows_chains_and_loops_of_edges_to_the_node_without_an_alias():
    # c and d stand below a, two and three edges up; e and f loop, g and h
    # stand above an alias-less node and apart from the root: no tree shows
    # them, but no node without an alias keeps them out.
    graph_id = "6f1c2d3e-0000-4000-8000-0000000000e8"
    rows = [
        ("r", "root", "semantic", None),
        ("a", None, "semantic", "a"),
        ("b", "b", "semantic", "a"),
        ("c", "c", "string", "a"),
        ("d", "d", "string", "a"),
        ("e", "e", "string", "x"),
        ("f", "f", "string", "x"),
        ("g", "g", "string", "y"),
        ("h", "h", "string", "y"),
        ("i", None, "string", "y"),
    ]
    edges = [("r", "a"), ("a", "b"), ("b", "c"), ("c", "d"), ("e", "f"), ("f", "e"), ("g", "h"), ("h", "i")]
    nodes = [node(i, a, d, g, graph_id) for i, a, d, g in rows]
    g = {
        "graphid": graph_id,
        "name": {"en": "Chains"},
        "isresource": True,
        "root": nodes[0],
        "nodes": nodes,
        "edges": [
            {"domainnode_id": a, "rangenode_id": b, "edgeid": a + ">" + b, "graph_id": graph_id} for a, b in edges
        ],
        "nodegroups": [{"nodegroupid": n, "cardinality": "n"} for n in "axy"],
    }
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        brintel.register_graph(json.dumps(g))
    (text,) = [str(w.message) for w in caught]
    assert text.startswith(
        f"Graph {graph_id} ('Chains') has 1 data-bearing node without an alias: i ('I'), and 2 aliased data-bearing "
        "nodes below a node without an alias: c ('C') below a ('A'), d ('D') below a ('A'); "
    ), text


def resource(tiles, graph_id=GRAPH_ID):
    return strict_tiles_model.resource(tiles, graph_id)


def forms(tiles):
    """The resource as each batch route reads it, with the graph id its messages name."""
    plain = resource(tiles)
    return {
        "text": (json.dumps(plain), GRAPH_ID),
        "value": (json.dumps(dict(plain, business_data=0)), GRAPH_ID),
        "bare": (json.dumps({"graph_id": GRAPH_ID, "resourceinstanceid": "res", "tiles": tiles}), GRAPH_ID),
        "no plan": (json.dumps(resource(tiles, NO_PLAN_ID)), NO_PLAN_ID),
    }


def outcomes(tiles):
    """Per route: (strict tree or refusal, lenient tree)."""
    out = {}
    for form, (text, graph_id) in forms(tiles).items():
        lenient = brintel.batch_tiles_to_trees("[" + text + "]", strict=False)["results"][0]
        try:
            strict = brintel.batch_tiles_to_trees("[" + text + "]", strict=True)["results"][0]
        except ValueError as e:
            strict = str(e).replace(graph_id, "<graph>")
        out[form] = (strict, lenient)
        if form != "bare":
            # The single call: the lenient tree, on the fast and the reference path.
            assert brintel.tiles_to_json_tree(text) == lenient, form
    return out


def same_form(outcome):
    """A refusal, or a tree with its graph id left out, as one text."""
    if isinstance(outcome, dict):
        outcome = {k: x for k, x in outcome.items() if k != "graph_id"}
    return json.dumps(outcome, sort_keys=True)


def v(text):
    return {"en": text}


UNDER = "Strict mode error: Resource 0: "
CASES = {
    # An aliased node below a semantic node without an alias, in its nodegroup
    # or in a nodegroup of its own.
    "below an alias-less semantic node": (
        [tile("t", "one", {"under_text": v("u")})],
        "holds a value for node under_text ('Under Text'), which stands below node hidden ('Hidden'), which has no "
        "alias",
    ),
    "in a nodegroup whose node has no alias": (
        [tile("s", "shade", {"shade_text": v("s")})],
        "which stands below node shade ('Shade')",
    ),
    "a value without an alias": ([tile("t", "one", {"bare": v("b")})], "bare ('Bare'), which has no alias"),
    # Without a cardinality: one group per parent, unless its node is a collector.
    "two tiles of a nodegroup without a cardinality": (
        [tile("a", "loose", {"loose_text": v("1")}), tile("b", "loose", {"loose_text": v("2")})],
        "has tile a and tile b of nodegroup loose ('Loose'), whose cardinality is 1, with no parent tile",
    ),
    "two tiles of a collector without a cardinality": (
        [tile("a", "bunch", {"bunch_text": v("1")}), tile("b", "bunch", {"bunch_text": v("2")})],
        None,
    ),
    # A tile without a parent stands under every parent tile of another nodegroup.
    "one under the parent, one without": (
        [
            tile("m", "many", {}),
            tile("d1", "detail", {"detail": v("1")}, "m"),
            tile("d2", "detail", {"detail": v("2")}),
        ],
        "has tile d1 and tile d2 of nodegroup detail ('Detail'), whose cardinality is 1, under parent tile m",
    ),
    "a repeat holding only nulls": (
        [tile("m", "many", {}), tile("d1", "detail", {"detail": v("1")}, "m"), tile("d2", "detail", {"detail": None})],
        None,
    ),
    "the root's id": ([tile("t", "one", {"r": 1, "one_text": v("x")})], "holds a value under key r, which is the root"),
    "its own parent": ([tile("m", "many", {"many_text": v("x")}, "m")], "Tile m of resource res names itself"),
    "a parent loop": (
        [tile("m", "many", {}), tile("i1", "inner", {"inner_text": v("1")}, "i2"), tile("i2", "inner", {}, "i1")],
        "has parent tile i1, which stands below it (its parent tiles make a loop)",
    ),
    "a top-level tile naming a parent": (
        [tile("m", "many", {}), tile("o", "one", {"one_text": v("x")}, "m")],
        "Tile o of resource res has parent tile m, but its nodegroup one has no parent nodegroup",
    ),
    "an empty top-level tile naming a parent hides its child": (
        [tile("m", "many", {}), tile("m2", "many", {}, "m"), tile("i", "inner", {"inner_text": v("x")}, "m2")],
        "Tile m2 of resource res has parent tile m, but its nodegroup many has no parent nodegroup",
    ),
    "a child tile without an id below no tile": (
        [tile("m", "many", {}), tile(None, "inner", {"inner_text": v("x")}, "gone")],
        "The tile at position 1 of resource res has parent tile gone, which is not a tile of the resource",
    ),
    "a semantic node's own id": (
        [tile("t", "one", {"one": "x", "one_text": v("x")})],
        "which is semantic and holds no value of its own",
    ),
    "a node aliased graph_id": (
        [tile("g", "gid", {"gid": v("x")})],
        "whose alias graph_id is the key of the resource's own graph_id",
    ),
    "a node aliased graph_id holding null": ([tile("g", "gid", {"gid": None})], None),
    # "_" beside a node's children holds the node's own value.
    "a child aliased _ beside its parent's own value": (
        [tile("n", "note", {"note": v("x"), "note_own": v("u")})],
        "holds a value for node note_own ('Note Own'), whose alias _ is the key of the own value of its parent node "
        "note ('Note')",
    ),
    "a child aliased _ alone": ([tile("n", "note", {"note_own": v("u")})], "whose alias _ is the key"),
    "a child aliased _ holding null": ([tile("n", "note", {"note": v("x"), "note_own": None})], None),
    # A value its node's datatype renders as nothing is lost; one holding
    # nothing is not.
    "a number on a string node": (
        [tile("t", "one", {"one_text": 5})],
        "Tile t of resource res holds a value for node one_text ('One Text') that its datatype string renders as "
        "nothing: the tree would leave the value out; give the value in the datatype's form or null, or pass "
        "strict=False to convert the resource without it",
    ),
    "true on a string node": ([tile("t", "one", {"one_text": True})], "its datatype string renders as nothing"),
    "a list of numbers on a string node": (
        [tile("m", "many", {"many_text": [1, 2]})],
        "node many_text ('Many Text') that its datatype string renders as nothing",
    ),
    "a text on a boolean node": (
        [tile("t", "one", {"one_text": v("x"), "one_flag": "yes"})],
        "node one_flag ('One Flag') that its datatype boolean renders as nothing",
    ),
    "a mistyped value in a child tile": (
        [tile("m", "many", {}), tile("i", "inner", {"inner_text": 1.5}, "m")],
        "Tile i of resource res holds a value for node inner_text ('Inner Text') that its datatype string",
    ),
    "a value without an alias before a mistyped one": (
        [tile("t", "one", {"one_text": 5, "bare": v("b")})],
        "bare ('Bare'), which has no alias",
    ),
    "an empty text on a boolean node": ([tile("t", "one", {"one_text": v("x"), "one_flag": ""})], None),
    "an empty object on a boolean node": ([tile("t", "one", {"one_flag": {}})], None),
    "an empty list on a string node": ([tile("m", "many", {"many_text": []})], None),
    "lists and objects of nothing on a string node": (
        [tile("m", "many", {"many_text": [None, [], {"a": None}, ""]})],
        None,
    ),
    "a boolean on a boolean node": ([tile("t", "one", {"one_text": v("x"), "one_flag": False})], None),
    # Shared and absent tile ids: each group its own values, nothing refused.
    "tiles sharing an id": (
        [tile("s", "many", {"many_text": v("1")}, sortorder=1), tile("s", "many", {"many_text": v("2")}, sortorder=0)],
        None,
    ),
    "tiles without ids": ([tile(None, "many", {"many_text": v("1")}), tile(None, "many", {"many_text": v("2")})], None),
    "leaf tiles without ids": (
        [
            tile("m", "many", {}),
            tile(None, "inner", {"inner_text": v("1")}, "m"),
            tile(None, "inner", {"inner_text": v("2")}, "m"),
        ],
        None,
    ),
}


def shown(tree):
    """The "en" texts a tree shows."""
    text = json.dumps(tree)
    return {t for t in ("u", "s", "b", "1", "2", "x") if json.dumps({"en": t})[1:-1] in text}


def given_texts(tiles):
    return {d["en"] for t in tiles for d in t["data"].values() if isinstance(d, dict) and "en" in d}


@pytest.mark.parametrize("name", list(CASES))
def test_strict_refuses_exactly_what_the_walk_leaves_unread_on_every_route(name):
    tiles, expected = CASES[name]
    results = outcomes(tiles)
    for form, (strict, lenient) in results.items():
        if expected is None:
            assert strict == lenient, form
            assert shown(lenient) == given_texts(tiles), form
        else:
            assert isinstance(strict, str) and strict.startswith(UNDER) and expected in strict, (form, strict)
    # Every route refuses alike, or gives the same tree.
    assert len({same_form(s) for s, _ in results.values()}) == 1, results


def test_tiles_sharing_or_lacking_ids_each_show_their_own_values():
    cases = [
        (
            [
                tile("s", "many", {"many_text": v("1")}, sortorder=1),
                tile("s", "many", {"many_text": v("2")}, sortorder=0),
            ],
            {"many": [{"many_text": v("2")}, {"many_text": v("1")}]},
        ),
        (
            [tile(None, "many", {"many_text": v("1")}), tile(None, "many", {"many_text": v("2")})],
            {"many": [{"many_text": v("1")}, {"many_text": v("2")}]},
        ),
        (
            [
                tile("m", "many", {}),
                tile(None, "inner", {"inner_text": v("1")}, "m"),
                tile(None, "inner", {"inner_text": v("2")}, "m"),
            ],
            {"many": [{"inner": [{"inner_text": v("1")}, {"inner_text": v("2")}]}]},
        ),
        # A parent tile without an id takes no child tile without one.
        (
            [
                tile(None, "many", {"many_text": v("1")}, sortorder=0),
                tile("m2", "many", {"many_text": v("2")}, sortorder=1),
                tile(None, "inner", {"inner_text": v("x")}, "m2"),
            ],
            {"many": [{"many_text": v("1")}, {"many_text": v("2"), "inner": [{"inner_text": v("x")}]}]},
        ),
    ]
    # Past the length the walks scan, where they look tiles up by id.
    n = 20
    cases.append(
        (
            [tile(None, "many", {"many_text": v(f"a{k}")}, sortorder=0) for k in range(n)]
            + [tile("s", "many", {"many_text": v(f"b{k}")}, sortorder=1) for k in range(n)]
            + [tile("m", "many", {}, sortorder=2)]
            + [tile(None, "inner", {"inner_text": v(f"c{k}")}, "m") for k in range(n)],
            {
                "many": [{"many_text": v(f"a{k}")} for k in range(n)]
                + [{"many_text": v(f"b{k}")} for k in range(n)]
                + [{"inner": [{"inner_text": v(f"c{k}")} for k in range(n)]}]
            },
        )
    )
    for tiles, expected in cases:
        for form, (strict, lenient) in outcomes(tiles).items():
            for tree in (strict, lenient):
                assert {k: tree[k] for k in expected} == expected, form


# Generated tile sets over the graph: ids shared, absent and missing; parents
# of every kind; keys of every kind of node, of the root, of other nodegroups
# and of none; nulls.
GROUPS = ["one", "many", "detail", "inner", "loose", "bunch", "shade", "gid", "note", "nowhere"]
KEYS = [
    "one_text",
    "one_flag",
    "bare",
    "under_text",
    "many_text",
    "detail",
    "inner_text",
    "loose_text",
    "bunch_text",
    "shade_text",
    "gid",
    "note",
    "note_own",
    "one",
    "many",
    "hidden",
    "r",
    "zz",
]
IDS = [None, "a", "b", "c", "d"]
# Values the datatypes of these nodes render as nothing (every data node is a
# string node but one_flag, a boolean one): some hold nothing.
MISTYPED = [5, True, [1, 2], "yes", "", [], {}, [None, {}]]


def holds_nothing(value):
    if isinstance(value, (list, dict)):
        return all(map(holds_nothing, value.values() if isinstance(value, dict) else value))
    return value in (None, "")


@st.composite
def tile_sets(draw):
    count = draw(st.integers(0, 6))
    tiles = []
    for i in range(count):
        keys = draw(st.lists(st.sampled_from(KEYS), max_size=3, unique=True))
        data = {k: draw(st.sampled_from([None, v(f"v{i}{k}"), v(f"v{i}{k}"), v(f"v{i}{k}"), *MISTYPED])) for k in keys}
        tiles.append(
            tile(
                draw(st.sampled_from(IDS)),
                draw(st.sampled_from(GROUPS)),
                data,
                draw(st.sampled_from(IDS + ["gone"])),
                draw(st.sampled_from([None, 0, 1])),
            )
        )
    return tiles


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(tile_sets())
def test_a_strict_success_shows_every_value_it_was_given(tiles):
    results = outcomes(tiles)
    assert len({same_form(s) for s, _ in results.values()}) == 1, results
    strict, lenient = results["text"]
    if isinstance(strict, str):
        assert strict.startswith(UNDER) and "pass strict=False" in strict, strict
        return
    assert strict == lenient
    text = json.dumps(strict)
    for t in tiles:
        for key, value in t["data"].items():
            if isinstance(value, str) and key != "one_flag":
                value = v(value)  # a string node shows a text in its language
            if isinstance(value, dict) and "en" in value:
                assert json.dumps(value["en"]) in text, (key, value)
            elif key != "one_flag" or not isinstance(value, bool):
                # No node here shows any other value: those holding
                # something are refused.
                assert holds_nothing(value), (key, value)


def repeated(key, within):
    return (
        f"Strict mode error: Resource 0: Field '{key}' appears twice in '{within}': only the last is read, so the "
        "value before it would be lost; give it once"
    )


# A resource's text repeating a key within one object (a tile's data, a value
# in it): (the tile data's text, the strict message, the lenient tree's "one").
REPEATED_DATA = [
    ('{"one_text": {"en": "A"}, "one_text": {"en": "B"}}', repeated("one_text", "data"), {"one_text": v("B")}),
    ('{"one_text": {"en": "A", "en": "B"}}', repeated("en", "one_text"), {"one_text": v("B")}),
    ('{"one_text": {"en": "A"}, "one_flag": true, "one_text": null}', repeated("one_text", "data"), {"one_flag": True}),
]


def repeated_forms(data):
    """The resource with a tile of "one" whose data is the text `data`, as
    each batch route reads it."""
    tile_text = '{"tileid": "t", "nodegroup_id": "one", "resourceinstance_id": "res", "data": %s}' % data
    instance = '{"graph_id": "%s", "resourceinstanceid": "res", "name": "n", "descriptors": {}}'
    plain = '{"resourceinstance": %s, "tiles": [%s]}'
    return {
        "text": plain % (instance % GRAPH_ID, tile_text),
        "value": plain[:-1] % (instance % GRAPH_ID, tile_text) + ', "business_data": 0}',
        "bare": '{"graph_id": "%s", "resourceinstanceid": "res", "tiles": [%s]}' % (GRAPH_ID, tile_text),
        "no plan": plain % (instance % NO_PLAN_ID, tile_text),
    }


@pytest.mark.parametrize("data, message, one", REPEATED_DATA)
def test_strict_refuses_a_key_repeated_in_the_resource_text_on_every_route(data, message, one):
    for form, text in repeated_forms(data).items():
        lenient = brintel.batch_tiles_to_trees("[" + text + "]", strict=False)["results"][0]
        assert lenient["one"] == one, form
        with pytest.raises(ValueError) as refused:
            brintel.batch_tiles_to_trees("[" + text + "]", strict=True)
        assert str(refused.value) == message, form
        if form != "bare":
            # The single call has no strict mode: the lenient tree.
            assert brintel.tiles_to_json_tree(text) == lenient, form
