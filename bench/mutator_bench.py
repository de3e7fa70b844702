"""A batch of AddNode mutations on the largest corpus graph through the Python
module, at 100, 1,000 and 10,000 mutations, against building the same graph
JSON with plain Python dicts in the same run:

  apply_mutations_from_json(graph_json, request)
    vs json.loads(graph_json), the same records made and appended with dict
       lookups and uuid.uuid5 ids, json.dumps(graph)

Every mutation adds a string node of cardinality N under the root, with its
nodegroup, automatic card, edge and widget binding. The plain-Python result is
checked to hold the same records as the module's. Cost is linear when the time
above the empty batch grows with the batch size.

Usage: python3 bench/mutator_bench.py   (after `pip install .`)
"""

import json
import sys
import time
import uuid

import brintel

from corpus import largest_graphs

BASE = uuid.UUID("1a79f1c8-9505-4bea-a18e-28a053f725ca")
CARD_COMPONENT = "f05e4d3a-53c1-11e8-b0ea-784f435179ea"
TEXT_WIDGET = "10000000-0000-0000-0000-000000000001"
TEXT_WIDGET_CONFIG = {"maxLength": None, "placeholder": "Enter text", "width": "100%"}
SIZES = (100, 1000, 10000)


def mutations(count):
    return [{"AddNode": {"alias": f"bench_{i}", "name": f"Bench {i}", "cardinality": "N", "datatype": "string",
                         "ontology_class": "E41", "parent_property": "P1", "options": {}}} for i in range(count)]


def request(count):
    return json.dumps({"mutations": mutations(count), "options": {"autocreate_card": True, "autocreate_widget": True}})


def apply_in_python(graph_json, request_json):
    """The same batch on plain dicts: the fastest version a Python user would write."""
    graph = json.loads(graph_json)
    if "graph" in graph and isinstance(graph["graph"], list):
        graph = graph["graph"][0]
    req = json.loads(request_json)
    gid = graph["graphid"]
    group = uuid.uuid5(BASE, f"graph/{gid}")
    new_id = lambda key: str(uuid.uuid5(group, key))
    by_alias = {n["alias"]: n for n in graph["nodes"] if n.get("alias")}
    cards = graph.setdefault("cards", [])
    bindings = graph.setdefault("cards_x_nodes_x_widgets", [])
    for m in req["mutations"]:
        p = m["AddNode"]
        alias = p["alias"]
        if alias in by_alias:
            raise ValueError(f"Alias already exists: {alias}")
        parent = by_alias[p["parent_alias"]] if p.get("parent_alias") else graph["root"]
        node_id = new_id(f"node-{alias}")
        graph["nodegroups"].append({"nodegroupid": node_id, "cardinality": "n",
                                    "parentnodegroup_id": parent.get("nodegroup_id"), "legacygroupid": None})
        card_id = new_id(f"card-ng-{node_id}")
        cards.append({"active": True, "cardid": card_id, "component_id": CARD_COMPONENT,
                      "constraints": [], "description": None, "graph_id": gid,
                      "helpenabled": False, "helptext": {}, "helptitle": {}, "instructions": {}, "is_editable": True,
                      "name": {"en": p["name"]}, "nodegroup_id": node_id, "sortorder": 0, "visible": True})
        node = {"nodeid": node_id, "name": p["name"], "alias": alias, "datatype": p["datatype"],
                "nodegroup_id": node_id, "graph_id": gid, "is_collector": False, "isrequired": False,
                "exportable": False, "sortorder": 0, "config": {}, "parentproperty": p["parent_property"],
                "ontologyclass": p["ontology_class"], "description": None, "fieldname": None,
                "hascustomalias": False, "issearchable": True, "istopnode": False,
                "sourcebranchpublication_id": None}
        graph["nodes"].append(node)
        by_alias[alias] = node
        graph["edges"].append({"domainnode_id": parent["nodeid"], "rangenode_id": node_id,
                               "edgeid": new_id(f"edge-{parent['nodeid']}-{node_id}"), "graph_id": gid,
                               "name": None, "ontologyproperty": p["parent_property"], "description": None})
        config = dict(TEXT_WIDGET_CONFIG, label=p["name"])
        bindings.append({"card_id": card_id, "config": config, "id": new_id(f"cxnxw-{node_id}-{TEXT_WIDGET}"),
                         "label": {"en": p["name"]}, "node_id": node_id, "sortorder": 0, "visible": True,
                         "widget_id": TEXT_WIDGET})
    return json.dumps(graph, separators=(",", ":"))


def best_s(fn, repeat):
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    (path, graph_json), = largest_graphs(1)
    print(f"graph: {path} ({len(graph_json.encode()) / 1024:.0f} KiB)")
    empty = request(0)
    native_empty = best_s(lambda: brintel.apply_mutations_from_json(graph_json, empty), 7)
    python_empty = best_s(lambda: apply_in_python(graph_json, empty), 7)
    print(f"empty batch: brintel {native_empty * 1e3:.2f} ms, python {python_empty * 1e3:.2f} ms")
    print(f"{'mutations':>10} {'brintel ms':>11} {'per mutation us':>16} {'python ms':>10} {'per mutation us':>16}"
          f" {'ratio':>6}")
    per_mutation = []
    ratios = []
    for count in SIZES:
        req = request(count)
        native = json.loads(brintel.apply_mutations_from_json(graph_json, req))
        plain = json.loads(apply_in_python(graph_json, req))
        for key in ("nodes", "nodegroups", "edges", "cards", "cards_x_nodes_x_widgets"):
            assert native[key][-count:] == plain[key][-count:], key
        repeat = 7 if count < 10000 else 3
        n = best_s(lambda: brintel.apply_mutations_from_json(graph_json, req), repeat)
        p = best_s(lambda: apply_in_python(graph_json, req), repeat)
        n_each = (n - native_empty) / count
        p_each = (p - python_empty) / count
        per_mutation.append(n_each)
        ratios.append(p / n)
        print(f"{count:>10} {n * 1e3:11.2f} {n_each * 1e6:16.2f} {p * 1e3:10.2f} {p_each * 1e6:16.2f} {p / n:6.1f}")
    growth = per_mutation[-1] / per_mutation[0]
    print(f"cost per mutation at {SIZES[-1]} / at {SIZES[0]}: {growth:.2f} (about 1: linear)")
    print(f"python time / brintel time: {min(ratios):.1f} to {max(ratios):.1f} (10 or more required)")


if __name__ == "__main__":
    sys.exit(main())
