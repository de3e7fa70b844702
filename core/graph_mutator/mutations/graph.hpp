// The mutations of a graph as a whole, each with its parameter record (read
// from JSON; its row in graph.cpp) and its apply step: RenameGraph, and
// CreateGraph, which only the building entry may carry out (it makes the
// graph the other mutations then change).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "graph_mutator/errors.hpp"
#include "graph_mutator/mutations/options.hpp"
#include "graph_mutator/working_graph.hpp"
#include "json/record.hpp"

namespace brintel::graph_mutator {

struct CreateGraphParams {
  static constexpr std::string_view kMutationName = "CreateGraph";
  std::string name;
  bool is_resource = false;
  std::string root_alias;
  std::string root_ontology_class;
  std::optional<std::string> graph_id;  // replaces the derived id
  std::optional<std::string> author;
  std::optional<std::string> description;  // in the default language

  static const json::RecordInfo& json_record();
  bool operator==(const CreateGraphParams&) const = default;
};

using LanguageMap = std::map<std::string, std::string>;

// None leaves the graph's value as it is.
struct RenameGraphParams {
  static constexpr std::string_view kMutationName = "RenameGraph";
  std::optional<LanguageMap> name;
  std::optional<LanguageMap> description;
  std::optional<LanguageMap> subtitle;
  std::optional<std::string> author;

  static const json::RecordInfo& json_record();
  bool operator==(const RenameGraphParams&) const = default;
};

// `lists_used` (graph_mutator/written_batch.cpp) names the record lists that
// RenameGraph and CreateGraph read or change: keep it in step with these.
//
// New name (also of the root and the first top node, with the slug as their
// alias), description, subtitle and author. Cannot fail.
[[nodiscard]] MutationResult apply(WorkingGraph& working, RenameGraphParams params, const MutationContext& context);
// Always refused: a graph is created only as the first mutation of a
// create-request (see instructions/graph_building.hpp).
[[nodiscard]] MutationResult apply(WorkingGraph& working, const CreateGraphParams& params,
                                   const MutationContext& context);

}  // namespace brintel::graph_mutator
