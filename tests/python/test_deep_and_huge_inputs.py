"""Deep nesting and huge inputs through the conversions and their batches,
on the calling thread and on the pool's workers, with the stacks a program
may give them: the main thread, Python threads of 256 and 32 KiB, and a
process whose stack limit (which also sizes the workers' stacks) is 256 KiB.
Each input gets the reader's error or its conversion, the same under every
stack (or, where a stack is too small for a walk, the recursion error the
stack guard raises), and never a crash: the cases run in a child process,
which reports each outcome before the next case starts. Huge inputs run on
the main thread alone."""

import pathlib
import resource
import subprocess
import sys
import textwrap

import pytest

HERE = pathlib.Path(__file__).resolve().parent

# The reader's limit: containers nested 127 deep read, 128 deep do not.
LIMIT = 127

CHILD = textwrap.dedent("""
    import json, re, sys, threading
    sys.path.insert(0, sys.argv[1])
    import brintel
    from conversion_model import GRAPH_ID, graph_json, resource
    brintel.register_graph(graph_json())
    LIMIT = int(sys.argv[3])

    def arrays(depth, inner='"x"'):
        return "[" * depth + inner + "]" * depth

    def objects(depth, inner='"x"'):
        return '{"a": ' * depth + inner + "}" * depth

    def tree_text(name_value):
        return '{"name": {"name_text": ' + name_value + "}}"

    def tiles_text(data_value):
        # The value at depth 4: the resource, its tiles, a tile, its data.
        tile = ('{"tileid": "t", "nodegroup_id": "ng-name", "resourceinstance_id": "res-1", "sortorder": 0, '
                '"data": {"n-text": ' + data_value + "}}")
        return '{"resourceinstance": {"graph_id": "' + GRAPH_ID + '", "resourceinstanceid": "res-1"}, "tiles": [' + tile + "]}"

    def summary(value):
        # Random ids (of tiles, and of resources with random_ids): named by
        # their first appearance.
        text = json.dumps(value, sort_keys=True)
        names = {GRAPH_ID: GRAPH_ID}
        text = re.sub(r"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}",
                      lambda m: names.setdefault(m.group(0), "R%d" % len(names)), text)
        return "ok %d %s" % (len(text), text[:160])

    def outcome(call):
        try:
            return summary(call())
        except (ValueError, RecursionError, TypeError) as e:
            return "%s: %s" % (type(e).__name__, str(e)[:200])

    def batch_of(text, n=40):
        return "[" + ",".join([text] * n) + "]"

    # The calls a tree text goes through, and the calls a tiles text goes
    # through: each with the nesting its text has room for (a batch's
    # elements sit one level down in its list).
    TREE_CALLS = [
        ("single", 0, lambda t: brintel.json_tree_to_tiles(t, "r", GRAPH_ID, strict=False)),
        ("single strict", 0, lambda t: brintel.json_tree_to_tiles(t, "r", GRAPH_ID, strict=True)),
        ("batch", 1, lambda t: brintel.batch_trees_to_tiles(batch_of(t), GRAPH_ID, strict=False, random_ids=True)),
        ("batch strict", 1, lambda t: brintel.batch_trees_to_tiles(batch_of(t), GRAPH_ID, random_ids=True)),
        ("iterator", 0, lambda t: list(brintel.TreeToTilesIterator([t] * 3, GRAPH_ID, strict=False))),
    ]
    TILES_CALLS = [
        ("single", 0, lambda t: brintel.tiles_to_json_tree(t)),
        ("batch", 1, lambda t: brintel.batch_tiles_to_trees(batch_of(t), strict=False)),
        ("batch strict", 1, lambda t: brintel.batch_tiles_to_trees(batch_of(t))),
    ]

    # (name, calls, make): make(room) gives the text with `room` levels of
    # nesting left for it; a tree's value sits at depth 2, a tile's at depth 4.
    CASES = [
        ("tree value: arrays to the limit", TREE_CALLS, lambda room: tree_text(arrays(room - 2))),
        ("tree value: arrays one past the limit", TREE_CALLS, lambda room: tree_text(arrays(room - 1))),
        ("tree value: objects to the limit", TREE_CALLS, lambda room: tree_text(objects(room - 2))),
        ("tree value: language object of arrays", TREE_CALLS, lambda room: tree_text('{"en": ' + arrays(room - 3) + "}")),
        ("tree branch: arrays of nodegroup objects to the limit", TREE_CALLS,
         lambda room: '{"part": ' + arrays(room - 2, '{"part_label": "p"}') + "}"),
        ("tree branch: one past the limit", TREE_CALLS, lambda room: '{"part": ' + arrays(room - 1, "{}") + "}"),
        ("tree branch: nodegroup objects to the limit", TREE_CALLS,
         lambda room: '{"part": [' + objects(room - 3, '{}').replace('"a"', '"part_ref"') + "]}"),
        ("tree unknown key: objects to the limit", TREE_CALLS, lambda room: '{"zz": ' + objects(room - 1) + "}"),
        ("tree: arrays a hundred thousand deep", TREE_CALLS, lambda room: arrays(100000)),
        ("tree: objects a hundred thousand deep, unclosed", TREE_CALLS, lambda room: '{"a": ' * 100000),
        ("tree: a list of trees to the limit", TREE_CALLS, lambda room: "[" + tree_text(arrays(room - 3)) + "]"),
        ("tiles value: arrays to the limit", TILES_CALLS, lambda room: tiles_text(arrays(room - 4))),
        ("tiles value: objects one past the limit", TILES_CALLS, lambda room: tiles_text(objects(room - 3))),
        ("tiles value: language object of objects", TILES_CALLS,
         lambda room: tiles_text('{"en": ' + objects(room - 5) + "}")),
        ("tiles: arrays a hundred thousand deep", TILES_CALLS, lambda room: arrays(100000)),
    ]
    # Huge inputs: read and converted whole whatever the stack (run on the
    # main thread only).
    HUGE_CASES = [
        ("tree value: a string of 16 MB", TREE_CALLS[:2], lambda room: tree_text('"' + "h" * (16 << 20) + '"')),
        ("tree: 100000 unknown keys", TREE_CALLS[:2],
         lambda room: "{" + ", ".join('"k%d": %d' % (i, i) for i in range(100000)) + ', "name": {"name_text": "n"}}'),
        ("tree value: a list of 300000 numbers", TREE_CALLS[:2],
         lambda room: tree_text("[" + ",".join(["7"] * 300000) + "]")),
        ("tree branch: 30000 nodegroup objects", TREE_CALLS[:2],
         lambda room: '{"part": [' + ",".join(['{"part_label": "p"}'] * 30000) + "]}"),
        ("trees: a batch of 10000", [("batch", 0, lambda t: brintel.batch_trees_to_tiles(t, GRAPH_ID, random_ids=True))],
         lambda room: "[" + ",".join(tree_text('"n%d"' % i) for i in range(10000)) + "]"),
        ("tiles: 20000 tiles of one resource", TILES_CALLS[:1], lambda room: tiles_text('"n"').replace(
            "]}", "".join(', {"tileid": "p%d", "nodegroup_id": "ng-part", "resourceinstance_id": "res-1", '
                          '"sortorder": %d, "data": {"n-label": "l"}}' % (i, i) for i in range(20000)) + "]}")),
    ]

    def run():
        for name, calls, make in CASES + (HUGE_CASES if sys.argv[2] == "main thread" else []):
            for kind, down, call in calls:
                text = make(LIMIT - down)
                print("case", name, "|", kind, flush=True)
                print("=", outcome(lambda: call(text)), flush=True)
        print("done", flush=True)

    if sys.argv[2].endswith("thread") and sys.argv[2] != "main thread":
        threading.stack_size((256 if sys.argv[2] == "small thread" else 32) << 10)
        t = threading.Thread(target=run)
        t.start()
        t.join()
    else:
        run()
""")

STACKS = ["main thread", "small thread", "tiny thread", "small process stack"]


def run_child(stack):
    def limit_stack():
        # The main thread's stack and every new thread's default size.
        resource.setrlimit(resource.RLIMIT_STACK, (256 << 10, resource.getrlimit(resource.RLIMIT_STACK)[1]))

    done = subprocess.run(
        [sys.executable, "-c", CHILD, str(HERE), stack, str(LIMIT)],
        capture_output=True,
        text=True,
        timeout=600,
        preexec_fn=limit_stack if stack == "small process stack" else None,
    )
    outcomes, running = {}, None
    for line in done.stdout.splitlines():
        if line.startswith("case "):
            running = line[5:]
        elif line.startswith("= "):
            outcomes[running] = line[2:]
            running = None
    assert done.returncode == 0 and "done" in done.stdout.splitlines(), (
        f"the child ended with {done.returncode} while running {running!r}\n{done.stderr[-3000:]}"
    )
    return outcomes


@pytest.fixture(scope="module")
def main_thread_outcomes():
    return run_child("main thread")


def test_every_case_ends_with_the_readers_error_or_its_conversion(main_thread_outcomes):
    for case, got in main_thread_outcomes.items():
        name, kind = case.split(" | ")
        if "past the limit" in name or "hundred thousand" in name:
            # Raised, or (a batch whose elements are read on their own) each
            # element's error.
            assert "recursion limit exceeded" in got, (case, got)
        elif kind.startswith("single"):
            assert "recursion" not in got, (case, got)


@pytest.mark.parametrize("stack", STACKS[1:])
def test_small_stacks_give_the_same_outcomes(stack, main_thread_outcomes):
    outcomes = run_child(stack)
    assert outcomes.keys() <= main_thread_outcomes.keys()
    for case, got in outcomes.items():
        want = main_thread_outcomes[case]
        # A walk the stack guard stops fails with the recursion error.
        assert got == want or "recursion" in got, (case, got, want)
