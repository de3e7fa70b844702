"""The batch conversions' graph (the single conversions' graph with two more
part nodes) and the corpus trees by graph, shared by the batch, thread and
tree-to-tiles reference tests."""

import json

import brintel
import conversion_model as conversions_fixture

GRAPH_ID = "6f1c2d3e-0000-4000-8000-0000000000b1"
UNKNOWN_TYPE = "qtx-unknown-datatype"


def graph_json():
    """The single conversions' fixture graph with two more part nodes: a
    number and one of a datatype nothing handles."""
    graph = json.loads(conversions_fixture.graph_json(graph_id=GRAPH_ID))
    graph["name"] = {"en": "Batch fixture"}
    graph["nodes"] += [
        conversions_fixture.node("n-count", "part_count", "Part Count", "number", "ng-part"),
        conversions_fixture.node("n-odd", "part_odd", "Part Odd", UNKNOWN_TYPE, "ng-part"),
    ]
    graph["edges"] += [conversions_fixture.edge("ng-part", "n-count"), conversions_fixture.edge("ng-part", "n-odd")]
    return json.dumps(graph)


def registered_without_global_cache(graph_text):
    """Registers a graph and keeps the global reference-data cache aside until
    resumed (a fixture's body): label resolution differs between the single
    and the batch calls by design, so no global cache takes part."""
    graph_id = brintel.register_graph(graph_text)
    saved = brintel.get_global_rdm_cache()
    brintel.clear_global_rdm_cache()
    yield graph_id
    if saved is not None:
        brintel.set_global_rdm_cache(saved)


def corpus_trees_by_graph(corpus):
    """Every corpus resource whose graph the corpus holds, as its tree, by graph id."""
    graphs = set()
    for path in sorted((corpus / "arches" / "graph").glob("*.json")):
        try:
            graphs.add(brintel.register_graph(path.read_text()))
        except ValueError:
            pass
    by_graph = {}
    for path in sorted((corpus / "arches" / "business").glob("*.json")):
        for res in json.loads(path.read_text())["business_data"]["resources"]:
            if res["resourceinstance"]["graph_id"] in graphs:
                t = brintel.tiles_to_json_tree(json.dumps(res))
                by_graph.setdefault(t["graph_id"], []).append(t)
    return by_graph
