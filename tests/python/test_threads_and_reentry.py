"""Several Python threads in the module at once. No call lets go of the
interpreter lock, but Python code run inside a call (a finalizer in the
collector's turn between a batch's elements) hands it to another thread, which
then enters the module while the first call is half done. Threads run both
batches and the single conversions, register the graph again and set and clear
the global reference-data cache, directly and from finalizers; every result
must be the one the calls give alone, and nothing may crash (in a child, so
that a crash fails the test)."""

import subprocess
import sys

from batch_model import GRAPH_ID, graph_json

SCRIPT = """
import gc, json, random, sys, threading, time
import brintel

graph_text, graph_id = sys.stdin.read(), sys.argv[1]
brintel.register_graph(graph_text)
trees = [{"name": {"name_text": {"en": "n%d" % i}}} for i in range(600)]
names = ["n%d" % i for i in range(600)]
trees_text = json.dumps(trees)
resources = brintel.batch_trees_to_tiles(trees_text, graph_id)["business_data"]["resources"]
tiles_text = json.dumps(resources)
one_text = json.dumps(resources[7])
one_tree = brintel.tiles_to_json_tree(one_text)
cache = brintel.NativeRdmCache()
stop = time.monotonic() + 2
wrong = []

def tree_batch(rng):
    out = brintel.batch_trees_to_tiles(trees_text, graph_id)
    if [r["resourceinstance"]["name"] for r in out["business_data"]["resources"]] != names:
        wrong.append("tree batch")

def tiles_batch(rng):
    if [r["name"]["name_text"]["en"] for r in brintel.batch_tiles_to_trees(tiles_text)["results"]] != names:
        wrong.append("tiles batch")

def single(rng):
    if brintel.tiles_to_json_tree(one_text) != one_tree:
        wrong.append("single")

def register(rng):
    brintel.register_graph(graph_text)

def global_cache(rng):
    if rng.random() < 0.5:
        brintel.set_global_rdm_cache(cache)
    else:
        brintel.clear_global_rdm_cache()

def hand_over(rng):
    time.sleep(0)

class Cycle:
    # Left for the collector; its finalizer runs a call, or hands the lock
    # over, and leaves the next one.
    def __init__(self, rng):
        self.me, self.rng = self, rng

    def __del__(self):
        if time.monotonic() < stop:
            self.rng.choice([single, register, global_cache, hand_over])(self.rng)
            Cycle(self.rng)

def run(k):
    rng = random.Random(k)
    Cycle(rng)
    while time.monotonic() < stop:
        rng.choice([tree_batch, tiles_batch, single, register, global_cache])(rng)

sys.setswitchinterval(1e-5)
gc.set_threshold(200, 5, 5)
threads = [threading.Thread(target=run, args=(k,)) for k in range(4)]
for t in threads:
    t.start()
run(4)
for t in threads:
    t.join()
print("wrong", sorted(set(wrong)))
"""


def test_threads_entering_the_module_while_calls_are_half_done():
    done = subprocess.run(
        [sys.executable, "-c", SCRIPT, GRAPH_ID], input=graph_json(), capture_output=True, text=True, timeout=120
    )
    assert done.returncode == 0 and done.stdout.strip() == "wrong []", (done.stdout, done.stderr[-3000:])
