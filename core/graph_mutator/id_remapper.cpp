/*
 * Derives new ids for copied branch records and records each old-to-new pair, so that references
 * between records can be translated afterwards. A remap call must come before the matching get
 * call, which otherwise finds nothing. Aliases are entered by the caller instead, and
 * make_name_unique can supply a free name but touches no table.
 */
#include "graph_mutator/id_remapper.hpp"

#include <cstdint>

#include "text/identifiers.hpp"

namespace brintel::graph_mutator {

namespace {

// Returns a pointer to the table's own entry, not a copy, so null can mean "not entered".
const std::string* lookup(const graph::TextMap<std::string>& map, std::string_view key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace

IdRemapper IdRemapper::new_(std::string graph_id, std::optional<std::string> suffix,
                            std::optional<std::string> branch_publication_id) {
  IdRemapper r;
  r.graph_id = std::move(graph_id);
  // No suffix and an empty suffix become the same state and so lead to the same ids.
  r.suffix = suffix ? std::move(*suffix) : std::string();
  r.branch_publication_id = std::move(branch_publication_id);
  return r;
}

std::string IdRemapper::graph_scoped_id(std::string_view key) const {
  return text::generate_uuid_v5("graph", std::string_view(graph_id), key);
}

namespace {

// With suffix "s", nodegroup "a1" gives the key "subgraph-ng-a1-s"; an empty suffix leaves the
// trailing dash. The kind in the key separates a node and a nodegroup that share an old id. Any
// change to this format changes the ids of later grafts.
std::string remap(IdRemapper& r, graph::TextMap<std::string>& map, std::string_view kind, std::string_view old_id) {
  std::string key = "subgraph-";
  key += kind;
  key += '-';
  key += old_id;
  key += '-';
  key += r.suffix;
  std::string id = r.graph_scoped_id(key);
  // Remapping the same old id again overwrites the entry with an equal value, as long as graph_id
  // and suffix stay unchanged.
  map.insert_or_assign(std::string(old_id), id);
  return id;
}

}  // namespace

std::string IdRemapper::remap_node(std::string_view old_id) { return remap(*this, node_map, "node", old_id); }
std::string IdRemapper::remap_nodegroup(std::string_view old_id) { return remap(*this, nodegroup_map, "ng", old_id); }
std::string IdRemapper::remap_edge(std::string_view old_id) { return remap(*this, edge_map, "edge", old_id); }
std::string IdRemapper::remap_card(std::string_view old_id) { return remap(*this, card_map, "card", old_id); }
std::string IdRemapper::remap_cxnxw(std::string_view old_id) { return remap(*this, cxnxw_map, "cxnxw", old_id); }
std::string IdRemapper::remap_constraint(std::string_view old_id) {
  return remap(*this, constraint_map, "constraint", old_id);
}

const std::string* IdRemapper::get_node(std::string_view old_id) const { return lookup(node_map, old_id); }
const std::string* IdRemapper::get_nodegroup(std::string_view old_id) const { return lookup(nodegroup_map, old_id); }
const std::string* IdRemapper::get_card(std::string_view old_id) const { return lookup(card_map, old_id); }

void IdRemapper::register_alias(std::string old_alias, std::string new_alias) {
  alias_map.insert_or_assign(std::move(old_alias), std::move(new_alias));
}

std::optional<std::string> IdRemapper::get_alias(const std::optional<InlineText>& alias) const {
  if (!alias) return std::nullopt;
  if (const std::string* changed = lookup(alias_map, *alias)) return *changed;
  return alias->str();
}

// With "name" and "name_n1" taken, the result is "name_n2". A caller naming several records must
// add each result to the set before the next call, or two may get the same name.
std::string make_name_unique(std::string_view name, const TextSet& existing) {
  if (!existing.contains(name)) return std::string(name);
  for (std::int64_t k = 1;; ++k) {
    // Each try starts from the original name, so counters do not pile up as in "name_n1_n2".
    std::string candidate(name);
    candidate += "_n";
    candidate += std::to_string(k);
    if (!existing.contains(candidate)) return candidate;
  }
}

}  // namespace brintel::graph_mutator
