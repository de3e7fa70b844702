// The tree-to-tiles walk asks of its view and its sink only what TreeView,
// TileSink and TapeSink list: its walk is compiled here over stand-ins that
// give exactly that, parsed or not, with a sink that takes tape data or not.
// A walk that comes to call anything else fails to compile here, naming it.
#include "resources/conversion/tree_to_tiles_walk.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace brintel::resources {
namespace {

template <bool Parsed>
struct ListedView {
  struct Place {
    std::size_t at = 0;
    friend bool operator<(const Place& a, const Place& b) { return a.at < b.at; }
  };
  using Ref = std::conditional_t<Parsed, const json::Value*, Place>;
  static constexpr bool kParsed = Parsed;
  static bool found(const Ref&) { return false; }
  bool is_object(const Ref&) const { return false; }
  bool is_array(const Ref&) const { return false; }
  bool is_null(const Ref&) const { return false; }
  std::size_t members(const Ref&) const { return 0; }
  std::size_t elements(const Ref&) const { return 0; }
  Ref first(const Ref& v) const { return v; }
  Ref next(const Ref& v) const { return v; }
  Ref find(const Ref& v, std::string_view) const { return v; }
  template <class F>
  bool any_member(const Ref& v, F&& f) const {
    return f(std::string_view(), v);
  }
  template <class F>
  bool any_member_matched(const Ref& v, const WalkPlan*, F&& f) const {
    return f(std::string_view(), v, TreeToken::kUnread);
  }
  template <class F>
  auto with_value(const Ref&, F&& f) const {
    json::Value value;
    return f(value, &value);
  }
  std::size_t owned_entry() const { return json::ValueTape::kNoEntry; }
};

template <bool Tape>
struct ListedSink {
  using Tile = std::uint32_t;
  struct Data {};
  struct Value {};
  static bool has(Tile) { return false; }
  static Tile none() { return 0; }
  std::string_view nodegroup(Tile) const { return {}; }
  Tile new_tile(const StaticNode&, Tile, std::int32_t) { return 0; }
  static Data data(json::Value&&) { return {}; }
  static Data given_data(const json::Value&) { return {}; }
  static Data tape_data(std::size_t)
    requires Tape
  {
    return {};
  }
  static Value value(const PreparedNode&, Tile, Data) { return {}; }
  std::size_t open() const { return 0; }
  void push(Value&&) {}
  void add(const PreparedNode&, std::size_t) {}
};

static_assert(TreeView<ListedView<true>> && TreeView<ListedView<false>>);
static_assert(TileSink<ListedSink<false>> && !TapeSink<ListedSink<false>> && TapeSink<ListedSink<true>>);

}  // namespace

// The walk from the root, and with it every step it takes.
template <bool Tape, bool Parsed>
using ListedWalk = TreeToTilesWalk<ListedSink<Tape>, ListedView<Parsed>>;
template json::Result<void> ListedWalk<false, true>::walk(ListedView<true>::Ref, const PreparedNode&, std::uint32_t,
                                                          std::size_t);
template json::Result<void> ListedWalk<false, false>::walk(ListedView<false>::Ref, const PreparedNode&, std::uint32_t,
                                                           std::size_t);
template json::Result<void> ListedWalk<true, true>::walk(ListedView<true>::Ref, const PreparedNode&, std::uint32_t,
                                                         std::size_t);
template json::Result<void> ListedWalk<true, false>::walk(ListedView<false>::Ref, const PreparedNode&, std::uint32_t,
                                                          std::size_t);

}  // namespace brintel::resources
