/*
 * Changes existing nodes in place, and in one case the nodegroup a node stands for. Each mutation
 * resolves its node first, runs its checks, and writes only once they have passed, so a refusal
 * leaves the graph as it was. Updating and retyping share one routine for optional fields, where
 * an absent value means no change. Only renaming touches a key that nodes are looked up by, so
 * only it goes through the working graph to write.
 */
#include "graph_mutator/node_edits.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace brintel::graph_mutator {

namespace {

// An empty text clears the field; any other text becomes it.
template <class Text>
void set_or_clear(std::optional<Text>& field, std::optional<std::string> given) {
  // Three cases: absent leaves the field alone, "" empties it, and "x" stores "x".
  if (!given) return;
  if (given->empty())
    field.reset();
  else
    field = std::move(*given);
}

// The optional fields shared by UpdateNode and ChangeNodeType; each only when
// given. A configuration that is not an object is ignored.
void update_fields(graph::StaticNode& node, std::optional<std::string> name, std::optional<std::string> ontology_class,
                   std::optional<std::string> parent_property, std::optional<std::string> description,
                   std::optional<json::Value> config, UpdateNodeOptions options) {
  // Unlike the fields that go through set_or_clear, an empty name or description is stored as
  // empty text.
  if (name) node.name = std::move(*name);
  set_or_clear(node.ontologyclass, std::move(ontology_class));
  set_or_clear(node.parentproperty, std::move(parent_property));
  if (description) node.description = graph::StaticTranslatableString::from_string(std::move(*description));
  // Merged key by key, not replaced: {"a":1,"b":2} given {"b":3} becomes {"a":1,"b":3}. A key can
  // be overwritten this way but not removed.
  if (config)
    if (json::Object* entries = config->as_object())
      for (json::Member& m : *entries) node.config.insert_or_assign(m.key, std::move(m.value));
  if (options.exportable) node.exportable = *options.exportable;
  if (options.isrequired) node.isrequired = *options.isrequired;
  if (options.issearchable) node.issearchable = *options.issearchable;
  set_or_clear(node.fieldname, std::move(options.fieldname));
  if (options.sortorder) node.sortorder = *options.sortorder;
}

}  // namespace

MutationResult apply_update_node(WorkingGraph& working, UpdateNodeParams p) {
  auto node = working.resolve_node(p.node_id);
  if (!node) return std::unexpected(std::move(node.error()));
  update_fields(**node, std::move(p.name), std::move(p.ontology_class), std::move(p.parent_property),
                std::move(p.description), std::move(p.config), std::move(p.options));
  return {};
}

MutationResult apply_change_node_type(WorkingGraph& working, ChangeNodeTypeParams p) {
  auto node = working.resolve_node(p.node_id);
  if (!node) return std::unexpected(std::move(node.error()));
  // A binding names a widget, which apply_add_node picks by datatype, so a node with a binding
  // keeps its datatype. The check comes before the first write.
  if (working.node_has_binding((*node)->nodeid))
    return std::unexpected(MutationError::node_has_dependent_widgets(p.node_id));
  (*node)->datatype = std::move(p.datatype);
  // The given configuration is merged into the one the node had under its former datatype, so old
  // keys that are not overwritten remain.
  update_fields(**node, std::move(p.name), std::move(p.ontology_class), std::move(p.parent_property),
                std::move(p.description), std::move(p.config), std::move(p.options));
  return {};
}

// Cardinality is stored on the nodegroup, so the change holds for every node in it; that is why
// only the grouping node may ask for it.
MutationResult apply_change_cardinality(WorkingGraph& working, const ChangeCardinalityParams& p) {
  auto node = working.resolve_node(p.node_id);
  if (!node) return std::unexpected(std::move(node.error()));
  if (!(*node)->nodegroup_id)
    return std::unexpected(
        MutationError::other("Node '" + p.node_id + "' has no nodegroup_id - cannot change cardinality"));
  const InlineText& nodegroup_id = *(*node)->nodegroup_id;
  graph::StaticNodegroup* ng = working.find_nodegroup_by_id(nodegroup_id);
  if (!ng) return std::unexpected(MutationError::nodegroup_not_found(nodegroup_id.str()));
  // Without an explicit grouping node the nodegroup's id stands in for it. A nodegroup "g1" made
  // by apply_add_node is thus changed through the node with id "g1", and another node in it is
  // refused.
  const InlineText& grouping_node = ng->grouping_node_id ? *ng->grouping_node_id : ng->nodegroupid;
  if ((*node)->nodeid != grouping_node)
    return std::unexpected(MutationError::other("Node '" + p.node_id + "' is not the grouping node for nodegroup '" +
                                                nodegroup_id + "'. Only the grouping node can change cardinality."));
  ng->cardinality = std::string(cardinality_as_str(p.cardinality));
  return {};
}

MutationResult apply_rename_node(WorkingGraph& working, RenameNodeParams p) {
  auto found = working.resolve_node(p.node_id);
  if (!found) return std::unexpected(std::move(found.error()));
  graph::StaticNode* node = *found;
  // The node's own id is passed along so that giving a node the alias it already has is no
  // conflict. This precedes all writes, so a taken alias also stops the new name and description.
  if (p.alias && working.alias_used_by_other_node(*p.alias, node->nodeid))
    return std::unexpected(MutationError::alias_already_exists(*p.alias));
  // The lookups follow the new alias: later mutations of the batch find the
  // node by it and no longer by the old one.
  if (p.alias) working.set_alias(*node, p.alias->empty() ? std::optional<std::string>() : std::move(p.alias));
  if (p.name) node->name = std::move(*p.name);
  if (p.description) node->description = graph::StaticTranslatableString::from_string(std::move(*p.description));
  return {};
}

MutationResult apply_concept_change_collection(WorkingGraph& working, const ConceptChangeCollectionParams& p) {
  auto node = working.resolve_node(p.node_id);
  if (!node) return std::unexpected(std::move(node.error()));
  // The datatype must match one of the two texts exactly. Only the one configuration key is then
  // set or overwritten; the other entries stay, and the collection id is stored as given.
  const InlineText& datatype = (*node)->datatype;
  if (datatype != "concept" && datatype != "concept-list")
    return std::unexpected(MutationError::invalid_datatype(p.node_id, "concept or concept-list", datatype.str()));
  (*node)->config.insert_or_assign("rdmCollection", json::Value(p.collection_id));
  return {};
}

}  // namespace brintel::graph_mutator
