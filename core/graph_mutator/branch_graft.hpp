// The steps that grafting a branch (add_subgraph) and updating an earlier
// graft (update_subgraph) share: placing the branch under its target node,
// giving the copied nodes their aliases and new ids, copying nodes and
// nodegroups, building the edges that hang copies under the target node, and
// the rule that refuses a copy whose id the graph already holds.
//
// None of these changes the target graph: both operations work everything out
// first and append only when nothing failed.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "graph/static_graph.hpp"
#include "graph_mutator/errors.hpp"
#include "graph_mutator/id_remapper.hpp"
#include "json/record.hpp"
#include "util/text_map.hpp"

namespace brintel::graph_mutator {

// The branch of a graft: a whole graph, shared read-only (never null once
// read); read and written as a graph record.
using BranchGraph = std::shared_ptr<const graph::StaticGraph>;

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

// "<prefix> <name>" or the name.
[[nodiscard]] std::string prefixed_name(std::string_view name, const std::optional<std::string>& name_prefix);
// "<prefix>_<alias>" or the alias.
[[nodiscard]] std::string prefixed_alias(std::string_view alias, const std::optional<std::string>& alias_prefix);

// The remapper of one graft or update, over the target graph's id, with the
// branch nodes to be copied (`nodes`, branch order) already entered: each has
// its new id, and each alias is prefixed and made unique against the graph's
// aliases and the aliases given before it, the changed ones registered.
[[nodiscard]] IdRemapper remap_copied_nodes(const graph::StaticGraph& graph, const BranchPlacement& at,
                                            const std::optional<std::string>& alias_suffix,
                                            const std::optional<std::string>& alias_prefix,
                                            const std::vector<const graph::StaticNode*>& nodes);

// A nodegroup reference of the branch in the target: the root nodegroup
// becomes the target's nodegroup, any other its new id (none when unmapped).
[[nodiscard]] std::optional<std::string> map_nodegroup_ref(std::string_view nodegroup_id, const BranchPlacement& at,
                                                           const IdRemapper& remapper);

// The copies of branch nodes in the target graph, in the order given (each
// node must be mapped; "Node <id> not mapped" otherwise).
[[nodiscard]] std::expected<std::vector<graph::StaticNode>, MutationError> copy_branch_nodes(
    const std::vector<const graph::StaticNode*>& nodes, const BranchPlacement& at, const IdRemapper& remapper,
    const std::optional<std::string>& name_prefix, const std::string& graph_id);

// The copies of the branch nodegroups the remapper has mapped, in branch order.
[[nodiscard]] std::vector<graph::StaticNodegroup> copy_mapped_nodegroups(const graph::StaticGraph& branch,
                                                                         const BranchPlacement& at,
                                                                         const IdRemapper& remapper);

// An edge that hangs a copied node (`child_id`, its new id) directly under the
// target node. `source` is the branch edge from the root that it stands for,
// if any: its name and description are taken over, and its ontology property
// unless `ontology_property` is not empty, which then replaces it.
[[nodiscard]] graph::StaticEdge edge_under_target(std::string edge_id, const BranchPlacement& at, std::string child_id,
                                                  const std::string& graph_id, const graph::StaticEdge* source,
                                                  const std::string& ontology_property);

// ---- the id-collision rule ----
//
// New ids are deterministic (target graph, old id, suffix), so a copy whose id
// the graph already holds comes from an earlier graft of the same branch with
// the same suffix. Appending it would leave two records with one id; both
// operations refuse it instead, each naming the record in its own words.

inline std::string_view record_id(const graph::StaticNode& r) { return r.nodeid; }
inline std::string_view record_id(const graph::StaticNodegroup& r) { return r.nodegroupid; }
inline std::string_view record_id(const graph::StaticEdge& r) { return r.edgeid; }
inline std::string_view record_id(const graph::StaticCard& r) { return r.cardid; }
inline std::string_view record_id(const graph::StaticCardsXNodesXWidgets& r) { return r.id; }

// The position in `copies` of the first copy whose id one of `held` (the
// graph's records of that kind) has, or none.
template <class Record>
[[nodiscard]] std::optional<std::size_t> first_held_id(const std::vector<Record>& copies,
                                                       const std::vector<Record>& held) {
  if (copies.empty() || held.empty()) return std::nullopt;
  util::ViewSet ids;
  ids.reserve(held.size());
  for (const Record& r : held) ids.insert(record_id(r));
  for (std::size_t i = 0; i < copies.size(); ++i)
    if (ids.contains(record_id(copies[i]))) return i;
  return std::nullopt;
}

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
