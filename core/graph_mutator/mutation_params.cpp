#include "graph_mutator/mutation_params.hpp"

namespace brintel::graph_mutator {

using json::field;
using json::kDefault;
using json::kRequired;

const json::RecordInfo& MutationRequestOptions::json_record() {
  using R = MutationRequestOptions;
  static const json::RecordInfo info = json::record_info(
      "MutationRequestOptions",
      {field<&R::autocreate_card>("autocreate_card", kDefault), field<&R::autocreate_widget>("autocreate_widget", kDefault)});
  return info;
}

const json::RecordInfo& NodeOptions::json_record() {
  using R = NodeOptions;
  static const json::RecordInfo info = json::record_info(
      "NodeOptions", {
                         field<&R::exportable>("exportable"),
                         field<&R::fieldname>("fieldname"),
                         field<&R::hascustomalias>("hascustomalias"),
                         field<&R::is_collector>("is_collector"),
                         field<&R::isrequired>("isrequired"),
                         field<&R::issearchable>("issearchable"),
                         field<&R::istopnode>("istopnode"),
                         field<&R::sortorder>("sortorder"),
                     });
  return info;
}

const json::RecordInfo& AddNodeParams::json_record() {
  using R = AddNodeParams;
  static const json::RecordInfo info = json::record_info(
      "AddNodeParams", {
                           field<&R::parent_alias>("parent_alias"),
                           field<&R::alias>("alias"),
                           field<&R::name>("name"),
                           field<&R::cardinality>("cardinality"),
                           field<&R::datatype>("datatype"),
                           field<&R::ontology_class>("ontology_class"),
                           field<&R::parent_property>("parent_property"),
                           field<&R::description>("description"),
                           field<&R::config>("config"),
                           field<&R::options>("options"),
                       });
  return info;
}

const json::RecordInfo& AddNodegroupParams::json_record() {
  using R = AddNodegroupParams;
  static const json::RecordInfo info = json::record_info(
      "AddNodegroupParams", {
                                field<&R::parent_alias>("parent_alias"),
                                field<&R::nodegroup_id>("nodegroup_id"),
                                field<&R::cardinality>("cardinality"),
                            });
  return info;
}

const json::RecordInfo& AddEdgeParams::json_record() {
  using R = AddEdgeParams;
  static const json::RecordInfo info = json::record_info(
      "AddEdgeParams", {
                           field<&R::from_node_id>("from_node_id"),
                           field<&R::to_node_id>("to_node_id"),
                           field<&R::ontology_property>("ontology_property"),
                           field<&R::name>("name"),
                           field<&R::description>("description"),
                       });
  return info;
}

const json::RecordInfo& UpdateNodeOptions::json_record() {
  using R = UpdateNodeOptions;
  static const json::RecordInfo info = json::record_info(
      "UpdateNodeOptions", {
                               field<&R::exportable>("exportable", kDefault),
                               field<&R::fieldname>("fieldname", kDefault),
                               field<&R::isrequired>("isrequired", kDefault),
                               field<&R::issearchable>("issearchable", kDefault),
                               field<&R::sortorder>("sortorder", kDefault),
                           });
  return info;
}

const json::RecordInfo& UpdateNodeParams::json_record() {
  using R = UpdateNodeParams;
  static const json::RecordInfo info = json::record_info(
      "UpdateNodeParams", {
                              field<&R::node_id>("node_id"),
                              field<&R::name>("name", kDefault),
                              field<&R::ontology_class>("ontology_class", kDefault),
                              field<&R::parent_property>("parent_property", kDefault),
                              field<&R::description>("description", kDefault),
                              field<&R::config>("config", kDefault),
                              field<&R::options>("options", kDefault),
                          });
  return info;
}

const json::RecordInfo& ChangeNodeTypeParams::json_record() {
  using R = ChangeNodeTypeParams;
  static const json::RecordInfo info = json::record_info(
      "ChangeNodeTypeParams", {
                                  field<&R::node_id>("node_id"),
                                  field<&R::datatype>("datatype"),
                                  field<&R::name>("name", kDefault),
                                  field<&R::ontology_class>("ontology_class", kDefault),
                                  field<&R::parent_property>("parent_property", kDefault),
                                  field<&R::description>("description", kDefault),
                                  field<&R::config>("config", kDefault),
                                  field<&R::options>("options", kDefault),
                              });
  return info;
}

const json::RecordInfo& ChangeCardinalityParams::json_record() {
  using R = ChangeCardinalityParams;
  static const json::RecordInfo info = json::record_info(
      "ChangeCardinalityParams", {field<&R::node_id>("node_id"), field<&R::cardinality>("cardinality")});
  return info;
}

const json::RecordInfo& RenameNodeParams::json_record() {
  using R = RenameNodeParams;
  static const json::RecordInfo info = json::record_info(
      "RenameNodeParams", {
                              field<&R::node_id>("node_id"),
                              field<&R::alias>("alias", kDefault),
                              field<&R::name>("name", kDefault),
                              field<&R::description>("description", kDefault),
                          });
  return info;
}

const json::RecordInfo& DeleteNodeParams::json_record() {
  static const json::RecordInfo info =
      json::record_info("DeleteNodeParams", {field<&DeleteNodeParams::node_id>("node_id")});
  return info;
}

const json::RecordInfo& DeleteNodegroupParams::json_record() {
  static const json::RecordInfo info =
      json::record_info("DeleteNodegroupParams", {field<&DeleteNodegroupParams::nodegroup_id>("nodegroup_id")});
  return info;
}

const json::RecordInfo& ConceptChangeCollectionParams::json_record() {
  using R = ConceptChangeCollectionParams;
  static const json::RecordInfo info = json::record_info(
      "ConceptChangeCollectionParams", {field<&R::node_id>("node_id"), field<&R::collection_id>("collection_id")});
  return info;
}

const json::RecordInfo& CardOptions::json_record() {
  using R = CardOptions;
  static const json::RecordInfo info = json::record_info(
      "CardOptions", {
                         field<&R::active>("active"),
                         field<&R::cssclass>("cssclass"),
                         field<&R::helpenabled>("helpenabled"),
                         field<&R::helptext>("helptext"),
                         field<&R::helptitle>("helptitle"),
                         field<&R::instructions>("instructions"),
                         field<&R::is_editable>("is_editable"),
                         field<&R::description>("description"),
                         field<&R::sortorder>("sortorder"),
                         field<&R::visible>("visible"),
                     });
  return info;
}

const json::RecordInfo& AddCardParams::json_record() {
  using R = AddCardParams;
  static const json::RecordInfo info = json::record_info(
      "AddCardParams", {
                           field<&R::nodegroup_id>("nodegroup_id"),
                           field<&R::name>("name"),
                           field<&R::component_id>("component_id"),
                           field<&R::options>("options"),
                           field<&R::config>("config"),
                       });
  return info;
}

const json::RecordInfo& AddWidgetParams::json_record() {
  using R = AddWidgetParams;
  static const json::RecordInfo info = json::record_info(
      "AddWidgetParams", {
                             field<&R::node_id>("node_id"),
                             field<&R::widget_id>("widget_id"),
                             field<&R::label>("label"),
                             field<&R::config>("config"),
                             field<&R::sortorder>("sortorder"),
                             field<&R::visible>("visible"),
                         });
  return info;
}

const json::RecordInfo& DeleteCardParams::json_record() {
  static const json::RecordInfo info =
      json::record_info("DeleteCardParams", {field<&DeleteCardParams::card_id>("card_id")});
  return info;
}

const json::RecordInfo& DeleteWidgetParams::json_record() {
  static const json::RecordInfo info =
      json::record_info("DeleteWidgetParams", {field<&DeleteWidgetParams::widget_mapping_id>("widget_mapping_id")});
  return info;
}

const json::RecordInfo& DeleteFunctionParams::json_record() {
  static const json::RecordInfo info = json::record_info(
      "DeleteFunctionParams", {field<&DeleteFunctionParams::function_mapping_id>("function_mapping_id")});
  return info;
}

const json::RecordInfo& ExtensionMutationParams::json_record() {
  using R = ExtensionMutationParams;
  static const json::RecordInfo info = json::record_info(
      "ExtensionMutationParams", {
                                     field<&R::name>("name"),
                                     field<&R::params>("params"),
                                     field<&R::conformance>("conformance", kDefault),
                                 });
  return info;
}

}  // namespace brintel::graph_mutator
