"""The small graph of the single-conversion tests, shared by the tests of
the batch conversions, the extension handlers and hostile inputs.

    root (semantic, top node)
    +- name       semantic, own node of "ng-name" (cardinality 1)
    |  +- name_text  string (or `name_datatype`)
    |  +- name_type  concept of "coll-types"
    +- part       semantic, own node of "ng-part" (cardinality n)
       +- part_label string
       +- part_ref   resource-instance, own node of "ng-ref" (n), child of ng-part
"""

import json

GRAPH_ID = "6f1c2d3e-0000-4000-8000-0000000000a1"


def node(nodeid, alias, name, datatype, nodegroup, config=None):
    return {
        "nodeid": nodeid,
        "alias": alias,
        "name": name,
        "datatype": datatype,
        "nodegroup_id": nodegroup,
        "graph_id": GRAPH_ID,
        "is_collector": False,
        "isrequired": False,
        "exportable": False,
        "config": config or {},
        "hascustomalias": False,
        "issearchable": False,
        "istopnode": nodegroup is None,
    }


def edge(a, b):
    return {"domainnode_id": a, "rangenode_id": b, "edgeid": a + ">" + b, "graph_id": GRAPH_ID}


def graph_json(graph_id=GRAPH_ID, name_datatype="string"):
    root = node("r", "root", "Root", "semantic", None)
    nodes = [
        root,
        node("ng-name", "name", "Name", "semantic", "ng-name"),
        node("n-text", "name_text", "Name Text", name_datatype, "ng-name"),
        node("n-type", "name_type", "Name Type", "concept", "ng-name", {"rdmCollection": "coll-types"}),
        node("ng-part", "part", "Part", "semantic", "ng-part"),
        node("n-label", "part_label", "Part Label", "string", "ng-part"),
        node("ng-ref", "part_ref", "Part Ref", "resource-instance", "ng-ref"),
    ]
    return json.dumps(
        {
            "graphid": graph_id,
            "name": {"en": "Fixture"},
            "root": root,
            "nodes": nodes,
            "nodegroups": [
                {"nodegroupid": "ng-name", "cardinality": "1"},
                {"nodegroupid": "ng-part", "cardinality": "n"},
                {"nodegroupid": "ng-ref", "cardinality": "n", "parentnodegroup_id": "ng-part"},
            ],
            "edges": [
                edge("r", "ng-name"),
                edge("ng-name", "n-text"),
                edge("ng-name", "n-type"),
                edge("r", "ng-part"),
                edge("ng-part", "n-label"),
                edge("ng-part", "ng-ref"),
            ],
            "functions_x_graphs": [
                {
                    "config": {
                        "descriptor_types": {
                            "name": {"nodegroup_id": "ng-name", "string_template": "<Name Text>"},
                            "slug": {"nodegroup_id": "ng-name", "string_template": "<Name Text>"},
                        }
                    },
                    "function_id": "60000000-0000-0000-0000-000000000001",
                    "graph_id": GRAPH_ID,
                    "id": "f",
                }
            ],
        }
    )


def resource(tiles, rid="res-1", **meta):
    return {"resourceinstance": {"graph_id": GRAPH_ID, "resourceinstanceid": rid, **meta}, "tiles": tiles}
