"""Ctrl-C during long calls: the call itself ends in KeyboardInterrupt, keeps
nothing of its work, and the module goes on working."""

import json
import signal
import sys
import threading

import pytest

import brintel

BASE = "http://ex.org/"

pytestmark = pytest.mark.skipif(
    threading.current_thread() is not threading.main_thread(), reason="signal handlers run on the main thread only"
)


def skos_document(concepts):
    parts = [
        '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"'
        ' xmlns:skos="http://www.w3.org/2004/02/skos/core#">',
        '<skos:ConceptScheme rdf:about="http://ex.org/s"/>',
    ]
    parts += [
        f'<skos:Concept rdf:about="http://ex.org/c{i}"><skos:inScheme rdf:resource="http://ex.org/s"/>'
        f'<skos:prefLabel xml:lang="en">c{i}</skos:prefLabel></skos:Concept>'
        for i in range(concepts)
    ]
    parts.append("</rdf:RDF>")
    return "\n".join(parts)


def merge_batches(batches, per_batch):
    return [
        json.dumps(
            [
                {
                    "resourceinstance": {"resourceinstanceid": f"r{i}", "graph_id": "g", "name": "n"},
                    "tiles": [
                        {"tileid": f"t{i}", "nodegroup_id": "ng", "resourceinstance_id": f"r{i}", "data": {"a": i}}
                    ],
                }
                for i in range(b * per_batch, (b + 1) * per_batch)
            ]
        )
        for b in range(batches)
    ]


def call_events(call, name):
    """Runs `call` with a SIGALRM handled as Ctrl-C due 20 ms in; answers the
    profile events of the built-in `name`: ["c_call", "c_exception"] when the
    call itself ended in the signal's KeyboardInterrupt. Tries again when the
    signal came before the call began (a slow machine)."""
    for _ in range(5):
        events = []

        def profile(frame, event, arg):
            if event in ("c_call", "c_return", "c_exception") and getattr(arg, "__name__", None) == name:
                events.append(event)

        previous = signal.signal(signal.SIGALRM, signal.default_int_handler)
        try:
            sys.setprofile(profile)
            signal.setitimer(signal.ITIMER_REAL, 0.02)
            call()
        except KeyboardInterrupt:
            pass
        finally:
            signal.setitimer(signal.ITIMER_REAL, 0)
            sys.setprofile(None)
            signal.signal(signal.SIGALRM, previous)
        if events:
            return events
    return events


@pytest.fixture(scope="module")
def big_skos():
    return skos_document(60000)


@pytest.fixture(autouse=True)
def no_global_cache():
    brintel.clear_global_rdm_cache()
    yield
    brintel.clear_global_rdm_cache()


def test_skos_imports_stop_on_ctrl_c(big_skos):
    small = skos_document(3)
    cache = brintel.NativeRdmCache()
    kept = lambda: (cache.get_collection_ids(), brintel.has_global_rdm_cache())  # noqa: E731
    cases = [
        ("parse_skos_xml", lambda xml: brintel.parse_skos_xml(xml, BASE)),
        ("parse_skos_xml_to_collection", lambda xml: brintel.parse_skos_xml_to_collection(xml, BASE)),
        ("add_from_skos_xml", lambda xml: cache.add_from_skos_xml(xml, BASE)),
        ("add_from_skos_xml_to_global_cache", lambda xml: brintel.add_from_skos_xml_to_global_cache(xml, BASE)),
    ]
    for name, call in cases:
        before = kept()
        assert call_events(lambda: call(big_skos), name) == ["c_call", "c_exception"], name
        # Nothing of the interrupted read was kept.
        assert kept() == before, name
        # The same function goes on working.
        assert call(small) == call(small), name
    assert len(json.loads(brintel.parse_skos_xml(small, BASE))[0]["concepts"]) == 3
    assert cache.lookup_by_label(cache.get_collection_ids()[0], "c2") is not None


def test_batch_merge_stops_on_ctrl_c():
    batches = merge_batches(200, 500)
    assert call_events(lambda: brintel.batch_merge_resources(batches), "batch_merge_resources") == [
        "c_call",
        "c_exception",
    ]
    merged = brintel.batch_merge_resources(merge_batches(2, 2) + merge_batches(1, 2))
    assert [r["resourceinstance"]["resourceinstanceid"] for r in merged["resources"]] == ["r0", "r1", "r2", "r3"]


def registry_contents(registry, ids):
    return [(i, registry.get_summary(i), registry.get_full(i)) for i in ids], registry.get_all_full()


def test_registry_merge_stops_on_ctrl_c_and_keeps_the_registry():
    # Every resource of the big text replaces one already held, or is new.
    big = json.dumps([r for b in merge_batches(100, 500) for r in json.loads(b)])
    held = ["r0", "r1", "r49999", "s"]
    for store_full in (True, False):
        registry = brintel.ResourceRegistry()
        registry.merge_from_resources(merge_batches(1, 2)[0], store_full=True)
        registry.merge_from_resources(
            json.dumps(
                [
                    {"resourceinstance": {"resourceinstanceid": "r49999", "graph_id": "g", "name": "old"}},
                    {"resourceinstance": {"resourceinstanceid": "s", "graph_id": "g", "name": "s"}},
                ]
            )
        )
        before = registry_contents(registry, held), len(registry)
        call = lambda: registry.merge_from_resources(big, store_full=store_full)  # noqa: E731
        assert call_events(call, "merge_from_resources") == ["c_call", "c_exception"], store_full
        assert (registry_contents(registry, held), len(registry)) == before, store_full
        # The registry goes on working.
        call()
        assert len(registry) == 50001
        assert registry.get_summary("r49999")["name"] == "n"


def test_a_handler_that_does_not_raise_lets_the_call_finish(big_skos):
    calls = []
    previous = signal.signal(signal.SIGALRM, lambda signum, frame: calls.append(signum))
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.02)
        out = json.loads(brintel.parse_skos_xml(big_skos, BASE))
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert calls == [signal.SIGALRM]
    assert len(out[0]["concepts"]) == 60000


def test_a_handler_raising_another_exception_ends_the_call_with_it(big_skos):
    class Stop(Exception):
        pass

    def handler(signum, frame):
        raise Stop("alarm")

    previous = signal.signal(signal.SIGALRM, handler)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.02)
        with pytest.raises(Stop, match="^alarm$"):
            brintel.parse_skos_xml(big_skos, BASE)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
