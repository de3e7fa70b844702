"""Trees to tiles through the three entries: `TreeToTilesIterator` gives each
resource as the objects of its JSON value (keys in ascending byte order at
every level), as `batch_trees_to_tiles` does, while `json_tree_to_tiles`
keeps the records' declared key order. (Each route's records are compared
with those of the reference walk, the pseudo-value walk, in the core tests.)
All must give the same objects:
the batch with the value's key order at every level (the same `json.dumps`
text), the single call with the same values and types (its dicts keep the
records' declared key order); the same messages, strict and lenient.
Tile ids are new random ids: they are named by their first appearance."""

import json

import pytest

import brintel
from batch_model import corpus_trees_by_graph
from tree_reference_model import GRAPH_ID, alias, generated_trees, graph, named  # noqa: F401 (fixture)


def reference(trees, graph_id, **options):
    """The iterator's resources (None for a failed tree) and its messages."""
    steps = list(brintel.TreeToTilesIterator([json.dumps(t) for t in trees], graph_id, **options))
    return [s["resource"] for s in steps], [s["error"] for s in steps if s["error"] is not None]


def check_batch(trees, graph_id, strict, **options):
    resources, errors = reference(trees, graph_id, strict=strict, **options)
    # The iterator applies the extension handlers when any are registered;
    # the batch, unless told to skip them.
    options["skip_extensions"] = not brintel.get_registered_extension_handlers()
    if strict and errors:
        with pytest.raises(ValueError) as err:
            brintel.batch_trees_to_tiles(json.dumps(trees), graph_id, strict=True, **options)
        assert err.value.args == ("Strict mode error: " + errors[0],)
        return
    out = brintel.batch_trees_to_tiles(json.dumps(trees), graph_id, strict=strict, random_ids=True, **options)
    assert out["errors"] == errors
    kept = [r for r in resources if r is not None]
    assert named(json.dumps(out["business_data"]["resources"])) == named(json.dumps(kept))


def check_single(trees, graph_id, strict, **options):
    resources, _ = reference(trees, graph_id, strict=strict, **options)
    for i, (t, expected) in enumerate(zip(trees, resources)):
        try:
            out = brintel.json_tree_to_tiles(json.dumps(t), t["resourceinstanceid"], graph_id, strict=strict, **options)
        except ValueError as e:
            step = list(brintel.TreeToTilesIterator([json.dumps(t)], graph_id, strict=strict, **options))[0]
            assert step["resource"] is None and step["error"] == f"Tree 0: {e}", i
            continue
        [got] = out["business_data"]["resources"]
        assert expected is not None, i
        assert named(json.dumps(got, sort_keys=True)) == named(json.dumps(expected, sort_keys=True)), i


@pytest.mark.parametrize("strict", [False, True])
@pytest.mark.parametrize("check", [check_batch, check_single])
def test_generated_trees_convert_as_the_reference_does(check, strict):
    trees = generated_trees()
    check(trees, GRAPH_ID, strict)
    # Each tree alone too, so that a strict failure of one does not hide the others.
    for t in trees:
        check([t], GRAPH_ID, strict)


# Parent tiles with children in several layouts (children per parent): one
# parent with many, many parents with one each, parents without children
# between others, two long runs. Each child must name its own parent.
PARENT_LAYOUTS = [[12], [1] * 12, [0, 3, 0, 9, 1], [20, 20]]


@pytest.mark.parametrize("check", [check_batch, check_single])
@pytest.mark.parametrize("layout", PARENT_LAYOUTS, ids=str)
def test_child_tiles_name_their_own_parents(check, layout):
    parts = [
        {alias("string"): f"p{p}", "sub_part": [{"sub_note": f"{p}-{c}"} for c in range(n)]}
        for p, n in enumerate(layout)
    ]
    check([{"resourceinstanceid": "parents", "all_types": parts, "own_text": "o"}], GRAPH_ID, False)


def camel(key):
    head, *rest = key.split("_")
    return head + "".join(p.title() for p in rest)


def camel_tree(value):
    if isinstance(value, dict):
        return {
            camel(k) if k not in ("resourceinstanceid", "_", "_value") else k: camel_tree(v) for k, v in value.items()
        }
    if isinstance(value, list):
        return [camel_tree(v) for v in value]
    return value


@pytest.mark.parametrize("strict", [False, True])
@pytest.mark.parametrize("check", [check_batch, check_single])
def test_camel_case_keys_convert_as_the_reference_does(check, strict):
    trees = [camel_tree(t) for t in generated_trees()[:8]]
    trees.append({"resourceinstanceid": "camel-unknown", "allTypes": {"noSuchField": 1}})
    for from_camel in (True, False):
        for t in trees:
            check([t], GRAPH_ID, strict, from_camel=from_camel)


def test_corpus_trees_convert_as_the_reference_does(corpus):
    by_graph = corpus_trees_by_graph(corpus)
    assert by_graph
    for graph_id, trees in by_graph.items():
        for strict in (False, True):
            check_batch(trees, graph_id, strict)
            check_single(trees, graph_id, strict)


def test_children_are_read_in_graph_order_whichever_way_keys_are_matched():
    """Snake-case keys read as camel-case keys name the same nodes: the same
    resources and, strict, the same first failure, whose order follows the
    graph's children whether the tree's members are looked up among the
    children or the children among the members."""
    outcomes = {}
    for from_camel in (False, True):
        for strict in (False, True):
            for t in generated_trees():
                try:
                    out = brintel.json_tree_to_tiles(
                        json.dumps(t), t["resourceinstanceid"], GRAPH_ID, strict=strict, from_camel=from_camel
                    )
                    got = named(json.dumps(out))
                except ValueError as e:
                    got = str(e)
                outcomes.setdefault((strict, t["resourceinstanceid"]), []).append(got)
    assert all(a == b for a, b in outcomes.values())
    assert sum("Coercion error" in a for a, _ in outcomes.values()) > 10


# Trees as texts (repeated keys included) with the call's options: the single
# call builds the objects of one tree from its converted tiles, and those of
# an array of trees from whole resources; a tree and the array holding it
# (with the ids the call gives written into it) must give the same objects in
# the same key order.
ROUTE_CASES = [
    ('{"all_types": {"v_string": "a", "sub_part": [{"sub_note": "x"}, {"sub_note": "y"}]}}', {}),
    ('{"all_types": {"v_number": 1, "v_number": 2.5}, "all_types": [{"v_boolean": true}, {"v_number": -0.0}]}', {}),
    ('{"own_text": {"_": "own", "own_detail": 7}, "legacyid": "legacy-1"}', {}),
    ('{"own_text": "bare"}', {"scopes": '{"a": [1, 2.5, "x", null]}'}),
    ('{"own_text": "bare", "resourceinstanceid": "ignored"}', {"scopes": "[]", "id_key": "k"}),
    ('{"all_types": [{"v_url": {"url": "http://x", "url_label": "x"}}, null, {}]}', {}),
    (
        '{"all_types": {"v_geojson_feature_collection": {"type": "FeatureCollection", "features": []},'
        ' "v_non_localized_string": "\\u00e9\\ud83d\\ude00"}}',
        {},
    ),
    ('{"allTypes": {"vString": "a", "subPart": {"subNote": "x"}}}', {"from_camel": True}),
    ("{}", {}),
]


@pytest.mark.parametrize("strict", [False, True])
@pytest.mark.parametrize("text, options", ROUTE_CASES)
def test_a_tree_alone_and_in_an_array_give_the_same_objects(text, options, strict):
    ids = f'"resourceinstanceid": "route-case", "graph_id": "{GRAPH_ID}"'
    # The call's ids in place of the tree's (a second "resourceinstanceid"
    # would be a repeated key, which strict refuses).
    own = text.replace(', "resourceinstanceid": "ignored"', "")
    in_array = "[" + own[:-1] + (", " if own != "{}" else "") + ids + "}]"
    outcomes = []
    for given in (text, in_array):
        try:
            out = brintel.json_tree_to_tiles(given, "route-case", GRAPH_ID, strict=strict, **options)
            outcomes.append(named(json.dumps(out)))
        except ValueError as e:
            outcomes.append(str(e))
    assert outcomes[0] == outcomes[1]
