// What the tree of a resource cannot show of its tiles, for the strict
// conversions to refuse rather than leave out in silence: a value of a
// data-bearing node without an alias (trees are keyed by alias), a second
// tile of a cardinality-1 nodegroup under one parent (the tree shows one
// group there), a value under a key that is no node of the graph or a node
// of another nodegroup than its tile's, and the values of a tile whose
// nodegroup is not the graph's or whose parent tile is not the resource's. The same texts serve the warning given when a resource model
// with such nodes is registered, and the strict refusal of a tree that gives
// a cardinality-1 nodegroup more than one group under one parent.
//
// Pure functions of their arguments; the facts of a graph are made once per
// prepared graph and only read, from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "graph/static_graph.hpp"
#include "graph/tile.hpp"
#include "util/id_key.hpp"

namespace brintel::resources {

struct TreePlan;
struct TileTable;
class PreparedGraph;

// What the checks read of a graph's nodegroups (those of its nodegroup list
// and those its nodes name): which have a cardinality of one, which have
// data-bearing nodes without an alias, and the ids of each one's nodes.
struct HiddenValueFacts {
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  // A node id as a data key.
  struct Key {
    util::IdKey id;
    std::string_view text;  // the graph's text
  };
  struct Group {
    std::string_view id;                           // the graph's text
    const graph::StaticNode* named_by = nullptr;   // the node whose id is the nodegroup's, if any
    bool single = false;                           // its cardinality is given and is not "n"
    std::vector<const graph::StaticNode*> unaliased;  // its data-bearing nodes without an alias, graph order
    std::vector<util::IdKey> unaliased_keys;          // their ids as data keys
    std::vector<Key> keys;  // the ids of its nodes, each once, ascending by text
  };
  std::vector<Group> groups;
  graph::TextMap<std::uint32_t> by_id;         // nodegroup id -> position in `groups`
  std::vector<std::uint32_t> by_plan_group;    // per tree plan group: position in `groups`, or kNone
  bool outside_plan = false;                   // some group is not among the tree plan's

  // The facts of `graph`, indexed also by the groups of `plan` when given.
  // The graph must outlive them and stay unchanged.
  static HiddenValueFacts of(const graph::StaticGraph& graph, const TreePlan* plan);

  const Group* find(std::string_view nodegroup_id) const {
    auto it = by_id.find(nodegroup_id);
    return it == by_id.end() ? nullptr : &groups[it->second];
  }
  // Whether a nodegroup holds one tile per parent.
  bool single(std::string_view nodegroup_id) const {
    const Group* g = find(nodegroup_id);
    return g && g->single;
  }
};

// The warning for a resource model (`isresource` true) with data-bearing
// nodes (not "semantic") whose alias is absent or empty; none for any other
// graph.
std::optional<std::string> unaliased_nodes_warning(const graph::StaticGraph& graph);

// The first value that the tree of a resource of `graph`, with the tiles
// `tiles` (in the resource's order), would not show, as the message a strict
// conversion refuses the resource with; none when the tree shows them all.
// The first in tile order: a tile holding a non-null value of an unaliased
// node, or the second tile of a cardinality-1 nodegroup with the parent tile
// of an earlier one (both without a parent alike); then, for the same tile,
// a nodegroup that is not the graph's, with a non-null value in the tile; a
// tile id as parent tile that no tile of the resource has, with a non-null
// value in the tile or in a tile below it (a tile without an id of its own
// is left out of this: the tree matches such tiles by their absent ids);
// and the first data key, by text, holding a non-null value that is no node
// of the graph, or a node of another nodegroup (a node without a nodegroup,
// the root, is not taken for one). A tile that is both of the first two is
// named for its value.
std::optional<std::string> first_hidden_value(std::span<const graph::StaticTile> tiles, const PreparedGraph& graph,
                                              std::string_view resource_id);
// The same for the tiles of a tile table (in the order they were read).
std::optional<std::string> first_hidden_value(const TileTable& table, const PreparedGraph& graph,
                                              std::string_view resource_id);

// The refusal of a tree that gives the node `alias`, whose nodegroup holds
// one tile per parent, `count` groups (values for a node without children)
// under one parent.
std::string repeated_group_message(std::string_view alias, std::string_view nodegroup_id, std::size_t count,
                                   bool groups);

}  // namespace brintel::resources
