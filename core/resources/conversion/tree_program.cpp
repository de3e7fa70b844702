#include "resources/conversion/tree_program.hpp"

#include <algorithm>
#include <bit>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <span>
#include <utility>

#include "json/flat_objects.hpp"
#include "resources/conversion/pseudo_value_core.hpp"
#include "type_serialization/type_serialization.hpp"
#include "util/position_index.hpp"
#include "util/same_bytes.hpp"
#include "util/spare_block.hpp"
#include "util/stack_guard.hpp"

namespace brintel::resources {

namespace {

using Node = TreeProgram::Node;
constexpr std::uint32_t kNone = TreeProgram::kNone;

// Lists up to this long are filtered by a scan rather than an index.
constexpr std::size_t kScannedList = 16;

// The rendering of pseudo values (to_json_generic with tile-data options)
// over a tile table: a node's values are the tiles of its nodegroup,
// filtered for a parent as the pseudo lists filter them (matches_tile_filter).
class Walker {
 public:
  Walker(const TileTable& table, const PreparedGraph& graph, TreeProgram& out)
      : table_(table), plan_(*graph.tree_plan()), out_(out),
        options_(type_serialization::SerializationOptions::tile_data()) {
    Stacks spare = SpareStacks::take();
    members_.swap(spare.members);
    elements_.swap(spare.elements);
    found_.swap(spare.found);
  }
  // The walk's stacks are left to the next walk on this thread (empty, with
  // their room): a thread converting resource after resource allocates none.
  ~Walker() {
    Stacks kept{std::move(members_), std::move(elements_), std::move(found_)};
    SpareStacks::give_back(kept);
  }
  Walker(const Walker&) = delete;
  Walker& operator=(const Walker&) = delete;

  // The node of `n`'s value in tile `tile` (kNone: without a tile) at render
  // depth `depth`; kNone for null.
  std::uint32_t render(const PreparedNode& n, std::uint32_t tile, std::size_t depth) {
    if (depth > kRenderDepthLimit) return kNone;
    if (plan_.semantic[n.alias_index]) {
      const std::size_t start = members_.size();
      children(n, tile, depth);
      return object(start);
    }
    if (!n.children->empty()) return merged(n, tile, depth);
    return own(n, tile);
  }

  // Pushes the members of the children of `n`'s value in tile `tile`.
  void children(const PreparedNode& n, std::uint32_t tile, std::size_t depth) {
    // Whether the tile has an id, from the table's block of ids held: the
    // tile itself, far away in a large resource, is read only where its id
    // is looked up.
    const bool has_id = tile != kNone && (table_.tile_ids[tile] & TileTable::kHasTileId);
    const std::optional<InlineText>& parent_group = n.node->nodegroup_id;
    // The matching tiles of each child, on the walk's one stack from `base`.
    const std::size_t base = found_.size();
    for (const PreparedNode* child : *n.walk->children) {
      const std::uint32_t a = child->alias_index;
      bool single = child->single;
      found_.resize(base);
      if (table_.tileless[a]) {
        // A grouping node without a tile belongs under a parent without one.
        if (has_id) continue;
        single = table_.tileless[a] == 1;
        found_.push_back(kNone);
      } else {
        const std::uint32_t group = plan_.alias_group[a];
        if (group == kNone || table_.group_empty(group)) continue;
        match(group, tile, has_id, *child->node->nodegroup_id, parent_group, single);
        if (found_.size() == base) continue;
      }
      const std::size_t end = found_.size();
      std::uint32_t item = kNone;
      if (single) {
        item = render(*child, found_[base], depth + 1);
      } else {
        const std::size_t start = elements_.size();
        for (std::size_t k = base; k < end; ++k) {
          fetch_ahead(k, end);
          if (const std::uint32_t v = render(*child, found_[k], depth + 1); v != kNone) elements_.push_back(v);
        }
        if (elements_.size() > start) item = array(start);
      }
      if (item != kNone) push(child->node->alias->view(), a, item);
    }
    found_.resize(base);
  }

  // A member whose key is fixed and whose value is a text.
  void push_text(std::size_t fixed, const std::string& text) {
    out_.texts.push_back(text);
    push(TreeProgram::kFixedKeys[fixed], TreeProgram::kFixed + static_cast<std::uint32_t>(fixed),
         add(Node{Node::Kind::Text, kNone, static_cast<std::uint32_t>(out_.texts.size() - 1), 0, nullptr}));
  }

  // The object of the members from `start` to the top, sorted by key bytes,
  // the last of equal keys kept (as a JSON object keeps them).
  std::uint32_t object(std::size_t start) {
    auto first = members_.begin() + static_cast<std::ptrdiff_t>(start);
    const auto less = [](const Member& a, const Member& b) {
      return util::less_by_prefix(a.prefix, a.key, b.prefix, b.key);
    };
    if (!std::is_sorted(first, members_.end(), less)) std::stable_sort(first, members_.end(), less);
    const auto at = static_cast<std::uint32_t>(out_.children.size());
    for (auto it = first; it != members_.end(); ++it) {
      if (it + 1 != members_.end() && (it + 1)->prefix == it->prefix && (it + 1)->key == it->key) continue;
      out_.nodes[it->node].key = it->key_id;
      out_.children.push_back(it->node);
    }
    members_.resize(start);
    return add(Node{Node::Kind::Object, kNone, at, static_cast<std::uint32_t>(out_.children.size() - at), nullptr});
  }

 private:
  struct Member {
    std::string_view key;
    std::uint64_t prefix;  // util::order_prefix of the key
    std::uint32_t key_id;
    std::uint32_t node;
  };

  // Asks for what the rendering of the tiles a few places further along a
  // list of matches (found_[k] on, up to `end`) reads first: in a large
  // resource the tiles of one group lie far apart, each in lines of its own,
  // and their data members elsewhere again. The tile some way ahead (its
  // data and its id), and the members of the one nearer, by then at hand.
  void fetch_ahead(std::size_t k, std::size_t end) const {
    constexpr std::size_t kFar = 4, kNear = 2;
    if (k + kFar < end) {
      const TextTile& tile = table_.tiles[found_[k + kFar]];
      __builtin_prefetch(&tile.data);
      __builtin_prefetch(&tile.tileid);
    }
    if (k + kNear < end) {
      const std::span<const DataText> members = table_.tiles[found_[k + kNear]].data.members();
      const char* first = reinterpret_cast<const char*>(members.data());
      const std::size_t bytes = std::min<std::size_t>(members.size_bytes(), 8 * 64);
      for (std::size_t line = 0; line < bytes; line += 64) __builtin_prefetch(first + line);
    }
  }

  std::uint32_t add(const Node& node) {
    out_.nodes.push_back(node);
    return static_cast<std::uint32_t>(out_.nodes.size() - 1);
  }

  void push(std::string_view key, std::uint32_t key_id, std::uint32_t node) {
    members_.push_back(Member{key, util::order_prefix(key), key_id, node});
  }

  std::uint32_t value(const json::Value* v) {
    if (!v || v->is_null()) return kNone;
    return add(Node{Node::Kind::Value, kNone, 0, 0, v});
  }

  std::uint32_t array(std::size_t start) {
    const auto at = static_cast<std::uint32_t>(out_.children.size());
    out_.children.insert(out_.children.end(), elements_.begin() + static_cast<std::ptrdiff_t>(start), elements_.end());
    elements_.resize(start);
    return add(Node{Node::Kind::Array, kNone, at, static_cast<std::uint32_t>(out_.children.size() - at), nullptr});
  }

  // Pushes the tiles of a group a node's values stand in, filtered for a
  // parent (tile `parent`, kNone for none; `has_id`: it has a tile id), in
  // sort order; with `first_only` the first of them alone (a single value
  // shows no other), found without going through the rest, so that many
  // parents sharing one id, or many tiles without a parent, cost each parent
  // a few steps rather than a pass over all of them.
  void match(std::uint32_t group, std::uint32_t parent, bool has_id, const InlineText& group_id,
             const std::optional<InlineText>& parent_group, bool first_only) {
    static const std::optional<InlineText> kNoId;
    const std::span<const std::uint32_t> list = table_.group(group);
    const bool orphans = has_id && parent_group && group_id != *parent_group;
    if (list.size() <= kScannedList) {
      const std::optional<InlineText>& parent_tile_id = has_id ? table_.tiles[parent].tileid : kNoId;
      for (std::uint32_t t : list) {
        const TextTile& tile = table_.tiles[t];
        if (tile.tileid == parent_tile_id || tile.parenttile_id == parent_tile_id ||
            (orphans && !tile.parenttile_id)) {
          found_.push_back(t);
          if (first_only) return;
        }
      }
      return;
    }
    const std::size_t start = found_.size();
    GroupIndex& index = indexed(group);
    const auto places_to_tiles = [&] {
      for (auto it = found_.begin() + static_cast<std::ptrdiff_t>(start); it != found_.end(); ++it) *it = list[*it];
    };
    // The least place of ascending lists, kNone when all are empty.
    const auto least = [](std::initializer_list<std::span<const std::uint32_t>> lists) {
      std::uint32_t out = kNone;
      for (const std::span<const std::uint32_t> l : lists)
        if (!l.empty()) out = std::min(out, l.front());
      return out;
    };
    const auto push_least = [&](std::initializer_list<std::span<const std::uint32_t>> lists) {
      if (const std::uint32_t place = least(lists); place != kNone) found_.push_back(list[place]);
    };
    if (!has_id) {
      if (first_only) {
        push_least({index.no_tileid, index.no_parent});
        return;
      }
      // Both lists hold places in the group's run in ascending order: their
      // union, in one pass, gives the tiles in sort order.
      std::set_union(index.no_tileid.begin(), index.no_tileid.end(), index.no_parent.begin(), index.no_parent.end(),
                     std::back_inserter(found_));
      places_to_tiles();
      return;
    }
    hashed(index);
    // A node of the parent tile's own group: that tile alone, when no other
    // tile of the group has its id or names a tile of the group as parent.
    if (!orphans && index.alone_with_own_id && parent != kNone && table_.tile_group[parent] == group) {
      found_.push_back(parent);
      return;
    }
    const std::string_view id(*table_.tiles[parent].tileid);
    const std::uint64_t hash = util::hash_text(id);
    const std::span<const std::uint32_t> with_id = index.by_tileid.find(hash, id);
    const std::span<const std::uint32_t> children = index.by_parent.find(hash, id);
    if (first_only) {
      const std::span<const std::uint32_t> unparented = orphans ? std::span<const std::uint32_t>(index.no_parent)
                                                                 : std::span<const std::uint32_t>();
      push_least({with_id, children, unparented});
      return;
    }
    // Places in the group's run, each list ascending: their union gives the
    // tiles in sort order (a tile whose parent is its own id is in both).
    std::set_union(with_id.begin(), with_id.end(), children.begin(), children.end(), std::back_inserter(found_));
    if (orphans && !index.no_parent.empty()) {
      // The tiles without a parent, already in order, merged in.
      const std::ptrdiff_t matched = static_cast<std::ptrdiff_t>(found_.size() - start);
      found_.insert(found_.end(), index.no_parent.begin(), index.no_parent.end());
      const auto from = found_.begin() + static_cast<std::ptrdiff_t>(start);
      std::inplace_merge(from, from + matched, found_.end());
      found_.erase(std::unique(from, found_.end()), found_.end());
    }
    places_to_tiles();
  }

  // A group's tiles without a tile id and without a parent (kept lists,
  // from the table's block of which ids each tile holds, not from the tiles
  // themselves), and, made when a lookup by id first needs them, its tiles
  // by tile id and by parent tile id: one block each, however many tiles, in
  // buckets by a hash of the id's whole text (as many buckets as ids, or
  // more). A bucket lists the distinct ids that fall in it, each with its
  // tiles in one ascending run: a lookup reads a few ids of one bucket,
  // however many tiles share an id, and ids are told apart without reading
  // their texts again, which lie all over a large resource, even where they
  // share long beginnings. Made in two passes over the ids, with no sort.
  // Tiles are named by their place in the group's run (its sort order).
  struct Keyed {
    std::uint64_t hash;  // util::hash_text of the key
    std::string_view key;
    std::uint32_t tile;  // the place in the group's run
  };
  struct Buckets {
    struct Key {
      std::uint64_t hash;
      std::string_view key;
      std::uint32_t next;   // the next key of the bucket, kNone at its end
      std::uint32_t first;  // its places are places[first, first + count)
      std::uint32_t count;
    };
    std::uint64_t mask = 0;
    std::vector<std::uint32_t> heads;  // bucket -> its first key, kNone when empty
    std::vector<Key> keys;
    std::vector<std::uint32_t> places;

    void build(const std::vector<Keyed>& keyed) {
      mask = std::bit_ceil(std::max<std::size_t>(keyed.size(), 1)) - 1;
      heads.assign(mask + 1, kNone);
      keys.clear();
      std::vector<std::uint32_t> key_of(keyed.size());
      for (std::size_t i = 0; i < keyed.size(); ++i) {
        const Keyed& k = keyed[i];
        std::uint32_t& head = heads[k.hash & mask];
        std::uint32_t at = head;
        while (at != kNone && !(keys[at].hash == k.hash && keys[at].key == k.key)) at = keys[at].next;
        if (at == kNone) {
          at = static_cast<std::uint32_t>(keys.size());
          keys.push_back(Key{k.hash, k.key, head, 0, 0});
          head = at;
        }
        ++keys[at].count;
        key_of[i] = at;
      }
      std::uint32_t end = 0;
      for (Key& key : keys) {
        key.first = end;
        end += key.count;
        key.count = 0;
      }
      // In the order given (ascending places), so each key's run ascends.
      places.resize(keyed.size());
      for (std::size_t i = 0; i < keyed.size(); ++i) {
        Key& key = keys[key_of[i]];
        places[key.first + key.count++] = keyed[i].tile;
      }
    }
    // The places of the tiles with id `key` (of hash `hash`), ascending.
    std::span<const std::uint32_t> find(std::uint64_t hash, std::string_view key) const {
      if (heads.empty()) return {};
      for (std::uint32_t at = heads[hash & mask]; at != kNone; at = keys[at].next) {
        const Key& k = keys[at];
        if (k.hash == hash && k.key == key) return std::span<const std::uint32_t>(places).subspan(k.first, k.count);
      }
      return {};
    }
  };
  struct GroupIndex {
    std::uint32_t group = kNone;
    std::vector<std::uint32_t> no_tileid, no_parent;  // places in the group's run, ascending
    bool hashed = false;  // by_tileid, by_parent and alone_with_own_id made
    Buckets by_tileid, by_parent;
    // No two tiles of the group have the same id, and none has a tile of the
    // group as parent: a tile of the group is the only one matching its id.
    bool alone_with_own_id = true;
  };
  static Keyed keyed(std::string_view key, std::uint32_t tile) { return Keyed{util::hash_text(key), key, tile}; }
  GroupIndex& indexed(std::uint32_t group) {
    // Few groups are long enough to want one: looked up by a scan.
    for (GroupIndex& made : indices_)
      if (made.group == group) return made;
    GroupIndex& index = indices_.emplace_back();
    index.group = group;
    const std::span<const std::uint32_t> run = table_.group(group);
    for (std::uint32_t place = 0; place < run.size(); ++place) {
      const std::uint8_t ids = table_.tile_ids[run[place]];
      if (!(ids & TileTable::kHasTileId)) index.no_tileid.push_back(place);
      if (!(ids & TileTable::kHasParent)) index.no_parent.push_back(place);
    }
    return index;
  }
  static constexpr std::uint32_t kIdsAhead = 8;
  void hashed(GroupIndex& index) {
    if (index.hashed) return;
    index.hashed = true;
    const std::span<const std::uint32_t> run = table_.group(index.group);
    std::vector<Keyed> by_tileid, by_parent;
    by_tileid.reserve(run.size());
    by_parent.reserve(run.size());
    for (std::uint32_t place = 0; place < run.size(); ++place) {
      // The run's tiles lie far apart in a large resource: their ids are
      // asked for some tiles ahead.
      if (place + kIdsAhead < run.size()) {
        const TextTile& ahead = table_.tiles[run[place + kIdsAhead]];
        __builtin_prefetch(&ahead.tileid);
        __builtin_prefetch(&ahead.parenttile_id);
      }
      const TextTile& tile = table_.tiles[run[place]];
      if (tile.tileid) by_tileid.push_back(keyed(tile.tileid->view(), place));
      if (tile.parenttile_id) by_parent.push_back(keyed(tile.parenttile_id->view(), place));
    }
    index.by_tileid.build(by_tileid);
    index.by_parent.build(by_parent);
    for (const Buckets::Key& k : index.by_tileid.keys)
      if (k.count >= 2) index.alone_with_own_id = false;
    for (const Buckets::Key& k : index.by_parent.keys)
      if (!index.by_tileid.find(k.hash, k.key).empty()) index.alone_with_own_id = false;
  }

  // The node of a node's value in tile-data form (kNone for null): the
  // tile's value text itself when it renders unchanged, else its rendering,
  // kept by the program. Only values whose rendering depends on more than
  // their kind are read into a JSON value.
  std::uint32_t own(const PreparedNode& n, std::uint32_t tile) {
    if (tile == kNone) return kNone;
    const DataText* member = table_.tiles[tile].data.find(n.node->nodeid.view(), plan_.node_key[n.alias_index]);
    if (!member) return kNone;
    const std::string_view* text = &member->value;
    const json::Value::Kind kind = text_kind(member->first);
    // What the datatype and the kind decide was found once for the graph.
    switch (plan_.tile_form[n.alias_index][static_cast<std::size_t>(kind)]) {
      case TreePlan::TileForm::Kept:
        out_.json.push_back(*text);
        out_.entries.push_back(member->entry);
        return add(Node{Node::Kind::Json, kNone, static_cast<std::uint32_t>(out_.json.size() - 1), 0, nullptr});
      case TreePlan::TileForm::Dropped:
        return kNone;
      case TreePlan::TileForm::Rendered:
        break;
    }
    const std::string_view datatype = n.node->datatype.view();
    // A null is known by its first byte: its text is not read again.
    static const json::Value kNull;
    const json::Value& v = kind == json::Value::Kind::Null
                               ? kNull
                               : out_.values.emplace_front(json::parse(*text).value_or(json::Value()));
    if (type_serialization::unchanged_as_tile_data(datatype, v)) return value(&v);
    return value(&out_.values.emplace_front(
        type_serialization::serialize_value(datatype, v, options_, &context_).unwrap_or(json::Value())));
  }

  // The kind of the value a checked JSON text holds, from its first byte.
  static json::Value::Kind text_kind(char first) {
    using Kind = json::Value::Kind;
    switch (first) {
      case '{': return Kind::Object;
      case '[': return Kind::Array;
      case '"': return Kind::String;
      case 't':
      case 'f': return Kind::Bool;
      case 'n': return Kind::Null;
      default: return Kind::F64;
    }
  }

  // The own value joined with the children: the bare value when the children
  // give no members, else the children's object with the value under "_"
  // unless it is null.
  std::uint32_t merged(const PreparedNode& n, std::uint32_t tile, std::size_t depth) {
    const std::uint32_t o = own(n, tile);
    const std::size_t start = members_.size();
    children(n, tile, depth);
    if (members_.size() == start && options_.flatten_empty_outer_nodes) return o;
    if (o != kNone) push(TreeProgram::kFixedKeys[0], TreeProgram::kFixed, o);
    return object(start);
  }

  const TileTable& table_;
  const TreePlan& plan_;
  TreeProgram& out_;
  const type_serialization::SerializationOptions options_;
  const type_serialization::SerializationContext context_ = type_serialization::SerializationContext::empty();
  std::vector<GroupIndex> indices_;  // made when first needed (none made while one is in use)
  std::vector<Member> members_;
  std::vector<std::uint32_t> elements_;
  std::vector<std::uint32_t> found_;

  struct Stacks {
    std::vector<Member> members;
    std::vector<std::uint32_t> elements;
    std::vector<std::uint32_t> found;
    std::size_t held_bytes() const noexcept {
      return util::held_bytes(members) + util::held_bytes(elements) + util::held_bytes(found);
    }
    void clear() noexcept {
      members.clear();
      elements.clear();
      found.clear();
    }
  };
  using SpareStacks = util::SpareBlock<Stacks, util::spare_cap::kTreeProgramWalk>;
};

}  // namespace

TreeProgram tree_program(const TileTable& table, const PreparedGraph& graph, const StaticResourceMetadata& meta,
                         const std::string& resource_id, const std::string& graph_id) {
  TreeProgram out;
  // Every tile value gives at most one node; containers, resource-level
  // members and tile-less grouping nodes come on top.
  const std::size_t values = table.values.size();
  out.nodes.reserve(values + values / 2 + 16);
  out.children.reserve(values + values / 2 + 16);
  out.json.reserve(values);
  out.entries.reserve(values);
  out.texts.reserve(TreeProgram::kFixedKeys.size());
  Walker walk(table, graph, out);
  walk.children(graph.root(), kNone, 0);
  // The resource-level members, after the node members: they replace node
  // members of the same key.
  walk.push_text(1, resource_id);
  walk.push_text(2, graph_id);
  if (const std::string* s = meta.descriptor_text("name")) walk.push_text(3, *s);
  if (const std::string* s = meta.descriptor_text("description")) walk.push_text(4, *s);
  if (const std::string* s = meta.descriptor_text("slug")) walk.push_text(5, *s);
  if (meta.legacyid) walk.push_text(6, *meta.legacyid);
  out.root = walk.object(0);
  return out;
}

namespace {

// Writes the objects of a program's nodes as the replay of the program
// makes them (python/tree_objects.cpp): false when the stack has no room
// for a value nested this deep, the run then left unfinished.
class FlatTree {
 public:
  FlatTree(const TreeProgram& p, const json::ValueTape& tape, std::string& out) : p_(p), tape_(tape), w_(out) {}

  std::size_t tape_containers = 0;

  bool node(std::uint32_t i) {
    const Node& n = p_.nodes[i];
    switch (n.kind) {
      case Node::Kind::Value:
        return value(*n.value);
      case Node::Kind::Text:
        w_.op_text(json::FlatOp::Str, p_.texts[n.first]);
        return true;
      case Node::Kind::Json: {
        std::size_t at = p_.entries[n.first];
        return tape_value(at);
      }
      case Node::Kind::Array:
        if (!util::stack_room()) return false;
        w_.op_u32(json::FlatOp::List, n.count);
        for (std::uint32_t k = 0; k < n.count; ++k)
          if (!node(p_.children[n.first + k])) return false;
        return true;
      case Node::Kind::Object:
        if (!util::stack_room()) return false;
        w_.op_u32(json::FlatOp::Dict, n.count);
        for (std::uint32_t k = 0; k < n.count; ++k) {
          const std::uint32_t child = p_.children[n.first + k];
          const std::uint32_t key = p_.nodes[child].key;
          if (key >= TreeProgram::kFixed)
            w_.key_fixed(static_cast<std::uint8_t>(key - TreeProgram::kFixed));
          else
            w_.op_u32(json::FlatOp::KeyAlias, key);
          if (!node(child)) return false;
        }
        return true;
    }
    return false;
  }

 private:
  // A value of the program's own, as json_to_python makes it.
  bool value(const json::Value& v) { return json::write_value(w_, v); }

  // The value at entry `i` of the tape, which is moved past it; strings and
  // keys shared, as the tape's objects are made.
  bool tape_value(std::size_t& i) { return json::write_tape_value(w_, tape_, i, tape_containers); }

  const TreeProgram& p_;
  const json::ValueTape& tape_;
  json::FlatWriter w_;
};

}  // namespace

bool flat_tree(const TreeProgram& program, const json::ValueTape& values, std::string& out,
               std::size_t& tape_containers) {
  FlatTree flat(program, values, out);
  if (!flat.node(program.root)) return false;
  tape_containers = flat.tape_containers;
  return true;
}

}  // namespace brintel::resources
