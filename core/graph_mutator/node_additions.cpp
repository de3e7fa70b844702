/*
 * Grows the working graph record by record: a new node may bring its own nodegroup and card, then
 * comes the node itself, the edge from its parent and last a widget binding. The steps run in that
 * order because later records refer to ids made earlier, and the binding looks its card up by
 * nodegroup. Records go in through the working graph's push calls, so a later step of the same
 * mutation can find what an earlier one added.
 */
#include "graph_mutator/node_additions.hpp"

#include <optional>
#include <string>
#include <utility>

#include "graph_mutator/card_mutations.hpp"
#include "graph_mutator/widgets.hpp"

namespace brintel::graph_mutator {

namespace {

// The automatic card of a new nodegroup: a default card that is editable.
void push_automatic_card(WorkingGraph& working, const std::string& nodegroup_id, std::string name) {
  CardOptions options;
  options.is_editable = true;
  working.push_card(make_card(working, nodegroup_id, graph::StaticTranslatableString::from_string(std::move(name)),
                              std::nullopt, std::move(options), std::nullopt));
}

// Takes no grouping node and leaves that field unset; for a nodegroup made by apply_add_node the
// id is the grouping node's own id.
graph::StaticNodegroup new_nodegroup(std::string id, Cardinality c, std::optional<std::string> parent) {
  graph::StaticNodegroup ng;
  ng.nodegroupid = std::move(id);
  ng.cardinality = std::string(cardinality_as_str(c));
  ng.parentnodegroup_id = std::move(parent);
  return ng;
}

}  // namespace

MutationResult apply_add_node(WorkingGraph& working, AddNodeParams p, const MutatorOptions& options) {
  // The alias and the parent are looked up before anything is pushed, so a taken alias or an
  // unknown parent adds no record.
  if (working.find_node_by_alias(p.alias)) return std::unexpected(MutationError::alias_already_exists(p.alias));

  const graph::StaticNode* parent = &working.root();
  if (p.parent_alias) {
    parent = working.find_node_by_alias(*p.parent_alias);
    if (!parent) return std::unexpected(MutationError::parent_not_found(*p.parent_alias));
  }
  // Copied out of the parent because these values are needed after records have been pushed, when
  // a pointer into the graph's node list may no longer hold.
  std::string parent_id(parent->nodeid);
  std::optional<std::string> parent_nodegroup(parent->nodegroup_id);
  // Cardinality One directly under the root still gets its own nodegroup, as does N anywhere. One
  // under any other node joins the parent's nodegroup, and then no nodegroup or card is made.
  const bool own_nodegroup = p.cardinality == Cardinality::N || parent->is_root();

  std::string node_id = working.new_id("node-" + p.alias);
  // The new nodegroup shares the node's id, which makes the node its grouping node:
  // apply_delete_node and apply_change_cardinality rely on that match. This must be read before
  // parent_nodegroup is moved from below.
  std::string nodegroup_id = own_nodegroup ? node_id : *parent_nodegroup;
  if (own_nodegroup) {
    working.push_nodegroup(new_nodegroup(nodegroup_id, p.cardinality, std::move(parent_nodegroup)));
    if (options.autocreate_card) push_automatic_card(working, nodegroup_id, p.name);
  }

  // An absent or null configuration becomes an empty object; a value that does not convert to an
  // object is refused.
  json::Object config;
  if (p.config && !p.config->is_null()) {
    auto object = json::from_value<json::Object>(*p.config);
    if (!object) return std::unexpected(MutationError::invalid_config(p.alias, object.error()));
    config = std::move(*object);
  }

  graph::StaticNode node;
  node.nodeid = node_id;
  node.name = p.name;
  node.datatype = p.datatype;
  node.graph_id = working.graph_id();
  node.alias = p.alias;
  node.nodegroup_id = nodegroup_id;
  // Copied, not moved, since the edge below takes the same property.
  node.parentproperty = p.parent_property;
  node.ontologyclass = std::move(p.ontology_class);
  if (p.description) node.description = graph::StaticTranslatableString::from_string(std::move(*p.description));
  node.fieldname = std::move(p.options.fieldname);
  node.sortorder = p.options.sortorder.value_or(0);
  node.config = json::CompactValue(config);
  node.is_collector = p.options.is_collector.value_or(false);
  node.isrequired = p.options.isrequired.value_or(false);
  node.exportable = p.options.exportable.value_or(false);
  node.hascustomalias = p.options.hascustomalias.value_or(false);
  node.istopnode = p.options.istopnode.value_or(false);
  // The one flag that is on when the request leaves it out.
  node.issearchable = p.options.issearchable.value_or(true);
  working.push_node(std::move(node));

  graph::StaticEdge edge;
  // Same seed form as in apply_add_edge: parent P and node Q give "edge-P-Q" in both.
  edge.edgeid = working.new_id("edge-" + parent_id + "-" + node_id);
  edge.domainnode_id = std::move(parent_id);
  edge.rangenode_id = node_id;
  edge.graph_id = working.graph_id();
  edge.ontologyproperty = std::move(p.parent_property);
  working.push_edge(std::move(edge));

  // A semantic node gets no binding. For any other datatype, a missing default widget is an error
  // rather than a skipped step.
  if (!options.autocreate_widget || p.datatype == "semantic") return {};
  auto widget = get_default_widget_for_datatype(p.datatype);
  if (!widget) return std::unexpected(MutationError::no_widget_for_datatype(p.datatype));
  // With automatic cards on, a node with its own nodegroup finds the card pushed above. With them
  // off it finds none and fails, while a node that joined a nodegroup without a card is simply
  // left without a binding.
  const graph::StaticCard* card = working.find_card_by_nodegroup(nodegroup_id);
  if (!card) {
    if (own_nodegroup) return std::unexpected(MutationError::card_not_found(nodegroup_id));
    return {};
  }
  // The widget's default config with the node's name as its label, written
  // straight from the widget's own value.
  json::CompactValue widget_config(widget->default_config);
  // Replaces a label the default already has; a default that is not an object is used unchanged.
  // It must come before the name is moved into the binding.
  if (widget_config.is_object()) widget_config.insert_or_assign("label", json::Value(p.name));
  graph::StaticCardsXNodesXWidgets binding = make_binding(working, card->cardid.str(), std::move(node_id), widget->id,
                                                          std::move(p.name), json::Value(), p.options.sortorder,
                                                          std::nullopt);
  // Takes the place of the null configuration handed to make_binding.
  binding.config = std::move(widget_config);
  working.push_binding(std::move(binding));
  return {};
}

MutationResult apply_add_nodegroup(WorkingGraph& working, AddNodegroupParams p, const MutatorOptions& options) {
  // Without a parent alias the new nodegroup hangs under the root's nodegroup, if the root has
  // one. A named parent without a nodegroup gives a nodegroup without a parent.
  std::optional<std::string> parent_nodegroup(working.root().nodegroup_id);
  if (p.parent_alias) {
    const graph::StaticNode* parent = working.find_node_by_alias(*p.parent_alias);
    if (!parent) return std::unexpected(MutationError::parent_not_found(*p.parent_alias));
    parent_nodegroup = parent->nodegroup_id;
  }
  working.push_nodegroup(new_nodegroup(p.nodegroup_id, p.cardinality, std::move(parent_nodegroup)));
  if (options.autocreate_card) push_automatic_card(working, p.nodegroup_id, "(unnamed)");
  return {};
}

void apply_add_edge(WorkingGraph& working, AddEdgeParams p) {
  graph::StaticEdge edge;
  // Both ids are read for the seed here, before they are moved into the edge.
  edge.edgeid = working.new_id("edge-" + p.from_node_id + "-" + p.to_node_id);
  edge.domainnode_id = std::move(p.from_node_id);
  edge.rangenode_id = std::move(p.to_node_id);
  edge.graph_id = working.graph_id();
  edge.ontologyproperty = std::move(p.ontology_property);
  edge.name = std::move(p.name);
  edge.description = std::move(p.description);
  working.push_edge(std::move(edge));
}

}  // namespace brintel::graph_mutator
