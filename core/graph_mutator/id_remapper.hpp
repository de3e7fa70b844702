// New identifiers for the records a branch graft copies into a target graph,
// and the tables from old to new ids that the graft consults.
//
// A new id depends only on the target graph's id, the kind of record, the
// record's id in the branch and the caller's suffix: grafting one branch into
// one graph with one suffix always gives the same ids, and two suffixes give
// two disjoint sets.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "graph/static_graph.hpp"

namespace brintel::graph_mutator {

// A set of texts; ordered, so that anything derived from it is reproducible.
using TextSet = std::set<std::string, std::less<>>;

struct IdRemapper {
  std::string graph_id;  // the target graph's id
  std::string suffix;    // empty when the caller gave none
  // Only carried: the graft writes it into every copied node.
  std::optional<std::string> branch_publication_id;
  graph::TextMap<std::string> node_map;
  graph::TextMap<std::string> nodegroup_map;
  graph::TextMap<std::string> edge_map;
  graph::TextMap<std::string> card_map;
  graph::TextMap<std::string> cxnxw_map;
  graph::TextMap<std::string> constraint_map;
  graph::TextMap<std::string> alias_map;  // only aliases that changed

  static IdRemapper new_(std::string graph_id, std::optional<std::string> suffix,
                         std::optional<std::string> branch_publication_id);

  // Each computes the new id of an old one (the group "graph", sub-group the
  // target graph id, key "subgraph-<kind>-<old id>-<suffix>"), enters it in
  // its table and returns it.
  std::string remap_node(std::string_view old_id);
  std::string remap_nodegroup(std::string_view old_id);
  std::string remap_edge(std::string_view old_id);
  std::string remap_card(std::string_view old_id);
  std::string remap_cxnxw(std::string_view old_id);
  std::string remap_constraint(std::string_view old_id);

  // The new id entered for an old one, or null; never falls back to the old id.
  const std::string* get_node(std::string_view old_id) const;
  const std::string* get_nodegroup(std::string_view old_id) const;
  const std::string* get_card(std::string_view old_id) const;

  void register_alias(std::string old_alias, std::string new_alias);
  // None for none; the registered new alias, else the alias itself.
  std::optional<std::string> get_alias(const std::optional<InlineText>& alias) const;

  // The id of `key` in the target graph's group.
  std::string graph_scoped_id(std::string_view key) const;
};

// `name` when the set lacks it, else the first "<name>_n<k>" (k = 1, 2, ...)
// that the set lacks. The result is not added to the set.
std::string make_name_unique(std::string_view name, const TextSet& existing);

}  // namespace brintel::graph_mutator
