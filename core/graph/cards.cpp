#include "graph/cards.hpp"

namespace brintel::graph {

using json::field;
using json::kDefault;
using json::kDefaultOmit;
using json::kOmit;
using json::kRequired;

const json::RecordInfo& StaticConstraint::json_record() {
  using C = StaticConstraint;
  static const json::RecordInfo info = json::record_info(
      "StaticConstraint", {
                              field<&C::card_id>("card_id", kRequired),
                              field<&C::constraintid>("constraintid", kRequired),
                              field<&C::nodes>("nodes", kRequired),
                              field<&C::uniquetoallinstances>("uniquetoallinstances", kRequired),
                          });
  return info;
}

const json::RecordInfo& StaticFunctionsXGraphs::json_record() {
  using F = StaticFunctionsXGraphs;
  static const json::RecordInfo info = json::record_info(
      "StaticFunctionsXGraphs", {
                                    field<&F::config>("config", kDefault),
                                    field<&F::function_id>("function_id", kRequired),
                                    field<&F::graph_id>("graph_id", kRequired),
                                    field<&F::id>("id", kRequired),
                                });
  return info;
}

// Optional fields without a default (kOmit) must still hold their place in the
// array form, though they may be null there; in object form they may be missing.
const json::RecordInfo& StaticCard::json_record() {
  using C = StaticCard;
  static const json::RecordInfo info = json::record_info(
      "StaticCard", {
                        field<&C::active>("active", kRequired),
                        field<&C::cardid>("cardid", kRequired),
                        field<&C::component_id>("component_id", kOmit),
                        field<&C::config>("config", kOmit),
                        field<&C::constraints>("constraints", kDefault),
                        field<&C::cssclass>("cssclass", kOmit),
                        field<&C::description>("description", kDefault),
                        field<&C::graph_id>("graph_id", kRequired),
                        field<&C::helpenabled>("helpenabled", kRequired),
                        field<&C::helptext>("helptext", kRequired),
                        field<&C::helptitle>("helptitle", kRequired),
                        field<&C::instructions>("instructions", kRequired),
                        field<&C::is_editable>("is_editable", kDefault),
                        field<&C::name>("name", kRequired),
                        field<&C::nodegroup_id>("nodegroup_id", kRequired),
                        field<&C::sortorder>("sortorder", kDefault),
                        field<&C::visible>("visible", kRequired),
                        field<&C::source_identifier_id>("source_identifier_id", kDefaultOmit),
                    });
  return info;
}

const json::RecordInfo& StaticCardsXNodesXWidgets::json_record() {
  using B = StaticCardsXNodesXWidgets;
  static const json::RecordInfo info = json::record_info(
      "StaticCardsXNodesXWidgets", {
                                       field<&B::card_id>("card_id", kRequired),
                                       field<&B::config>("config", kDefault),
                                       field<&B::id>("id", kRequired),
                                       field<&B::label>("label", kRequired),
                                       field<&B::node_id>("node_id", kRequired),
                                       field<&B::sortorder>("sortorder", kDefault),
                                       field<&B::visible>("visible", kOmit),
                                       field<&B::widget_id>("widget_id", kRequired),
                                       field<&B::source_identifier_id>("source_identifier_id", kDefaultOmit),
                                   });
  return info;
}

}  // namespace brintel::graph
