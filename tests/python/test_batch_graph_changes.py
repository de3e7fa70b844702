"""A graph registered again while a tiles batch runs: the collector gets its
turns between the batch's elements, and a finalizer it runs may register
another graph under the same id and convert with it. Every tree is then the
tree its resource has under one of the graph's versions, and nothing crashes
(in a child, so that a crash fails the test). The graph is a corpus resource
model, in three versions whose key tables differ: its own, one with no alias
but the root's, and one with every alias renamed."""

import subprocess
import sys
import textwrap

GRAPH = "arches-for-science__arches_for_science__pkg__graphs__resource_models__Digital_Resources.json"
BUSINESS = "afs-demo-pkg__business_data__Digital_Resources.json"

SCRIPT = """
import copy, gc, json, pathlib, sys
import brintel

corpus = pathlib.Path(sys.argv[1])
graph = json.loads((corpus / "graph" / sys.argv[2]).read_text(encoding="utf-8"))
graph = graph["graph"][0] if "graph" in graph else graph
graph_id = graph["graphid"]
resources = json.loads((corpus / "business" / sys.argv[3]).read_text(encoding="utf-8"))["business_data"]["resources"]
resources = [r for r in resources if r["resourceinstance"]["graph_id"] == graph_id][:300]

narrow = copy.deepcopy(graph)
for n in narrow["nodes"]:
    if n["nodeid"] != narrow["root"]["nodeid"]:
        n["alias"] = None
renamed = copy.deepcopy(graph)
for n in renamed["nodes"]:
    if n.get("alias"):
        n["alias"] += "_x"
versions = [json.dumps(v) for v in (graph, narrow, renamed)]

allowed = {}
for v in versions:
    brintel.register_graph(v)
    for r in resources:
        allowed.setdefault(r["resourceinstance"]["resourceinstanceid"], set()).add(
            json.dumps(brintel.tiles_to_json_tree(json.dumps(r))))
one, small = json.dumps(resources[0]), json.dumps(resources[1:2])
turn = {"at": 0, "inside": False}


class Cycle:
    # Each finalizer registers the next version, converts with it, and
    # leaves a cycle for the collector's next turn.
    def __init__(self):
        self.me = self

    def __del__(self):
        if turn["inside"]:
            turn["at"] += 1
            brintel.register_graph(versions[turn["at"] % len(versions)])
            brintel.tiles_to_json_tree(one)
            brintel.batch_tiles_to_trees(small, strict=False)
            Cycle()


text = json.dumps(resources * 80)
gc.set_threshold(2000, 10, 10)
for _ in range(3):
    brintel.register_graph(versions[0])
    gc.collect()
    Cycle()
    turn["inside"] = True
    got = brintel.batch_tiles_to_trees(text, strict=False)["results"]
    turn["inside"] = False
    assert len(got) == len(resources) * 80
    for tree in got:
        assert json.dumps(tree) in allowed[tree["resourceinstanceid"]], json.dumps(tree)[:500]
assert turn["at"] >= 6, turn
print("done")
"""


def test_a_graph_registered_again_during_a_tiles_batch(corpus):
    done = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(SCRIPT), str(corpus / "arches"), GRAPH, BUSINESS],
        capture_output=True,
        text=True,
        timeout=240,
    )
    assert done.stdout.strip() == "done", (done.returncode, done.stderr[-3000:])
