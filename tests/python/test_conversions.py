"""The single tree and tile conversions from Python: tiles_to_json_tree,
json_tree_to_tiles and resolve_labels_in_tree, on a small hand-built graph,
with label resolution through a reference-data cache."""

import json
import re
import subprocess
import sys
import textwrap
import uuid

import pytest

import brintel
from conversion_model import GRAPH_ID, edge, graph_json, node, resource

REF = "0d2f5b9e-1111-4111-8111-111111111111"


@pytest.fixture(scope="module", autouse=True)
def graph():
    brintel.register_graph(graph_json())
    return GRAPH_ID


TILES = [
    {
        "tileid": "t-part-1",
        "nodegroup_id": "ng-part",
        "resourceinstance_id": "res-1",
        "sortorder": 1,
        "data": {"n-label": {"en": "B"}},
    },
    {
        "tileid": "t-name",
        "nodegroup_id": "ng-name",
        "resourceinstance_id": "res-1",
        "sortorder": 0,
        "data": {"n-text": {"en": "Ann House"}},
    },
    {
        "tileid": "t-part-0",
        "nodegroup_id": "ng-part",
        "resourceinstance_id": "res-1",
        "sortorder": 0,
        "data": {"n-label": {"en": "A"}},
    },
    {
        "tileid": "t-ref",
        "nodegroup_id": "ng-ref",
        "resourceinstance_id": "res-1",
        "parenttile_id": "t-part-0",
        "sortorder": 0,
        "data": {"ng-ref": [{"resourceId": REF}]},
    },
]

TREE = {
    "graph_id": GRAPH_ID,
    "name": {"name_text": {"en": "Ann House"}},
    "part": [{"part_label": {"en": "A"}, "part_ref": [[{"resourceId": REF}]]}, {"part_label": {"en": "B"}}],
    "resourceinstanceid": "res-1",
}


def test_tiles_to_tree_and_back():
    tree = brintel.tiles_to_json_tree(json.dumps(resource(TILES)))
    assert tree == TREE
    assert list(tree) == sorted(tree)

    out = brintel.json_tree_to_tiles(json.dumps(tree), "res-1", GRAPH_ID)
    (res,) = out["business_data"]["resources"]
    # Records come with their keys in declaration order, as json.loads gives
    # them from the records' compact text; a tile's data with sorted keys.
    assert list(res) == ["resourceinstance", "tiles", "metadata", "tiles_loaded"]
    assert list(res["resourceinstance"]) == ["descriptors", "graph_id", "name", "resourceinstanceid"]
    assert list(res["resourceinstance"]["descriptors"]) == ["name", "slug"]
    tile_keys = [
        "data",
        "nodegroup_id",
        "resourceinstance_id",
        "tileid",
        "parenttile_id",
        "provisionaledits",
        "sortorder",
    ]
    for tile in res["tiles"]:
        assert list(tile) == [k for k in tile_keys if k in tile]
        assert list(tile["data"]) == sorted(tile["data"])
    assert res["resourceinstance"] == {
        "descriptors": {"name": "Ann House", "slug": "ann-house"},
        "graph_id": GRAPH_ID,
        "name": "Ann House",
        "resourceinstanceid": "res-1",
    }
    assert sorted(json.dumps(t["data"], sort_keys=True) for t in res["tiles"]) == sorted(
        json.dumps(t["data"], sort_keys=True) for t in TILES
    )
    assert brintel.tiles_to_json_tree(json.dumps(res)) == dict(TREE, _name="Ann House", _slug="ann-house")


def chain_graph_json(graph_id, depth, listings):
    """A chain of `depth` nodegroups below the root, each edge listed `listings` times."""
    ids = [f"c{i}" for i in range(depth)]
    nodes = [node("r", "root", "Root", "semantic", None)]
    nodes += [node(i, i, i.upper(), "semantic", i) for i in ids] + [node("leaf", "leaf", "Leaf", "string", ids[-1])]
    pairs = list(zip(["r"] + ids, ids + ["leaf"]))
    edges = [dict(edge(a, b), edgeid=f"{a}>{b}#{k}") for a, b in pairs for k in range(listings)]
    nodegroups = [{"nodegroupid": i, "cardinality": "1", "parentnodegroup_id": p} for p, i in zip([None] + ids, ids)]
    return json.dumps(
        {
            "graphid": graph_id,
            "name": {"en": "Chain"},
            "root": nodes[0],
            "nodes": nodes,
            "nodegroups": nodegroups,
            "edges": edges,
        }
    )


def test_an_edge_listed_twice_is_followed_once():
    # Following each listing of an edge would repeat the child's branch: two to
    # the power of the chain's depth in time and, from a tree, in tiles.
    depth = 12
    tree = {"leaf": "x"}
    for i in reversed(range(depth)):
        tree = {f"c{i}": tree}
    got = {}
    for listings in (1, 2):
        graph_id = f"6f1c2d3e-0000-4000-8000-00000000c{listings:03d}"
        brintel.register_graph(chain_graph_json(graph_id, depth, listings))
        out = brintel.json_tree_to_tiles(json.dumps(tree), "res-1", graph_id)
        (res,) = out["business_data"]["resources"]
        assert len(res["tiles"]) == depth
        res["tiles"].sort(key=lambda t: t["nodegroup_id"])
        back = brintel.tiles_to_json_tree(json.dumps(res))
        text = json.dumps([res, back], sort_keys=True).replace(graph_id, "G")
        names = {}
        got[listings] = re.sub(
            r"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}",
            lambda m: names.setdefault(m.group(0), f"T{len(names)}"),
            text,
        )
    assert got[2] == got[1]


def test_bare_tiles_get_computed_descriptors():
    tree = brintel.tiles_to_json_tree(json.dumps({"graph_id": GRAPH_ID, "resourceinstanceid": "r9", "tiles": TILES}))
    assert tree["_name"] == "Ann House" and tree["_slug"] == "ann-house" and tree["resourceinstanceid"] == "r9"
    # A "tiles" member that is not a list gives a resource without tiles and a random id.
    bare = brintel.tiles_to_json_tree(json.dumps({"graph_id": GRAPH_ID, "tiles": "x"}))
    assert set(bare) == {"graph_id", "resourceinstanceid"}
    uuid.UUID(bare["resourceinstanceid"])


@pytest.mark.parametrize(
    "bad, message",
    [
        ({"x": 1}, "Failed to parse tiles: missing field `nodegroup_id`"),
        (None, "Failed to parse tiles: invalid type: null, expected struct StaticTile"),
        ("tile", 'Failed to parse tiles: invalid type: string "tile", expected struct StaticTile'),
    ],
)
def test_a_tile_that_does_not_read_fails_the_bare_form(bad, message):
    # One tile that does not read must not take the good ones with it: the
    # call fails, as the batch does for the same resource.
    resource = {"graph_id": GRAPH_ID, "resourceinstanceid": "r9", "tiles": [*TILES, bad]}
    with pytest.raises(ValueError) as single:
        brintel.tiles_to_json_tree(json.dumps(resource))
    assert str(single.value) == message
    batch = brintel.batch_tiles_to_trees(json.dumps([resource]), strict=False)
    assert batch["errors"] == ["Resource 0: " + str(single.value)]


def test_tiles_wrapper_keys_are_the_interned_strs():
    # Every result's wrapper holds the same two key objects.
    out = brintel.json_tree_to_tiles(json.dumps(TREE), "r", GRAPH_ID)
    for wrapper in (out, out["business_data"]):
        (key,) = wrapper
        assert key is sys.intern(key)


@pytest.mark.parametrize(
    "value, error, message",
    [
        ("{", ValueError, "Failed to parse resource: EOF while parsing an object at line 1 column 1"),
        ('{"resourceinstance": {"graph_id": 5}, "graph_id": "g"}', ValueError, "Missing graph_id in resource"),
        ('{"tiles": []}', ValueError, "Missing graph_id in resource"),
        ("[1]", ValueError, "Missing graph_id in resource"),
        ('{"graph_id": "nope"}', KeyError, "Graph 'nope' not registered. Call register_graph() first."),
        (
            '{"resourceinstance": {"resourceinstanceid": "r"}, "graph_id": "' + GRAPH_ID + '"}',
            ValueError,
            "Input must be BusinessDataWrapper or StaticResource",
        ),
        (
            '{"resourceinstance": {"graph_id": "' + GRAPH_ID + '", "resourceinstanceid": "r"}}',
            ValueError,
            "Resource has no tiles",
        ),
        # Values under keys the resource does not know are refused as the JSON
        # reader refuses them anywhere.
        (
            '{"resourceinstance": {"graph_id": "' + GRAPH_ID + '", "resourceinstanceid": "r"}, "tiles": [], '
            '"note": "\\ud800"}',
            ValueError,
            "Failed to parse resource: unexpected end of hex escape at line 1 column 131",
        ),
        (
            '{"resourceinstance": {"graph_id": "' + GRAPH_ID + '", "resourceinstanceid": "r"}, "tiles": [], '
            '"note": ["\\udc00"]}',
            ValueError,
            "Failed to parse resource: lone leading surrogate in hex escape at line 1 column 131",
        ),
        (
            '{"resourceinstance": {"graph_id": "' + GRAPH_ID + '", "resourceinstanceid": "r", "extra": [-1e999]}, '
            '"tiles": []}',
            ValueError,
            "Failed to parse resource: number out of range",
        ),
    ],
)
def test_tiles_to_json_tree_errors(value, error, message):
    with pytest.raises(error) as info:
        brintel.tiles_to_json_tree(value)
    assert info.value.args[0].startswith(message)


def test_tree_ids_and_scopes():
    tree = dict(TREE, resourceinstanceid="other", graph_id="other")
    out = brintel.json_tree_to_tiles(json.dumps(tree), "given", GRAPH_ID, id_key="k", scopes='{"s": 1}')
    (res,) = out["business_data"]["resources"]
    assert res["resourceinstance"]["resourceinstanceid"] == "given"
    assert res["resourceinstance"]["graph_id"] == GRAPH_ID
    assert res["__scopes"] == {"s": 1}
    assert all(t["resourceinstance_id"] == "given" for t in res["tiles"])
    nulled = brintel.json_tree_to_tiles(json.dumps(TREE), "r", GRAPH_ID, scopes="null")
    assert nulled["business_data"]["resources"][0]["__scopes"] is None

    # An array of trees: ids are not stamped; the id key applies to each.
    two = brintel.json_tree_to_tiles(
        json.dumps([{"name": {"name_text": "a"}}, {"name": {"name_text": "b"}}]), "ignored", GRAPH_ID, id_key="k"
    )
    ids = [r["resourceinstance"]["resourceinstanceid"] for r in two["business_data"]["resources"]]
    assert ids[0] == ids[1] != "ignored"


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        (dict(tree_json="{"), ValueError, "Failed to parse tree: "),
        (dict(scopes="{"), ValueError, "Failed to parse scopes: "),
        (dict(graph_id="nope"), KeyError, "Graph 'nope' not registered. Call register_graph() first."),
        (dict(tree_json='{"nope": 1}'), ValueError, "Unknown field 'nope' not found in graph aliases"),
        (
            dict(tree_json='{"name": {"name_type": "stone"}}'),
            ValueError,
            "Coercion error for 'name_type' (concept): Concept value must be a UUID, got 'stone'",
        ),
        (dict(tree_json="5"), ValueError, "Input must be array of tree objects or single tree object"),
        (dict(strict=None), TypeError, "argument 'strict'"),
        (dict(from_camel=1), TypeError, "argument 'from_camel'"),
        (dict(rdm_cache=5), TypeError, "argument 'rdm_cache'"),
        # A cache given is read only after the text, the scopes and the graph.
        (dict(tree_json="{", rdm_cache=5), ValueError, "Failed to parse tree: "),
        (dict(scopes="{", rdm_cache=5), ValueError, "Failed to parse scopes: "),
        (dict(graph_id="nope", rdm_cache=5), KeyError, "Graph 'nope' not registered."),
    ],
)
def test_json_tree_to_tiles_errors(kwargs, error, message):
    args = dict(tree_json=json.dumps(TREE), resource_id="r", graph_id=GRAPH_ID)
    args.update(kwargs)
    with pytest.raises(error) as info:
        brintel.json_tree_to_tiles(**args)
    assert info.value.args[0].startswith(message)


def labels_cache():
    cache = brintel.NativeRdmCache()
    cache.add_collection_from_json(
        "coll-types", json.dumps([{"id": "7a7a7a7a-2222-4222-8222-222222222222", "prefLabel": {"en": "Primary"}}])
    )
    return cache


def test_labels_resolve_through_the_given_or_the_global_cache():
    tree = {"name": {"name_type": "primary", "name_text": "x"}}
    concept = "7a7a7a7a-2222-4222-8222-222222222222"

    def type_value(out):
        (tile,) = [t for t in out["business_data"]["resources"][0]["tiles"] if t["nodegroup_id"] == "ng-name"]
        return tile["data"].get("n-type")

    brintel.clear_global_rdm_cache()
    with pytest.raises(ValueError, match="Coercion error for 'name_type'"):
        brintel.json_tree_to_tiles(json.dumps(tree), "r", GRAPH_ID)
    assert type_value(brintel.json_tree_to_tiles(json.dumps(tree), "r", GRAPH_ID, rdm_cache=labels_cache())) == concept
    assert json.loads(brintel.resolve_labels_in_tree(json.dumps(tree), GRAPH_ID, labels_cache())) == {
        "name": {"name_text": "x", "name_type": concept}
    }
    # Without any cache the tree comes back rewritten, unresolved.
    assert brintel.resolve_labels_in_tree('{"name": {"name_type": "primary"}, "a": 1}', GRAPH_ID) == (
        '{"a":1,"name":{"name_type":"primary"}}'
    )
    brintel.set_global_rdm_cache(labels_cache())
    try:
        assert type_value(brintel.json_tree_to_tiles(json.dumps(tree), "r", GRAPH_ID)) == concept
        with pytest.raises(ValueError) as info:
            brintel.resolve_labels_in_tree('{"name": {"name_type": "nope"}}', GRAPH_ID, strict=True)
        assert info.value.args[0] == (
            "Failed to resolve labels:\n  Label 'nope' not found in collection 'coll-types' for field 'name_type'"
        )
        with pytest.raises(ValueError, match="^Failed to resolve labels:"):
            brintel.json_tree_to_tiles('{"name": {"name_type": "nope"}}', "r", GRAPH_ID)
        # Lenient: the label stays and reaches the conversion, which leaves the
        # refused value out.
        assert (
            type_value(
                brintel.json_tree_to_tiles(
                    '{"name": {"name_type": "nope", "name_text": "x"}}', "r", GRAPH_ID, strict=False
                )
            )
            is None
        )
    finally:
        brintel.clear_global_rdm_cache()


def test_a_given_cache_wins_over_the_global_cache():
    tree = json.dumps({"name": {"name_type": "primary", "name_text": "x"}})
    other = brintel.NativeRdmCache()
    other.add_collection_from_json(
        "coll-types", json.dumps([{"id": "9b9b9b9b-3333-4333-8333-333333333333", "prefLabel": {"en": "Primary"}}])
    )
    brintel.set_global_rdm_cache(other)
    try:
        out = brintel.json_tree_to_tiles(tree, "r", GRAPH_ID, rdm_cache=labels_cache())
        (tile,) = [t for t in out["business_data"]["resources"][0]["tiles"] if t["nodegroup_id"] == "ng-name"]
        assert tile["data"]["n-type"] == "7a7a7a7a-2222-4222-8222-222222222222"
        assert json.loads(brintel.resolve_labels_in_tree(tree, GRAPH_ID, labels_cache()))["name"]["name_type"] == (
            "7a7a7a7a-2222-4222-8222-222222222222"
        )
        assert json.loads(brintel.resolve_labels_in_tree(tree, GRAPH_ID))["name"]["name_type"] == (
            "9b9b9b9b-3333-4333-8333-333333333333"
        )
    finally:
        brintel.clear_global_rdm_cache()


def tiles_outcome(call):
    """The resources a conversion gives with tile ids named by their order, or
    the error it raises."""
    try:
        out = call()
    except ValueError as e:
        return ("error", str(e))
    names = {}
    for r in out["business_data"]["resources"]:
        for t in r["tiles"]:
            names.setdefault(t["tileid"], f"tile-{len(names)}")
    text = json.dumps(out)
    for tile_id, name in names.items():
        text = text.replace(tile_id, name)
    return ("ok", text)


@pytest.mark.parametrize(
    "tree",
    [
        '{"name": {"name_type": "primary", "name_text": "x"}}',
        '{"name": {"name_type": " PRIMARY ", "name_text": "x"}}',
        '{"name": {"name\\u005ftype": "Primary", "name_text": "x"}}',
        '{"name": {"name_type": ["Primary", "nope"], "name_text": "x"}}',
        '{"name": {"name_type": "7a7a7a7a-2222-4222-8222-222222222222"}}',
        '{"name": {"name_type": "nope", "name_text": "x"}}',
        # Keys in byte order: both missing labels reported, "a" first.
        '{"name": {"name_type": "zz"}, "a": {"name_type": "yy"}}',
        # A repeated key: the last counts.
        '{"name": {"name_type": "nope", "name_type": "primary", "name_text": "x"}}',
        '{"name": {"name_type": "primary", "name_type": "nope", "name_text": "x"}}',
        # Labels inside another node's value, or under a key the graph lacks.
        '{"name": {"name_text": {"en": {"name_type": "primary"}}}}',
        '{"name": {"name_text": "x"}, "part": [{"part_label": [[{"name_type": "primary"}], 5]}]}',
        '{"name_type": "primary", "name": {"name_text": "x"}}',
        # Ids alone, and labels after them deeper down, past empty containers,
        # beside non-texts, escaped, in long lists and deep within other values.
        '{"name": {"name_type": ["7a7a7a7a-2222-4222-8222-222222222222", []], "name_text": "x"}}',
        '{"name": {"name_type": [[], {}, ["7a7a7a7a-2222-4222-8222-222222222222", "primary"]]}}',
        '{"name": {"name_type": "7a7a7a7a-2222-4222-8222-222222222222",'
        ' "name_text": {"en": {"value": "x"}, "z": [{}, {"name_type": [[], ["primary"]]}]}}}',
        '{"name": {"name_type": [1, null, true, "", "pr\\u0069mary", {"a": 2}], "name_text": "x"}}',
        '{"name": {"name_type": [' + ", ".join(['"primary"', '"nope"', '"Primary"'] * 12) + '], "name_text": "x"}}',
        # Lists of texts under the alias in several of a branch's objects.
        '{"name": [{"name_type": ["primary", "nope"], "name_text": "x"}, {"name_type": ["Primary"]}, {"name_type": []}]}',
        '{"name": {"name_text": ' + '[{"name_type": ' * 30 + '"primary"' + "}]" * 30 + "}}",
        # Texts under a concept's alias inside other values that are no labels
        # (a file's or a feature's "type").
        '{"name": {"name_text": [{"name_type": "image/jpeg", "url": "/f"}]},'
        ' "part": [{"part_label": {"name_type": "Feature", "geometry": {"name_type": "Point"}}}]}',
        # An object with "_value" is entered only through it: its siblings stay.
        '{"name": {"_value": {"name_type": "primary"}, "name_type": "primary", "name_text": "x"}}',
        '{"name": {"name_type": {"_value": "primary", "x": "nope"}, "name_text": "x"}}',
        '{"_value": {"name_type": "nope"}, "name": {"name_type": "primary"}}',
        '{"name": {"name_text": [{"x": {"_value": {"name_type": "primary"}, "name_type": "nope"}},'
        ' {"name_type": "primary"}]}}',
        '{"name": {"name_text": {"_value": "x", "name_type": "nope"}}}',
        # Not one object: the whole tree as parsed.
        '[{"name": {"name_type": "primary", "name_text": "x"}}]',
        '{"name": {"name_type": "primary"}} x',
    ],
)
@pytest.mark.parametrize("strict", [False, True])
@pytest.mark.parametrize("where", ["given", "global"])
def test_labels_resolve_as_in_the_resolved_tree(tree, strict, where):
    """A conversion with a cache gives what the same conversion without one
    gives for the tree resolve_labels_in_tree makes (its error, when it
    fails); strict, a repeated key whose labels resolve is then refused (the
    resolved tree holds it once)."""
    brintel.clear_global_rdm_cache()
    try:
        resolved = brintel.resolve_labels_in_tree(tree, GRAPH_ID, labels_cache(), strict=strict)
    except ValueError as e:
        expected = ("error", str(e))
    else:
        expected = tiles_outcome(lambda: brintel.json_tree_to_tiles(resolved, "r", GRAPH_ID, strict=strict))
        if strict and '"name_type": "nope", "name_type"' in tree:
            expected = (
                "error",
                "Field 'name_type' appears twice in 'name': only the last is read, so the value before it would "
                "be lost; give it once",
            )
    if where == "global":
        brintel.set_global_rdm_cache(labels_cache())
        kwargs = {}
    else:
        kwargs = {"rdm_cache": labels_cache()}
    try:
        got = tiles_outcome(lambda: brintel.json_tree_to_tiles(tree, "r", GRAPH_ID, strict=strict, **kwargs))
    finally:
        brintel.clear_global_rdm_cache()
    assert got == expected


def test_unknown_datatypes_without_extension_handlers():
    # A fresh interpreter: no extension handler may be registered.
    code = textwrap.dedent(f"""
        import json, brintel, sys
        sys.path.insert(0, {str(__import__("pathlib").Path(__file__).parent)!r})
        from conversion_model import graph_json
        brintel.register_graph(graph_json(name_datatype="reference"))
        try:
            brintel.json_tree_to_tiles('{{"name": {{"name_text": "x"}}}}', "r", {GRAPH_ID!r})
        except ValueError as e:
            print(e)
        out = brintel.json_tree_to_tiles('{{"name": {{"name_text": "x"}}}}', "r", {GRAPH_ID!r}, strict=False)
        print(json.dumps(out["business_data"]["resources"][0]["tiles"][0]["data"]))
    """)
    out = subprocess.run([sys.executable, "-c", code], check=True, capture_output=True, text=True).stdout.splitlines()
    assert out == [
        "Unknown datatype 'reference' for node 'name_text'. If this is an extension type (e.g. "
        "'reference'), ensure the extension is imported and skip_extensions is not set.",
        '{"n-text": "x"}',
    ]


def test_hostile_arguments():
    class Weird(str):
        pass

    assert brintel.tiles_to_json_tree(Weird(json.dumps(resource(TILES)))) == TREE
    with pytest.raises(TypeError):
        brintel.tiles_to_json_tree(b"{}")
    deep = "[" * 100000 + "]" * 100000
    with pytest.raises(ValueError, match="recursion limit exceeded"):
        brintel.json_tree_to_tiles(deep, "r", GRAPH_ID)


def test_corpus_resources_convert_through_python(corpus):
    graphs = {}
    for path in sorted((corpus / "arches" / "graph").glob("*.json")):
        try:
            graphs[brintel.register_graph(path.read_text())] = path.name
        except ValueError:
            pass
    converted = 0
    for path in sorted((corpus / "arches" / "business").glob("*.json")):
        for res in json.loads(path.read_text())["business_data"]["resources"]:
            if res["resourceinstance"]["graph_id"] not in graphs:
                continue
            tree = brintel.tiles_to_json_tree(json.dumps(res))
            out = brintel.json_tree_to_tiles(
                json.dumps(tree), tree["resourceinstanceid"], tree["graph_id"], strict=False
            )
            assert (
                brintel.tiles_to_json_tree(json.dumps(out["business_data"]["resources"][0]))["graph_id"]
                == (res["resourceinstance"]["graph_id"])
            )
            converted += 1
    assert converted > 1000


def test_resolve_labels_and_needed_collections():
    graph = json.loads(graph_json())
    for n in graph["nodes"]:
        if n["alias"] == "part_label":
            n["datatype"], n["config"] = "reference", {"controlledList": "coll-refs"}
    graph_text = json.dumps(graph)
    tree = json.dumps({"name": {"name_type": "primary"}, "part": [{"part_label": "x"}]})
    concept = "7a7a7a7a-2222-4222-8222-222222222222"

    resolved, needed = brintel.resolve_labels(tree, graph_text, labels_cache())
    assert json.loads(resolved) == {"name": {"name_type": concept}, "part": [{"part_label": "x"}]}
    assert needed == ["coll-types"]
    assert brintel.get_needed_collections(tree, graph_text) == ["coll-types"]
    assert sorted(brintel.get_needed_collections(tree, graph_text, ["concept", "reference"])) == [
        "coll-refs",
        "coll-types",
    ]
    # Nothing resolvable: the tree text comes back as given.
    assert brintel.resolve_labels(tree, graph_text, labels_cache(), []) == (tree, [])
    assert brintel.resolve_labels(tree, graph_text, labels_cache(), config_keys=[]) == (tree, [])
    with pytest.raises(ValueError) as info:
        brintel.resolve_labels(tree, graph_text, labels_cache(), ["concept", "reference"], strict=True)
    assert info.value.args[0] == (
        "Failed to resolve labels:\n  Label 'x' not found in collection 'coll-refs' for field 'part_label'"
    )


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: brintel.resolve_labels("{", "{", labels_cache()), "Failed to parse tree JSON: "),
        (lambda: brintel.resolve_labels("{}", "[", labels_cache()), "Failed to parse graph JSON: "),
        (lambda: brintel.get_needed_collections("{", "{}"), "Invalid tree JSON: "),
        (lambda: brintel.get_needed_collections("{}", "{"), "Invalid graph JSON: "),
    ],
)
def test_label_function_errors(call, message):
    with pytest.raises(ValueError) as info:
        call()
    assert info.value.args[0].startswith(message)
    with pytest.raises(TypeError):
        brintel.resolve_labels("{}", "{}", "not a cache")
    with pytest.raises(TypeError):
        brintel.get_needed_collections("{}", "{}", "concept")


def test_hostile_list_arguments():
    class Lying(list):
        def __len__(self):
            return 10**12

    # The length is believed only as far as the items go: a clear error.
    with pytest.raises(IndexError):
        brintel.get_needed_collections("{}", graph_json(), Lying(["concept"]))
    cyclic = []
    cyclic.append(cyclic)
    with pytest.raises(TypeError):
        brintel.get_needed_collections("{}", graph_json(), cyclic)


FILES_GRAPH_ID = "6f1c2d3e-0000-4000-8000-0000000000b2"


def files_graph_json():
    """A concept node aliased "type" beside a file list with a concept child
    and GeoJSON nodes, whose values hold "type" members of their own, and a
    concept-list node whose alias has a camel form of its own ("nameType")."""

    def n(nodeid, alias, datatype, config=None):
        return {**node(nodeid, alias, alias, datatype, nodeid, config), "graph_id": FILES_GRAPH_ID}

    root = {**node("r2", "root", "Root", "semantic", None), "graph_id": FILES_GRAPH_ID}
    kind = {**n("n-kind", "kind", "concept", {"rdmCollection": "coll-types"}), "nodegroup_id": "ng-files"}
    groups = ("ng-type", "ng-files", "ng-geo", "ng-place-geo", "ng-name-type")
    nodes = [
        root,
        n("ng-type", "type", "concept", {"rdmCollection": "coll-types"}),
        n("ng-files", "files", "file-list"),
        kind,
        n("ng-geo", "geo", "geojson-feature-collection"),
        n("ng-place-geo", "place_geo", "geojson-feature-collection"),
        n("ng-name-type", "name_type", "concept-list", {"rdmCollection": "coll-types"}),
    ]
    return json.dumps(
        {
            "graphid": FILES_GRAPH_ID,
            "name": {"en": "Files"},
            "root": root,
            "nodes": nodes,
            "nodegroups": [{"nodegroupid": g, "cardinality": "1"} for g in groups],
            "edges": [{**edge("r2", g), "graph_id": FILES_GRAPH_ID} for g in groups]
            + [{**edge("ng-files", "n-kind"), "graph_id": FILES_GRAPH_ID}],
        }
    )


GEO = {
    "type": "FeatureCollection",
    "features": [{"type": "Feature", "geometry": {"type": "Point", "coordinates": [1, 2]}}],
}
PRIMARY = "7a7a7a7a-2222-4222-8222-222222222222"


@pytest.mark.parametrize(
    "tree, resolved, needed, missing",
    [
        (
            {"type": "primary", "files": [[{"type": "image/jpeg", "name": "a"}]], "geo": GEO},
            {"type": PRIMARY, "files": [[{"type": "image/jpeg", "name": "a"}]], "geo": GEO},
            ["coll-types"],
            None,
        ),
        # A label under another node's "type" stays.
        (
            {"files": [[{"type": "primary"}]], "geo": {**GEO, "type": "primary"}},
            {"files": [[{"type": "primary"}]], "geo": {**GEO, "type": "primary"}},
            [],
            None,
        ),
        # The file list's child is resolved; its own value under "_" is not.
        (
            {"files": {"kind": "primary", "_": [{"type": "text/plain"}]}},
            {"files": {"kind": PRIMARY, "_": [{"type": "text/plain"}]}},
            ["coll-types"],
            None,
        ),
        (
            {"type": "nope", "files": {"kind": "other", "_": [{"type": "text/plain"}]}},
            {"type": "nope", "files": {"kind": "other", "_": [{"type": "text/plain"}]}},
            ["coll-types"],
            "Failed to resolve labels:\n  Label 'other' not found in collection 'coll-types' for field 'kind'\n"
            "  Label 'nope' not found in collection 'coll-types' for field 'type'",
        ),
    ],
)
def test_texts_inside_other_nodes_values_are_not_labels(tree, resolved, needed, missing):
    brintel.register_graph(files_graph_json())
    text, graph_text = json.dumps(tree), files_graph_json()
    assert json.loads(brintel.resolve_labels_in_tree(text, FILES_GRAPH_ID, labels_cache())) == resolved
    assert json.loads(brintel.resolve_labels(text, graph_text, labels_cache())[0]) == resolved
    assert brintel.get_needed_collections(text, graph_text) == needed
    for strict in (False, True):
        if strict and missing:
            for call in (
                lambda: brintel.resolve_labels_in_tree(text, FILES_GRAPH_ID, labels_cache(), strict=True),
                lambda: brintel.resolve_labels(text, graph_text, labels_cache(), strict=True),
                lambda: brintel.json_tree_to_tiles(text, "r", FILES_GRAPH_ID, rdm_cache=labels_cache()),
            ):
                with pytest.raises(ValueError) as info:
                    call()
                assert info.value.args[0] == missing
            continue
        assert json.loads(brintel.resolve_labels_in_tree(text, FILES_GRAPH_ID, labels_cache(), strict=strict)) == (
            resolved
        )
        # The conversion reading labels as it reads the tree gives what the
        # resolved tree gives.
        assert tiles_outcome(
            lambda: brintel.json_tree_to_tiles(text, "r", FILES_GRAPH_ID, strict=strict, rdm_cache=labels_cache())
        ) == tiles_outcome(lambda: brintel.json_tree_to_tiles(json.dumps(resolved), "r", FILES_GRAPH_ID, strict=strict))


def geometry_types_cache():
    """The labels cache with the GeoJSON type names as concepts of the same
    collection, so that a walk taking them for labels would find them."""
    cache = brintel.NativeRdmCache()
    cache.add_collection_from_json(
        "coll-types",
        json.dumps(
            [{"id": PRIMARY, "prefLabel": {"en": "Primary"}}]
            + [
                {"id": str(uuid.uuid5(uuid.NAMESPACE_URL, name)), "prefLabel": {"en": name}}
                for name in ("Feature", "Point", "Polygon")
            ]
        ),
    )
    return cache


def snake_keys(tree):
    return {{"placeGeo": "place_geo", "nameType": "name_type"}.get(k, k): v for k, v in tree.items()}


POINT = str(uuid.uuid5(uuid.NAMESPACE_URL, "Point"))


@pytest.mark.parametrize(
    "tree, data, missing",
    [
        # The GeoJSON value under a camel-case key stays whole; the labels of
        # the concept nodes beside it are resolved under either form of key.
        (
            {"placeGeo": GEO, "type": "Point", "nameType": ["primary", "Polygon"]},
            {
                "ng-place-geo": GEO,
                "ng-type": POINT,
                "ng-name-type": [PRIMARY, str(uuid.uuid5(uuid.NAMESPACE_URL, "Polygon"))],
            },
            None,
        ),
        (
            {"placeGeo": {**GEO, "type": "Point"}, "nameType": ["primary"]},
            {"ng-place-geo": {**GEO, "type": "Point"}, "ng-name-type": [PRIMARY]},
            None,
        ),
        # A label not found is reported under the node's alias (lenient: the
        # list holding it is refused and left out, as under the alias).
        (
            {"nameType": ["primary", "nope"], "placeGeo": GEO},
            {"ng-place-geo": GEO},
            "Failed to resolve labels:\n  Label 'nope' not found in collection 'coll-types' for field 'name_type'",
        ),
    ],
)
@pytest.mark.parametrize("strict", [False, True])
@pytest.mark.parametrize("where", ["given", "global"])
def test_camel_case_keys_name_the_nodes_labels_are_read_for(tree, data, missing, strict, where):
    """With camel-case keys and a cache, labels are found under the keys the
    conversion reads as concept nodes, and the values of other nodes are left
    alone: the same tiles, or the same error, as the snake-case tree gives."""
    brintel.register_graph(files_graph_json())
    brintel.clear_global_rdm_cache()
    kwargs = {"rdm_cache": geometry_types_cache()} if where == "given" else {}
    if where == "global":
        brintel.set_global_rdm_cache(geometry_types_cache())
    try:

        def convert(t, from_camel):
            return brintel.json_tree_to_tiles(
                json.dumps(t), "r", FILES_GRAPH_ID, from_camel=from_camel, strict=strict, **kwargs
            )

        expected = tiles_outcome(lambda: convert(snake_keys(tree), False))
        assert tiles_outcome(lambda: convert(tree, True)) == expected
        if strict and missing:
            assert expected == ("error", missing)
            return
        tiles = convert(tree, True)["business_data"]["resources"][0]["tiles"]
        assert {k: v for t in tiles for k, v in t["data"].items()} == data
    finally:
        brintel.clear_global_rdm_cache()


PERSON = "arches-for-science__arches_for_science__pkg__graphs__resource_models__Person.json"
GENDER = "83cf1bdc-bfb4-11e9-8f51-a4d18cec433a"  # a concept-list node with a child
GENDER_META = "732f489c-c05b-11e9-8d3d-a4d18cec433a"
GENDER_COLLECTION = "5a9349ec-e6fa-4e19-9343-058749886697"
FEMALE = str(uuid.uuid5(uuid.NAMESPACE_URL, "Female"))
NOT_A_UUID = (
    "Coercion error for 'gender' (concept-list): Concept list errors: [0]: Concept value must be a UUID, got 'Female'"
)
NOT_FOUND = (
    f"Failed to resolve labels:\n  Label 'Female' not found in collection '{GENDER_COLLECTION}' for field 'gender'"
)


@pytest.fixture
def person_graph(corpus):
    return brintel.register_graph((corpus / "arches" / "graph" / PERSON).read_text())


def gender_cache(label):
    cache = brintel.NativeRdmCache()
    cache.add_collection_from_json(GENDER_COLLECTION, json.dumps([{"id": FEMALE, "prefLabel": {"en": label}}]))
    return cache


# The node's own value given bare, or under "_" as a node with children
# keeps it (beside a child, with the child's key in either case form).
GENDER_FORMS = [
    {"gender": ["Female"]},
    {"gender": {"_": ["Female"]}},
    {"gender": {"_": ["Female"], "gender_meta_type": FEMALE}},
]


@pytest.mark.parametrize("tree", GENDER_FORMS)
@pytest.mark.parametrize("from_camel", [False, True])
@pytest.mark.parametrize(
    "cache_label, strict_outcome, lenient_outcome",
    [
        ("Female", [FEMALE], [FEMALE]),
        ("Male", NOT_FOUND, None),
        (None, NOT_A_UUID, None),
    ],
)
@pytest.mark.parametrize("strict", [True, False])
def test_an_own_value_under_underscore_resolves_as_given_bare(
    person_graph, tree, from_camel, cache_label, strict_outcome, lenient_outcome, strict
):
    if from_camel and "gender_meta_type" in tree["gender"]:
        tree = {"gender": {"_": ["Female"], "genderMetaType": FEMALE}}
    kwargs = {"rdm_cache": gender_cache(cache_label)} if cache_label else {}
    brintel.clear_global_rdm_cache()
    expected = strict_outcome if strict else lenient_outcome
    call = lambda: brintel.json_tree_to_tiles(
        json.dumps(tree), "r", person_graph, strict=strict, from_camel=from_camel, **kwargs
    )
    if isinstance(expected, str):
        with pytest.raises(ValueError) as info:
            call()
        assert info.value.args == (expected,)
        return
    (tile,) = call()["business_data"]["resources"][0]["tiles"]
    assert tile["data"].get(GENDER) == expected
    if "_" in tree["gender"] and len(tree["gender"]) > 1:
        assert tile["data"][GENDER_META] == FEMALE


@pytest.mark.parametrize("tree", GENDER_FORMS[:2])
def test_batches_refuse_an_own_label_under_underscore_as_given_bare(person_graph, tree):
    # Batches resolve no labels: a label is no concept id, under "_" or not.
    with pytest.raises(ValueError) as info:
        brintel.batch_trees_to_tiles(json.dumps([tree]), person_graph, strict=True)
    assert info.value.args == (f"Strict mode error: Tree 0: {NOT_A_UUID}",)
    steps = list(brintel.TreeToTilesIterator([json.dumps(tree)], person_graph, strict=True))
    assert [step["error"] for step in steps] == [f"Tree 0: {NOT_A_UUID}"]
