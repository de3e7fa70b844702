"""A tile's "provisionaledits" as Arches stores it (an object keyed by the
editing user's id), or as a list, or none: every route reads it, trees are
what they are without it, and every route that writes tiles whole gives it
back as it was read."""

import json
import re

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import brintel
from resource_model import GRAPH_ID, TILES, node, register, resource

# One user's pending edit, as Arches keeps it under the user's id.
USER_EDIT = {"action": "update", "reviewer": None, "status": "review", "timestamp": "2024-05-01T10:00:00", "value": {}}
ARCHES_FORM = {"8d1c5b1e-3a4f-4c2b-9e7d-2f6a1b0c9d8e": USER_EDIT}

PERSON_GRAPH = "graph/arches-for-science__arches_for_science__pkg__graphs__resource_models__Person.json"
PERSON_DATA = "business/afs-demo-pkg__business_data__Person.json"

# The shapes a tile's "provisionaledits" takes: the member's value (MISSING
# for no member) and what a tile written whole holds for it (MISSING: no
# member).
MISSING = object()
SHAPES = [
    pytest.param(MISSING, MISSING, id="absent"),
    pytest.param(None, MISSING, id="null"),
    pytest.param([], [], id="empty list"),
    pytest.param([{"value": {"x": 1}}, "note", 3], [{"value": {"x": 1}}, "note", 3], id="list"),
    pytest.param({}, {}, id="empty object"),
    pytest.param(ARCHES_FORM, ARCHES_FORM, id="object keyed by user id"),
    pytest.param(
        {
            "1": {"value": {"n": [{"en": {"value": "A", "direction": "ltr"}}, None]}, "status": "approved"},
            "2": [[], {}],
        },
        {
            "1": {"value": {"n": [{"en": {"value": "A", "direction": "ltr"}}, None]}, "status": "approved"},
            "2": [[], {}],
        },
        id="nested values",
    ),
]


def compact(value):
    """A JSON value's compact text, keys in byte order: how the module writes one."""
    return json.dumps(value, separators=(",", ":"), sort_keys=True, ensure_ascii=False)


def with_edits(record, edits, index=0):
    """The record with tile `index` given `edits` (MISSING: without the member)."""
    record = json.loads(json.dumps(record))
    record["tiles"][index].pop("provisionaledits", None)
    if edits is not MISSING:
        record["tiles"][index]["provisionaledits"] = edits
    return record


def edits_of(tile):
    return tile.get("provisionaledits", MISSING)


def tree_both_ways(record):
    """tiles_to_json_tree of the record's text, straight and through a JSON
    value (a "business_data" member that is no resource list sends the text
    down the second way)."""
    text = json.dumps(record)
    return (brintel.tiles_to_json_tree(text), brintel.tiles_to_json_tree('{"business_data": 0, ' + text[1:]))


def whole_tiles_by_route(record, graph_id):
    """The first tile as each route that writes tiles whole gives it back."""
    text = json.dumps([record])
    rid = record["resourceinstance"]["resourceinstanceid"]
    out = {}
    registry = brintel.ResourceRegistry()
    registry.merge_from_resources(text, store_full=True)
    out["registry get_full"] = registry.get_full(rid)["tiles"][0]
    out["registry get_all_full"] = registry.get_all_full()[0]["tiles"][0]
    out["populate_caches"] = brintel.ResourceRegistry().populate_caches(text, graph_id, enrich_relationships=False)[
        "resources"
    ][0]["tiles"][0]
    merged = brintel.merge_resources(json.dumps([record, record]))["resource"]
    out["merge_resources"] = next(t for t in merged["tiles"] if t["tileid"] == record["tiles"][0]["tileid"])
    batch = brintel.batch_merge_resources([text, text])["resources"][0]
    out["batch_merge_resources"] = next(t for t in batch["tiles"] if t["tileid"] == record["tiles"][0]["tileid"])
    return out


def wrapper_tile(record, graph_id, root_alias):
    """The first tile as the instance wrapper's values give it back (text)."""
    first = record["tiles"][0]
    w = brintel.NativeResourceInstanceWrapperCore(graph_id)
    w.load_tiles(json.dumps(record["tiles"]))
    values = w.populate(False, [first["nodegroup_id"]], root_alias).get_values()
    for alias in sorted(values):
        for v in values[alias]:
            if v.tile_id == first["tileid"]:
                return v.get_tile_json()
    raise AssertionError("no value of the first tile")


def check_every_route(record, edits, kept, graph_id, root_alias):
    plain = with_edits(record, MISSING)
    edited = with_edits(record, edits)
    # The tree is what it is without the field, on every tiles-to-tree route.
    want_tree = brintel.tiles_to_json_tree(json.dumps(plain))
    for tree in tree_both_ways(edited):
        assert json.dumps(tree) == json.dumps(want_tree)
    rid = record["resourceinstance"]["resourceinstanceid"]
    bare = [
        brintel.tiles_to_json_tree(json.dumps({"graph_id": graph_id, "resourceinstanceid": rid, "tiles": r["tiles"]}))
        for r in (edited, plain)
    ]
    assert json.dumps(bare[0]) == json.dumps(bare[1])
    for strict in (True, False):
        batch = brintel.batch_tiles_to_trees(json.dumps([edited, plain]), strict=strict)
        assert batch["success"] and json.dumps(batch["results"]) == json.dumps([want_tree, want_tree])
    # Tiles written whole give it back as read.
    for route, tile in whole_tiles_by_route(edited, graph_id).items():
        assert edits_of(tile) == kept, route
        if kept is not MISSING:
            assert compact(tile["provisionaledits"]) == compact(kept), route
    text = wrapper_tile(edited, graph_id, root_alias)
    assert edits_of(json.loads(text)) == kept
    if kept is not MISSING:
        assert re.search(',"provisionaledits":' + re.escape(compact(kept)) + "[,}]", text)
    # A pseudo value reads the tile alone and writes it whole.
    value = brintel.NativePseudoValue(json.dumps(node("n-x", "x", "string", "ng")), json.dumps(edited["tiles"][0]))
    assert edits_of(json.loads(value.get_tile_json())) == kept


@pytest.fixture(scope="module")
def person(corpus):
    graph_id = brintel.register_graph((corpus / "arches" / PERSON_GRAPH).read_text())
    first = json.loads((corpus / "arches" / PERSON_DATA).read_text())["business_data"]["resources"][0]
    root = next(n for n in json.loads(brintel.get_graph_json(graph_id))["nodes"] if n.get("istopnode"))
    return graph_id, first, root["alias"]


def test_the_corpus_person_with_edits_as_arches_stores_them_reads_on_every_route(person):
    graph_id, first, root_alias = person
    check_every_route(first, ARCHES_FORM, ARCHES_FORM, graph_id, root_alias)


@pytest.mark.parametrize("edits, kept", SHAPES)
def test_each_shape_reads_on_every_route_and_comes_back_as_read(edits, kept):
    register()
    record = resource("res-1", TILES)
    check_every_route(record, edits, kept, GRAPH_ID, "root")


@pytest.mark.parametrize(
    "edits, message",
    [
        ('"x"', 'invalid type: string "x", expected a sequence'),
        ("7", "invalid type: integer `7`, expected a sequence"),
        ("false", "invalid type: boolean `false`, expected a sequence"),
    ],
)
def test_other_values_are_refused_as_before(edits, message):
    register()
    text = json.dumps([resource("res-1", TILES)])
    text = text.replace('"tileid": "t-name"', '"provisionaledits": %s, "tileid": "t-name"' % edits, 1)
    for call in (
        lambda: brintel.ResourceRegistry().merge_from_resources(text, store_full=True),
        lambda: brintel.merge_resources(text),
    ):
        with pytest.raises(ValueError) as e:
            call()
        assert message in e.value.args[0]
    with pytest.raises(ValueError):
        brintel.batch_tiles_to_trees(text)


# JSON values as the module reads them: integers within 64 bits, finite floats.
json_values = st.recursive(
    st.none()
    | st.booleans()
    | st.integers(-(2**63), 2**63 - 1)
    | st.floats(allow_nan=False, allow_infinity=False)
    | st.text(max_size=8),
    lambda inner: st.lists(inner, max_size=4) | st.dictionaries(st.text(max_size=6), inner, max_size=4),
    max_leaves=12,
)


@settings(max_examples=60, deadline=None)
@given(edits=st.lists(json_values, max_size=4) | st.dictionaries(st.text(max_size=12), json_values, max_size=4))
def test_generated_edits_come_back_as_read(edits):
    register()
    record = with_edits(resource("res-1", TILES), edits)
    for route, tile in whole_tiles_by_route(record, GRAPH_ID).items():
        assert compact(tile["provisionaledits"]) == compact(edits), route
