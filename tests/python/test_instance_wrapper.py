"""NativeResourceInstanceWrapperCore and its result classes; matches_semantic_child."""

import json

import pytest

import brintel
from resource_model import GRAPH_ID, TILES, graph, node, register, tile


@pytest.fixture
def wrapper():
    register()
    w = brintel.NativeResourceInstanceWrapperCore(GRAPH_ID)
    w.load_tiles(json.dumps(TILES))
    return w


def tiles_of(values):
    return [v.tile_id for v in values]


def test_construction_and_counts():
    with pytest.raises(KeyError) as e:
        brintel.NativeResourceInstanceWrapperCore("nope")
    assert e.value.args[0] == "Graph 'nope' not registered. Call register_graph() first."
    register()
    w = brintel.NativeResourceInstanceWrapperCore(GRAPH_ID)
    assert (w.tile_count(), w.cache_size(), w.get_loaded_nodegroup_ids()) == (0, 0, [])
    assert w.graph_id == GRAPH_ID
    assert repr(w) == f"NativeResourceInstanceWrapperCore(graph_id={GRAPH_ID}, tiles=0, cached=0)"
    for cls in (brintel.NativePopulateResult, brintel.NativeSemanticChildResult):
        with pytest.raises(TypeError) as e:
            cls()
        assert e.value.args[0] == "No constructor defined"


def test_load_tiles(wrapper):
    assert wrapper.get_loaded_nodegroup_ids() == ["ng-name", "ng-part", "ng-ref", "ng-year"]
    wrapper.load_tiles(json.dumps([{"nodegroup_id": "ng-part", "resourceinstance_id": "r", "data": {}}] * 2))
    assert wrapper.tile_count() == 2
    assert wrapper.get_loaded_nodegroup_ids() == ["ng-part"]
    for bad in ("{}", "[1]", "["):
        with pytest.raises(ValueError) as e:
            wrapper.load_tiles(bad)
        assert e.value.args[0].startswith("Failed to parse tiles JSON: ")
    assert wrapper.tile_count() == 2
    with pytest.raises(ValueError) as e:
        wrapper.set_resource_metadata("{}")
    assert e.value.args[0] == "Failed to parse metadata JSON: missing field `graph_id` at line 1 column 2"
    wrapper.set_resource_metadata(json.dumps({"graph_id": GRAPH_ID, "resourceinstanceid": "r"}))


def test_populate_eager_and_lazy(wrapper):
    result = wrapper.populate(False, ["ng-part", "ng-year"], "root")
    assert repr(result) == "NativePopulateResult(aliases=6, nodegroups=3)"
    assert set(result.aliases()) == {"root", "part", "part_label", "refs", "event_year", "event"}
    assert result.get_nodegroups_map() == {"ng-part": True, "ng-year": True, "ng-event": True}
    part = result.get_value("part")
    assert repr(part) == "NativePseudoList(alias=part, len=2, is_single=false)"
    assert tiles_of(part) == ["t-part-1", "t-part-0"]
    assert tiles_of(part.matching_entries(None, "ng-part")) == ["t-part-0", "t-part-1"]
    assert result.get_value("nope") is None
    values = result.get_values()
    assert sorted(values) == sorted(result.aliases())
    assert [v.get_tile_data() for v in values["part_label"]] == ["B", "A"]
    assert wrapper.cache_size() == 6
    assert tiles_of(wrapper.get_cached_pseudo("event_year")) == ["t-year"]
    assert wrapper.get_cached_pseudo("name") is None

    wrapper.clear_cache()
    lazy = wrapper.populate(True, ["ng-part"], "root")
    assert lazy.aliases() == ["root"]
    assert wrapper.cache_size() == 1


def test_load_states(wrapper):
    wrapper.mark_nodegroup_loaded("ng-part")
    assert wrapper.is_nodegroup_loaded("ng-part") and not wrapper.is_nodegroup_loaded("ng-name")
    wrapper.populate(False, ["ng-name"], "root")
    wrapper.load_tiles("[]")
    assert wrapper.is_nodegroup_loaded("ng-part")
    assert wrapper.cache_size() > 0
    wrapper.clear_cache()
    assert (wrapper.is_nodegroup_loaded("ng-part"), wrapper.cache_size(), wrapper.tile_count()) == (False, 0, 0)


def test_denied_nodegroups_get_placeholders(wrapper):
    wrapper.set_permitted_nodegroups({"ng-part": False, "ng-name": True})
    result = wrapper.populate(False, ["ng-part", "ng-name"], "root")
    assert [v.has_tile for v in result.get_value("part_label")] == [False]
    assert tiles_of(result.get_value("name_text")) == ["t-name"]
    with pytest.raises(TypeError):
        wrapper.set_permitted_nodegroups({"ng-part": 0})
    with pytest.raises(TypeError):
        wrapper.set_permitted_nodegroups(["ng-part"])


def test_populate_without_a_root_node():
    g = graph(graph_id="6f1c2d3e-0000-4000-8000-0000000000bb")
    for n in g["nodes"] + [g["root"]]:
        n["istopnode"] = False
    graph_id = brintel.register_graph(json.dumps(g))
    w = brintel.NativeResourceInstanceWrapperCore(graph_id)
    with pytest.raises(RuntimeError) as e:
        w.populate(False, [], "root")
    assert e.value.args[0] == "Populate failed: Model not initialized: Root node not found"
    assert w.cache_size() == 0


def test_semantic_child_values(wrapper):
    single = wrapper.get_semantic_child_value("t-part-0", "ng-part", "ng-part", "part_label")
    assert (single.result_type, single.is_empty) == ("single", False)
    assert repr(single) == 'NativeSemanticChildResult(single, alias=Some(Some("part_label")))'
    assert single.as_list() is None
    assert single.as_single().get_tile_data() == "A"
    as_list = single.to_list()
    assert (len(as_list), as_list.is_single, as_list.alias) == (1, True, "part_label")

    listed = wrapper.get_semantic_child_value("t-part-0", "ng-part", "ng-part", "part_ref")
    assert repr(listed) == "NativeSemanticChildResult(list, len=1)"
    assert tiles_of(listed.as_list()) == ["t-ref"]
    assert listed.as_single() is None

    empty = wrapper.get_semantic_child_value(None, "r", None, "name")
    assert (empty.result_type, empty.is_empty, repr(empty)) == ("empty", True, "NativeSemanticChildResult(empty)")
    assert (empty.to_list(), empty.as_list(), empty.as_single()) == (None, None, None)

    with pytest.raises(KeyError) as e:
        wrapper.get_semantic_child_value(None, "r", None, "nope")
    assert e.value.args[0] == "Child node not found: nope"
    fresh = brintel.NativeResourceInstanceWrapperCore(GRAPH_ID)
    with pytest.raises(RuntimeError) as e:
        fresh.get_semantic_child_value(None, "r", None, "name")
    assert e.value.args[0] == "Tiles not initialized"


def test_values_at_path(wrapper):
    assert tiles_of(wrapper.get_values_at_path("part.part_label")) == ["t-part-1", "t-part-0"]
    event = wrapper.get_values_at_path("event")
    assert (len(event), event.is_loaded, event.is_single) == (0, True, True)
    for path, message in [("", "Path is empty"), ("part.nope", "No child with alias 'nope' found under 'part'")]:
        with pytest.raises(RuntimeError) as e:
            wrapper.get_values_at_path(path)
        assert e.value.args[0] == message


@pytest.mark.parametrize(
    "args, expected",
    [
        (
            (
                "p",
                "ng-part",
                node("ng-ref", "part_ref", "resource-instance", "ng-ref"),
                tile("t", "ng-ref", {}, parent="p"),
            ),
            True,
        ),
        (
            (
                "p",
                "ng-part",
                node("ng-ref", "part_ref", "resource-instance", "ng-ref"),
                tile("t", "ng-ref", {}, parent="q"),
            ),
            False,
        ),
        ((None, "ng-part", node("n-l", "l", "string", "ng-x", is_collector=True), tile("t", "ng-x", {"n-l": 1})), True),
        ((None, "ng-part", node("n-l", "l", "string", "ng-x"), tile("t", "ng-x", {"n-l": 1})), False),
    ],
)
def test_matches_semantic_child(args, expected):
    parent_tile, parent_group, child, t = args
    assert brintel.matches_semantic_child(parent_tile, parent_group, json.dumps(child), json.dumps(t)) is expected


def test_matches_semantic_child_reads_the_node_first():
    with pytest.raises(ValueError) as e:
        brintel.matches_semantic_child(None, None, "{", "{")
    assert e.value.args[0].startswith("Failed to parse child node: ")
    with pytest.raises(ValueError) as e:
        brintel.matches_semantic_child(None, None, json.dumps(node("n", "a", "string", "g")), "{}")
    assert e.value.args[0].startswith("Failed to parse tile: ")
