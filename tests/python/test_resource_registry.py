"""ResourceRegistry: entries, related-resource caches and value indexes."""

import gc
import json
import sys

import pytest

import brintel
from resource_model import GRAPH_ID, OTHER_GRAPH_ID, TILES, business_data_resources, register, resource, tile


@pytest.fixture
def graph_id():
    return register()


def summary(resource_id, graph_id=GRAPH_ID, name="S"):
    return json.dumps({"resourceinstanceid": resource_id, "graph_id": graph_id, "name": name})


def test_a_new_registry_is_empty():
    r = brintel.ResourceRegistry()
    assert len(r) == 0
    assert r.is_empty is True
    assert r.get_summary("x") is None
    assert r.get_full("x") is None
    assert r.get_graph_id("x") is None
    assert "x" not in r
    assert r.get_all_full() == []
    with pytest.raises(TypeError):
        5 in r  # noqa: B015
    with pytest.raises(TypeError):
        brintel.ResourceRegistry(1)


def test_summaries_never_replace_full_records():
    r = brintel.ResourceRegistry()
    r.merge_from_resources(json.dumps([resource("a", TILES)]), store_full=True)
    r.insert(summary("a", name="late"))
    r.insert(summary("b", OTHER_GRAPH_ID))
    assert len(r) == 2 and r.is_empty is False
    assert r.has_full("a") and not r.has_full("b")
    assert "a" in r and "b" in r
    full = r.get_full("a")
    assert full["resourceinstance"]["name"] == "Res"
    assert [t["tileid"] for t in full["tiles"]] == [t["tileid"] for t in TILES]
    assert r.get_summary("a")["name"] == "Res"  # summarised from the full record
    assert r.get_summary("b") == {"graph_id": OTHER_GRAPH_ID, "metadata": {}, "name": "S", "resourceinstanceid": "b"}
    assert r.get_graph_id("b") == OTHER_GRAPH_ID
    assert r.get_all_full_for_graph(GRAPH_ID) == [full]
    assert r.get_all_full_for_graph("nobody") == []


def test_merge_from_resources_stores_summaries_and_cache_entries():
    cache = {"t1": {"n1": {"datatype": "resource-instance", "id": "c", "type": "T", "graphId": "gc", "title": "C"}}}
    r = brintel.ResourceRegistry()
    r.merge_from_resources(json.dumps([resource("a", __cache=cache)]))
    assert r.get_full("a") is None
    assert r.get_summary("a")["name"] == "Res"
    assert r.get_summary("c") == {"graph_id": "gc", "metadata": {}, "name": "C", "resourceinstanceid": "c"}
    other = brintel.ResourceRegistry()
    other.merge_from_resources(json.dumps([resource("a", __cache=cache)]), include_caches=False)
    assert "c" not in other


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda r: r.insert("{}"), "Failed to parse summary: missing field `resourceinstanceid`"),
        (lambda r: r.merge_from_resources("{}"), "Failed to parse resources: invalid type: map, expected a sequence"),
        (lambda r: r.populate_caches("[1]", GRAPH_ID), "Failed to parse resources: invalid type"),
    ],
)
def test_unreadable_input_raises_value_error(call, message):
    r = brintel.ResourceRegistry()
    with pytest.raises(ValueError) as e:
        call(r)
    assert e.value.args[0].startswith(message)
    assert len(r) == 0


def test_populate_caches_fills_caches_and_reports_unknown_references(graph_id):
    r = brintel.ResourceRegistry()
    r.insert(summary("res-2", name="Two"))
    r.insert(summary("res-3", OTHER_GRAPH_ID, name="Three"))
    tiles = [
        tile("t-ref", "ng-ref", {"ng-ref": [{"resourceId": "res-2"}]}),
        tile("t-part", "ng-part", {"n-refs": [{"resourceId": "res-3"}, {"resourceId": "gone"}]}),
    ]
    records = json.dumps([resource("res-1", tiles)])
    result = r.populate_caches(records, graph_id)
    assert list(result) == ["has_unknown", "resources", "unknown_references"]
    assert result["has_unknown"] is True
    assert result["unknown_references"] == [
        {"source_resource_id": "res-1", "node_id": "n-refs", "node_alias": "refs", "referenced_id": "gone"}
    ]
    (changed,) = result["resources"]
    assert changed["__cache"] == {
        "t-part": {
            "n-refs": {
                "datatype": "resource-instance-list",
                "_": [
                    {
                        "datatype": "resource-instance",
                        "id": "res-3",
                        "type": OTHER_GRAPH_ID,
                        "graphId": OTHER_GRAPH_ID,
                        "title": "Three",
                    }
                ],
            }
        },
        "t-ref": {
            "ng-ref": {
                "datatype": "resource-instance",
                "id": "res-2",
                "type": "Fixture Model",
                "graphId": GRAPH_ID,
                "title": "Two",
            }
        },
    }
    assert changed["tiles"][1]["data"]["n-refs"][0] == {
        "resourceId": "res-3",
        "ontologyProperty": "rel",
        "inverseOntologyProperty": "inv-rel",
    }
    assert len(r) == 2  # the registry itself is not changed

    with pytest.raises(ValueError) as e:
        r.populate_caches(records, graph_id, strict=True)
    assert e.value.args[0] == (
        "Unknown resource references:\nResource 'res-1': node 'refs' (n-refs) references unknown resource 'gone'"
    )

    recomputed = r.populate_caches(json.dumps([resource("res-1", TILES)]), graph_id, recompute_descriptors=True)
    instance = recomputed["resources"][0]["resourceinstance"]
    assert instance["name"] == "Ann House"
    assert instance["descriptors"]["slug"] == "ann-house"


def test_value_indexes(graph_id):
    r = brintel.ResourceRegistry()
    labels = [
        tile("p1", "ng-part", {"n-part-label": {"en": "A", "fr": "B"}}),
        tile("p2", "ng-part", {"n-part-label": "A"}),
        tile("p3", "ng-part", {"n-part-label": None}),
    ]
    r.merge_from_resources(json.dumps([resource("a", labels[:1]), resource("b", labels[1:])]), store_full=True)
    r.insert(summary("s"))
    assert r.get_node_values_index(graph_id, "part_label") == {"a": [{"en": "A", "fr": "B"}], "b": ["A", None]}
    assert r.get_value_to_resources_index(graph_id, "n-part-label") == {"A": ["a", "b"]}
    assert r.get_value_to_resources_index(graph_id, "part_label", flatten_localized=False) == {
        '{"en":"A","fr":"B"}': ["a"],
        '"A"': ["b"],
        "null": ["b"],
    }


@pytest.mark.parametrize(
    "call, error, message",
    [
        (
            lambda r: r.get_node_values_index("no-graph", "x"),
            KeyError,
            "Graph 'no-graph' not registered. Call register_graph() first.",
        ),
        (
            lambda r: r.get_value_to_resources_index("no-graph", "x"),
            KeyError,
            "Graph 'no-graph' not registered. Call register_graph() first.",
        ),
        (
            lambda r: r.populate_caches("[]", "no-graph"),
            KeyError,
            "Graph 'no-graph' not registered. Call register_graph() first.",
        ),
        (lambda r: r.get_node_values_index(GRAPH_ID, "nope"), ValueError, f"Node 'nope' not found in graph {GRAPH_ID}"),
        (lambda r: r.get_value_to_resources_index(GRAPH_ID, "root"), ValueError, "Node 'root' has no nodegroup_id"),
        (
            lambda r: r.get_node_values_index(GRAPH_ID, "part", flatten_localized=True),
            TypeError,
            "ResourceRegistry.get_node_values_index() got an unexpected keyword argument 'flatten_localized'",
        ),
        (
            lambda r: r.get_value_to_resources_index(GRAPH_ID, "part", 1),
            TypeError,
            "argument 'flatten_localized': 'int' object cannot be converted to 'bool'",
        ),
    ],
)
def test_index_errors(graph_id, call, error, message):
    with pytest.raises(error) as e:
        call(brintel.ResourceRegistry())
    assert e.value.args[0] == message


def test_corpus_business_data(corpus):
    records = business_data_resources(corpus)
    ids = {r["resourceinstance"]["resourceinstanceid"] for r in records}
    full = brintel.ResourceRegistry()
    full.merge_from_resources(json.dumps(records), store_full=True)
    summaries = brintel.ResourceRegistry()
    summaries.merge_from_resources(json.dumps(records))
    assert len(full) == len(summaries) == len(ids)
    assert len(full.get_all_full()) == len(ids)
    assert summaries.get_all_full() == []
    for record in records:
        rid = record["resourceinstance"]["resourceinstanceid"]
        assert full.get_graph_id(rid) == record["resourceinstance"]["graph_id"]
        assert full.get_summary(rid) == summaries.get_summary(rid)
    for path in sorted((corpus / "arches" / "graph").glob("*.json")):
        try:
            graph_id = brintel.register_graph(path.read_text())
        except ValueError:
            continue
        mine = full.get_all_full_for_graph(graph_id)
        if not mine:
            continue
        index = full.get_value_to_resources_index(
            graph_id,
            next(n["nodeid"] for n in json.loads(brintel.get_graph_json(graph_id))["nodes"] if n.get("nodegroup_id")),
            flatten_localized=False,
        )
        assert set().union(*index.values()) <= {r["resourceinstance"]["resourceinstanceid"] for r in mine}


def as_read(text, graph_id):
    """The resource records of a text as the record reader gives them back
    (through an empty registry, which finds no reference to fill in)."""
    return brintel.ResourceRegistry().populate_caches(text, graph_id, enrich_relationships=False)["resources"]


RAW_PART_DATA = [
    pytest.param('{"n-part-label":"a\\"b\\\\c\\u00e9\\ud83d\\ude00\\n","x\\u0041":1}', id="escapes"),
    pytest.param(
        '{"n-part-label":[18446744073709551615,18446744073709551616,-9223372036854775809,'
        "1e308,1e-400,-0,-0.0,0.1,2E+3]}",
        id="big and odd numbers",
    ),
    pytest.param('{"n-part-label":"first","n-part-label":{"en":"second"}}', id="repeated key, later kept"),
    pytest.param("{}", id="empty data"),
    pytest.param('{"n-part-label":null}', id="null value"),
    pytest.param('{"n-part-label":{"en":null,"de":[null,{}]}}', id="nested nulls"),
    pytest.param(' { "n-part-label" : [ 1 , { "b" : "c" } ] } ', id="whitespace"),
]


@pytest.mark.parametrize("data", RAW_PART_DATA)
def test_stored_resources_read_back_as_the_record_reader_reads(graph_id, data):
    text = (
        '[{"resourceinstance":{"graph_id":"%s","resourceinstanceid":"a"},"tiles":['
        '{"tileid":"t1","nodegroup_id":"ng-part","resourceinstance_id":"a","data":%s},'
        '{"tileid":"t2","nodegroup_id":"ng-part","resourceinstance_id":"a","data":{"n-part-label":"z"}}]}]'
        % (graph_id, data)
    )
    (want,) = as_read(text, graph_id)
    r = brintel.ResourceRegistry()
    r.merge_from_resources(text, store_full=True)
    assert r.get_full("a") == want
    assert r.get_all_full() == r.get_all_full_for_graph(graph_id) == [want]
    values = [t["data"]["n-part-label"] for t in want["tiles"] if "n-part-label" in t["data"]]
    assert r.get_node_values_index(graph_id, "n-part-label") == {"a": values}
    by_value = {}
    for v in values:
        key = v if isinstance(v, str) else v.get("en") if isinstance(v, dict) else None
        if isinstance(key, str):
            by_value.setdefault(key, []).append("a")
    assert r.get_value_to_resources_index(graph_id, "n-part-label") == by_value


def test_corpus_registry_readers_answer_as_the_records(corpus):
    records = business_data_resources(corpus)
    text = json.dumps(records, separators=(",", ":"))
    graph_ids = []
    for path in sorted((corpus / "arches" / "graph").glob("*.json")):
        try:
            graph_ids.append(brintel.register_graph(path.read_text()))
        except ValueError:
            continue
    last = {}
    for record, read in zip(records, as_read(text, graph_ids[0])):
        last[record["resourceinstance"]["resourceinstanceid"]] = read
    r = brintel.ResourceRegistry()
    r.merge_from_resources(text, store_full=True)
    for rid, want in last.items():
        assert r.get_full(rid) == want
        assert r.get_graph_id(rid) == want["resourceinstance"]["graph_id"]
    assert r.get_all_full() == list(last.values())
    for graph_id in graph_ids:
        mine = [w for w in last.values() if w["resourceinstance"]["graph_id"] == graph_id]
        assert r.get_all_full_for_graph(graph_id) == mine
        for node in json.loads(brintel.get_graph_json(graph_id))["nodes"]:
            if not node.get("nodegroup_id") or not mine:
                continue
            want = {}
            for w in mine:
                for t in w.get("tiles") or ():
                    if t["nodegroup_id"] == node["nodegroup_id"] and node["nodeid"] in t["data"]:
                        want.setdefault(w["resourceinstance"]["resourceinstanceid"], []).append(
                            t["data"][node["nodeid"]]
                        )
            assert r.get_node_values_index(graph_id, node["nodeid"]) == want


def kept_text_records():
    def one(rid, label):
        return {
            "resourceinstance": {"graph_id": GRAPH_ID, "resourceinstanceid": rid, "name": label},
            "tiles": [
                {
                    "tileid": "t-" + rid,
                    "nodegroup_id": "ng-part",
                    "resourceinstance_id": rid,
                    "data": {"n-part-label": label},
                }
            ],
        }

    return [one("a", "alpha"), one("b", "b\u00e9ta"), one("c", "gamma \U0001f600")]


@pytest.mark.parametrize(
    "dump",
    [
        pytest.param(lambda rs: json.dumps(rs, separators=(",", ":")), id="ascii compact"),
        pytest.param(lambda rs: json.dumps(rs, indent=1), id="ascii spaced"),
        pytest.param(lambda rs: json.dumps(rs, separators=(",", ":"), ensure_ascii=False), id="non-ascii compact"),
        pytest.param(
            lambda rs: (
                "["
                + json.dumps(rs[0], indent=2)
                + ","
                + ",".join(json.dumps(r, separators=(",", ":")) for r in rs[1:])
                + "]"
            ),
            id="one spaced, the rest compact",
        ),
    ],
)
def test_stored_resources_outlive_the_text_they_were_read_from(graph_id, dump):
    records = kept_text_records()
    want = as_read(dump(records), graph_id)
    text = dump(records)
    before = sys.getrefcount(text)
    r = brintel.ResourceRegistry()
    r.merge_from_resources(text, store_full=True)
    # Replacing one resource keeps the others of the same text readable.
    r.merge_from_resources(json.dumps([records[1]]), store_full=True)
    size = len(text)
    del text
    gc.collect()
    _filler = ["#" * size + str(i) for i in range(50)]  # takes the memory a freed text would leave
    assert r.get_all_full() == want
    assert r.get_value_to_resources_index(graph_id, "n-part-label") == {
        "alpha": ["a"],
        "b\u00e9ta": ["b"],
        "gamma \U0001f600": ["c"],
    }
    # The registry lets go of the text with its last resource.
    text = dump(records)
    r = brintel.ResourceRegistry()
    r.merge_from_resources(text, store_full=True)
    r.merge_from_resources(text, store_full=True)
    del r
    gc.collect()
    assert sys.getrefcount(text) == before
