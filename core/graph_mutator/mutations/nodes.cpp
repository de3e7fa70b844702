/*
 * Adds, edits and removes a graph's nodes, nodegroups and edges. A node addition settles its
 * parent and nodegroup, gets its ids through AdditionIds, then pushes the nodegroup with its card,
 * the node, the edge and last the widget binding, which has to find the card. AdditionIds works
 * ids out in groups, together with those of later additions in the batch. Edits resolve their node
 * and test their conditions before the first write. Removals gather the ids of all that is to go,
 * refuse if a top node is among them, and pass both lists to remove_branch at once.
 */
#include "graph_mutator/mutations/nodes.hpp"

#include <algorithm>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "datatypes/datatypes.hpp"
#include "graph_mutator/branch_filters.hpp"  // TextSet
#include "graph_mutator/mutations/cards.hpp"
#include "graph_mutator/widgets.hpp"
#include "json/record_macros.hpp"

namespace brintel::graph_mutator {

BRINTEL_RECORD(NodeOptions, BRINTEL_FIELD(exportable), BRINTEL_FIELD(fieldname), BRINTEL_FIELD(hascustomalias),
               BRINTEL_FIELD(is_collector), BRINTEL_FIELD(isrequired), BRINTEL_FIELD(issearchable),
               BRINTEL_FIELD(istopnode), BRINTEL_FIELD(sortorder))

BRINTEL_RECORD(AddNodeParams, BRINTEL_FIELD(parent_alias), BRINTEL_FIELD(alias), BRINTEL_FIELD(name),
               BRINTEL_FIELD(cardinality), BRINTEL_FIELD(datatype), BRINTEL_FIELD(ontology_class),
               BRINTEL_FIELD(parent_property), BRINTEL_FIELD(description), BRINTEL_FIELD(config),
               BRINTEL_FIELD(options))

BRINTEL_RECORD(AddNodegroupParams, BRINTEL_FIELD(parent_alias), BRINTEL_FIELD(nodegroup_id), BRINTEL_FIELD(cardinality))

BRINTEL_RECORD(AddEdgeParams, BRINTEL_FIELD(from_node_id), BRINTEL_FIELD(to_node_id), BRINTEL_FIELD(ontology_property),
               BRINTEL_FIELD(name), BRINTEL_FIELD(description))

BRINTEL_RECORD(UpdateNodeOptions, BRINTEL_DEFAULTED(exportable), BRINTEL_DEFAULTED(fieldname),
               BRINTEL_DEFAULTED(isrequired), BRINTEL_DEFAULTED(issearchable), BRINTEL_DEFAULTED(sortorder))

BRINTEL_RECORD(UpdateNodeParams, BRINTEL_FIELD(node_id), BRINTEL_DEFAULTED(name), BRINTEL_DEFAULTED(ontology_class),
               BRINTEL_DEFAULTED(parent_property), BRINTEL_DEFAULTED(description), BRINTEL_DEFAULTED(config),
               BRINTEL_DEFAULTED(options))

BRINTEL_RECORD(ChangeNodeTypeParams, BRINTEL_FIELD(node_id), BRINTEL_FIELD(datatype), BRINTEL_DEFAULTED(name),
               BRINTEL_DEFAULTED(ontology_class), BRINTEL_DEFAULTED(parent_property), BRINTEL_DEFAULTED(description),
               BRINTEL_DEFAULTED(config), BRINTEL_DEFAULTED(options))

BRINTEL_RECORD(ChangeCardinalityParams, BRINTEL_FIELD(node_id), BRINTEL_FIELD(cardinality))

BRINTEL_RECORD(RenameNodeParams, BRINTEL_FIELD(node_id), BRINTEL_DEFAULTED(alias), BRINTEL_DEFAULTED(name),
               BRINTEL_DEFAULTED(description))

BRINTEL_RECORD(DeleteNodeParams, BRINTEL_FIELD(node_id))

BRINTEL_RECORD(DeleteNodegroupParams, BRINTEL_FIELD(nodegroup_id))

BRINTEL_RECORD(ConceptChangeCollectionParams, BRINTEL_FIELD(node_id), BRINTEL_FIELD(collection_id))

// ---- additions ----

namespace {

// The datatypes whose nodes name a concept collection, as a message shows
// them: "concept or concept-list".
std::string concept_datatypes_text() {
  std::string out;
  for (std::string_view name : datatypes::names_with<&datatypes::Datatype::concepts>()) {
    if (!out.empty()) out += " or ";
    out += name;
  }
  return out;
}

// The automatic card of a new nodegroup, its id `id`: a default card that
// is editable.
void push_automatic_card(WorkingGraph& working, InlineText id, std::string_view nodegroup_id,
                         graph::CompactTranslatable name) {
  graph::StaticCard card = make_card(working, std::move(id), nodegroup_id, std::move(name));
  card.is_editable = true;
  working.push_card(std::move(card));
}

// grouping_node_id stays unset, so ChangeCardinality takes the node whose id equals nodegroupid as
// the grouping node.
graph::StaticNodegroup new_nodegroup(const InlineText& id, Cardinality c, std::optional<InlineText> parent) {
  graph::StaticNodegroup ng;
  ng.nodegroupid = id;
  ng.cardinality = cardinality_as_str(c);
  ng.parentnodegroup_id = std::move(parent);
  return ng;
}

using WidgetChoice = std::optional<std::expected<DefaultWidget, MutationError>>;

// The widget a new node of the datatype is bound to when its binding is
// made, else none.
WidgetChoice binding_widget(std::string_view datatype, const MutatorOptions& options) {
  // Three outcomes: nullopt when no binding is wanted, a widget, or the error of a datatype that
  // has none. bind_added_node returns that error; the id work before it treats it as no widget.
  if (!options.autocreate_widget || datatypes::is_semantic(datatype)) return std::nullopt;
  return default_widget_for_datatype(datatype);
}

// The id of the widget a binding made by an addition takes, else empty.
std::string_view binding_widget_id(const WidgetChoice& choice) {
  return choice && choice->has_value() ? (*choice)->id() : std::string_view();
}

}  // namespace

// Additions share slots by index modulo the slot count. When a slot last served another addition
// or id group, its flags are cleared and its old texts count for nothing: the flags alone say
// which ids may be read. The reference is good only until another addition claims the slot.
AdditionIds::Ids& AdditionIds::of(std::size_t addition, std::uint64_t group) {
  Ids& ids = ids_[addition % std::size(ids_)];
  if (ids.addition != addition || ids.group != group) {
    ids.addition = addition;
    ids.group = group;
    ids.has_node = ids.has_edge = ids.has_card = ids.has_binding = false;
  }
  return ids;
}

// Only the key is stored; out gets its id, and flag turns true, in run, so both must stay in place
// until then. The parts are copied end to end into keys_ and starts_ marks where each key ends:
// after "node-a" and "node-bc" the marks are 6 and 13, so the second key is the 7 bytes from 6.
// False means the queue was full and nothing was stored.
bool AdditionIds::queue(std::initializer_list<std::string_view> parts, InlineText& out, bool& flag) {
  if (full()) return false;
  if (queued_ == 0) keys_.clear();
  for (std::string_view part : parts) keys_.append(part);
  outs_[queued_] = &out;
  flags_[queued_] = &flag;
  starts_[++queued_] = keys_.size();
  return true;
}

// Fills the lanes the current addition left free with keys of up to kAhead later ones. These are
// guesses from the graph as it stands, so the edge's parent and the binding's widget are kept
// beside their ids for addition_ids to compare. ids_ needs at least kAhead + 1 slots, or a slot
// with a pending key would pass to another addition.
void AdditionIds::queue_ahead(WorkingGraph& working, std::size_t addition, std::uint64_t group,
                              const MutatorOptions& options, std::string_view datatype, std::string_view widget_id) {
  const std::size_t last = std::min(additions_.size(), addition + 1 + kAhead);
  for (std::size_t at = addition + 1; at < last && !full(); ++at) {
    const AddNodeParams& next = *additions_[at];
    Ids& ids = of(at, group);
    if (!ids.has_node) {
      // Its other ids once this one is known, in a later run.
      queue({"node-", next.alias}, ids.node_id, ids.has_node);
      continue;
    }
    // The other ids as they come out if its parent stays as it is now.
    const graph::StaticNode* parent = &working.root();
    if (next.parent_alias) parent = working.find_node_by_alias(*next.parent_alias);
    // A parent that a mutation still to come will add cannot be found yet; these ids then wait for
    // a later round.
    if (!parent) continue;
    if (!ids.has_edge) {
      ids.parent_id = parent->nodeid;
      if (!queue({"edge-", ids.parent_id, "-", ids.node_id}, ids.edge_id, ids.has_edge)) break;
    }
    // The same rule as in AddNode's apply step; keep the two alike. A wrong guess does no harm to
    // the card's id, whose key holds only the node id: it is left unused, or worked out later.
    const bool own_nodegroup = next.cardinality == Cardinality::N || parent->is_root();
    if (own_nodegroup && options.autocreate_card && !ids.has_card &&
        !queue({"card-ng-", ids.node_id}, ids.card_id, ids.has_card))
      break;
    if (ids.has_binding) continue;
    const bool same_type = next.datatype == datatype;
    const WidgetChoice other = same_type ? WidgetChoice() : binding_widget(next.datatype, options);
    const std::string_view widget = same_type ? widget_id : binding_widget_id(other);
    if (widget.empty()) continue;
    ids.widget_id = widget;
    if (!queue({"cxnxw-", ids.node_id, "-", ids.widget_id}, ids.binding_id, ids.has_binding)) break;
  }
}

void AdditionIds::run(WorkingGraph& working) {
  if (queued_ == 0) return;
  // The views are cut only now because appending to keys_ may move its text. new_ids is given the
  // keys in lane order, so ids[i] belongs to outs_[i], and the flag is set only once that id is in
  // place.
  std::string_view keys[kLanes];
  for (std::size_t i = 0; i < queued_; ++i)
    keys[i] = std::string_view(keys_).substr(starts_[i], starts_[i + 1] - starts_[i]);
  InlineText ids[kLanes];
  working.new_ids(std::span<const std::string_view>(keys, queued_), ids);
  for (std::size_t i = 0; i < queued_; ++i) {
    *outs_[i] = std::move(ids[i]);
    *flags_[i] = true;
  }
  queued_ = 0;
}

namespace {

// The ids of a node addition, as far as not worked out already, worked out
// with those of the additions to come: first the node's, then (from it) the
// edge's, the card's and the binding's.
AdditionIds::Ids& addition_ids(WorkingGraph& working, const AddNodeParams& p, const MutationContext& context,
                               const InlineText& parent_id, bool makes_card, const WidgetChoice& widget) {
  // One round makes node ids, a second the ids whose keys contain them. With additions A, B and C
  // under the root, and enough lanes and reach, A's first round makes all three node ids and its
  // second their edge, card and binding ids, so B and C run nothing. If B named A as its parent,
  // B's edge id would have to wait until A is in the graph.
  const MutatorOptions& options = context.options;
  const std::string_view widget_id = binding_widget_id(widget);
  AdditionIds& ahead = *context.addition_ids;
  const std::size_t me = context.addition;
  const std::uint64_t group = working.id_group();
  AdditionIds::Ids& ids = ahead.of(me, group);
  if (!ids.has_node) {
    ahead.queue({"node-", p.alias}, ids.node_id, ids.has_node);
    ahead.queue_ahead(working, me, group, options, p.datatype, widget_id);
    ahead.run(working);
  }
  const InlineText& node_id = ids.node_id;
  // An edge id made ahead holds only for the parent in its key. If the parent alias has since come
  // to mean another node, the id is worked out anew.
  const bool needs_edge = !ids.has_edge || ids.parent_id != parent_id;
  const bool needs_card = makes_card && !ids.has_card;
  // A widget's id may be empty: the binding's id is then worked out here,
  // never taken from what the slot held for another addition.
  const bool needs_binding =
      widget.has_value() && widget->has_value() && (!ids.has_binding || ids.widget_id != widget_id);
  // queue's result is not looked at: the queue is empty here, and kLanes must be at least three to
  // take this addition's edge, card and binding. They go in before queue_ahead so that later
  // additions cannot use up their lanes.
  if (needs_edge || needs_card || needs_binding) {
    if (needs_edge) {
      ids.has_edge = false;
      ids.parent_id = parent_id;
      ahead.queue({"edge-", parent_id, "-", node_id}, ids.edge_id, ids.has_edge);
    }
    if (needs_card) ahead.queue({"card-ng-", node_id}, ids.card_id, ids.has_card);
    if (needs_binding) {
      ids.has_binding = false;
      ids.widget_id = widget_id;
      ahead.queue({"cxnxw-", node_id, "-", widget_id}, ids.binding_id, ids.has_binding);
    }
    ahead.queue_ahead(working, me, group, options, p.datatype, widget_id);
    ahead.run(working);
  }
  return ids;
}

// The added node itself, from the parameters and its worked-out ids.
graph::StaticNode added_node(const WorkingGraph& working, AddNodeParams& p, const InlineText& node_id,
                             const InlineText& nodegroup_id, const json::Object& config) {
  // Moves ontology_class, description and fieldname out of p. Name, datatype and parent_property
  // are copied, because the edge and the binding still need them.
  graph::StaticNode node;
  node.nodeid = node_id;
  node.name = p.name;
  node.datatype = p.datatype;
  node.graph_id = working.graph_id();
  node.alias = p.alias;
  node.nodegroup_id = nodegroup_id;
  node.parentproperty = p.parent_property;
  node.ontologyclass = std::move(p.ontology_class);
  if (p.description) node.description = graph::StaticTranslatableString::from_string(std::move(*p.description));
  node.fieldname = std::move(p.options.fieldname);
  node.sortorder = p.options.sortorder.value_or(0);
  if (!config.empty()) node.config = json::CompactValue(config);  // else the empty object it holds
  node.is_collector = p.options.is_collector.value_or(false);
  node.isrequired = p.options.isrequired.value_or(false);
  node.exportable = p.options.exportable.value_or(false);
  node.hascustomalias = p.options.hascustomalias.value_or(false);
  node.istopnode = p.options.istopnode.value_or(false);
  // Searchable is the one switch that is on when not given.
  node.issearchable = p.options.issearchable.value_or(true);
  return node;
}

// The binding of the added node to its nodegroup's card, with the widget's
// default config labelled with the node's name. No card, where the node
// shares its parent's nodegroup, means no binding.
MutationResult bind_added_node(WorkingGraph& working, const AddNodeParams& p, const AdditionIds::Ids& ids,
                               const WidgetChoice& widget, const InlineText& nodegroup_id, bool own_nodegroup,
                               graph::CompactTranslatable name) {
  if (!widget->has_value()) return std::unexpected(MutationError::no_widget_for_datatype(p.datatype.str()));
  const DefaultWidget& chosen = **widget;
  const graph::StaticCard* card = working.find_card_by_nodegroup(nodegroup_id);
  if (!card) {
    // With autocreate_card off and autocreate_widget on, a node opening its own nodegroup ends
    // here, unless an earlier AddCard made a card for that nodegroup id.
    if (own_nodegroup) return std::unexpected(MutationError::card_not_found(nodegroup_id.str()));
    return {};
  }
  json::CompactValue widget_config =
      chosen.config().is_object() ? labelled_config(chosen.config(), p.name) : chosen.config();
  // An unset sortorder and the nullopt for visible leave both to make_binding's defaults.
  working.push_binding(make_binding(ids.binding_id, card->cardid, ids.node_id, chosen.id(), std::move(name),
                                    std::move(widget_config), p.options.sortorder, std::nullopt));
  return {};
}

}  // namespace

MutationResult apply(WorkingGraph& working, AddNodeParams p, const MutationContext& context) {
  if (!context.addition_ids) {
    // Outside a batch: the only addition of its own.
    AdditionIds alone;
    // The nested call has addition_ids set and so passes this branch by. It keeps a reference into
    // alone, which must outlive it.
    return apply(working, std::move(p), MutationContext{context.options, context.registry, &alone, 0});
  }
  const MutatorOptions& options = context.options;
  if (working.find_node_by_alias(p.alias)) return std::unexpected(MutationError::alias_already_exists(p.alias.str()));

  const graph::StaticNode* parent = &working.root();
  if (p.parent_alias) {
    parent = working.find_node_by_alias(*p.parent_alias);
    if (!parent) return std::unexpected(MutationError::parent_not_found(p.parent_alias->str()));
  }
  // Copied out of the parent's record: the pushes below may move the graph's records, so parent
  // must not be used after them.
  InlineText parent_id(parent->nodeid);
  std::optional<InlineText> parent_nodegroup(parent->nodegroup_id);
  // A node of cardinality N, or of any cardinality directly below the root, opens a nodegroup;
  // others join their parent's. So a node under the root gets its own, and a child of it that is
  // not N shares that one.
  const bool own_nodegroup = p.cardinality == Cardinality::N || parent->is_root();
  const bool makes_card = own_nodegroup && options.autocreate_card;

  // The widget a binding takes, found now so that the ids of the edge, the
  // card and the binding are worked out together.
  const WidgetChoice widget = binding_widget(p.datatype, options);
  AdditionIds::Ids& ids = addition_ids(working, p, context, parent_id, makes_card, widget);
  // A new nodegroup carries the id of the node that opens it. DeleteNode and ChangeCardinality
  // rely on this equality to recognise the grouping node.
  const InlineText nodegroup_id = own_nodegroup ? ids.node_id : *parent_nodegroup;
  // The node's name as a translatable text, made once for its card and its
  // binding.
  graph::CompactTranslatable name = graph::CompactTranslatable::from_string(p.name);
  if (own_nodegroup) {
    working.push_nodegroup(new_nodegroup(nodegroup_id, p.cardinality, std::move(parent_nodegroup)));
    if (makes_card) push_automatic_card(working, ids.card_id, nodegroup_id, name);
  }

  json::Object config;
  if (p.config && !p.config->is_null()) {
    auto object = json::from_value<json::Object>(*p.config);
    if (!object) return std::unexpected(MutationError::invalid_config(p.alias.str(), object.error()));
    config = std::move(*object);
  }
  working.push_node(added_node(working, p, ids.node_id, nodegroup_id, config));

  graph::StaticEdge edge;
  edge.edgeid = ids.edge_id;
  edge.domainnode_id = std::move(parent_id);
  edge.rangenode_id = ids.node_id;
  edge.graph_id = working.graph_id();
  edge.ontologyproperty = std::move(p.parent_property);
  working.push_edge(std::move(edge));

  if (!widget.has_value()) return {};
  return bind_added_node(working, p, ids, widget, nodegroup_id, own_nodegroup, std::move(name));
}

MutationResult apply(WorkingGraph& working, AddNodegroupParams p, const MutationContext& context) {
  const MutatorOptions& options = context.options;
  // Without a parent alias the new nodegroup goes below the root's nodegroup, or below none if the
  // root has none.
  std::optional<InlineText> parent_nodegroup(working.root().nodegroup_id);
  if (p.parent_alias) {
    const graph::StaticNode* parent = working.find_node_by_alias(*p.parent_alias);
    if (!parent) return std::unexpected(MutationError::parent_not_found(*p.parent_alias));
    parent_nodegroup = parent->nodegroup_id;
  }
  working.push_nodegroup(new_nodegroup(InlineText(p.nodegroup_id), p.cardinality, std::move(parent_nodegroup)));
  if (options.autocreate_card)
    push_automatic_card(working, working.new_id({"card-ng-", p.nodegroup_id}), p.nodegroup_id,
                        graph::CompactTranslatable::from_string("(unnamed)"));
  return {};
}

MutationResult apply(WorkingGraph& working, AddEdgeParams p, const MutationContext&) {
  graph::StaticEdge edge;
  // Made first, because both node ids are moved from below. The key has the form AddNode uses, so
  // a pair of nodes gives the same key either way. Neither node is looked up here.
  edge.edgeid = working.new_id({"edge-", p.from_node_id, "-", p.to_node_id});
  edge.domainnode_id = std::move(p.from_node_id);
  edge.rangenode_id = std::move(p.to_node_id);
  edge.graph_id = working.graph_id();
  edge.ontologyproperty = std::move(p.ontology_property);
  edge.name = std::move(p.name);
  edge.description = std::move(p.description);
  working.push_edge(std::move(edge));
  return {};
}

// ---- edits ----

namespace {

// An empty text clears the field; any other text becomes it.
template <class Text>
void set_or_clear(std::optional<Text>& field, std::optional<std::string> given) {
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
  if (name) node.name = std::move(*name);
  set_or_clear(node.ontologyclass, std::move(ontology_class));
  set_or_clear(node.parentproperty, std::move(parent_property));
  if (description) node.description = graph::StaticTranslatableString::from_string(std::move(*description));
  // Given entries are laid over the stored ones by key: {"a":1,"b":2} with {"b":3,"c":4} becomes
  // {"a":1,"b":3,"c":4}. Keys not named stay, so no entry can be taken out this way.
  if (config)
    if (json::Object* entries = config->as_object())
      for (json::Member& m : *entries) node.config.insert_or_assign(m.key, std::move(m.value));
  if (options.exportable) node.exportable = *options.exportable;
  if (options.isrequired) node.isrequired = *options.isrequired;
  if (options.issearchable) node.issearchable = *options.issearchable;
  set_or_clear(node.fieldname, std::move(options.fieldname));
  if (options.sortorder) node.sortorder = options.sortorder;
}

}  // namespace

MutationResult apply(WorkingGraph& working, UpdateNodeParams p, const MutationContext&) {
  auto node = working.resolve_node(p.node_id);
  if (!node) return std::unexpected(std::move(node.error()));
  update_fields(**node, std::move(p.name), std::move(p.ontology_class), std::move(p.parent_property),
                std::move(p.description), std::move(p.config), std::move(p.options));
  return {};
}

MutationResult apply(WorkingGraph& working, ChangeNodeTypeParams p, const MutationContext&) {
  auto node = working.resolve_node(p.node_id);
  if (!node) return std::unexpected(std::move(node.error()));
  // Tested before the first write, so a refusal leaves the node as it was; its bindings have to be
  // deleted before the type can change. The stored config is kept, and entries of the old type
  // stay unless the new config overwrites their keys.
  if (working.node_has_binding((*node)->nodeid))
    return std::unexpected(MutationError::node_has_dependent_widgets(p.node_id));
  (*node)->datatype = std::move(p.datatype);
  update_fields(**node, std::move(p.name), std::move(p.ontology_class), std::move(p.parent_property),
                std::move(p.description), std::move(p.config), std::move(p.options));
  return {};
}

MutationResult apply(WorkingGraph& working, const ChangeCardinalityParams& p, const MutationContext&) {
  auto node = working.resolve_node(p.node_id);
  if (!node) return std::unexpected(std::move(node.error()));
  if (!(*node)->nodegroup_id)
    return std::unexpected(
        MutationError::other("Node '" + p.node_id + "' has no nodegroup_id - cannot change cardinality"));
  const InlineText& nodegroup_id = *(*node)->nodegroup_id;
  graph::StaticNodegroup* ng = working.find_nodegroup_by_id(nodegroup_id);
  if (!ng) return std::unexpected(MutationError::nodegroup_not_found(nodegroup_id.str()));
  // Nodegroups made by the additions above have no grouping_node_id, so their own id stands for
  // it. If node n1 opened nodegroup n1 and n2 joined it, n1 may change the cardinality and n2 is
  // refused.
  const InlineText& grouping_node = ng->grouping_node_id ? *ng->grouping_node_id : ng->nodegroupid;
  if ((*node)->nodeid != grouping_node)
    return std::unexpected(MutationError::other("Node '" + p.node_id + "' is not the grouping node for nodegroup '" +
                                                nodegroup_id + "'. Only the grouping node can change cardinality."));
  ng->cardinality = cardinality_as_str(p.cardinality);
  return {};
}

MutationResult apply(WorkingGraph& working, RenameNodeParams p, const MutationContext&) {
  auto found = working.resolve_node(p.node_id);
  if (!found) return std::unexpected(std::move(found.error()));
  graph::StaticNode* node = *found;
  // Only other nodes count, so giving a node its present alias again is no clash. An empty alias
  // takes the alias away, while an empty name is stored as it is.
  if (p.alias && working.alias_used_by_other_node(*p.alias, node->nodeid))
    return std::unexpected(MutationError::alias_already_exists(p.alias->str()));
  // The lookups follow the new alias: later mutations of the batch find the
  // node by it and no longer by the old one.
  if (p.alias) working.set_alias(*node, p.alias->empty() ? std::optional<InlineText>() : std::move(p.alias));
  if (p.name) node->name = std::move(*p.name);
  if (p.description) node->description = graph::StaticTranslatableString::from_string(std::move(*p.description));
  return {};
}

MutationResult apply(WorkingGraph& working, const ConceptChangeCollectionParams& p, const MutationContext&) {
  auto node = working.resolve_node(p.node_id);
  if (!node) return std::unexpected(std::move(node.error()));
  const InlineText& datatype = (*node)->datatype;
  if (!datatypes::holds_concepts(datatype))
    return std::unexpected(MutationError::invalid_datatype(p.node_id, concept_datatypes_text(), datatype.str()));
  (*node)->config.insert_or_assign("rdmCollection", json::Value(p.collection_id));
  return {};
}

// ---- removals ----

namespace {

// Ids without repeats, in the order they were found, viewing the texts of
// the graph's records (which stay where they are until the removal is
// done). A short list is searched through; from kShort ids on, a set of
// them is kept.
struct IdList {
  // members stays empty below kShort ids and from then on holds the same ids as order. Up to 15
  // ids are compared one by one; adding the 16th copies all 16 into the set, and from the 17th on
  // the set decides what is a repeat.
  static constexpr std::size_t kShort = 16;
  std::vector<std::string_view> order;
  TextSet members;

  IdList() { order.reserve(kShort); }
  bool contains(std::string_view id) const {
    if (order.size() >= kShort) return members.contains(id);
    return std::find(order.begin(), order.end(), id) != order.end();
  }
  void add(std::string_view id) {
    if (order.size() >= kShort) {
      if (members.insert(std::string(id)).second) order.push_back(id);
      return;
    }
    if (contains(id)) return;
    order.push_back(id);
    if (order.size() == kShort)
      for (std::string_view t : order) members.insert(std::string(t));
  }
};

// CannotDeleteRootNode with the id of the first listed node that is a top node.
[[nodiscard]] MutationResult refuse_top_nodes(WorkingGraph& working, const IdList& nodes) {
  // An id with no node record, as an edge to a missing node can give, is passed over.
  for (std::string_view id : nodes.order)
    if (const graph::StaticNode* n = working.find_node_by_id(id); n && n->istopnode)
      return std::unexpected(MutationError::cannot_delete_root_node(std::string(id)));
  return {};
}

}  // namespace

MutationResult apply(WorkingGraph& working, const DeleteNodeParams& p, const MutationContext&) {
  auto node = working.resolve_node(p.node_id);
  if (!node) return std::unexpected(std::move(node.error()));
  if ((*node)->istopnode) return std::unexpected(MutationError::cannot_delete_root_node(p.node_id.str()));

  // Every node reachable along edges, breadth first; each edge's range in
  // edge order.
  IdList nodes;
  nodes.add((*node)->nodeid);
  // Walked by index because add grows order meanwhile, which could invalidate an iterator. Edges a
  // to b, a to c and b to d give a, b, c, d. A cycle ends because repeats are not added. A node
  // that also has a parent outside the branch is still taken along.
  for (std::size_t i = 0; i < nodes.order.size(); ++i)
    working.for_each_child_id(nodes.order[i], [&](std::string_view child) { nodes.add(child); });
  if (auto refused = refuse_top_nodes(working, nodes); !refused) return refused;

  IdList nodegroups;
  // A nodegroup goes only with the node whose id it bears; deleting a node that shares its
  // parent's nodegroup does not list that nodegroup.
  for (std::string_view id : nodes.order)
    if (const graph::StaticNode* n = working.find_node_by_id(id); n && n->nodegroup_id == id) nodegroups.add(id);
  // Both lists view texts of records that are about to go, so they must not be read after this
  // call.
  working.remove_branch(nodes.order, nodegroups.order);
  return {};
}

MutationResult apply(WorkingGraph& working, const DeleteNodegroupParams& p, const MutationContext&) {
  const graph::StaticGraph& g = working.graph();
  IdList nodegroups;
  for (const graph::StaticNodegroup& ng : g.nodegroups)
    if (ng.nodegroupid == p.nodegroup_id) nodegroups.add(ng.nodegroupid);
  if (nodegroups.order.empty()) return std::unexpected(MutationError::nodegroup_not_found(p.nodegroup_id));

  // Nodegroups below, through their parents; each level in list order.
  graph::TextMap<std::vector<std::string_view>> children;
  for (const graph::StaticNodegroup& ng : g.nodegroups)
    if (ng.parentnodegroup_id) children[ng.parentnodegroup_id->str()].push_back(ng.nodegroupid);
  // With g2 under g1 and g3 under g2, deleting g1 gathers g1, g2 and g3. As nothing is added
  // twice, nodegroups that are each other's parents also come to an end.
  for (std::size_t i = 0; i < nodegroups.order.size(); ++i)
    if (auto it = children.find(nodegroups.order[i]); it != children.end())
      for (std::string_view child : it->second) nodegroups.add(child);

  // Membership in a gathered nodegroup decides here, not edges: a child node that belongs to some
  // other nodegroup is not listed.
  IdList nodes;
  for (const graph::StaticNode& n : g.nodes)
    if (n.nodegroup_id && nodegroups.contains(*n.nodegroup_id)) nodes.add(n.nodeid);
  if (auto refused = refuse_top_nodes(working, nodes); !refused) return refused;
  working.remove_branch(nodes.order, nodegroups.order);
  return {};
}

}  // namespace brintel::graph_mutator
