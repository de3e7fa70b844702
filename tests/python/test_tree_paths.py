"""tiles_to_json_tree builds its result two ways: straight from the text into
Python objects (a plain resource object), and through a JSON value for every
other input. A "business_data" key that holds no resource list sends a text
down the second way without changing its meaning, so each case below is
converted both ways and the results must agree: equal values, the same key
order at every level, the same json.dumps bytes, or the same error."""

import gc
import json
import os
import re
import subprocess
import sys
import textwrap

import pytest

import brintel

GRAPH_ID = "6f1c2d3e-0000-4000-8000-0000000000c7"
# The same graph with one more node that shares an alias with another node and
# a nodegroup whose grouping node stands in another nodegroup: the shapes the
# straight rendering leaves to the general one.
SHARED_ID = "6f1c2d3e-0000-4000-8000-0000000000c9"


def node(nodeid, alias, datatype, nodegroup, **extra):
    n = {"nodeid": nodeid, "alias": alias, "name": nodeid, "datatype": datatype, "nodegroup_id": nodegroup,
         "graph_id": GRAPH_ID, "is_collector": False, "isrequired": False, "exportable": False, "config": {},
         "hascustomalias": False, "issearchable": False, "istopnode": nodegroup is None}
    n.update(extra)
    return n


DATATYPES = ["string", "number", "boolean", "date", "edtf", "url", "concept", "concept-value", "concept-list",
             "domain-value", "domain-value-list", "resource-instance", "resource-instance-list",
             "non-localized-string", "geojson-feature-collection", "file-list", "some-extension"]


def graph():
    root = node("r", "root", "semantic", None)
    nodes = [root, node("g", "group", "semantic", "g"), node("s", "sub", "semantic", "s"),
             node("w", "with_value", "string", "w"), node("wc", "wv_child", "number", "w"),
             node("o", "orphan_home", "semantic", "o"), node("oc", "orphan", "string", "oc"),
             # aliases that sort before, between and after the others, and resource-level keys
             node("k1", "Zed", "number", "g"), node("k2", "graph_id", "string", "g"),
             node("k3", "_", "string", "g"), node("k4", "é_accent", "string", "g")]
    nodes += [node(f"d{i}", f"dt_{t.replace('-', '_')}", t, "g") for i, t in enumerate(DATATYPES)]
    edges = [("r", "g"), ("g", "s"), ("r", "w"), ("w", "wc"), ("r", "o"), ("o", "oc"),
             ("g", "k1"), ("g", "k2"), ("g", "k3"), ("g", "k4")]
    edges += [("g", f"d{i}") for i in range(len(DATATYPES))]
    return {"graphid": GRAPH_ID, "name": {"en": "Paths"}, "root": root, "nodes": nodes,
            "edges": [{"domainnode_id": a, "rangenode_id": b, "edgeid": a + b, "graph_id": GRAPH_ID}
                      for a, b in edges],
            "nodegroups": [{"nodegroupid": "g", "cardinality": "n"},
                           {"nodegroupid": "s", "cardinality": "1", "parentnodegroup_id": "g"},
                           {"nodegroupid": "w", "cardinality": "1"},
                           {"nodegroupid": "o", "cardinality": "n"},
                           {"nodegroupid": "oc", "cardinality": "n", "parentnodegroup_id": "o"}]}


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
    return {"tileid": tileid, "nodegroup_id": group, "resourceinstance_id": "res", "sortorder": sortorder,
            "parenttile_id": parent, "data": data, "provisionaledits": None}


VALUES = [None, "text", "", "\u00e9\\\"\n\ud83d\ude00", 0, -1, 1.5, -0.0, 1e300, 9223372036854775807,
          18446744073709551615, -9223372036854775808, True, False, [], {}, ["a", {"b": 1}],
          {"en": {"value": "x", "direction": "ltr"}, "de": "y"}, {"id": "c1", "value": "v"}, {"url": "u"},
          {"resourceId": "r1"}, [{"resourceId": "r1"}, {"resourceId": "r2"}], [[[[{"deep": [1, [2]]}]]]]]


def cases():
    out = {}
    data = {f"d{i}": VALUES[(i * 7 + j) % len(VALUES)] for j in range(1) for i in range(len(DATATYPES))}
    out["every datatype"] = [tile("t1", "g", data, 0)]
    for k, v in enumerate(VALUES):
        out[f"value {k}"] = [tile("t1", "g", {f"d{i}": v for i in range(len(DATATYPES))} | {"k1": v, "k3": v}, 0)]
    out["key clashes"] = [tile("t1", "g", {"k1": 1, "k2": "node value", "k3": "under", "k4": "é"}, 0)]
    out["sort orders"] = [tile("a", "g", {"k1": 1}, 2), tile("b", "g", {"k1": 2}), tile("c", "g", {"k1": 3}, 1),
                          tile("d", "g", {"k1": 4}, 2147483647), tile("e", "g", {"k1": 5}, -3),
                          tile("f", "g", {"k1": 6}, -2147483648), tile("h", "g", {"k1": 7}, -3)]
    out["value with children"] = [tile("w1", "w", {"w": {"en": "own"}, "wc": 5}, 0)]
    out["value, no children rendered"] = [tile("w1", "w", {"w": {"en": "own"}}, 0)]
    out["null value with children"] = [tile("w1", "w", {"w": None, "wc": 5}, 0)]
    out["child tiles"] = [tile("g1", "g", {}, 0), tile("s1", "s", {}, 0, "g1"), tile("s2", "s", {}, 1, "g1"),
                          tile("g2", "g", {}, 1), tile("s3", "s", {}, 0)]
    out["orphan and missing parent"] = [tile("x1", "oc", {"oc": "a"}, 0), tile("x2", "oc", {"oc": "b"}, 1, "gone")]
    out["no tile ids"] = [{"nodegroup_id": "g", "data": {"k1": 1}, "resourceinstance_id": "res"},
                          {"nodegroup_id": "s", "data": {}, "resourceinstance_id": "res"}]
    out["many tiles"] = ([tile(f"g{i}", "g", {"k1": i}, (i * 7) % 5) for i in range(24)]
                         + [tile(f"s{i}", "s", {}, i % 3, [f"g{i % 24}", None, "gone"][i % 3]) for i in range(40)]
                         + [tile(None, "g", {"k1": -1}, 1)]
                         + [tile(f"x{i}", "oc", {"oc": str(i)}, None, [None, "gone"][i % 2]) for i in range(20)])
    # A long list of one root-level nodegroup whose tiles lack ids, lack
    # parents, name each other (or a missing tile) as parent and share ids:
    # which of them stand at the root, and which beside each other.
    out["long list, ids and parents mixed"] = [
        tile([f"m{i}", None, f"m{i % 3}"][i % 3], "g", {"k1": i}, i % 4,
             [None, f"m{(i * 5) % 30}", "gone", None][i % 4]) for i in range(30)]
    out["empty"] = []
    out["unknown nodegroup"] = [tile("u", "nope", {"x": 1}, 0)]
    return out


def texts(tiles, graph_id=GRAPH_ID, **meta):
    instance = {"graph_id": graph_id, "resourceinstanceid": "res", "name": "n", "descriptors": {}} | meta
    fast = json.dumps({"resourceinstance": instance, "tiles": tiles})
    return fast, '{"business_data": 0, ' + fast[1:]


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


@pytest.mark.parametrize("graph_id", [GRAPH_ID, SHARED_ID])
@pytest.mark.parametrize("name", list(cases()))
def test_both_paths_agree_on_generated_resources(name, graph_id):
    tiles = cases()[name]
    for meta in ({}, {"descriptors": {"name": "N", "slug": "s", "description": "D", "map_popup": "M"},
                      "legacyid": "L"}, {"descriptors": {"en": {"name": "by language"}}}):
        fast, reference = texts(tiles, graph_id, **meta)
        a, b = outcome(fast), outcome(reference)
        assert a[0] == b[0] == "ok" and same(a[1], b[1]), (a, b)


@pytest.mark.parametrize("text", [
    '{"resourceinstance": {"graph_id": "%s", "resourceinstanceid": "x", "name": "n", "descriptors": {}}}',
    '{"resourceinstance": {"graph_id": "%s", "resourceinstanceid": "x", "name": "n", "descriptors": {}}, "tiles": 5}',
    '{"resourceinstance": {"graph_id": "%s", "resourceinstanceid": "x", "name": "n"}, "tiles": []}',
    '{"resourceinstance": {"graph_id": "%s", "resourceinstanceid": "x", "name": "n", "descriptors": {}}, '
    '"tiles": [{"nodegroup_id": "g", "data": {"k1": 01}}]}',
    '{"resourceinstance": {"graph_id": "%s", "resourceinstanceid": "x", "name": "n", "descriptors": {}}, '
    '"tiles": [], "tiles": []}',
    # Nesting at and over the reader's limit, in tile data and in skipped members.
    *['{"resourceinstance": {"graph_id": "%s", "resourceinstanceid": "x", "name": "n", "descriptors": {}}, '
      '"tiles": [{"nodegroup_id": "g", "resourceinstance_id": "x", "data": {"k1": ' + "[" * n + "]" * n + '}}]}'
      for n in (122, 123, 124)],
    *['{"resourceinstance": {"graph_id": "%s", "resourceinstanceid": "x", "name": "n", "descriptors": {}, '
      '"extra": ' + "[" * n + "]" * n + '}, "tiles": []}' for n in (124, 125, 126)],
])
def test_both_paths_agree_on_unusual_resources(text):
    fast = text % GRAPH_ID
    a, b = outcome(fast), outcome('{"business_data": 0, ' + fast[1:])
    # The reference text is longer by its first member, so positions differ.
    assert a[0] == b[0]
    if a[0] == "ok":
        assert same(a[1], b[1])
        return
    assert re.sub(r" at line \d+ column \d+", "", a[1]) == re.sub(
        r" at line \d+ column \d+", "", b[1]), (a, b)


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
    '-9223372036854775808, -9223372036854775809, 1e-400, 123456789012345678901234567890]}',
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
    '{"k1": ' + "[" * 124 + "]" * 124 + '}',
    '{"k1": "\x01"}',
]


def raw_resource(data, graph_id=GRAPH_ID):
    return ('{"resourceinstance": {"graph_id": "%s", "resourceinstanceid": "x", "name": "n", "descriptors": {}}, '
            '"tiles": [{"nodegroup_id": "g", "resourceinstance_id": "x", "tileid": "t", "data": %s}]}'
            % (graph_id, data))


@pytest.mark.parametrize("graph_id", [GRAPH_ID, SHARED_ID])
@pytest.mark.parametrize("data", RAW_DATA)
def test_both_paths_agree_on_tile_data_texts(data, graph_id):
    fast = raw_resource(data, graph_id)
    a, b = outcome(fast), outcome('{"business_data": 0, ' + fast[1:])
    assert a[0] == b[0], (a, b)
    if a[0] == "ok":
        assert same(a[1], b[1]), (a, b)
    else:
        assert re.sub(r" at line \d+ column \d+", "", a[1]) == re.sub(r" at line \d+ column \d+", "", b[1]), (a, b)


def test_both_paths_agree_on_the_corpus(corpus):
    for path in sorted((corpus / "arches" / "graph").glob("*.json")):
        try:
            brintel.register_graph(path.read_text())
        except ValueError:
            pass
    compared = 0
    for path in sorted((corpus / "arches" / "business").glob("*.json")):
        for res in json.loads(path.read_text())["business_data"]["resources"]:
            fast = json.dumps(res)
            a, b = outcome(fast), outcome('{"business_data": 0, ' + fast[1:])
            assert a[0] == b[0] and (same(a[1], b[1]) if a[0] == "ok" else a == b), res["resourceinstance"]
            compared += a[0] == "ok"
    assert compared > 1000


def all_texts_for_subprocess():
    """Registers the graph and gives one plain text per generated case, for a
    test that runs in a fresh process."""
    brintel.register_graph(json.dumps(graph()))
    return [texts(tiles)[0] for tiles in cases().values()]


def test_a_graphs_key_strings_are_let_go_with_the_graph():
    # The key strs of a graph live in a table made for it. When the graph is
    # registered again, the old graph goes and its table with it: the str of
    # an alias is then held once by the new table, not once per registration.
    other = "6f1c2d3e-0000-4000-8000-0000000000c8"
    alias = "key_probe_" + other[-4:]
    g = graph() | {"graphid": other}
    g["nodes"] = [dict(n, graph_id=other) for n in g["nodes"]] + [
        node("p", alias, "number", "g", graph_id=other)]
    g["edges"] = g["edges"] + [{"domainnode_id": "g", "rangenode_id": "p", "edgeid": "gp", "graph_id": other}]
    text = json.dumps(g)
    resource = json.dumps({"resourceinstance": {"graph_id": other, "resourceinstanceid": "res", "name": "n",
                                                "descriptors": {}},
                           "tiles": [tile("t1", "g", {"p": 1}, 0)]})
    brintel.register_graph(text)
    key = next(k for k in brintel.tiles_to_json_tree(resource)["group"][0] if k == alias)
    held = sys.getrefcount(key)
    for _ in range(3):
        brintel.register_graph(text)
        tree = brintel.tiles_to_json_tree(resource)
        assert tree["group"] == [{alias: 1}]
        del tree
    assert sys.getrefcount(key) == held


def test_a_replaced_member_never_fails_the_tree_under_a_low_recursion_limit():
    # Under a recursion limit a deep tile value fails the tree. A member that
    # a later equal key replaces is dropped without being made, so it fails
    # neither path, nor a batch of such resources (whose workers read the
    # values ahead); a deep member that stays fails all of them.
    code = textwrap.dedent("""
        import json, sys
        sys.path.insert(0, sys.argv[1])
        import brintel
        import test_tree_paths as t
        brintel.register_graph(json.dumps(t.graph()))
        deep = "[" * 100 + "]" * 100
        sys.setrecursionlimit(60)
        out = []
        for data in ('{"k1": %s, "k1": 3}' % deep, '{"k1": {"a": %s, "a": 3}}' % deep, '{"k1": {"a": %s}}' % deep):
            fast = t.raw_resource(data)
            a, b = t.outcome(fast), t.outcome('{"business_data": 0, ' + fast[1:])
            try:
                c = "ok", brintel.batch_tiles_to_trees("[" + ", ".join([fast] * 32) + "]")["results"]
            except Exception as e:
                c = type(e).__name__, None
            out.append([a[0], a[0] == b[0] and (t.same(a[1], b[1]) if a[0] == "ok" else a[1] == b[1]),
                        c[0] == a[0] and (a[0] != "ok" or all(t.same(r, a[1]) for r in c[1]))])
        print(json.dumps(out))
    """)
    done = subprocess.run([sys.executable, "-c", code, os.path.dirname(__file__)], capture_output=True, text=True,
                          timeout=300)
    assert json.loads(done.stdout) == [["ok", True, True], ["ok", True, True], ["ValueError", True, True]], done.stderr


@pytest.mark.parametrize("orders", [
    [2, None, 1, 2147483647, -3, -2147483648, -3],
    [None, 2147483647, None, 2147483647],
    [0, -1, 1, -2147483648, 2147483647, -2147483647, 2147483646],
    [(i * 7919) % 13 - 6 if i % 5 else None for i in range(40)],
])
def test_tiles_come_in_sort_order_ties_in_input_order(orders):
    # A missing sort order counts as the largest one; both paths share the
    # ordering, so it is checked against the rule itself here.
    fast, _ = texts([tile(f"t{i}", "g", {"k1": i}, o) for i, o in enumerate(orders)])
    got = [member["Zed"] for member in brintel.tiles_to_json_tree(fast)["group"]]
    assert got == sorted(range(len(orders)), key=lambda i: 2147483647 if orders[i] is None else orders[i])


def first_in_order(orders, among):
    """The position among `among` that sort order puts first (a missing order
    last, ties in input order)."""
    return min(among, key=lambda i: (2147483647 if orders[i] is None else orders[i], i))


ORDERS = [(i * 7919) % 11 - 5 if i % 4 else None for i in range(24)]


def single_value_cases():
    """Single (cardinality 1) values whose candidates are many: parents that
    share one tile id, children that all name it, parents without ids,
    children without parents. Each parent shows the first candidate only."""
    n = len(ORDERS)
    return {
        "parents share one id, all children name it": (
            [tile("T", "g", {"k1": i}, o) for i, o in enumerate(ORDERS)]
            + [tile(f"s{i}", "s", {}, ORDERS[-1 - i], "T") for i in range(n)]),
        "two shared ids, children name either, their own or none": (
            [tile("TU"[i % 2], "g", {"k1": i}, o) for i, o in enumerate(ORDERS)]
            + [tile(f"s{i}", "s", {}, ORDERS[i], ["T", "U", None, "gone", f"s{i}"][i % 5]) for i in range(n)]),
        "root-level single group, tiles without ids": (
            [tile(None, "w", {"w": {"en": f"v{i}"}, "wc": i}, o) for i, o in enumerate(ORDERS)]),
        "one parent each, children without parents": (
            [tile(f"p{i}", "g", {"k1": i}, o) for i, o in enumerate(ORDERS)]
            + [tile(f"s{i}", "s", {}, ORDERS[i]) for i in range(n)]),
    }


@pytest.mark.parametrize("graph_id", [GRAPH_ID, SHARED_ID])
@pytest.mark.parametrize("name", list(single_value_cases()))
def test_a_single_value_among_many_candidates_is_the_first_in_order(name, graph_id):
    tiles = single_value_cases()[name]
    fast, reference = texts(tiles, graph_id)
    a, b = outcome(fast), outcome(reference)
    assert a[0] == b[0] == "ok" and same(a[1], b[1]), (a, b)
    tree = a[1]
    if graph_id != GRAPH_ID:
        return  # the other graph's "Zed" alias is shared, its choice left to the walk
    if name == "parents share one id, all children name it":
        # Every parent's own single node shows the first tile with its id.
        first = first_in_order(ORDERS, range(len(ORDERS)))
        assert [m["Zed"] for m in tree["group"]] == [first] * len(ORDERS)
    if name == "root-level single group, tiles without ids":
        first = first_in_order(ORDERS, range(len(ORDERS)))
        assert tree["with_value"]["wv_child"] == first


def test_dicts_of_repeated_shapes_equal_new_ones():
    # Tile values whose dicts come again and again with the same keys, in
    # single calls and in a batch: each dict must equal the one the other
    # path makes, value for value and in key order, with the same table size
    # and the same tracking by the collector. Here shapes of the same size
    # and first keys that differ further on or in one key's text alone (an
    # escape, a longer key), shapes met in turns, values that are containers
    # and values that are not, repeated dicts within one value.
    six = ["a", "b", "c", "d", "e", "f"]
    shapes = [six, six[:5] + ["g"], six[:5] + ["f\u00e9"], six[:5] + ["ff"], six + [f"k{i}" for i in range(10)],
              [f"n{i:02}" for i in range(12)], [f"n{i:02}" for i in range(11)] + ["\\u0041"]]

    def member(key, n):
        return (json.dumps(key) if "\\" not in key else f'"{key}"') + ": " + ["1", '"s"', "[1]", '{"x": null}',
                                                                             "null", "2.5"][n % 6]

    values = []
    for n in range(3):
        for keys in shapes + shapes[::-1]:
            values.append("{" + ", ".join(member(k, n + i) for i, k in enumerate(keys)) + "}")
    data = '{"k1": [' + ", ".join(values) + '], "d1": {' + ", ".join(
        f'"{k}": {{"a": {i}, "b": 1, "c": 1, "d": 1, "e": 1, "f": [{i}]}}' for i, k in enumerate("pqrstu")) + "}}"

    def kinds(x, out):
        if isinstance(x, dict):
            out.append((sys.getsizeof(x), gc.is_tracked(x)))
            for v in x.values():
                kinds(v, out)
        elif isinstance(x, list):
            for v in x:
                kinds(v, out)
        return out

    for graph_id in (GRAPH_ID, SHARED_ID):
        fast = raw_resource(data, graph_id)
        reference = outcome('{"business_data": 0, ' + fast[1:])
        assert reference[0] == "ok"
        trees = [outcome(fast)[1] for _ in range(3)]
        trees += brintel.batch_tiles_to_trees("[" + ", ".join([fast] * 3) + "]")["results"]
        for tree in trees:
            assert same(tree, reference[1])
            assert kinds(tree, []) == kinds(reference[1], [])
