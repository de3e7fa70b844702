"""The graph of the tree-to-tiles reference tests (a branch with one node of
every datatype) and the trees generated for it, shared with the tests of
reading tree text."""

import json
import re

import pytest

from batch_model import registered_without_global_cache

GRAPH_ID = "6f1c2d3e-0000-4000-8000-0000000000c7"
UNKNOWN = "qtx-no-such-datatype"
DATATYPES = [
    "string",
    "number",
    "boolean",
    "date",
    "edtf",
    "concept",
    "concept-list",
    "domain-value",
    "domain-value-list",
    "resource-instance",
    "resource-instance-list",
    "geojson-feature-collection",
    "url",
    "non-localized-string",
    "file-list",
    "node-value",
    UNKNOWN,
]


def alias(datatype):
    return "v_" + datatype.replace("-", "_")


def node(nodeid, name, datatype, nodegroup, config=None):
    return {
        "nodeid": nodeid,
        "alias": name,
        "name": name,
        "datatype": datatype,
        "nodegroup_id": nodegroup,
        "graph_id": GRAPH_ID,
        "is_collector": False,
        "isrequired": False,
        "exportable": False,
        "config": config or {},
        "hascustomalias": False,
        "issearchable": False,
        "istopnode": nodegroup is None,
    }


def edge(a, b):
    return {"domainnode_id": a, "rangenode_id": b, "edgeid": a + ">" + b, "graph_id": GRAPH_ID}


def graph_json():
    """A root with: a repeated branch holding one node of every datatype and a
    repeated sub-branch; a single branch whose string node has children of
    its own in the same nodegroup."""
    root = node("r", "root", "semantic", None)
    nodes = [
        root,
        node("ng-all", "all_types", "semantic", "ng-all"),
        node("ng-sub", "sub_part", "semantic", "ng-sub"),
        node("n-sub", "sub_note", "string", "ng-sub"),
        node("ng-own", "own_text", "string", "ng-own"),
        node("n-own", "own_detail", "number", "ng-own"),
    ]
    edges = [
        edge("r", "ng-all"),
        edge("ng-all", "ng-sub"),
        edge("ng-sub", "n-sub"),
        edge("r", "ng-own"),
        edge("ng-own", "n-own"),
    ]
    for i, datatype in enumerate(DATATYPES):
        nodes.append(node(f"n-{i}", alias(datatype), datatype, "ng-all"))
        edges.append(edge("ng-all", f"n-{i}"))
    return json.dumps(
        {
            "graphid": GRAPH_ID,
            "name": {"en": "Every datatype"},
            "root": root,
            "nodes": nodes,
            "edges": edges,
            "nodegroups": [
                {"nodegroupid": "ng-all", "cardinality": "n"},
                {"nodegroupid": "ng-sub", "cardinality": "n", "parentnodegroup_id": "ng-all"},
                {"nodegroupid": "ng-own", "cardinality": "1"},
            ],
            "cards": [],
            "cards_x_nodes_x_widgets": [],
            "functions_x_graphs": [],
        }
    )


@pytest.fixture(scope="module", autouse=True)
def graph():
    yield from registered_without_global_cache(graph_json())


UUID = "0f6b3d9e-1c2a-4b5d-8e7f-112233445566"
# Values for every node: some its datatype takes, some it refuses, and odd
# ones a datatype without a coercer passes through as they stand.
VALUES = [
    "text",
    "",
    '\u00e9\U0001f600"\\\n\u0000',
    {"en": {"value": "x", "direction": "ltr"}},
    {"en": "plain"},
    0,
    -0.0,
    0.5,
    1.5e300,
    18446744073709551615,
    -9223372036854775808,
    True,
    False,
    None,
    "2024-02-29",
    "1999-13-45",
    UUID,
    [UUID, UUID],
    [UUID, "not a uuid"],
    {"resourceId": UUID},
    [{"resourceId": UUID, "ontologyProperty": ""}],
    {"url": "http://x", "url_label": "x"},
    {"type": "FeatureCollection", "features": []},
    {"b": [1, {"a": None}], "a": True, "": 2},
    [],
    {},
    [[[]]],
]


# A value each datatype with a coercer takes, so that strict trees convert.
VALID = {
    "string": {"en": {"value": "x", "direction": "ltr"}},
    "number": 1.5,
    "boolean": True,
    "date": "2024-02-29",
    "edtf": "2024",
    "concept": UUID,
    "concept-list": [UUID, UUID],
    "domain-value": UUID,
    "domain-value-list": [UUID],
    "resource-instance": {"resourceId": UUID},
    "resource-instance-list": [{"resourceId": UUID}],
    "url": {"url": "http://x", "url_label": "x"},
    "geojson-feature-collection": {"type": "FeatureCollection", "features": []},
    "non-localized-string": "plain",
}


def generated_trees():
    """Every value under every datatype, bare, as "_" and as "_value", once
    and repeated, beside sub-branches and a node with a value and children."""
    trees = []
    for i, value in enumerate(VALUES):
        branch = {alias(d): value for d in DATATYPES}
        wrapped = {alias(d): {"_": value} for d in DATATYPES}
        valued = {alias(d): {"_value": value} for d in DATATYPES}
        trees.append(
            {
                "resourceinstanceid": f"gen-{i}",
                "all_types": [dict(branch, sub_part=[{"sub_note": "a"}, {"sub_note": value}]), wrapped, valued],
                "own_text": {"_": value, "own_detail": value},
            }
        )
        trees.append({"resourceinstanceid": f"gen-{i}-one", "all_types": branch, "own_text": value})
    valid = {alias(d): v for d, v in VALID.items()}
    for i in range(1, len(valid) + 1):
        some = dict(list(valid.items())[:i])
        trees.append(
            {
                "resourceinstanceid": f"valid-{i}",
                "all_types": [some, dict(some), dict(some, sub_part=[{"sub_note": "n"}] * i)],
                "own_text": {"_": "own", "own_detail": i},
            }
        )
    return trees


def named(text):
    """JSON text with its tile ids named by their first appearance."""
    names = {}
    for tile_id in re.findall(r'"(?:tileid|parenttile_id)": "([^"]+)"', text):
        names.setdefault(tile_id, f"T{len(names)}")
    return re.sub(r'"(tileid|parenttile_id)": "([^"]+)"', lambda m: f'"{m[1]}": "{names[m[2]]}"', text)
