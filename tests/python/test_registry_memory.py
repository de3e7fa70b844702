"""Registry memory: writes when memory runs out, where a failure is never
reported as success, and what a resource registry keeps of the texts it
merged.

Each out-of-memory run is a child process whose address space is limited
(RLIMIT_AS), so that a crash or a runaway allocation fails the test cleanly.
"""

import json
import subprocess
import sys
import textwrap

import pytest

import brintel

resource = pytest.importorskip("resource")

SCRIPT = textwrap.dedent("""
    import json
    import resource
    import brintel

    def graph(graphid):
        root = {"nodeid": "root", "name": "Root", "datatype": "semantic", "graph_id": "g",
                "nodegroup_id": None, "alias": "root", "config": {}, "isrequired": False}
        return json.dumps({"graphid": graphid, "name": {"en": "G"}, "root": root, "nodes": [root],
                           "nodegroups": [], "edges": [], "relatable_resource_model_ids": []})

    def address_space():
        with open("/proc/self/statm") as f:
            return int(f.read().split()[0]) * resource.getpagesize()

    for i in range(3):
        brintel.register_graph(graph(f"earlier-{i}"))
    big_id = "g" * 200_000_000
    big = graph(big_id)
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    # From room for barely more than the text up to room for every copy of
    # the id: the allocation that fails moves through the whole write.
    for extra_mb in (40, 150, 250, 350, 450, 550, 700, 1000):
        resource.setrlimit(resource.RLIMIT_AS, (address_space() + extra_mb * 2**20, hard))
        try:
            answer = brintel.register_graph(big)
            outcome = "stored"
        except MemoryError:
            answer = None
            outcome = "MemoryError"
        finally:
            resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
        if answer is not None:
            assert answer == big_id
            assert list(brintel.get_graph_schema(big_id)) == []
        for i in range(3):
            assert json.loads(brintel.get_graph_json(f"earlier-{i}"))["graphid"] == f"earlier-{i}"
        assert brintel.register_graph(graph(f"later-{extra_mb}")) == f"later-{extra_mb}"
        assert json.loads(brintel.get_graph_json(f"later-{extra_mb}"))["graphid"] == f"later-{extra_mb}"
        print(extra_mb, outcome)

    # The other registries: a text that cannot be copied leaves each as it was.
    brintel.register_list_datatype("earlier-list")
    brintel.register_widget_for_datatype("earlier-dt", "earlier-widget")
    brintel.set_current_language("earlier-language")
    big_text = "d" * 200_000_000
    writes = [
        brintel.register_list_datatype,
        lambda text: brintel.register_widget_for_datatype(text, "w"),
        lambda text: brintel.register_widget("id", text, "string", "{}"),
        brintel.set_current_language,
    ]
    for write in writes:
        resource.setrlimit(resource.RLIMIT_AS, (address_space() + 40 * 2**20, hard))
        try:
            write(big_text)
            outcome = "stored"
        except MemoryError:
            outcome = "MemoryError"
        finally:
            resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
        assert brintel.is_list_datatype("earlier-list")
        assert brintel.get_widget_for_datatype("earlier-dt") == "earlier-widget"
        assert brintel.get_current_language() == "earlier-language"
        print("other", outcome)
    brintel.register_list_datatype("later-list")
    assert brintel.is_list_datatype("later-list")
""")


def test_register_graph_out_of_memory_is_an_error_and_keeps_the_registry():
    run = subprocess.run([sys.executable, "-c", SCRIPT], capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stdout + run.stderr
    lines = [line.split() for line in run.stdout.splitlines()]
    graph_outcomes = [outcome for limit, outcome in lines if limit != "other"]
    # The tightest limit cannot hold the graph; the loosest holds it.
    assert graph_outcomes[0] == "MemoryError", run.stdout
    assert graph_outcomes[-1] == "stored", run.stdout
    assert [outcome for limit, outcome in lines if limit == "other"] == ["MemoryError"] * 4, run.stdout


def registry_resource(i, round):
    return {
        "resourceinstance": {"resourceinstanceid": f"r{i}", "graph_id": "g", "name": f"round {round}"},
        "tiles": [
            {
                "tileid": f"t{i}",
                "nodegroup_id": "ng",
                "resourceinstance_id": f"r{i}",
                "data": {"a": f"value {i} of round {round}", "b": [i, round]},
            }
        ],
    }


def references(texts):
    return [sys.getrefcount(texts[j]) for j in range(len(texts))]


@pytest.mark.parametrize(
    "starts, texts_held",
    [
        # Five merges, each leaving out one more resource of those before.
        ([0, 1, 2, 3, 4], [[0], [1], [2], [3], [4]]),
        # A text that a later merge mostly replaces goes; one still mostly held stays.
        ([0, 110, 20], [[0], [0, 1], [2]]),
    ],
)
def test_a_merged_text_goes_once_few_of_its_resources_are_held(starts, texts_held):
    """The registry keeps a compact ASCII text it merged (a reference to the
    str) rather than a copy, until the resources still held from it are few."""
    registry = brintel.ResourceRegistry()
    texts = []
    unheld = []
    for k, start in enumerate(starts):
        texts.append(json.dumps([registry_resource(i, k) for i in range(start, 200)], separators=(",", ":")))
        unheld.append(references(texts)[k])
        registry.merge_from_resources(texts[k], store_full=True)
        now = references(texts)
        held = [j for j in range(len(texts)) if now[j] > unheld[j]]
        assert held == texts_held[k], k
        # Every resource reads as merged last, copied out or not.
        for i in range(200):
            round = max(j for j, s in enumerate(starts[: k + 1]) if s <= i)
            full, want = registry.get_full(f"r{i}"), registry_resource(i, round)
            assert (full["resourceinstance"]["name"], full["tiles"]) == (
                want["resourceinstance"]["name"],
                want["tiles"],
            ), (k, i)
