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
from tree_paths_model import (
    GRAPH_ID,
    RAW_DATA,
    SHARED_ID,
    bare_text,
    cases,
    graph,
    node,
    outcome,
    raw_resource,
    registered,  # noqa: F401 (a fixture)
    same,
    texts,
    tile,
)


@pytest.mark.parametrize("graph_id", [GRAPH_ID, SHARED_ID])
@pytest.mark.parametrize("name", list(cases()))
def test_both_paths_agree_on_generated_resources(name, graph_id):
    tiles = cases()[name]
    for meta in (
        {},
        {"descriptors": {"name": "N", "slug": "s", "description": "D", "map_popup": "M"}, "legacyid": "L"},
        {"descriptors": {"en": {"name": "by language"}}},
    ):
        fast, reference = texts(tiles, graph_id, **meta)
        a, b = outcome(fast), outcome(reference)
        assert a[0] == b[0] == "ok" and same(a[1], b[1]), (a, b)
    # The bare form: its ids beside its tiles.
    bare = bare_text(tiles, graph_id)
    a, b = outcome(bare), outcome('{"business_data": 0, ' + bare[1:])
    assert a[0] == b[0] == "ok" and same(a[1], b[1]), (a, b)


@pytest.mark.parametrize(
    "text",
    [
        '{"resourceinstance": {"graph_id": "%s", "resourceinstanceid": "x", "name": "n", "descriptors": {}}}',
        '{"resourceinstance": {"graph_id": "%s", "resourceinstanceid": "x", "name": "n", "descriptors": {}}, "tiles": 5}',
        '{"resourceinstance": {"graph_id": "%s", "resourceinstanceid": "x", "name": "n"}, "tiles": []}',
        '{"resourceinstance": {"graph_id": "%s", "resourceinstanceid": "x", "name": "n", "descriptors": {}}, '
        '"tiles": [{"nodegroup_id": "g", "data": {"k1": 01}}]}',
        '{"resourceinstance": {"graph_id": "%s", "resourceinstanceid": "x", "name": "n", "descriptors": {}}, '
        '"tiles": [], "tiles": []}',
        # Nesting at and over the reader's limit, in tile data and in skipped members.
        *[
            '{"resourceinstance": {"graph_id": "%s", "resourceinstanceid": "x", "name": "n", "descriptors": {}}, '
            '"tiles": [{"nodegroup_id": "g", "resourceinstance_id": "x", "data": {"k1": ' + "[" * n + "]" * n + "}}]}"
            for n in (122, 123, 124)
        ],
        *[
            '{"resourceinstance": {"graph_id": "%s", "resourceinstanceid": "x", "name": "n", "descriptors": {}, '
            '"extra": ' + "[" * n + "]" * n + '}, "tiles": []}'
            for n in (124, 125, 126)
        ],
        # The bare form: "tiles" of every kind (one that is not a list stands for
        # none), ids of other kinds, members repeated or beside it.
        *[
            '{"graph_id": "%s", "resourceinstanceid": "x"' + tiles + "}"
            for tiles in (
                "",
                ', "tiles": null',
                ', "tiles": 5',
                ', "tiles": {"a": 1}',
                ', "tiles": "x"',
                ', "tiles": []',
                ', "tiles": [5]',
                ', "tiles": [{"nodegroup_id": "g"}]',
                ', "tiles": [], "tiles": []',
                ', "tiles": [{"nodegroup_id": "g", "resourceinstance_id": "x", "data": {"k1": 01}}]',
                ', "graph_id": "other"',
                ', "resourceinstanceid": "y"',
                ', "resourceinstance": null',
                ', "metadata": 5, "tiles": []',
            )
        ],
        '{"graph_id": 5, "resourceinstanceid": "%s", "tiles": []}',
        # A plain resource whose "resourceinstance" key is written with an
        # escape, beside a "graph_id": not bare.
        '{"resourceinst\\u0061nce": {"graph_id": "%s", "resourceinstanceid": "x", "name": "n", '
        '"descriptors": {"name": "N"}}, "graph_id": "other", "tiles": []}',
        '{"graph_id": "%s", "resourceinstanceid": "x", "tiles": [], "extra": ' + "[" * 126 + "]" * 126 + "}",
    ],
)
def test_both_paths_agree_on_unusual_resources(text):
    fast = text % GRAPH_ID
    a, b = outcome(fast), outcome('{"business_data": 0, ' + fast[1:])
    # The reference text is longer by its first member, so positions differ.
    assert a[0] == b[0]
    if a[0] == "ok":
        assert same(a[1], b[1])
        return
    assert re.sub(r" at line \d+ column \d+", "", a[1]) == re.sub(r" at line \d+ column \d+", "", b[1]), (a, b)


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
            # As exported, and bare (whose descriptors are made from its tiles).
            instance = res["resourceinstance"]
            for fast in (
                json.dumps(res),
                bare_text(res["tiles"], instance["graph_id"], resourceinstanceid=instance["resourceinstanceid"]),
            ):
                a, b = outcome(fast), outcome('{"business_data": 0, ' + fast[1:])
                assert a[0] == b[0] and (same(a[1], b[1]) if a[0] == "ok" else a == b), instance
                compared += a[0] == "ok"
    assert compared > 2000


def test_a_graphs_key_strings_are_let_go_with_the_graph():
    # The key strs of a graph live in a table made for it. When the graph is
    # registered again, the old graph goes and its table with it: the str of
    # an alias is then held once by the new table, not once per registration.
    other = "6f1c2d3e-0000-4000-8000-0000000000c8"
    alias = "key_probe_" + other[-4:]
    g = graph() | {"graphid": other}
    g["nodes"] = [dict(n, graph_id=other) for n in g["nodes"]] + [node("p", alias, "number", "g", graph_id=other)]
    g["edges"] = g["edges"] + [{"domainnode_id": "g", "rangenode_id": "p", "edgeid": "gp", "graph_id": other}]
    text = json.dumps(g)
    resource = json.dumps(
        {
            "resourceinstance": {"graph_id": other, "resourceinstanceid": "res", "name": "n", "descriptors": {}},
            "tiles": [tile("t1", "g", {"p": 1}, 0)],
        }
    )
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
    # neither path, nor a lenient batch of such resources (whose workers read
    # the values ahead; strict refuses the repeat); a deep member that stays
    # fails all of them.
    code = textwrap.dedent("""
        import json, sys
        sys.path.insert(0, sys.argv[1])
        import brintel
        import tree_paths_model as t
        brintel.register_graph(json.dumps(t.graph()))
        deep = "[" * 100 + "]" * 100
        sys.setrecursionlimit(60)
        out = []
        for data in ('{"k1": %s, "k1": 3}' % deep, '{"k1": {"a": %s, "a": 3}}' % deep, '{"k1": {"a": %s}}' % deep):
            fast = t.raw_resource(data)
            a, b = t.outcome(fast), t.outcome('{"business_data": 0, ' + fast[1:])
            try:
                c = "ok", brintel.batch_tiles_to_trees("[" + ", ".join([fast] * 32) + "]", strict=False)["results"]
            except Exception as e:
                c = type(e).__name__, None
            out.append([a[0], a[0] == b[0] and (t.same(a[1], b[1]) if a[0] == "ok" else a[1] == b[1]),
                        c[0] == a[0] and (a[0] != "ok" or all(t.same(r, a[1]) for r in c[1]))])
        print(json.dumps(out))
    """)
    done = subprocess.run(
        [sys.executable, "-c", code, os.path.dirname(__file__)], capture_output=True, text=True, timeout=300
    )
    assert json.loads(done.stdout) == [["ok", True, True], ["ok", True, True], ["ValueError", True, True]], done.stderr


def test_under_a_recursion_limit_a_graph_without_a_plan_fails_at_the_same_depths():
    # A graph without a tree plan takes its own route (the resource's pseudo
    # cache walked into a program). Under a recursion limit the same tile
    # values fail its trees as fail the trees of a graph with a plan and of
    # the JSON-value path, with the same message, and the values one level
    # shallower pass all three: in the single call (the tree at the top) and
    # in a batch (each tree two containers deep).
    code = textwrap.dedent("""
        import json, sys
        sys.path.insert(0, sys.argv[1])
        import brintel
        import tree_paths_model as t
        brintel.register_graph(json.dumps(t.graph()))
        brintel.register_graph(json.dumps(t.shared_graph()))

        def batch(text):
            try:
                return "ok", brintel.batch_tiles_to_trees("[" + ", ".join([text] * 64) + "]")["results"][0]
            except ValueError as e:
                return "ValueError", str(e)

        def agree(a, b):
            if a[0] != "ok" or b[0] != "ok":
                return a == b
            return t.same(dict(a[1], graph_id=0), dict(b[1], graph_id=0))

        made = []
        limit = sys.getrecursionlimit()
        sys.setrecursionlimit(70)
        for shape in ('{"d1": %s}', '{"d0": {"en": {"value": "v", "direction": %s}}}'):
            for depth in range(1, 70):
                data = shape % ("[" * depth + "]" * depth)
                planned, rooted = t.raw_resource(data), t.raw_resource(data, t.SHARED_ID)
                texts = (planned, rooted, '{"business_data": 0, ' + rooted[1:])
                made.append(([t.outcome(x) for x in texts], [batch(x) for x in texts]))
        sys.setrecursionlimit(limit)
        print(json.dumps([[single[1][0] == "ok", batches[1][0] == "ok",
                           all(agree(single[1], x) for x in single) and all(agree(batches[1], x) for x in batches)]
                          for single, batches in made]))
    """)
    done = subprocess.run(
        [sys.executable, "-c", code, os.path.dirname(__file__)], capture_output=True, text=True, timeout=300
    )
    out = json.loads(done.stdout)
    assert all(agreed for _, _, agreed in out), done.stderr
    # Each shape both passes and fails somewhere in the range, in either call.
    for half in (out[:69], out[69:]):
        for call in (0, 1):
            assert any(row[call] for row in half) and not all(row[call] for row in half)


@pytest.mark.parametrize(
    "orders",
    [
        [2, None, 1, 2147483647, -3, -2147483648, -3],
        [None, 2147483647, None, 2147483647],
        [0, -1, 1, -2147483648, 2147483647, -2147483647, 2147483646],
        [(i * 7919) % 13 - 6 if i % 5 else None for i in range(40)],
    ],
)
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
            + [tile(f"s{i}", "s", {}, ORDERS[-1 - i], "T") for i in range(n)]
        ),
        "two shared ids, children name either, their own or none": (
            [tile("TU"[i % 2], "g", {"k1": i}, o) for i, o in enumerate(ORDERS)]
            + [tile(f"s{i}", "s", {}, ORDERS[i], ["T", "U", None, "gone", f"s{i}"][i % 5]) for i in range(n)]
        ),
        "root-level single group, tiles without ids": (
            [tile(None, "w", {"w": {"en": f"v{i}"}, "wc": i}, o) for i, o in enumerate(ORDERS)]
        ),
        "one parent each, children without parents": (
            [tile(f"p{i}", "g", {"k1": i}, o) for i, o in enumerate(ORDERS)]
            + [tile(f"s{i}", "s", {}, ORDERS[i]) for i in range(n)]
        ),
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
        # Every parent's own single node shows its own tile's value, however
        # many tiles share its id.
        assert [m["Zed"] for m in tree["group"]] == sorted(
            range(len(ORDERS)), key=lambda i: (2147483647 if ORDERS[i] is None else ORDERS[i], i)
        )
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
    shapes = [
        six,
        six[:5] + ["g"],
        six[:5] + ["f\u00e9"],
        six[:5] + ["ff"],
        six + [f"k{i}" for i in range(10)],
        [f"n{i:02}" for i in range(12)],
        [f"n{i:02}" for i in range(11)] + ["\\u0041"],
    ]

    def member(key, n):
        return (
            (json.dumps(key) if "\\" not in key else f'"{key}"')
            + ": "
            + ["1", '"s"', "[1]", '{"x": null}', "null", "2.5"][n % 6]
        )

    values = []
    for n in range(3):
        for keys in shapes + shapes[::-1]:
            values.append("{" + ", ".join(member(k, n + i) for i, k in enumerate(keys)) + "}")
    data = (
        '{"k1": ['
        + ", ".join(values)
        + '], "d1": {'
        + ", ".join(f'"{k}": {{"a": {i}, "b": 1, "c": 1, "d": 1, "e": 1, "f": [{i}]}}' for i, k in enumerate("pqrstu"))
        + "}}"
    )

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
        batch = "[" + ", ".join([fast] * 3) + "]"
        trees += brintel.batch_tiles_to_trees(batch, strict=False)["results"]
        if graph_id == SHARED_ID:
            # Its "Zed" is another node's: the tree leaves k1's value out.
            shared = r"holds a value for node k1 \('k1'\), which shares its alias Zed with node z2 "
            with pytest.raises(ValueError, match=shared):
                brintel.batch_tiles_to_trees(batch)
        else:
            assert brintel.batch_tiles_to_trees(batch)["results"] == trees[3:]
        for tree in trees:
            assert same(tree, reference[1])
            assert kinds(tree, []) == kinds(reference[1], [])


VALUED_ROOT_ID = "6f1c2d3e-0000-4000-8000-0000000000ca"


def valued_root_graph():
    # A root of a datatype with a value of its own (no tile holds it) over a
    # list nodegroup, and a root-level node keyed like a resource-level member.
    root = node("r", "root", "string", None, graph_id=VALUED_ROOT_ID)
    nodes = [
        root,
        node("g", "group", "semantic", "g", graph_id=VALUED_ROOT_ID),
        node("k1", "Zed", "number", "g", graph_id=VALUED_ROOT_ID),
        node("kg", "graph_id", "string", "h", graph_id=VALUED_ROOT_ID),
    ]
    edges = [("r", "g"), ("g", "k1"), ("r", "kg")]
    return {
        "graphid": VALUED_ROOT_ID,
        "name": {"en": "Valued root"},
        "root": root,
        "nodes": nodes,
        "edges": [
            {"domainnode_id": a, "rangenode_id": b, "edgeid": a + b, "graph_id": VALUED_ROOT_ID} for a, b in edges
        ],
        "nodegroups": [{"nodegroupid": "g", "cardinality": "n"}, {"nodegroupid": "h", "cardinality": "1"}],
    }


@pytest.mark.parametrize(
    "tiles, nodes",
    [
        # The root's children as an object, joined by the resource-level
        # members, which replace a node member of the same key.
        ([tile("t1", "g", {"k1": 1}, 0), tile("t2", "h", {"kg": "node value"}, 0)], {"group": [{"Zed": 1}]}),
        ([tile("t2", "h", {"kg": "node value"})], {}),
        ([tile("t1", "g", {"k1": None}, 0)], {"group": [{}]}),
        # No children shown: the root's own value alone, which it lacks.
        ([], None),
    ],
)
def test_a_root_with_a_value_of_its_own_takes_the_resource_members(tiles, nodes):
    brintel.register_graph(json.dumps(valued_root_graph()))
    fast, reference = texts(tiles, VALUED_ROOT_ID, descriptors={"name": "N"}, legacyid="L")
    want = (
        None
        if nodes is None
        else dict(
            sorted(
                (
                    nodes | {"_name": "N", "graph_id": VALUED_ROOT_ID, "legacyid": "L", "resourceinstanceid": "res"}
                ).items()
            )
        )
    )
    batch = brintel.batch_tiles_to_trees("[" + fast + "]")["results"]
    for got in (outcome(fast), outcome(reference), ("ok", batch[0])):
        assert got[0] == "ok" and same(got[1], want), got
