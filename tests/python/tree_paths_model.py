"""The graphs of the tile-path tests (one with a node of every datatype, and
the same with an alias shared and a grouping node elsewhere), the generated
resources and the raw tile-data texts, shared by the single and batch
tiles-to-tree tests."""

import json

import pytest

import brintel

GRAPH_ID = "6f1c2d3e-0000-4000-8000-0000000000c7"
# The same graph with one more node that shares an alias with another node and
# a nodegroup whose grouping node stands in another nodegroup: the shapes the
# straight rendering leaves to the general one.
SHARED_ID = "6f1c2d3e-0000-4000-8000-0000000000c9"


def node(nodeid, alias, datatype, nodegroup, **extra):
    n = {
        "nodeid": nodeid,
        "alias": alias,
        "name": nodeid,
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
    n.update(extra)
    return n


DATATYPES = [
    "string",
    "number",
    "boolean",
    "date",
    "edtf",
    "url",
    "concept",
    "concept-value",
    "concept-list",
    "domain-value",
    "domain-value-list",
    "resource-instance",
    "resource-instance-list",
    "non-localized-string",
    "geojson-feature-collection",
    "file-list",
    "some-extension",
]


def graph():
    root = node("r", "root", "semantic", None)
    nodes = [
        root,
        node("g", "group", "semantic", "g"),
        node("s", "sub", "semantic", "s"),
        node("w", "with_value", "string", "w"),
        node("wc", "wv_child", "number", "w"),
        node("o", "orphan_home", "semantic", "o"),
        node("oc", "orphan", "string", "oc"),
        # aliases that sort before, between and after the others, and resource-level keys
        node("k1", "Zed", "number", "g"),
        node("k2", "graph_id", "string", "g"),
        node("k3", "_", "string", "g"),
        node("k4", "é_accent", "string", "g"),
    ]
    nodes += [node(f"d{i}", f"dt_{t.replace('-', '_')}", t, "g") for i, t in enumerate(DATATYPES)]
    edges = [
        ("r", "g"),
        ("g", "s"),
        ("r", "w"),
        ("w", "wc"),
        ("r", "o"),
        ("o", "oc"),
        ("g", "k1"),
        ("g", "k2"),
        ("g", "k3"),
        ("g", "k4"),
    ]
    edges += [("g", f"d{i}") for i in range(len(DATATYPES))]
    return {
        "graphid": GRAPH_ID,
        "name": {"en": "Paths"},
        "root": root,
        "nodes": nodes,
        "edges": [{"domainnode_id": a, "rangenode_id": b, "edgeid": a + b, "graph_id": GRAPH_ID} for a, b in edges],
        "nodegroups": [
            {"nodegroupid": "g", "cardinality": "n"},
            {"nodegroupid": "s", "cardinality": "1", "parentnodegroup_id": "g"},
            {"nodegroupid": "w", "cardinality": "1"},
            {"nodegroupid": "o", "cardinality": "n"},
            {"nodegroupid": "oc", "cardinality": "n", "parentnodegroup_id": "o"},
        ],
    }


def shared_graph():
    g = json.loads(json.dumps(graph()).replace(GRAPH_ID, SHARED_ID))
    g["nodes"].append(node("z2", "Zed", "string", "oc", graph_id=SHARED_ID))
    g["nodes"].append(node("gn", "grouper", "semantic", "g", graph_id=SHARED_ID))
    g["edges"].append({"domainnode_id": "o", "rangenode_id": "z2", "edgeid": "oz2", "graph_id": SHARED_ID})
    g["nodegroups"][1]["grouping_node_id"] = "gn"
    return g


@pytest.fixture(scope="module", autouse=True)
def registered():
    brintel.register_graph(json.dumps(graph()))
    brintel.register_graph(json.dumps(shared_graph()))


def tile(tileid, group, data, sortorder=None, parent=None):
    return {
        "tileid": tileid,
        "nodegroup_id": group,
        "resourceinstance_id": "res",
        "sortorder": sortorder,
        "parenttile_id": parent,
        "data": data,
        "provisionaledits": None,
    }


VALUES = [
    None,
    "text",
    "",
    '\u00e9\\"\n\ud83d\ude00',
    0,
    -1,
    1.5,
    -0.0,
    1e300,
    9223372036854775807,
    18446744073709551615,
    -9223372036854775808,
    True,
    False,
    [],
    {},
    ["a", {"b": 1}],
    {"en": {"value": "x", "direction": "ltr"}, "de": "y"},
    {"id": "c1", "value": "v"},
    {"url": "u"},
    {"resourceId": "r1"},
    [{"resourceId": "r1"}, {"resourceId": "r2"}],
    [[[[{"deep": [1, [2]]}]]]],
]


def cases():
    out = {}
    data = {f"d{i}": VALUES[(i * 7 + j) % len(VALUES)] for j in range(1) for i in range(len(DATATYPES))}
    out["every datatype"] = [tile("t1", "g", data, 0)]
    for k, v in enumerate(VALUES):
        out[f"value {k}"] = [tile("t1", "g", {f"d{i}": v for i in range(len(DATATYPES))} | {"k1": v, "k3": v}, 0)]
    out["key clashes"] = [tile("t1", "g", {"k1": 1, "k2": "node value", "k3": "under", "k4": "é"}, 0)]
    out["sort orders"] = [
        tile("a", "g", {"k1": 1}, 2),
        tile("b", "g", {"k1": 2}),
        tile("c", "g", {"k1": 3}, 1),
        tile("d", "g", {"k1": 4}, 2147483647),
        tile("e", "g", {"k1": 5}, -3),
        tile("f", "g", {"k1": 6}, -2147483648),
        tile("h", "g", {"k1": 7}, -3),
    ]
    out["value with children"] = [tile("w1", "w", {"w": {"en": "own"}, "wc": 5}, 0)]
    out["value, no children rendered"] = [tile("w1", "w", {"w": {"en": "own"}}, 0)]
    out["null value with children"] = [tile("w1", "w", {"w": None, "wc": 5}, 0)]
    out["child tiles"] = [
        tile("g1", "g", {}, 0),
        tile("s1", "s", {}, 0, "g1"),
        tile("s2", "s", {}, 1, "g1"),
        tile("g2", "g", {}, 1),
        tile("s3", "s", {}, 0),
    ]
    out["orphan and missing parent"] = [tile("x1", "oc", {"oc": "a"}, 0), tile("x2", "oc", {"oc": "b"}, 1, "gone")]
    out["no tile ids"] = [
        {"nodegroup_id": "g", "data": {"k1": 1}, "resourceinstance_id": "res"},
        {"nodegroup_id": "s", "data": {}, "resourceinstance_id": "res"},
    ]
    out["many tiles"] = (
        [tile(f"g{i}", "g", {"k1": i}, (i * 7) % 5) for i in range(24)]
        + [tile(f"s{i}", "s", {}, i % 3, [f"g{i % 24}", None, "gone"][i % 3]) for i in range(40)]
        + [tile(None, "g", {"k1": -1}, 1)]
        + [tile(f"x{i}", "oc", {"oc": str(i)}, None, [None, "gone"][i % 2]) for i in range(20)]
    )
    # A long list of one root-level nodegroup whose tiles lack ids, lack
    # parents, name each other (or a missing tile) as parent and share ids:
    # which of them stand at the root, and which beside each other.
    out["long list, ids and parents mixed"] = [
        tile(
            [f"m{i}", None, f"m{i % 3}"][i % 3], "g", {"k1": i}, i % 4, [None, f"m{(i * 5) % 30}", "gone", None][i % 4]
        )
        for i in range(30)
    ]
    out["empty"] = []
    out["unknown nodegroup"] = [tile("u", "nope", {"x": 1}, 0)]
    return out


def texts(tiles, graph_id=GRAPH_ID, **meta):
    instance = {"graph_id": graph_id, "resourceinstanceid": "res", "name": "n", "descriptors": {}} | meta
    fast = json.dumps({"resourceinstance": instance, "tiles": tiles})
    return fast, '{"business_data": 0, ' + fast[1:]


def bare_text(tiles, graph_id=GRAPH_ID, **members):
    """The bare form of a resource: its ids beside its tiles, no "resourceinstance"."""
    return json.dumps({"graph_id": graph_id, "resourceinstanceid": "res", "tiles": tiles} | members)


def same(a, b):
    def order(x, y):
        if isinstance(x, dict):
            return isinstance(y, dict) and list(x) == list(y) and all(order(x[k], y[k]) for k in x)
        if isinstance(x, list):
            return isinstance(y, list) and len(x) == len(y) and all(order(p, q) for p, q in zip(x, y))
        return type(x) is type(y) and (x == y or x != x)

    return order(a, b) and json.dumps(a) == json.dumps(b)


def outcome(text):
    try:
        return "ok", brintel.tiles_to_json_tree(text)
    except Exception as e:  # noqa: BLE001 - the error itself is compared
        return type(e).__name__, str(e)


# Tile data as texts json.dumps never writes: members repeated (the last one
# counts, at every level, and a dropped value is never made), keys and texts
# with escapes, spacing, every number form; then texts the reader refuses
# inside tile data. "d0" is a string node, "d1" a number node, "k1" a number
# node of the same nodegroup, "d7" a concept node.
RAW_DATA = [
    '{"k1": 1, "k1": 2}',
    '{"k1": 1, "d1": 5, "k1": {"b": 1, "a": [1, {"z": 0, "z": null}], "b": 2}}',
    '{"d0": {"en": {"value": "x", "direction": "ltr"}, "en": {"value": "y"}}, "d0": {"fr": "z"}}',
    '{"d7": {"id": 1, "value": "v", "id": "c"}}',
    '{"d7": {"id": "c", "value": "v", "id": 1}}',
    '{"k\\u0031": 7, "d\\u0031": [1]}',
    '{"k1": 1, "k\\u0031": 2}',
    '{"d0": {"\\u00e9\\n": "\\ud83d\\ude00\\/\\"", "e": "\\u0000"}}',
    '{ "k1" :\n[ 1 ,\t{ "a" : true , "b" : false } , null ] , "d1":"\\t" }',
    '{"k1": [0, -0, -0.0, 1E5, 1e-5, 2.5e+3, 18446744073709551615, 18446744073709551616, '
    "-9223372036854775808, -9223372036854775809, 1e-400, 123456789012345678901234567890]}",
    '{"k1": {}, "d1": [], "d0": ""}',
    # Short texts that differ only where a lookup of texts made before does
    # not look first (the middle of equal-length texts with equal ends, a
    # zero byte, the longest shared length and one past it), as values and
    # as keys, each coming again after the other.
    '{"k1": ["abcdefgh-1-ijklmnop", "abcdefgh-2-ijklmnop", "abcdefgh-1-ijklmnop", "ab", "a\\u0000b", "ab", '
    '"\\u00e9", "e", "' + "x" * 40 + '", "' + "x" * 41 + '", "' + "x" * 39 + "y" + '", "' + "x" * 40 + '"]}',
    '{"d1": {"abcdefgh-1-ijklmnop": "abcdefgh-2-ijklmnop", "abcdefgh-2-ijklmnop": "abcdefgh-1-ijklmnop", '
    '"a\\u0000b": "ab", "ab": "a\\u0000b"}}',
    # A dropped value nested as deep as the reader allows.
    '{"k1": ' + "[" * 123 + "]" * 123 + ', "k1": 3}',
    # Refused: every one of them fails both ways with the same message.
    '{"k1": 1e400}',
    '{"k1": -}',
    '{"k1": 01}',
    '{"k1": "\\x"}',
    '{"k1": "\\ud800"}',
    '{"k1": [1,]}',
    '{"k1": {"a" 1}}',
    '{"k1": tru}',
    '{"k1": 1,}',
    '{"k1": ' + "[" * 124 + "]" * 124 + "}",
    '{"k1": "\x01"}',
]


def raw_resource(data, graph_id=GRAPH_ID):
    return (
        '{"resourceinstance": {"graph_id": "%s", "resourceinstanceid": "x", "name": "n", "descriptors": {}}, '
        '"tiles": [{"nodegroup_id": "g", "resourceinstance_id": "x", "tileid": "t", "data": %s}]}' % (graph_id, data)
    )


def all_texts_for_subprocess():
    """Registers the graph and gives one plain text per generated case, for a
    test that runs in a fresh process."""
    brintel.register_graph(json.dumps(graph()))
    return [texts(tiles)[0] for tiles in cases().values()]
