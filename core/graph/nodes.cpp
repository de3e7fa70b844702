#include "graph/nodes.hpp"

namespace brintel::graph {

using json::field;
using json::kDefault;
using json::kDefaultOmit;
using json::kRequired;

const json::RecordInfo& StaticNode::json_record() {
  using N = StaticNode;
  static const json::RecordInfo info = json::record_info(
      "StaticNode", {
                        field<&N::nodeid>("nodeid", kRequired),
                        field<&N::name>("name", kRequired),
                        field<&N::alias>("alias", kDefault),
                        field<&N::datatype>("datatype", kRequired),
                        field<&N::nodegroup_id>("nodegroup_id", kDefault),
                        field<&N::graph_id>("graph_id", kRequired),
                        field<&N::is_collector>("is_collector", kDefault),
                        field<&N::isrequired>("isrequired", kDefault),
                        field<&N::exportable>("exportable", kDefault),
                        field<&N::sortorder>("sortorder", kDefault),
                        field<&N::config, NullableConfigCodec>("config", kDefault),
                        field<&N::parentproperty>("parentproperty", kDefault),
                        field<&N::ontologyclass>("ontologyclass", kDefault),
                        field<&N::description>("description", kDefault),
                        field<&N::fieldname>("fieldname", kDefault),
                        field<&N::hascustomalias>("hascustomalias", kDefault),
                        field<&N::issearchable>("issearchable", kDefault),
                        field<&N::istopnode>("istopnode", kDefault),
                        field<&N::sourcebranchpublication_id>("sourcebranchpublication_id", kDefault),
                        field<&N::source_identifier_id>("source_identifier_id", kDefaultOmit),
                        field<&N::is_immutable>("is_immutable", kDefaultOmit),
                    });
  return info;
}

json::Result<StaticNode> StaticNode::deserialize(std::string_view json_str) {
  return json::from_text<StaticNode>(json_str);
}

std::string StaticNode::serialize() const { return json::to_text(*this); }
json::Value StaticNode::serialize_value() const { return json::to_value(*this); }

const json::RecordInfo& StaticEdge::json_record() {
  using E = StaticEdge;
  static const json::RecordInfo info = json::record_info(
      "StaticEdge", {
                        field<&E::domainnode_id>("domainnode_id", kRequired),
                        field<&E::rangenode_id>("rangenode_id", kRequired),
                        field<&E::edgeid>("edgeid", kDefault),
                        field<&E::graph_id>("graph_id", kDefault),
                        field<&E::name>("name", kDefault),
                        field<&E::ontologyproperty>("ontologyproperty", kDefault),
                        field<&E::description>("description", kDefault),
                        field<&E::source_identifier_id>("source_identifier_id", kDefaultOmit),
                    });
  return info;
}

json::Value StaticEdge::serialize_value() const { return json::to_value(*this); }

const json::RecordInfo& StaticNodegroup::json_record() {
  using G = StaticNodegroup;
  static const json::RecordInfo info = json::record_info(
      "StaticNodegroup", {
                             field<&G::nodegroupid>("nodegroupid", kRequired),
                             field<&G::cardinality>("cardinality", kDefault),
                             field<&G::parentnodegroup_id>("parentnodegroup_id", kDefault),
                             field<&G::legacygroupid>("legacygroupid", kDefault),
                             field<&G::grouping_node_id>("grouping_node_id", kDefaultOmit),
                         });
  return info;
}

json::Value StaticNodegroup::serialize_value() const { return json::to_value(*this); }

}  // namespace brintel::graph
