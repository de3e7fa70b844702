// How the tree of a resource looks, written once: which node gives which
// key, when a value shows alone, as an object or a list, which values are
// dropped, where a node's own value goes beside its children, the order of
// an object's members and the resource-level members of the root.
//
// The walk reads its values from a source (a TileSource) and hands what it
// decides to a sink (a TreeSink), which makes the output:
//   source: a pseudo cache (PseudoSource, pseudo_value_core.hpp) or a tile
//           table over the graph's tree plan (tree_program.cpp);
//   sink:   a JSON value (pseudo_value_core.cpp) or a tree program
//           (tree_program.cpp), which the binding makes Python objects of.
// A change to how a tree looks is made here; sources only find values and
// sinks only make them.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/value.hpp"
#include "resources/conversion/prepared_graph.hpp"
#include "resources/records/records.hpp"
#include "type_serialization/options.hpp"
#include "util/same_bytes.hpp"
#include "util/spare_block.hpp"

namespace brintel::resources::tree_walk {

// The keys of members that name no node: a node's own value beside its
// children (under the tile-data settings' outer_value_key), then the
// resource-level keys.
inline constexpr std::array<std::string_view, 7> kFixedKeys = {
    "_", "resourceinstanceid", "graph_id", "_name", "_description", "_slug", "legacyid"};
// Whether a key of the root is one of the resource's ids, which a tree always
// shows there: a top-level node with such an alias shows no value of its own.
inline bool is_id_key(std::string_view key) { return key == kFixedKeys[1] || key == kFixedKeys[2]; }
// A member's key id: an alias index of the graph, kFixed + a position in
// kFixedKeys, or kGiven + a number the sink gave it while reopening.
inline constexpr std::uint32_t kFixed = 0x80000000u;
inline constexpr std::uint32_t kGiven = 0xC0000000u;

// Render depth past which a value shows as null.
inline constexpr std::size_t kDepthLimit = 50;
// Lists of values up to this long are matched by a scan rather than an index.
inline constexpr std::size_t kScannedList = 16;

enum class Shape : std::uint8_t {
  Leaf,      // its own value alone
  Semantic,  // an object of its children
  Merged,    // its own value joined with its children
  Outer,     // its own value joined with the children of its inner value
};

// A value's own value as a source finds it: none, the stored value itself
// (`raw`, a source's handle on it, never null) or a value made by rendering.
template <class Handle>
struct OwnValue {
  enum class Kind : std::uint8_t { Absent, Raw, Made };
  Kind kind = Kind::Absent;
  Handle raw{};
  json::Value made;
};

template <class Item>
struct Member {
  std::string_view key;
  std::uint64_t prefix;  // util::order_prefix of the key
  std::uint32_t key_id;
  Item item;
};

// The resource-level members of a tree's root.
struct RootFields {
  const StaticResourceMetadata& meta;
  const std::string& resource_id;
  const std::string& graph_id;
};

template <class Item, class Found>
struct Stacks {
  std::vector<Member<Item>> members;
  std::vector<Item> elements;
  std::vector<Found> found;
  std::size_t held_bytes() const noexcept {
    return util::held_bytes(members) + util::held_bytes(elements) + util::held_bytes(found);
  }
  void clear() noexcept {
    members.clear();
    elements.clear();
    found.clear();
  }
};

// Where the walk reads a resource's values.
//   Value                 a value the tree shows
//   Found                 one found for a parent, which `value(child, found)`
//                         makes a Value of
//   Parent                what matching a parent's children reads of the
//                         parent
//   Own                   a value's own value (an OwnValue) as the sink takes
//                         it
//   shape(v), root_shape(v)    how a value shows (root_shape: the root)
//   inner(v)              the value whose children a Shape::Outer value joins
//   children(v)           the node's rendered children, in edge order
//   parent(v)
//   match(parent, child, found, single): pushes the child's values under the
//                         parent on `found` in sort order (with `single`, the
//                         first alone will do); false when there are none
//   fetch_ahead(found, k, end)  a hint for a list about to render
//   own(v)                the value's own value, rendered by options()
//   reached(v)            hears of each value the walk renders: with own(v),
//                         what a strict conversion counts as read
//   options()             the settings own values render with; their rule
//                         joins a node's own value with its children
template <class S>
concept TileSource =
    std::copy_constructible<typename S::Value> && std::copyable<typename S::Found> && std::movable<typename S::Own> &&
    requires(S& source, const typename S::Value& v, const typename S::Parent& parent, const PreparedNode& child,
             std::vector<typename S::Found>& found, bool& single, std::size_t k) {
      { source.shape(v) } -> std::same_as<Shape>;
      { source.root_shape(v) } -> std::same_as<Shape>;
      { source.inner(v) } -> std::convertible_to<typename S::Value>;
      { source.children(v) } -> std::same_as<const std::vector<const PreparedNode*>&>;
      { source.parent(v) } -> std::same_as<typename S::Parent>;
      { source.match(parent, child, found, single) } -> std::same_as<bool>;
      { source.value(child, found[k]) } -> std::convertible_to<typename S::Value>;
      source.fetch_ahead(found, k, k);
      { source.own(v) } -> std::same_as<typename S::Own>;
      source.reached(v);
      { std::as_const(source).options() } -> std::same_as<const type_serialization::SerializationOptions&>;
    };

// What the walk hands what it decides to, which makes the output; every call
// but `present` gives false with the sink's failure.
//   Item, none(), present(item)   what it makes; an absent item (none())
//                         stands for null
//   kKeepsStacks          whether the walk's stacks stay for the next walk
//                         on the thread
//   open(), open_list()   a container begins, at one more level of nesting
//   cancel()              the container just opened is not made
//   own(own, item)        the item of a value's own value (the source's Own)
//   text(string, item)
//   list(items, item)     closes the list (none when `items` is empty)
//   object(members, item) closes the object; members sorted, keys distinct
//   kReopens              whether is_object(item) and reopen(item, push)
//                         hand an object's members back to a root that adds
//                         its own to them
template <class S, class Own>
concept TreeSink = std::movable<typename S::Item> &&
                   requires(S& sink, typename S::Item& item, Own&& own, const std::string& text,
                            std::span<typename S::Item> items, std::span<Member<typename S::Item>> members) {
                     typename std::bool_constant<S::kKeepsStacks>;
                     typename std::bool_constant<S::kReopens>;
                     { S::none() } -> std::same_as<typename S::Item>;
                     { S::present(item) } -> std::same_as<bool>;
                     { sink.open() } -> std::same_as<bool>;
                     { sink.open_list() } -> std::same_as<bool>;
                     sink.cancel();
                     { sink.own(std::move(own), item) } -> std::same_as<bool>;
                     { sink.text(text, item) } -> std::same_as<bool>;
                     { sink.list(items, item) } -> std::same_as<bool>;
                     { sink.object(members, item) } -> std::same_as<bool>;
                   } &&
                   (!S::kReopens || requires(S& sink, typename S::Item& item,
                                             void (*push)(std::string_view, std::uint32_t, typename S::Item)) {
                     { sink.is_object(std::as_const(item)) } -> std::same_as<bool>;
                     { sink.reopen(item, push) } -> std::same_as<bool>;
                   });

template <TileSource Source, TreeSink<typename Source::Own> Sink>
class TilesToTreeWalk {
 public:
  using Value = typename Source::Value;
  using Item = typename Sink::Item;
  // The texts of the root's resource-level members by their place in
  // kFixedKeys; null where the resource has none (and for "_").
  using RootTexts = std::array<const std::string*, kFixedKeys.size()>;

  TilesToTreeWalk(Source& source, Sink& sink, std::size_t depth_limit = kDepthLimit)
      : source_(source), sink_(sink), depth_limit_(depth_limit) {
    if constexpr (Sink::kKeepsStacks) stacks_ = Spare::take();
  }
  // A sink that keeps them leaves the walk's stacks to the next walk on this
  // thread (empty, with their room): a thread converting resource after
  // resource allocates none.
  ~TilesToTreeWalk() {
    if constexpr (Sink::kKeepsStacks) Spare::give_back(stacks_);
  }
  TilesToTreeWalk(const TilesToTreeWalk&) = delete;
  TilesToTreeWalk& operator=(const TilesToTreeWalk&) = delete;

  // The tree of a resource whose root value is `root`: the root's rendering
  // with the resource-level members, which replace node members of the same
  // key, when it is an object.
  bool tree(const Value& root, const RootFields& fields, Item& out) {
    if (source_.root_shape(root) == Shape::Semantic) {
      if (!sink_.open()) return false;
      const std::size_t start = stacks_.members.size();
      const RootTexts texts = root_texts(fields);
      return children(root, 0, &texts) && root_members(texts) && finish(start, out);
    }
    // Rare: a root with a value of its own, rendered alone; an object
    // result takes the resource-level members beside its own.
    if (!render(root, 0, out)) return false;
    if constexpr (Sink::kReopens) {
      if (!sink_.is_object(out)) return true;
      if (!sink_.open()) return false;
      const std::size_t start = stacks_.members.size();
      const auto push_member = [&](std::string_view key, std::uint32_t key_id, Item item) {
        push(key, key_id, std::move(item));
      };
      return sink_.reopen(out, push_member) && root_members(root_texts(fields)) && finish(start, out);
    }
    return true;
  }

  // The rendering of `v` at render depth `depth` (absent for null).
  bool render(const Value& v, std::size_t depth, Item& out) {
    if (depth > depth_limit_) return true;
    source_.reached(v);
    switch (source_.shape(v)) {
      case Shape::Semantic:
        return semantic(v, depth, out);
      case Shape::Merged:
        return merged(v, v, depth, out);
      case Shape::Outer:
        return merged(v, source_.inner(v), depth, out);
      case Shape::Leaf:
        return sink_.own(source_.own(v), out);
    }
    return true;
  }

  // The object of the children of `v` (rendered at `depth` + 1), possibly
  // empty.
  bool semantic(const Value& v, std::size_t depth, Item& out) {
    if (!sink_.open()) return false;
    const std::size_t start = stacks_.members.size();
    return children(v, depth) && finish(start, out);
  }

  // The own value of `v` joined with the children of `semantic` by the
  // source's settings (SerializationOptions::own_value_alone): the own value
  // alone, or the children's object with the own value among its members
  // unless it is absent. Its key is the settings' outer_value_key, "_" for
  // every sink that names members by key id (kFixed).
  bool merged(const Value& v, const Value& semantic, std::size_t depth, Item& out) {
    auto own = source_.own(v);
    if (!sink_.open()) return false;
    const std::size_t start = stacks_.members.size();
    if (!children(semantic, depth)) return false;
    const type_serialization::SerializationOptions& options = source_.options();
    if (options.own_value_alone(stacks_.members.size() == start)) {
      sink_.cancel();
      return sink_.own(std::move(own), out);
    }
    Item item = Sink::none();
    if (!sink_.own(std::move(own), item)) return false;
    if (Sink::present(item)) push(options.outer_value_key, kFixed, std::move(item));
    return finish(start, out);
  }

 private:
  using Spare = util::SpareBlock<Stacks<Item, typename Source::Found>, util::spare_cap::kTreeProgramWalk>;

  // Pushes the members of the children of `v` (rendered at `depth` + 1): a
  // single child's first value, a list child's values as a list; nulls and
  // empty lists give no member. Of the root's children (`root` given), those
  // whose key a resource-level member takes are not visited: the tree shows
  // that member in their place.
  bool children(const Value& v, std::size_t depth, const RootTexts* root = nullptr) {
    const typename Source::Parent parent = source_.parent(v);
    auto& found = stacks_.found;
    const std::size_t base = found.size();
    for (const PreparedNode* child : source_.children(v)) {
      if (root && taken_by_root(*root, child->node->alias->view())) continue;
      found.resize(base);
      bool single = false;
      if (!source_.match(parent, *child, found, single)) continue;
      Item item = Sink::none();
      if (single) {
        if (!render(source_.value(*child, found[base]), depth + 1, item)) return false;
      } else if (!list(*child, base, depth, item)) {
        return false;
      }
      if (Sink::present(item)) push(child->node->alias->view(), child->alias_index, std::move(item));
    }
    found.resize(base);
    return true;
  }

  // The list of a child's values found from `base` on.
  bool list(const PreparedNode& child, std::size_t base, std::size_t depth, Item& out) {
    auto& found = stacks_.found;
    auto& elements = stacks_.elements;
    if (!sink_.open_list()) return false;
    const std::size_t end = found.size();
    const std::size_t start = elements.size();
    for (std::size_t k = base; k < end; ++k) {
      source_.fetch_ahead(found, k, end);
      Item element = Sink::none();
      if (!render(source_.value(child, found[k]), depth + 1, element)) return false;
      if (Sink::present(element)) elements.push_back(std::move(element));
    }
    const bool made = sink_.list(std::span<Item>(elements.data() + start, elements.size() - start), out);
    elements.resize(start);
    return made;
  }

  static RootTexts root_texts(const RootFields& f) {
    const std::string language = f.meta.descriptor_language();
    RootTexts out{};
    out[1] = &f.resource_id;
    out[2] = &f.graph_id;
    out[3] = f.meta.descriptor_text("name", language);
    out[4] = f.meta.descriptor_text("description", language);
    out[5] = f.meta.descriptor_text("slug", language);
    if (f.meta.legacyid) out[6] = &*f.meta.legacyid;
    return out;
  }

  // Whether a resource-level member takes the key `key`.
  static bool taken_by_root(const RootTexts& texts, std::string_view key) {
    for (std::size_t k = 1; k < kFixedKeys.size(); ++k)
      if (texts[k] && kFixedKeys[k] == key) return true;
    return false;
  }

  bool root_members(const RootTexts& texts) {
    for (std::size_t k = 1; k < kFixedKeys.size(); ++k)
      if (texts[k] && !text(k, *texts[k])) return false;
    return true;
  }

  bool text(std::size_t fixed, const std::string& value) {
    Item item = Sink::none();
    if (!sink_.text(value, item)) return false;
    push(kFixedKeys[fixed], kFixed + static_cast<std::uint32_t>(fixed), std::move(item));
    return true;
  }

  void push(std::string_view key, std::uint32_t key_id, Item&& item) {
    stacks_.members.push_back(Member<Item>{key, util::order_prefix(key), key_id, std::move(item)});
  }

  // The object of the members from `start` to the top, sorted by key bytes,
  // the last of equal keys kept (as a JSON object keeps them).
  bool finish(std::size_t start, Item& out) {
    auto& members = stacks_.members;
    const auto first = members.begin() + static_cast<std::ptrdiff_t>(start);
    const auto less = [](const Member<Item>& a, const Member<Item>& b) {
      return util::less_by_prefix(a.prefix, a.key, b.prefix, b.key);
    };
    if (!std::is_sorted(first, members.end(), less)) std::stable_sort(first, members.end(), less);
    auto kept = first;
    for (auto it = first; it != members.end(); ++it) {
      if (it + 1 != members.end() && (it + 1)->prefix == it->prefix && (it + 1)->key == it->key) continue;
      if (kept != it) *kept = std::move(*it);
      ++kept;
    }
    const auto count = static_cast<std::size_t>(kept - first);
    const bool made = sink_.object(std::span<Member<Item>>(members.data() + start, count), out);
    members.resize(start);
    return made;
  }

  Source& source_;
  Sink& sink_;
  const std::size_t depth_limit_;
  Stacks<Item, typename Source::Found> stacks_;
};

}  // namespace brintel::resources::tree_walk
