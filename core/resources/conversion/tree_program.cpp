#include "resources/conversion/tree_program.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>

#include "json/flat_objects.hpp"
#include "resources/conversion/pseudo_value_core.hpp"
#include "resources/conversion/tile_places.hpp"
#include "resources/conversion/tiles_to_tree_walk.hpp"
#include "type_serialization/type_serialization.hpp"
#include "util/position_index.hpp"
#include "util/same_bytes.hpp"
#include "util/spare_block.hpp"
#include "util/stack_guard.hpp"

namespace brintel::resources {

namespace {

using Node = TreeProgram::Node;
constexpr std::uint32_t kNone = TreeProgram::kNone;

// The values of a resource's tiles over the graph's tree plan as the tree
// walk reads them (see tiles_to_tree_walk.hpp): a node's values are the tiles of its
// nodegroup, filtered for a parent as the pseudo lists filter them
// (matches_tile_filter), a tile-less grouping node standing where the plan
// places one. A value's own value is the text of the tile's value.
class TableSource {
 public:
  struct Value {
    const PreparedNode* node;
    std::uint32_t tile;  // a position in the table; kNone: without a tile
  };
  using Found = std::uint32_t;  // a tile, or kNone for a tile-less value
  struct Parent {
    std::uint32_t tile;
    bool has_id;
    const std::optional<InlineText>* group;
  };
  // The text of a tile's value as it stands, and its first entry on the tape.
  struct Raw {
    std::string_view text;
    std::size_t entry = 0;
  };
  using Own = tree_walk::OwnValue<Raw>;

  TableSource(const TileTable& table, const PreparedGraph& graph)
      : table_(table), plan_(*graph.tree_plan()), options_(type_serialization::SerializationOptions::tile_data()) {}

  tree_walk::Shape shape(const Value& v) const {
    if (plan_.semantic[v.node->alias_index]) return tree_walk::Shape::Semantic;
    return v.node->children->empty() ? tree_walk::Shape::Leaf : tree_walk::Shape::Merged;
  }
  // A graph with a tree plan has a semantic root.
  static tree_walk::Shape root_shape(const Value&) { return tree_walk::Shape::Semantic; }
  static Value inner(const Value& v) { return v; }
  static const std::vector<const PreparedNode*>& children(const Value& v) { return *v.node->walk->children; }
  static Value value(const PreparedNode& child, Found tile) { return Value{&child, tile}; }

  Parent parent(const Value& v) const {
    // Whether the tile has an id, from the table's block of ids held: the
    // tile itself, far away in a large resource, is read only where its id
    // is looked up.
    const bool has_id = v.tile != kNone && (table_.tile_ids[v.tile] & TileTable::kHasTileId);
    return Parent{v.tile, has_id, &v.node->node->nodegroup_id};
  }

  bool match(const Parent& parent, const PreparedNode& child, std::vector<Found>& found, bool& single) {
    const std::uint32_t a = child.alias_index;
    single = child.single;
    if (table_.tileless[a]) {
      // A grouping node without a tile belongs under a parent without one.
      if (parent.has_id) return false;
      single = table_.tileless[a] == 1;
      found.push_back(kNone);
      return true;
    }
    const std::uint32_t group = plan_.alias_group[a];
    if (group == kNone || table_.group_empty(group)) return false;
    const std::size_t base = found.size();
    if (parent.tile != kNone && table_.tile_group[parent.tile] == group)
      match_own(group, parent.tile, parent.has_id, single, found);
    else
      match_group(group, parent.tile, parent.has_id, *child.node->nodegroup_id, *parent.group, single, found);
    return found.size() > base;
  }

  // Marks in `marks` (reset here) what the walk reads of the table's tiles.
  void mark_reads(ReadMarks& marks) {
    marks_ = &marks;
    marks.reset(table_.tiles.size(), [&](std::size_t i) { return table_.tiles[i].data.members().size(); });
  }
  const type_serialization::SerializationOptions& options() const { return options_; }
  void reached(const Value& v) const {
    if (marks_ && v.tile != kNone) marks_->tile(v.tile);
  }

  // Asks for what the rendering of the tiles a few places further along a
  // list of matches (found[k] on, up to `end`) reads first: in a large
  // resource the tiles of one group lie far apart, each in lines of its own,
  // and their data members elsewhere again. The tile some way ahead (its
  // data and its id), and the members of the one nearer, by then at hand.
  void fetch_ahead(const std::vector<Found>& found, std::size_t k, std::size_t end) const {
    constexpr std::size_t kFar = 4, kNear = 2;
    if (k + kFar < end && found[k + kFar] != kNone) {
      const TextTile& tile = table_.tiles[found[k + kFar]];
      __builtin_prefetch(&tile.data);
      __builtin_prefetch(&tile.tileid);
    }
    if (k + kNear < end && found[k + kNear] != kNone) {
      const std::span<const DataText> members = table_.tiles[found[k + kNear]].data.members();
      const char* first = reinterpret_cast<const char*>(members.data());
      const std::size_t bytes = std::min<std::size_t>(members.size_bytes(), 8 * 64);
      for (std::size_t line = 0; line < bytes; line += 64) __builtin_prefetch(first + line);
    }
  }

  // A node's value in tile-data form: the tile's value text itself when it
  // renders unchanged, else its rendering. Only values whose rendering
  // depends on more than their kind are read into a JSON value.
  [[gnu::always_inline]] Own own(const Value& v) const {
    Own out;
    if (v.tile == kNone) return out;
    const PreparedNode& n = *v.node;
    const DataText* member = table_.tiles[v.tile].data.find(n.node->nodeid.view(), plan_.node_key[n.alias_index]);
    if (!member) return out;
    const json::Value::Kind kind = text_kind(member->first);
    // What the datatype and the kind decide was found once for the graph.
    switch (plan_.tile_form[n.alias_index][static_cast<std::size_t>(kind)]) {
      case TreePlan::TileForm::Kept:
        out.kind = Own::Kind::Raw;
        out.raw = Raw{member->value, member->entry};
        break;
      case TreePlan::TileForm::Dropped:
        break;
      case TreePlan::TileForm::Rendered:
        rendered(n, *member, kind, out);
        break;
    }
    if (marks_)
      marks_->member(v.tile, static_cast<std::size_t>(member - table_.tiles[v.tile].data.members().data()),
                     out.kind != Own::Kind::Absent);
    return out;
  }

 private:
  // The rendering of a value whose form its kind does not decide.
  [[gnu::noinline]] void rendered(const PreparedNode& n, const DataText& member, json::Value::Kind kind,
                                  Own& out) const {
    const std::string_view datatype = n.node->datatype.view();
    // A null is known by its first byte: its text is not read again.
    json::Value parsed =
        kind == json::Value::Kind::Null ? json::Value() : json::parse(member.value).value_or(json::Value());
    if (type_serialization::unchanged_as_tile_data(datatype, parsed))
      out.made = std::move(parsed);
    else
      out.made = type_serialization::serialize_value(datatype, parsed, options_, &context_).unwrap_or(json::Value());
    if (!out.made.is_null()) out.kind = Own::Kind::Made;
  }

  // Pushes the tiles of a group a node's values stand in, filtered for a
  // parent (tile `parent`, kNone for none; `has_id`: it has a tile id), in
  // sort order; with `first_only` the first of them alone (a single value
  // shows no other), found without going through the rest, so that many
  // parents sharing one id, or many tiles without a parent, cost each parent
  // a few steps rather than a pass over all of them.
  void match_group(std::uint32_t group, std::uint32_t parent, bool has_id, const InlineText& group_id,
                   const std::optional<InlineText>& parent_group, bool first_only, std::vector<std::uint32_t>& found) {
    static const std::optional<InlineText> kNoId;
    const std::span<const std::uint32_t> list = table_.group(group);
    const bool orphans = has_id && parent_group && group_id != *parent_group;
    if (list.size() <= tree_walk::kScannedList) {
      const std::optional<InlineText>& parent_tile_id = has_id ? table_.tiles[parent].tileid : kNoId;
      for (std::uint32_t t : list) {
        const TextTile& tile = table_.tiles[t];
        if (stands_under_ids(tile.tileid, tile.parenttile_id, parent_tile_id, orphans, parent != kNone)) {
          found.push_back(t);
          if (first_only) return;
        }
      }
      return;
    }
    GroupIndex& index = indexed(group);
    const TilePlaces::Parent under{has_id ? std::optional(table_.tiles[parent].tileid->view()) : std::nullopt,
                                   parent != kNone, orphans};
    if (has_id) hashed(index);
    if (first_only) {
      if (const std::uint32_t place = index.places.first_under(under); place != kNone) found.push_back(list[place]);
      return;
    }
    // Places in the group's run: ascending, they give the tiles in sort order.
    const std::size_t start = found.size();
    index.places.under(under, found, TilePlaces::all);
    for (auto it = found.begin() + static_cast<std::ptrdiff_t>(start); it != found.end(); ++it) *it = list[*it];
  }

  // Pushes the tiles of the parent tile's own group that stand under it
  // (stands_under_own), in sort order; with `first_only` the first alone.
  void match_own(std::uint32_t group, std::uint32_t parent, bool has_id, bool first_only,
                 std::vector<std::uint32_t>& found) {
    const std::span<const std::uint32_t> list = table_.group(group);
    const TextTile& parent_tile = table_.tiles[parent];
    if (list.size() <= tree_walk::kScannedList) {
      for (std::uint32_t t : list) {
        if (!stands_under_own(table_.tiles[t], parent_tile)) continue;
        found.push_back(t);
        if (first_only) return;
      }
      return;
    }
    GroupIndex& index = indexed(group);
    if (has_id) hashed(index);
    // Without an id, or when no tile of the group names a tile of the group
    // as parent: the parent tile alone.
    if (!has_id || index.places.childless()) {
      found.push_back(parent);
      return;
    }
    const std::size_t start = found.size();
    index.places.under_own(place_of(index, parent), parent_tile.tileid->view(), found, TilePlaces::all);
    for (auto it = found.begin() + static_cast<std::ptrdiff_t>(start); it != found.end(); ++it) *it = list[*it];
    if (first_only && found.size() > start + 1) found.resize(start + 1);
  }

  // A group's tiles by their ids, named by their place in the group's run
  // (its sort order): the places without a tile id and without a parent
  // from the table's block of which ids each tile holds, not from the tiles
  // themselves; the ids when a lookup by id first needs them.
  struct GroupIndex {
    std::uint32_t group = kNone;
    TilePlaces places;
    // (tile, its place in the group's run), ascending: made by the first place_of.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> places_by_tile;
  };
  // The place of `tile`, a tile of the group, in the group's run: found by
  // search, as many tiles of the group may share the tile's id.
  std::uint32_t place_of(GroupIndex& index, std::uint32_t tile) const {
    if (index.places_by_tile.empty()) {
      const std::span<const std::uint32_t> run = table_.group(index.group);
      index.places_by_tile.reserve(run.size());
      for (std::uint32_t place = 0; place < run.size(); ++place) index.places_by_tile.emplace_back(run[place], place);
      std::sort(index.places_by_tile.begin(), index.places_by_tile.end());
    }
    return std::lower_bound(index.places_by_tile.begin(), index.places_by_tile.end(), std::pair(tile, 0u))->second;
  }
  GroupIndex& indexed(std::uint32_t group) {
    // Few groups are long enough to want one: looked up by a scan.
    for (GroupIndex& made : indices_)
      if (made.group == group) return made;
    GroupIndex& index = indices_.emplace_back();
    index.group = group;
    const std::span<const std::uint32_t> run = table_.group(group);
    for (std::uint32_t place = 0; place < run.size(); ++place) {
      const std::uint8_t ids = table_.tile_ids[run[place]];
      index.places.add(place, ids & TileTable::kHasTileId, ids & TileTable::kHasParent);
    }
    return index;
  }
  static constexpr std::uint32_t kIdsAhead = 8;
  void hashed(GroupIndex& index) {
    if (index.places.ids_indexed()) return;
    const std::span<const std::uint32_t> run = table_.group(index.group);
    std::vector<IdIndex::Keyed> by_tileid, by_parent;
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
      if (tile.tileid) by_tileid.push_back(IdIndex::keyed(tile.tileid->view(), place));
      if (tile.parenttile_id) by_parent.push_back(IdIndex::keyed(tile.parenttile_id->view(), place));
    }
    index.places.index_ids(by_tileid, by_parent);
  }

  // The kind of the value a checked JSON text holds, from its first byte.
  static json::Value::Kind text_kind(char first) {
    using Kind = json::Value::Kind;
    switch (first) {
      case '{':
        return Kind::Object;
      case '[':
        return Kind::Array;
      case '"':
        return Kind::String;
      case 't':
      case 'f':
        return Kind::Bool;
      case 'n':
        return Kind::Null;
      default:
        return Kind::F64;
    }
  }

  const TileTable& table_;
  ReadMarks* marks_ = nullptr;
  const TreePlan& plan_;
  const type_serialization::SerializationOptions options_;
  const type_serialization::SerializationContext context_ = type_serialization::SerializationContext::empty();
  std::vector<GroupIndex> indices_;  // made when first needed (none made while one is in use)
};
static_assert(tree_walk::TileSource<TableSource>);

// Records the walk's output as a tree program; the sinks below keep each
// source's own values their way.
class ProgramSink {
 public:
  using Item = std::uint32_t;  // a node of the program; kNone for none
  using Member = tree_walk::Member<Item>;

  explicit ProgramSink(TreeProgram& out) : out_(out) {}

  static Item none() { return kNone; }
  static bool present(Item i) { return i != kNone; }
  static bool open() { return true; }
  static bool open_list() { return true; }
  static void cancel() {}
  bool text(const std::string& text, Item& item) {
    out_.texts.push_back(text);
    item = add(Node{Node::Kind::Text, kNone, static_cast<std::uint32_t>(out_.texts.size() - 1), 0, nullptr});
    return true;
  }
  bool list(std::span<Item> items, Item& item) {
    if (items.empty()) return true;
    const auto at = static_cast<std::uint32_t>(out_.children.size());
    out_.children.insert(out_.children.end(), items.begin(), items.end());
    item = add(Node{Node::Kind::Array, kNone, at, static_cast<std::uint32_t>(items.size()), nullptr});
    return true;
  }
  bool object(std::span<Member> members, Item& item) {
    const auto at = static_cast<std::uint32_t>(out_.children.size());
    for (const Member& m : members) {
      out_.nodes[m.item].key = m.key_id;
      out_.children.push_back(m.item);
    }
    item = add(Node{Node::Kind::Object, kNone, at, static_cast<std::uint32_t>(members.size()), nullptr});
    return true;
  }

 protected:
  [[gnu::noinline]] Item made(json::Value&& value) { return value_node(&out_.values.emplace_front(std::move(value))); }
  Item value_node(const json::Value* value) { return add(Node{Node::Kind::Value, kNone, 0, 0, value}); }
  Item add(const Node& node) {
    out_.nodes.push_back(node);
    return static_cast<Item>(out_.nodes.size() - 1);
  }

  TreeProgram& out_;
};

// Of a tile table: a tile value's text kept as it stands, a made value kept
// by the program.
class TableProgramSink : public ProgramSink {
 public:
  static constexpr bool kKeepsStacks = true;
  // A tile table's root is semantic: never an object to reopen.
  static constexpr bool kReopens = false;

  using ProgramSink::ProgramSink;

  [[gnu::always_inline]] bool own(TableSource::Own&& own, Item& item) {
    if (own.kind == TableSource::Own::Kind::Raw) {
      out_.json.push_back(own.raw.text);
      out_.entries.push_back(own.raw.entry);
      item = add(Node{Node::Kind::Json, kNone, static_cast<std::uint32_t>(out_.json.size() - 1), 0, nullptr});
    } else if (own.kind == TableSource::Own::Kind::Made) {
      item = made(std::move(own.made));
    }
    return true;
  }
};
static_assert(tree_walk::TreeSink<TableProgramSink, TableSource::Own>);

// Of a pseudo cache: a stored value pointed at where it stands in the cache,
// a made value kept by the program.
class CacheProgramSink : public ProgramSink {
 public:
  static constexpr bool kKeepsStacks = false;
  static constexpr bool kReopens = true;

  CacheProgramSink(TreeProgram& out, const PreparedGraph& graph) : ProgramSink(out), graph_(graph) {}

  bool own(PseudoSource::Own&& own, Item& item) {
    if (own.kind == PseudoSource::Own::Kind::Raw)
      item = value_node(own.raw);
    else if (own.kind == PseudoSource::Own::Kind::Made)
      item = made(std::move(own.made));
    return true;
  }
  bool is_object(Item item) const {
    if (item == kNone) return false;
    const Node& n = out_.nodes[item];
    return n.kind == Node::Kind::Object || (n.kind == Node::Kind::Value && n.value->is_object());
  }
  // Hands back the members of an object node, or of a value's object, each
  // member of the value a node of its own under a given key.
  template <class Push>
  bool reopen(Item& item, Push&& push) {
    const Node n = out_.nodes[item];
    item = kNone;
    if (n.kind == Node::Kind::Value) {
      for (const json::Member& m : *n.value->as_object()) {
        out_.given.push_back(m.key);
        push(m.key, TreeProgram::kGiven + static_cast<std::uint32_t>(out_.given.size() - 1), value_node(&m.value));
      }
      return true;
    }
    for (std::uint32_t k = 0; k < n.count; ++k) {
      const std::uint32_t child = out_.children[n.first + k];
      const std::uint32_t key = out_.nodes[child].key;
      push(key_text(key), key, child);
    }
    return true;
  }

 private:
  std::string_view key_text(std::uint32_t key) const {
    if (key >= TreeProgram::kGiven) return out_.given[key - TreeProgram::kGiven];
    if (key >= TreeProgram::kFixed) return TreeProgram::kFixedKeys[key - TreeProgram::kFixed];
    return graph_.alias_node(key).node->alias->view();
  }

  const PreparedGraph& graph_;
};
static_assert(tree_walk::TreeSink<CacheProgramSink, PseudoSource::Own>);

}  // namespace

TreeProgram tree_program(const TileTable& table, const PreparedGraph& graph, const StaticResourceMetadata& meta,
                         const std::string& resource_id, const std::string& graph_id, ReadMarks* marks) {
  TreeProgram out;
  // Every tile value gives at most one node; containers, resource-level
  // members and tile-less grouping nodes come on top.
  const std::size_t values = table.values.size();
  out.nodes.reserve(values + values / 2 + 16);
  out.children.reserve(values + values / 2 + 16);
  out.json.reserve(values);
  out.entries.reserve(values);
  out.texts.reserve(TreeProgram::kFixedKeys.size());
  TableSource source(table, graph);
  if (marks) source.mark_reads(*marks);
  TableProgramSink sink(out);
  tree_walk::TilesToTreeWalk<TableSource, TableProgramSink> walk(source, sink);
  const tree_walk::RootFields fields{meta, resource_id, graph_id};
  (void)walk.tree(TableSource::Value{&graph.root(), kNone}, fields, out.root);
  return out;
}

TreeProgram tree_program(const RootedCache& rooted, const PreparedGraph& graph, const StaticResourceMetadata& meta,
                         ReadMarks* marks) {
  TreeProgram out;
  // Every value of the cache gives at most one node; containers and
  // resource-level members come on top.
  std::size_t values = 0;
  for (const auto& [alias, list] : rooted.cache) values += list.values.size();
  out.nodes.reserve(values + values / 2 + 16);
  out.children.reserve(values + values / 2 + 16);
  PseudoSource source(rooted.cache, graph);
  if (marks) source.mark_reads(*marks, rooted.in_order);
  CacheProgramSink sink(out, graph);
  tree_walk::TilesToTreeWalk<PseudoSource, CacheProgramSink> walk(source, sink);
  const tree_walk::RootFields fields{meta, meta.resourceinstanceid, meta.graph_id};
  (void)walk.tree(&rooted.root, fields, out.root);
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
          if (key >= TreeProgram::kGiven)
            w_.op_text(json::FlatOp::KeyStr, p_.given[key - TreeProgram::kGiven]);
          else if (key >= TreeProgram::kFixed)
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
  if (program.root == kNone)
    json::FlatWriter(out).op(json::FlatOp::Null);
  else if (!flat.node(program.root))
    return false;
  tape_containers = flat.tape_containers;
  return true;
}

}  // namespace brintel::resources
