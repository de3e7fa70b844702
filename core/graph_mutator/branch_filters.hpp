// The set operations, filters and list rewrites of branch merging. None fails.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/static_graph.hpp"
#include "graph_mutator/id_remapper.hpp"

namespace brintel::graph_mutator {

// Key -> value or absent; ordered, so walks over it are reproducible.
using OptionalValueMap = std::map<std::string, std::optional<std::string>, std::less<>>;

// ---- collectors: each adds to `out`, keeping what is there ----

// value -> key for every key whose value is present; of two keys with one
// value the later in key order wins.
void collect_reverse_map(const OptionalValueMap& in, graph::TextMap<std::string>& out);
// The keys whose value is absent, or present but not in `known`.
void collect_keys_without_known_value(const OptionalValueMap& in, const TextSet& known, TextSet& out);
// "<prefix>_<member>" for each member.
void collect_prefixed(const TextSet& in, std::string_view prefix, TextSet& out);
void collect_aliases(const std::vector<graph::StaticNode>& nodes, TextSet& out);

// ---- filters: remove from the graph's lists in place, keeping the order of
// the rest, and drop the lookup indices the removal invalidates ----

void remove_listed_nodes(graph::StaticGraph& graph, const TextSet& node_ids);
// Edges whose domain or range is listed.
void remove_edges_touching(graph::StaticGraph& graph, const TextSet& node_ids);
void remove_bindings_of_listed_nodes(graph::StaticGraph& graph, const TextSet& node_ids);

// ---- rewrites ----

// The new id of each mapped id, in order; unmapped ids are dropped.
std::vector<std::string> remap_node_ids(const std::vector<std::string>& ids, const IdRemapper& remapper);
// Each constraint moved to the new card with a new id and its nodes remapped.
std::vector<graph::StaticConstraint> remap_card_constraints(const std::vector<graph::StaticConstraint>& constraints,
                                                            IdRemapper& remapper, std::string_view new_card_id);

}  // namespace brintel::graph_mutator
