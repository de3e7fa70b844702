// The walk of a tree (keyed by node alias) into the values of its tiles: it
// reads the tree through a view (a TreeView: a parsed json::Value, or the
// tree's tokens) and puts each tile and value into a sink (a TileSink: the
// pseudo-value cache of the reference route, or the direct route's
// records), coercing each value by its node's datatype and, with `strict`,
// refusing what it would lose. The conversion (tree_to_tiles.cpp) then
// collects the sink's tiles.
//
// A walk runs on one thread, over a tree and a sink that are its own.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "datatypes/datatypes.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"
#include "registry/registry.hpp"
#include "resources/conversion/hidden_values.hpp"
#include "resources/conversion/prepared_graph.hpp"
#include "resources/conversion/pseudo_value_core.hpp"
#include "resources/conversion/tiles_to_tree_walk.hpp"
#include "resources/conversion/tree_keys.hpp"
#include "resources/conversion/tree_to_tiles.hpp"
#include "resources/conversion/tree_tokens.hpp"
#include "text/uuid.hpp"
#include "type_coercion/type_coercion.hpp"
#include "util/spare_block.hpp"

namespace brintel::resources {

using graph::StaticNode;

// What the walk reads a tree through: places in the tree, asked what they
// hold.
//   Ref                   a place (a value, or none); made empty, copied,
//                         and ordered as an object's members stand: of a
//                         key repeated among them the walk reads the last
//   kParsed               whether the tree is a parsed json::Value (a place
//                         is then the value's address): objects with their
//                         keys in byte order, each once, which the walk reads
//                         as they are; else members come in the text's
//                         order, a repeated key each time
//   found(ref)            whether a place is one (find: none when absent)
//   is_object(ref), is_array(ref), is_null(ref)
//   members(ref), elements(ref)        how many an object or array holds
//   first(ref), next(ref) an array's first element, the one after an element
//   find(ref, key)        an object's member under `key`
//   any_member(ref, f)    f(key, place) on each member until one gives true;
//                         whether one did
//   any_member_matched(ref, plan, f)   the same with f(key, place, match):
//                         where the children the key names start among
//                         `plan`'s positions when known (TreeToken::kNoMatch:
//                         none), TreeToken::kUnread when to be looked up
//   with_value(ref, f)    what f(value, owned) gives, with the place's value
//                         as a json::Value; `owned` is that value when it is
//                         the walk's to take, else null
//   owned_entry()         within with_value's call: where the value to take
//                         stands on the tokens' leaf tape, else
//                         json::ValueTape::kNoEntry
template <class V>
concept TreeView = std::semiregular<typename V::Ref> &&
                   requires(const V& view, const typename V::Ref& ref, std::string_view key, const WalkPlan* plan,
                            bool (*member)(std::string_view, typename V::Ref),
                            bool (*matched)(std::string_view, typename V::Ref, std::uint32_t),
                            int (*value)(const json::Value&, json::Value*)) {
                     typename std::bool_constant<V::kParsed>;
                     { ref < ref } -> std::convertible_to<bool>;
                     { V::found(ref) } -> std::same_as<bool>;
                     { view.is_object(ref) } -> std::same_as<bool>;
                     { view.is_array(ref) } -> std::same_as<bool>;
                     { view.is_null(ref) } -> std::same_as<bool>;
                     { view.members(ref) } -> std::same_as<std::size_t>;
                     { view.elements(ref) } -> std::same_as<std::size_t>;
                     { view.first(ref) } -> std::same_as<typename V::Ref>;
                     { view.next(ref) } -> std::same_as<typename V::Ref>;
                     { view.find(ref, key) } -> std::same_as<typename V::Ref>;
                     { view.any_member(ref, member) } -> std::same_as<bool>;
                     { view.any_member_matched(ref, plan, matched) } -> std::same_as<bool>;
                     { view.with_value(ref, value) } -> std::same_as<int>;
                     { view.owned_entry() } -> std::same_as<std::size_t>;
                   } &&
                   (!V::kParsed || std::same_as<typename V::Ref, const json::Value*>);

// Where the walk puts what it reads: tiles, and the values of nodes in them.
//   Tile                  a tile made, copied freely
//   has(tile), none()     whether a tile is one; the tile that is none (the
//                         root's, whose children make tiles of their own)
//   nodegroup(tile)       the tile's nodegroup id
//   new_tile(node, parent, sortorder)  a new tile of the node's nodegroup
//                         under `parent` (none: at the top)
//   Data                  a value's tile data; made empty: none
//   data(value)           data made of a value that is the sink's to take
//   given_data(value)     data that is a value of the tree as it stands,
//                         there until the sink's tiles are collected
//   Value, value(node, tile, data)     a value of a node in a tile
//   open(), push(value)   the values of the visits under way, on one stack:
//                         how many there are; one more
//   add(node, base)       the values pushed since `base`, taken off the
//                         stack, become the node's in the order pushed
template <class S>
concept TileSink = std::copyable<typename S::Tile> && std::default_initializable<typename S::Data> &&
                   std::movable<typename S::Value> &&
                   requires(S& sink, const S& held, const typename S::Tile& tile, const StaticNode& node,
                            const PreparedNode& n, std::int32_t sortorder, json::Value& taken, const json::Value& given,
                            typename S::Data& data, typename S::Value& value, std::size_t base) {
                     { S::has(tile) } -> std::same_as<bool>;
                     { S::none() } -> std::same_as<typename S::Tile>;
                     { held.nodegroup(tile) } -> std::same_as<std::string_view>;
                     { sink.new_tile(node, tile, sortorder) } -> std::same_as<typename S::Tile>;
                     { S::data(std::move(taken)) } -> std::same_as<typename S::Data>;
                     { S::given_data(given) } -> std::same_as<typename S::Data>;
                     { S::value(n, tile, std::move(data)) } -> std::same_as<typename S::Value>;
                     { held.open() } -> std::same_as<std::size_t>;
                     sink.push(std::move(value));
                     sink.add(n, base);
                   };

// A sink that also refers to data where they stand on the leaf tape of the
// tree's tokens, rather than build them:
//   tape_data(entry)      data that is the tape's value at `entry`
template <class S>
concept TapeSink = TileSink<S> && requires(std::size_t entry) {
  { S::tape_data(entry) } -> std::same_as<typename S::Data>;
};

// Adds a list of values under an alias: appended to a list already there
// (whose flags stay), else inserted as a loaded list with `single`.
inline void add_values(PseudoCache& cache, std::string_view alias, std::vector<PseudoValueCore> values, bool single) {
  auto it = cache.find(alias);
  PseudoListCore list = PseudoListCore::from_values_with_cardinality(std::string(alias), std::move(values), single);
  if (it != cache.end())
    it->second.merge(std::move(list));
  else
    cache.emplace(std::string(alias), std::move(list));
}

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
static_assert(TileSink<PseudoSink>);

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
      f(room.tiles), f(room.values), f(room.data_of), f(room.chains), f(room.pending), f(room.position), f(room.order),
          f(room.first), f(room.grouped), f(room.fill), f(room.reached), f(room.visited), f(room.ids);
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
static_assert(TapeSink<DirectSink>);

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
static_assert(TreeView<ParsedView>);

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
  std::size_t members(const Ref& v) const { return v.entry != kNoEntry ? entry(v).count : tokens->at(v.token).count; }
  std::size_t elements(const Ref& v) const { return v.entry != kNoEntry ? entry(v).count : tokens->at(v.token).count; }
  Ref first(const Ref& v) const { return v.entry != kNoEntry ? Ref{TreeTokens::kNone, v.entry + 1} : at(v.token + 1); }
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
    return tokens->any_member_token(
        v.token, [&](const TreeToken& key, TreeTokens::Ref m) { return f(tokens->text(key), at(m), key.match); });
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
static_assert(TreeView<TokenView>);

// The state of one tree's walk. Over tokens it refers to values where they
// stand on the leaf tape (TokenView's own), so its sink takes data there.
template <TileSink Sink, TreeView View = ParsedView>
  requires(!std::is_same_v<View, TokenView> || TapeSink<Sink>)
struct TreeToTilesWalk {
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
      if constexpr (TapeSink<Sink>)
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
      return std::unexpected("Coercion error for '" + node_label(*n.node) + "' (" + n.node->datatype +
                             "): " + *refused);
    return std::pair{Sink::value(n, tile, std::move(data)), tile};
  }

  // A semantic node holds no value of its own: what the walk gives it (a
  // null, or nothing with strict: see check_empty_semantic) is never refused
  // as of an unknown datatype.
  json::Result<Value> from_leaf(Ref value, const PreparedNode& n, Tile shared, Tile parent, std::int32_t sortorder) {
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

  // Whether `value` is an array holding only nulls (or nothing), given to a
  // node with children that reads it whole (holds_items false), which the
  // node's datatype refuses as its value: a group holding nothing, as a
  // null gives (and as lenient mode writes it, without the refused value).
  bool refused_nulls(Ref value, const PreparedNode& n) const {
    if (!view.is_array(value) || !all_elements(value, [&](Ref e) { return view.is_null(e); })) return false;
    return view.with_value(value, [&](const json::Value& v, json::Value*) {
      return type_coercion::coerce_value(n.node->datatype, v, n.config.get()).error.has_value();
    });
  }

  // A group of the node holding nothing: a value without data in a tile of
  // its own (or the shared one).
  json::Result<void> visit_empty(const PreparedNode& n, Tile shared, Tile parent) {
    Tile tile = Sink::has(shared) ? std::move(shared) : sink.new_tile(*n.node, parent, 0);
    sink.push(Sink::value(n, std::move(tile), typename Sink::Data()));
    return {};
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

  // Whether `value` holds anything but nulls: a string, number or boolean,
  // at any depth of its arrays and objects. Past the collection limit it
  // counts as holding.
  bool holds_something(Ref value, std::size_t depth = 0) const {
    if (view.is_null(value)) return false;
    if (depth > kCollectDepthLimit) return true;
    if (view.is_object(value))
      return view.any_member(value, [&](std::string_view, Ref m) { return holds_something(m, depth + 1); });
    if (!view.is_array(value)) return true;
    return !all_elements(value, [&](Ref e) { return !holds_something(e, depth + 1); });
  }

  // How many elements of an array hold something (holds_something).
  std::size_t holding_elements(Ref array) const {
    std::size_t holding = 0;
    all_elements(array, [&](Ref e) {
      holding += holds_something(e) ? 1 : 0;
      return true;
    });
    return holding;
  }

  // The elements of an array given to a node whose values share its
  // parent's tile: that tile holds one value of the node, so more than one
  // element holding something (holds_something) would keep only the last.
  json::Result<void> check_one_in_shared_tile(Ref array, const PreparedNode& n) const {
    std::size_t given = 0;
    all_elements(array, [&](Ref e) {
      given += view.is_null(e) ? 0 : 1;
      return true;
    });
    // Elements holding only nulls (`{}`) lose nothing either.
    const std::size_t holding = given < 2 ? given : holding_elements(array);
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
                            : has_children && refused_nulls(value, n) ? visit_empty(n, shared, parent)
                                                                      : visit_leaf(value, n, shared, parent, 0);
    if (!ok) return ok;
    if (items && !new_tiles && options.strict)
      if (auto shared_ok = check_one_in_shared_tile(value, n); !shared_ok) return shared_ok;
    // Each element made a tile of its own under this parent: a nodegroup
    // that holds one tile per parent is refused more than one holding
    // something (once the elements are read, so that a fault within one is
    // reported first); groups holding only nulls lose nothing.
    if (items && new_tiles && options.strict && sink.open() - base > 1 &&
        graph.one_group_per_parent(*child.nodegroup_id) && holding_elements(value) > 1)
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

}  // namespace brintel::resources
