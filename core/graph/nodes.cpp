/*
 * Ties the fields of nodes, edges and nodegroups to their JSON form through one record table per
 * type. The parsing and serialising methods add no rules of their own: they hand over to the
 * generic JSON functions, which work from these tables.
 */
#include "graph/nodes.hpp"

#include "json/record_macros.hpp"

namespace brintel::graph {

// The id, name, datatype and graph id have no default, unlike the other fields. The config goes
// through its own codec, so a node read with "config": null is written back with {}.
BRINTEL_RECORD(StaticNode, BRINTEL_FIELD(nodeid), BRINTEL_FIELD(name), BRINTEL_DEFAULTED(alias),
               BRINTEL_FIELD(datatype), BRINTEL_DEFAULTED(nodegroup_id), BRINTEL_FIELD(graph_id),
               BRINTEL_DEFAULTED(is_collector), BRINTEL_DEFAULTED(isrequired), BRINTEL_DEFAULTED(exportable),
               BRINTEL_DEFAULTED(sortorder), BRINTEL_CODEC(config, NullableConfigCodec, kDefault),
               BRINTEL_CODEC(parentproperty, json::OptionalRecurringTextCodec, kDefault),
               BRINTEL_CODEC(ontologyclass, json::OptionalRecurringTextCodec, kDefault), BRINTEL_DEFAULTED(description),
               BRINTEL_DEFAULTED(fieldname), BRINTEL_DEFAULTED(hascustomalias), BRINTEL_DEFAULTED(issearchable),
               BRINTEL_DEFAULTED(istopnode), BRINTEL_DEFAULTED(sourcebranchpublication_id),
               BRINTEL_FIELD(source_identifier_id, kDefaultOmit), BRINTEL_FIELD(is_immutable, kDefaultOmit))

json::Result<StaticNode> StaticNode::deserialize(std::string_view json_str) {
  return json::from_text<StaticNode>(json_str);
}

std::string StaticNode::serialize() const { return json::to_text(*this); }
json::Value StaticNode::serialize_value() const { return json::to_value(*this); }

// Only the ids of the two end nodes have no default here.
BRINTEL_RECORD(StaticEdge, BRINTEL_FIELD(domainnode_id), BRINTEL_FIELD(rangenode_id), BRINTEL_DEFAULTED(edgeid),
               BRINTEL_DEFAULTED(graph_id), BRINTEL_DEFAULTED(name),
               BRINTEL_CODEC(ontologyproperty, json::OptionalRecurringTextCodec, kDefault),
               BRINTEL_DEFAULTED(description), BRINTEL_FIELD(source_identifier_id, kDefaultOmit))

json::Value StaticEdge::serialize_value() const { return json::to_value(*this); }

// Only the nodegroup's own id has no default.
BRINTEL_RECORD(StaticNodegroup, BRINTEL_FIELD(nodegroupid), BRINTEL_DEFAULTED(cardinality),
               BRINTEL_DEFAULTED(parentnodegroup_id), BRINTEL_DEFAULTED(legacygroupid),
               BRINTEL_FIELD(grouping_node_id, kDefaultOmit))

json::Value StaticNodegroup::serialize_value() const { return json::to_value(*this); }

}  // namespace brintel::graph
