"""merge_resources and batch_merge_resources."""

import json

import pytest

import brintel
from resource_model import business_data_resources, register, resource, tile


def test_merge_resources():
    a = resource("r", [tile("t1", "ng-part", {"k": 1}), tile("t2", "ng-name", {})], metadata={"m": "x"})
    b = resource("r", [tile("t1", "ng-part", {"k": 2}), tile("t3", "ng-part", {}, sortorder=0)], name="Other")
    result = brintel.merge_resources(json.dumps([a, b]))
    assert list(result) == ["resource", "warnings"]
    assert result["warnings"] == ["Duplicate tileid 't1' skipped"]
    merged = result["resource"]
    assert [t["tileid"] for t in merged["tiles"]] == ["t2", "t3", "t1"]
    assert merged["tiles"][2]["data"] == {"k": 1}
    assert merged["resourceinstance"]["name"] == "Res"
    assert merged["metadata"] == {"m": "x"}
    assert merged["tiles_loaded"] is True


@pytest.mark.parametrize(
    "text, message",
    [
        ("[]", "No resources to merge"),
        (json.dumps([resource("a"), resource("b")]), "Resource ID mismatch at index 1: expected 'a', found 'b'"),
        ("{}", "Failed to parse resources: invalid type: map, expected a sequence at line 1 column 0"),
    ],
)
def test_merge_resources_errors(text, message):
    with pytest.raises(ValueError) as e:
        brintel.merge_resources(text)
    assert e.value.args[0] == message


def test_batch_merge_groups_every_layout_by_id():
    register()
    batches = [
        json.dumps([resource("b", [tile("p1", "ng-part", {})]), resource("a")]),
        json.dumps(
            {
                "business_data": {"resources": [resource("b", [tile("p2", "ng-part", {})])]},
                "resourceinstance": "ignored",
            }
        ),
        json.dumps(resource("a", metadata={"k": "v"})),
    ]
    result = brintel.batch_merge_resources(batches)
    assert list(result) == ["resources", "warnings"]
    assert [r["resourceinstance"]["resourceinstanceid"] for r in result["resources"]] == ["a", "b"]
    assert result["resources"][0]["metadata"] == {"k": "v"}
    assert [t["tileid"] for t in result["resources"][1]["tiles"]] == ["p1", "p2"]
    assert result["warnings"] == []
    assert brintel.batch_merge_resources([]) == {"resources": [], "warnings": []}


def test_batch_merge_unifies_single_cardinality_tiles():
    register()
    conflict = [tile("n1", "ng-name", {"x": 1}, resource="b"), tile("n2", "ng-name", {"x": 2, "y": 3}, resource="b")]
    batches = [json.dumps([resource("b", conflict), resource("a")])]
    lenient = brintel.batch_merge_resources(batches, strict=False)
    assert lenient["warnings"] == [
        "[b] Unified cardinality-1 nodegroup 'ng-name': kept 1 tile, removed 1 duplicate(s)",
        "[b] Data conflict in nodegroup 'ng-name': key 'x' has different values in tiles 'n1' and 'n2' (keeping first)",
    ]
    assert lenient["resources"][1]["tiles"] == [tile("n1", "ng-name", {"x": 1, "y": 3}, resource="b")]
    with pytest.raises(ValueError) as e:
        brintel.batch_merge_resources(batches)
    assert (
        e.value.args[0]
        == "[b] Data conflict in nodegroup 'ng-name': key 'x' has different values in tiles 'n1' and 'n2'"
    )

    recomputed = brintel.batch_merge_resources(
        [json.dumps(resource("z", graph_id="no-such-graph"))], recompute_descriptors=True
    )
    assert recomputed["warnings"] == ["[z] Graph not found in registry for descriptor computation: no-such-graph"]


@pytest.mark.parametrize(
    "batches, message",
    [
        (["5"], "Batch 0: Expected array or object, got Number(5)"),
        (["[]", '"x"'], 'Batch 1: Expected array or object, got String("x")'),
        (["null"], "Batch 0: Expected array or object, got Null"),
        (['{"business_data": {}}'], "Batch 0: business_data missing 'resources' field"),
        (['{"business_data": 3}'], "Batch 0: business_data missing 'resources' field"),
        (
            ['{"business_data": {"resources": {}}}'],
            "Batch 0: Failed to parse business_data.resources: invalid type: map, expected a sequence",
        ),
        (
            ['{"resourceinstance": 1}'],
            "Batch 0: Failed to parse as single resource: invalid type: integer `1`, expected struct StaticResourceMetadata",
        ),
        (['{"other": 1}'], "Batch 0: Unrecognized format - expected array, BusinessDataWrapper, or StaticResource"),
        (
            ["[1]"],
            "Batch 0: Failed to parse as resource array: invalid type: integer `1`, expected struct StaticResource",
        ),
        ([json.dumps([resource("a")]), "[1,"], "Failed to parse batch 1: EOF while parsing a value at line 1 column 3"),
    ],
)
def test_batch_merge_input_errors(batches, message):
    with pytest.raises(ValueError) as e:
        brintel.batch_merge_resources(batches, strict=False)
    assert e.value.args[0] == message


def test_batch_merge_refuses_a_single_text():
    with pytest.raises(TypeError):
        brintel.batch_merge_resources("[]")
    with pytest.raises(TypeError):
        brintel.batch_merge_resources([], strict=None)


def test_corpus_resources_split_over_batches_merge_back(corpus):
    """Every corpus resource, its tiles dealt into two batches, merges into what
    the whole record merges into (tiles compared as a set: ties in sort order
    keep merge order). Records that draw warnings are compared by count only."""
    records = business_data_resources(corpus)
    first = [dict(r, tiles=(r.get("tiles") or [])[::2]) for r in records]
    second = [dict(r, tiles=(r.get("tiles") or [])[1::2]) for r in records]
    whole = brintel.batch_merge_resources([json.dumps(records)], strict=False)
    split = brintel.batch_merge_resources([json.dumps(first), json.dumps(second)], strict=False)
    assert [r["resourceinstance"] for r in split["resources"]] == [r["resourceinstance"] for r in whole["resources"]]
    warned = {w[1 : w.index("]")] for w in whole["warnings"] + split["warnings"]}
    key = lambda t: json.dumps(t, sort_keys=True)  # noqa: E731
    compared = 0
    for a, b in zip(whole["resources"], split["resources"]):
        assert len(a["tiles"]) == len(b["tiles"])
        if a["resourceinstance"]["resourceinstanceid"] in warned:
            continue
        assert sorted(map(key, a["tiles"])) == sorted(map(key, b["tiles"]))
        compared += 1
    assert compared > 900
