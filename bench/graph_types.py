"""msgspec Structs that mirror the graph record and its nested records, for a
typed-decode baseline: the work a Python user would do with msgspec to get the
same typed view of a graph export that register_graph builds.

Translatable strings are a text or a map of language to text; fields the
module carries as JSON values are `Any`. Unknown keys are ignored, as the
module ignores them.
"""

from typing import Any, Optional, Union

import msgspec

Translatable = Union[str, dict[str, Optional[str]], None]


class Node(msgspec.Struct):
    nodeid: str
    name: str
    datatype: str
    graph_id: str
    alias: Optional[str] = None
    nodegroup_id: Optional[str] = None
    is_collector: bool = False
    isrequired: bool = False
    exportable: bool = False
    sortorder: Optional[int] = None
    config: Optional[dict[str, Any]] = None
    parentproperty: Optional[str] = None
    ontologyclass: Optional[str] = None
    description: Translatable = None
    fieldname: Optional[str] = None
    hascustomalias: bool = False
    issearchable: bool = False
    istopnode: bool = False
    sourcebranchpublication_id: Optional[str] = None
    source_identifier_id: Optional[str] = None
    is_immutable: Optional[bool] = None


class Edge(msgspec.Struct):
    domainnode_id: str
    rangenode_id: str
    edgeid: str
    graph_id: str
    name: Optional[str] = None
    ontologyproperty: Optional[str] = None
    description: Optional[str] = None
    source_identifier_id: Optional[str] = None


class Nodegroup(msgspec.Struct):
    nodegroupid: str
    cardinality: Optional[str] = None
    parentnodegroup_id: Optional[str] = None
    legacygroupid: Optional[str] = None
    grouping_node_id: Optional[str] = None


class Constraint(msgspec.Struct):
    card_id: str
    constraintid: str
    nodes: list[str] = []
    uniquetoallinstances: bool = False


class Card(msgspec.Struct):
    cardid: str
    graph_id: str
    nodegroup_id: str
    active: bool = False
    component_id: Optional[str] = None
    config: Any = None
    constraints: list[Constraint] = []
    cssclass: Optional[str] = None
    description: Translatable = None
    helpenabled: bool = False
    helptext: Translatable = None
    helptitle: Translatable = None
    instructions: Translatable = None
    is_editable: Optional[bool] = None
    name: Translatable = None
    sortorder: Optional[int] = None
    visible: bool = False
    source_identifier_id: Optional[str] = None


class CardXNodeXWidget(msgspec.Struct):
    card_id: str
    id: str
    node_id: str
    widget_id: str
    config: Any = None
    label: Translatable = None
    sortorder: Optional[int] = None
    visible: Optional[bool] = None
    source_identifier_id: Optional[str] = None


class FunctionXGraph(msgspec.Struct):
    function_id: str
    graph_id: str
    id: str
    config: Any = None


class Graph(msgspec.Struct):
    graphid: str
    name: Translatable
    nodes: list[Node]
    root: Node
    author: Optional[str] = None
    subtitle: Translatable = None
    description: Translatable = None
    nodegroups: list[Nodegroup] = []
    edges: list[Edge] = []
    version: Optional[str] = None
    iconclass: Optional[str] = None
    color: Optional[str] = None
    isresource: Optional[bool] = None
    slug: Optional[str] = None
    is_editable: Optional[bool] = None
    ontology_id: Optional[str] = None
    template_id: Optional[str] = None
    deploymentdate: Optional[str] = None
    deploymentfile: Optional[str] = None
    jsonldcontext: Optional[str] = None
    config: Any = None
    relatable_resource_model_ids: list[str] = []
    publication: Any = None
    resource_2_resource_constraints: Optional[list[Any]] = None
    source_identifier_id: Optional[str] = None
    is_active: Optional[bool] = None
    has_unpublished_changes: Optional[bool] = None
    is_copy_immutable: Optional[bool] = None
    resource_instance_lifecycle: Any = None
    spatial_views: Any = None
    group_permissions: Any = None
    user_permissions: Any = None
    cards: Optional[list[Card]] = None
    cards_x_nodes_x_widgets: Optional[list[CardXNodeXWidget]] = None
    functions_x_graphs: Optional[list[FunctionXGraph]] = None


class Envelope(msgspec.Struct):
    graph: list[Graph]


def decoder_for(doc):
    """The typed decoder for a parsed export: an envelope or a bare graph."""
    if isinstance(doc, dict) and "graph" in doc and "graphid" not in doc:
        return msgspec.json.Decoder(Envelope)
    return msgspec.json.Decoder(Graph)
