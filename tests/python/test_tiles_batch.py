"""batch_tiles_to_trees reads its array element by element on the pool and
builds the trees while the workers go on. Its results, messages and errors
are those of reading the whole text first: checked against the per-element
reference path (a "business_data" key without a resource list sends an
element through the JSON-value reading), against the whole-text reader's
messages (which batch_trees_to_tiles reports for the same text), and under a
signal in the middle of a long batch."""

import json
import os
import re
import signal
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
    raw_resource,
    registered,  # noqa: F401 (a fixture)
    same,
    texts,
)


def reference(text):
    return '{"business_data": 0, ' + text[1:]


def all_resources(graph_id=GRAPH_ID):
    out = []
    for tiles in cases().values():
        out += texts(tiles, graph_id, descriptors={"name": "N", "slug": "s"}, legacyid="L")
    return [t for i, t in enumerate(out) if i % 2 == 0] + [bare_text(tiles, graph_id) for tiles in cases().values()]


def well_typed():
    """Resources as all_resources gives them whose every value its datatype
    renders: a strict batch converts them."""
    meta = {"descriptors": {"name": "N", "slug": "s"}, "legacyid": "L"}
    return [texts(cases()[name], **meta)[0] for name in ("sort orders", "value with children", "child tiles")]


def batch_outcome(elements, strict):
    try:
        return brintel.batch_tiles_to_trees("[" + ",".join(elements) + "]", strict=strict)
    except ValueError as e:
        return str(e)


@pytest.mark.parametrize("graph_ids", [[GRAPH_ID], [SHARED_ID], [GRAPH_ID, SHARED_ID]])
@pytest.mark.parametrize("strict", [True, False])
def test_batch_matches_the_reference_path(strict, graph_ids):
    # Graphs with and without a tree plan, alone and interleaved in one batch.
    fast = [t for ts in zip(*(all_resources(g) for g in graph_ids)) for t in ts]
    assert same(batch_outcome(fast, strict), batch_outcome([reference(t) for t in fast], strict))
    if strict:
        # Strict refuses the layouts whose tree would hide a tile (the same
        # way on both paths, above); the others convert as they do lenient.
        fast = [t for t in fast if isinstance(batch_outcome([t], True), dict)]
    got = brintel.batch_tiles_to_trees("[" + ",".join(fast) + "]", strict=strict)
    want = brintel.batch_tiles_to_trees("[" + ",".join(reference(t) for t in fast) + "]", strict=strict)
    assert same(got, want)
    assert same(got["results"], [brintel.tiles_to_json_tree(t) for t in fast])


@pytest.mark.parametrize("data", RAW_DATA)
@pytest.mark.parametrize("strict", [True, False])
def test_batch_reads_tile_data_texts_as_the_reference_path(data, strict):
    # Each resource between two others, in a batch and alone, on graphs with
    # and without a tree plan.
    for graph_id in (GRAPH_ID, SHARED_ID):
        elements = [all_resources(graph_id)[0], raw_resource(data, graph_id), all_resources(graph_id)[1]]
        outcomes = []
        for texts_ in (elements, [reference(e) for e in elements]):
            try:
                outcomes.append(brintel.batch_tiles_to_trees("[" + ",".join(texts_) + "]", strict=strict))
            except ValueError as e:
                outcomes.append(re.sub(r" at line \d+ column \d+", "", str(e)))
        assert same(outcomes[0], outcomes[1]), outcomes


def test_batch_mixes_failures_and_trees_in_input_order():
    good = well_typed()
    no_graph = json.dumps(
        {
            "resourceinstance": {"graph_id": "nope", "resourceinstanceid": "x", "name": "n", "descriptors": {}},
            "tiles": [],
        }
    )
    no_tiles = json.dumps(
        {"resourceinstance": {"graph_id": GRAPH_ID, "resourceinstanceid": "x", "name": "n", "descriptors": {}}}
    )
    elements = [good[0], no_graph, "1", good[1], no_tiles, '"text"', good[2], "null", "[]"]
    for strict in (False, True):
        fast = "[" + ", ".join(elements) + "]"
        slow = "[" + ", ".join(reference(e) if e.startswith("{") else e for e in elements) + "]"
        outcomes = []
        for text in (fast, slow):
            try:
                outcomes.append(brintel.batch_tiles_to_trees(text, strict=strict))
            except ValueError as e:
                outcomes.append(str(e))
        assert same(outcomes[0], outcomes[1])
    assert outcomes[0] == "Strict mode error: Resource 1: Graph 'nope' not registered"


UNREADABLE = [
    '[{"resourceinstance": {}}, {"a": tru}]',
    '[{"a": 1} {"b": 2}]',
    "[1, 2,]",
    '[{"a": "\x01"}]',
    "[" + "[" * 127 + "]" * 127 + "]",
    '[{"a": ' + "[" * 126 + "]" * 126 + "}]",
    "[] x",
    '{"a": 1}',
    '["unterminated]',
    "[1e999]",
    "[-]",
    " \n[ ]\t",
]


@pytest.mark.parametrize("text", UNREADABLE)
@pytest.mark.parametrize("strict", [True, False])
def test_unreadable_texts_fail_as_when_read_whole(text, strict):
    try:
        brintel.batch_trees_to_tiles(text, GRAPH_ID, strict=False, skip_extensions=True)
        reader_message = None
    except ValueError as e:
        reader_message = str(e).replace("Failed to parse trees: ", "Failed to parse resources: ")
    try:
        got = brintel.batch_tiles_to_trees(text, strict=strict)
    except ValueError as e:
        got = str(e)
    if reader_message is None:
        assert isinstance(got, dict) or got.startswith("Strict mode error: ")
    else:
        assert got == reader_message


def test_a_strict_failure_before_an_unreadable_element_reports_the_reader():
    bad = json.dumps(
        {
            "resourceinstance": {"graph_id": "nope", "resourceinstanceid": "x", "name": "n", "descriptors": {}},
            "tiles": [],
        }
    )
    with pytest.raises(ValueError, match="^Failed to parse resources: "):
        brintel.batch_tiles_to_trees("[" + bad + ', {"a": tru}]', strict=True)


@pytest.mark.skipif(not hasattr(signal, "setitimer"), reason="needs interval timers")
def test_a_signal_stops_a_long_batch_and_the_process_goes_on():
    one = well_typed()[0]
    text = "[" + ",".join([one] * 200000) + "]"

    def interrupt(signum, frame):
        raise KeyboardInterrupt

    previous = signal.signal(signal.SIGALRM, interrupt)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.05)
        with pytest.raises(KeyboardInterrupt):
            brintel.batch_tiles_to_trees(text)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    small = brintel.batch_tiles_to_trees("[" + ",".join([one] * 50) + "]")
    assert same(small["results"], [brintel.tiles_to_json_tree(one)] * 50)


@pytest.mark.skipif(not hasattr(os, "sched_setaffinity"), reason="needs CPU affinity")
def test_a_process_on_one_core_converts_on_the_calling_thread():
    # The pool sizes itself from the affinity mask when first used: on one
    # core it has no workers and the calling thread does every step.
    code = textwrap.dedent("""
        import json, os, sys
        os.sched_setaffinity(0, {sorted(os.sched_getaffinity(0))[0]})
        sys.path.insert(0, sys.argv[1])
        import brintel
        from tree_paths_model import all_texts_for_subprocess
        texts = all_texts_for_subprocess()
        out = brintel.batch_tiles_to_trees("[" + ",".join(texts) + "]", strict=False)
        single = [brintel.tiles_to_json_tree(t) for t in texts]
        print(json.dumps(out["results"]) == json.dumps(single) and out["count"] == len(texts))
    """)
    done = subprocess.run(
        [sys.executable, "-c", code, os.path.dirname(__file__)], capture_output=True, text=True, timeout=300
    )
    assert done.stdout.strip() == "True", done.stderr


def test_under_a_recursion_limit_a_deep_tile_value_fails_at_the_depth_of_the_reference_path():
    # A tree of a batch stands two containers deep in the result, whichever
    # thread wrote what its objects are made of (the workers take part in a
    # batch of 64). Under a recursion limit the
    # same tile values fail it on the fast path (objects made from what the
    # workers wrote) and on the JSON-value path, with the same message, and
    # the values one level shallower pass both; a tile's own nested value and
    # a nested value its datatype renders (a string node's) alike.
    code = textwrap.dedent("""
        import json, sys
        sys.path.insert(0, sys.argv[1])
        import brintel
        import test_tree_paths as t
        brintel.register_graph(json.dumps(t.graph()))
        def outcome(elements):
            try:
                return brintel.batch_tiles_to_trees("[" + ", ".join(elements) + "]")
            except ValueError as e:
                return str(e)
        made = []
        limit = sys.getrecursionlimit()
        sys.setrecursionlimit(70)
        for shape in ('{"k1": %s}', '{"d0": {"en": {"value": "v", "direction": %s}}}'):
            for depth in range(1, 70):
                fast = t.raw_resource(shape % ("[" * depth + "]" * depth))
                made.append((outcome([fast] * 64), outcome(['{"business_data": 0, ' + fast[1:]] * 64)))
        sys.setrecursionlimit(limit)
        print(json.dumps([[isinstance(a, dict), t.same(a, b) if isinstance(a, dict) else a == b] for a, b in made]))
    """)
    done = subprocess.run(
        [sys.executable, "-c", code, os.path.dirname(__file__)], capture_output=True, text=True, timeout=300
    )
    out = json.loads(done.stdout)
    assert all(same for _, same in out), done.stderr
    # Each shape both passes and fails somewhere in the range.
    for half in (out[:69], out[69:]):
        assert any(ok for ok, _ in half) and not all(ok for ok, _ in half)


@pytest.mark.parametrize(
    "tiles, batch_error",
    [
        ("5", "invalid type: integer `5`, expected a sequence"),
        ('{"a": 1}', "invalid type: map, expected a sequence"),
        ('"x"', 'invalid type: string "x", expected a sequence'),
        ("null", None),
        ("[]", None),
        (None, None),
    ],
)
def test_a_bare_resources_tiles_that_are_no_list(tiles, batch_error):
    # The single call reads a "tiles" member that is not a list as no tiles; a
    # batch element fails on anything but a list or null.
    text = '{"graph_id": "%s", "resourceinstanceid": "res"%s}' % (
        GRAPH_ID,
        "" if tiles is None else ', "tiles": ' + tiles,
    )
    empty = {"graph_id": GRAPH_ID, "resourceinstanceid": "res"}
    assert same(brintel.tiles_to_json_tree(text), empty)
    lenient = brintel.batch_tiles_to_trees("[" + text + "]", strict=False)
    if batch_error is None:
        assert same(lenient, {"count": 1, "results": [empty], "success": True})
        assert same(brintel.batch_tiles_to_trees("[" + text + "]", strict=True), lenient)
        return
    message = "Resource 0: Failed to parse tiles: " + batch_error
    assert same(lenient, {"count": 0, "error_count": 1, "errors": [message], "results": [], "success": False})
    with pytest.raises(ValueError) as raised:
        brintel.batch_tiles_to_trees("[" + text + "]", strict=True)
    assert str(raised.value) == "Strict mode error: " + message


def test_a_bare_resource_without_an_id_gets_a_new_one_each_time():
    tiles = cases()["every datatype"]
    text = json.dumps({"graph_id": GRAPH_ID, "tiles": tiles})
    trees = [
        brintel.tiles_to_json_tree(text),
        brintel.tiles_to_json_tree(text),
        # Lenient, as the single call: strict refuses the values their datatypes render as nothing.
        *brintel.batch_tiles_to_trees("[" + text + "," + text + "]", strict=False)["results"],
    ]
    ids = [t.pop("resourceinstanceid") for t in trees]
    assert len(set(ids)) == len(ids)
    assert all(re.fullmatch(r"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}", i) for i in ids)
    with_id = brintel.tiles_to_json_tree(
        json.dumps({"graph_id": GRAPH_ID, "resourceinstanceid": "res", "tiles": tiles})
    )
    del with_id["resourceinstanceid"]
    assert all(same(t, with_id) for t in trees)


def test_generated_bare_resources_take_the_routes_of_the_reference():
    # Bare resources made of tiles drawn from every case (in any order, any
    # number), their "tiles" member of any kind, over graphs with and without
    # a tree plan: the single call and the batch give what the value reading
    # gives, each in its own way for a "tiles" that is not a list.
    from hypothesis import given, settings
    from hypothesis import strategies as st

    pool = [t for tiles in cases().values() for t in tiles]
    members = st.one_of(
        st.lists(st.sampled_from(pool), max_size=12).map(json.dumps),
        st.sampled_from(["null", "5", '{"a": 1}', '"x"', None]),
    )

    @settings(max_examples=120, deadline=None)
    @given(members, st.sampled_from([GRAPH_ID, SHARED_ID]), st.booleans())
    def check(tiles, graph_id, strict):
        text = '{"graph_id": "%s", "resourceinstanceid": "res"%s}' % (
            graph_id,
            "" if tiles is None else ', "tiles": ' + tiles,
        )
        assert same(
            outcome_of(brintel.tiles_to_json_tree, text), outcome_of(brintel.tiles_to_json_tree, reference(text))
        )
        batch = batch_outcome([text], strict)
        assert same(batch, batch_outcome([reference(text)], strict))
        listed = tiles is None or tiles.startswith("[") or tiles == "null"
        if listed and isinstance(batch, dict) and batch["success"]:
            assert same(batch["results"], [brintel.tiles_to_json_tree(text)])
        if not listed:
            assert (
                isinstance(batch, str)
                if strict
                else batch["errors"][0].startswith("Resource 0: Failed to parse tiles: ")
            )

    check()


def outcome_of(fn, text):
    try:
        return fn(text)
    except (ValueError, KeyError) as e:
        return type(e).__name__ + ": " + str(e)
