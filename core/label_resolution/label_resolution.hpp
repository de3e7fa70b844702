// Concept labels in a nested tree: every text under the alias of a
// concept-valued node that is not already a UUID is looked up as a label in
// the node's collection and replaced by the concept's id. Also lists the
// collections a tree refers to, without resolving anything.
//
// Pure functions over JSON values; the walks use an explicit stack, so a tree
// of any depth is handled without recursion.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "datatypes/datatypes.hpp"
#include "graph/static_graph.hpp"
#include "json/reader.hpp"
#include "json/value.hpp"
#include "json/value_tape.hpp"
#include "json/writer.hpp"
#include "label_resolution/concept_lookup.hpp"
#include "util/spare_block.hpp"
#include "util/text_map.hpp"

namespace brintel::label_resolution {

// Which nodes resolve labels. The built-in datatypes whose values are
// concepts ("concept", "concept-list") always do; a caller may add the
// datatypes of extension handlers that resolve markers (resolves_labels,
// alias_map_of).
inline constexpr auto kConceptDatatypes = datatypes::names_with<&datatypes::Datatype::concepts>();
// The keys of a node's `config` that may hold its collection id, tried in order.
inline constexpr std::array<std::string_view, 2> kCollectionConfigKeys{"rdmCollection", "controlledList"};

struct LabelResolutionConfig {
  std::vector<std::string> resolvable_datatypes{kConceptDatatypes.begin(), kConceptDatatypes.end()};
  // Keys of a node's `config` that may hold its collection id, tried in order.
  std::vector<std::string> config_keys{kCollectionConfigKeys.begin(), kCollectionConfigKeys.end()};
  bool strict = false;
};

// Whether nodes of `datatype` resolve labels: a built-in concept datatype, or
// one that `extension_resolves(datatype)` accepts (a datatype whose extension
// handler resolves markers).
template <class F>
[[nodiscard]] bool resolves_labels(std::string_view datatype, F&& extension_resolves) {
  return datatypes::holds_concepts(datatype) || extension_resolves(datatype);
}

struct LabelResolutionError {
  std::string message;
  std::vector<std::string> errors;  // one per label not found
};

// Node alias to collection id.
using AliasMap = graph::TextMap<std::string>;
// Collection ids, sorted.
using CollectionSet = std::set<std::string>;

// From a graph's JSON value (plain, or wrapped as {"graph": [first, ...]}):
// each node whose "alias" is a text, whose "datatype" is resolvable and whose
// "config" holds a text under one of the keys; a later node of an alias wins.
AliasMap build_alias_to_collection_map(const json::Value& graph, const LabelResolutionConfig& config);

// From a graph's nodes that name a collection (each with `alias`, `datatype`
// and `collection_id`): those whose datatype resolves labels (see
// resolves_labels); a later node of an alias wins.
template <class Nodes, class F>
[[nodiscard]] AliasMap alias_map_of(const Nodes& nodes, F&& extension_resolves) {
  AliasMap out;
  for (const auto& n : nodes)
    if (resolves_labels(n.datatype, extension_resolves)) out.insert_or_assign(n.alias, n.collection_id);
  return out;
}

// A quick answer, without hashing, that a key is not an alias of a map:
// a bit per (length, first, middle and last byte) class, set for each alias.
// A key it lets pass may still be absent. Made once per map.
class AliasFilter {
 public:
  // Lets every key pass.
  AliasFilter() = default;
  // Lets pass the keys of a map (an AliasMap, or a set of keys).
  template <class V>
  explicit AliasFilter(const util::TextMap<V>& keys) : all_(false) {
    for (const auto& [key, value] : keys) add(key);
  }
  [[nodiscard]] bool may_hold(std::string_view key) const {
    if (all_) return true;
    const std::size_t b = bit_of(key);
    return (bits_[b >> 6] >> (b & 63)) & 1;
  }

 private:
  static std::size_t bit_of(std::string_view key) {
    if (key.empty()) return 0;
    const auto at = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(key[i])); };
    return (key.size() * 0x9E5u + at(0) * 0x3Bu + at(key.size() / 2) * 0x1Fu + at(key.size() - 1) * 0x65u) & 4095;
  }
  void add(std::string_view key) {
    const std::size_t b = bit_of(key);
    bits_[b >> 6] |= std::uint64_t{1} << (b & 63);
  }
  std::array<std::uint64_t, 64> bits_{};
  bool all_ = true;
};

// The aliases of a graph's data nodes whose own values hold no labels: a
// file's media type or a GeoJSON feature's "type" stands under a key inside
// such a value, and is not the value of the node that key names. The walks
// pass by those values, at any depth.
//
// An alias is one of them when every node of the graph that has it holds
// data (a datatype, not "semantic") and resolves no labels, and the alias is
// not mapped to a collection (a mapped alias is always walked). Under the
// alias of such a node without children the whole value is passed by. A
// node with children is a branch: an object under its alias (its value, or
// an element of the array there) is walked for its children's members only
// ("_", the node's own value, only when "_" is mapped), and arrays among the
// elements of the array under it (its own values, one per tile, as a file
// list's) are passed by.
class ValueAliases {
 public:
  // A node as these aliases are chosen from it, with its children's aliases.
  struct Node {
    std::string_view alias;
    std::string_view datatype;
    bool has_children;
    bool resolves_labels;
    std::vector<std::string_view> children = {};
  };
  // What is passed by under an alias.
  struct Under {
    bool whole = false;  // the whole value
    // Else, a branch: the members of its objects that are walked.
    std::unordered_set<std::string, util::TextHash, std::equal_to<>> kept;
    [[nodiscard]] bool keeps(std::string_view key) const { return kept.contains(key); }
    // Whether a value standing here is passed by as a whole: any value when
    // the whole is, and for a branch an array that is an item of its array
    // (`element`).
    [[nodiscard]] bool passes(bool element, bool array) const { return whole || (element && array); }
    // Whether the member `key` of an object standing here is passed by.
    [[nodiscard]] bool passes_member(std::string_view key) const { return whole || !keeps(key); }
  };
  // None: every member is walked.
  ValueAliases() = default;
  ValueAliases(std::span<const Node> nodes, const AliasMap& aliases);
  // What is passed by under `key` (null: nothing).
  [[nodiscard]] const Under* under(std::string_view key) const {
    if (set_.empty() || !filter_.may_hold(key)) return nullptr;
    auto it = set_.find(key);
    return it == set_.end() ? nullptr : &it->second;
  }
  [[nodiscard]] bool empty() const { return set_.empty(); }

 private:
  util::TextMap<Under> set_;
  AliasFilter filter_;
};

// What the walks would look up for one key: the collection it is mapped to
// (null: none) and what is passed by under it (ValueAliases::under; null:
// nothing). Known ahead for the aliases of a graph (label_keys_of), so that
// a reading that knows which node a key names need not look it up.
struct KeyAnswers {
  const std::string* collection = nullptr;
  const ValueAliases::Under* under = nullptr;
};

// The answers for the alias of each node of a prepared graph's alias index,
// at its place there (`alias_count()`, `alias_node(i).node->alias`), against
// a map and the members passed by (`values`, when given). Made once per
// graph and maps; refers into both.
template <class Prepared>
[[nodiscard]] std::vector<KeyAnswers> label_keys_of(const Prepared& graph, const AliasMap& aliases,
                                                    const ValueAliases* values) {
  std::vector<KeyAnswers> out(graph.alias_count());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto& alias = graph.alias_node(static_cast<std::uint32_t>(i)).node->alias;
    if (!alias) continue;
    const std::string_view key(*alias);
    if (auto it = aliases.find(key); it != aliases.end()) out[i].collection = &it->second;
    if (values) out[i].under = values->under(key);
  }
  return out;
}

// From a graph's JSON value (plain or wrapped, as for
// build_alias_to_collection_map): a node's children are the "rangenode_id"s
// of the elements of "edges" whose "domainnode_id" is its "nodeid"; a node
// without a text "nodeid" is walked as before.
ValueAliases value_aliases_of(const json::Value& graph, const LabelResolutionConfig& config, const AliasMap& aliases);

// From a prepared graph (its nodes, `children_of(node id)` and
// `rendered_children(node id)`), whose nodes resolve labels as
// resolves_labels tells.
template <class Prepared, class F>
[[nodiscard]] ValueAliases value_aliases_of(const Prepared& graph, const AliasMap& aliases, F&& extension_resolves) {
  std::vector<ValueAliases::Node> nodes;
  for (const auto& n : graph.graph().nodes) {
    if (!n.alias) continue;
    const auto& children = graph.children_of(n.nodeid);  // a shared list
    ValueAliases::Node node{std::string_view(*n.alias), std::string_view(n.datatype), children && !children->empty(),
                            resolves_labels(n.datatype, extension_resolves)};
    for (const auto* child : graph.rendered_children(n.nodeid)) node.children.push_back(*child->node->alias);
    nodes.push_back(std::move(node));
  }
  return ValueAliases(nodes, aliases);
}

// The collections of mapped aliases under which a text occurs (`values`,
// when given: the members passed by).
CollectionSet find_needed_collections(const json::Value& tree, const AliasMap& aliases,
                                      const ValueAliases* values = nullptr);

namespace detail {

// The label walk reads a value through a view, so that one walk, written
// once, serves a json::Value and a value on a tape. A view gives:
// - `Ref`, a value, and `kind(ref)`;
// - `Cursor`: the members or items of a container not yet begun, from
//   `open(ref)` (the walk enters the container), and `next(cursor, object,
//   ref, key)`: the next of them (with an object member's key), false past
//   the last;
// - `done(ref)` for a value read and not entered (a text, a number),
//   `pass(ref)` for one passed by unread;
// - `kFindsValueMember`: whether `value_member(ref)` tells, before an object
//   is entered, the value of its "_value" member (null: none). A view that
//   cannot tell ahead lets the walk stop where it meets that key.
enum class WalkKind : std::uint8_t { Text, Array, Object, Other };

// A json::Value (V const for a walk that only reads); `text(ref)` is the
// string itself, which a leaf may change.
template <class V>
struct ValueView {
  using Ref = V*;
  using M = std::conditional_t<std::is_const_v<V>, const json::Member, json::Member>;
  // An array's items or an object's members, as pointers into its storage.
  struct Cursor {
    V* item;
    V* items_end;
    M* member;
    M* members_end;
  };
  static constexpr bool kFindsValueMember = true;
  static WalkKind kind(Ref v) {
    if (v->is_string()) return WalkKind::Text;
    if (v->is_array()) return WalkKind::Array;
    if (v->is_object()) return WalkKind::Object;
    return WalkKind::Other;
  }
  static Cursor open(Ref v) {
    if (auto* a = v->as_array()) return Cursor{a->data(), a->data() + a->size(), nullptr, nullptr};
    auto* o = v->as_object();
    return Cursor{nullptr, nullptr, std::to_address(o->begin()), std::to_address(o->end())};
  }
  static bool next(Cursor& c, bool object, Ref& out, std::string_view& key) {
    if (object) {
      if (c.member == c.members_end) return false;
      key = c.member->key;
      out = &c.member->value;
      ++c.member;
      return true;
    }
    if (c.item == c.items_end) return false;
    out = c.item++;
    return true;
  }
  static void done(Ref) {}
  static void pass(Ref) {}
  static Ref value_member(Ref v) { return v->as_object()->find("_value"); }
};

// What a `Names` keeps of each object whose members it names: its
// `PerObject`, when it has one, else nothing.
template <class Names>
struct PerObjectOf {
  struct type {};
};
template <class Names>
  requires requires { typename Names::PerObject; }
struct PerObjectOf<Names> {
  using type = typename Names::PerObject;
};

// A json::Value whose object members the walk takes under the names that
// `names.name(object, key)` answers rather than under their keys (`Names`:
// any type with that const member, answering a text that outlives the
// walk; one with a `PerObject` type is asked `name(object, key, kept)`
// with what it keeps of the object, made empty when the object is entered).
// The objects entered are kept, so that a member is named knowing its
// siblings; an object is left when its last member has been taken.
template <class V, class Names>
class NamedValueView : public ValueView<V> {
 public:
  using Base = ValueView<V>;
  using typename Base::Cursor;
  using typename Base::Ref;
  explicit NamedValueView(const Names& names) : names_(names) {}
  Cursor open(Ref v) {
    if (const json::Object* o = v->as_object()) objects_.push_back(Entered{o, {}});
    return Base::open(v);
  }
  bool next(Cursor& c, bool object, Ref& out, std::string_view& key) {
    if (!Base::next(c, object, out, key)) {
      if (object) objects_.pop_back();
      return false;
    }
    if (!object) return true;
    Entered& entered = objects_.back();
    if constexpr (requires { typename Names::PerObject; })
      key = names_.name(*entered.object, key, entered.kept);
    else
      key = names_.name(*entered.object, key);
    return true;
  }

 private:
  struct Entered {
    const json::Object* object;
    typename PerObjectOf<Names>::type kept;
  };
  const Names& names_;
  std::vector<Entered> objects_;
};

// The names the walks give object members by default: their keys.
struct KeysAsNames {
  static std::string_view name(const json::Object&, std::string_view key) { return key; }
};

// A value on a tape, read in one pass over its entries: a Ref is an entry,
// and the view keeps the entry the walk has reached (a container's members
// or items follow it, each key a String entry before its value).
class TapeView {
 public:
  using Ref = std::size_t;
  using Cursor = std::uint32_t;  // members or items left
  static constexpr bool kFindsValueMember = false;
  explicit TapeView(const json::ValueTape& tape) : tape_(tape) {}
  [[nodiscard]] WalkKind kind(Ref i) const {
    switch (tape_.entry(i).kind) {
      case json::ValueTape::Entry::Kind::String:
        return WalkKind::Text;
      case json::ValueTape::Entry::Kind::Array:
        return WalkKind::Array;
      case json::ValueTape::Entry::Kind::Object:
        return WalkKind::Object;
      default:
        return WalkKind::Other;
    }
  }
  Cursor open(Ref i) {
    at_ = i + 1;
    return tape_.entry(i).count;
  }
  bool next(Cursor& left, bool object, Ref& out, std::string_view& key) {
    if (left == 0) return false;
    --left;
    if (object) key = tape_.text(tape_.entry(at_++));
    out = at_;
    return true;
  }
  void done(Ref i) { at_ = i + 1; }
  void pass(Ref i) { at_ = tape_.skip(i); }
  static Ref value_member(Ref) { return 0; }

 private:
  const json::ValueTape& tape_;
  std::size_t at_ = 0;
};

// A container the walk has entered: its members or items not yet begun,
// the alias its items stand under, and the branch it stands under (see
// ValueAliases), if any. Of the view's cursor type, so that views sharing
// one share the thread's kept stack.
template <class Cursor>
struct WalkFrame {
  Cursor cursor;
  std::string_view alias;
  const ValueAliases::Under* branch;
  bool object;
  bool has_alias;  // false: the items of the root array, under no alias
};

// The walk's open containers: the first few in place (most values are
// small), the rest in room the thread keeps between walks (taken only when
// needed; a walk begun while another holds it on the thread starts with
// none).
template <class T>
class WalkStack {
 public:
  [[nodiscard]] bool empty() const { return size_ == 0; }
  T& top() { return size_ <= kInPlace ? in_place_[size_ - 1] : (*more_)->back(); }
  void push(const T& t) {
    if (size_ < kInPlace) {
      in_place_[size_] = t;
    } else {
      if (!more_) more_.emplace();
      (*more_)->push_back(t);
    }
    ++size_;
  }
  void pop() {
    if (size_-- > kInPlace) (*more_)->pop_back();
  }

 private:
  static constexpr std::size_t kInPlace = 16;
  std::array<T, kInPlace> in_place_;
  std::size_t size_ = 0;
  std::optional<util::KeptBlock<std::vector<T>, util::spare_cap::kLabelWalk>> more_;
};

// The collection of the key last looked up, looked up again only when the
// key changes (texts that follow each other under one key share it);
// `filter`, when given, is the map's (keys it refuses are not looked up).
class CollectionLookup {
 public:
  CollectionLookup(const AliasMap& aliases, const AliasFilter* filter) : aliases_(aliases), filter_(filter) {}
  // Takes `collection` as the answer for `key` (null: none mapped).
  void know(std::string_view key, const std::string* collection) {
    looked_up_ = true;
    last_key_ = key;
    last_ = collection;
  }
  const std::string* operator()(std::string_view key) {
    if (!looked_up_ || key != last_key_) {
      know(key, nullptr);
      if (!filter_ || filter_->may_hold(key))
        if (auto it = aliases_.find(key); it != aliases_.end()) last_ = &it->second;
    }
    return last_;
  }

 private:
  const AliasMap& aliases_;
  const AliasFilter* filter_;
  std::string_view last_key_;
  const std::string* last_ = nullptr;
  bool looked_up_ = false;
};

// The label walk's way through the containers below a root (see walk_view),
// with its stack of open containers: one value taken at a time (a text
// visited, a container opened), then the next value found.
template <class View, class Leaf>
class ContainerWalk {
 public:
  using Ref = typename View::Ref;

  ContainerWalk(View& view, CollectionLookup& collection_of, Leaf& leaf, const ValueAliases* values)
      : view_(view), collection_of_(collection_of), leaf_(leaf), values_(values) {}

  // Walks from the container `root`, standing under `alias` (null: none)
  // and `branch`; false where a view that cannot tell "_value" members ahead
  // meets one.
  [[nodiscard]] bool run(Ref root, const std::string_view* alias, const ValueAliases::Under* branch) {
    v_ = root;
    key_ = alias ? *alias : std::string_view();
    keyed_ = alias != nullptr;
    branch_ = branch;
    for (;;) {
      take();
      switch (advance()) {
        case Step::Value:
          break;
        case Step::End:
          return true;
        case Step::Stopped:
          return false;
      }
    }
  }

 private:
  using Frame = WalkFrame<typename View::Cursor>;
  enum class Step : std::uint8_t { Value, End, Stopped };

  // Takes the value: a text is visited, a container opened.
  void take() {
    for (;;) {
      switch (view_.kind(v_)) {
        case WalkKind::Text:
          if (keyed_)
            if (const std::string* c = collection_of_(key_)) leaf_(v_, *c, key_);
          view_.done(v_);
          return;
        case WalkKind::Object:
          if constexpr (View::kFindsValueMember) {
            if (Ref inner = view_.value_member(v_)) {
              v_ = inner;
              branch_ = nullptr;
              continue;
            }
          }
          stack_.push(Frame{view_.open(v_), key_, branch_, true, keyed_});
          return;
        case WalkKind::Array:
          stack_.push(Frame{view_.open(v_), key_, branch_, false, keyed_});
          return;
        default:
          view_.done(v_);
          return;
      }
    }
  }

  // Whether the member just found in object `f` is taken (else passed by),
  // with the key and branch it stands under.
  bool takes_member(const Frame& f) {
    // The "_" member of a mapped node's object is the node's own value (a
    // node with children keeps it there), read as that node.
    if (key_ == "_" && f.has_alias && collection_of_(f.alias)) key_ = f.alias;
    if (f.branch && f.branch->passes_member(key_)) return false;
    branch_ = values_ ? values_->under(key_) : nullptr;
    if (branch_ && branch_->whole) return false;
    keyed_ = true;
    return true;
  }

  // The next value, past the containers it ends and what is passed by.
  Step advance() {
    for (;;) {
      if (stack_.empty()) return Step::End;
      Frame& f = stack_.top();
      if (!view_.next(f.cursor, f.object, v_, key_)) {
        stack_.pop();
        continue;
      }
      if (f.object) {
        if constexpr (!View::kFindsValueMember) {
          if (key_ == "_value") return Step::Stopped;
        }
        if (takes_member(f)) return Step::Value;
        view_.pass(v_);
      } else if (f.branch && view_.kind(v_) == WalkKind::Array) {
        view_.pass(v_);
      } else {
        key_ = f.alias;
        keyed_ = f.has_alias;
        branch_ = f.branch;
        return Step::Value;
      }
    }
  }

  View& view_;
  CollectionLookup& collection_of_;
  Leaf& leaf_;
  const ValueAliases* values_;
  WalkStack<Frame> stack_;
  // The value taken next, the key it stands under (when `keyed_`) and the
  // branch it stands under, if any.
  Ref v_{};
  std::string_view key_;
  bool keyed_ = false;
  const ValueAliases::Under* branch_ = nullptr;
};

// The label walk, over any view: calls `leaf(ref, collection id, alias)`
// for every text that stands under a mapped alias, in document order
// (object members in key order). `alias`: the key `root` stands under, when
// it is a part of a larger tree (null: none, the root); `known`, when
// given, the answers for it (as `aliases`, `filter` and `values` would give
// them), which the walk then does not look up.
//
// - Only texts and containers are visited: numbers, booleans and nulls can
//   hold no label. An array's items stand under the array's alias.
// - A key is looked up once for texts that follow each other under it (the
//   items of an array share the answer); `filter`, when given, is the map's
//   (keys it refuses are not looked up).
// - An object with a "_value" member is entered only through that member,
//   under the alias it stands under. A view that cannot tell ahead stops
//   where it meets such a member and answers false (the only false).
// - The "_" member of an object under a mapped alias stands under that
//   alias: it is the node's own value, as the tree reader reads it.
// - `values`, when given: what is passed by under their aliases (and so
//   under `alias`): the whole value, or for a branch the members of its
//   objects that name none of its children and the arrays among the items
//   of its arrays. `element`: `root` is an item of the array under `alias`
//   (rather than the whole value there), so an array passed by when `alias`
//   is a branch's.
template <class View, class Leaf>
[[nodiscard]] bool walk_view(View& view, typename View::Ref root, const AliasMap& aliases, Leaf&& leaf,
                             const std::string_view* alias, const AliasFilter* filter, const ValueAliases* values,
                             bool element, const KeyAnswers* known = nullptr) {
  const ValueAliases::Under* start = alias && values ? (known ? known->under : values->under(*alias)) : nullptr;
  if (start && start->passes(element, view.kind(root) == WalkKind::Array)) return true;
  CollectionLookup collection_of(aliases, filter);
  if (alias && known) collection_of.know(*alias, known->collection);
  // A lone text, or a value that can hold none, needs no stack.
  switch (view.kind(root)) {
    case WalkKind::Text:
      if (alias)
        if (const std::string* c = collection_of(*alias)) leaf(root, *c, *alias);
      return true;
    case WalkKind::Other:
      return true;
    default:
      break;
  }
  ContainerWalk<View, std::remove_reference_t<Leaf>> walk(view, collection_of, leaf, values);
  return walk.run(root, alias, start);
}

// The walk over a json::Value (V const for a walk that only reads): calls
// `leaf(text, collection id, alias)`, the text as a string the call may
// change, for every text that stands under a mapped alias, in document
// order. The arguments are walk_view's; `names`, when given, names each
// object member (see NamedValueView): the walk takes the member as standing
// under that name, and `leaf` is given it.
template <class V, class Leaf, class Names = KeysAsNames>
void walk(V& tree, const AliasMap& aliases, Leaf&& leaf, const std::string_view* alias = nullptr,
          const AliasFilter* filter = nullptr, const ValueAliases* values = nullptr, const Names* names = nullptr) {
  // A value's view finds "_value" members ahead, so its walk never stops
  // early: the answer is always true.
  static_assert(ValueView<V>::kFindsValueMember);
  auto text_leaf = [&](V* text, const std::string& collection, std::string_view at) {
    leaf(*text->as_string(), collection, at);
  };
  if constexpr (!std::is_same_v<Names, KeysAsNames>) {
    if (names) {
      NamedValueView<V, Names> view(*names);
      static_cast<void>(walk_view(view, &tree, aliases, text_leaf, alias, filter, values, false));
      return;
    }
  }
  ValueView<V> view;
  static_cast<void>(walk_view(view, &tree, aliases, text_leaf, alias, filter, values, false));
}

// The same walk over the value on a tape at entry `i`, standing under
// `alias` (the key of its member; `element` as for walk_view): calls
// `leaf(entry, collection id)` for each String entry the walk of the same
// value as a json::Value visits, in the same order (the calls may change
// the tape's texts), but only once the whole value is known to hold no
// "_value" member: a value holding one is not walked here, and false is
// answered before any call. The tape's objects are the parsed objects (keys
// in byte order, each once), so the texts are the same. `known`, when
// given: the answers for `alias` (see walk_view).
template <class Leaf>
[[nodiscard]] bool walk_tape(const json::ValueTape& tape, std::size_t i, const AliasMap& aliases, Leaf&& leaf,
                             std::string_view alias, const AliasFilter& filter, const ValueAliases* values = nullptr,
                             bool element = false, const KeyAnswers* known = nullptr) {
  // The texts found: most values are small, so they start in place.
  struct Found {
    std::size_t entry;
    const std::string* collection;
  };
  constexpr std::size_t kInPlace = 16;
  std::array<Found, kInPlace> found_in_place;
  std::vector<Found> found_more;
  std::size_t found = 0;
  TapeView view(tape);
  const bool walked = walk_view(
      view, i, aliases,
      [&](std::size_t at, const std::string& collection, std::string_view) {
        if (found < kInPlace)
          found_in_place[found] = Found{at, &collection};
        else
          found_more.push_back(Found{at, &collection});
        ++found;
      },
      &alias, &filter, values, element, known);
  if (!walked) return false;
  for (std::size_t k = 0; k < found; ++k) {
    const Found& f = k < kInPlace ? found_in_place[k] : found_more[k - kInPlace];
    leaf(f.entry, *f.collection);
  }
  return true;
}

std::string missing_label_text(std::string_view label, std::string_view collection_id, std::string_view alias);
LabelResolutionError report(std::vector<std::string> errors);
bool is_uuid_text(std::string_view text);

}  // namespace detail

// The tree with every resolvable label replaced by its concept id. With
// `strict`, the whole tree is walked and every label not found is reported
// at once; without it a label not found stays as it is and nothing fails.
// `filter`, when given, is the map's (see AliasFilter); `values`, when
// given, the members passed by (see ValueAliases); `names`, when given, the
// aliases object members stand under (see walk), which a label not found is
// reported under.
template <ConceptLookup L, class Names = detail::KeysAsNames>
[[nodiscard]] std::expected<json::Value, LabelResolutionError> resolve_labels(json::Value tree, const AliasMap& aliases,
                                                                              const L& lookup, bool strict,
                                                                              const AliasFilter* filter = nullptr,
                                                                              const ValueAliases* values = nullptr,
                                                                              const Names* names = nullptr) {
  std::vector<std::string> errors;
  detail::walk(
      tree, aliases,
      [&](std::string& text, const std::string& collection_id, std::string_view alias) {
        if (detail::is_uuid_text(text)) return;
        if (std::optional<std::string> id = lookup.lookup_by_label(collection_id, text)) {
          text = std::move(*id);
        } else if (strict) {
          errors.push_back(detail::missing_label_text(text, collection_id, alias));
        }
      },
      nullptr, filter, values, names);
  if (!errors.empty()) return std::unexpected(detail::report(std::move(errors)));
  return tree;
}

// Parses both texts, resolves the tree and returns it as compact JSON text
// with the needed collections. With no resolvable node the tree text comes
// back exactly as given. The members under the graph's value aliases (see
// ValueAliases) are passed by.
template <ConceptLookup L>
[[nodiscard]] std::expected<std::pair<std::string, CollectionSet>, LabelResolutionError> resolve_labels_full(
    std::string_view tree_json, std::string_view graph_json, const L& lookup, const LabelResolutionConfig& config) {
  json::Result<json::Value> tree = json::parse(tree_json);
  if (!tree) return std::unexpected(LabelResolutionError{"Failed to parse tree JSON: " + tree.error(), {}});
  json::Result<json::Value> graph = json::parse(graph_json);
  if (!graph) return std::unexpected(LabelResolutionError{"Failed to parse graph JSON: " + graph.error(), {}});
  const AliasMap aliases = build_alias_to_collection_map(*graph, config);
  if (aliases.empty()) return std::pair{std::string(tree_json), CollectionSet{}};
  const ValueAliases values = value_aliases_of(*graph, config, aliases);
  CollectionSet needed = find_needed_collections(*tree, aliases, &values);
  auto resolved = resolve_labels(std::move(*tree), aliases, lookup, config.strict, nullptr, &values);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  // The JSON writer cannot fail on a value, so the serialisation failure of
  // the interface never arises here.
  return std::pair{json::to_string(*resolved), std::move(needed)};
}

}  // namespace brintel::label_resolution
