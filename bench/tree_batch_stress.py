"""Stress and sameness checks of batch_trees_to_tiles on the modern corpus.

  stress:  random slices of one graph's corpus trees (1 to all of them), strict
           or not, now and then with a faulty tree put in at a random place (an
           unknown member, a scalar, an array of trees, a tree nested past the
           reader's limit): every batch must give what the single conversions
           of its trees give (resources, the first failure in input order in
           strict mode, every failure with its position otherwise), and never
           hang. Runs in child processes pinned to 1, 2 and 3 processors, each
           under a time limit.
  dump:    the batch results of every corpus graph in several written forms
           (as given, without "graph_id", without "resourceinstanceid",
           repeated, with faulty trees, strict and not) as normalised text
           (tile ids renamed in order of appearance), for comparing two builds
           line by line.

Usage: python3 bench/tree_batch_stress.py stress [seconds]
       python3 bench/tree_batch_stress.py dump > out.txt   (after `pip install .`)
"""

import json
import os
import random
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from tree_to_tiles_bench import corpus_items  # noqa: E402


def groups(brintel):
    _, trees, _, _ = corpus_items(brintel)
    by_graph = {}
    for t in trees:
        by_graph.setdefault(t["graph_id"], []).append(t)
    return sorted(by_graph.items())


def renamed(value):
    """The value with every tile id (and parent tile id) replaced by the place
    of its tile's "tileid" among all of them, whatever the key order."""
    names = {}

    def name(v):
        if isinstance(v, dict):
            for k, x in v.items():
                if k == "tileid" and isinstance(x, str):
                    names.setdefault(x, f"tile-{len(names)}")
                name(x)
        elif isinstance(v, list):
            for x in v:
                name(x)

    def walk(v):
        if isinstance(v, dict):
            return {
                k: names.get(x, x) if k in ("tileid", "parenttile_id") and isinstance(x, str) else walk(x)
                for k, x in v.items()
            }
        if isinstance(v, list):
            return [walk(x) for x in v]
        return v

    name(value)
    return walk(value)


def nested(depth):
    """A tree whose unknown member holds arrays `depth` levels deep."""
    return json.loads('{"deep": ' + "[" * depth + "]" * depth + "}")


def faulty(rng, tree, gid):
    rid = tree["resourceinstanceid"]
    return rng.choice(
        [
            {"bogus": 1, "resourceinstanceid": rid, "graph_id": gid},
            7,
            "text",
            None,
            [dict(tree)],
            [],
            dict(nested(rng.choice([125, 126, 127, 128])), resourceinstanceid=rid),
        ]
    )


def depth(value):
    if isinstance(value, dict):
        return 1 + max((depth(v) for v in value.values()), default=0)
    if isinstance(value, list):
        return 1 + max((depth(v) for v in value), default=0)
    return 0


# The levels the reader reads, the batch array's own included.
READER_LEVELS = 127


def single_outcome(brintel, element, gid, strict):
    """What the single conversion gives for one element: ("ok", resource),
    ("error", message), or ("unreadable",) for an element the reader refuses
    one level deep in the batch array; None when it has no single
    counterpart."""
    if depth(element) + 1 > READER_LEVELS:
        return ("unreadable",)
    if not isinstance(element, dict) or "resourceinstanceid" not in element:
        return None
    try:
        r = brintel.json_tree_to_tiles(
            json.dumps(element), element["resourceinstanceid"], element.get("graph_id", gid), strict=strict
        )
    except ValueError as e:
        return ("error", str(e))
    return ("ok", renamed(r["business_data"]["resources"][0]))


def stress_child(seconds, seed):
    import brintel

    rng = random.Random(seed)
    all_groups = groups(brintel)
    done = checked = 0
    end = time.time() + seconds
    while time.time() < end:
        gid, ts = rng.choice(all_groups)
        k = rng.randint(1, len(ts))
        start = rng.randrange(0, len(ts) - k + 1)
        elements = list(ts[start : start + k])
        if rng.random() < 0.4:
            elements.insert(rng.randrange(len(elements) + 1), faulty(rng, rng.choice(ts), gid))
        strict = rng.random() < 0.5
        text = json.dumps(elements)
        try:
            # Extensions skipped, as the single call does with no handler
            # registered: unknown datatypes then fail both alike.
            got = brintel.batch_trees_to_tiles(text, gid, strict=strict, skip_extensions=True)
            raised = None
        except ValueError as e:
            got, raised = None, str(e)
        done += 1
        outcomes = [single_outcome(brintel, e, gid, strict) for e in elements]
        if any(o == ("unreadable",) for o in outcomes):
            assert raised.startswith("Failed to parse trees: recursion limit exceeded"), raised
            checked += 1
            continue
        if any(o is None for o in outcomes):
            continue  # no single counterpart: only the batch's completion is checked
        failures = [(i, o[1]) for i, o in enumerate(outcomes) if o[0] == "error"]
        if strict and failures:
            i, message = failures[0]
            assert raised == f"Strict mode error: Tree {i}: {message}", (raised, i, message)
        elif raised is not None:
            assert raised.startswith("Duplicate slug"), raised
        else:
            assert [renamed(r) for r in got["business_data"]["resources"]] == [o[1] for o in outcomes if o[0] == "ok"]
            assert got["errors"][: len(failures)] == [f"Tree {i}: {m}" for i, m in failures], got["errors"]
            assert got["error_count"] == len(got["errors"])
        checked += 1
    print(json.dumps({"batches": done, "checked": checked}))


def stress(seconds):
    usable = sorted(os.sched_getaffinity(0))
    for n in (1, 2, 3):
        cpus = ",".join(str(c) for c in usable[:n])
        cmd = [
            "taskset",
            "-c",
            cpus,
            sys.executable,
            os.path.abspath(__file__),
            "stress-child",
            str(seconds),
            str(random.randrange(1 << 30)),
        ]
        try:
            r = subprocess.run(cmd, capture_output=True, text=True, timeout=seconds * 4 + 120)
        except subprocess.TimeoutExpired:
            sys.exit(f"{n} cpus: the batches did not finish (hang?)")
        if r.returncode != 0:
            sys.exit(f"{n} cpus: failed\n{r.stdout}\n{r.stderr}")
        print(f"{n} cpus: {r.stdout.strip()}")


def dump():
    import brintel

    rng = random.Random(5)
    for gid, ts in groups(brintel):
        forms = {
            "given": ts,
            "no-graph-id": [{k: v for k, v in t.items() if k != "graph_id"} for t in ts],
            "other-graph-id": [dict(t, graph_id="elsewhere") for t in ts[:3]] + [dict(t, graph_id=5) for t in ts[3:6]],
            "slug-ids": [{k: v for k, v in t.items() if k != "resourceinstanceid"} for t in ts],
            "repeated": ts[:5] * 2,
            "faulty": [faulty(rng, rng.choice(ts), gid) if i % 3 == 1 else t for i, t in enumerate(ts[:40])],
            "nested": [dict(nested(d), resourceinstanceid=ts[0]["resourceinstanceid"]) for d in (125, 126, 127)],
            "too-deep": [ts[0], nested(128)],
            "arrays": [[t] for t in ts[:3]] + [ts[:2]],
            "reversed-members": [dict(reversed(list(t.items()))) for t in ts[:20]],
        }
        for name, elements in forms.items():
            text = json.dumps(elements)
            for strict in (False, True):
                for extra in ({}, {"from_camel": True}, {"id_keys": [str(i) for i in range(len(elements))]}):
                    try:
                        out = renamed(brintel.batch_trees_to_tiles(text, gid, strict=strict, **extra))
                    except ValueError as e:
                        out = {"raised": str(e)}
                    print(gid, name, strict, sorted(extra), json.dumps(out))


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else "stress"
    if mode == "stress":
        return stress(float(sys.argv[2]) if len(sys.argv) > 2 else 20)
    if mode == "stress-child":
        return stress_child(float(sys.argv[2]), int(sys.argv[3]))
    if mode == "dump":
        return dump()
    sys.exit(__doc__)


if __name__ == "__main__":
    main()
