/*
 * Applies the mutations that add cards and widget bindings and that delete cards, widget bindings
 * and function bindings, and defines the JSON tables of their parameters. Additions go through the
 * WorkingGraph's lookups, new_id and push methods, with make_card and make_binding supplying the
 * defaults. Deletions edit the lists of the underlying graph directly. A widget can be bound only
 * when the node's nodegroup already has a card, so the card has to be added first. When an apply
 * function returns an error, it has added or removed nothing.
 */
#include "graph_mutator/mutations/cards.hpp"

#include <algorithm>
#include <utility>

#include "json/record_macros.hpp"

namespace brintel::graph_mutator {

// All entries are plain, so the array form needs all ten values, with null for an unset one, while
// the object form may be as short as {}.
BRINTEL_RECORD(CardOptions, BRINTEL_FIELD(active), BRINTEL_FIELD(cssclass), BRINTEL_FIELD(helpenabled),
               BRINTEL_FIELD(helptext), BRINTEL_FIELD(helptitle), BRINTEL_FIELD(instructions),
               BRINTEL_FIELD(is_editable), BRINTEL_FIELD(description), BRINTEL_FIELD(sortorder), BRINTEL_FIELD(visible))

BRINTEL_RECORD(AddCardParams, BRINTEL_FIELD(nodegroup_id), BRINTEL_FIELD(name), BRINTEL_FIELD(component_id),
               BRINTEL_FIELD(options), BRINTEL_FIELD(config))

BRINTEL_RECORD(AddWidgetParams, BRINTEL_FIELD(node_id), BRINTEL_FIELD(widget_id), BRINTEL_FIELD(label),
               BRINTEL_FIELD(config), BRINTEL_FIELD(sortorder), BRINTEL_FIELD(visible))

BRINTEL_RECORD(DeleteCardParams, BRINTEL_FIELD(card_id))

BRINTEL_RECORD(DeleteWidgetParams, BRINTEL_FIELD(widget_mapping_id))

BRINTEL_RECORD(DeleteFunctionParams, BRINTEL_FIELD(function_mapping_id))

namespace {

// Stays on a card unless the request names a component_id.
constexpr const char* kDefaultCardComponent = "f05e4d3a-53c1-11e8-b0ea-784f435179ea";

// Treats an absent list like an empty one: no match.
template <class T, class P>
bool any_of(const std::optional<std::vector<T>>& xs, P pred) {
  return xs && std::any_of(xs->begin(), xs->end(), pred);
}

}  // namespace

// Sets the baseline for new cards. The longer overload starts from it, so a default changed here
// also changes the cards made by AddCardParams.
graph::StaticCard make_card(WorkingGraph& working, InlineText id, std::string_view nodegroup_id,
                            graph::CompactTranslatable name) {
  graph::StaticCard card;
  card.cardid = std::move(id);
  card.component_id = kDefaultCardComponent;
  card.graph_id = working.graph_id();
  card.name = std::move(name);
  card.nodegroup_id = nodegroup_id;
  card.sortorder = 0;
  card.active = true;
  card.helpenabled = false;
  card.visible = true;
  return card;
}

// Lays the request's options over the baseline. Settings with a default are replaced only when
// given: options of {"visible": false} hide the card but leave it active, with help off and order
// 0. The class, description, config and editable flag are assigned even when unset, so for them
// none stays none.
graph::StaticCard make_card(WorkingGraph& working, InlineText id, std::string_view nodegroup_id,
                            graph::CompactTranslatable name, std::optional<std::string> component_id, CardOptions o,
                            std::optional<json::Value> config) {
  graph::StaticCard card = make_card(working, std::move(id), nodegroup_id, std::move(name));
  if (component_id) card.component_id = *component_id;
  // Texts not given stay the empty map a card starts with.
  if (o.helptext) card.helptext = *o.helptext;
  if (o.helptitle) card.helptitle = *o.helptitle;
  if (o.instructions) card.instructions = *o.instructions;
  card.cssclass = std::move(o.cssclass);
  card.description = std::move(o.description);
  if (o.sortorder) card.sortorder = o.sortorder;
  card.config = std::move(config);
  if (o.active) card.active = *o.active;
  if (o.helpenabled) card.helpenabled = *o.helpenabled;
  if (o.visible) card.visible = *o.visible;
  card.is_editable = o.is_editable;
  return card;
}

// An absent order becomes 0 and an absent visible becomes true; an explicit false is kept.
graph::StaticCardsXNodesXWidgets make_binding(InlineText id, std::string_view card_id, std::string_view node_id,
                                              std::string_view widget_id, graph::CompactTranslatable label,
                                              json::CompactValue config, std::optional<std::int32_t> sortorder,
                                              std::optional<bool> visible) {
  graph::StaticCardsXNodesXWidgets b;
  b.id = std::move(id);
  b.card_id = card_id;
  b.label = std::move(label);
  b.node_id = node_id;
  b.widget_id = widget_id;
  b.sortorder = sortorder.value_or(0);
  b.config = std::move(config);
  b.visible = visible.value_or(true);
  return b;
}

// A nodegroup holds at most one card here, so a second one is refused.
MutationResult apply(WorkingGraph& working, AddCardParams p, const MutationContext&) {
  if (working.find_card_by_nodegroup(p.nodegroup_id))
    return std::unexpected(MutationError::card_already_exists(p.nodegroup_id));
  // The id parts for nodegroup "ng1" are "card-ng-" and "ng1". The nodegroup id is not moved out
  // of p, because it is needed for both the id and the card.
  working.push_card(make_card(working, working.new_id({"card-ng-", p.nodegroup_id}), p.nodegroup_id, std::move(p.name),
                              std::move(p.component_id), std::move(p.options), std::move(p.config)));
  return {};
}

// Walks from the node to its nodegroup to that nodegroup's card, with a separate error for each
// missing link.
MutationResult apply(WorkingGraph& working, AddWidgetParams p, const MutationContext&) {
  const graph::StaticNode* node = working.find_node_by_id(p.node_id);
  if (!node) return std::unexpected(MutationError::node_not_found(p.node_id));
  if (!node->nodegroup_id) return std::unexpected(MutationError::nodegroup_not_found(node->nodeid.str()));
  const graph::StaticCard* card = working.find_card_by_nodegroup(*node->nodegroup_id);
  if (!card) return std::unexpected(MutationError::card_not_found(node->nodegroup_id->str()));
  working.push_binding(make_binding(working.new_id({"cxnxw-", p.node_id, "-", p.widget_id}), card->cardid, p.node_id,
                                    p.widget_id, graph::CompactTranslatable::from_string(p.label),
                                    json::CompactValue(p.config), p.sortorder, p.visible));
  return {};
}

// The existence check comes first, so an unknown card id removes no bindings, and it also ensures
// that g.cards holds a list when it is dereferenced below.
MutationResult apply(WorkingGraph& working, const DeleteCardParams& p, const MutationContext&) {
  graph::StaticGraph& g = working.graph();
  auto is_card = [&](const graph::StaticCard& c) { return c.cardid == p.card_id; };
  if (!any_of(g.cards, is_card)) return std::unexpected(MutationError::card_not_found(p.card_id));
  // The card's bindings go with it, so none is left that names the deleted card.
  if (g.cards_x_nodes_x_widgets)
    std::erase_if(*g.cards_x_nodes_x_widgets, [&](const auto& b) { return b.card_id == p.card_id; });
  std::erase_if(*g.cards, is_card);
  // The list was edited without the working graph's own methods, so it has to be told.
  working.cards_changed();
  return {};
}

MutationResult apply(WorkingGraph& working, const DeleteWidgetParams& p, const MutationContext&) {
  auto& bindings = working.graph().cards_x_nodes_x_widgets;
  // std::erase_if returns the number removed; zero, like an absent list, means the mapping was not
  // found.
  if (!bindings || !std::erase_if(*bindings, [&](const auto& b) { return b.id == p.widget_mapping_id; }))
    return std::unexpected(MutationError::widget_not_found(p.widget_mapping_id));
  return {};
}

MutationResult apply(WorkingGraph& working, const DeleteFunctionParams& p, const MutationContext&) {
  auto& functions = working.graph().functions_x_graphs;
  // The same rule as for widgets: nothing erased is an error, and every entry with this id goes.
  if (!functions || !std::erase_if(*functions, [&](const auto& f) { return f.id == p.function_mapping_id; }))
    return std::unexpected(MutationError::function_not_found(p.function_mapping_id));
  return {};
}

}  // namespace brintel::graph_mutator
