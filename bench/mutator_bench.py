"""Graph mutation batches on the largest arches-for-science resource model
through the Python module, against the same job on plain Python dicts in the
same run:

  apply_mutations_from_json(graph_json, request)
    vs json.loads(graph_json), the same edits on the nodes, edges, nodegroups,
       cards and card-node-widget bindings with dict lookups kept current and
       uuid.uuid5 ids, json.dumps(graph)

The empty batch is also timed in a chain, each call given the text the call
before wrote, as when one batch's output feeds the next.

Each unit of the batch adds a string node of cardinality N under the root,
renames it (alias and name), makes it cardinality 1, adds a child node of
cardinality N under it and does the same to the child; every second unit then
deletes the first of the two nodes, and with it the child, its nodegroups,
cards, edges and bindings. The mix is read, AddNode, RenameNode,
ChangeCardinality, DeleteNode, write.

The sizes are 1x, 4x and 16x units; cost is linear when the time above the
empty batch grows with the batch size. The plain-Python result is checked to
hold the same records in the same order as the module's.

Where the time of a batch goes (the typed read, the syntax-only scan every
reader of the text does at least, the output) is split by the executable
mutator_stages (bench/mutator_stages.cpp, built with -DBRINTEL_BUILD_BENCH=ON).

Usage: python3 bench/mutator_bench.py   (after `pip install .`)
"""

import json
import sys
import uuid

import brintel
from corpus import graphs
from timing import least_interleaved

BASE = uuid.UUID("1a79f1c8-9505-4bea-a18e-28a053f725ca")
CARD_COMPONENT = "f05e4d3a-53c1-11e8-b0ea-784f435179ea"
TEXT_WIDGET = "10000000-0000-0000-0000-000000000001"
TEXT_WIDGET_CONFIG = {"maxLength": None, "placeholder": "Enter text", "width": "100%"}
UNITS = (50, 200, 800)
# Rounds of each timing, least of them taken: the machine runs the same code
# at two speeds as its load comes and goes, so a side needs enough turns to
# meet the fast one; the largest batch, whose plain-Python side takes a fifth
# of a second a turn, gets fewer.
EMPTY_ROUNDS, BATCH_ROUNDS, LARGEST_BATCH_ROUNDS = 41, 25, 11
LISTS = ("nodes", "nodegroups", "edges", "cards", "cards_x_nodes_x_widgets")
ID_KEYS = ("nodeid", "nodegroupid", "edgeid", "cardid", "id")


def add(alias, parent=None):
    params = {
        "alias": alias,
        "name": alias.title(),
        "cardinality": "N",
        "datatype": "string",
        "ontology_class": "E41",
        "parent_property": "P1",
        "options": {},
    }
    if parent:
        params["parent_alias"] = parent
    return {"AddNode": params}


def mutations(units):
    out = []
    for i in range(units):
        top, child = f"bench_{i}", f"bench_{i}_child"
        for alias, parent in ((top, None), (child, f"{top}_renamed")):
            out.append(add(alias, parent))
            out.append({"RenameNode": {"node_id": alias, "alias": f"{alias}_renamed", "name": f"Renamed {alias}"}})
            out.append({"ChangeCardinality": {"node_id": f"{alias}_renamed", "cardinality": "One"}})
        if i % 2:
            out.append({"DeleteNode": {"node_id": f"{top}_renamed"}})
    return out


def request(units):
    return json.dumps({"mutations": mutations(units), "options": {"autocreate_card": True, "autocreate_widget": True}})


def apply_in_python(graph_json, request_json):
    """The same batch on plain dicts: the fastest version a Python user would
    write. Lookups by alias, id and nodegroup and the edges below each node
    are kept current; deleted records are marked and left out in one pass at
    the end, so that every mutation costs the same whatever the graph's size."""
    graph = json.loads(graph_json)
    if "graph" in graph and isinstance(graph["graph"], list):
        graph = graph["graph"][0]
    req = json.loads(request_json)
    gid = graph["graphid"]
    group = uuid.uuid5(BASE, f"graph/{gid}")
    new_id = lambda key: str(uuid.uuid5(group, key))
    by_alias, by_id, children = {}, {}, {}
    for n in graph["nodes"]:
        if n.get("alias"):
            by_alias.setdefault(n["alias"], n)
        by_id.setdefault(n["nodeid"], n)
    for e in graph["edges"]:
        children.setdefault(e["domainnode_id"], []).append(e["rangenode_id"])
    nodegroups = {}
    for ng in graph["nodegroups"]:
        nodegroups.setdefault(ng["nodegroupid"], ng)
    cards = graph.setdefault("cards", [])
    bindings = graph.setdefault("cards_x_nodes_x_widgets", [])
    dead_nodes, dead_groups = set(), set()

    def resolve(ref):
        node = by_alias.get(ref) or by_id.get(ref)
        if node is None:
            raise ValueError(f"Node not found: {ref}")
        return node

    for m in req["mutations"]:
        ((kind, p),) = m.items()
        if kind == "AddNode":
            alias = p["alias"]
            if alias in by_alias:
                raise ValueError(f"Alias already exists: {alias}")
            parent = by_alias[p["parent_alias"]] if p.get("parent_alias") else graph["root"]
            node_id = new_id(f"node-{alias}")
            graph["nodegroups"].append(
                ng := {
                    "nodegroupid": node_id,
                    "cardinality": "n",
                    "parentnodegroup_id": parent.get("nodegroup_id"),
                    "legacygroupid": None,
                }
            )
            nodegroups[node_id] = ng
            card_id = new_id(f"card-ng-{node_id}")
            cards.append(
                {
                    "active": True,
                    "cardid": card_id,
                    "component_id": CARD_COMPONENT,
                    "constraints": [],
                    "description": None,
                    "graph_id": gid,
                    "helpenabled": False,
                    "helptext": {},
                    "helptitle": {},
                    "instructions": {},
                    "is_editable": True,
                    "name": {"en": p["name"]},
                    "nodegroup_id": node_id,
                    "sortorder": 0,
                    "visible": True,
                }
            )
            node = {
                "nodeid": node_id,
                "name": p["name"],
                "alias": alias,
                "datatype": p["datatype"],
                "nodegroup_id": node_id,
                "graph_id": gid,
                "is_collector": False,
                "isrequired": False,
                "exportable": False,
                "sortorder": 0,
                "config": {},
                "parentproperty": p["parent_property"],
                "ontologyclass": p["ontology_class"],
                "description": None,
                "fieldname": None,
                "hascustomalias": False,
                "issearchable": True,
                "istopnode": False,
                "sourcebranchpublication_id": None,
            }
            graph["nodes"].append(node)
            by_alias[alias] = node
            by_id[node_id] = node
            children.setdefault(parent["nodeid"], []).append(node_id)
            graph["edges"].append(
                {
                    "domainnode_id": parent["nodeid"],
                    "rangenode_id": node_id,
                    "edgeid": new_id(f"edge-{parent['nodeid']}-{node_id}"),
                    "graph_id": gid,
                    "name": None,
                    "ontologyproperty": p["parent_property"],
                    "description": None,
                }
            )
            config = dict(TEXT_WIDGET_CONFIG, label=p["name"])
            bindings.append(
                {
                    "card_id": card_id,
                    "config": config,
                    "id": new_id(f"cxnxw-{node_id}-{TEXT_WIDGET}"),
                    "label": {"en": p["name"]},
                    "node_id": node_id,
                    "sortorder": 0,
                    "visible": True,
                    "widget_id": TEXT_WIDGET,
                }
            )
        elif kind == "RenameNode":
            node = resolve(p["node_id"])
            alias = p["alias"]
            other = by_alias.get(alias)
            if other is not None and other["nodeid"] != node["nodeid"]:
                raise ValueError(f"Alias already exists: {alias}")
            by_alias.pop(node["alias"], None)
            node["alias"] = alias
            by_alias[alias] = node
            node["name"] = p["name"]
        elif kind == "ChangeCardinality":
            node = resolve(p["node_id"])
            group_id = node["nodegroup_id"]
            if node["nodeid"] != group_id:
                raise ValueError(f"Node '{p['node_id']}' is not the grouping node")
            nodegroups[group_id]["cardinality"] = "1" if p["cardinality"] == "One" else "n"
        elif kind == "DeleteNode":
            node = resolve(p["node_id"])
            if node["istopnode"]:
                raise ValueError(f"Cannot delete root node: {p['node_id']}")
            subtree = [node["nodeid"]]
            seen = set(subtree)
            for at in subtree:
                for child in children.get(at, ()):
                    if child not in seen and child not in dead_nodes:
                        seen.add(child)
                        subtree.append(child)
            for node_id in subtree:
                n = by_id.pop(node_id)
                dead_nodes.add(node_id)
                if by_alias.get(n["alias"]) is n:
                    del by_alias[n["alias"]]
                children.pop(node_id, None)
                if n["nodegroup_id"] == node_id:
                    dead_groups.add(node_id)
                    del nodegroups[node_id]
        else:
            raise ValueError(kind)
    if dead_nodes:
        graph["cards_x_nodes_x_widgets"] = [b for b in bindings if b["node_id"] not in dead_nodes]
        graph["edges"] = [
            e for e in graph["edges"] if e["domainnode_id"] not in dead_nodes and e["rangenode_id"] not in dead_nodes
        ]
        graph["cards"] = [c for c in cards if c["nodegroup_id"] not in dead_groups]
        graph["nodegroups"] = [ng for ng in graph["nodegroups"] if ng["nodegroupid"] not in dead_groups]
        graph["nodes"] = [n for n in graph["nodes"] if n["nodeid"] not in dead_nodes]
    return json.dumps(graph, separators=(",", ":"))


def same_records(native, plain, graph_json):
    """Both results hold the same records in the same order; the records the
    batch added are equal field by field."""
    original = json.loads(graph_json)["graph"][0]
    for key, id_key in zip(LISTS, ID_KEYS):
        ids = [r[id_key] for r in native[key]]
        assert ids == [r[id_key] for r in plain[key]], key
        before = {r[id_key] for r in original[key]}
        added_native = [r for r in native[key] if r[id_key] not in before]
        added_plain = [r for r in plain[key] if r[id_key] not in before]
        assert added_native == added_plain, key


def read_and_write_alone(graph_json, repeat=25):
    """The two ends of a batch on their own, against the peers' readers and
    writers of the same text: reading the graph (register_graph) against
    json.loads and orjson.loads; writing it as pretty text with keys sorted
    (get_graph_json) against json.dumps and orjson.dumps doing the same."""
    import orjson

    graph = json.loads(graph_json)
    graph_id = brintel.register_graph(graph_json)
    rows = [
        ("read: brintel register_graph", lambda: brintel.register_graph(graph_json)),
        ("read: json.loads", lambda: json.loads(graph_json)),
        ("read: orjson.loads", lambda: orjson.loads(graph_json)),
        ("write: brintel get_graph_json", lambda: brintel.get_graph_json(graph_id)),
        ("write: json.dumps(indent=2, sort_keys=True)", lambda: json.dumps(graph, indent=2, sort_keys=True)),
        (
            "write: orjson.dumps(OPT_INDENT_2 | OPT_SORT_KEYS)",
            lambda: orjson.dumps(graph, option=orjson.OPT_INDENT_2 | orjson.OPT_SORT_KEYS),
        ),
    ]
    times = dict(zip((name for name, _ in rows), least_interleaved([fn for _, fn in rows], repeat)))
    for name, t in times.items():
        side = name.split(":")[0]
        ours = times[f"{side}: brintel " + ("register_graph" if side == "read" else "get_graph_json")]
        print(f"{name:52} {t * 1e3:8.3f} ms   brintel / this {ours / t:6.3f}x")


def main():
    path, graph_json, _ = graphs()[-1]
    print(f"graph: {path} ({len(graph_json.encode()) / 1024:.0f} KiB)")
    empty = request(0)
    native_empty, python_empty = least_interleaved(
        [lambda: brintel.apply_mutations_from_json(graph_json, empty), lambda: apply_in_python(graph_json, empty)],
        EMPTY_ROUNDS,
    )
    print(
        f"empty batch: brintel {native_empty * 1e3:.2f} ms, python {python_empty * 1e3:.2f} ms,"
        f" brintel / python {native_empty / python_empty:.3f}x"
    )
    # A chain: each side's batch given the text its batch before wrote (the
    # module then copies the lists a batch leaves alone from its last output).
    chain = [brintel.apply_mutations_from_json(graph_json, empty), apply_in_python(graph_json, empty)]

    def native_step():
        chain[0] = brintel.apply_mutations_from_json(chain[0], empty)

    def python_step():
        chain[1] = apply_in_python(chain[1], empty)

    native_chain, python_chain = least_interleaved([native_step, python_step], EMPTY_ROUNDS)
    print(
        f"empty batch on the batch's own output: brintel {native_chain * 1e3:.2f} ms,"
        f" python {python_chain * 1e3:.2f} ms, brintel / python {native_chain / python_chain:.3f}x"
    )
    print(
        f"{'units':>6} {'mutations':>10} {'brintel ms':>11} {'us/mutation':>12} {'python ms':>10}"
        f" {'us/mutation':>12} {'brintel/python':>15}"
    )
    per_mutation = []
    for units in UNITS:
        req = request(units)
        count = len(mutations(units))
        same_records(
            json.loads(brintel.apply_mutations_from_json(graph_json, req)),
            json.loads(apply_in_python(graph_json, req)),
            graph_json,
        )
        repeat = BATCH_ROUNDS if units < UNITS[-1] else LARGEST_BATCH_ROUNDS
        n, p = least_interleaved(
            [lambda: brintel.apply_mutations_from_json(graph_json, req), lambda: apply_in_python(graph_json, req)],
            repeat,
        )
        n_each = (n - native_empty) / count
        per_mutation.append(n_each)
        print(
            f"{units:>6} {count:>10} {n * 1e3:11.2f} {n_each * 1e6:12.2f} {p * 1e3:10.2f}"
            f" {(p - python_empty) / count * 1e6:12.2f} {n / p:14.3f}x"
        )
    print(
        f"brintel cost per mutation at {UNITS[-1]} units / at {UNITS[0]}: {per_mutation[-1] / per_mutation[0]:.2f}"
        " (about 1: linear)"
    )
    read_and_write_alone(graph_json)


if __name__ == "__main__":
    sys.exit(main())
