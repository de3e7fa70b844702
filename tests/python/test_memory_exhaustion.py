"""Calls that run out of memory end in an exception, never in a crash, and
leave the process-wide reference-data cache as it was.

Each run is a child process whose address space is limited (RLIMIT_AS), so
that a crash or a runaway allocation fails the test cleanly.
"""

import os
import subprocess
import sys
import textwrap

import pytest

resource = pytest.importorskip("resource")

COMMON = textwrap.dedent("""
    import resource
    import brintel

    def address_space():
        with open("/proc/self/statm") as f:
            return int(f.read().split()[0]) * resource.getpagesize()

    SOFT, HARD = resource.getrlimit(resource.RLIMIT_AS)

    def outcome(call):
        try:
            call()
            return "stored"
        except MemoryError:
            return "MemoryError"
        except BaseException as e:
            return f"{type(e).__name__}: {e}"

    def exhausted(call, room=0):
        # The heap filled down to its smallest blocks, then `room` of those given back.
        held = []
        resource.setrlimit(resource.RLIMIT_AS, (address_space() + (1 << 20), HARD))
        try:
            for size in (1 << 16, 1 << 12, 1 << 8, 1 << 4, 1):
                try:
                    while True:
                        held.append(bytes(size))
                except MemoryError:
                    pass
            # One at a time: deleting a slice of more than a few items
            # allocates, and the heap has no room for it.
            for _ in range(min(room, len(held))):
                held.pop()
            return outcome(call)
        finally:
            held.clear()
            resource.setrlimit(resource.RLIMIT_AS, (SOFT, HARD))
""")

# A thread's first throw is the bad_alloc of an exhausted heap: the heap is
# filled (down to its smallest blocks) after the thread's first entry.
FIRST_THROW = COMMON + textwrap.dedent("""
    import threading

    XML = ('<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"'
           ' xmlns:skos="http://www.w3.org/2004/02/skos/core#">'
           + "".join(f'<skos:Concept rdf:about="http://ex.org/c{i}">'
                     f'<skos:prefLabel xml:lang="en">c{i}</skos:prefLabel></skos:Concept>' for i in range(200))
           + "</rdf:RDF>")
    GRAPH = ('{"graphid": "g", "name": {"en": "G"}, "nodes": [], "nodegroups": [], "edges": [],'
             ' "root": {"nodeid": "root", "name": "Root", "datatype": "semantic", "graph_id": "g",'
             ' "nodegroup_id": null, "alias": "root", "config": {}, "isrequired": false}}')
    CALLS = [lambda: brintel.parse_skos_xml(XML, "http://ex.org/"), lambda: brintel.register_graph(GRAPH)]

    print(exhausted(CALLS[0]), flush=True)  # the main thread, whose first entry was the import
    for i in range(4):
        answers = []

        def run():
            brintel.has_global_rdm_cache()  # the thread's first entry, with memory at hand
            answers.append(exhausted(CALLS[i % 2]))

        thread = threading.Thread(target=run)
        thread.start()
        thread.join()
        print(answers[0], flush=True)
""")


def test_out_of_memory_at_a_threads_first_throw_is_an_exception():
    # One heap for every thread, so that a new thread finds it as full.
    env = dict(os.environ, MALLOC_ARENA_MAX="1")
    run = subprocess.run([sys.executable, "-c", FIRST_THROW], capture_output=True, text=True, timeout=120, env=env)
    assert run.returncode == 0, run.stdout + run.stderr
    outcomes = run.stdout.splitlines()
    assert len(outcomes) == 5, run.stdout
    for line in outcomes:
        assert line in ("MemoryError", "PanicException: memory allocation failed"), line


GLOBAL_CACHE = COMMON + textwrap.dedent("""
    brintel.set_rdm_namespace("http://example.org/rdm/")

    def ids():
        return brintel.get_global_rdm_cache().get_collection_ids()

    earlier = brintel.NativeRdmCache()
    earlier.add_collection(brintel.NativeRdmCollection.from_labels("Earlier", ["a", "b"]))
    brintel.set_global_rdm_cache(earlier)
    kept = ids()
    big = brintel.NativeRdmCollection.from_labels("Big", [f"label {i}" for i in range(50_000)])
    big_cache = brintel.NativeRdmCache()
    big_cache.add_collection(big)
    writes = {"add": lambda: brintel.add_collection_to_global_cache(big),
              "set": lambda: brintel.set_global_rdm_cache(big_cache)}
    # From room for barely anything up to room for every copy.
    for extra_mb in (1, 4, 16, 400):
        for name, write in writes.items():
            resource.setrlimit(resource.RLIMIT_AS, (address_space() + extra_mb * 2**20, HARD))
            try:
                result = outcome(write)
            finally:
                resource.setrlimit(resource.RLIMIT_AS, (SOFT, HARD))
            expected = {"add": kept + [big.id], "set": [big.id]}[name] if result == "stored" else kept
            assert ids() == expected, (extra_mb, name, result, ids())
            later = brintel.NativeRdmCollection.from_labels(f"Later {extra_mb} {name}", ["c"])
            brintel.add_collection_to_global_cache(later)
            assert ids() == expected + [later.id]
            brintel.set_global_rdm_cache(earlier)
            assert ids() == kept
            print(extra_mb, name, result, flush=True)
""")


def test_global_cache_write_out_of_memory_raises_and_keeps_the_cache():
    run = subprocess.run([sys.executable, "-c", GLOBAL_CACHE], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    lines = [line.split(maxsplit=2) for line in run.stdout.splitlines()]
    assert len(lines) == 8, run.stdout
    # The tightest limit cannot hold a copy; the loosest holds every one.
    assert [result for mb, name, result in lines if mb == "1"] == ["MemoryError"] * 2, run.stdout
    assert [result for mb, name, result in lines if mb == "400"] == ["stored"] * 2, run.stdout
    assert {result for mb, name, result in lines} <= {"MemoryError", "stored"}, run.stdout


# Out of memory is never an error of the input: where Python's allocator ran
# out it is MemoryError, where the core's (or a C library's under it) ran out
# it is the panic exception; never ValueError.
OUT_OF_MEMORY = COMMON + textwrap.dedent("""
    import json

    def node(nodeid, alias, datatype, nodegroup):
        return {"nodeid": nodeid, "alias": alias, "name": alias, "datatype": datatype, "graph_id": "g",
                "nodegroup_id": nodegroup, "isrequired": False, "config": {}}

    ROOT = node("r", "root", "semantic", None)
    brintel.register_graph(json.dumps({
        "graphid": "g", "name": {"en": "G"}, "isresource": True, "root": ROOT,
        "nodes": [ROOT, node("n", "n", "semantic", "n"), node("t", "t", "string", "n")],
        "edges": [{"domainnode_id": "r", "rangenode_id": "n", "edgeid": "e1", "graph_id": "g"},
                  {"domainnode_id": "n", "rangenode_id": "t", "edgeid": "e2", "graph_id": "g"}],
        "nodegroups": [{"nodegroupid": "n", "cardinality": "n"}]}))
    RESOURCES = json.dumps([
        {"resourceinstance": {"graph_id": "g", "resourceinstanceid": f"r{i}", "name": "x", "descriptors": {}},
         "tiles": [{"tileid": f"t{i}-{k}", "nodegroup_id": "n", "resourceinstance_id": f"r{i}",
                    "data": {"t": {"en": {"value": f"text {k}", "direction": "ltr"}}}} for k in range(20)]}
        for i in range(2000)])
    XML = ('<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"'
           ' xmlns:skos="http://www.w3.org/2004/02/skos/core#">'
           + "".join(f'<skos:Concept rdf:about="http://ex.org/c{i}">'
                     f'<skos:prefLabel xml:lang="en">c{i}</skos:prefLabel></skos:Concept>' for i in range(30))
           + "</rdf:RDF>")
    CSV = "action,subject,object\\ncreate_model,m," + "x" * (64 << 20) + "\\n"

    def batch():
        brintel.batch_tiles_to_trees(RESOURCES, strict=False)

    def skos():
        brintel.parse_skos_xml(XML, "http://ex.org/")

    def csv():
        brintel.build_graph_from_csv(CSV)

    def limited(call, room):
        resource.setrlimit(resource.RLIMIT_AS, (address_space() + room, HARD))
        try:
            return outcome(call)
        finally:
            resource.setrlimit(resource.RLIMIT_AS, (SOFT, HARD))

    batch()  # the worker pool and the tables made on first use, with room to spare
    skos()
    for eighths in range(1, 160, 3):
        print("batch", eighths, limited(batch, eighths << 17), flush=True)
    for room in (10, 30, 100, 300, 1000, 3000):
        print("skos", room, exhausted(skos, room), flush=True)
    for mb in (8, 16, 32):
        print("csv", mb, limited(csv, mb << 20), flush=True)
""")


def test_out_of_memory_is_never_reported_as_bad_input():
    env = dict(os.environ, MALLOC_ARENA_MAX="1")
    run = subprocess.run([sys.executable, "-c", OUT_OF_MEMORY], capture_output=True, text=True, timeout=300, env=env)
    assert run.returncode == 0, run.stdout + run.stderr
    lines = [line.split(maxsplit=2) for line in run.stdout.splitlines()]
    outcomes = {(call, result) for call, _, result in lines}
    assert outcomes <= {
        (call, result)
        for call in ("batch", "skos", "csv")
        for result in ("stored", "MemoryError", "PanicException: memory allocation failed")
    }, run.stdout
    # The tightest limit cannot hold the result; the loosest holds it.
    batch = [result for call, _, result in lines if call == "batch"]
    assert batch[0] != "stored" and batch[-1] == "stored", run.stdout
    assert {result for call, _, result in lines if call == "csv"} != {"stored"}, run.stdout
