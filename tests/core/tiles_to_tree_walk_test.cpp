// The tiles-to-tree walk asks of its source and its sink only what
// TileSource and TreeSink list: its walk is compiled here over stand-ins
// that give exactly that, with a sink that reopens the root or not and keeps
// the walk's stacks or not. A walk that comes to call anything else fails to
// compile here, naming it.
#include "resources/conversion/tiles_to_tree_walk.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brintel::resources::tree_walk {
namespace {

struct ListedSource {
  struct Value {};
  using Found = std::uint32_t;
  struct Parent {};
  using Own = OwnValue<std::uint32_t>;
  Shape shape(const Value&) const { return Shape::Leaf; }
  Shape root_shape(const Value&) const { return Shape::Semantic; }
  Value inner(const Value& v) const { return v; }
  const std::vector<const PreparedNode*>& children(const Value&) const { return none; }
  Parent parent(const Value&) const { return {}; }
  bool match(const Parent&, const PreparedNode&, std::vector<Found>&, bool&) { return false; }
  Value value(const PreparedNode&, Found) const { return {}; }
  void fetch_ahead(const std::vector<Found>&, std::size_t, std::size_t) const {}
  Own own(const Value&) const { return {}; }
  void reached(const Value&) const {}
  const type_serialization::SerializationOptions& options() const { return settings; }
  std::vector<const PreparedNode*> none;
  type_serialization::SerializationOptions settings;
};

template <bool Reopens, bool KeepsStacks>
struct ListedSink {
  using Item = std::uint32_t;
  static constexpr bool kKeepsStacks = KeepsStacks;
  static constexpr bool kReopens = Reopens;
  static Item none() { return 0; }
  static bool present(const Item&) { return false; }
  bool open() { return true; }
  bool open_list() { return true; }
  void cancel() {}
  bool own(ListedSource::Own&&, Item&) { return true; }
  bool text(const std::string&, Item&) { return true; }
  bool list(std::span<Item>, Item&) { return true; }
  bool object(std::span<Member<Item>>, Item&) { return true; }
  static bool is_object(const Item&)
    requires Reopens
  {
    return false;
  }
  template <class Push>
  bool reopen(Item&, Push&&)
    requires Reopens
  {
    return true;
  }
};

static_assert(TileSource<ListedSource>);
static_assert(TreeSink<ListedSink<true, false>, ListedSource::Own> &&
              TreeSink<ListedSink<false, true>, ListedSource::Own>);
// A sink that says it reopens the root must be able to; a sink takes the
// source's own values.
struct ClaimsToReopen : ListedSink<false, true> {
  static constexpr bool kReopens = true;
};
static_assert(!TreeSink<ClaimsToReopen, ListedSource::Own>);
static_assert(!TreeSink<ListedSink<true, false>, OwnValue<const char*>>);

}  // namespace

// The walk from the root, and with it every step it takes.
template <bool Reopens, bool KeepsStacks>
using ListedWalk = TilesToTreeWalk<ListedSource, ListedSink<Reopens, KeepsStacks>>;
template bool ListedWalk<true, false>::tree(const ListedSource::Value&, const RootFields&, std::uint32_t&);
template bool ListedWalk<false, true>::tree(const ListedSource::Value&, const RootFields&, std::uint32_t&);

}  // namespace brintel::resources::tree_walk
