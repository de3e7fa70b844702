#include "resources/conversion/tree_to_tiles.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include "datatypes/datatypes.hpp"
#include "registry/registry.hpp"
#include "resources/conversion/converted_resource.hpp"
#include "resources/conversion/hidden_values.hpp"
#include "resources/conversion/pseudo_value_core.hpp"
#include "resources/conversion/tree_keys.hpp"
#include "resources/conversion/tree_tokens.hpp"
#include "resources/conversion/tree_walk.hpp"
#include "resources/descriptors/descriptor_computation.hpp"
#include "text/identifiers.hpp"
#include "text/snake_camel.hpp"
#include "text/uuid.hpp"
#include "type_coercion/type_coercion.hpp"
#include "util/spare_block.hpp"
#include "util/stack_guard.hpp"

namespace brintel::resources {

using graph::StaticNode;
using graph::StaticTile;

namespace {

StaticResource with_descriptors(std::string resourceinstanceid, std::string graph_id, std::vector<StaticTile> tiles,
                                const resources::DescriptorModel& model) {
  StaticResource r;
  resources::StaticResourceDescriptors descriptors = resources::build_descriptors(model, tiles);
  r.resourceinstance.name = descriptors.name ? *descriptors.name : resourceinstanceid;
  r.resourceinstance.descriptors = std::move(descriptors);
  r.resourceinstance.graph_id = std::move(graph_id);
  r.resourceinstance.resourceinstanceid = std::move(resourceinstanceid);
  r.tiles = std::move(tiles);
  r.tiles_loaded = true;
  return r;
}

}  // namespace

StaticResource create_static_resource(std::string resourceinstanceid, std::string graph_id,
                                      std::vector<StaticTile> tiles, const PreparedGraph& graph) {
  return with_descriptors(std::move(resourceinstanceid), std::move(graph_id), std::move(tiles), graph.descriptors());
}

StaticResource create_static_resource(std::string resourceinstanceid, std::string graph_id,
                                      std::vector<StaticTile> tiles, const graph::StaticGraph& graph) {
  return with_descriptors(std::move(resourceinstanceid), std::move(graph_id), std::move(tiles),
                          resources::DescriptorModel::of(graph));
}

namespace {

// Adds a list of values under an alias: appended to a list already there
// (whose flags stay), else inserted as a loaded list with `single`.
void add_values(PseudoCache& cache, std::string_view alias, std::vector<PseudoValueCore> values, bool single) {
  auto it = cache.find(alias);
  PseudoListCore list = PseudoListCore::from_values_with_cardinality(std::string(alias), std::move(values), single);
  if (it != cache.end())
    it->second.merge(std::move(list));
  else
    cache.emplace(std::string(alias), std::move(list));
}

const std::set<std::string_view> kReservedKeys = {"resourceinstanceid", "graph_id", "legacyid",   "_name",
                                                  "_description",       "_map_popup", "_slug"};

// Where the reference walk puts its values: the pseudo-value cache by alias,
// tiles shared by reference count, collected afterwards by
// collect_tiles.
struct PseudoSink {
  using Tile = TileHandle;
  using Value = PseudoValueCore;
  using Data = DataHandle;
  explicit PseudoSink(const std::string& id) : resource_id(id) {}
  const std::string& resource_id;
  PseudoCache cache;

  static bool has(const Tile& t) { return t != nullptr; }
  static Tile none() { return nullptr; }
  std::string_view nodegroup(const Tile& t) const { return t->nodegroup_id; }

  Tile new_tile(const StaticNode& node, const Tile& parent, std::int32_t sortorder) {
    StaticTile t = StaticTile::new_empty(node.nodegroup_id->str());
    t.tileid = text::uuid_v4().to_string();
    t.resourceinstance_id = resource_id;
    if (parent) t.parenttile_id = parent->tileid;
    t.sortorder = sortorder;
    return std::make_shared<const StaticTile>(std::move(t));
  }

  // Made mutable, so that the tile collection may move it (take_data).
  static Data data(json::Value&& v) { return std::make_shared<json::Value>(std::move(v)); }
  static Data given_data(const json::Value& v) { return std::make_shared<json::Value>(v); }
  static Value value(const PreparedNode& n, Tile tile, Data data) {
    return PseudoValueCore::from_node_and_tile(n.node, std::move(tile), std::move(data), n.children);
  }
  // The values of the visits under way (see DirectSink).
  std::vector<Value> pending;
  std::size_t open() const { return pending.size(); }
  void push(Value&& v) { pending.push_back(std::move(v)); }
  void add(const PreparedNode& n, std::size_t base) {
    std::vector<Value> values(std::make_move_iterator(pending.begin() + static_cast<std::ptrdiff_t>(base)),
                              std::make_move_iterator(pending.end()));
    pending.resize(base);
    add_values(cache, std::string_view(*n.node->alias), std::move(values), n.single);
  }
};

// Where the direct walk puts its values: tiles as small records (their
// StaticTiles are made when collected, only for the tiles reached, each
// once at its place), and the values of all aliases in one vector, each
// alias's values chained in the order added; collected afterwards by
// `collect` in the order the reference collection takes.
struct DirectSink {
  using Tile = std::uint32_t;
  static constexpr Tile kNone = 0xFFFFFFFFu;
  struct TileRecord {
    std::string_view nodegroup;  // the graph's text
    Tile parent;
    std::int32_t sortorder;
  };
  struct Value {
    const PreparedNode* node;
    Tile tile;
    bool has_data;
    json::Value data;
    // The data is this value of the tree as it stands (`data` stays null).
    const json::Value* given;
    // The data is the value at this entry of the leaf tape, as it stands
    // (`data` stays null); else json::ValueTape::kNoEntry.
    std::size_t entry;
  };
  // A value added: what the collection walks (kept apart from the data, so
  // that following an alias's values through a large tree reads little).
  struct Added {
    const PreparedNode* node;
    Tile tile;
    std::uint32_t next;  // the alias's next value
    bool has_data;
  };
  struct AddedData {
    json::Value value;
    const json::Value* given;
    std::size_t entry;
  };
  struct Data {
    bool has = false;
    json::Value value;
    const json::Value* given = nullptr;
    std::size_t entry = json::ValueTape::kNoEntry;
  };
  struct Chain {
    std::uint32_t first = kNone;
    std::uint32_t last = kNone;
  };

  // The sink's lists and the collection's, empty; their room is kept by the
  // thread from one conversion to the next (util::SpareBlock): a thread
  // converting large trees one after another reuses it rather than faulting
  // in fresh pages for each.
  struct Room {
    std::vector<TileRecord> tiles;
    std::vector<Added> values;
    std::vector<AddedData> data_of;  // by value
    // By alias index, the chain of the alias's values (first == kNone: none).
    std::vector<Chain> chains;
    // The values of the visits under way, on one stack: a visit adds its own
    // when its elements are done, after those its children added meanwhile.
    std::vector<Value> pending;
    // The collection's (see collect).
    std::vector<std::uint32_t> position, order, first, grouped, fill;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> reached;
    std::vector<char> visited;
    // By tile, its id: drawn for all the tiles at once when collected.
    std::vector<text::Uuid> ids;

    template <class R, class F>
    static void each(R& room, F&& f) {
      f(room.tiles), f(room.values), f(room.data_of), f(room.chains), f(room.pending), f(room.position),
          f(room.order), f(room.first), f(room.grouped), f(room.fill), f(room.reached), f(room.visited),
          f(room.ids);
    }
    std::size_t held_bytes() const noexcept {
      std::size_t held = 0;
      each(*this, [&](const auto& v) { held += util::held_bytes(v); });
      return held;
    }
    // Emptied, the values destroyed.
    void clear() noexcept {
      each(*this, [](auto& v) { v.clear(); });
    }
  };

  explicit DirectSink(const std::string& id) : resource_id(id) {}
  DirectSink(const DirectSink&) = delete;
  DirectSink& operator=(const DirectSink&) = delete;

  const std::string& resource_id;
  util::KeptBlock<Room, util::spare_cap::kTreeWalk> room;
  std::vector<TileRecord>& tiles = room->tiles;
  std::vector<Added>& values = room->values;
  std::vector<AddedData>& data_of = room->data_of;
  std::vector<Chain>& chains = room->chains;
  std::vector<Value>& pending = room->pending;

  static bool has(Tile t) { return t != kNone; }
  static Tile none() { return kNone; }
  std::string_view nodegroup(Tile t) const { return tiles[t].nodegroup; }

  Tile new_tile(const StaticNode& node, Tile parent, std::int32_t sortorder) {
    tiles.push_back(TileRecord{node.nodegroup_id->view(), parent, sortorder});
    return static_cast<Tile>(tiles.size() - 1);
  }

  static Data data(json::Value&& v) { return Data{true, std::move(v), nullptr}; }
  static Data given_data(const json::Value& v) { return Data{true, json::Value(), &v}; }
  static Data tape_data(std::size_t entry) { return Data{true, json::Value(), nullptr, entry}; }
  static Value value(const PreparedNode& n, Tile tile, Data data) {
    return Value{&n, tile, data.has, std::move(data.value), data.given, data.entry};
  }
  std::size_t open() const { return pending.size(); }
  void push(Value&& v) { pending.push_back(std::move(v)); }
  // Adds the values pushed since `base` under the alias of `n`.
  void add(const PreparedNode& n, std::size_t base) {
    Chain& chain = chains[n.alias_index];
    for (std::size_t i = base; i < pending.size(); ++i) {
      const auto at = static_cast<std::uint32_t>(values.size());
      Value& v = pending[i];
      values.push_back(Added{v.node, v.tile, kNone, v.has_data});
      data_of.push_back(AddedData{std::move(v.data), v.given, v.entry});
      if (chain.first == kNone)
        chain.first = at;
      else
        values[chain.last].next = at;
      chain.last = at;
    }
    pending.resize(base);
  }
};

// How the walk reads a tree parsed into a json::Value: objects with their
// keys in byte order, each once.
struct ParsedView {
  using Ref = const json::Value*;
  static constexpr bool kParsed = true;
  static bool found(Ref v) { return v != nullptr; }
  static bool is_object(Ref v) { return v->is_object(); }
  static bool is_array(Ref v) { return v->is_array(); }
  static bool is_null(Ref v) { return v->is_null(); }
  static std::size_t members(Ref v) { return v->as_object()->size(); }
  static std::size_t elements(Ref v) { return v->as_array()->size(); }
  static Ref first(Ref v) { return v->as_array()->data(); }
  static Ref next(Ref v) { return v + 1; }
  static Ref find(Ref v, std::string_view key) { return v->as_object()->find(key); }
  template <class F>
  static bool any_member(Ref v, F&& f) {
    for (const json::Member& m : *v->as_object())
      if (f(std::string_view(m.key), &m.value)) return true;
    return false;
  }
  // Calls f(key, value, match) on each member: `match` is where the
  // children the key names start among `plan`'s positions when known
  // (TreeToken::kNoMatch: none), TreeToken::kUnread when to be looked up.
  template <class F>
  static bool any_member_matched(Ref v, const WalkPlan*, F&& f) {
    return any_member(v, [&](std::string_view key, Ref m) { return f(key, m, TreeToken::kUnread); });
  }
  // Calls f(value, owned) with the value as json::Value; `owned` is null: the
  // value is the tree's, to be referred to rather than taken.
  template <class F>
  static auto with_value(Ref v, F&& f) {
    return f(*v, static_cast<json::Value*>(nullptr));
  }
  static std::size_t owned_entry() { return json::ValueTape::kNoEntry; }
};

// How the walk reads a tree's tokens: members in the text's order, a
// repeated key each time (see TreeTokens). A place is a token, or a value
// the reader read whole (a leaf, or a part of one): an entry of the tokens'
// leaf tape. The leaf's token is kept beside its entry, so that the
// elements of a token array are followed from one to the next whatever
// they hold.
struct TokenView {
  static constexpr std::size_t kNoEntry = json::ValueTape::kNoEntry;
  struct Ref {
    TreeTokens::Ref token = TreeTokens::kNone;
    std::size_t entry = kNoEntry;  // set for a leaf and within one
    friend bool operator<(const Ref& a, const Ref& b) {
      if (a.token != b.token) return a.token < b.token;
      return a.entry < b.entry;
    }
  };
  static constexpr bool kParsed = false;
  TreeTokens* tokens;
  const json::ValueTape& tape() const { return tokens->leaf_tape(); }
  // The leaf tape, for the conversion to take once the walk is done.
  json::ValueTape& tape_to_take() const { return tokens->leaf_tape(); }
  const json::ValueTape::Entry& entry(const Ref& v) const { return tape().entry(v.entry); }
  using EntryKind = json::ValueTape::Entry::Kind;

  // Token `i` as a place (past the last token: a place that is never read).
  Ref at(TreeTokens::Ref i) const {
    if (i >= tokens->size()) return Ref{i};
    return Ref{i, tokens->tape_leaf(i)};
  }
  static bool found(const Ref& v) { return v.token != TreeTokens::kNone || v.entry != kNoEntry; }
  bool is_object(const Ref& v) const {
    return v.entry != kNoEntry ? entry(v).kind == EntryKind::Object : tokens->is_object(v.token);
  }
  bool is_array(const Ref& v) const {
    return v.entry != kNoEntry ? entry(v).kind == EntryKind::Array : tokens->is_array(v.token);
  }
  bool is_null(const Ref& v) const {
    return v.entry != kNoEntry ? entry(v).kind == EntryKind::Null : tokens->is_null(v.token);
  }
  std::size_t members(const Ref& v) const {
    return v.entry != kNoEntry ? entry(v).count : tokens->at(v.token).count;
  }
  std::size_t elements(const Ref& v) const {
    return v.entry != kNoEntry ? entry(v).count : tokens->at(v.token).count;
  }
  Ref first(const Ref& v) const {
    return v.entry != kNoEntry ? Ref{TreeTokens::kNone, v.entry + 1} : at(v.token + 1);
  }
  Ref next(const Ref& v) const {
    if (v.token != TreeTokens::kNone) return at(tokens->next(v.token));
    return Ref{TreeTokens::kNone, tape().skip(v.entry)};
  }
  Ref find(const Ref& v, std::string_view key) const {
    if (v.entry != kNoEntry) {
      const std::size_t member = tape().find(v.entry, key);
      return member == kNoEntry ? Ref{} : Ref{TreeTokens::kNone, member};
    }
    const TreeTokens::Ref member = tokens->find(v.token, key);
    return member == TreeTokens::kNone ? Ref{} : at(member);
  }
  template <class F>
  bool any_member(const Ref& v, F&& f) const {
    if (v.entry != kNoEntry) {
      const json::ValueTape& t = tape();
      std::size_t i = v.entry + 1;
      for (std::uint32_t n = entry(v).count; n > 0; --n) {
        if (f(t.text(t.entry(i)), Ref{TreeTokens::kNone, i + 1})) return true;
        i = t.skip(i + 1);
      }
      return false;
    }
    return tokens->any_member(v.token, [&](std::string_view key, TreeTokens::Ref m) { return f(key, at(m)); });
  }
  template <class F>
  bool any_member_matched(const Ref& v, const WalkPlan* plan, F&& f) const {
    if (v.entry != kNoEntry || tokens->plan_of(v.token) != plan)
      return any_member(v, [&](std::string_view key, const Ref& m) { return f(key, m, TreeToken::kUnread); });
    return tokens->any_member_token(v.token, [&](const TreeToken& key, TreeTokens::Ref m) {
      return f(tokens->text(key), at(m), key.match);
    });
  }
  // A value built anew from tokens or from the tape, the caller's to take
  // (`owned_entry` then says where on the tape it stands).
  template <class F>
  auto with_value(const Ref& v, F&& f) const {
    json::Value value = v.entry != kNoEntry ? tape().value_from(v.entry) : tokens->value(v.token);
    owned_entry_ = v.entry;
    struct Reset {
      std::size_t& e;
      ~Reset() { e = kNoEntry; }
    } reset{owned_entry_};
    return f(value, &value);
  }
  // Within with_value's call: the tape entry of the value built anew, or
  // kNoEntry.
  std::size_t owned_entry() const { return owned_entry_; }
  mutable std::size_t owned_entry_ = kNoEntry;
};

// The state of one tree's walk.
template <class Sink, class View = ParsedView>
struct TreeWalk {
  using Tile = typename Sink::Tile;
  using Value = typename Sink::Value;
  using Ref = typename View::Ref;

  const PreparedGraph& graph;
  const TreeToTilesOptions& options;
  const registry::ListDatatypeSet* list_datatypes;  // null: none (a poisoned table)
  Sink sink;
  View view;

  bool is_list_datatype(std::string_view datatype) const {
    return list_datatypes && registry::list_set_contains(*list_datatypes, datatype);
  }

  static std::string node_label(const StaticNode& node) { return node.alias ? node.alias->str() : node.nodeid.str(); }

  // Coerces a value; its tile data, or none when it has none or was refused.
  // A value given back unchanged is taken when it is `owned` (or a part of
  // it), else referred to; one built anew from the leaf tape (`owned_entry`)
  // is referred to there.
  static typename Sink::Data tile_data_of(type_coercion::CoercionResult&& r, json::Value* owned,
                                          std::size_t owned_entry) {
    if (r.error) return typename Sink::Data();
    if (r.given) {
      if (!owned) return Sink::given_data(*r.given);
      if constexpr (requires { Sink::tape_data(owned_entry); })
        if (r.given == owned && owned_entry != json::ValueTape::kNoEntry) return Sink::tape_data(owned_entry);
      if (r.given == owned) return Sink::data(std::move(*owned));
      return Sink::data(json::Value(*r.given));
    }
    if (r.tile_data.is_null()) return typename Sink::Data();
    return Sink::data(std::move(r.tile_data));
  }

  // A value with children: its own value from "_".
  // What coercion makes of a value on the leaf tape, when plain there (see
  // type_coercion::unchanged_on_tape): it is then referred to there rather
  // than built. Unsure for any other value.
  type_coercion::OnTape unchanged_on_tape(const Ref& raw, const StaticNode& node) const {
    if constexpr (std::is_same_v<View, TokenView>)
      if (raw.entry != TokenView::kNoEntry)
        return type_coercion::unchanged_on_tape(node.datatype, view.tape(), raw.entry);
    return type_coercion::OnTape::Unsure;
  }

  // Strict refuses an own value that coercion refuses, as from_leaf
  // refuses the same value given bare, rather than leave the tile without it.
  json::Result<std::pair<Value, Tile>> from_object(Ref object, const PreparedNode& n, Tile shared, Tile parent,
                                                   std::int32_t sortorder) {
    Tile tile = Sink::has(shared) ? std::move(shared) : sink.new_tile(*n.node, parent, sortorder);
    typename Sink::Data data;
    const Ref own = view.find(object, "_");
    if (!View::found(own)) return std::pair{Sink::value(n, tile, std::move(data)), tile};
    if constexpr (std::is_same_v<View, TokenView>)
      if (unchanged_on_tape(own, *n.node) != type_coercion::OnTape::Unsure)
        return std::pair{Sink::value(n, tile, Sink::tape_data(own.entry)), tile};
    std::optional<std::string> refused;
    data = view.with_value(own, [&](const json::Value& v, json::Value* owned) {
      type_coercion::CoercionResult r = type_coercion::coerce_value(n.node->datatype, v, n.config.get());
      if (options.strict && r.error) refused = std::move(r.error);
      return tile_data_of(std::move(r), owned, view.owned_entry());
    });
    if (refused)
      return std::unexpected("Coercion error for '" + node_label(*n.node) + "' (" + n.node->datatype + "): " + *refused);
    return std::pair{Sink::value(n, tile, std::move(data)), tile};
  }

  // A semantic node holds no value of its own: what the walk gives it (a
  // null, or nothing with strict: see check_empty_semantic) is never refused
  // as of an unknown datatype.
  json::Result<Value> from_leaf(Ref value, const PreparedNode& n, Tile shared, Tile parent,
                                std::int32_t sortorder) {
    Ref raw = value;
    if (view.is_object(value)) {
      std::string_view read_from;
      if (const Ref own = view.find(value, "_"); View::found(own)) {
        raw = own;
        read_from = "_";
      } else if (const Ref v = view.find(value, "_value"); View::found(v)) {
        raw = v;
        read_from = "_value";
      }
      if (options.strict && !read_from.empty())
        if (auto ok = check_read_member(value, read_from, n); !ok) return std::unexpected(std::move(ok.error()));
    }
    const StaticNode& node = *n.node;
    const bool semantic = datatypes::is_semantic(node.datatype);
    auto unknown_datatype = [&]() -> json::Result<Value> {
      return std::unexpected("Unknown datatype '" + node.datatype + "' for node '" + node_label(node) +
                             "'. If this is an extension type (e.g. 'reference'), ensure the extension is "
                             "imported and skip_extensions is not set.");
    };
    if constexpr (std::is_same_v<View, TokenView>) {
      const type_coercion::OnTape unchanged = unchanged_on_tape(raw, node);
      if (unchanged != type_coercion::OnTape::Unsure) {
        if (options.strict && !options.has_extension_handlers && unchanged == type_coercion::OnTape::Passthrough &&
            !semantic)
          return unknown_datatype();
        Tile tile = Sink::has(shared) ? std::move(shared) : sink.new_tile(node, parent, sortorder);
        return Sink::value(n, std::move(tile), Sink::tape_data(raw.entry));
      }
    }
    return view.with_value(raw, [&](const json::Value& raw_value, json::Value* owned) -> json::Result<Value> {
      type_coercion::CoercionResult r = type_coercion::coerce_value(node.datatype, raw_value, n.config.get());
      if (options.strict) {
        if (r.error)
          return std::unexpected("Coercion error for '" + node_label(node) + "' (" + node.datatype + "): " + *r.error);
        if (!options.has_extension_handlers && r.passthrough && !semantic) return unknown_datatype();
      }
      Tile tile = Sink::has(shared) ? std::move(shared) : sink.new_tile(node, parent, sortorder);
      return Sink::value(n, std::move(tile), tile_data_of(std::move(r), owned, view.owned_entry()));
    });
  }

  // The first member (in key order) of an object given to a node without
  // child nodes, other than the member `read_from` that its value is read
  // from: refused, as the walk reads nothing else of the object.
  json::Result<void> check_read_member(Ref object, std::string_view read_from, const PreparedNode& n) const {
    std::optional<std::string_view> other;
    view.any_member(object, [&](std::string_view key, Ref) {
      if (key != read_from && (!other || key < *other)) other = key;
      return View::kParsed && other.has_value();
    });
    if (!other) return {};
    return std::unexpected("Field '" + std::string(*other) + "' in '" + node_label(*n.node) +
                           "' would be lost: the node's value is read from its \"" + std::string(read_from) +
                           "\" member alone; give the value without other fields");
  }

  // Whether a node is semantic and has no child nodes: it holds no value.
  static bool holds_no_value(const PreparedNode& n) {
    return n.children->empty() && datatypes::is_semantic(n.node->datatype);
  }

  // The refusal of `value`, neither an object nor null, given to a node
  // that holds no value (as its whole value, or as the element `index`).
  std::string no_value_message(Ref value, const PreparedNode& n, std::optional<std::size_t> index) const {
    std::string out = "Field '" + node_label(*n.node) + "' takes no value, not ";
    out += kind_name(value);
    if (index) out += " (element " + std::to_string(*index) + ")";
    out += ": it is a semantic node without child nodes; give it null or leave it out";
    return out;
  }

  // With `strict`, a value of a node that holds no value, refused when it
  // holds something, which would be lost: a null, an empty object, and an
  // array of those are accepted; an object's members are unknown fields.
  // `index`: the element of an array read one value per tile.
  json::Result<void> check_empty_semantic(Ref value, const PreparedNode& n,
                                          std::optional<std::size_t> index = std::nullopt) const {
    if (view.is_null(value)) return {};
    if (view.is_object(value)) return check_keys(value, *n.walk, *n.node->alias);
    if (!view.is_array(value) || index) return std::unexpected(no_value_message(value, n, index));
    const std::size_t count = view.elements(value);
    Ref element{};
    for (std::size_t i = 0; i < count; ++i) {
      element = i == 0 ? view.first(value) : view.next(element);
      if (view.is_null(element)) continue;
      if (!view.is_object(element)) return std::unexpected(no_value_message(element, n, i));
      if (auto ok = check_keys(element, *n.walk, *n.node->alias); !ok) return ok;
    }
    return {};
  }

  // The keys an element of a node with children may hold (see WalkPlan).
  using ValidKeys = resources::WalkPlan;

  // Whether a key of an element of a node with children names one of the
  // valid keys: "_" only as itself, the child aliases as the reader reads them.
  bool is_valid_key(std::string_view key, const ValidKeys& valid) const {
    if (key == "_") return valid.own_key;
    bool named = false;
    valid.each_named(key, options.from_camel, [&](std::uint32_t, tree_keys::Form) { named = true; });
    return named;
  }

  json::Result<void> check_keys(Ref object, const ValidKeys& valid, std::string_view alias) const {
    if (!options.strict) return {};
    // The first unknown key in byte order, as the parsed object lists them.
    std::optional<std::string_view> unknown;
    view.any_member(object, [&](std::string_view key, Ref) {
      if (!is_valid_key(key, valid) && (!unknown || key < *unknown)) unknown = key;
      return View::kParsed && unknown.has_value();
    });
    if (!unknown) return {};
    return std::unexpected(
        "Unknown field '" + std::string(*unknown) + "' in '" + std::string(alias) + "' - valid fields: " +
        json::quoted_texts(valid.keys, [](const std::string& k) -> std::string_view { return k; }, '{', '}'));
  }

  // Whether an object given to a node with children is the node's own value
  // written bare, as the rendering writes it when the children give nothing
  // (a language map, a URL object): a node with a value of its own, an object
  // with members, none of them a child, "_" or "_value".
  bool is_bare_own_value(Ref object, const PreparedNode& n, const ValidKeys& valid) const {
    if (datatypes::is_semantic(n.node->datatype) || view.members(object) == 0) return false;
    return !view.any_member(object,
                            [&](std::string_view key, Ref) { return key == "_value" || is_valid_key(key, valid); });
  }

  // Whether the walk reads `child` of `current` from a tree: not a top-level
  // node whose alias is a key the tree's root keeps for the resource's ids
  // (the member under it is the resource's id, and reading the tree back
  // shows the id there, never the node's value).
  bool reads(const PreparedNode& current, const PreparedNode& child) const {
    return &current != &graph.root() || !tree_walk::is_id_key(*child.node->alias);
  }

  // A member of an object read with camel-case keys that names a child: the
  // child's position, how the key names it, the member.
  struct Named {
    std::uint32_t position;
    tree_keys::Form form;
    const json::Member* member;
    // By child, each child's members in the order the reader prefers them.
    friend bool operator<(const Named& a, const Named& b) {
      if (a.position != b.position) return a.position < b.position;
      return tree_keys::read_before(a.form, a.member->key, b.form, b.member->key);
    }
  };

  // The walk of a parsed object with camel-case keys: each member looked up
  // in the plan's tables (linear in the members, whatever the node's
  // children), each child read from the member the reader prefers
  // (tree_keys::read_before). With `strict`, a member that names a child
  // but is read for none is refused.
  json::Result<void> walk_camel(const json::Object& object, const PreparedNode& current, Tile parent_tile,
                                std::size_t depth) {
    const WalkPlan& plan = *current.walk;
    const bool root = &current == &graph.root();
    const std::size_t base = named.size();
    for (const json::Member& m : object) {
      // The root's members under the id keys are the resource's own.
      if (root && tree_walk::is_id_key(m.key)) continue;
      plan.each_named(m.key, true, [&](std::uint32_t position, tree_keys::Form form) {
        named.push_back(Named{position, form, &m});
      });
    }
    std::sort(named.begin() + static_cast<std::ptrdiff_t>(base), named.end());
    const std::size_t end = named.size();
    if (options.strict)
      if (auto ok = check_unread(current, base, end); !ok) {
        named.resize(base);
        return ok;
      }
    for (std::size_t i = base; i < end; ++i) {
      const Named n = named[i];
      if (i > base && named[i - 1].position == n.position) continue;
      const PreparedNode& child = *(*plan.children)[n.position];
      if (!reads(current, child)) continue;
      if (auto ok = visit(child, &n.member->value, parent_tile, depth); !ok) {
        named.resize(base);
        return ok;
      }
    }
    named.resize(base);
    return {};
  }

  // With camel-case keys, the first member (in key order) of the run
  // `named[base .. end)` that names a child and is read for none: another key
  // of a child read from its best key, or a key of a node the walk does not
  // read (see reads).
  json::Result<void> check_unread(const PreparedNode& current, std::size_t base, std::size_t end) const {
    const auto& children = *current.walk->children;
    auto chosen = [&](std::size_t i) {
      return (i == base || named[i - 1].position != named[i].position) && reads(current, *children[named[i].position]);
    };
    std::vector<const json::Member*> read;
    for (std::size_t i = base; i < end; ++i)
      if (chosen(i)) read.push_back(named[i].member);
    std::sort(read.begin(), read.end(), std::less<const json::Member*>());
    const Named* first = nullptr;
    for (std::size_t i = base; i < end; ++i) {
      const Named& n = named[i];
      if (std::binary_search(read.begin(), read.end(), n.member, std::less<const json::Member*>())) continue;
      if (!first || std::less<const json::Member*>()(n.member, first->member)) first = &n;
    }
    if (!first) return {};
    const PreparedNode& child = *children[first->position];
    const std::string key = first->member->key;
    const std::string where = &current == &graph.root() ? "" : " in '" + node_label(*current.node) + "'";
    if (!reads(current, child))
      return std::unexpected("Field '" + key + "' names the top-level node '" + node_label(*child.node) +
                             "', whose alias the tree keeps for the resource's own '" + node_label(*child.node) +
                             "': a tree cannot give that node a value; give the node another alias");
    std::string_view read_from;
    for (std::size_t i = base; i < end; ++i)
      if (named[i].position == first->position) {
        read_from = named[i].member->key;
        break;
      }
    return std::unexpected("Field '" + key + "'" + where + " is a second key for '" + node_label(*child.node) +
                           "', which is read from '" + std::string(read_from) +
                           "': the value would be lost; give each node one key");
  }

  json::Result<void> walk(Ref object, const PreparedNode& current, Tile parent_tile, std::size_t depth) {
    // Below the collection limit nothing can reach a tile, so the walk stops
    // there; this also bounds it on a graph whose edges loop.
    if (depth > kCollectDepthLimit) return {};
    const std::vector<const PreparedNode*>& children = *current.walk->children;
    if (!current.walk->distinct) distinct = false;
    if constexpr (View::kParsed) {
      if (options.from_camel) return walk_camel(*object->as_object(), current, parent_tile, depth);
      const json::Object& members = *object->as_object();
      if (members.size() >= children.size()) {
        for (const PreparedNode* n : children) {
          const json::Value* value = members.find(*n->node->alias);
          if (!value || !reads(current, *n)) continue;
          if (auto ok = visit(*n, value, parent_tile, depth); !ok) return ok;
        }
        return {};
      }
    }
    // An object with fewer members than the node has children (or read as
    // tokens): each member is looked up among the children's aliases (the
    // graph's table, rather than each alias in the object), and the children
    // found are visited in their own order, as above. Of a key repeated in
    // the text the last is kept, as the parsed object keeps it (tokens come
    // in the text's order, and a position is found only by its one alias).
    const std::size_t base = found.size();
    const auto& positions = current.walk->positions;
    view.any_member_matched(object, current.walk.get(), [&](std::string_view key, Ref value, std::uint32_t match) {
      if (match == TreeToken::kNoMatch) return false;
      auto it = match != TreeToken::kUnread
                    ? positions.begin() + match
                    : std::lower_bound(positions.begin(), positions.end(), key,
                                       [](const auto& p, std::string_view k) { return p.first < k; });
      if (it == positions.end() || it->first.size() != key.size()) return false;
      // A key matched while reading names positions[match]: the positions
      // after it are compared with that alias (the graph's text, at hand)
      // rather than with the key's bytes in the tree's text again.
      const std::string_view alias = match != TreeToken::kUnread ? it->first : key;
      for (; it != positions.end() && (it->first.data() == alias.data() || it->first == alias); ++it)
        if (reads(current, *children[it->second])) found.emplace_back(it->second, value);
      return false;
    });
    std::sort(found.begin() + static_cast<std::ptrdiff_t>(base), found.end());
    const std::size_t end = found.size();
    for (std::size_t i = base; i < end; ++i) {
      const auto [position, value] = found[i];
      if (!View::kParsed && i + 1 < end && found[i + 1].first == position) continue;
      if (auto ok = visit(*children[position], value, parent_tile, depth); !ok) {
        found.resize(base);
        return ok;
      }
    }
    found.resize(base);
    return {};
  }

  // Whether `v` is an object of the node's children rather than its own
  // value written bare.
  bool is_children_object(Ref v, const PreparedNode& n) const {
    return view.is_object(v) && !is_bare_own_value(v, n, *n.walk);
  }

  // Whether every element of `array` passes `pred`; the next element is
  // asked for only while there is one.
  template <class Pred>
  bool all_elements(Ref array, Pred&& pred) const {
    const std::size_t count = view.elements(array);
    if (count == 0) return true;
    Ref e = view.first(array);
    for (std::size_t i = 1;; ++i) {
      if (!pred(e)) return false;
      if (i == count) return true;
      e = view.next(e);
    }
  }

  // Whether the node's value is an array of values one per tile, rather than
  // one value. A list-datatype value is one array, and so is an array given
  // to a single node: the rendering writes a single node's value as it is,
  // so an array there is one value (a reference list, a file list), which
  // read element by element would keep only its last element. A node that
  // is not single renders one value per tile, though: an array whose
  // elements are all such values (arrays, or objects of its children) holds
  // one per tile. Objects of a node's children are branches rather than
  // values, so a single node that is not of a list datatype takes an array
  // of them (nulls among them skipped) as one branch each.
  bool holds_items(Ref value, const PreparedNode& n, bool has_children) const {
    if (!view.is_array(value)) return false;
    const bool list = is_list_datatype(n.node->datatype);
    if (!n.single && !list) return true;
    if (view.elements(value) == 0) return false;
    if (!n.single)
      return all_elements(value, [&](Ref e) { return view.is_array(e) || (has_children && is_children_object(e, n)); });
    if (!has_children || list) return false;
    return all_elements(value, [&](Ref e) { return view.is_null(e) || is_children_object(e, n); }) &&
           !all_elements(value, [&](Ref e) { return view.is_null(e); });
  }

  // An object of the node's children: a value of the node in a tile of its
  // own (or the shared one), with the children walked below it.
  json::Result<void> visit_branch(Ref object, const PreparedNode& n, Tile shared, Tile parent, std::int32_t index,
                                  std::size_t depth) {
    if (auto ok = check_keys(object, *n.walk, *n.node->alias); !ok) return ok;
    auto made = from_object(object, n, std::move(shared), std::move(parent), index);
    if (!made) return std::unexpected(std::move(made.error()));
    auto [v, tile] = std::move(*made);
    sink.push(std::move(v));
    return walk(object, n, tile, depth + 1);
  }

  // A value of the node itself. A node with children whose own value
  // rendered bare (its children gave nothing) comes back as that value.
  json::Result<void> visit_leaf(Ref value, const PreparedNode& n, Tile shared, Tile parent, std::int32_t index) {
    auto v = from_leaf(value, n, std::move(shared), std::move(parent), index);
    if (!v) return std::unexpected(std::move(v.error()));
    sink.push(std::move(*v));
    return {};
  }

  // What a value that is neither an object nor null is, as the refusals
  // below name it.
  std::string_view kind_name(Ref value) const {
    if (view.is_array(value)) return "a list";
    return view.with_value(value, [](const json::Value& v, json::Value*) -> std::string_view {
      return v.is_string() ? "a string" : v.is_bool() ? "a boolean" : "a number";
    });
  }

  // The refusal of `value`, neither an object nor null, where a node with
  // children takes objects of them: as the node's whole value, or as the
  // element `index` of the array given to it.
  std::string not_children_message(Ref value, const PreparedNode& n,
                                   std::optional<std::size_t> index = std::nullopt) const {
    std::string out = "Field '" + node_label(*n.node) + "' takes ";
    out += index ? "objects" : "an object";
    out += " of its child nodes, not ";
    out += kind_name(value);
    if (index) out += " (element " + std::to_string(*index) + ")";
    return out;
  }

  // With `strict`, a value of a node with children that is read whole as
  // the node's own value, refused where a semantic node, which holds no
  // value of its own, would lose it: a string, number or boolean, or an
  // array holding one (the first such element in order). A node with a
  // datatype keeps such a value as its own; objects and nulls are read as
  // they always are.
  json::Result<void> check_semantic_value(Ref value, const PreparedNode& n) const {
    if (!datatypes::is_semantic(n.node->datatype) || view.is_object(value) || view.is_null(value)) return {};
    if (!view.is_array(value)) return std::unexpected(not_children_message(value, n));
    const std::size_t count = view.elements(value);
    Ref element{};
    for (std::size_t i = 0; i < count; ++i) {
      element = i == 0 ? view.first(value) : view.next(element);
      if (!view.is_object(element) && !view.is_null(element))
        return std::unexpected(not_children_message(element, n, i));
    }
    return {};
  }

  // The elements of an array holding one value (or branch) per tile. With
  // `strict`, an element of a semantic node with children that is neither an
  // object nor null is refused rather than read as a value of its own, which
  // such a node does not hold. A node with a datatype reads it as its value
  // for one tile, as the rendering writes a value whose children gave
  // nothing (`[1, 2]`, a file list's `[[...]]`).
  json::Result<void> visit_items(Ref array, const PreparedNode& n, const Tile& shared, const Tile& parent,
                                 std::size_t depth, bool has_children) {
    const std::size_t count = view.elements(array);
    Ref element{};
    for (std::size_t i = 0; i < count; ++i) {
      // The next element is asked for only while there is one.
      element = i == 0 ? view.first(array) : view.next(element);
      const auto index = static_cast<std::int32_t>(i);
      if (has_children && is_children_object(element, n)) {
        if (auto ok = visit_branch(element, n, shared, parent, index, depth); !ok) return ok;
      } else if (!has_children || !view.is_null(element)) {
        if (has_children && options.strict && datatypes::is_semantic(n.node->datatype))
          return std::unexpected(not_children_message(element, n, i));
        if (options.strict && holds_no_value(n))
          if (auto ok = check_empty_semantic(element, n, i); !ok) return ok;
        if (auto ok = visit_leaf(element, n, shared, parent, index); !ok) return ok;
      }
    }
    return {};
  }

  // The elements of an array given to a node whose values share its
  // parent's tile: that tile holds one value of the node, so more than one
  // element holding something (not null) would keep only the last.
  json::Result<void> check_one_in_shared_tile(Ref array, const PreparedNode& n) const {
    std::size_t holding = 0;
    all_elements(array, [&](Ref e) {
      holding += view.is_null(e) ? 0 : 1;
      return true;
    });
    if (holding < 2) return {};
    return std::unexpected("Cardinality error for '" + node_label(*n.node) + "': it shares its parent's tile of " +
                           "nodegroup " + n.node->nodegroup_id->str() + ", which holds one value of it, but the " +
                           "tree gives " + std::to_string(holding) + "; give it one value, not a list");
  }

  // The node's value in the tree, read into values of its alias (and its
  // children's, below it).
  json::Result<void> visit(const PreparedNode& n, Ref value, Tile parent_tile, std::size_t depth) {
    const StaticNode& child = *n.node;
    if (!child.nodegroup_id) return std::unexpected("Node " + child.nodeid + " has no nodegroup_id");
    const bool new_tiles = !Sink::has(parent_tile) || sink.nodegroup(parent_tile) != *child.nodegroup_id;
    // New tiles take the parent's tile as their parent; else the values share it.
    const Tile parent = new_tiles ? parent_tile : Sink::none();
    const Tile shared = new_tiles ? Sink::none() : parent_tile;
    const bool has_children = !n.children->empty();
    const std::size_t base = sink.open();
    const bool items = holds_items(value, n, has_children);
    if (has_children && !items && options.strict)
      if (auto ok = check_semantic_value(value, n); !ok) return ok;
    if (!items && options.strict && holds_no_value(n))
      if (auto ok = check_empty_semantic(value, n); !ok) return ok;
    json::Result<void> ok = items ? visit_items(value, n, shared, parent, depth, has_children)
                            : has_children && is_children_object(value, n)
                                ? visit_branch(value, n, shared, parent, 0, depth)
                                : visit_leaf(value, n, shared, parent, 0);
    if (!ok) return ok;
    if (items && !new_tiles && options.strict)
      if (auto shared_ok = check_one_in_shared_tile(value, n); !shared_ok) return shared_ok;
    // Each element made a tile of its own under this parent: a nodegroup
    // that holds one tile per parent is refused more than one (once the
    // elements are read, so that a fault within one is reported first).
    if (items && new_tiles && options.strict && sink.open() - base > 1 &&
        graph.one_group_per_parent(*child.nodegroup_id))
      return std::unexpected(
          repeated_group_message(*child.alias, *child.nodegroup_id, sink.open() - base, has_children));
    if (sink.open() > base) sink.add(n, base);
    return {};
  }

  // The children found in the objects being walked, as (position, value),
  // one run per open object.
  std::vector<std::pair<std::uint32_t, Ref>> found;
  // The same for objects read with camel-case keys.
  std::vector<Named> named;
  // Whether every node walked so far had distinct keys (WalkPlan::distinct),
  // so that no value of the tree was reached twice.
  bool distinct = true;
};

// The reference collection: the pseudo cache's tiles, from the root's lists.
std::vector<StaticTile> collect(PseudoSink& sink, const PreparedGraph& graph) {
  TileBuilders builders;
  TileBuilderContext ctx{&sink.cache, &graph, sink.resource_id, 0, kCollectDepthLimit,
                         std::make_shared<util::ViewSet>(), true};
  for (const std::string& child_id : *graph.root().children) {
    const PreparedNode* n = graph.by_id(child_id);
    if (!n || !n->node->alias) continue;
    // A list already collected (reached below an earlier child, or a child
    // listed twice) is not collected again: that would add nothing, and its
    // data has been moved into the tiles.
    if (!ctx.visited_aliases->insert(n->node->alias->view()).second) continue;
    auto list = sink.cache.find(std::string_view(*n->node->alias));
    if (list != sink.cache.end()) collect_tiles(list->second, ctx, builders);
  }
  std::vector<StaticTile> tiles;
  tiles.reserve(builders.size());
  for (TileBuilder& b : builders.builders()) tiles.push_back(std::move(b).to_static_tile());
  return tiles;
}

// The direct walk's tiles, in the order and with the data the reference
// collection gives, into `out`: lists are entered from the root's children
// in edge order, each list once (the first time any value reaches it) and no
// deeper than the collection's depth limit; each value's tile comes in when
// first reached, and its data under the value's node id (a later value of
// the same node in the same tile wins). Tiles no value reaches are left out.
// Data that is a value of the tree as it stands is copied, or moved out of
// the tree when `take` (the tree is the caller's to spend, and no value of it
// was reached twice, so none given is another's or inside another's).
// Reading tokens (`leaf_tape` given), the data all go onto the resource's
// tape: the leaf tape itself becomes that tape (taken, so that the data on
// it are referred to where they stand rather than copied), and strings,
// arrays and objects made anew are put there (see
// ConvertedResource::put_on_tape).
//
// The steps below work in the sink's room (DirectSink::Room), kept from one
// conversion to the next.

// The tiles in the order values first reach them (`room.order`, with each
// tile's place there in `room.position`), and the values with data, as
// (tile place, value), in the order reached (`room.reached`).
void reach_values(DirectSink& sink, const PreparedGraph& graph) {
  constexpr std::uint32_t kNone = DirectSink::kNone;
  DirectSink::Room& room = *sink.room;
  std::vector<std::uint32_t>& position = room.position;
  position.assign(sink.tiles.size(), kNone);
  std::vector<std::uint32_t>& order = room.order;
  std::vector<std::pair<std::uint32_t, std::uint32_t>>& reached = room.reached;
  std::vector<char>& visited = room.visited;
  visited.assign(graph.alias_count(), 0);
  order.reserve(sink.tiles.size());
  reached.reserve(sink.values.size());

  auto enter = [&](auto& self, const PreparedNode& n, std::size_t depth) -> void {
    // A node without values adds nothing, entered now or later: it is passed
    // by without being marked.
    if (sink.chains[n.alias_index].first == kNone || visited[n.alias_index]) return;
    visited[n.alias_index] = 1;
    // Once a node's children are entered, entering them again adds nothing
    // (each is visited): the values after the first of the same node skip it.
    const PreparedNode* entered = nullptr;
    for (std::uint32_t i = sink.chains[n.alias_index].first; i != kNone; i = sink.values[i].next) {
      if (depth > kCollectDepthLimit) return;
      const DirectSink::Added& v = sink.values[i];
      std::uint32_t& pos = position[v.tile];
      if (pos == kNone) {
        pos = static_cast<std::uint32_t>(order.size());
        order.push_back(v.tile);
      }
      if (v.has_data && !datatypes::is_semantic(v.node->node->datatype)) reached.emplace_back(pos, i);
      if (v.node->walk && v.node != entered) {
        for (const PreparedNode* child : *v.node->walk->children) self(self, *child, depth + 1);
        entered = v.node;
      }
    }
  };
  // The root's children with a non-empty alias: a child with an empty one
  // has no list, and marking it visited could keep nothing out.
  for (const PreparedNode* n : *graph.root().walk->children) enter(enter, *n, 0);
}

// The values reached grouped by tile, each tile's in the order reached: the
// values of the tile at place k are `room.grouped[first[k] .. first[k + 1])`.
void group_by_tile(DirectSink::Room& room) {
  std::vector<std::uint32_t>& first = room.first;
  first.assign(room.order.size() + 1, 0);
  for (const auto& r : room.reached) ++first[r.first + 1];
  for (std::size_t k = 0; k < room.order.size(); ++k) first[k + 1] += first[k];
  room.grouped.resize(room.reached.size());
  std::vector<std::uint32_t>& fill = room.fill;
  fill.assign(first.begin(), first.end() - 1);
  for (const auto& r : room.reached) room.grouped[fill[r.first]++] = r.second;
}

// The data of the values `grouped[from .. to)` onto the end of `out.data`:
// referred to on the tape where they stand there, put on it when `on_tape`,
// else moved out of the sink (or of the tree, when `take`) or copied.
void add_tile_data(DirectSink& sink, std::uint32_t from, std::uint32_t to, bool take, bool on_tape,
                   ConvertedResource& out) {
  const std::vector<std::uint32_t>& grouped = sink.room->grouped;
  for (std::uint32_t j = from; j < to; ++j) {
    // The data come in tile order, which in a large tree is far from the
    // order they were added in: the ones a few steps ahead are fetched
    // meanwhile (their records, then what those refer to).
    if (j + 8 < grouped.size()) __builtin_prefetch(&sink.data_of[grouped[j + 8]]);
    if (j + 4 < grouped.size()) {
      const DirectSink::AddedData& ahead = sink.data_of[grouped[j + 4]];
      if (ahead.entry == json::ValueTape::kNoEntry) __builtin_prefetch(ahead.given ? ahead.given : &ahead.value);
      __builtin_prefetch(&sink.values[grouped[j + 4]]);
    }
    const std::uint32_t i = grouped[j];
    DirectSink::AddedData& v = sink.data_of[i];
    if (v.entry != json::ValueTape::kNoEntry) {
      out.data.push_back(ConvertedDatum{sink.values[i].node, json::Value(), out.tape->refer(v.entry)});
      continue;
    }
    if (on_tape) {
      const std::uint32_t n = out.put_on_tape(v.given ? *v.given : v.value);
      if (n != ConvertedDatum::kNotOnTape) {
        out.data.push_back(ConvertedDatum{sink.values[i].node, json::Value(), n});
        continue;
      }
    }
    json::Value d = !v.given ? std::move(v.value)
                    : take   ? std::move(const_cast<json::Value&>(*v.given))
                             : json::Value(*v.given);
    out.data.push_back(ConvertedDatum{sink.values[i].node, std::move(d)});
  }
}

void collect(DirectSink& sink, const PreparedGraph& graph, bool take, json::ValueTape* leaf_tape,
             ConvertedResource& out) {
  reach_values(sink, graph);
  DirectSink::Room& room = *sink.room;
  group_by_tile(room);
  const std::vector<std::uint32_t>& order = room.order;
  room.ids.resize(sink.tiles.size());
  text::uuid_v4_each(room.ids);
  out.tiles.resize(order.size());
  out.data.clear();
  out.data.reserve(room.grouped.size());
  if (leaf_tape && !room.grouped.empty()) {
    out.tape = std::make_unique<json::ValueTape>();
    *out.tape = std::move(*leaf_tape);
  }
  for (std::size_t k = 0; k < order.size(); ++k) {
    const DirectSink::TileRecord& record = sink.tiles[order[k]];
    ConvertedTile& t = out.tiles[k];
    t.nodegroup_id = record.nodegroup;
    t.id = room.ids[order[k]];
    if (record.parent != DirectSink::kNone) {
      t.has_parent = true;
      t.parent_id = room.ids[record.parent];
    }
    t.sortorder = record.sortorder;
    const std::size_t begin = out.data.size();
    add_tile_data(sink, room.first[k], room.first[k + 1], take, leaf_tape != nullptr, out);
    const std::size_t end = order_tile_data(out.data, begin, out.data.size());
    out.data.erase(out.data.begin() + static_cast<std::ptrdiff_t>(end), out.data.end());
    t.data_begin = static_cast<std::uint32_t>(begin);
    t.data_end = static_cast<std::uint32_t>(end);
  }
}

// What a converted resource takes from its tree besides the tiles.
struct TreeIdentity {
  std::string resource_id;
  bool id_from_slug = false;  // no id given: the id is made from the slug descriptor
  std::string graph_id;
  std::optional<std::string> legacyid;
};

// The resource id (the tree's, else one made from `id_key`, else a random
// one), the graph id and the legacy id of the tree `object`. `ids`, when
// given, stand for the tree's "resourceinstanceid" and "graph_id" members;
// else `absent_graph_id`, when given, stands for a "graph_id" member the
// tree lacks.
template <class View>
TreeIdentity tree_identity(const View& view, typename View::Ref object, const graph::StaticGraph& g,
                           const TreeToTilesOptions& options, const TreeIds* ids,
                           std::optional<std::string_view> absent_graph_id) {
  using Ref = typename View::Ref;
  auto text_member = [&](std::string_view key) -> std::optional<std::string> {
    const Ref v = view.find(object, key);
    if (!View::found(v)) return std::nullopt;
    return view.with_value(v, [](const json::Value& value, json::Value*) -> std::optional<std::string> {
      if (const std::string* s = value.as_string()) return *s;
      return std::nullopt;
    });
  };
  TreeIdentity out;
  const std::optional<std::string> tree_id =
      ids ? std::optional<std::string>(ids->resourceinstanceid) : text_member("resourceinstanceid");
  std::optional<std::string> keyed_id;
  if (options.id_key) keyed_id = text::generate_uuid_v5("resource", g.graphid, *options.id_key);
  out.resource_id = tree_id ? *tree_id : keyed_id ? *keyed_id : text::uuid_v4().to_string();
  out.id_from_slug = !tree_id && !options.id_key && !options.random_ids;
  out.graph_id = ids ? std::string(ids->graph_id)
                 : absent_graph_id && !View::found(view.find(object, "graph_id"))
                     ? std::string(*absent_graph_id)
                     : text_member("graph_id").value_or(g.graphid);
  out.legacyid = text_member("legacyid");
  return out;
}

// With `strict`, the first member of the tree (in byte order, as the parsed
// object lists them) that is neither reserved nor read by the walk at the
// top level, where the walk reads the root's children: refused as naming no
// node, as the root's alias, or as the alias of a node further down (which
// the walk reads only inside its parent's object, so the value would be
// lost). Keys name nodes as the walk reads them (tree_keys).
template <class View>
json::Result<void> check_tree_keys(const View& view, typename View::Ref object, const PreparedGraph& graph,
                                   const TreeToTilesOptions& options) {
  if (!options.strict) return {};
  const graph::StaticGraph& g = graph.graph();
  const WalkPlan& top = *graph.root().walk;
  std::optional<std::string_view> offending;
  view.any_member(object, [&](std::string_view key, typename View::Ref) {
    if (kReservedKeys.contains(key) || (offending && !(key < *offending))) return false;
    bool read = false;
    top.each_named(key, options.from_camel, [&](std::uint32_t, tree_keys::Form) { read = true; });
    if (read) return false;
    offending = key;
    return View::kParsed;
  });
  if (!offending) return {};
  // Why the first offending key is not read: the root's alias, a node
  // further down, or none (asked once, of the graph's aliases).
  enum class Fault : std::uint8_t { Unknown, Root, Below };
  Fault fault = Fault::Unknown;
  if (g.root.alias && !g.root.alias->empty() && tree_keys::names(*offending, *g.root.alias, options.from_camel))
    fault = Fault::Root;
  else if (tree_keys::names_any(
               *offending, options.from_camel, [&](std::string_view k) { return graph.by_alias(k) != nullptr; },
               [&](auto&& f) {
                 return std::any_of(g.nodes.begin(), g.nodes.end(), [&](const graph::StaticNode& node) {
                   return node.alias && !node.alias->empty() && f(*node.alias);
                 });
               }))
    fault = Fault::Below;
  const std::string key(*offending);
  switch (fault) {
    case Fault::Root:
      return std::unexpected("Field '" + key +
                             "' is the alias of the graph's root: a tree gives the root's children at its top level");
    case Fault::Below:
      return std::unexpected("Field '" + key +
                             "' is the alias of a node below the top level of the graph: a tree gives it inside its "
                             "parent's object");
    case Fault::Unknown:
      break;
  }
  return std::unexpected("Unknown field '" + key + "' not found in graph aliases");
}

// The direct walk gives the converted form, the reference walk a StaticResource.
template <class Sink>
using Converted = std::conditional_t<std::is_same_v<Sink, DirectSink>, ConvertedResource, StaticResource>;

// Walks the tree `object` and collects its tiles (into `out`, the converted
// form's own; else into `tiles`), with their descriptors. `owned`: see
// convert_tree.
template <class Sink, class View>
json::Result<StaticResourceDescriptors> walk_and_collect(TreeWalk<Sink, View>& walk, typename View::Ref object,
                                                         const PreparedGraph& graph, bool owned,
                                                         Converted<Sink>& out, std::vector<StaticTile>& tiles) {
  if constexpr (std::is_same_v<Sink, DirectSink>) {
    // Every alias's chain empty: both words kNone, all bits set (one fill
    // of bytes rather than a store per chain).
    static_assert(DirectSink::kNone == 0xFFFFFFFFu && std::is_trivially_copyable_v<DirectSink::Chain> &&
                  sizeof(DirectSink::Chain) == 2 * sizeof(std::uint32_t));
    std::vector<DirectSink::Chain>& chains = walk.sink.chains;
    chains.resize(graph.alias_count());
    std::memset(static_cast<void*>(chains.data()), 0xFF, chains.size() * sizeof(DirectSink::Chain));
    {
      // Values coerced unchanged stay where they are until collected.
      type_coercion::GivenInputs given;
      if (auto ok = walk.walk(object, graph.root(), Sink::none(), 0); !ok)
        return std::unexpected(std::move(ok.error()));
    }
    json::ValueTape* leaf_tape = nullptr;
    if constexpr (std::is_same_v<View, TokenView>) leaf_tape = &walk.view.tape_to_take();
    collect(walk.sink, graph, owned && walk.distinct && !walk.options.from_camel, leaf_tape, out);
    return resources::build_descriptors(graph.descriptors(), out);
  } else {
    if (auto ok = walk.walk(object, graph.root(), Sink::none(), 0); !ok)
      return std::unexpected(std::move(ok.error()));
    tiles = collect(walk.sink, graph);
    return resources::build_descriptors(graph.descriptors(), tiles);
  }
}

// The resource id made from the slug descriptor, set in the tiles' records.
json::Result<void> take_slug_id(const StaticResourceDescriptors& descriptors, const graph::StaticGraph& g,
                                std::string& resource_id, std::vector<StaticTile>& tiles) {
  if (!descriptors.slug)
    return std::unexpected(std::string(
        "No slug descriptor configured but slug-based ID generation requested. Configure a slug template, provide "
        "id_keys, or set random_ids=true."));
  if (descriptors.slug->find('<') != std::string::npos)
    return std::unexpected("Slug contains unresolved placeholder(s): '" + *descriptors.slug +
                           "'. Check that all <Node Name> references in the slug template have matching tile data.");
  resource_id = text::generate_uuid_v5("resource", g.graphid, *descriptors.slug);
  for (StaticTile& t : tiles) t.resourceinstance_id = resource_id;
  return {};
}

// `owned`: the tree is the caller's to spend (see collect). `ids` and
// `absent_graph_id`: see tree_identity.
template <class Sink, class View>
json::Result<Converted<Sink>> convert_tree(View view, typename View::Ref object, const PreparedGraph& graph,
                                          const TreeToTilesOptions& options, bool owned, const TreeIds* ids,
                                          std::optional<std::string_view> absent_graph_id = std::nullopt) {
  const graph::StaticGraph& g = graph.graph();
  TreeIdentity identity = tree_identity(view, object, g, options, ids, absent_graph_id);
  if (!PreparedGraph::has_indices(g)) return std::unexpected(std::string(PreparedGraph::kNoIndices));
  if (auto ok = check_tree_keys(view, object, graph, options); !ok) return std::unexpected(std::move(ok.error()));

  const std::shared_ptr<const registry::ListDatatypeSet> list_datatypes = registry::list_datatype_set();
  TreeWalk<Sink, View> walk{graph, options, list_datatypes.get(), Sink{identity.resource_id}, view, {}, {}};
  std::vector<StaticTile> tiles;
  Converted<Sink> out;
  auto descriptors = walk_and_collect(walk, object, graph, owned, out, tiles);
  if (!descriptors) return std::unexpected(std::move(descriptors.error()));
  if (identity.id_from_slug)
    if (auto ok = take_slug_id(*descriptors, g, identity.resource_id, tiles); !ok)
      return std::unexpected(std::move(ok.error()));

  StaticResource& r = [&]() -> StaticResource& {
    if constexpr (std::is_same_v<Sink, DirectSink>)
      return out.resource;
    else
      return out;
  }();
  r.resourceinstance.name = descriptors->name ? *descriptors->name : identity.resource_id;
  r.resourceinstance.descriptors = std::move(*descriptors);
  r.resourceinstance.graph_id = std::move(identity.graph_id);
  r.resourceinstance.resourceinstanceid = std::move(identity.resource_id);
  r.resourceinstance.legacyid = std::move(identity.legacyid);
  r.tiles = std::move(tiles);  // none for the converted form: its own are apart
  r.tiles_loaded = true;
  return out;
}

}  // namespace

namespace {

json::Result<StaticResource> tree_to_resource(const json::Value& tree, const PreparedGraph& graph,
                                              const TreeToTilesOptions& options, bool owned) {
  if (!tree.is_object()) return std::unexpected(std::string("JSON must be an object"));
  if (options.reference_walk) return convert_tree<PseudoSink>(ParsedView{}, &tree, graph, options, false, nullptr);
  auto converted = convert_tree<DirectSink>(ParsedView{}, &tree, graph, options, owned, nullptr);
  if (!converted) return std::unexpected(std::move(converted.error()));
  return converted->take_static_resource();
}

json::Result<BusinessDataWrapper> trees_to_tiles(const json::Value& json, const PreparedGraph& graph,
                                                 const TreeToTilesOptions& options, bool owned) {
  std::vector<const json::Value*> trees;
  if (const json::Array* a = json.as_array()) {
    for (const json::Value& t : *a) trees.push_back(&t);
  } else if (json.is_object()) {
    trees.push_back(&json);
  } else {
    return std::unexpected(std::string("Input must be array of tree objects or single tree object"));
  }
  BusinessDataWrapper out;
  out.business_data.resources.reserve(trees.size());
  for (const json::Value* t : trees) {
    auto r = tree_to_resource(*t, graph, options, owned);
    if (!r) return std::unexpected(std::move(r.error()));
    out.business_data.resources.push_back(std::move(*r));
  }
  return out;
}

}  // namespace


namespace {

// Resolves the labels in each leaf as it is read. Every text of a tree read
// for a walk is in a leaf, and stands under the key of the leaf's member or
// one within the leaf; so the leaves resolved under their members' keys are
// the parsed tree resolved, unless an object of the walk has a "_value"
// member (the tokens tell).
//
// A leaf is resolved on the tape: a text whose label is found takes the
// concept's id in place, and one not found stays (most texts under mapped
// keys are not labels at all: the "type" of a file or of a GeoJSON feature
// under a concept node's alias). A leaf holding a "_value" member, whose
// siblings the walk passes by, is resolved as a json::Value and added to
// the tape anew.
struct LeafLabels final : LeafVisitor {
  explicit LeafLabels(const TreeLabels& l) : labels(l) {}
  const TreeLabels& labels;
  // Whether every leaf was resolved here (else the parsed tree's walk
  // resolves the tree, and reports).
  bool found_all = true;

  std::size_t leaf(json::ValueTape& tape, std::size_t entry, std::string_view key, bool element,
                   std::string_view owner, std::uint32_t named) override {
    using Kind = json::ValueTape::Entry::Kind;
    const Kind kind = tape.entry(entry).kind;
    // A number, boolean or null holds no label, and a text is one only
    // under a mapped key: most leaves end here, with no lookup.
    if (kind != Kind::String && kind != Kind::Array && kind != Kind::Object) return entry;
    // The "_" member of a mapped node's object is the node's own value, and
    // its labels are that node's (as walk_view takes them).
    if (key == "_" && !owner.empty() && collection_of(owner)) key = owner;
    // The answers for the key: known ahead when it names a node.
    const label_resolution::KeyAnswers* known =
        labels.keys && named < labels.keys->size() ? &(*labels.keys)[named] : nullptr;
    const std::string* text_collection = nullptr;
    if (kind == Kind::String) {
      text_collection = known ? known->collection : collection_of(key);
      if (!text_collection) return entry;
    }
    // A member of a branch's object that is none of its children (see
    // ValueAliases) is passed by.
    if (const auto* branch = owner_branch(owner); branch && branch->passes_member(key)) return entry;
    if (text_collection) {
      // A lone text, as walk_tape takes it: passed by under a value alias.
      if (labels.values)
        if (const auto* under = known ? known->under : labels.values->under(key);
            under && under->passes(element, false))
          return entry;
      resolve(tape, entry, *text_collection);
      return entry;
    }
    if (known) {
      // A container, as walk_tape takes it: passed by under a value alias,
      // and an array as an element of a branch's array.
      if (labels.values && known->under && known->under->passes(element, kind == Kind::Array)) return entry;
      // An array of texts under a mapped key (a concept list): each text
      // resolved in turn.
      if (kind == Kind::Array && known->collection && texts_only(tape, entry)) {
        const std::size_t end = entry + 1 + tape.entry(entry).count;
        for (std::size_t at = entry + 1; at < end; ++at) resolve(tape, at, *known->collection);
        return entry;
      }
    }
    return walk_leaf(tape, entry, key, element, known);
  }

 private:
  // Any other leaf: walked for its texts (few are: most containers stand
  // under value aliases or hold a concept list). Kept out of line, so that
  // the quick answers above need none of its room.
  [[gnu::noinline]] std::size_t walk_leaf(json::ValueTape& tape, std::size_t entry, std::string_view key,
                                          bool element, const label_resolution::KeyAnswers* known) {
    const bool walked = label_resolution::detail::walk_tape(
        tape, entry, labels.aliases,
        [&](std::size_t at, const std::string& collection_id) { resolve(tape, at, collection_id); }, key,
        labels.filter, labels.values, element, known);
    if (walked) return entry;
    // As a json::Value: a label not found sends the caller to the parsed tree's
    // walk for the report; and so does a leaf too deep for the stack left
    // here (the parsed tree's walk needs none).
    try {
      json::Value value = tape.value_from(entry);
      bool changed = false;
      label_resolution::detail::walk(
          value, labels.aliases,
          [&](std::string& text, const std::string& collection_id, std::string_view) {
            if (label_resolution::detail::is_uuid_text(text)) return;
            if (std::optional<std::string> id = labels.lookup(collection_id, text)) {
              text = std::move(*id);
              changed = true;
            } else if (labels.strict) {
              found_all = false;
            }
          },
          &key, &labels.filter, labels.values);
      return changed ? tape.start(tape.add_value(value)) : entry;
    } catch (const util::StackExhausted&) {
      found_all = false;
      return entry;
    }
  }

  // The text at `at` on the tape, under a key mapped to `collection_id`:
  // its label's concept id in its place when found.
  void resolve(json::ValueTape& tape, std::size_t at, const std::string& collection_id) {
    const std::string_view text = tape.text(tape.entry(at));
    if (label_resolution::detail::is_uuid_text(text)) return;
    if (std::optional<std::string> id = labels.lookup(collection_id, text))
      tape.set_string(at, *id);
    else if (labels.strict)
      found_all = false;
  }
  // Whether the array at `entry` holds only texts (each one entry).
  static bool texts_only(const json::ValueTape& tape, std::size_t entry) {
    const std::size_t end = entry + 1 + tape.entry(entry).count;
    for (std::size_t at = entry + 1; at < end; ++at)
      if (tape.entry(at).kind != json::ValueTape::Entry::Kind::String) return false;
    return true;
  }
  // The collection `key` is mapped to, or null.
  const std::string* collection_of(std::string_view key) const {
    if (!labels.filter.may_hold(key)) return nullptr;
    auto it = labels.aliases.find(key);
    return it == labels.aliases.end() ? nullptr : &it->second;
  }
  // What is passed by under the alias `owner` (empty: the root's, under
  // none). The leaves of one object share their owner's text, the node's
  // alias, so the last answer serves until another object's leaves come.
  const label_resolution::ValueAliases::Under* owner_branch(std::string_view owner) {
    if (!labels.values || owner.empty()) return nullptr;
    if (owner.data() != last_owner_.data() || owner.size() != last_owner_.size()) {
      last_owner_ = owner;
      last_branch_ = labels.values->under(owner);
    }
    return last_branch_;
  }
  std::string_view last_owner_;
  const label_resolution::ValueAliases::Under* last_branch_ = nullptr;
};

}  // namespace

TreeText::TreeText(std::string_view text, const PreparedGraph& graph, int enclosing, const TreeLabels* labels) {
  std::optional<LeafLabels> leaf_labels;
  if (labels) leaf_labels.emplace(*labels);
  object_ = tokens_->read(text, graph.root(), enclosing, leaf_labels ? &*leaf_labels : nullptr) &&
            tokens_->is_object(0);
  if (leaf_labels) labels_resolved_ = leaf_labels->found_all && !tokens_->had_value_member();
}

json::Result<StaticResource> TreeText::to_resource(const TreeIds& ids, const PreparedGraph& graph,
                                                   const TreeToTilesOptions& options) const {
  if (!options.walks_tokens()) {
    // Keys matched in their camel forms, or the pseudo-value walk: on the
    // parsed tree.
    json::Value tree = tokens_->value(0);
    tree.as_object()->insert_or_assign("resourceinstanceid", json::Value(ids.resourceinstanceid));
    tree.as_object()->insert_or_assign("graph_id", json::Value(ids.graph_id));
    return tree_to_resource(tree, graph, options, true);
  }
  auto converted = to_converted(ids, graph, options);
  if (!converted) return std::unexpected(std::move(converted.error()));
  return converted->take_static_resource();
}

json::Result<ConvertedResource> TreeText::to_converted(const TreeIds& ids, const PreparedGraph& graph,
                                                       const TreeToTilesOptions& options) const {
  // The leaves are this reading's to spend: given ones are moved into the tiles.
  const TokenView view{&*tokens_};
  return convert_tree<DirectSink>(view, view.at(0), graph, options, true, &ids);
}

json::Result<ConvertedResource> TreeText::to_own_converted(std::string_view absent_graph_id,
                                                           const PreparedGraph& graph,
                                                           const TreeToTilesOptions& options) const {
  const TokenView view{&*tokens_};
  return convert_tree<DirectSink>(view, view.at(0), graph, options, true, nullptr, absent_graph_id);
}

json::Result<ConvertedResource> single_tree_to_converted(json::Value&& tree, const PreparedGraph& graph,
                                                         const TreeToTilesOptions& options) {
  if (!tree.is_object()) return std::unexpected(std::string("JSON must be an object"));
  return convert_tree<DirectSink>(ParsedView{}, &tree, graph, options, true, nullptr);
}

json::Result<StaticResource> single_tree_to_resource(const json::Value& tree, const PreparedGraph& graph,
                                                     const TreeToTilesOptions& options) {
  return tree_to_resource(tree, graph, options, false);
}

json::Result<StaticResource> single_tree_to_resource(json::Value&& tree, const PreparedGraph& graph,
                                                     const TreeToTilesOptions& options) {
  return tree_to_resource(tree, graph, options, true);
}

json::Result<BusinessDataWrapper> tree_to_tiles_with_options(const json::Value& json, const PreparedGraph& graph,
                                                              const TreeToTilesOptions& options) {
  return trees_to_tiles(json, graph, options, false);
}

json::Result<BusinessDataWrapper> tree_to_tiles_with_options(json::Value&& json, const PreparedGraph& graph,
                                                              const TreeToTilesOptions& options) {
  return trees_to_tiles(json, graph, options, true);
}

json::Result<BusinessDataWrapper> tree_to_tiles_with_options(const json::Value& json, const graph::StaticGraph& graph,
                                                              const TreeToTilesOptions& options) {
  return tree_to_tiles_with_options(json, PreparedGraph(graph), options);
}

}  // namespace brintel::resources
