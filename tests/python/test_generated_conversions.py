"""Conversions over generated graphs, tiles and trees, held to what a user
relies on rather than to examples:

- a strict tiles-to-tree batch that succeeds shows every non-null value it
  was given, at the path of its node's aliases (read by generated_model, a
  plain-Python reading of where a tree shows a value);
- a strict tree-to-tiles conversion of that tree writes every value back,
  under the same parents; one of a generated tree writes every value it was
  given, and its tiles read back, strict, as the tree that wrote them;
- every route (single call on the fast and the reference path, bare and full
  resources, batch, iterator; camel-case keys on and off) gives the same
  result or the same refusal;
- strict refuses nothing whose tiles or groups hold only nulls;
- lenient never raises for these inputs.

The tiles-to-tree properties run on the shapes of the corpus's resource
models too. BRINTEL_PROPERTY_EXAMPLES sets the examples per test (default
200) for a deeper local run."""

import collections
import json
import os
import warnings

import pytest
from hypothesis import HealthCheck, example, given, settings
from hypothesis import strategies as st

import brintel
from generated_model import (
    GRAPH_ID,
    NO_PLAN_ID,
    RESOURCE_ID,
    ROOT,
    camel,
    canonical,
    distinct_values,
    model_from_graph,
    model_of,
    models,
    resource,
    tile,
    tile_sets,
    trees,
    unshown,
    value,
    values_given,
)

SETTINGS = settings(
    max_examples=int(os.environ.get("BRINTEL_PROPERTY_EXAMPLES", "200")),
    deadline=None,
    derandomize=True,
    database=None,
    suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large],
)


@pytest.fixture(scope="module", autouse=True)
def without_global_cache():
    # Concept labels would be resolved by the single call with a global cache
    # and never by the batch: no cache takes part here.
    saved = brintel.get_global_rdm_cache()
    brintel.clear_global_rdm_cache()
    yield
    if saved is not None:
        brintel.set_global_rdm_cache(saved)


# A top-level nodegroup of cardinality "n".
GROUP = ("g", "g", "semantic", ROOT, "n")
# A string node with a child aliased "_", the key of the parent's own value,
# and another child.
UNDERSCORE = model_of(("g", "g", "string", ROOT, "1"), ("u", "_", "string", "g"), ("x", "x", "number", "g"))


# The model registered last: a corpus shape drawn again is not registered again.
registered = []


def register(model):
    if registered and registered[0] is model:
        return
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        brintel.register_graph(model.graph_json())
        brintel.register_graph(model.graph_json(NO_PLAN_ID))
    registered[:] = [model]


@st.composite
def resources(draw, nulls_only=False):
    model = draw(models())
    return model, draw(tile_sets(model, nulls_only))


@st.composite
def model_trees(draw, nulls_only=False):
    model = draw(models())
    return model, draw(trees(model, nulls_only))


def outcome(call, *args, **kwargs):
    try:
        return "ok", call(*args, **kwargs)
    except ValueError as e:
        return "error", str(e)


def batch_tree(text, strict):
    """The batch's tree for one resource, or its message without the batch's prefix."""
    kind, out = outcome(brintel.batch_tiles_to_trees, "[" + text + "]", strict=strict)
    if kind == "error":
        return kind, out.removeprefix("Strict mode error: ").removeprefix("Resource 0: ")
    if not out["success"]:
        return "error", out["errors"][0].removeprefix("Resource 0: ")
    return "ok", out["results"][0]


def tree_outcomes(model, tiles):
    """Every tiles-to-tree route's outcome, by route, with the model
    registered (also as a graph without a tree plan, whose graph id the
    outcomes give as the model's)."""
    register(model)
    plain, bare = json.dumps(resource(tiles)), json.dumps(resource(tiles, bare=True))
    no_plan = json.dumps(resource(tiles, graph_id=NO_PLAN_ID))
    routes = {
        "single": outcome(brintel.tiles_to_json_tree, plain),
        "single, reference path": outcome(brintel.tiles_to_json_tree, '{"business_data": 0, ' + plain[1:]),
        "single, bare": outcome(brintel.tiles_to_json_tree, bare),
        "single, no plan": outcome(brintel.tiles_to_json_tree, no_plan),
    }
    for name, text in (("batch", plain), ("batch, bare", bare), ("batch, no plan", no_plan)):
        routes[name] = batch_tree(text, False)
        routes[name + ", strict"] = batch_tree(text, True)
    return {name: json.loads(json.dumps(got).replace(NO_PLAN_ID, GRAPH_ID)) for name, got in routes.items()}


def same(a, b):
    """Equal outcomes, with the same key order at every level."""
    return a == b and json.dumps(a) == json.dumps(b)


def strict_tree(tiles):
    kind, tree = batch_tree(json.dumps(resource(tiles)), True)
    return tree if kind == "ok" else None


@SETTINGS
@given(resources())
# A string node under a semantic node without alias; two tiles of a nodegroup
# without cardinality; two tiles sharing an id; a parent cycle; a tile two
# nodegroups down without parent beside a tile of the top nodegroup; values
# of a node and its child aliased "_".
@example(
    (
        model_of(("g", None, "semantic", ROOT, "n"), ("x", "x_text", "string", "g")),
        [tile("t1", "g", {"x": value("string", 1)})],
    )
)
@example(
    (
        model_of(("g", "g", "semantic", ROOT, None), ("x", "x", "number", "g")),
        [tile("t1", "g", {"x": 1}), tile("t2", "g", {"x": 2})],
    )
)
@example((model_of(GROUP, ("x", "x", "number", "g")), [tile("t1", "g", {"x": 1}), tile("t1", "g", {"x": 2})]))
@example(
    (
        model_of(GROUP, ("c", "c", "semantic", "g", "n"), ("x", "x", "number", "c")),
        [tile("o1", "g", {}, "x1"), tile("x1", "c", {"x": 1}, "o1")],
    )
)
@example(
    (
        model_of(
            ("a", "a", "semantic", ROOT, "1"),
            ("b", "b", "semantic", "a", "1"),
            ("c", "c", "semantic", "b", "1"),
            ("x", "x", "number", "c"),
        ),
        [tile("t0", "c", {"x": 5}), tile("t1", "a", {})],
    )
)
@example((UNDERSCORE, [tile("t1", "g", {"g": value("string", 1), "u": value("string", 2)})]))
def test_a_strict_tree_shows_every_value_it_was_given(case):
    assert_shown(*case)


def assert_shown(model, tiles):
    register(model)
    tree = strict_tree(tiles)
    if tree is not None:
        assert unshown(model, tiles, tree) == [], (tiles, tree)


def holding(t):
    """A tile's nodegroup and non-null values: what tells it apart once ids are new."""
    data = t.get("data") or {}
    return t["nodegroup_id"], tuple(sorted((k, canonical(v)) for k, v in data.items() if v is not None))


def placements(model, tiles, written):
    """The tiles holding values that stand under another parent in `written`
    than they may in `tiles`: under a tile of the parent nodegroup with the id
    they name (when they name none, any tile of that nodegroup or a new one
    holding nothing), or at the top for a top-level nodegroup."""

    def parents(t, among):
        group = model.nodegroups.get(t["nodegroup_id"], {}).get("parent")
        if group is None:
            return {None}
        candidates = [p for p in among if p["nodegroup_id"] == group]
        named = [p for p in candidates if p.get("tileid") == t.get("parenttile_id")]
        # Naming no tile of the parent nodegroup, it may stand under any of
        # them or under a group the tree makes for it.
        return {holding(p) for p in named} if named else {(group, ())} | {holding(p) for p in candidates}

    allowed = collections.defaultdict(set)
    for t in tiles:
        allowed[holding(t)] |= parents(t, tiles)
    by_id = {t["tileid"]: t for t in written}
    moved = []
    for t in written:
        under = holding(by_id[t["parenttile_id"]]) if t.get("parenttile_id") in by_id else None
        if holding(t)[1] and under not in allowed[holding(t)]:
            moved.append((holding(t), under))
    return moved


@SETTINGS
@given(resources())
@example((model_of(("g", "resourceinstanceid", "string", ROOT, "1")), []))
@example((UNDERSCORE, [tile("t1", "g", {"g": value("string", 1), "x": 2})]))
def test_a_strict_tree_converts_back_to_the_values_and_parents_it_was_given(case):
    model, tiles = case
    register(model)
    tree = strict_tree(tiles)
    if tree is None or unshown(model, tiles, tree):
        return
    kind, out = outcome(brintel.json_tree_to_tiles, json.dumps(tree), RESOURCE_ID, GRAPH_ID, strict=True)
    assert kind == "ok", (tiles, tree, out)
    written = out["business_data"]["resources"][0]["tiles"]
    assert values_given(written) == values_given(tiles), (tiles, tree, written)
    assert placements(model, tiles, written) == [], (tiles, tree, written)


@SETTINGS
@given(resources())
def test_every_tiles_to_tree_route_gives_the_same_tree_or_refusal(case):
    assert_routes_agree(tree_outcomes(*case))


def assert_routes_agree(routes):
    lenient = [(name, got) for name, got in routes.items() if not name.endswith("strict")]
    assert all(same(got, lenient[0][1]) for _, got in lenient), routes
    assert same(routes["batch, strict"], routes["batch, bare, strict"]), routes
    assert same(routes["batch, strict"], routes["batch, no plan, strict"]), routes
    assert routes["batch, strict"][0] == "error" or same(routes["batch, strict"], routes["batch"]), routes


@SETTINGS
@given(resources())
def test_lenient_tiles_to_tree_never_fails(case):
    routes = tree_outcomes(*case)
    assert [name for name, got in routes.items() if got[0] != "ok" and not name.endswith("strict")] == [], routes


@SETTINGS
@given(resources(nulls_only=True))
@example(
    (
        model_of(("g", "g", "semantic", ROOT, "1"), ("x", "x", "number", "g")),
        [tile("t1", "g", {"x": None}), tile("t2", "g", {"x": None})],
    )
)
def test_strict_tiles_to_tree_refuses_no_tiles_holding_only_nulls(case):
    routes = tree_outcomes(*case)
    assert same(routes["batch, strict"], routes["batch"]), (case[1], routes)


def written(resource):
    """A tree-to-tiles result with its tile ids replaced by tile positions."""
    ids = {t["tileid"]: i for i, t in enumerate(resource["tiles"])}
    tiles = [
        t | {"tileid": i} | ({"parenttile_id": ids.get(t["parenttile_id"], "?")} if "parenttile_id" in t else {})
        for i, t in enumerate(resource["tiles"])
    ]
    return resource | {"tiles": tiles}


def tiles_outcomes(tree, strict, from_camel):
    """Every tree-to-tiles route's outcome for one tree, by route."""
    text = json.dumps(tree)
    kind, single = outcome(
        brintel.json_tree_to_tiles, text, RESOURCE_ID, GRAPH_ID, strict=strict, from_camel=from_camel
    )
    routes = {"single": (kind, written(single["business_data"]["resources"][0]) if kind == "ok" else single)}
    kind, batch = outcome(
        brintel.batch_trees_to_tiles, "[" + text + "]", GRAPH_ID, strict=strict, from_camel=from_camel, random_ids=True
    )
    if kind == "ok" and batch["errors"]:
        kind, batch = "error", batch["errors"][0]
    routes["batch"] = (
        (kind, written(batch["business_data"]["resources"][0]))
        if kind == "ok"
        else (kind, batch.removeprefix("Strict mode error: ").removeprefix("Tree 0: "))
    )
    (step,) = list(brintel.TreeToTilesIterator([text], GRAPH_ID, strict=strict, from_camel=from_camel, random_ids=True))
    routes["iterator"] = (
        ("ok", written(step["resource"]))
        if step["error"] is None
        else ("error", step["error"].removeprefix("Tree 0: "))
    )
    return routes


def keys(tree):
    """Every member name of a tree, at every level."""
    if isinstance(tree, list):
        return set().union(*map(keys, tree))
    if isinstance(tree, dict):
        return set(tree).union(*map(keys, tree.values()))
    return set()


def aliases(model):
    return {v["alias"] for v in model.nodes.values() if v["alias"]}


def refusals(model, tree, strict):
    """(from_camel, route, message) of every tree-to-tiles route that refuses
    the tree, with the model registered."""
    register(model)
    return [
        (from_camel, name, got[1])
        for from_camel in (False, True)
        for name, got in tiles_outcomes(tree, strict, from_camel).items()
        if got[0] != "ok"
    ]


def without_graph_id(got):
    kind, out = got
    if kind != "ok":
        return got
    return kind, out | {"resourceinstance": {k: v for k, v in out["resourceinstance"].items() if k != "graph_id"}}


MODES = [(strict, from_camel) for strict in (True, False) for from_camel in (False, True)]


@SETTINGS
@given(model_trees())
def test_every_tree_to_tiles_route_gives_the_same_tiles_or_refusal(case):
    model, tree = case
    register(model)
    by_mode = {}
    for strict, from_camel in MODES:
        routes = by_mode[strict, from_camel] = tiles_outcomes(tree, strict, from_camel)
        if "graph_id" in tree:
            # The single call replaces a tree's own graph_id; the batch and the iterator keep it.
            routes = {name: without_graph_id(got) for name, got in routes.items()}
        # Equal results; the batch's dicts may order their keys otherwise.
        assert all(got == routes["single"] for got in routes.values()), (strict, from_camel, tree, routes)
    # Without camel-case keys, reading them changes nothing (and takes the
    # single call off its fast path).
    if not keys(tree) & {camel(v["alias"]) for v in model.nodes.values() if v["alias"]} - aliases(model):
        for strict in (True, False):
            assert by_mode[strict, False] == by_mode[strict, True], (strict, tree, by_mode)


@SETTINGS
@given(model_trees())
def test_lenient_tree_to_tiles_never_fails(case):
    assert refusals(*case, strict=False) == [], case[1]


@SETTINGS
@given(model_trees())
@example(
    (
        model_of(("g", "g_part", "string", ROOT, "1")),
        {"g_part": value("string", 1), "gPart": value("string", 2), "resourceinstanceid": RESOURCE_ID},
    )
)
def test_a_strict_tree_to_tiles_conversion_writes_every_value_it_was_given(case):
    model, tree = case
    register(model)
    for from_camel in (False, True):
        kind, out = outcome(
            brintel.json_tree_to_tiles, json.dumps(tree), RESOURCE_ID, GRAPH_ID, strict=True, from_camel=from_camel
        )
        if kind == "ok":
            tiles = out["business_data"]["resources"][0]["tiles"]
            wrote = collections.Counter(v for _, v in values_given(tiles).elements())
            # The top-level graph_id and resourceinstanceid are the resource's ids, never a node's value.
            given = distinct_values({k: v for k, v in tree.items() if k not in ("graph_id", "resourceinstanceid")})
            assert given - wrote == collections.Counter(), (from_camel, tree, tiles)


@SETTINGS
@given(model_trees(nulls_only=True))
def test_strict_tree_to_tiles_refuses_no_groups_holding_only_nulls(case):
    assert refusals(*case, strict=True) == [], case[1]


def chains(tiles):
    """Each tile holding a value with what its ancestors hold, counted; tiles
    holding nothing count only as ancestors."""
    by_id = {t["tileid"]: t for t in tiles}

    def chain(t):
        return (holding(t),) + (chain(by_id[t["parenttile_id"]]) if t.get("parenttile_id") in by_id else ())

    return collections.Counter(chain(t) for t in tiles if holding(t)[1])


@SETTINGS
@given(model_trees())
@example((model_of(("g", "graph_id", "string", ROOT, "1")), {"resourceinstanceid": RESOURCE_ID}))
def test_strict_tiles_read_back_as_the_tree_that_wrote_them(case):
    # The tiles a strict tree-to-tiles conversion writes are what a strict
    # reading of them shows: converted back, they give the same tiles.
    model, tree = case
    register(model)
    kind, out = outcome(brintel.json_tree_to_tiles, json.dumps(tree), RESOURCE_ID, GRAPH_ID, strict=True)
    if kind != "ok":
        return
    first = out["business_data"]["resources"][0]
    kind, shown = batch_tree(json.dumps(first), True)
    assert kind == "ok", (tree, first, shown)
    kind, again = outcome(brintel.json_tree_to_tiles, json.dumps(shown), RESOURCE_ID, GRAPH_ID, strict=True)
    assert kind == "ok", (tree, first, shown, again)
    assert chains(again["business_data"]["resources"][0]["tiles"]) == chains(first["tiles"]), (tree, first, shown)


@pytest.fixture(scope="module")
def corpus_models(corpus):
    """The shapes of the corpus's resource models (see model_from_graph)."""
    shapes = []
    for path in sorted((corpus / "arches" / "graph").glob("*resource_models*.json")):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            try:
                graph_id = brintel.register_graph(path.read_text(encoding="utf-8"))
            except ValueError:
                continue
        shapes.append(model_from_graph(json.loads(brintel.get_graph_json(graph_id))))
    assert len(shapes) > 20
    return Shapes(shapes)


class Shapes(tuple):
    """Models, named in a failure's report by their number alone."""

    def __repr__(self):
        return f"<{len(self)} corpus model shapes>"


# Fewer examples: each model is large, and registered anew when it changes.
CORPUS_SETTINGS = settings(SETTINGS, max_examples=max(1, SETTINGS.max_examples // 4))


@CORPUS_SETTINGS
@given(data=st.data())
def test_every_tiles_to_tree_route_agrees_on_corpus_shaped_models(corpus_models, data):
    model = data.draw(st.sampled_from(corpus_models))
    assert_routes_agree(tree_outcomes(model, data.draw(tile_sets(model))))


@SETTINGS
@given(data=st.data())
def test_a_strict_tree_of_a_corpus_shaped_model_shows_every_value(corpus_models, data):
    model = data.draw(st.sampled_from(corpus_models))
    assert_shown(model, data.draw(tile_sets(model)))
