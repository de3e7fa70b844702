#include "resources/conversion/hidden_values.hpp"

#include <algorithm>
#include <functional>
#include <utility>

#include "datatypes/datatypes.hpp"
#include "resources/conversion/prepared_graph.hpp"
#include "resources/conversion/tiles_to_tree.hpp"
#include "util/position_index.hpp"

namespace brintel::resources {

namespace {

bool has_alias(const graph::StaticNode& node) { return node.alias && !node.alias->empty(); }

// "{id} ('{name}')": how the messages name a node or a graph.
std::string named(std::string_view id, std::string_view name) {
  std::string out(id);
  out += " ('";
  out += name;
  out += "')";
  return out;
}

std::string graph_named(const graph::StaticGraph& graph) {
  return named(graph.graphid, graph.name.to_string_default());
}

// A tile by its id, or by its position among the resource's tiles.
std::string tile_named(const std::optional<std::string_view>& tileid, std::size_t position) {
  if (tileid) return "tile " + std::string(*tileid);
  return "the tile at position " + std::to_string(position);
}

std::string capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

std::optional<std::string_view> view_of(const std::optional<InlineText>& text) {
  if (!text) return std::nullopt;
  return text->view();
}
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

// The messages of the values a tile holds outside what its nodegroup shows.
std::string foreign_key_message(const std::string& tile, std::string_view resource_id, std::string_view key,
                                const PreparedGraph& prepared) {
  return tile + " of resource " + std::string(resource_id) + " holds a value under key " + std::string(key) +
         ", which is not a node of graph " + graph_named(prepared.graph()) +
         ": the tree would leave the value out; correct the key, or pass strict=False to convert the resource "
         "without it";
}

std::string other_group_message(const std::string& tile, std::string_view resource_id, const graph::StaticNode& node,
                                std::string_view tile_group) {
  return tile + " of resource " + std::string(resource_id) + " holds a value for node " +
         named(node.nodeid.view(), node.name.view()) + ", which belongs to nodegroup " +
         std::string(node.nodegroup_id->view()) + ", not to the tile's nodegroup " + std::string(tile_group) +
         ": the tree would leave the value out; move the value to a tile of its nodegroup, or pass strict=False to "
         "convert the resource without it";
}

std::string unknown_group_message(const std::string& tile, std::string_view resource_id, std::string_view nodegroup,
                                  const PreparedGraph& prepared) {
  return tile + " of resource " + std::string(resource_id) + " has nodegroup " + std::string(nodegroup) +
         ", which is not a nodegroup of graph " + graph_named(prepared.graph()) +
         ": the tree would leave its values out; correct the nodegroup, or pass strict=False to convert the resource "
         "without it";
}

std::string orphan_message(const std::string& tile, std::string_view resource_id, std::string_view parent) {
  return tile + " of resource " + std::string(resource_id) + " has parent tile " + std::string(parent) +
         ", which is not a tile of the resource: the tree would leave its values out; add the parent tile, or pass "
         "strict=False to convert the resource without it";
}

// Tile ids and parent tile ids of a resource's tiles, for lookups.
template <class Tile>
struct TileIdOf {
  std::optional<std::string_view> operator()(const Tile& t) const noexcept { return view_of(t.tileid); }
};
template <class Tile>
struct ParentIdOf {
  std::optional<std::string_view> operator()(const Tile& t) const noexcept { return view_of(t.parenttile_id); }
};

// Whether a tile or a tile below it (through parent tile ids) holds a
// non-null value. The tiles by parent are indexed at the first question, and
// a tile is visited once over all questions (a tile has one parent, so the
// tiles below two orphans are apart, and a loop of parents ends).
template <class Tiles>
class ValuesBelow {
 public:
  using Tile = typename decltype(std::declval<const Tiles&>().ids())::value_type;
  explicit ValuesBelow(const Tiles& tiles) : tiles_(tiles) {}

  bool operator()(std::size_t at) {
    if (!children_) {
      children_.emplace(tiles_.ids());
      taken_.assign(tiles_.count(), false);
    }
    std::vector<std::size_t> pending{at};
    while (!pending.empty()) {
      const std::size_t i = pending.back();
      pending.pop_back();
      if (taken_[i]) continue;
      taken_[i] = true;
      if (tiles_.holds_any(i)) return true;
      const std::optional<std::string_view> id = tiles_.tile_id(i);
      if (!id) continue;
      if (const std::optional<std::uint32_t> g = children_->find(tiles_.ids(), *id))
        for (const std::uint32_t child : children_->positions(*g)) pending.push_back(child);
    }
    return false;
  }

 private:
  const Tiles& tiles_;
  std::optional<util::GroupMap<Tile, ParentIdOf<Tile>>> children_;
  std::vector<bool> taken_;
};

// What tile `i` of a known nodegroup `group` holds that the tree leaves out
// although the tile itself is shown (the nodegroup and the parent checked
// by the caller): its first data key, by text, with a non-null value that
// names no node of the group.
template <class Tiles>
std::optional<std::string> foreign_value(const Tiles& tiles, std::size_t i, const HiddenValueFacts::Group& group,
                                         const PreparedGraph& prepared, std::string_view resource_id) {
  const std::vector<HiddenValueFacts::Key>& keys = group.keys;
  std::size_t k = 0;
  std::optional<std::string> out;
  // Both the members and the keys are in text order: one pass over both,
  // in which a tile holding its nodes' keys finds each at once, by IdKey.
  tiles.each_member(i, [&](std::string_view text, const util::IdKey& id, bool null) {
    for (; k < keys.size(); ++k) {
      if (util::IdKey::same(keys[k].id, keys[k].text, id, text)) {
        ++k;
        return true;
      }
      if (!(keys[k].text < text)) break;
    }
    if (null) return true;
    const graph::StaticNode* node = prepared.first_node(text);
    const std::string tile = capitalised(tile_named(tiles.tile_id(i), i));
    if (!node)
      out = foreign_key_message(tile, resource_id, text, prepared);
    else if (node->nodegroup_id && !node->nodegroup_id->empty())
      out = other_group_message(tile, resource_id, *node, group.id);
    return !out;
  });
  return out;
}

// A tile of a cardinality-1 nodegroup that another tile of its nodegroup
// may repeat.
struct SingleTile {
  const HiddenValueFacts::Group* group;
  std::optional<std::string_view> parent;
  std::size_t position;
};

// The first repeat among `single`: tiles of one group and parent side by
// side, in tile order; the second of each run is a repeat of the run's
// first. Both null when there is none.
std::pair<const SingleTile*, const SingleTile*> first_repeat(std::vector<SingleTile>& single) {
  const auto same = [](const SingleTile& a, const SingleTile& b) { return a.group == b.group && a.parent == b.parent; };
  std::sort(single.begin(), single.end(), [](const SingleTile& a, const SingleTile& b) {
    if (a.group != b.group) return std::less<>()(a.group, b.group);
    if (a.parent != b.parent) return a.parent < b.parent;
    return a.position < b.position;
  });
  const SingleTile* first = nullptr;
  const SingleTile* repeat = nullptr;
  for (std::size_t j = 1; j < single.size(); ++j) {
    if (!same(single[j], single[j - 1]) || (j >= 2 && same(single[j - 1], single[j - 2]))) continue;
    if (!repeat || single[j].position < repeat->position) {
      first = &single[j - 1];
      repeat = &single[j];
    }
  }
  return {first, repeat};
}

// The message of tile `i`'s value of a node of its group that has no alias,
// the first such node of the group.
template <class Tiles>
std::optional<std::string> unaliased_value(const Tiles& tiles, std::size_t i, const HiddenValueFacts::Group& group,
                                           const PreparedGraph& prepared, std::string_view resource_id) {
  for (std::size_t k = 0; k < group.unaliased.size(); ++k) {
    if (!tiles.holds(i, *group.unaliased[k], group.unaliased_keys[k])) continue;
    const graph::StaticNode& node = *group.unaliased[k];
    return capitalised(tile_named(tiles.tile_id(i), i)) + " of resource " + std::string(resource_id) +
           " holds a value for node " + named(node.nodeid.view(), node.name.view()) + ", which has no alias in graph " +
           graph_named(prepared.graph()) +
           ": trees are keyed by alias, so the tree would leave the value out; give the node an alias, or pass "
           "strict=False to convert the resource without it";
  }
  return std::nullopt;
}

// The first hidden value of a resource's tiles, read through `tiles`:
// count(), group(i) (the facts of tile i's nodegroup, or null when the
// graph has no such nodegroup), may_repeat(i) (false: no other tile has its
// nodegroup), holds(i, node, key) (a non-null value of the node),
// holds_any(i), each_member(i, f) (f(key, IdKey, is null) for each data
// member in key order while it answers true), nodegroup_id(i), parent(i),
// tile_id(i), has_parents() and ids() (the tiles for a TileIdOf index).
template <class Tiles>
std::optional<std::string> first_hidden(const Tiles& tiles, const PreparedGraph& prepared,
                                        std::string_view resource_id) {
  constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);
  const std::size_t count = tiles.count();
  using Tile = typename decltype(tiles.ids())::value_type;
  std::optional<util::PositionMap<Tile, TileIdOf<Tile>>> tile_ids;
  if (tiles.has_parents()) tile_ids.emplace(tiles.ids());

  // The first tile whose value the tree leaves out (`lost`), and whether it
  // is named before a repeat in the same tile (a value of an unaliased node
  // is; the others come after); the tiles after it cannot make a repeat
  // that comes earlier.
  std::size_t lost_at = kNotFound;
  std::optional<std::string> lost;
  bool lost_before_repeat = false;
  std::vector<SingleTile> single;
  ValuesBelow<Tiles> holds_below(tiles);
  const auto tile_name = [&](std::size_t i) { return capitalised(tile_named(tiles.tile_id(i), i)); };
  for (std::size_t i = 0; i < count && !lost; ++i) {
    const HiddenValueFacts::Group* group = tiles.group(i);
    // A tile of no nodegroup of the graph is left out with the tiles below
    // it, as an orphan is.
    if (!group) {
      if (holds_below(i)) lost = unknown_group_message(tile_name(i), resource_id, tiles.nodegroup_id(i), prepared);
    } else {
      const std::optional<std::string_view> parent = tiles.parent(i);
      if (group->single && tiles.may_repeat(i)) single.push_back(SingleTile{group, parent, i});
      if ((lost = unaliased_value(tiles, i, *group, prepared, resource_id)))
        lost_before_repeat = true;
      else if (parent && tile_ids && tiles.tile_id(i) && !tile_ids->find(tiles.ids(), *parent) && holds_below(i))
        lost = orphan_message(tile_name(i), resource_id, *parent);
      else
        lost = foreign_value(tiles, i, *group, prepared, resource_id);
    }
    if (lost) lost_at = i;
  }

  const auto [first, repeat] = first_repeat(single);
  if (lost && (!repeat || lost_at < repeat->position || (lost_before_repeat && lost_at == repeat->position)))
    return lost;
  if (!repeat) return std::nullopt;
  const HiddenValueFacts::Group& group = *repeat->group;
  std::string nodegroup(group.id);
  if (group.named_by) nodegroup = named(group.id, group.named_by->name.view());
  const std::string under =
      repeat->parent ? "under parent tile " + std::string(*repeat->parent) : std::string("with no parent tile");
  return "Resource " + std::string(resource_id) + " has " +
         tile_named(tiles.tile_id(first->position), first->position) + " and " +
         tile_named(tiles.tile_id(repeat->position), repeat->position) + " of nodegroup " + nodegroup +
         ", whose cardinality is 1, " + under +
         ": the tree shows one group of it per parent, so it would leave one of them out; keep one tile per parent, "
         "or pass strict=False to convert the resource without it";
}

// The tiles of a resource as records.
struct RecordTiles {
  std::span<const graph::StaticTile> tiles;
  const HiddenValueFacts& facts;

  std::size_t count() const { return tiles.size(); }
  const HiddenValueFacts::Group* group(std::size_t i) const { return facts.find(tiles[i].nodegroup_id); }
  static bool may_repeat(std::size_t) { return true; }
  bool holds(std::size_t i, const graph::StaticNode& node, const util::IdKey&) const {
    const json::Value* v = tiles[i].data.find(node.nodeid.view());
    return v && !v->is_null();
  }
  bool holds_any(std::size_t i) const {
    return std::ranges::any_of(tiles[i].data, [](const json::Member& m) { return !m.value.is_null(); });
  }
  template <class F>
  void each_member(std::size_t i, F&& f) const {
    for (const json::Member& m : tiles[i].data)
      if (!f(std::string_view(m.key), util::IdKey::of(m.key), m.value.is_null())) return;
  }
  std::string_view nodegroup_id(std::size_t i) const { return tiles[i].nodegroup_id; }
  std::optional<std::string_view> parent(std::size_t i) const { return view_of(tiles[i].parenttile_id); }
  std::optional<std::string_view> tile_id(std::size_t i) const { return view_of(tiles[i].tileid); }
  bool has_parents() const {
    return std::ranges::any_of(tiles, [](const graph::StaticTile& t) { return t.parenttile_id.has_value(); });
  }
  std::span<const graph::StaticTile> ids() const { return tiles; }
};

// The tiles of a tile table: their groups and how many tiles each group has
// are known, so a tile alone in its group is not looked at for repeats.
struct TableTiles {
  const TileTable& table;
  const HiddenValueFacts& facts;

  std::size_t count() const { return table.tiles.size(); }
  const HiddenValueFacts::Group* group(std::size_t i) const {
    const std::uint32_t g = table.tile_group[i];
    if (g == TreePlan::kNone) return facts.outside_plan ? facts.find(table.tiles[i].nodegroup_id.view()) : nullptr;
    const std::uint32_t at = facts.by_plan_group[g];
    return at == HiddenValueFacts::kNone ? nullptr : &facts.groups[at];
  }
  bool may_repeat(std::size_t i) const {
    const std::uint32_t g = table.tile_group[i];
    return g == TreePlan::kNone || table.group(g).size() > 1;
  }
  bool holds(std::size_t i, const graph::StaticNode& node, const util::IdKey& key) const {
    const DataText* member = table.tiles[i].data.find(node.nodeid.view(), key);
    return member && member->first != 'n';
  }
  bool holds_any(std::size_t i) const {
    return std::ranges::any_of(table.tiles[i].data.members(), [](const DataText& m) { return m.first != 'n'; });
  }
  template <class F>
  void each_member(std::size_t i, F&& f) const {
    for (const DataText& m : table.tiles[i].data.members())
      if (!f(m.key, m.id, m.first == 'n')) return;
  }
  std::string_view nodegroup_id(std::size_t i) const { return table.tiles[i].nodegroup_id.view(); }
  std::optional<std::string_view> parent(std::size_t i) const { return view_of(table.tiles[i].parenttile_id); }
  std::optional<std::string_view> tile_id(std::size_t i) const { return view_of(table.tiles[i].tileid); }
  bool has_parents() const {
    return std::ranges::any_of(table.tile_ids, [](std::uint8_t f) { return (f & TileTable::kHasParent) != 0; });
  }
  std::span<const TextTile> ids() const { return table.tiles; }
};

}  // namespace

HiddenValueFacts HiddenValueFacts::of(const graph::StaticGraph& graph, const TreePlan* plan) {
  HiddenValueFacts out;
  auto group_of = [&](std::string_view id) -> Group& {
    auto [it, added] = out.by_id.try_emplace(std::string(id), static_cast<std::uint32_t>(out.groups.size()));
    if (added) {
      Group& g = out.groups.emplace_back();
      g.id = id;
    }
    return out.groups[it->second];
  };
  for (const graph::StaticNodegroup& ng : graph.nodegroups) {
    Group& g = group_of(ng.nodegroupid.view());
    if (ng.cardinality && *ng.cardinality != "n") g.single = true;
  }
  for (const graph::StaticNode& n : graph.nodes) {
    if (!n.nodegroup_id || n.nodegroup_id->empty()) continue;
    Group& g = group_of(n.nodegroup_id->view());
    g.keys.push_back(Key{util::IdKey::of(n.nodeid.view()), n.nodeid.view()});
    if (has_alias(n) || datatypes::is_semantic(n.datatype)) continue;
    g.unaliased.push_back(&n);
    g.unaliased_keys.push_back(util::IdKey::of(n.nodeid.view()));
  }
  for (Group& g : out.groups) {
    const auto by_text = [](const Key& a, const Key& b) { return a.text < b.text; };
    std::sort(g.keys.begin(), g.keys.end(), by_text);
    g.keys.erase(std::unique(g.keys.begin(), g.keys.end(), [](const Key& a, const Key& b) { return a.text == b.text; }),
                 g.keys.end());
  }
  // Each group is named by the first node with its id.
  for (const graph::StaticNode& n : graph.nodes) {
    auto it = out.by_id.find(n.nodeid.view());
    if (it != out.by_id.end() && !out.groups[it->second].named_by) out.groups[it->second].named_by = &n;
  }
  if (plan) {
    out.by_plan_group.assign(plan->ancestors.size(), kNone);
    for (std::uint32_t i = 0; i < out.groups.size(); ++i) {
      auto it = plan->group_index.find(out.groups[i].id);
      if (it == plan->group_index.end())
        out.outside_plan = true;
      else
        out.by_plan_group[it->second] = i;
    }
  }
  return out;
}

std::optional<std::string> unaliased_nodes_warning(const graph::StaticGraph& graph) {
  if (!graph.isresource || !*graph.isresource) return std::nullopt;
  constexpr std::size_t kNamed = 3;
  std::size_t count = 0;
  std::string listed;
  for (const graph::StaticNode& n : graph.nodes) {
    if (has_alias(n) || datatypes::is_semantic(n.datatype)) continue;
    if (count < kNamed) {
      if (count > 0) listed += ", ";
      listed += named(n.nodeid.view(), n.name.view());
    }
    ++count;
  }
  if (count == 0) return std::nullopt;
  std::string out = "Graph " + graph_named(graph) + " has " + std::to_string(count) + " data-bearing node" +
                    (count == 1 ? "" : "s") + " without an alias: " + listed;
  if (count > kNamed) out += " and " + std::to_string(count - kNamed) + " more";
  out += count == 1 ? "; trees are keyed by alias, so the values of this node cannot appear in trees"
                    : "; trees are keyed by alias, so the values of these nodes cannot appear in trees";
  out += " (tiles-to-tree conversions leave them out, and batch_tiles_to_trees with strict=True refuses a resource "
         "that holds one)";
  return out;
}

std::optional<std::string> first_hidden_value(std::span<const graph::StaticTile> tiles, const PreparedGraph& graph,
                                              std::string_view resource_id) {
  return first_hidden(RecordTiles{tiles, graph.hidden_value_facts()}, graph, resource_id);
}

std::optional<std::string> first_hidden_value(const TileTable& table, const PreparedGraph& graph,
                                              std::string_view resource_id) {
  return first_hidden(TableTiles{table, graph.hidden_value_facts()}, graph, resource_id);
}

std::string repeated_group_message(std::string_view alias, std::string_view nodegroup_id, std::size_t count,
                                   bool groups) {
  const char* what = groups ? "group" : "value";
  return "Cardinality error for '" + std::string(alias) + "': nodegroup " + std::string(nodegroup_id) +
         " has cardinality 1, but the tree gives " + std::to_string(count) + " " + what + "s for it under one "
         "parent; give it one " + what + ", not a list";
}

}  // namespace brintel::resources
