// Mutation requests: the twenty kinds of graph mutation, each carrying its
// parameter record, and the request that lists them with its options. Only
// read, from JSON text.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "graph_mutator/add_subgraph.hpp"
#include "graph_mutator/mutation_params.hpp"
#include "graph_mutator/update_subgraph.hpp"
#include "json/record.hpp"

namespace brintel::graph_mutator {

struct CreateGraphParams {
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
  std::optional<LanguageMap> name;
  std::optional<LanguageMap> description;
  std::optional<LanguageMap> subtitle;
  std::optional<std::string> author;

  static const json::RecordInfo& json_record();
  bool operator==(const RenameGraphParams&) const = default;
};

// One mutation; the alternative's index is its kind, in this order.
using GraphMutationParams =
    std::variant<AddNodeParams, AddNodegroupParams, AddEdgeParams, AddCardParams, AddWidgetParams, AddSubgraphParams,
                 UpdateSubgraphParams, ConceptChangeCollectionParams, DeleteCardParams, DeleteWidgetParams,
                 DeleteFunctionParams, DeleteNodeParams, DeleteNodegroupParams, UpdateNodeParams, ChangeNodeTypeParams,
                 ChangeCardinalityParams, RenameNodeParams, RenameGraphParams, CreateGraphParams,
                 ExtensionMutationParams>;

inline constexpr std::array<std::string_view, 20> kGraphMutationNames{
    "AddNode",        "AddNodegroup",         "AddEdge",        "AddCard",         "AddWidgetToCard",
    "AddSubgraph",    "UpdateSubgraph",       "ConceptChangeCollection", "DeleteCard", "DeleteWidget",
    "DeleteFunction", "DeleteNode",           "DeleteNodegroup", "UpdateNode",     "ChangeNodeType",
    "ChangeCardinality", "RenameNode",        "RenameGraph",    "CreateGraph",     "Extension"};

// JSON form: an object of one key, the kind's name, whose value is the
// parameter record, as {"DeleteNode": {"node_id": "child"}}.
struct GraphMutation {
  GraphMutationParams params;

  std::string_view name() const { return kGraphMutationNames[params.index()]; }
};

struct MutationRequest {
  std::vector<GraphMutation> mutations;
  // Without an "options" key both switches are off.
  MutationRequestOptions options{false, false};

  static const json::RecordInfo& json_record();
};

// The whole text as one request (only whitespace may follow), or the reader's
// message with its position. Nesting deeper than 128 levels is refused.
[[nodiscard]] json::Result<MutationRequest> read_mutation_request(std::string_view text);

}  // namespace brintel::graph_mutator

namespace brintel::json {
template <>
struct Codec<graph_mutator::GraphMutation> {
  static graph_mutator::GraphMutation read(Reader& r);
  // Reads into `m` in place (a list's new element), sparing a move.
  static void read_into(Reader& r, graph_mutator::GraphMutation& m);
  static graph_mutator::GraphMutation read(const Value& v);
  static void write(std::string& out, const graph_mutator::GraphMutation& m);
  static Value to_value(const graph_mutator::GraphMutation& m);
};
}  // namespace brintel::json
