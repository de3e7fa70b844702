// Grafting a published branch graph under a node of a target graph: every
// branch node but the root is copied with a new deterministic id, the root's
// children hang under the target node, aliases are prefixed and made unique,
// names may be prefixed, and every copy records the branch's publication.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/static_graph.hpp"
#include "graph_mutator/errors.hpp"
#include "graph_mutator/id_remapper.hpp"
#include "json/record.hpp"

namespace brintel::graph_mutator {

// The branch of a graft: a whole graph, shared read-only (never null once read).
using BranchGraph = std::shared_ptr<const graph::StaticGraph>;

struct AddSubgraphParams {
  BranchGraph subgraph;
  std::string target_node_id;     // alias or node id of the node the branch hangs under
  std::string ontology_property;  // of the connecting edges; empty keeps the branch edge's
  std::optional<std::string> alias_suffix;  // enters every new id; changes no alias
  std::optional<std::string> alias_prefix;  // "<prefix>_<alias>"
  std::optional<std::string> name_prefix;   // "<prefix> <name>"

  static const json::RecordInfo& json_record();
};

// Appends the copies to the graph's lists (through the append operations,
// which drop the indices they invalidate). Every record is built and checked
// before the first is appended, so a failure leaves the graph unchanged.
//
// Copies whose ids the graph already holds (the same branch grafted here
// before with the same suffix) are refused rather than appended twice.
[[nodiscard]] MutationResult apply_add_subgraph(graph::StaticGraph& graph, AddSubgraphParams params);

// ---- pieces shared with the branch update ----

// Where a branch goes: the branch's publication id, the target node's id and
// nodegroup, and the branch's root with its nodegroup (the root's own id when
// it has none).
struct BranchPlacement {
  std::string publication_id;
  std::string target_node_id;
  std::optional<std::string> target_nodegroup_id;
  const graph::StaticNode* root = nullptr;  // inside the branch
  std::string root_nodegroup_id;
};

// The checks that open a graft and an update, in this order: a branch is
// given, it is published (its publication holds a "publicationid" text), and
// the target is found by alias, else by node id (NodeNotFound with the text
// as given). The branch root is its first top node, else its `root` record.
[[nodiscard]] std::expected<BranchPlacement, MutationError> place_branch(const graph::StaticGraph& graph,
                                                                       const BranchGraph& branch,
                                                                       std::string_view target);

// A nodegroup reference of the branch in the target: the root nodegroup
// becomes the target's nodegroup, any other its new id (none when unmapped).
std::optional<std::string> map_nodegroup_ref(const std::string& nodegroup_id, const BranchPlacement& at,
                                             const IdRemapper& remapper);

// Gives each node its prefixed alias made unique against `existing` (which
// receives it), registering the changed ones with the remapper.
void assign_branch_aliases(const std::vector<const graph::StaticNode*>& nodes,
                           const std::optional<std::string>& alias_prefix, TextSet& existing, IdRemapper& remapper);

// The copy of one branch node in the target graph (the node must be mapped).
[[nodiscard]] std::expected<graph::StaticNode, MutationError> copy_branch_node(
    const graph::StaticNode& node, const BranchPlacement& at, const IdRemapper& remapper,
    const std::optional<std::string>& name_prefix, const std::string& graph_id);

// The copy of one branch nodegroup (the nodegroup must be mapped).
[[nodiscard]] std::expected<graph::StaticNodegroup, MutationError> copy_branch_nodegroup(
    const graph::StaticNodegroup& nodegroup, const BranchPlacement& at, const IdRemapper& remapper);

// "<prefix> <name>" or the name.
std::string prefixed_name(std::string_view name, const std::optional<std::string>& name_prefix);
// "<prefix>_<alias>" or the alias.
std::string prefixed_alias(std::string_view alias, const std::optional<std::string>& alias_prefix);

}  // namespace brintel::graph_mutator

namespace brintel::json {
template <>
struct Codec<graph_mutator::BranchGraph> {
  using G = graph::StaticGraph;
  static graph_mutator::BranchGraph read(Reader& r) { return std::make_shared<const G>(Codec<G>::read(r)); }
  static graph_mutator::BranchGraph read(const Value& v) { return std::make_shared<const G>(Codec<G>::read(v)); }
  static void write(std::string& out, const graph_mutator::BranchGraph& g) {
    if (g)
      Codec<G>::write(out, *g);
    else
      out.append("null");
  }
  static Value to_value(const graph_mutator::BranchGraph& g) { return g ? Codec<G>::to_value(*g) : Value(); }
};
}  // namespace brintel::json
