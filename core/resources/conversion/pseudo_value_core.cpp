/*
 * Holds the values of a resource's nodes, one list per alias, and turns them into a JSON tree or
 * back into tiles. For a tree, PseudoSource answers the generic walk's questions: which values of
 * a child stand under a parent tile, what shape a value has and how its own data renders. JsonSink
 * builds the JSON from those answers. Short lists are scanned and longer ones go through a
 * MatchIndex made on first need, both keeping to tile sort order, then list order. Back to tiles,
 * collect_tiles follows the graph's children through the same cache and gathers data into
 * TileBuilders. Indices and sources point into the lists, so a list must stay unchanged while they
 * are in use.
 */
#include "resources/conversion/pseudo_value_core.hpp"

#include <algorithm>
#include <iterator>
#include <span>
#include <utility>

#include "datatypes/datatypes.hpp"
#include "type_serialization/type_serialization.hpp"

namespace brintel::resources {

// ---- values and lists ----

PseudoValueCore::PseudoValueCore(const PseudoValueCore& other)
    : node(other.node),
      child_node_ids(other.child_node_ids),
      is_collector(other.is_collector),
      inner(other.inner ? std::make_unique<PseudoValueCore>(*other.inner) : nullptr),
      is_inner(other.is_inner),
      tile(other.tile),
      tile_data(other.tile_data),
      independent(other.independent),
      original_tile(other.original_tile) {}

// The copy is finished before this value gives up its old state, so a copy that throws changes
// nothing, and `other` may even sit inside this value's own `inner`. The line relies on a move
// assignment being declared: without one it would call itself.
PseudoValueCore& PseudoValueCore::operator=(const PseudoValueCore& other) {
  if (this != &other) *this = PseudoValueCore(other);
  return *this;
}

// A null `child_node_ids` becomes an empty list, so readers can dereference the handle without a
// check. A value made without a tile is marked independent.
PseudoValueCore PseudoValueCore::from_node_and_tile(NodeHandle node, TileHandle tile, DataHandle tile_data,
                                                    ChildIds child_node_ids) {
  PseudoValueCore v;
  v.node = std::move(node);
  v.child_node_ids = child_node_ids ? std::move(child_node_ids) : std::make_shared<const std::vector<std::string>>();
  // This and the next line must read `tile` before it is moved from two lines below; after the
  // move the handle is null and a value with a tile would look independent.
  v.independent = tile == nullptr;
  v.original_tile = tile;
  v.tile = std::move(tile);
  v.tile_data = std::move(tile_data);
  return v;
}

// An inner value reports the semantic datatype whatever its node says. The walk therefore shapes
// it by its children, and collect_tiles writes no data for it.
std::string_view PseudoValueCore::datatype() const {
  return is_inner ? datatypes::name(datatypes::Builtin::Semantic) : node->datatype.view();
}

// Returns a reference, so the case without a tile needs a lasting empty optional to refer to. With
// a tile, the reference is good only while that tile lives.
const std::optional<std::string>& PseudoValueCore::tile_id() const {
  static const std::optional<std::string> kNone;
  return tile ? tile->tileid : kNone;
}

// Asks the graph's edges and not this value's own `child_node_ids`, so the two may differ for a
// value built with other ids.
bool PseudoValueCore::has_children(const PreparedGraph& graph) const {
  return !graph.children_of(node->nodeid)->empty();
}

// A value without a tile and a tile without a sort order get the same key, so a stable sort leaves
// them in list order among themselves.
std::int32_t PseudoValueCore::sort_key() const {
  return tile && tile->sortorder ? *tile->sortorder : kMissingSortOrder;
}

PseudoListCore PseudoListCore::new_with_cardinality(std::string alias, bool is_single) {
  PseudoListCore l;
  l.node_alias = std::move(alias);
  l.is_single = is_single;
  return l;
}

// Unlike new_with_cardinality, this marks the list as loaded, even when `values` is empty.
PseudoListCore PseudoListCore::from_values_with_cardinality(std::string alias, std::vector<PseudoValueCore> values,
                                                            bool is_single) {
  PseudoListCore l;
  l.node_alias = std::move(alias);
  l.values = std::move(values);
  l.is_loaded = true;
  l.is_single = is_single;
  return l;
}

// Takes over the values alone: this list keeps its own alias, loaded state and single flag. Adding
// values can move the existing ones in memory, so pointers handed out earlier by matching_entries
// or a MatchIndex must not be used afterwards.
void PseudoListCore::merge(PseudoListCore&& other) {
  if (values.empty()) {
    values = std::move(other.values);
    return;
  }
  // Geometric growth: the conversions merge one value at a time.
  values.insert(values.end(), std::make_move_iterator(other.values.begin()),
                std::make_move_iterator(other.values.end()));
}

// Without a nodegroup id nothing matches. For parent tile "p1" of group g1, a tile of g2 that
// names no parent passes, while a tile of g1 that names no parent passes only if its own id is
// "p1". When the parent's nodegroup is unknown, the child's counts as the same group.
bool matches_tile_filter(const StaticTile& tile, const std::optional<std::string>& parent_tile_id,
                         const std::optional<InlineText>& nodegroup_id,
                         const std::optional<InlineText>& parent_nodegroup_id) {
  if (!nodegroup_id || *nodegroup_id != tile.nodegroup_id) return false;
  return stands_under_ids(tile.tileid, tile.parenttile_id, parent_tile_id,
                          parent_nodegroup_id && *nodegroup_id != *parent_nodegroup_id);
}

namespace {

// The sort must be stable: values with equal sort keys stay in list order, which
// MatchIndex::before reproduces by comparing positions.
void sort_by_tile_order(std::vector<const PseudoValueCore*>& out) {
  std::stable_sort(out.begin(), out.end(),
                   [](const PseudoValueCore* a, const PseudoValueCore* b) { return a->sort_key() < b->sort_key(); });
}

}  // namespace

// Scans the whole list on each call. A value without a tile can only match when there is no parent
// tile id. The results point into `values` and last no longer than its elements stay in place.
std::vector<const PseudoValueCore*> PseudoListCore::matching_entries(
    const std::optional<std::string>& parent_tile_id, const std::optional<InlineText>& nodegroup_id,
    const std::optional<InlineText>& parent_nodegroup_id) const {
  std::vector<const PseudoValueCore*> out;
  for (const PseudoValueCore& v : values) {
    const bool pass =
        v.tile ? matches_tile_filter(*v.tile, parent_tile_id, nodegroup_id, parent_nodegroup_id) : !parent_tile_id;
    if (pass) out.push_back(&v);
  }
  sort_by_tile_order(out);
  return out;
}

namespace {
// Marks "no such place" as well as "no such key", so results from TilePlaces can be compared with
// it directly.
constexpr std::uint32_t kEnd = TilePlaces::kNone;
}  // namespace

// Files the list's positions by tile id and by parent tile id. The index keeps a pointer to the
// list and positions into it, so the list must outlive it and must not grow or be reordered.
MatchIndex::MatchIndex(const PseudoListCore& list) : list_(&list) {
  const auto n = static_cast<std::uint32_t>(list.values.size());
  std::vector<IdIndex::Keyed> tile_ids, parent_ids;
  for (std::uint32_t i = 0; i < n; ++i) {
    const PseudoValueCore& v = list.values[i];
    if (!v.tile) {
      // Filled in ascending order, which the merge in `match` depends on.
      tileless_.push_back(i);
      continue;
    }
    places_.add(i, v.tile->tileid.has_value(), v.tile->parenttile_id.has_value());
    if (v.tile->tileid) tile_ids.push_back(IdIndex::keyed(*v.tile->tileid, i));
    if (v.tile->parenttile_id) parent_ids.push_back(IdIndex::keyed(*v.tile->parenttile_id, i));
  }
  places_.index_ids(tile_ids, parent_ids);
  // One slot per distinct id, so that the key of an id is its position here. The slots are filled
  // by best_by_id when a question first needs them.
  best_with_id_.resize(places_.by_tile_id().key_count());
  best_children_.resize(places_.by_parent().key_count());
}

TilePlaces::Parent MatchIndex::parent_of(const std::optional<std::string>& parent_tile_id,
                                         const std::optional<InlineText>& nodegroup_id,
                                         const std::optional<InlineText>& parent_nodegroup_id,
                                         bool parent_has_tile) const {
  TilePlaces::Parent out{std::nullopt, parent_has_tile,
                         parent_nodegroup_id && nodegroup_id && *nodegroup_id != *parent_nodegroup_id};
  if (parent_tile_id) out.id = *parent_tile_id;
  return out;
}

// Gives all matches in tile order; `first` gives just the leading one without building this list.
std::vector<const PseudoValueCore*> MatchIndex::match(const std::optional<std::string>& parent_tile_id,
                                                      const std::optional<InlineText>& nodegroup_id,
                                                      const std::optional<InlineText>& parent_nodegroup_id,
                                                      bool parent_has_tile) const {
  // List order, then stably by tile sort order.
  std::vector<std::uint32_t> hits;
  if (nodegroup_id)
    places_.under(parent_of(parent_tile_id, nodegroup_id, parent_nodegroup_id, parent_has_tile), hits,
                  [&](std::uint32_t i) { return in_nodegroup(i, *nodegroup_id); });
  if (!parent_tile_id && !tileless_.empty()) {
    const auto middle = static_cast<std::ptrdiff_t>(hits.size());
    hits.insert(hits.end(), tileless_.begin(), tileless_.end());
    // Both halves are in ascending position, and merging them restores list order before the
    // stable sort. With tile hits {0, 3} and a value without a tile at 1, the result is {0, 1, 3};
    // appending alone would put 1 after 3 when their sort keys are equal.
    std::inplace_merge(hits.begin(), hits.begin() + middle, hits.end());
  }
  std::vector<const PseudoValueCore*> out;
  out.reserve(hits.size());
  for (std::uint32_t i : hits) out.push_back(&list_->values[i]);
  sort_by_tile_order(out);
  return out;
}

// The same order as a stable sort by sort key. With keys 5, 2, 2 at positions 0, 1, 2, position 1
// comes first: it beats 0 by key and 2 by position.
bool MatchIndex::before(std::uint32_t i, std::uint32_t j) const {
  const std::int32_t a = list_->values[i].sort_key(), b = list_->values[j].sort_key();
  return a < b || (a == b && i < j);
}

std::uint32_t MatchIndex::best_of(TilePlaces::Places places, std::string_view nodegroup_id) const {
  std::uint32_t best = kEnd;
  for (std::uint32_t i : places)
    if (in_nodegroup(i, nodegroup_id) && (best == kEnd || before(i, best))) best = i;
  return best;
}

// Keeps one answer per id, for the nodegroup last asked about; a question for another nodegroup
// works it out again and replaces it. These kept answers change inside const methods, so an index
// must not be used by several threads at once without a lock.
std::uint32_t MatchIndex::best_by_id(std::vector<Best>& kept, std::uint32_t key, TilePlaces::Places places,
                                     std::string_view nodegroup_id) const {
  if (key == kEnd) return kEnd;
  Best& best = kept[key];
  if (!best.made || best.in != nodegroup_id) best = Best{nodegroup_id, true, best_of(places, nodegroup_id)};
  return best.place;
}

// Tiles without an id, or without a parent, can be many and are candidates for many parents alike,
// so the best of each set is worked out once per nodegroup.
const MatchIndex::Unlinked& MatchIndex::unlinked(std::string_view nodegroup_id) const {
  auto it = unlinked_.find(nodegroup_id);
  if (it == unlinked_.end())
    it = unlinked_
             .emplace(nodegroup_id,
                      Unlinked{best_of(places_.no_tile_id(), nodegroup_id), best_of(places_.no_parent(), nodegroup_id)})
             .first;
  return it->second;
}

// Finds what would head the result of `match` by comparing the best of each candidate set. A tile
// in two sets does no harm, since it is merely considered twice.
const PseudoValueCore* MatchIndex::first(const std::optional<std::string>& parent_tile_id,
                                         const std::optional<InlineText>& nodegroup_id,
                                         const std::optional<InlineText>& parent_nodegroup_id,
                                         bool parent_has_tile) const {
  std::uint32_t best = kEnd;
  const auto consider = [&](std::uint32_t i) {
    if (i != kEnd && (best == kEnd || before(i, best))) best = i;
  };
  if (!parent_tile_id) {
    // An unset optional means not worked out yet; a set one holding kEnd means there is no value
    // without a tile, so an empty set is not searched again.
    if (!best_tileless_) {
      best_tileless_ = kEnd;
      for (std::uint32_t i : tileless_)
        if (*best_tileless_ == kEnd || before(i, *best_tileless_)) best_tileless_ = i;
    }
    consider(*best_tileless_);
  }
  if (nodegroup_id) {
    const std::string_view group(*nodegroup_id);
    const TilePlaces::Under under =
        places_.under(parent_of(parent_tile_id, nodegroup_id, parent_nodegroup_id, parent_has_tile));
    consider(best_by_id(best_with_id_, under.with_id_key, under.with_id, group));
    consider(best_by_id(best_children_, under.children_key, under.children, group));
    // The sets in `under` only decide whether these candidates count for this parent; the answer
    // itself comes from all the tiles without an id (or, below, without a parent) in the
    // nodegroup.
    if (!under.no_tile_id.empty()) consider(unlinked(group).no_tileid);
    if (!under.no_parent.empty()) consider(unlinked(group).no_parent);
  }
  return best == kEnd ? nullptr : &list_->values[best];
}

// Appends the values of the parent's own tile and of tiles naming it as parent, without sorting by
// sort order: match_own does that afterwards.
void MatchIndex::own(const StaticTile& parent, std::vector<const PseudoValueCore*>& out) const {
  // Keyed by the tile's address, because tiles may share an id or have none. The map is built on
  // the first call, and a tile held by several values is filed under the first.
  if (by_tile_.empty()) {
    by_tile_.reserve(list_->values.size());
    for (std::uint32_t i = 0; i < list_->values.size(); ++i)
      if (list_->values[i].tile) by_tile_.try_emplace(list_->values[i].tile.get(), i);
  }
  const auto self = by_tile_.find(&parent);
  std::vector<std::uint32_t> hits;
  // The parent's own tile is of its nodegroup: the filter keeps it.
  places_.under_own(self == by_tile_.end() ? kEnd : self->second,
                    parent.tileid ? std::optional<std::string_view>(*parent.tileid) : std::nullopt, hits,
                    [&](std::uint32_t i) { return in_nodegroup(i, parent.nodegroup_id); });
  for (std::uint32_t i : hits) out.push_back(&list_->values[i]);
}

// ---- rendering ----

PseudoSource::PseudoSource(const PseudoCache& cache, const PreparedGraph& graph,
                           const type_serialization::SerializationOptions& options,
                           const type_serialization::SerializationContext& context)
    : graph_(graph),
      lists_(graph.alias_count()),
      options_(options),
      context_(context),
      plain_(renders_plain(options, context)) {
  // The lists a child can find: those under an alias of the alias index.
  for (const auto& [alias, list] : cache)
    if (const PreparedNode* p = graph.by_alias(alias)) lists_[p->alias_index].list = &list;
}

// The order of the tests matters: an outer value is recognised before its datatype is looked at,
// and a semantic value with children is Semantic, not Merged. Merged is left for values that have
// both data of their own and children.
tree_walk::Shape PseudoSource::shape(Value v) const {
  using tree_walk::Shape;
  if (v->is_outer()) return Shape::Outer;
  if (datatypes::is_semantic(v->datatype())) return Shape::Semantic;
  if (v->has_children(graph_)) return Shape::Merged;
  return Shape::Leaf;
}

namespace {

// Sorts only from `base` on: what stands before it in `found` was put there by the caller and must
// keep its place.
void sort_found(std::vector<const PseudoValueCore*>& found, std::size_t base) {
  std::stable_sort(found.begin() + static_cast<std::ptrdiff_t>(base), found.end(),
                   [](const PseudoValueCore* a, const PseudoValueCore* b) { return a->sort_key() < b->sort_key(); });
}

}  // namespace

// Must run before the walk, since mark_member finds tiles through the positions made here. Tiles
// are known by address, so `in_order` has to hold the very tiles the values point to, and `marks`
// must outlive the source.
void PseudoSource::mark_reads(ReadMarks& marks, std::span<const TileHandle> in_order) {
  marks_ = &marks;
  marks.reset(in_order.size(), [&](std::size_t i) { return in_order[i]->data.size(); });
  positions_.clear();
  positions_.reserve(in_order.size());
  for (std::uint32_t i = 0; i < in_order.size(); ++i) positions_.emplace(in_order[i].get(), i);
}

std::optional<std::uint32_t> PseudoSource::position_of(const StaticTile& tile) const {
  auto it = positions_.find(&tile);
  if (it == positions_.end()) return std::nullopt;
  return it->second;
}

void PseudoSource::mark_member(const PseudoValueCore& v, bool shown) const {
  if (!v.tile || !v.tile_data) return;
  const std::optional<std::uint32_t> at = position_of(*v.tile);
  // A tile that was not in the list given to mark_reads is passed over.
  if (!at) return;
  // The value points into its tile's data: the member that holds it, found
  // under the node's id in the data's key order (a scan only when it is not
  // there), so that a tile of many members is marked in time linear in them.
  const json::Object& data = v.tile->data;
  const std::string_view key = v.node->nodeid.view();
  const auto under = std::lower_bound(data.begin(), data.end(), key, [](const json::Member& m, std::string_view k) {
    return std::string_view(m.key) < k;
  });
  // Compares addresses, not contents: an equal value under the same key may be a separate copy,
  // and a copy held outside the tile marks nothing.
  if (under != data.end() && &under->value == v.tile_data.get()) {
    marks_->member(*at, static_cast<std::size_t>(under - data.begin()), shown);
    return;
  }
  std::size_t k = 0;
  for (const json::Member& m : data) {
    if (&m.value == v.tile_data.get()) {
      marks_->member(*at, k, shown);
      return;
    }
    ++k;
  }
}

// Handles a child in its parent's own nodegroup. The caller must have checked that the parent has
// a tile and the alias has a list.
void PseudoSource::match_own(const Parent& parent, AliasList& at, std::vector<Found>& found, bool single) {
  const PseudoListCore& list = *at.list;
  const std::size_t base = found.size();
  if (list.values.size() <= tree_walk::kScannedList) {
    for (const PseudoValueCore& v : list.values)
      if (v.tile && stands_under_own(*v.tile, *parent.tile)) found.push_back(&v);
  } else {
    // The pointer is kept for later calls while other aliases add their indices, so `indices_`
    // must be a container that leaves its elements in place when it grows.
    if (!at.index) at.index = &indices_.emplace_back(list);
    at.index->own(*parent.tile, found);
  }
  sort_found(found, base);
  // Cutting after the sort keeps the value with the lowest sort key, not merely the first in the
  // list.
  if (single && found.size() > base + 1) found.resize(base + 1);
}

// Appends the child's values under `parent` to `found` and tells whether there were any. The
// single flag comes from the list, not from the prepared node, and is left untouched when the
// alias has no list.
bool PseudoSource::match(const Parent& parent, const PreparedNode& child, std::vector<Found>& found, bool& single) {
  AliasList& at = lists_[child.alias_index];
  if (!at.list) return false;
  const PseudoListCore& list = *at.list;
  single = list.is_single;
  const std::optional<InlineText>& group = child.node->nodegroup_id;
  const std::size_t base = found.size();
  // The parent's ids are pointers to optionals: one star gives the optional, two give the text.
  if (parent.tile && group && *parent.nodegroup_id && *group == **parent.nodegroup_id) {
    match_own(parent, at, found, single);
    return found.size() > base;
  }
  if (list.values.size() <= tree_walk::kScannedList) {
    // A short list is filtered as it stands.
    for (const PseudoValueCore& v : list.values) {
      // Passing whether the parent has a tile matters when that tile has no id. A tile without an
      // id that names parent "t9" is then left out, though both ids are absent; below a parent
      // without a tile it would pass.
      const bool pass =
          v.tile ? group && *group == v.tile->nodegroup_id &&
                       stands_under_ids(v.tile->tileid, v.tile->parenttile_id, *parent.tile_id,
                                        *parent.nodegroup_id && *group != **parent.nodegroup_id, parent.tile != nullptr)
                 : !*parent.tile_id;
      if (pass) found.push_back(&v);
    }
    sort_found(found, base);
    return found.size() > base;
  }
  if (!at.index) at.index = &indices_.emplace_back(list);
  // A single list needs one value, so `first` avoids collecting and sorting all matches. The short
  // scan above may leave several for such a list, with that same value leading.
  if (single) {
    if (const PseudoValueCore* first = at.index->first(*parent.tile_id, group, *parent.nodegroup_id, parent.tile))
      found.push_back(first);
  } else {
    const std::vector<const PseudoValueCore*> matches =
        at.index->match(*parent.tile_id, group, *parent.nodegroup_id, parent.tile);
    found.insert(found.end(), matches.begin(), matches.end());
  }
  return found.size() > base;
}

// Under these settings alone may own_of skip the serialiser for a value that it would leave
// unchanged.
bool PseudoSource::renders_plain(const type_serialization::SerializationOptions& options,
                                 const type_serialization::SerializationContext& context) {
  return !options.is_display() && options.include_all_languages && !context.display_registry;
}

// Raw points into the value's own data and is good only while that data lives; Made owns its
// result. Absent data and null leave the kind at its default, which the sink treats as no value.
PseudoSource::Own PseudoSource::own_of(const PseudoValueCore& v,
                                       const type_serialization::SerializationOptions& options,
                                       const type_serialization::SerializationContext& context, bool plain) {
  Own out;
  if (!v.tile_data) return out;
  const std::string_view datatype = v.datatype();
  // Most values render as they are.
  if (plain && type_serialization::unchanged_as_tile_data(datatype, *v.tile_data)) {
    if (!v.tile_data->is_null()) {
      out.kind = Own::Kind::Raw;
      out.raw = v.tile_data.get();
    }
    return out;
  }
  // A failed serialisation turns into null here and so counts as an absent value; no error reaches
  // the caller.
  out.made = type_serialization::serialize_value(datatype, *v.tile_data, options, &context).unwrap_or(json::Value());
  if (!out.made.is_null()) out.kind = Own::Kind::Made;
  return out;
}

namespace {

// Makes the walk's output as JSON values; null stands for an absent value.
struct JsonSink {
  using Item = json::Value;
  using Member = tree_walk::Member<Item>;
  static constexpr bool kKeepsStacks = false;
  static constexpr bool kReopens = true;

  json::Value reopened;  // the object whose members were handed back; its keys stay

  static Item none() { return json::Value(); }
  static bool present(const Item& v) { return !v.is_null(); }
  static bool open() { return true; }
  static bool open_list() { return true; }
  static void cancel() {}
  static bool own(PseudoSource::Own&& own, Item& out) {
    if (own.kind == PseudoSource::Own::Kind::Raw)
      out = *own.raw;
    else if (own.kind == PseudoSource::Own::Kind::Made)
      out = std::move(own.made);
    return true;
  }
  static bool text(const std::string& text, Item& out) {
    out = json::Value(text);
    return true;
  }
  static bool list(std::span<Item> items, Item& out) {
    // Leaves `out` as it was, so a list without items is absent from the tree, whereas an object
    // without members is still written as an object.
    if (items.empty()) return true;
    json::Array a;
    a.reserve(items.size());
    for (Item& item : items) a.push_back(std::move(item));
    out = json::Value(std::move(a));
    return true;
  }
  static bool object(std::span<Member> members, Item& out) {
    std::vector<json::Member> made;
    made.reserve(members.size());
    for (Member& m : members) made.push_back(json::Member{std::string(m.key), std::move(m.item)});
    // The members are taken as already sorted by key; nothing here sorts them.
    out = json::Value(json::Object::from_sorted_members(std::move(made)));
    return true;
  }
  static bool is_object(const Item& v) { return v.is_object(); }
  template <class Push>
  bool reopen(Item& object, Push&& push) {
    // The keys pushed below belong to this kept object while the values are moved out of it. The
    // next call replaces it, so keys from one call must be done with before another starts.
    // `object` must hold an object, as as_object is dereferenced unchecked.
    reopened = std::move(object);
    object = json::Value();
    for (json::Member& m : *reopened.as_object()) push(m.key, tree_walk::kGiven, std::move(m.value));
    return true;
  }
};
static_assert(tree_walk::TreeSink<JsonSink, PseudoSource::Own>);

}  // namespace

VisitorContext VisitorContext::new_(const PseudoCache& cache, const PreparedGraph& graph) {
  return VisitorContext{&cache, &graph, 0, tree_walk::kDepthLimit};
}

VisitorContext VisitorContext::child() const {
  return VisitorContext{pseudo_cache, graph, depth + 1, max_depth, serialization_options};
}

namespace {

using JsonWalk = tree_walk::TilesToTreeWalk<PseudoSource, JsonSink>;

// Runs one step of the walk over the context's cache with its settings.
template <class Step>
json::Value walk_json(const VisitorContext& ctx, Step&& step) {
  // Each call makes its own source, so child lists are looked up and indices built afresh;
  // rendering a whole tree in one walk avoids that repetition.
  PseudoSource source(*ctx.pseudo_cache, *ctx.graph, ctx.serialization_options, ctx.serialization_context);
  JsonSink sink;
  JsonWalk walk(source, sink, ctx.max_depth);
  json::Value out;
  (void)step(walk, out);
  return out;
}

}  // namespace

json::Value to_json_generic(const PseudoValueCore& value, const VisitorContext& ctx) {
  return walk_json(ctx, [&](JsonWalk& walk, json::Value& out) { return walk.render(&value, ctx.depth, out); });
}

json::Value semantic_to_json(const PseudoValueCore& value, const VisitorContext& ctx) {
  return walk_json(ctx, [&](JsonWalk& walk, json::Value& out) { return walk.semantic(&value, ctx.depth, out); });
}

// With an inner value the walk gets the outer and the inner one separately, whereas
// non_semantic_with_children_to_json passes one value for both parts. Without an inner value only
// the own data is rendered.
json::Value outer_to_json(const PseudoValueCore& value, const VisitorContext& ctx) {
  if (!value.inner) return serialize_own_value(value, ctx);
  return walk_json(
      ctx, [&](JsonWalk& walk, json::Value& out) { return walk.merged(&value, value.inner.get(), ctx.depth, out); });
}

json::Value non_semantic_with_children_to_json(const PseudoValueCore& value, const VisitorContext& ctx) {
  return walk_json(ctx, [&](JsonWalk& walk, json::Value& out) { return walk.merged(&value, &value, ctx.depth, out); });
}

// Renders the value's data as the walk would, leaving out children; the result is null when there
// is no data.
json::Value serialize_own_value(const PseudoValueCore& value, const VisitorContext& ctx) {
  json::Value out;
  JsonSink::own(PseudoSource::own_of(value, ctx.serialization_options, ctx.serialization_context,
                                     PseudoSource::renders_plain(ctx.serialization_options, ctx.serialization_context)),
                out);
  return out;
}

json::Value tree_to_json(const PseudoCache& cache, const PseudoValueCore& root, const PreparedGraph& graph,
                         const tree_walk::RootFields& fields, ReadMarks* marks, std::span<const TileHandle> in_order) {
  PseudoSource source(cache, graph);
  // With null `marks` nothing is recorded and `in_order` is not read.
  if (marks) source.mark_reads(*marks, in_order);
  JsonSink sink;
  tree_walk::TilesToTreeWalk<PseudoSource, JsonSink> walk(source, sink);
  json::Value out;
  (void)walk.tree(&root, fields, out);
  return out;
}

// ---- tile collection ----

TileBuilder TileBuilder::from_tile(const StaticTile& tile) {
  TileBuilder b;
  b.tileid = tile.tileid;
  b.nodegroup_id = tile.nodegroup_id;
  b.parenttile_id = tile.parenttile_id;
  b.resourceinstance_id = tile.resourceinstance_id;
  b.sortorder = tile.sortorder;
  return b;
}

// The temporary copy selects the overload below, so this one leaves the builder usable; that one
// empties it.
StaticTile TileBuilder::to_static_tile() const& { return TileBuilder(*this).to_static_tile(); }

StaticTile TileBuilder::to_static_tile() && {
  StaticTile t = StaticTile::new_empty(std::move(nodegroup_id));
  t.tileid = std::move(tileid);
  t.parenttile_id = std::move(parenttile_id);
  t.resourceinstance_id = std::move(resourceinstance_id);
  t.sortorder = sortorder;
  t.data = std::move(data);
  return t;
}

// Tries the tile's address first, then its id or a made key. A tile of nodegroup "g1" without an
// id and sort order gets "new_g1_0", the same key as one with sort order 0, so both share a
// builder. Another tile object with a known key is then remembered by address too.
TileBuilder& TileBuilders::get_or_add(const StaticTile& tile) {
  if (auto known = by_tile_.find(&tile); known != by_tile_.end()) return builders_[known->second];
  // A view, so a made key is stored in `made_keys_` to outlast this call.
  std::string_view key;
  if (tile.tileid)
    key = *tile.tileid;
  else
    key = made_keys_.emplace_back("new_" + tile.nodegroup_id + "_" + std::to_string(tile.sortorder.value_or(0)));
  // The size before the push is the index the new builder will get; when the key is already known,
  // it is ignored and the stored index is used.
  auto [it, added] = by_key_.try_emplace(key, builders_.size());
  if (added) builders_.push_back(TileBuilder::from_tile(tile));
  by_tile_.emplace(&tile, it->second);
  return builders_[it->second];
}

// The copy still points to the same visited aliases and cache, so an alias visited in one branch
// counts as visited in the others.
TileBuilderContext TileBuilderContext::child() const {
  TileBuilderContext c = *this;
  c.depth = depth + 1;
  return c;
}

namespace {

// The children a value's collection visits: the nodes of its node's child ids
// found in the alias index with a non-empty alias, in edge order. Read from
// the graph's walk plan when the value's node is the alias index's node of
// its id, as the tree walk's values are; else looked up one by one.
template <class Visit>
void for_each_child(const PseudoValueCore& value, const PreparedGraph& graph, Visit&& visit) {
  const PreparedNode* self = graph.by_id(value.node->nodeid);
  if (self && self->node == value.node && self->walk) {
    for (const PreparedNode* child : *self->walk->children) visit(*child);
    return;
  }
  for (const std::string& child_id : *graph.children_of(value.node->nodeid)) {
    const PreparedNode* child = graph.by_id(child_id);
    if (child && child->node->alias && !child->node->alias->empty()) visit(*child);
  }
}

}  // namespace

// Stops silently beyond the depth limit. A semantic value still registers its tile, so a tile with
// no data of its own gets a builder. For two values of one node in one tile, the later data wins.
void collect_tiles(const PseudoValueCore& value, const TileBuilderContext& ctx, TileBuilders& tiles) {
  if (ctx.depth > ctx.max_depth) return;
  const bool semantic = datatypes::is_semantic(value.datatype());
  if (value.tile) {
    TileBuilder& builder = tiles.get_or_add(*value.tile);
    if (!semantic && value.tile_data) {
      // Moving is sound only for data made mutable by its owner (see
      // take_data) and held by this value alone.
      if (ctx.take_data && value.tile_data.use_count() == 1)
        builder.data.insert_or_assign(value.node->nodeid.str(), std::move(const_cast<json::Value&>(*value.tile_data)));
      else
        builder.data.insert_or_assign(value.node->nodeid.str(), *value.tile_data);
    }
  }
  if (semantic || value.has_children(*ctx.graph)) {
    std::optional<TileBuilderContext> child_ctx;
    for_each_child(value, *ctx.graph, [&](const PreparedNode& child) {
      const InlineText& alias = *child.node->alias;
      // Marked before the lookup, so an alias is taken once per collection, which also ends loops
      // in the graph. Nothing is lost by that: the whole list is collected at the first visit,
      // whatever the parent tile.
      if (!ctx.visited_aliases->insert(alias.view()).second) return;
      auto list = ctx.pseudo_cache->find(alias.view());
      if (list == ctx.pseudo_cache->end()) return;
      if (!child_ctx) child_ctx = ctx.child();
      collect_tiles(list->second, *child_ctx, tiles);
    });
  }
  // An inner value marked as such is semantic to this function: it contributes its tile and
  // children but no data.
  if (value.inner) collect_tiles(*value.inner, ctx.child(), tiles);
}

// Passes the context on unchanged, so a list does not count as a level of depth.
void collect_tiles(const PseudoListCore& list, const TileBuilderContext& ctx, TileBuilders& tiles) {
  for (const PseudoValueCore& v : list.values) collect_tiles(v, ctx, tiles);
}

}  // namespace brintel::resources
