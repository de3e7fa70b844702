"""A small resource model and resources of it, for the resource tests.

root (semantic, top node, no nodegroup)
+- name        semantic, own node of "ng-name" (cardinality 1)
|  +- name_text  string
|  +- name_type  concept
+- part        semantic, own node of "ng-part" (cardinality n)
|  +- part_label string
|  +- part_ref   resource-instance, own node of "ng-ref" (n), child of ng-part
|  +- refs       resource-instance-list in ng-part, relationship config
+- event       semantic collector, own node of "ng-event" (1)
   +- event_year number, own node of "ng-year" (n), child of ng-event
"""

import copy
import json

import brintel

GRAPH_ID = "6f1c2d3e-0000-4000-8000-000000000001"
OTHER_GRAPH_ID = "6f1c2d3e-0000-4000-8000-0000000000aa"


def node(nodeid, alias, datatype, nodegroup_id, **extra):
    n = {
        "nodeid": nodeid,
        "name": alias.replace("_", " ").title() if alias else nodeid,
        "alias": alias,
        "datatype": datatype,
        "nodegroup_id": nodegroup_id,
        "graph_id": GRAPH_ID,
        "config": {},
        "isrequired": False,
    }
    n.update(extra)
    return n


def edge(domain, range_):
    return {"edgeid": f"{domain}>{range_}", "domainnode_id": domain, "rangenode_id": range_, "graph_id": GRAPH_ID}


def graph(graph_id=GRAPH_ID, name="Fixture Model"):
    root = node("r", "root", "semantic", None, istopnode=True)
    refs_config = {
        "graphs": [
            {
                "graphid": GRAPH_ID,
                "useOntologyRelationship": True,
                "ontologyProperty": "onto",
                "inverseOntologyProperty": "inv-onto",
            },
            {"graphid": OTHER_GRAPH_ID, "relationshipConcept": "rel", "inverseRelationshipConcept": "inv-rel"},
        ]
    }
    g = {
        "graphid": graph_id,
        "name": {"en": name},
        "root": root,
        "nodes": [
            root,
            node("ng-name", "name", "semantic", "ng-name"),
            node("n-name-text", "name_text", "string", "ng-name"),
            node("n-name-type", "name_type", "concept", "ng-name"),
            node("ng-part", "part", "semantic", "ng-part"),
            node("n-part-label", "part_label", "string", "ng-part"),
            node("ng-ref", "part_ref", "resource-instance", "ng-ref"),
            node("n-refs", "refs", "resource-instance-list", "ng-part", config=refs_config),
            node("ng-event", "event", "semantic", "ng-event", is_collector=True),
            node("ng-year", "event_year", "number", "ng-year"),
        ],
        "nodegroups": [
            {"nodegroupid": "ng-name", "cardinality": "1"},
            {"nodegroupid": "ng-part", "cardinality": "n"},
            {"nodegroupid": "ng-ref", "cardinality": "n", "parentnodegroup_id": "ng-part"},
            {"nodegroupid": "ng-event", "cardinality": "1"},
            {"nodegroupid": "ng-year", "cardinality": "n", "parentnodegroup_id": "ng-event"},
        ],
        "edges": [
            edge("r", "ng-name"),
            edge("ng-name", "n-name-text"),
            edge("ng-name", "n-name-type"),
            edge("r", "ng-part"),
            edge("ng-part", "n-part-label"),
            edge("ng-part", "ng-ref"),
            edge("ng-part", "n-refs"),
            edge("r", "ng-event"),
            edge("ng-event", "ng-year"),
        ],
        "relatable_resource_model_ids": [],
    }
    return g


def register(graph_json=None):
    """Registers the model (or the given graph) with name and slug templates."""
    g = graph_json or graph()
    graph_id = brintel.register_graph(json.dumps(g))
    if "n-name-text" in {n["nodeid"] for n in g["nodes"]}:
        brintel.set_descriptor_template(graph_id, "name", "<Name Text>")
        brintel.set_descriptor_template(graph_id, "slug", "<Name Text>")
    return graph_id


def tile(tileid, nodegroup_id, data, resource="res-1", parent=None, sortorder=None):
    t = {"tileid": tileid, "nodegroup_id": nodegroup_id, "resourceinstance_id": resource, "data": data}
    if parent is not None:
        t["parenttile_id"] = parent
    if sortorder is not None:
        t["sortorder"] = sortorder
    return t


def resource(resource_id="res-1", tiles=None, graph_id=GRAPH_ID, name="Res", **extra):
    r = {"resourceinstance": {"graph_id": graph_id, "name": name, "resourceinstanceid": resource_id}}
    if tiles is not None:
        r["tiles"] = copy.deepcopy(tiles)
    r.update(extra)
    return r


TILES = [
    tile("t-name", "ng-name", {"n-name-text": {"en": "Ann House"}}),
    tile("t-part-1", "ng-part", {"n-part-label": "B"}, sortorder=1),
    tile("t-part-0", "ng-part", {"n-part-label": "A"}, sortorder=0),
    tile("t-ref", "ng-ref", {"ng-ref": [{"resourceId": "res-2"}]}, parent="t-part-0"),
    tile("t-year", "ng-year", {"ng-year": 1999}),
]


def business_data_resources(corpus):
    """Every resource record of the corpus business data, as dicts, in file order."""
    out = []
    for path in sorted((corpus / "arches" / "business").glob("*.json")):
        doc = json.loads(path.read_text())
        resources = (doc.get("business_data") or {}).get("resources") if isinstance(doc, dict) else None
        if isinstance(resources, list):
            out.extend(resources)
    return out
