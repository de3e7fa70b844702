// Cards, card-node-widget bindings, card constraints and function bindings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "graph/translatable.hpp"
#include "json/compact_value.hpp"
#include "json/record.hpp"
#include "util/inline_text.hpp"

namespace brintel::graph {

// A uniqueness constraint that a card places on some of its nodes.
struct StaticConstraint {
  InlineText card_id;
  InlineText constraintid;
  std::vector<std::string> nodes;
  bool uniquetoallinstances = false;

  static const json::RecordInfo& json_record();
  bool operator==(const StaticConstraint&) const = default;
};

// A function bound to a graph, with its configuration for that graph.
struct StaticFunctionsXGraphs {
  json::Value config;
  InlineText function_id;
  InlineText graph_id;
  InlineText id;

  static const json::RecordInfo& json_record();
  bool operator==(const StaticFunctionsXGraphs&) const = default;
};

struct StaticCard {
  bool active = false;
  InlineText cardid;
  // Absent in some Arches exports: read as absent, written only when present.
  std::optional<InlineText> component_id;
  std::optional<json::Value> config;
  std::vector<StaticConstraint> constraints;
  std::optional<std::string> cssclass;
  std::optional<CompactTranslatable> description;
  InlineText graph_id;
  bool helpenabled = false;
  CompactTranslatable helptext;
  CompactTranslatable helptitle;
  CompactTranslatable instructions;
  std::optional<bool> is_editable;
  CompactTranslatable name;
  InlineText nodegroup_id;
  std::optional<std::int32_t> sortorder;
  bool visible = false;
  std::optional<std::string> source_identifier_id;

  static const json::RecordInfo& json_record();
  bool operator==(const StaticCard&) const = default;
};

// One node placed on one card, with the widget that shows it.
struct StaticCardsXNodesXWidgets {
  InlineText card_id;
  // Passed through as read; held as its compact text.
  json::CompactValue config;
  InlineText id;
  CompactTranslatable label;
  InlineText node_id;
  std::optional<std::int32_t> sortorder;
  // Absent in some Arches exports: read as absent, written only when present.
  std::optional<bool> visible;
  InlineText widget_id;
  std::optional<std::string> source_identifier_id;

  static const json::RecordInfo& json_record();
  bool operator==(const StaticCardsXNodesXWidgets&) const = default;
};

}  // namespace brintel::graph
