"""Batch conversions on the worker pool and the tree-to-tiles iterator: the
same results as the single conversions, the strict and lenient results, the
duplicate-slug rule, id keys and scopes, hostile elements, the iterator's
protocol, and a pool that survives fork() and a clean interpreter exit."""

import gc
import json
import os
import re
import subprocess
import sys
import textwrap

import pytest

import brintel
from batch_model import GRAPH_ID, UNKNOWN_TYPE, corpus_trees_by_graph, graph_json, registered_without_global_cache


@pytest.fixture(scope="module", autouse=True)
def graph():
    yield from registered_without_global_cache(graph_json())


def tree(name, **more):
    return {"name": {"name_text": {"en": name}}, **more}


def canonical(value):
    """The value with its random tile ids named by their first appearance."""
    text = json.dumps(value, sort_keys=True)
    names = {}
    for tile_id in re.findall(r'"tileid": "([^"]+)"', text):
        names.setdefault(tile_id, f"T{len(names)}")
    for tile_id, name in names.items():
        text = text.replace(tile_id, name)
    return json.loads(text)


def single_tiles(t, rid, strict, scopes=None):
    """json_tree_to_tiles's only resource for the tree, or its error text."""
    try:
        out = brintel.json_tree_to_tiles(json.dumps(t), rid, GRAPH_ID, strict=strict, scopes=scopes)
    except ValueError as e:
        return str(e)
    [resource] = out["business_data"]["resources"]
    return resource


# Trees with their own ids (the single call stamps the same id on them),
# failing ones included.
TREES = [
    dict(t, resourceinstanceid=f"res-{i}") if isinstance(t, dict) else t
    for i, t in enumerate(
        [
            tree("Ann"),
            tree("Bo", part=[{"part_label": {"en": "x"}, "part_count": 3}, {"part_label": {"en": "y"}}]),
            tree("Cy", part=[{"part_count": "not a number"}]),
            tree("Di", nope=1),
            tree("Ed", part=[{"part_odd": {"any": "thing"}}]),
            tree("Fay", graph_id=GRAPH_ID),
            5,
        ]
    )
]


def copied_trees(copies):
    """TREES `copies` times over, each tree's id "res-{its position}" as in
    TREES, each copy's names (so its slugs) its own."""

    def copy(t, k, at):
        if not k or not isinstance(t, dict):
            return t
        name = t["name"]["name_text"]["en"]
        return dict(t, resourceinstanceid=f"res-{at}", name={"name_text": {"en": f"{name} {k}"}})

    return [copy(t, k, k * len(TREES) + i) for k in range(copies) for i, t in enumerate(TREES)]


# One copy: a text the calling thread converts alone; 24 copies (some 16 KB):
# one the calling thread converts beside a single worker.
@pytest.mark.parametrize("copies", [1, 24])
@pytest.mark.parametrize("strict", [True, False])
def test_batch_trees_match_single_conversions(strict, copies):
    trees = copied_trees(copies)
    expected = [single_tiles(t, f"res-{i}", strict) for i, t in enumerate(trees)]
    failures = [(i, e) for i, e in enumerate(expected) if isinstance(e, str)]
    converted = [e for e in expected if not isinstance(e, str)]
    if strict:
        assert len(failures) >= 2, "the table must hold failing trees"
        i, message = failures[0]
        with pytest.raises(ValueError) as err:
            brintel.batch_trees_to_tiles(json.dumps(trees), GRAPH_ID, strict=True)
        assert err.value.args == (f"Strict mode error: Tree {i}: {message}",)
        passing = [t for t, e in zip(trees, expected) if not isinstance(e, str)]
        out = brintel.batch_trees_to_tiles(json.dumps(passing), GRAPH_ID, strict=True)
        assert out["errors"] == []
    else:
        assert failures, "the table must hold failing trees"
        out = brintel.batch_trees_to_tiles(json.dumps(trees), GRAPH_ID, strict=False)
        assert out["errors"] == [f"Tree {i}: {m}" for i, m in failures]
        assert out["error_count"] == len(failures)
    assert canonical(out["business_data"]["resources"]) == canonical(converted)
    assert list(out) == ["business_data", "error_count", "errors"]


@pytest.mark.parametrize("strict", [True, False])
def test_trees_finished_before_an_earlier_one_keep_their_places(strict):
    # The third tree is large (and with strict fails only at its end): a
    # worker converts it while the trees after it, some failing, are
    # converted and taken before it. The resources, the messages and the
    # failure raised keep input order all the same.
    parts = [{"part_label": {"en": "p%d" % k}, "part_count": k} for k in range(3000)]
    trees = [
        tree("n%d" % i) if i != 2 else tree("Big", part=parts + [{"part_count": "not a number"}]) for i in range(3)
    ]
    trees += [5 if i % 7 == 0 else tree("n%d" % i) for i in range(3, 300)]
    trees = [dict(t, resourceinstanceid=f"res-{i}") if isinstance(t, dict) else t for i, t in enumerate(trees)]
    expected = [single_tiles(t, f"res-{i}", strict) for i, t in enumerate(trees)]
    failures = [(i, e) for i, e in enumerate(expected) if isinstance(e, str)]
    assert len(failures) > 1 and (failures[0][0] == 2) == strict, "the table must fail where meant"
    if strict:
        with pytest.raises(ValueError) as err:
            brintel.batch_trees_to_tiles(json.dumps(trees), GRAPH_ID, strict=True)
        assert err.value.args == (f"Strict mode error: Tree 2: {failures[0][1]}",)
        return
    out = brintel.batch_trees_to_tiles(json.dumps(trees), GRAPH_ID, strict=False)
    assert out["errors"] == [f"Tree {i}: {m}" for i, m in failures]
    assert canonical(out["business_data"]["resources"]) == canonical([e for e in expected if not isinstance(e, str)])


# Elements as a batch text may write them. The batch reads each from its
# text; the iterator parses the same text and walks the parsed tree: both
# give the same resource or message.
NAMED = '"name": {"name_text": {"en": "%s"}}'
ELEMENT_TEXTS = [
    "{%s}" % NAMED % "plain",
    '{"graph_id": "kept", %s}' % NAMED % "graph id given",
    '{"graph_id": 5, %s}' % NAMED % "graph id not text",
    '{%s, "graph_id": null}' % NAMED % "graph id null",
    '{"resourceinstanceid": "own-id", %s}' % NAMED % "own id",
    '{"resourceinstanceid": 7, %s}' % NAMED % "id not text",
    '{"resourceinstanceid": "first", "name": 1, %s, "resourceinstanceid": "last"}' % NAMED % "last wins",
    '{"part": [{"part_count": 2}, {"part_label": {"en": "p"}}], %s}' % NAMED % "members reversed",
    '{"\\u006eame": {"name_text": {"en": "escaped key"}}}',
    '{%s, "part": {"part_label": {"en": "p", "fr": "q"}, "part_count": 1.5e3}}' % NAMED % 'quote \\" \\u00e9',
    '{"nope": 1, %s}' % NAMED % "unknown member",
    '{"nope": %s, %s}' % ("[" * 120 + "]" * 120, NAMED % "deep unknown member"),
    '{"part": [{"part_count": "x"}], %s}' % NAMED % "coercion fails",
    "[{%s}, {%s}]" % (NAMED % "array first", NAMED % "array second"),
    '{"name": {}}',
    "{}",
    "[]",
    '"text"',
    "7",
    "null",
]


@pytest.mark.parametrize("strict", [True, False])
def test_batch_elements_read_from_text_match_the_parsed_route(strict):
    steps = list(brintel.TreeToTilesIterator(ELEMENT_TEXTS, GRAPH_ID, strict=strict))
    failures = [s["error"] for s in steps if s["error"] is not None]
    text = "[" + ",\n ".join(ELEMENT_TEXTS) + "]"
    if strict:
        with pytest.raises(ValueError) as err:
            brintel.batch_trees_to_tiles(text, GRAPH_ID, strict=True)
        assert err.value.args == (f"Strict mode error: {failures[0]}",)
        return
    out = brintel.batch_trees_to_tiles(text, GRAPH_ID, strict=False)
    assert out["errors"] == failures and len(failures) >= 5
    assert canonical(out["business_data"]["resources"]) == canonical(
        [s["resource"] for s in steps if s["error"] is None]
    )


TILE_KEYS = ["data", "nodegroup_id", "resourceinstance_id", "tileid", "parenttile_id", "provisionaledits", "sortorder"]
# Values a datatype without a coercer passes through unchanged.
ODD_VALUES = [
    18446744073709551615,
    -9223372036854775808,
    1.5e300,
    -0.0,
    0,
    0.5,
    True,
    None,
    "",
    '\u00e9\U0001f600"\\\n\u0000',
    {"b": [1, {"a": None}], "a": True, "": 2},
    [],
    {},
    [[[]]],
]


def same_objects(single, batch):
    """The single call builds a resource's tiles straight from its records;
    the batch builds them from a JSON value: the same values and types, and
    each tile of the single result with its keys in declaration order."""
    for tile in single["tiles"]:
        assert list(tile) == [k for k in TILE_KEYS if k in tile]
    dump = lambda v: json.dumps(canonical(v), sort_keys=True)  # noqa: E731
    assert dump(single) == dump(batch)


def test_single_tiles_are_the_objects_the_value_path_builds(corpus):
    trees = [
        tree(
            f"n{i}",
            part=[{"part_label": {"en": "x"}, "part_odd": v}, {"part_odd": {"_": v}}],
            resourceinstanceid=f"odd-{i}",
        )
        for i, v in enumerate(ODD_VALUES)
    ]
    batch = brintel.batch_trees_to_tiles(json.dumps(trees), GRAPH_ID, strict=False)["business_data"]["resources"]
    for t, b in zip(trees, batch, strict=True):
        same_objects(single_tiles(t, t["resourceinstanceid"], False), b)
    for graph_id, trees in corpus_trees_by_graph(corpus).items():
        batch = brintel.batch_trees_to_tiles(json.dumps(trees), graph_id, strict=False)["business_data"]["resources"]
        for t, b in zip(trees, batch, strict=True):
            out = brintel.json_tree_to_tiles(json.dumps(t), t["resourceinstanceid"], graph_id, strict=False)
            same_objects(out["business_data"]["resources"][0], b)


def typed(value):
    """The value with the type of every part beside it (1 == 1.0 == True in Python)."""
    if isinstance(value, dict):
        return {k: typed(v) for k, v in value.items()}, list(value)
    if isinstance(value, list):
        return [typed(v) for v in value]
    return type(value).__name__, repr(value)


SCALARS = [
    18446744073709551615,
    -9223372036854775808,
    1.5e300,
    -0.0,
    0.5,
    7,
    True,
    False,
    None,
    "",
    '\u00e9\U0001f600"\\\n\u0000',
    "x" * 60,
]


@pytest.mark.parametrize(
    "value",
    [
        SCALARS,
        {str(i): v for i, v in enumerate(SCALARS)},
        [[v, {"k": v}] for v in SCALARS],
        [{"a": [SCALARS, {}], "b": SCALARS[0]}, [], {"z": []}],
    ],
    ids=["array", "object", "nested pairs", "containers after scalars"],
)
def test_scalars_inside_values_keep_their_types(value):
    # Every kind of scalar as the item of an array and the value of a member,
    # passed through by a datatype without a coercer, single and batched
    # (members in ascending key order).
    t = tree("Ann", part=[{"part_odd": value}], resourceinstanceid="scalars")
    batch = brintel.batch_trees_to_tiles(json.dumps([t, t]), GRAPH_ID, strict=False, random_ids=True)
    made = [r for r in batch["business_data"]["resources"]] + [single_tiles(t, "scalars", False)]
    for resource in made:
        [odd] = [tile["data"]["n-odd"] for tile in resource["tiles"] if "n-odd" in tile["data"]]
        assert typed(odd) == typed(json.loads(json.dumps(value, sort_keys=True)))


def test_batch_tiles_match_single_conversions():
    made = brintel.batch_trees_to_tiles(json.dumps([tree("Ann"), tree("Bo", part=[{"part_count": 2}])]), GRAPH_ID)[
        "business_data"
    ]["resources"]
    resources = made + [
        {"graph_id": GRAPH_ID, "resourceinstanceid": "bare", "tiles": made[1]["tiles"]},
        {"resourceinstance": {"graph_id": GRAPH_ID, "resourceinstanceid": "no-tiles"}},
        {"resourceinstance": dict(made[0]["resourceinstance"], resourceinstanceid="other"), "tiles": made[0]["tiles"]},
    ]
    expected = []
    for r in resources:
        try:
            expected.append(brintel.tiles_to_json_tree(json.dumps(r)))
        except ValueError as e:
            expected.append(str(e))
    out = brintel.batch_tiles_to_trees(json.dumps(resources), strict=False)
    assert out["results"] == [e for e in expected if not isinstance(e, str)]
    assert out["errors"] == [f"Resource {i}: {e}" for i, e in enumerate(expected) if isinstance(e, str)]
    assert out["errors"] == ["Resource 3: Resource has no tiles"]
    assert (out["count"], out["error_count"], out["success"]) == (4, 1, False)
    with pytest.raises(ValueError, match=r"^Strict mode error: Resource 3: Resource has no tiles$"):
        brintel.batch_tiles_to_trees(json.dumps(resources))


def test_batch_tiles_results_and_messages():
    ok = {"graph_id": GRAPH_ID, "resourceinstanceid": "r", "tiles": []}
    assert brintel.batch_tiles_to_trees("[]") == {"count": 0, "results": [], "success": True}
    assert brintel.batch_tiles_to_trees(json.dumps([ok]), strict=False) == {
        "count": 1,
        "results": [{"graph_id": GRAPH_ID, "resourceinstanceid": "r"}],
        "success": True,
    }
    cases = [
        ({"resourceinstance": {"graph_id": None}, "graph_id": GRAPH_ID}, "Missing graph_id"),
        ({"resourceinstance": {"graph_id": 5}}, "Missing graph_id"),
        ({"tiles": []}, "Missing graph_id"),
        ("not a resource", "Missing graph_id"),
        ({"graph_id": "nowhere"}, "Graph 'nowhere' not registered"),
        ({"graph_id": GRAPH_ID, "tiles": [{"tileid": 1}]}, "Failed to parse tiles: "),
    ]
    out = brintel.batch_tiles_to_trees(json.dumps([ok] + [c for c, _ in cases]), strict=False)
    assert out["count"] == 1 and out["success"] is False and out["error_count"] == len(cases)
    for i, (message, (_, expected)) in enumerate(zip(out["errors"], cases), start=1):
        assert message.startswith(f"Resource {i}: {expected}"), message
    # A bare resource without ids gets a random one.
    trees = brintel.batch_tiles_to_trees(json.dumps([{"graph_id": GRAPH_ID, "tiles": []}] * 2))["results"]
    ids = [t["resourceinstanceid"] for t in trees]
    assert ids[0] != ids[1] and all(
        re.fullmatch(r"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}", i) for i in ids
    )


# Texts the reader refuses, and some at its limits that it reads.
UNREADABLE = [
    '[{"name": 1}, {]',
    "[1, 2",
    '[{"a": "\\x"}]',
    '[{"a": "\\ud800"}]',
    "[01]",
    '[{"a": 1,}]',
    "[1] x",
    '[{"a": [1, 2}]',
    "[-]",
    '[{"a": 1e999999}]',
    "[" * 128 + "]" * 128,
    "[" + "{}," * 3 + "[" * 127 + "]" * 127 + "]",
    " [] ",
    "[" * 127 + "]" * 127,
    # An object element as deep as the reader goes, and one level more.
    '[{"name": 1, "a": ' + "[" * 125 + "]" * 125 + "}]",
    '[{"name": 1, "a": ' + "[" * 126 + "]" * 126 + "}]",
]


@pytest.mark.parametrize("text", UNREADABLE)
def test_batch_trees_read_their_text_as_the_full_reader_does(text):
    # batch_tiles_to_trees reads its text whole with the same reader: the
    # same message (and position) after the prefix, or both read it.
    try:
        brintel.batch_tiles_to_trees(text, strict=False)
        expected = None
    except ValueError as e:
        expected = e.args[0].removeprefix("Failed to parse resources: ")
    try:
        brintel.batch_trees_to_tiles(text, GRAPH_ID, strict=False, random_ids=True)
        got = None
    except ValueError as e:
        got = e.args[0].removeprefix("Failed to parse trees: ")
    assert got == expected
    if expected is not None:
        # The text's fault comes before those of the other arguments.
        for kwargs in (
            dict(graph_id="nowhere"),
            dict(graph_id=GRAPH_ID, scopes="{"),
            dict(graph_id=GRAPH_ID, id_keys=["a"] * 7),
        ):
            with pytest.raises(ValueError) as info:
                brintel.batch_trees_to_tiles(text, **kwargs)
            assert info.value.args[0] == "Failed to parse trees: " + expected


def test_batch_trees_call_errors():
    cases = [
        (dict(trees_json="{}", graph_id=GRAPH_ID), ValueError, "Failed to parse trees: "),
        (dict(trees_json="[", graph_id=GRAPH_ID), ValueError, "Failed to parse trees: "),
        (dict(trees_json="[" * 200 + "]" * 200, graph_id=GRAPH_ID), ValueError, "Failed to parse trees: "),
        (dict(trees_json="[]", graph_id=GRAPH_ID, scopes="{"), ValueError, "Failed to parse scopes: "),
        # The id_keys length is checked before the graph is looked up.
        (
            dict(trees_json="[{},{},{}]", graph_id="nowhere", id_keys=["a", "b"]),
            ValueError,
            "id_keys length (2) must match trees length (3)",
        ),
        (
            dict(trees_json="[]", graph_id="nowhere"),
            KeyError,
            "Graph 'nowhere' not registered. Call register_graph() first.",
        ),
        (dict(trees_json="[]", graph_id=GRAPH_ID, strict=1), TypeError, "argument 'strict'"),
        (dict(trees_json="[]", graph_id=GRAPH_ID, id_keys="ab"), TypeError, "argument 'id_keys'"),
    ]
    for kwargs, kind, start in cases:
        with pytest.raises(kind) as err:
            brintel.batch_trees_to_tiles(**kwargs)
        assert err.value.args[0].startswith(start), (kwargs, err.value.args)
    with pytest.raises(ValueError, match="^Failed to parse resources: "):
        brintel.batch_tiles_to_trees("{}")


def test_batch_trees_shapes():
    assert brintel.batch_trees_to_tiles("[]", GRAPH_ID) == {
        "business_data": {"resources": []},
        "error_count": 0,
        "errors": [],
    }
    out = brintel.batch_trees_to_tiles(
        json.dumps([[tree("one"), tree("two")], tree("three", graph_id="kept")]), GRAPH_ID, scopes="null"
    )
    first, second = out["business_data"]["resources"]
    assert first["resourceinstance"]["name"] == "one"
    assert second["resourceinstance"]["graph_id"] == "kept"
    assert "__scopes" in first and first["__scopes"] is None
    scoped = brintel.batch_trees_to_tiles(json.dumps([tree("one")]), GRAPH_ID, scopes='{"a": [1]}')
    assert scoped["business_data"]["resources"][0]["__scopes"] == {"a": [1]}


def test_duplicate_slugs():
    same = json.dumps([tree("Same"), tree("Same")])
    out = brintel.batch_trees_to_tiles(same, GRAPH_ID, strict=False)
    assert len(out["business_data"]["resources"]) == 2
    assert out["errors"] == ["Duplicate slug 'same' on trees 0 and 1"] and out["error_count"] == 1
    with pytest.raises(ValueError) as err:
        brintel.batch_trees_to_tiles(same, GRAPH_ID)
    assert err.value.args == ("Duplicate slug 'same' on trees 0 and 1",)
    # Positions count the successful resources only.
    out = brintel.batch_trees_to_tiles(json.dumps([5, tree("Same"), tree("Same")]), GRAPH_ID, strict=False)
    assert out["errors"][1:] == ["Duplicate slug 'same' on trees 0 and 1"]
    # With ids from keys, or random ids, there is no check.
    for kwargs in (dict(id_keys=["a", "b"]), dict(random_ids=True)):
        out = brintel.batch_trees_to_tiles(same, GRAPH_ID, **kwargs)
        assert out["errors"] == [] and len(out["business_data"]["resources"]) == 2


def test_id_keys_give_the_single_calls_ids():
    keys = ["k-0", "k-1", "k-2"]
    trees = [tree("a"), tree("b"), tree("c")]
    out = brintel.batch_trees_to_tiles(json.dumps(trees), GRAPH_ID, id_keys=keys)
    ids = [r["resourceinstance"]["resourceinstanceid"] for r in out["business_data"]["resources"]]
    # The single call applies an id key to the trees of an array.
    single = [
        brintel.json_tree_to_tiles(json.dumps([t]), "ignored", GRAPH_ID, id_key=k)["business_data"]["resources"][0][
            "resourceinstance"
        ]["resourceinstanceid"]
        for t, k in zip(trees, keys)
    ]
    assert ids == single and len(set(ids)) == 3
    assert ids == [
        r["resourceinstance"]["resourceinstanceid"]
        for r in brintel.batch_trees_to_tiles(json.dumps(trees), GRAPH_ID, id_keys=keys)["business_data"]["resources"]
    ]


def test_skip_extensions_fails_unknown_datatypes_in_strict_mode():
    t = json.dumps([tree("x", part=[{"part_odd": 7}])])
    out = brintel.batch_trees_to_tiles(t, GRAPH_ID)
    assert out["errors"] == [] and out["business_data"]["resources"][0]["tiles"]
    with pytest.raises(ValueError, match=rf"^Strict mode error: Tree 0: Unknown datatype '{UNKNOWN_TYPE}'"):
        brintel.batch_trees_to_tiles(t, GRAPH_ID, skip_extensions=True)
    assert brintel.batch_trees_to_tiles(t, GRAPH_ID, skip_extensions=True, strict=False)["errors"] == []


def test_hostile_elements_fail_alone():
    deep = {"name": {"name_text": {"en": "deep"}}}
    inner = deep["name"]
    for _ in range(110):
        inner["x"] = {}
        inner = inner["x"]
    elements = [5, "text", None, [], deep, tree("h" * 2_000_000), tree("fine")]
    out = brintel.batch_trees_to_tiles(json.dumps(elements), GRAPH_ID, strict=False, random_ids=True)
    errors = out["errors"]
    assert [e.split(":")[0] for e in errors] == ["Tree 0", "Tree 1", "Tree 2", "Tree 3"]
    assert errors[3] == "Tree 3: No resources returned"
    names = [r["resourceinstance"]["name"] for r in out["business_data"]["resources"]]
    assert names == ["deep", "h" * 2_000_000, "fine"]


# ---------------------------------------------------------------------------
# TreeToTilesIterator


def test_iterator_protocol():
    texts = [json.dumps(tree(n)) for n in ("a", "b", "c", "d", "e")]
    it = brintel.TreeToTilesIterator(texts, GRAPH_ID)
    assert iter(it) is it
    assert (len(it), it.total, it.current_index) == (5, 5, 0)
    first = next(it)
    assert list(first) == ["error", "index", "resource"]
    assert first["error"] is None and first["index"] == 0 and first["resource"]["resourceinstance"]["name"] == "a"
    next(it)
    assert (len(it), it.total, it.current_index) == (3, 5, 2)
    assert [r["index"] for r in it] == [2, 3, 4]
    with pytest.raises(StopIteration):
        next(it)
    assert (len(it), it.current_index) == (0, 5)
    # Hostile texts fail their own step; the next one converts.
    hostile = brintel.TreeToTilesIterator(["[" * 300 + "]" * 300, "7", json.dumps(tree("after"))], GRAPH_ID)
    deep, seven, after = list(hostile)
    assert deep["error"].startswith("Tree 0: Failed to parse: recursion limit exceeded")
    assert seven["error"] == "Tree 1: Input must be array of tree objects or single tree object"
    assert after["resource"]["resourceinstance"]["name"] == "after"
    empty = brintel.TreeToTilesIterator([], GRAPH_ID)
    assert (len(empty), empty.total) == (0, 0)
    with pytest.raises(StopIteration):
        next(empty)


class FreshTexts:
    """A sequence whose items are new strs made at each read, kept by nobody else."""

    def __init__(self, names):
        self.names = names

    def __len__(self):
        return len(self.names)

    def __getitem__(self, i):
        if i >= len(self.names):
            raise IndexError(i)
        return json.dumps(tree(self.names[i]))


def test_iterator_reads_the_texts_it_was_given():
    """The steps read the texts the iterator was made with, whoever else
    keeps them: items made afresh by the sequence, and a list emptied (and
    its texts freed) before the steps."""
    names = ["\u00e9t\u00e9 " + "x" * 200, "b\U0001f600", "c"]
    fresh = brintel.TreeToTilesIterator(FreshTexts(names), GRAPH_ID)
    texts = [json.dumps(tree(n)) for n in names]
    given = brintel.TreeToTilesIterator(texts, GRAPH_ID)
    texts.clear()
    gc.collect()
    [json.dumps(tree(f"other {n}")) for n in range(100)]  # the freed memory used again
    for it in (fresh, given):
        assert [s["resource"]["resourceinstance"]["name"] for s in it] == names


@pytest.mark.parametrize("strict", [True, False])
def test_iterator_steps_match_single_conversions(strict):
    scopes = '{"s": 1}'
    texts = [json.dumps(t) for t in TREES] + ["{not json", json.dumps([tree("first"), tree("second")])]
    keys = [f"key-{i}" for i in range(len(texts))]
    steps = list(brintel.TreeToTilesIterator(texts, GRAPH_ID, strict=strict, id_keys=keys, scopes=scopes))
    assert [s["index"] for s in steps] == list(range(len(texts)))
    for i, t in enumerate(TREES):
        expected = single_tiles(t, f"res-{i}", strict, scopes)
        if isinstance(expected, str):
            assert steps[i] == {"error": f"Tree {i}: {expected}", "index": i, "resource": None}
        else:
            assert steps[i]["error"] is None and canonical(steps[i]["resource"]) == canonical(expected)
    parse_error = steps[len(TREES)]
    assert parse_error["resource"] is None
    assert parse_error["error"].startswith(f"Tree {len(TREES)}: Failed to parse: ")
    # A step whose text holds two trees yields the first.
    assert steps[-1]["resource"]["resourceinstance"]["name"] == "first"
    assert steps[-1]["resource"]["__scopes"] == {"s": 1}


@pytest.mark.parametrize("enabled", [True, False])
def test_an_iterator_step_makes_its_objects_with_the_collector_paused(enabled):
    # A step's objects hold no cycles: like a single call's, they are made
    # with the collector paused, so no pass runs inside a step however many
    # containers it makes (here 500 lists in one tile value, with a pass due
    # at every container), and the step leaves the collector as it found it.
    it = brintel.TreeToTilesIterator(
        [json.dumps(tree("n", part=[{"part_odd": [[] for _ in range(500)]}]))], GRAPH_ID, strict=False
    )
    passes = []
    calling = False

    def note(phase, info):
        if phase == "start" and calling:
            passes.append(info["generation"])

    threshold = gc.get_threshold()
    gc.collect()
    (gc.enable if enabled else gc.disable)()
    gc.set_threshold(1, 1, 1)
    gc.callbacks.append(note)
    try:
        calling = True
        step = next(it)
        calling = False
    finally:
        gc.callbacks.remove(note)
        gc.set_threshold(*threshold)
        left_enabled = gc.isenabled()
        gc.enable()
    assert step["error"] is None and step["resource"]["tiles"]
    assert passes == [] and left_enabled == enabled


def test_iterator_construction_errors():
    cases = [
        (
            dict(tree_strings=[], graph_id="nowhere"),
            KeyError,
            "Graph 'nowhere' not registered. Call register_graph() first.",
        ),
        (dict(tree_strings=["{}"], graph_id=GRAPH_ID, scopes="{"), ValueError, "Failed to parse scopes: "),
        (
            dict(tree_strings=["{}", "{}"], graph_id=GRAPH_ID, id_keys=["a"]),
            ValueError,
            "id_keys length (1) must match trees length (2)",
        ),
        (dict(tree_strings="{}", graph_id=GRAPH_ID), TypeError, "argument 'tree_strings'"),
        (dict(tree_strings=["{}"], graph_id=GRAPH_ID, strict=None), TypeError, "argument 'strict'"),
    ]
    for kwargs, kind, start in cases:
        with pytest.raises(kind) as err:
            brintel.TreeToTilesIterator(**kwargs)
        assert err.value.args[0].startswith(start), (kwargs, err.value.args)


def test_an_iterator_over_str_subclasses_is_freed_with_its_trees():
    # The iterator is not tracked by the collector; a tree given as a str
    # subclass that refers back to the iterator must not keep both alive.
    import weakref

    class Tree(str):
        pass

    text = Tree(json.dumps(tree("n")))
    it = brintel.TreeToTilesIterator([text], GRAPH_ID)
    text.iterator = it
    gone = weakref.ref(text)
    del text, it
    gc.collect()
    assert gone() is None
    steps = list(brintel.TreeToTilesIterator([Tree(json.dumps(tree("n")))], GRAPH_ID, random_ids=True))
    assert steps[0]["error"] is None and steps[0]["resource"]["tiles"]


class Keys:
    """A sequence of id keys that claims `length` items, answers "k{i}" for
    any index and counts the items read."""

    def __init__(self, length):
        self.length = length
        self.read = 0

    def __len__(self):
        return self.length

    def __getitem__(self, i):
        self.read += 1
        return f"k{i}"


def test_id_keys_length_is_compared_before_items_are_read():
    trees = [json.dumps(tree(f"n{i}")) for i in range(3)]
    calls = [
        lambda keys: brintel.batch_trees_to_tiles(json.dumps([json.loads(t) for t in trees]), GRAPH_ID, id_keys=keys),
        lambda keys: brintel.TreeToTilesIterator(trees, GRAPH_ID, id_keys=keys),
    ]
    for call in calls:
        # A length that lies, or is far too large to read, is refused unread.
        for length in (2, 4, 10**12):
            keys = Keys(length)
            with pytest.raises(ValueError, match=rf"^id_keys length \({length}\) must match trees length \(3\)$"):
                call(keys)
            assert keys.read == 0
        # A sequence of the right length is read once, item by item.
        keys = Keys(3)
        call(keys)
        assert keys.read == 3
    # The trees of the iterator are not read either when the lengths differ.
    trees_seq = Keys(5)
    with pytest.raises(ValueError, match=r"^id_keys length \(2\) must match trees length \(5\)$"):
        brintel.TreeToTilesIterator(trees_seq, GRAPH_ID, id_keys=["a", "b"])
    assert trees_seq.read == 0


def test_iterator_unknown_datatype_is_an_error_of_its_step():
    # With no handler registered for the datatype, a strict step reports it.
    if brintel.has_type_handler(UNKNOWN_TYPE):
        pytest.skip("a handler for the datatype is registered")
    step = next(brintel.TreeToTilesIterator([json.dumps(tree("u", part=[{"part_odd": 1}]))], GRAPH_ID))
    if brintel.get_registered_extension_handlers():
        assert step["error"] is None  # handlers registered: the value passes on to them
    else:
        assert step["error"].startswith(f"Tree 0: Unknown datatype '{UNKNOWN_TYPE}'")


# ---------------------------------------------------------------------------
# The pool across fork() and at exit


def test_pool_survives_fork_and_the_process_exits_cleanly():
    script = textwrap.dedent(f"""
        import json, os, sys
        import brintel
        brintel.register_graph({graph_json()!r})
        trees = json.dumps([{{"name": {{"name_text": {{"en": "n%d" % i}}}}}} for i in range(300)])

        def run():
            out = brintel.batch_trees_to_tiles(trees, {GRAPH_ID!r})
            names = [r["resourceinstance"]["name"] for r in out["business_data"]["resources"]]
            return names == ["n%d" % i for i in range(300)]

        assert run()  # the pool runs in this process before the fork
        pid = os.fork()
        if pid == 0:
            ok = run() and brintel.batch_tiles_to_trees("[]")["success"]
            os._exit(0 if ok else 3)
        _, status = os.waitpid(pid, 0)
        print("child", os.waitstatus_to_exitcode(status))
        assert run()
        print("parent done")
    """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert done.stdout.split("\n")[:2] == ["child 0", "parent done"], done.stderr
    # Nothing tears the running workers down badly at interpreter exit.
    assert done.returncode == 0, done.stderr
    assert "terminate" not in done.stderr


# A process forked from inside a running batch, by a finalizer run in the
# collector's turn between elements or by a signal handler: the parent's
# workers are not in the child, which must still finish the batch it is in,
# write to the tables they read and run others. The child is given a few
# seconds (the batch takes well under one); the test's own process is killed
# on its timeout.
FORK_INSIDE = """
import gc, json, os, signal, sys, time
import brintel
which, trigger, graph_id = sys.argv[1:4]
brintel.register_graph(sys.stdin.read())
trees = [{"name": {"name_text": {"en": "n%d" % i}}} for i in range(6000)]
names = ["n%d" % i for i in range(6000)]
trees_text = json.dumps(trees)
tiles_text = json.dumps(brintel.batch_trees_to_tiles(trees_text, graph_id)["business_data"]["resources"])

def run():
    # Armed for the call alone: its text is made before.
    if which == "trees":
        state["armed"] = time.monotonic()
        out = brintel.batch_trees_to_tiles(trees_text, graph_id)
        state["armed"] = False
        return [r["resourceinstance"]["name"] for r in out["business_data"]["resources"]] == names
    state["armed"] = time.monotonic()
    out = brintel.batch_tiles_to_trees(tiles_text)
    state["armed"] = False
    return [r["name"]["name_text"]["en"] for r in out["results"]] == names

state = {"armed": False, "pid": None}
def fork_here(*_):
    # Not in the batch's first moments: its worker is then surely at work.
    if state["armed"] and time.monotonic() - state["armed"] > 0.005 and state["pid"] is None:
        state["pid"] = -1  # once: a handler may run again within the fork
        state["pid"] = os.fork()
        if state["pid"] == 0:
            signal.setitimer(signal.ITIMER_REAL, 0)

class Cycle:
    def __init__(self):
        self.me = self
    def __del__(self):
        fork_here()
        if state["pid"] is None:
            Cycle()

if trigger == "signal":
    signal.signal(signal.SIGALRM, fork_here)
    signal.setitimer(signal.ITIMER_REAL, 0.001, 0.001)
else:
    gc.set_threshold(100, 5, 5)
    Cycle()
ok = run()
signal.setitimer(signal.ITIMER_REAL, 0)
if state["pid"] == 0:
    # The tables the workers read (graphs, list datatypes, the current
    # language) take writes in the child.
    brintel.register_graph(brintel.get_graph_json(graph_id))
    brintel.register_list_datatype("forked-list")
    brintel.set_current_language("en")
    os._exit(0 if ok and run() else 3)
assert ok and state["pid"] > 0, state
deadline = time.monotonic() + 5
while time.monotonic() < deadline:
    pid, status = os.waitpid(state["pid"], os.WNOHANG)
    if pid:
        print("child", os.waitstatus_to_exitcode(status))
        break
    time.sleep(0.01)
else:
    os.kill(state["pid"], signal.SIGKILL)
    print("child hangs")
"""


@pytest.mark.skipif(len(os.sched_getaffinity(0)) < 2, reason="no worker runs on one processor")
@pytest.mark.parametrize("which, trigger", [("tiles", "signal"), ("trees", "finalizer")])
def test_a_child_forked_inside_a_batch_finishes_it(which, trigger):
    done = subprocess.run(
        [sys.executable, "-c", FORK_INSIDE, which, trigger, GRAPH_ID],
        input=graph_json(),
        capture_output=True,
        text=True,
        timeout=120,
    )
    assert done.stdout.strip() == "child 0", (done.stdout, done.stderr[-2000:])


def test_batches_of_every_size_around_the_worker_count_complete():
    # A batch of fewer elements than workers must still leave the calling
    # thread its part: run in a child so that a hang fails on the timeout.
    script = textwrap.dedent(f"""
        import json, os
        import brintel
        brintel.register_graph({graph_json()!r})
        trees = [{{"name": {{"name_text": {{"en": "n%d" % i}}}}}} for i in range(2 * os.cpu_count() + 2)]
        for _ in range(40):
            for n in range(len(trees) + 1):
                out = brintel.batch_trees_to_tiles(json.dumps(trees[:n]), {GRAPH_ID!r})
                names = [r["resourceinstance"]["name"] for r in out["business_data"]["resources"]]
                assert names == ["n%d" % i for i in range(n)], (n, names)
                texts = [json.dumps(r) for r in out["business_data"]["resources"]]
                assert brintel.batch_tiles_to_trees("[" + ",".join(texts) + "]")["count"] == n
        print("done")
    """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert done.stdout.strip() == "done", done.stderr


def test_a_signal_stops_a_long_batch_and_the_process_stays_usable():
    # The batch holds the interpreter lock, so the signal comes from the
    # kernel's interval timer (armed just before the call, so a busy machine
    # cannot delay it past the batch); its handler raises as Ctrl-C does. The
    # profile hook tells whether the call itself ended with the exception or
    # only returned before the interpreter raised it.
    script = textwrap.dedent(f"""
        import json, signal, sys
        import brintel
        brintel.register_graph({graph_json()!r})
        trees = json.dumps([{{"name": {{"name_text": {{"en": "n%d" % i}}}}}} for i in range(400000)])
        events = []

        def profile(frame, event, arg):
            if event.startswith("c_") and getattr(arg, "__name__", "") == "batch_trees_to_tiles":
                events.append(event)

        def interrupt(signum, frame):
            raise KeyboardInterrupt

        signal.signal(signal.SIGALRM, interrupt)
        try:
            sys.setprofile(profile)
            signal.setitimer(signal.ITIMER_REAL, 0.05)
            brintel.batch_trees_to_tiles(trees, {GRAPH_ID!r}, random_ids=True)
            sys.setprofile(None)
            print("finished")
        except KeyboardInterrupt:
            sys.setprofile(None)
            print("interrupted", *events)
        signal.setitimer(signal.ITIMER_REAL, 0)
        out = brintel.batch_trees_to_tiles(json.dumps([{{"name": {{"name_text": {{"en": "a"}}}}}}]), {GRAPH_ID!r})
        print([r["resourceinstance"]["name"] for r in out["business_data"]["resources"]])
    """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=300)
    assert done.stdout.split("\n")[:2] == ["interrupted c_call c_exception", "['a']"], done.stderr
    assert done.returncode == 0, done.stderr


# ---------------------------------------------------------------------------
# Extension handlers on the workers (the C test package of the handler tests)

from handler_model import HANDLER_GRAPH, balanced, ext, handler_graph, registered  # noqa: E402,F401


def handled_tree(i, text):
    return {"name": {"name_text": text}, "part": [{"part_label": i}], "resourceinstanceid": f"h-{i}"}


def test_batch_coerces_handled_values_like_the_single_call(balanced):
    brintel.register_graph(handler_graph())
    trees = [handled_tree(i, f"v{i}") for i in range(300)]
    out = brintel.batch_trees_to_tiles(json.dumps(trees), HANDLER_GRAPH)
    single = [
        brintel.json_tree_to_tiles(json.dumps(t), t["resourceinstanceid"], HANDLER_GRAPH)["business_data"]["resources"][
            0
        ]
        for t in trees
    ]
    assert out["errors"] == []
    assert canonical(out["business_data"]["resources"]) == canonical(single)
    steps = [s["resource"] for s in brintel.TreeToTilesIterator([json.dumps(t) for t in trees[:20]], HANDLER_GRAPH)]
    assert canonical(steps) == canonical(single[:20])
    # The balanced fixture checks that every handler result was released once.


def test_batch_extension_failures_carry_the_tree_position(balanced):
    brintel.register_graph(handler_graph())
    trees = [handled_tree(i, "bad" if i in (2, 5) else f"v{i}") for i in range(8)]
    with pytest.raises(ValueError) as err:
        brintel.batch_trees_to_tiles(json.dumps(trees), HANDLER_GRAPH)
    failed = "Node n-text: Extension coercion failed for 'name_text' (test-full): refused: bad"
    assert err.value.args == (f"Strict mode error: Tree 2, {failed}",)
    steps = list(brintel.TreeToTilesIterator([json.dumps(t) for t in trees], HANDLER_GRAPH))
    assert [s["error"] for s in steps if s["error"]] == [f"Tree {i}, {failed}" for i in (2, 5)]
    # Lenient coercion leaves the refused values out of the tile data.
    out = brintel.batch_trees_to_tiles(json.dumps(trees), HANDLER_GRAPH, strict=False, random_ids=True)
    assert out["errors"] == []
    texts = [
        [t["data"].get("n-text") for t in r["tiles"] if t["nodegroup_id"] == "ng-name"]
        for r in out["business_data"]["resources"]
    ]
    assert [i for i, t in enumerate(texts) if t != [{"c": {"rdmCollection": "coll-handled"}, "v": f"v{i}"}]] == [2, 5]
    assert texts[2] == texts[5] == [None]
    # Without the extension pass the handled datatype is unknown to a strict conversion.
    with pytest.raises(ValueError, match=r"^Strict mode error: Tree 0: Unknown datatype 'test-full'"):
        brintel.batch_trees_to_tiles(json.dumps(trees), HANDLER_GRAPH, skip_extensions=True)
    raw = brintel.batch_trees_to_tiles(json.dumps(trees), HANDLER_GRAPH, skip_extensions=True, strict=False)
    assert [r["tiles"] for r in raw["business_data"]["resources"]][0]


def test_batch_marker_resolution_follows_resolve_markers(balanced):
    brintel.register_graph(handler_graph())
    cache = brintel.NativeRdmCache()
    cache.add_collection_from_json("C", json.dumps([{"id": "k1", "prefLabel": {"en": "Stone"}}]))
    trees = json.dumps([handled_tree(i, {"label": "Stone", "collection": "C"}) for i in range(50)])
    brintel.set_global_rdm_cache(cache)
    try:

        def name_values(**kwargs):
            out = brintel.batch_trees_to_tiles(trees, HANDLER_GRAPH, random_ids=True, **kwargs)
            return [
                next(t["data"]["n-text"] for t in r["tiles"] if t["nodegroup_id"] == "ng-name")
                for r in out["business_data"]["resources"]
            ]

        resolved = name_values()
        assert all(v.get("concept", {}).get("id") == "k1" for v in resolved), resolved[0]
        assert (
            name_values(resolve_markers=False)
            == [{"c": {"rdmCollection": "coll-handled"}, "v": {"collection": "C", "label": "Stone"}}] * 50
        )
    finally:
        brintel.clear_global_rdm_cache()


def test_batch_leaves_the_garbage_collector_as_it_was():
    import gc

    try:
        for enabled in (True, False):
            (gc.enable if enabled else gc.disable)()
            brintel.batch_tiles_to_trees(json.dumps([{"graph_id": GRAPH_ID, "tiles": []}]))
            brintel.batch_trees_to_tiles(json.dumps([tree("gc")]), GRAPH_ID)
            assert gc.isenabled() == enabled
    finally:
        gc.enable()


# Each batch on a large input, as run in the child: (the batch of a text,
# what of its result the test compares, the text of a small nested batch).
COLLECTOR_BATCHES = {
    "trees to tiles": """
        def convert(text):
            return brintel.batch_trees_to_tiles(text, GRAPH_ID)
        def canonical(out):
            for r in out["business_data"]["resources"]:
                for t in r["tiles"]:
                    t.pop("tileid"); t.pop("parenttile_id", None)
            return out
        def nested():
            return len(brintel.batch_trees_to_tiles(json.dumps(trees[:3]), GRAPH_ID, random_ids=True)
                       ["business_data"]["resources"])
        text = json.dumps(trees)
        """,
    "tiles to trees": """
        gc.disable()
        text = json.dumps(brintel.batch_trees_to_tiles(json.dumps(trees), GRAPH_ID)["business_data"]["resources"])
        gc.enable()
        def convert(text):
            return brintel.batch_tiles_to_trees(text)
        def canonical(out):
            return out
        small = json.dumps(json.loads(text)[:3])
        def nested():
            return brintel.batch_tiles_to_trees(small)["count"]
        """,
}


@pytest.mark.parametrize("batch", sorted(COLLECTOR_BATCHES))
def test_a_large_batch_lets_the_collector_run_between_its_elements(batch):
    # With the collector running before the call, a large batch lets it run
    # between elements: finalizers of garbage cycles may then run on the
    # calling thread during the batch, here each converting a batch of its
    # own. The results are those of the batch with the collector off, the
    # collector's state is the caller's afterwards, and nothing hangs (in a
    # child, so that a hang fails on the timeout).
    script = (
        textwrap.dedent(f"""
        import gc, json
        import brintel
        GRAPH_ID = {GRAPH_ID!r}
        brintel.register_graph({graph_json()!r})
        trees = [{{"name": {{"name_text": {{"en": "n%d" % i}}}},
                  "part": [{{"part_label": {{"en": "p%d" % k}}, "part_count": k}} for k in range(3)]}}
                 for i in range(4000)]
        """)
        + textwrap.dedent(COLLECTOR_BATCHES[batch])
        + textwrap.dedent("""
        seen = []  # (resources of the nested batch, whether the outer batch was running)

        class Cycle:
            def __init__(self):
                self.me = self
            def __del__(self):
                seen.append((nested(), calling))

        gc.disable()
        expected = canonical(convert(text))
        gc.enable()
        gc.set_threshold(1, 1, 1)
        collections = []
        gc.callbacks.append(lambda phase, info: phase == "start" and collections.append(info["generation"]))
        calling = False
        for _ in range(3):
            garbage = [Cycle() for _ in range(200)]
            del garbage
            gc.collect()  # they are in the oldest generation now: only a full pass finds them
            garbage = [Cycle() for _ in range(200)]
            del garbage
            calling = True
            got = convert(text)
            calling = False
            assert canonical(got) == expected
            assert gc.isenabled()
        assert {n for n, _ in seen} == {3} and any(during for _, during in seen), (len(collections), seen[:3])
        gc.disable()
        assert canonical(convert(text)) == expected and not gc.isenabled()
        print("done")
        """)
    )
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=240)
    assert done.stdout.strip() == "done", done.stderr


@pytest.mark.parametrize("trigger", ["finalizer", "signal"])
@pytest.mark.parametrize("batch", sorted(COLLECTOR_BATCHES))
def test_python_code_that_disables_the_collector_during_a_batch_is_honoured(batch, trigger):
    # A finalizer run by one of the collector's turns, or a signal's handler,
    # disables the collector while a large batch runs: it stays disabled
    # after the call, where the caller's code left it (in a child: signals
    # and the collector's state are the process's).
    script = (
        textwrap.dedent(f"""
        import gc, json, signal, time
        import brintel
        GRAPH_ID = {GRAPH_ID!r}
        trigger = {trigger!r}
        brintel.register_graph({graph_json()!r})
        trees = [{{"name": {{"name_text": {{"en": "n%d" % i}}}},
                  "part": [{{"part_label": {{"en": "p%d" % k}}, "part_count": k}} for k in range(3)]}}
                 for i in range(4000)]
        """)
        + textwrap.dedent(COLLECTOR_BATCHES[batch])
        + textwrap.dedent("""
        state = {"calling": False, "disabled": None}

        def disable(*_):
            # Once a round, the time noted: a handler run after the call
            # returned (when the timer fired late) would disable it there.
            if state["calling"] and state["disabled"] is None:
                gc.disable()
                state["disabled"] = time.monotonic()

        class Cycle:
            def __init__(self):
                self.me = self
            def __del__(self):
                disable()

        signal.signal(signal.SIGALRM, disable)
        for _ in range(5):
            gc.enable()
            gc.collect()
            state["disabled"] = None
            if trigger == "finalizer":
                garbage = [Cycle() for _ in range(200)]  # young garbage: the first turn's pass finds it
                del garbage
            else:
                signal.setitimer(signal.ITIMER_REAL, 0.01)
            state["calling"] = True
            convert(text)
            state["calling"] = False
            returned = time.monotonic()
            if state["disabled"] is not None and returned - state["disabled"] > 0.003:
                break
        else:
            raise AssertionError("no Python code ran during the batch")
        assert not gc.isenabled()
        print("done")
        """)
    )
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=240)
    assert done.stdout.strip() == "done", done.stderr


@pytest.mark.parametrize("direction", ["trees to tiles", "tiles to trees"])
def test_nested_tile_values_count_toward_the_collectors_turns(direction):
    # Twenty resources whose one tile value holds 2,000 lists each: the
    # collector gets its turns during the batch by the lists and dicts
    # actually made, not by one container a value (which left all 40,000 to
    # meet it only after the call returned).
    trees = [tree("n%d" % i, part=[{"part_odd": [[] for _ in range(2000)]}]) for i in range(20)]
    if direction == "trees to tiles":

        def convert():
            return brintel.batch_trees_to_tiles(json.dumps(trees), GRAPH_ID)
    else:
        gc.disable()
        text = json.dumps(brintel.batch_trees_to_tiles(json.dumps(trees), GRAPH_ID)["business_data"]["resources"])
        gc.enable()

        def convert():
            return brintel.batch_tiles_to_trees(text)

    collections = []

    def note(phase, info):
        if phase == "start" and calling:
            collections.append(info["generation"])

    calling = False
    assert gc.isenabled()
    gc.collect()
    gc.callbacks.append(note)
    try:
        calling = True
        convert()
        calling = False
    finally:
        gc.callbacks.remove(note)
    assert len(collections) >= 2, collections
