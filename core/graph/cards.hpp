// Cards, card-node-widget bindings, card constraints and function bindings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "graph/translatable.hpp"
#include "json/record.hpp"

namespace brintel::graph {

// A uniqueness constraint that a card places on some of its nodes.
struct StaticConstraint {
  std::string card_id;
  std::string constraintid;
  std::vector<std::string> nodes;
  bool uniquetoallinstances = false;

  static const json::RecordInfo& json_record();
  bool operator==(const StaticConstraint&) const = default;
};

// A function bound to a graph, with its configuration for that graph.
struct StaticFunctionsXGraphs {
  json::Value config;
  std::string function_id;
  std::string graph_id;
  std::string id;

  static const json::RecordInfo& json_record();
  bool operator==(const StaticFunctionsXGraphs&) const = default;
};

struct StaticCard {
  bool active = false;
  std::string cardid;
  // Absent in some Arches exports: read as absent, written only when present.
  std::optional<std::string> component_id;
  std::optional<json::Value> config;
  std::vector<StaticConstraint> constraints;
  std::optional<std::string> cssclass;
  std::optional<StaticTranslatableString> description;
  std::string graph_id;
  bool helpenabled = false;
  StaticTranslatableString helptext;
  StaticTranslatableString helptitle;
  StaticTranslatableString instructions;
  std::optional<bool> is_editable;
  StaticTranslatableString name;
  std::string nodegroup_id;
  std::optional<std::int32_t> sortorder;
  bool visible = false;
  std::optional<std::string> source_identifier_id;

  static const json::RecordInfo& json_record();
  bool operator==(const StaticCard&) const = default;
};

// One node placed on one card, with the widget that shows it.
struct StaticCardsXNodesXWidgets {
  std::string card_id;
  json::Value config;
  std::string id;
  StaticTranslatableString label;
  std::string node_id;
  std::optional<std::int32_t> sortorder;
  // Absent in some Arches exports: read as absent, written only when present.
  std::optional<bool> visible;
  std::string widget_id;
  std::optional<std::string> source_identifier_id;

  static const json::RecordInfo& json_record();
  bool operator==(const StaticCardsXNodesXWidgets&) const = default;
};

}  // namespace brintel::graph
