// Mutations of a graph's cards, widget bindings, function bindings and
// graph-level names: AddCard, AddWidgetToCard, DeleteCard, DeleteWidget,
// DeleteFunction and RenameGraph, with the card and binding records that the
// node additions make as well.
#pragma once

#include <optional>
#include <string>

#include "graph/cards.hpp"
#include "graph_mutator/errors.hpp"
#include "graph_mutator/mutation_params.hpp"
#include "graph_mutator/mutations.hpp"
#include "graph_mutator/working_graph.hpp"

namespace brintel::graph_mutator {

// The card of a nodegroup (id from "card-ng-{nodegroup id}"): the options'
// values, else an active, visible card without help, sort order 0 and the
// default card component.
graph::StaticCard make_card(WorkingGraph& working, const std::string& nodegroup_id,
                            graph::StaticTranslatableString name, std::optional<std::string> component_id,
                            CardOptions options, std::optional<json::Value> config);

// A node's place on a card with its widget (id from "cxnxw-{node id}-{widget
// id}"), labelled in English; sort order 0 and visible unless given.
graph::StaticCardsXNodesXWidgets make_binding(WorkingGraph& working, std::string card_id, std::string node_id,
                                              std::string widget_id, std::string label, json::Value config,
                                              std::optional<std::int32_t> sortorder, std::optional<bool> visible);

// One card per nodegroup: CardAlreadyExists when it has one. The nodegroup
// need not exist.
[[nodiscard]] MutationResult apply_add_card(WorkingGraph& working, AddCardParams params);
// Binds the node (by id only) to the first card of its nodegroup, with the
// configuration as given.
[[nodiscard]] MutationResult apply_add_widget(WorkingGraph& working, AddWidgetParams params);
// Removes the card and its bindings.
[[nodiscard]] MutationResult apply_delete_card(WorkingGraph& working, const DeleteCardParams& params);
[[nodiscard]] MutationResult apply_delete_widget(WorkingGraph& working, const DeleteWidgetParams& params);
[[nodiscard]] MutationResult apply_delete_function(WorkingGraph& working, const DeleteFunctionParams& params);
// New name (also of the root and the first top node, with the slug as their
// alias), description, subtitle and author. Cannot fail.
[[nodiscard]] MutationResult apply_rename_graph(WorkingGraph& working, RenameGraphParams params);

}  // namespace brintel::graph_mutator
