// The mutations of a graph's cards, widget bindings and function bindings,
// each with its parameter record (read from JSON; its row in cards.cpp) and
// its apply step: AddCard, AddWidgetToCard, DeleteCard, DeleteWidget and
// DeleteFunction; with the card and binding records that the node additions
// make as well.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "graph/cards.hpp"
#include "graph/translatable.hpp"
#include "graph_mutator/errors.hpp"
#include "graph_mutator/mutations/options.hpp"
#include "graph_mutator/working_graph.hpp"
#include "json/record.hpp"

namespace brintel::graph_mutator {

// Card settings; every one unset by default.
struct CardOptions {
  std::optional<bool> active;
  std::optional<std::string> cssclass;
  std::optional<bool> helpenabled;
  std::optional<graph::StaticTranslatableString> helptext;
  std::optional<graph::StaticTranslatableString> helptitle;
  std::optional<graph::StaticTranslatableString> instructions;
  std::optional<bool> is_editable;
  std::optional<graph::StaticTranslatableString> description;
  std::optional<std::int32_t> sortorder;
  std::optional<bool> visible;

  static const json::RecordInfo& json_record();
  bool operator==(const CardOptions&) const = default;
};

struct AddCardParams {
  static constexpr std::string_view kMutationName = "AddCard";
  static constexpr RecordRoom kRoom{.cards = 1};
  std::string nodegroup_id;
  // Read by the translatable-string rule: null is {"en": ""}.
  graph::StaticTranslatableString name;
  std::optional<std::string> component_id;
  CardOptions options;
  std::optional<json::Value> config;

  static const json::RecordInfo& json_record();
  bool operator==(const AddCardParams&) const = default;
};

struct AddWidgetParams {
  static constexpr std::string_view kMutationName = "AddWidgetToCard";
  static constexpr RecordRoom kRoom{.bindings = 1};
  std::string node_id;
  std::string widget_id;
  std::string label;
  json::Value config;  // required; null is the value null
  std::optional<std::int32_t> sortorder;
  std::optional<bool> visible;

  static const json::RecordInfo& json_record();
  bool operator==(const AddWidgetParams&) const = default;
};

struct DeleteCardParams {
  static constexpr std::string_view kMutationName = "DeleteCard";
  std::string card_id;

  static const json::RecordInfo& json_record();
  bool operator==(const DeleteCardParams&) const = default;
};

struct DeleteWidgetParams {
  static constexpr std::string_view kMutationName = "DeleteWidget";
  std::string widget_mapping_id;

  static const json::RecordInfo& json_record();
  bool operator==(const DeleteWidgetParams&) const = default;
};

struct DeleteFunctionParams {
  static constexpr std::string_view kMutationName = "DeleteFunction";
  std::string function_mapping_id;

  static const json::RecordInfo& json_record();
  bool operator==(const DeleteFunctionParams&) const = default;
};

// The card of a nodegroup, its id `id` (the id of "card-ng-{nodegroup
// id}"): the options' values, else an active, visible card without help,
// sort order 0 and the default card component.
graph::StaticCard make_card(WorkingGraph& working, InlineText id, std::string_view nodegroup_id,
                            graph::CompactTranslatable name, std::optional<std::string> component_id,
                            CardOptions options, std::optional<json::Value> config);
// The same card with no options given (nothing made for them to hold).
graph::StaticCard make_card(WorkingGraph& working, InlineText id, std::string_view nodegroup_id,
                            graph::CompactTranslatable name);

// A node's place on a card with its widget, its id `id` (the id of
// "cxnxw-{node id}-{widget id}"), with its label; sort order 0 and visible
// unless given.
graph::StaticCardsXNodesXWidgets make_binding(InlineText id, std::string_view card_id, std::string_view node_id,
                                              std::string_view widget_id, graph::CompactTranslatable label,
                                              json::CompactValue config, std::optional<std::int32_t> sortorder,
                                              std::optional<bool> visible);

// One card per nodegroup: CardAlreadyExists when it has one. The nodegroup
// need not exist.
[[nodiscard]] MutationResult apply(WorkingGraph& working, AddCardParams params, const MutationContext& context);
// Binds the node (by id only) to the first card of its nodegroup, with the
// configuration as given.
[[nodiscard]] MutationResult apply(WorkingGraph& working, AddWidgetParams params, const MutationContext& context);

// `lists_used` (graph_mutator/written_batch.cpp) names the record lists that
// DeleteCard, DeleteWidget and DeleteFunction read or change: keep it in step
// with their apply steps.
//
// Removes the card and its bindings.
[[nodiscard]] MutationResult apply(WorkingGraph& working, const DeleteCardParams& params,
                                   const MutationContext& context);
[[nodiscard]] MutationResult apply(WorkingGraph& working, const DeleteWidgetParams& params,
                                   const MutationContext& context);
[[nodiscard]] MutationResult apply(WorkingGraph& working, const DeleteFunctionParams& params,
                                   const MutationContext& context);

}  // namespace brintel::graph_mutator
