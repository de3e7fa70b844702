/*
 * Explains in words why a tiles-to-tree conversion would leave a value out. The walk's ReadMarks
 * say which tiles and members were reached, rendered or dropped; first_unread_value wraps the
 * tiles in RecordTiles or TextTiles, finds the first tile with a lost member and has Causes choose
 * one message for it. Causes tries its explanations in a fixed order, since several can hold at
 * once, and indexes the tiles only when it has to follow parent tiles. Separate functions warn
 * about graphs whose nodes lack aliases and word the error for a repeated group in a tree.
 */
#include "resources/conversion/hidden_values.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "datatypes/datatypes.hpp"
#include "json/reader.hpp"
#include "resources/conversion/tile_places.hpp"
#include "resources/conversion/tiles_to_tree_walk.hpp"
#include "util/text_map.hpp"

namespace brintel::resources {

namespace {

// An empty alias counts as no alias, the same as an absent one.
bool has_alias(const graph::StaticNode& node) { return node.alias && !node.alias->empty(); }

// "{id} ('{name}')": how the messages name a node or a graph.
std::string named(std::string_view id, std::string_view name) {
  std::string out(id);
  out += " ('";
  out += name;
  out += "')";
  return out;
}

std::string node_named(const graph::StaticNode& node) { return named(node.nodeid.view(), node.name.view()); }

std::string graph_named(const graph::StaticGraph& graph) {
  return named(graph.graphid, graph.name.to_string_default());
}

// A tile by its id, or by its position among the resource's tiles.
std::string tile_named(const std::optional<std::string_view>& tileid, std::size_t position) {
  if (tileid) return "tile " + std::string(*tileid);
  // The position counts from 0 and is used for a tile without an id, so that the reader can still
  // find it in the input.
  return "the tile at position " + std::to_string(position);
}

// Changes a first letter from a to z and leaves other text, empty text included, as it is.
// tile_named answers in lower case because repeat_message puts it in mid-sentence; the other
// messages begin with it.
std::string capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

// The view borrows the characters held inside the argument, so the optional passed in has to
// outlive the result. The tile adapters below pass fields of tiles they do not own.
std::optional<std::string_view> view_of(const std::optional<InlineText>& text) {
  if (!text) return std::nullopt;
  return text->view();
}
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

// How this module gives a node an alias, as the messages say it.
constexpr std::string_view kAliasRecipe =
    "a RenameNode mutation through apply_mutations_from_json; see \"Graphs without aliases\" in the README";

// What every refusal ends with.
constexpr std::string_view kOrLenient = ", or pass strict=False to convert the resource without it";

// "{Tile} of resource {id}": how a refusal begins.
std::string opening(const std::string& tile, std::string_view resource_id) {
  return tile + " of resource " + std::string(resource_id);
}

std::string unaliased_message(const std::string& tile, std::string_view resource_id, const graph::StaticNode& node,
                              const PreparedGraph& prepared) {
  return opening(tile, resource_id) + " holds a value for node " + node_named(node) + ", which has no alias in graph " +
         graph_named(prepared.graph()) +
         ": trees are keyed by alias, so the tree would leave the value out; give the node an alias (" +
         std::string(kAliasRecipe) + ")" + std::string(kOrLenient);
}

// Names two nodes: the one whose value is lost and the one above it that lacks the alias. The
// advice is for the upper node, because giving the lower one another alias would change nothing.
std::string below_unaliased_message(const std::string& tile, std::string_view resource_id,
                                    const graph::StaticNode& node, const graph::StaticNode& above,
                                    const PreparedGraph& prepared) {
  return opening(tile, resource_id) + " holds a value for node " + node_named(node) + ", which stands below node " +
         node_named(above) + ", which has no alias in graph " + graph_named(prepared.graph()) +
         ": trees are keyed by alias, so the tree would leave the value out; give node " +
         std::string(above.nodeid.view()) + " an alias (" + std::string(kAliasRecipe) + ")" + std::string(kOrLenient);
}

std::string foreign_key_message(const std::string& tile, std::string_view resource_id, std::string_view key,
                                const PreparedGraph& prepared) {
  return opening(tile, resource_id) + " holds a value under key " + std::string(key) +
         ", which is not a node of graph " + graph_named(prepared.graph()) +
         ": the tree would leave the value out; correct the key" + std::string(kOrLenient);
}

std::string root_key_message(const std::string& tile, std::string_view resource_id, std::string_view key,
                             const PreparedGraph& prepared) {
  return opening(tile, resource_id) + " holds a value under key " + std::string(key) +
         ", which is the root node of graph " + graph_named(prepared.graph()) +
         " and holds no value: the tree would leave the value out; move the value to a node of the tile's "
         "nodegroup" +
         std::string(kOrLenient);
}

std::string other_group_message(const std::string& tile, std::string_view resource_id, const graph::StaticNode& node,
                                std::string_view tile_group) {
  // The node's nodegroup_id is dereferenced unchecked; the caller comes here only after finding it
  // present, not empty and different from the tile's nodegroup.
  return opening(tile, resource_id) + " holds a value for node " + node_named(node) + ", which belongs to nodegroup " +
         std::string(node.nodegroup_id->view()) + ", not to the tile's nodegroup " + std::string(tile_group) +
         ": the tree would leave the value out; move the value to a tile of its nodegroup" + std::string(kOrLenient);
}

std::string semantic_value_message(const std::string& tile, std::string_view resource_id,
                                   const graph::StaticNode& node) {
  return opening(tile, resource_id) + " holds a value for node " + node_named(node) +
         ", which is semantic and holds no value of its own: the tree would leave the value out; move the value to "
         "a data node of the nodegroup" +
         std::string(kOrLenient);
}

std::string unrendered_message(const std::string& tile, std::string_view resource_id, const graph::StaticNode& node) {
  return opening(tile, resource_id) + " holds a value for node " + node_named(node) + " that its datatype " +
         std::string(node.datatype.view()) +
         " renders as nothing: the tree would leave the value out; give the value in the datatype's form or null" +
         std::string(kOrLenient);
}

std::string resource_key_message(const std::string& tile, std::string_view resource_id, const graph::StaticNode& node,
                                 std::string_view alias) {
  return opening(tile, resource_id) + " holds a value for node " + node_named(node) + ", whose alias " +
         std::string(alias) + " is the key of the resource's own " + std::string(alias) +
         " at the top of the tree: the tree would show that in its place; give the node another alias (" +
         std::string(kAliasRecipe) + ")" + std::string(kOrLenient);
}

// `shown` is the node the prepared graph finds under the alias, `node` the one that lost it. The
// caller has made sure that `node` has an alias, which is dereferenced here.
std::string shared_alias_message(const std::string& tile, std::string_view resource_id, const graph::StaticNode& node,
                                 const graph::StaticNode& shown) {
  return opening(tile, resource_id) + " holds a value for node " + node_named(node) + ", which shares its alias " +
         std::string(node.alias->view()) + " with node " + node_named(shown) + ": the tree keys the values of node " +
         std::string(shown.nodeid.view()) + " by it and would leave this value out; give the node another alias (" +
         std::string(kAliasRecipe) + ")" + std::string(kOrLenient);
}

// A value of `node`, at or below `taker`, whose key "_" the own value of
// taker's parent `holder` takes in the tree.
std::string own_key_message(const std::string& tile, std::string_view resource_id, const graph::StaticNode& node,
                            const graph::StaticNode& taker, const graph::StaticNode& holder) {
  std::string out = opening(tile, resource_id) + " holds a value for node " + node_named(node);
  // When the node itself has the alias _, taker and node are the same object and the clause about
  // standing below is left out. The advice names the taker in both cases.
  if (&taker != &node) out += ", which stands below node " + node_named(taker);
  return out + ", whose alias _ is the key of the own value of its parent node " + node_named(holder) +
         " in the tree: the tree would leave the value out; give node " + std::string(taker.nodeid.view()) +
         " another alias (" + std::string(kAliasRecipe) + ")" + std::string(kOrLenient);
}

std::string unreached_message(const std::string& tile, std::string_view resource_id, std::string_view key,
                              const PreparedGraph& prepared) {
  return opening(tile, resource_id) + " holds a value under key " + std::string(key) + " where the tree of graph " +
         graph_named(prepared.graph()) +
         " does not reach it: the tree would leave the value out; give the tile the nodegroup and the parent tile "
         "of its node" +
         std::string(kOrLenient);
}

std::string unknown_group_message(const std::string& tile, std::string_view resource_id, std::string_view nodegroup,
                                  const PreparedGraph& prepared) {
  return opening(tile, resource_id) + " has nodegroup " + std::string(nodegroup) +
         ", which is not a nodegroup of graph " + graph_named(prepared.graph()) +
         ": the tree would leave its values out; correct the nodegroup" + std::string(kOrLenient);
}

std::string orphan_message(const std::string& tile, std::string_view resource_id, std::string_view parent) {
  return opening(tile, resource_id) + " has parent tile " + std::string(parent) +
         ", which is not a tile of the resource: the tree would leave its values out; add the parent tile" +
         std::string(kOrLenient);
}

std::string own_parent_message(const std::string& tile, std::string_view resource_id) {
  return opening(tile, resource_id) +
         " names itself as its parent tile: the tree would leave its values out; correct its parent tile" +
         std::string(kOrLenient);
}

// The tile named here is the one where the climb through parent tiles met a tile it had already
// visited, which need not be the tile whose value was found unread.
std::string parent_loop_message(const std::string& tile, std::string_view resource_id, std::string_view parent) {
  return opening(tile, resource_id) + " has parent tile " + std::string(parent) +
         ", which stands below it (its parent tiles make a loop): the tree would leave their values out; correct "
         "the parent tiles" +
         std::string(kOrLenient);
}

std::string top_level_parent_message(const std::string& tile, std::string_view resource_id, std::string_view parent,
                                     std::string_view nodegroup) {
  return opening(tile, resource_id) + " has parent tile " + std::string(parent) + ", but its nodegroup " +
         std::string(nodegroup) +
         " has no parent nodegroup: the tree shows its tiles only without a parent tile, so it would leave its "
         "values out; remove the tile's parent tile" +
         std::string(kOrLenient);
}

// Unlike the other refusals this one concerns two tiles, so it opens with the resource and takes
// both names in lower case. The caller passes them in the resource's order, whichever of the two
// was shown.
std::string repeat_message(std::string_view resource_id, const std::string& first, const std::string& second,
                           std::string_view nodegroup, const PreparedGraph& prepared,
                           std::optional<std::string_view> parent) {
  std::string group(nodegroup);
  // The nodegroup id is looked up as a node id; if a node has it, that node's name is added,
  // otherwise the bare id stands.
  if (const graph::StaticNode* own = prepared.first_node(nodegroup)) group = named(nodegroup, own->name.view());
  const std::string under = parent ? "under parent tile " + std::string(*parent) : std::string("with no parent tile");
  return "Resource " + std::string(resource_id) + " has " + first + " and " + second + " of nodegroup " + group +
         ", whose cardinality is 1, " + under +
         ": the tree shows one group of it per parent, so it would leave one of them out; keep one tile per "
         "parent" +
         std::string(kOrLenient);
}

// Whether a value holds nothing: null, an empty string, or a list or object
// of values holding nothing. Past the depth limit it counts as holding.
bool holds_nothing(const json::Value& value, std::size_t depth = 0) {
  // For example, ["", {"a": null}] holds nothing, and so do [] and {}, while [0] holds something.
  if (value.is_null()) return true;
  // Stopping here bounds the recursion, and answering false errs towards reporting the value as
  // lost instead of passing over it in silence.
  if (depth > tree_walk::kDepthLimit) return false;
  if (const std::string* text = value.as_string()) return text->empty();
  if (const json::Array* a = value.as_array())
    return std::ranges::all_of(*a, [&](const json::Value& e) { return holds_nothing(e, depth + 1); });
  if (const json::Object* o = value.as_object())
    return std::ranges::all_of(*o, [&](const json::Member& m) { return holds_nothing(m.value, depth + 1); });
  // Numbers and booleans end up here, so 0 and false count as real values.
  return false;
}

// The tiles of a resource as records, or as text tiles: their ids, their
// nodegroup and their data members (f(position, key, is null) in order),
// and whether member k of tile i holds nothing (holds_nothing).
struct RecordTiles {
  std::span<const std::shared_ptr<const graph::StaticTile>> tiles;
  std::size_t count() const { return tiles.size(); }
  std::string_view nodegroup_id(std::size_t i) const { return tiles[i]->nodegroup_id; }
  std::optional<std::string_view> tile_id(std::size_t i) const { return view_of(tiles[i]->tileid); }
  std::optional<std::string_view> parent(std::size_t i) const { return view_of(tiles[i]->parenttile_id); }
  template <class F>
  void each_member(std::size_t i, F&& f) const {
    // k counts null members too, because the same number indexes the walk's marks and the lookup
    // in holds_nothing; skipping nulls in the count would shift the members after them.
    std::size_t k = 0;
    for (const json::Member& m : tiles[i]->data) f(k++, std::string_view(m.key), m.value.is_null());
  }
  bool holds_nothing(std::size_t i, std::size_t k) const {
    return resources::holds_nothing(tiles[i]->data.begin()[k].value);
  }
};

// Offers the same operations as RecordTiles, so Causes works on either. Values stay as JSON text
// until holds_nothing needs to look inside one.
struct TextTiles {
  std::span<const TextTile> tiles;
  std::size_t count() const { return tiles.size(); }
  std::string_view nodegroup_id(std::size_t i) const { return tiles[i].nodegroup_id.view(); }
  std::optional<std::string_view> tile_id(std::size_t i) const { return view_of(tiles[i].tileid); }
  std::optional<std::string_view> parent(std::size_t i) const { return view_of(tiles[i].parenttile_id); }
  template <class F>
  void each_member(std::size_t i, F&& f) const {
    std::size_t k = 0;
    // Among JSON values only null starts with n, so one character settles the question without
    // parsing.
    for (const DataText& m : tiles[i].data.members()) f(k++, m.key, m.first == 'n');
  }
  bool holds_nothing(std::size_t i, std::size_t k) const {
    // Parsing is put off until a dropped member has to be judged. Text that fails to parse counts
    // as holding something, so its loss is reported.
    const json::Result<json::Value> value = json::parse(tiles[i].data.members()[k].value);
    return value && resources::holds_nothing(*value);
  }
};

// Names the cause of an unread value of a tile, from the marks of the walk.
template <class Tiles>
class Causes {
 public:
  // Keeps references to the tiles, marks and graph and a view of the id, so all four must outlive
  // the object. first_unread makes one on its stack and uses it within the call.
  Causes(const Tiles& tiles, const ReadMarks& marks, const PreparedGraph& graph, std::string_view resource_id)
      : tiles_(tiles), marks_(marks), graph_(graph), resource_id_(resource_id) {}

  bool holds_unread(std::size_t i) const {
    bool unread = false;
    // Once a lost member is found, the || keeps lost from running for the members after it, and
    // with it a possible parse of their text.
    tiles_.each_member(i, [&](std::size_t k, std::string_view, bool null) { unread = unread || lost(i, k, null); });
    return unread;
  }

  // The cause of tile i's unread values: a node no tree shows, then why the
  // walk did not reach the tile, then what its keys name.
  std::string of(std::size_t i) {
    // The tile must have at least one lost member, which holds_unread establishes beforehand: the
    // last line takes keys.front(), and that needs a key.
    std::vector<std::string_view> keys;       // its unread non-null members, in key order
    std::optional<std::string_view> dropped;  // the first of them the walk rendered as nothing
    tiles_.each_member(i, [&](std::size_t k, std::string_view key, bool null) {
      if (!lost(i, k, null)) return;
      keys.push_back(key);
      if (!dropped && marks_.member_dropped(i, k)) dropped = key;
    });
    const std::string tile = name(i);
    // A missing alias comes before everything else, even for a tile the walk never reached: moving
    // the tile to its right place would still leave the value out of the tree.
    if (std::optional<std::string> hidden = hidden_node(i, keys, tile)) return *hidden;
    // A dropped member was reached, so its datatype is the explanation. If the key names no node,
    // the search goes on to the causes below.
    if (const graph::StaticNode* node = dropped ? graph_.first_node(*dropped) : nullptr)
      return unrendered_message(tile, resource_id_, *node);
    // Finding no cause here is not final: a tile may be unread although its parent tile was
    // reached, and then its keys may still tell why.
    if (!marks_.tile_read(i))
      if (std::optional<std::string> why = unreached(i)) return *why;
    const std::string_view group = tiles_.nodegroup_id(i);
    for (const std::string_view key : keys) {
      // The root is tested before the general lookup so that it gets its own advice, and not that
      // of an ordinary node.
      if (key == graph_.graph().root.nodeid.view()) return root_key_message(tile, resource_id_, key, graph_);
      const graph::StaticNode* node = graph_.first_node(key);
      if (!node) return foreign_key_message(tile, resource_id_, key, graph_);
      // A node with no nodegroup, or an empty one, cannot contradict the tile and goes on to the
      // next tests. Those tests then know that the node exists.
      if (node->nodegroup_id && !node->nodegroup_id->empty() && node->nodegroup_id->view() != group)
        return other_group_message(tile, resource_id_, *node, group);
      if (datatypes::is_semantic(node->datatype)) return semantic_value_message(tile, resource_id_, *node);
      // Having an alias is not enough: if the graph's lookup by alias leads to a different node,
      // that node has the key and this one's values have no place.
      if (has_alias(*node))
        if (const PreparedNode* taken = graph_.by_alias(node->alias->view());
            taken && taken->node->nodeid != node->nodeid)
          return shared_alias_message(tile, resource_id_, *node, *taken->node);
      // The taker can be the node itself or one above it. If no parent node is found for the
      // taker, no message is made and the next key is tried.
      if (const graph::StaticNode* taker = graph_.key_taken_above(key))
        if (const graph::StaticNode* holder = graph_.parent_node(taker->nodeid.view()))
          return own_key_message(tile, resource_id_, *node, *taker, *holder);
    }
    // A second pass, so that a more definite cause found for a later key wins over a clash with
    // the resource's own keys. The first pass has also returned for keys without a node, which
    // resource_key relies on.
    for (const std::string_view key : keys)
      if (std::optional<std::string> taken = resource_key(key, tile)) return *taken;
    return unreached_message(tile, resource_id_, keys.front(), graph_);
  }

 private:
  // Whether member k of tile i is lost to the tree: a non-null value no
  // rendering showed, unless every rendering of it gave nothing for a value
  // holding nothing.
  bool lost(std::size_t i, std::size_t k, bool null) const {
    // An empty string that was rendered as nothing is no loss, whereas the same string in a tile
    // the walk never reached is one: the exception needs both a dropped mark and an empty value.
    if (null || marks_.member_read(i, k)) return false;
    return !marks_.member_dropped(i, k) || !tiles_.holds_nothing(i, k);
  }

  std::string name(std::size_t i) const { return capitalised(tile_named(tiles_.tile_id(i), i)); }

  // The first node, in graph order, of the tile's nodegroup whose unread
  // value no tree shows for want of an alias.
  std::optional<std::string> hidden_node(std::size_t i, const std::vector<std::string_view>& keys,
                                         const std::string& tile) const {
    const graph::StaticNode* first = nullptr;
    const graph::StaticNode* hidden_by = nullptr;
    for (const std::string_view key : keys) {
      const graph::StaticNode* node = graph_.first_node(key);
      // Foreign keys, semantic nodes and nodes of another nodegroup are passed over, since an
      // alias would not be the right advice for them; the key tests in `of` deal with them.
      if (!node || datatypes::is_semantic(node->datatype) || !node->nodegroup_id ||
          node->nodegroup_id->view() != tiles_.nodegroup_id(i))
        continue;
      const graph::StaticNode* by = graph_.hidden_by(key);
      // Keys come in key order, not graph order, so the lowest address is kept. This gives graph
      // order as long as first_node points into the graph's one contiguous list of nodes.
      if (by && (!first || node < first)) {
        first = node;
        hidden_by = by;
      }
    }
    if (!first) return std::nullopt;
    // If the node is hidden by itself, it is the one lacking the alias; otherwise the gap is at a
    // node above it.
    if (hidden_by == first) return unaliased_message(tile, resource_id_, *first, graph_);
    return below_unaliased_message(tile, resource_id_, *first, *hidden_by, graph_);
  }

  // Takes an id as known on any of three signs: a nodegroup record, nodes that belong to the
  // group, or a node with that id. Only an id that fails all three is reported as unknown.
  bool known_group(std::string_view id) const {
    return graph_.graph().get_nodegroup_by_id(id) || !graph_.nodegroup_nodes(id).empty() || graph_.first_node(id);
  }

  // The first reached tile of tile j's nodegroup that the walk showed in
  // j's place: one with j's parent, or any when j has none; one without a
  // parent when j's parent was reached (tiles without a parent stand under
  // every parent tile of another nodegroup as well).
  std::optional<std::size_t> shown_rival(std::size_t j) {
    index();
    auto group = shown_.find(tiles_.nodegroup_id(j));
    if (group == shown_.end()) return std::nullopt;
    const Shown& shown = group->second;
    const std::optional<std::string_view> parent = tiles_.parent(j);
    if (!parent) return shown.any;
    std::optional<std::size_t> out;
    if (auto same = shown.by_parent.find(*parent); same != shown.by_parent.end()) out = same->second;
    // Say tile 4 was shown under j's parent and tile 2 without a parent: the answer is 2 if the
    // parent was reached, since 2 stands there as well and comes first, and 4 if it was not.
    if (shown.unparented && reached_parent(*parent) && (!out || *shown.unparented < *out)) out = shown.unparented;
    return out;
  }

  std::optional<std::size_t> tile_with_id(std::string_view id) {
    index();
    const std::span<const std::uint32_t> with_id = by_id_.by_tile_id().find(id);
    // Several tiles may have the same id; the first in the resource's order stands for them all.
    if (with_id.empty()) return std::nullopt;
    return with_id.front();
  }

  // The tiles of each id, and the reached tiles of each nodegroup by parent:
  // made once, when a cause is looked for.
  void index() {
    // Repeated calls cost nothing, so the lookups can each call this first and need no order among
    // themselves.
    if (indexed_) return;
    indexed_ = true;
    std::vector<IdIndex::Keyed> ids;
    for (std::size_t k = 0; k < tiles_.count(); ++k) {
      if (const std::optional<std::string_view> id = tiles_.tile_id(k))
        ids.push_back(IdIndex::keyed(*id, static_cast<std::uint32_t>(k)));
      // Tiles the walk missed are indexed by id, because the climb through parents passes over
      // them, but they are kept out of `shown_`: a tile that was not shown cannot have taken
      // another's place.
      if (!marks_.tile_read(k)) continue;
      Shown& shown = shown_[tiles_.nodegroup_id(k)];
      if (!shown.any) shown.any = k;
      // try_emplace and the test below keep the first tile in each slot, so later tiles never
      // replace the one that is named.
      if (const std::optional<std::string_view> parent = tiles_.parent(k))
        shown.by_parent.try_emplace(*parent, k);
      else if (!shown.unparented)
        shown.unparented = k;
    }
    by_id_.index_ids(ids, {});
  }

  // Tells whether the first tile with this id was reached; an id that no tile has counts as not
  // reached.
  bool reached_parent(std::string_view id) {
    const std::optional<std::size_t> k = tile_with_id(id);
    return k && marks_.tile_read(*k);
  }

  // Why the walk did not reach tile i, up its parent tiles to the first
  // that names a cause; none when its parent tile was reached.
  std::optional<std::string> unreached(std::size_t i) {
    // Each turn marks one more tile and a marked tile ends the climb, so the loop runs at most
    // once per tile even when parents form a circle.
    std::vector<bool> seen(tiles_.count(), false);
    for (std::size_t j = i;;) {
      seen[j] = true;
      const std::string_view group = tiles_.nodegroup_id(j);
      // Comes first, as a tile may have a sound parent and still lose to a rival. The rival is
      // never j itself: rivals were read, and j is not, both at the start and after each climb.
      if (known_group(group) && graph_.one_group_per_parent(group))
        if (const std::optional<std::size_t> s = shown_rival(j)) {
          const std::size_t first = std::min(j, *s), second = std::max(j, *s);
          return repeat_message(resource_id_, tile_named(tiles_.tile_id(first), first),
                                tile_named(tiles_.tile_id(second), second), group, graph_,
                                tiles_.parent(j) ? tiles_.parent(j) : tiles_.parent(*s));
        }
      if (!known_group(group)) return unknown_group_message(name(j), resource_id_, group, graph_);
      const std::optional<std::string_view> parent = tiles_.parent(j);
      if (!parent) return std::nullopt;
      // Parent holds an id by now, so a tile without an id cannot match. Without this test such a
      // tile would be described as part of a loop.
      if (tiles_.tile_id(j) == parent) return own_parent_message(name(j), resource_id_);
      const std::optional<std::size_t> k = tile_with_id(*parent);
      if (!k) return orphan_message(name(j), resource_id_, *parent);
      const graph::StaticNodegroup* own = graph_.graph().get_nodegroup_by_id(group);
      // Tested before the climb goes on, because a tile of a top-level nodegroup is at fault for
      // having a parent at all, whatever state that parent is in.
      if (own && !own->parentnodegroup_id) return top_level_parent_message(name(j), resource_id_, *parent, group);
      // Suppose tile 0 has parent 1, tile 1 has parent 0 and no earlier test applies: the climb
      // goes from 0 to 1, finds 0 marked, and the message names tile 1 with parent 0.
      if (seen[*k]) return parent_loop_message(name(j), resource_id_, *parent);
      if (marks_.tile_read(*k)) return std::nullopt;
      j = *k;
    }
  }

  // A top-level node whose key in the tree is one of the resource's own.
  std::optional<std::string> resource_key(std::string_view key, const std::string& tile) const {
    const std::optional<std::string_view> alias = graph_.shown_key(key);
    if (!alias) return std::nullopt;
    const auto& fixed = tree_walk::kFixedKeys;
    // The search starts at the second fixed key, so an alias equal to the first is not reported as
    // a clash.
    if (std::find(fixed.begin() + 1, fixed.end(), *alias) == fixed.end()) return std::nullopt;
    // first_node is dereferenced unchecked, which holds because `of` has already returned for a
    // key that names no node.
    return resource_key_message(tile, resource_id_, *graph_.first_node(key), *alias);
  }

  // `any` is the first reached tile of the nodegroup whatever its parent, `unparented` the first
  // without one, and `by_parent` has the first for each parent id. The map's keys are views of the
  // tiles' own text.
  struct Shown {
    std::optional<std::size_t> any, unparented;
    util::ViewMap<std::size_t> by_parent;
  };

  const Tiles& tiles_;
  const ReadMarks& marks_;
  const PreparedGraph& graph_;
  std::string_view resource_id_;
  bool indexed_ = false;
  TilePlaces by_id_;  // the tiles by id (their parents are not looked up here), in the resource's order
  util::ViewMap<Shown> shown_;
};

template <class Tiles>
std::optional<std::string> first_unread(const Tiles& tiles, const ReadMarks& marks, const PreparedGraph& graph,
                                        std::string_view resource_id) {
  Causes<Tiles> causes(tiles, marks, graph, resource_id);
  // Stops at the first tile with a loss, so the caller gets one message even if several tiles lose
  // values.
  for (std::size_t i = 0; i < tiles.count(); ++i)
    if (causes.holds_unread(i)) return causes.of(i);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> first_unread_value(std::span<const std::shared_ptr<const graph::StaticTile>> tiles,
                                              const ReadMarks& marks, const PreparedGraph& graph,
                                              std::string_view resource_id) {
  return first_unread(RecordTiles{tiles}, marks, graph, resource_id);
}

std::optional<std::string> first_unread_value(std::span<const TextTile> tiles, const ReadMarks& marks,
                                              const PreparedGraph& graph, std::string_view resource_id) {
  return first_unread(TextTiles{tiles}, marks, graph, resource_id);
}

std::optional<std::string> unaliased_nodes_warning(const graph::StaticGraph& graph) {
  // An absent isresource flag is treated like false, and such a graph gets no warning.
  if (!graph.isresource || !*graph.isresource) return std::nullopt;
  // A graph whose nodes all have aliases shows them all: it is not prepared.
  if (std::ranges::all_of(graph.nodes,
                          [&](const graph::StaticNode& n) { return has_alias(n) || n.nodeid == graph.root.nodeid; }))
    return std::nullopt;
  return unaliased_nodes_warning(PreparedGraph(graph));
}

std::optional<std::string> unaliased_nodes_warning(const PreparedGraph& prepared) {
  const graph::StaticGraph& graph = prepared.graph();
  if (!graph.isresource || !*graph.isresource) return std::nullopt;
  constexpr std::size_t kNamed = 3;
  std::size_t count = 0, below = 0;
  std::string listed, listed_below;
  // Adds at most three names, while the callers' counters go on rising: with five nodes, three are
  // listed and `more` adds " and 2 more".
  const auto list = [&](std::string& into, std::size_t at, const std::string& text) {
    if (at >= kNamed) return;
    if (at > 0) into += ", ";
    into += text;
  };
  for (const graph::StaticNode& n : graph.nodes) {
    if (datatypes::is_semantic(n.datatype)) continue;
    if (!has_alias(n)) {
      // A node without an alias is counted here and not again as standing below another, so the
      // two counts never overlap.
      list(listed, count++, node_named(n));
    } else if (n.nodeid != graph.root.nodeid && !prepared.shown_key(n.nodeid.view())) {
      // An aliased node can have no key in the tree for other reasons; it is counted only if a
      // node that hides it is found.
      if (const graph::StaticNode* above = prepared.hidden_by(n.nodeid.view()))
        list(listed_below, below++, node_named(n) + " below " + node_named(*above));
    }
  }
  if (count == 0 && below == 0) return std::nullopt;
  const auto more = [&](std::size_t n) { return n > kNamed ? " and " + std::to_string(n - kNamed) + " more" : ""; };
  std::string out = "Graph " + graph_named(graph) + " has ";
  if (count > 0) {
    out += std::to_string(count) + " data-bearing node" + (count == 1 ? "" : "s") + " without an alias: " + listed +
           more(count);
    if (below > 0) out += ", and ";
  }
  if (below > 0)
    out += std::to_string(below) + " aliased data-bearing node" + (below == 1 ? "" : "s") +
           " below a node without an alias: " + listed_below + more(below);
  // The wording follows the sum, so one node of each kind already makes the plural.
  out += count + below == 1 ? "; trees are keyed by alias, so the values of this node cannot appear in trees"
                            : "; trees are keyed by alias, so the values of these nodes cannot appear in trees";
  out +=
      " (tiles-to-tree conversions leave them out, and batch_tiles_to_trees with strict=True refuses a resource "
      "that holds one); give a node an alias with " +
      std::string(kAliasRecipe);
  return out;
}

// `groups` chooses the noun, and the plural s is fixed, so the text suits counts of two or more: 3
// with groups false reads "3 values", followed by the advice to give one value.
std::string repeated_group_message(std::string_view alias, std::string_view nodegroup_id, std::size_t count,
                                   bool groups) {
  const char* what = groups ? "group" : "value";
  return "Cardinality error for '" + std::string(alias) + "': nodegroup " + std::string(nodegroup_id) +
         " has cardinality 1, but the tree gives " + std::to_string(count) + " " + what +
         "s for it under one "
         "parent; give it one " +
         what + ", not a list";
}

}  // namespace brintel::resources
