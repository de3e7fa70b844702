"""Calls that run out of memory end in an exception, never in a crash.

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

    def exhausted(call):
        held = []
        resource.setrlimit(resource.RLIMIT_AS, (address_space() + (1 << 20), HARD))
        try:
            for size in (1 << 16, 1 << 12, 1 << 8, 1 << 4, 1):
                try:
                    while True:
                        held.append(bytes(size))
                except MemoryError:
                    pass
            return outcome(call)
        finally:
            held.clear()
            resource.setrlimit(resource.RLIMIT_AS, (SOFT, HARD))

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
        assert line in ("MemoryError", "PanicException: memory allocation failed") or "out of memory" in line, line
