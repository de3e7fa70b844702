#include "resources/conversion/pseudo_value_core.hpp"

#include <algorithm>
#include <iterator>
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

PseudoValueCore& PseudoValueCore::operator=(const PseudoValueCore& other) {
  if (this != &other) *this = PseudoValueCore(other);
  return *this;
}

PseudoValueCore PseudoValueCore::from_node_and_tile(NodeHandle node, TileHandle tile, DataHandle tile_data,
                                                    ChildIds child_node_ids) {
  PseudoValueCore v;
  v.node = std::move(node);
  v.child_node_ids = child_node_ids ? std::move(child_node_ids) : std::make_shared<const std::vector<std::string>>();
  v.independent = tile == nullptr;
  v.original_tile = tile;
  v.tile = std::move(tile);
  v.tile_data = std::move(tile_data);
  return v;
}

std::string_view PseudoValueCore::datatype() const {
  return is_inner ? datatypes::name(datatypes::Builtin::Semantic) : node->datatype.view();
}

const std::optional<std::string>& PseudoValueCore::tile_id() const {
  static const std::optional<std::string> kNone;
  return tile ? tile->tileid : kNone;
}

bool PseudoValueCore::has_children(const PreparedGraph& graph) const { return !graph.children_of(node->nodeid)->empty(); }

std::int32_t PseudoValueCore::sort_key() const {
  return tile && tile->sortorder ? *tile->sortorder : kMissingSortOrder;
}

PseudoListCore PseudoListCore::new_with_cardinality(std::string alias, bool is_single) {
  PseudoListCore l;
  l.node_alias = std::move(alias);
  l.is_single = is_single;
  return l;
}

PseudoListCore PseudoListCore::from_values_with_cardinality(std::string alias, std::vector<PseudoValueCore> values,
                                                            bool is_single) {
  PseudoListCore l;
  l.node_alias = std::move(alias);
  l.values = std::move(values);
  l.is_loaded = true;
  l.is_single = is_single;
  return l;
}

void PseudoListCore::merge(PseudoListCore&& other) {
  if (values.empty()) {
    values = std::move(other.values);
    return;
  }
  // Geometric growth: the conversions merge one value at a time.
  values.insert(values.end(), std::make_move_iterator(other.values.begin()),
                std::make_move_iterator(other.values.end()));
}

bool matches_tile_filter(const StaticTile& tile, const std::optional<std::string>& parent_tile_id,
                         const std::optional<InlineText>& nodegroup_id,
                         const std::optional<InlineText>& parent_nodegroup_id) {
  if (!nodegroup_id || *nodegroup_id != tile.nodegroup_id) return false;
  if (tile.tileid == parent_tile_id) return true;  // two absent ids count as equal
  if (tile.parenttile_id == parent_tile_id) return true;
  if (!parent_nodegroup_id) return false;
  return !tile.parenttile_id && parent_tile_id && *nodegroup_id != *parent_nodegroup_id;
}

namespace {

void sort_by_tile_order(std::vector<const PseudoValueCore*>& out) {
  std::stable_sort(out.begin(), out.end(),
                   [](const PseudoValueCore* a, const PseudoValueCore* b) { return a->sort_key() < b->sort_key(); });
}

}  // namespace

std::vector<const PseudoValueCore*> PseudoListCore::matching_entries(
    const std::optional<std::string>& parent_tile_id, const std::optional<InlineText>& nodegroup_id,
    const std::optional<InlineText>& parent_nodegroup_id) const {
  std::vector<const PseudoValueCore*> out;
  for (const PseudoValueCore& v : values) {
    const bool pass = v.tile ? matches_tile_filter(*v.tile, parent_tile_id, nodegroup_id, parent_nodegroup_id)
                             : !parent_tile_id;
    if (pass) out.push_back(&v);
  }
  sort_by_tile_order(out);
  return out;
}

namespace {
constexpr std::uint32_t kEnd = 0xFFFFFFFFu;
}  // namespace

MatchIndex::MatchIndex(const PseudoListCore& list) : list_(&list) {
  const auto n = static_cast<std::uint32_t>(list.values.size());
  next_by_tileid_.assign(n, kEnd);
  next_by_parent_.assign(n, kEnd);
  heads_.reserve(n);
  // Walked backwards, so that each chain runs in list order.
  for (std::uint32_t i = n; i-- > 0;) {
    const PseudoValueCore& v = list.values[i];
    if (!v.tile) continue;
    if (v.tile->tileid) {
      Heads& h = heads_.try_emplace(std::string_view(*v.tile->tileid), Heads{kEnd, kEnd}).first->second;
      next_by_tileid_[i] = h.by_tileid;
      h.by_tileid = i;
    }
    if (v.tile->parenttile_id) {
      Heads& h = heads_.try_emplace(std::string_view(*v.tile->parenttile_id), Heads{kEnd, kEnd}).first->second;
      next_by_parent_[i] = h.by_parent;
      h.by_parent = i;
    }
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    const PseudoValueCore& v = list.values[i];
    if (!v.tile) {
      tileless_.push_back(i);
      continue;
    }
    if (!v.tile->tileid) no_tileid_.push_back(i);
    if (!v.tile->parenttile_id) no_parent_.push_back(i);
  }
}

void MatchIndex::add_chain(std::vector<std::uint32_t>& hits, std::uint32_t first,
                           const std::vector<std::uint32_t>& next, std::string_view nodegroup_id) const {
  for (std::uint32_t i = first; i != kEnd; i = next[i])
    if (in_nodegroup(i, nodegroup_id)) hits.push_back(i);
}

std::vector<const PseudoValueCore*> MatchIndex::match(const std::optional<std::string>& parent_tile_id,
                                                      const std::optional<InlineText>& nodegroup_id,
                                                      const std::optional<InlineText>& parent_nodegroup_id) const {
  std::vector<std::uint32_t> hits;
  if (!parent_tile_id) {
    hits = tileless_;
    add(hits, no_tileid_, nodegroup_id);
    add(hits, no_parent_, nodegroup_id);
  } else {
    if (nodegroup_id) {
      if (auto it = heads_.find(std::string_view(*parent_tile_id)); it != heads_.end()) {
        add_chain(hits, it->second.by_tileid, next_by_tileid_, *nodegroup_id);
        add_chain(hits, it->second.by_parent, next_by_parent_, *nodegroup_id);
      }
    }
    if (parent_nodegroup_id && nodegroup_id && *nodegroup_id != *parent_nodegroup_id)
      add(hits, no_parent_, nodegroup_id);
  }
  // List order, repeats dropped, then stably by tile sort order.
  std::sort(hits.begin(), hits.end());
  hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
  std::vector<const PseudoValueCore*> out;
  out.reserve(hits.size());
  for (std::uint32_t i : hits) out.push_back(&list_->values[i]);
  sort_by_tile_order(out);
  return out;
}

bool MatchIndex::before(std::uint32_t i, std::uint32_t j) const {
  const std::int32_t a = list_->values[i].sort_key(), b = list_->values[j].sort_key();
  return a < b || (a == b && i < j);
}

std::uint32_t MatchIndex::best_of_chain(std::uint32_t first, const std::vector<std::uint32_t>& next,
                                        std::string_view nodegroup_id) const {
  std::uint32_t best = kEnd;
  for (std::uint32_t i = first; i != kEnd; i = next[i])
    if (in_nodegroup(i, nodegroup_id) && (best == kEnd || before(i, best))) best = i;
  return best;
}

std::uint32_t MatchIndex::best_of(const std::vector<std::uint32_t>& bucket, std::string_view nodegroup_id) const {
  std::uint32_t best = kEnd;
  for (std::uint32_t i : bucket)
    if (in_nodegroup(i, nodegroup_id) && (best == kEnd || before(i, best))) best = i;
  return best;
}

const MatchIndex::Unlinked& MatchIndex::unlinked(std::string_view nodegroup_id) const {
  auto it = unlinked_.find(nodegroup_id);
  if (it == unlinked_.end())
    it = unlinked_.emplace(nodegroup_id, Unlinked{best_of(no_tileid_, nodegroup_id), best_of(no_parent_, nodegroup_id)})
             .first;
  return it->second;
}

const PseudoValueCore* MatchIndex::first(const std::optional<std::string>& parent_tile_id,
                                         const std::optional<InlineText>& nodegroup_id,
                                         const std::optional<InlineText>& parent_nodegroup_id) const {
  std::uint32_t best = kEnd;
  const auto consider = [&](std::uint32_t i) {
    if (i != kEnd && (best == kEnd || before(i, best))) best = i;
  };
  if (!parent_tile_id) {
    if (!best_tileless_) {
      best_tileless_ = kEnd;
      for (std::uint32_t i : tileless_)
        if (*best_tileless_ == kEnd || before(i, *best_tileless_)) best_tileless_ = i;
    }
    consider(*best_tileless_);
    if (nodegroup_id) {
      const Unlinked& u = unlinked(std::string_view(*nodegroup_id));
      consider(u.no_tileid);
      consider(u.no_parent);
    }
  } else {
    if (nodegroup_id) {
      if (auto it = heads_.find(std::string_view(*parent_tile_id)); it != heads_.end()) {
        Heads& h = it->second;
        const std::string_view group(*nodegroup_id);
        if (!h.best_made || h.best_in != group) {
          h.best_by_tileid = best_of_chain(h.by_tileid, next_by_tileid_, group);
          h.best_by_parent = best_of_chain(h.by_parent, next_by_parent_, group);
          h.best_in = group;
          h.best_made = true;
        }
        consider(h.best_by_tileid);
        consider(h.best_by_parent);
      }
    }
    if (parent_nodegroup_id && nodegroup_id && *nodegroup_id != *parent_nodegroup_id)
      consider(unlinked(std::string_view(*nodegroup_id)).no_parent);
  }
  return best == kEnd ? nullptr : &list_->values[best];
}

void MatchIndex::add(std::vector<std::uint32_t>& hits, const std::vector<std::uint32_t>& bucket,
                     const std::optional<InlineText>& nodegroup_id) const {
  if (!nodegroup_id) return;
  for (std::uint32_t i : bucket)
    if (in_nodegroup(i, *nodegroup_id)) hits.push_back(i);
}

// ---- rendering ----

VisitorContext VisitorContext::new_(const PseudoCache& cache, const PreparedGraph& graph) {
  VisitorContext c{&cache, &graph, 0, kRenderDepthLimit, type_serialization::SerializationOptions::tile_data(),
                   type_serialization::SerializationContext::empty(),
                   std::make_shared<graph::TextMap<MatchIndex>>()};
  return c;
}

VisitorContext VisitorContext::child() const {
  VisitorContext c = *this;
  c.depth = depth + 1;
  c.serialization_context = type_serialization::SerializationContext::empty();
  return c;
}

json::Value serialize_own_value(const PseudoValueCore& value, const VisitorContext& ctx) {
  if (!value.tile_data) return json::Value();
  return type_serialization::serialize_value(value.datatype(), *value.tile_data, ctx.serialization_options,
                                             &ctx.serialization_context)
      .unwrap_or(json::Value());
}

json::Value to_json_generic(const PseudoValueCore& value, const VisitorContext& ctx) {
  if (ctx.depth > ctx.max_depth) return json::Value();
  if (value.is_outer()) return outer_to_json(value, ctx);
  if (datatypes::is_semantic(value.datatype())) return semantic_to_json(value, ctx);
  if (value.has_children(*ctx.graph)) return non_semantic_with_children_to_json(value, ctx);
  return serialize_own_value(value, ctx);
}

json::Value outer_to_json(const PseudoValueCore& value, const VisitorContext& ctx) {
  return ctx.serialization_options.merge_outer_with_children(serialize_own_value(value, ctx),
                                                             semantic_to_json(*value.inner, ctx));
}

json::Value non_semantic_with_children_to_json(const PseudoValueCore& value, const VisitorContext& ctx) {
  return ctx.serialization_options.merge_outer_with_children(serialize_own_value(value, ctx),
                                                             semantic_to_json(value, ctx));
}

json::Value semantic_to_json(const PseudoValueCore& value, const VisitorContext& ctx) {
  std::vector<json::Member> members;
  const PseudoCache& cache = *ctx.pseudo_cache;
  if (cache.empty()) return json::Value(json::Object());
  const std::optional<std::string>& parent_tile_id = value.tile_id();
  const std::optional<InlineText>& parent_nodegroup_id = value.node->nodegroup_id;
  std::optional<VisitorContext> child_ctx;
  for (const std::string& child_id : *ctx.graph->children_of(value.node->nodeid)) {
    const PreparedNode* child = ctx.graph->by_id(child_id);
    if (!child || !child->node->alias || child->node->alias->empty()) continue;
    const InlineText& alias = *child->node->alias;
    auto list = cache.find(std::string_view(alias));
    if (list == cache.end()) continue;
    auto index = ctx.indices->find(std::string_view(alias));
    if (index == ctx.indices->end()) index = ctx.indices->emplace(alias, MatchIndex(list->second)).first;
    if (list->second.is_single) {
      const PseudoValueCore* first =
          index->second.first(parent_tile_id, child->node->nodegroup_id, parent_nodegroup_id);
      if (!first) continue;
      if (!child_ctx) child_ctx = ctx.child();
      json::Value v = to_json_generic(*first, *child_ctx);
      if (!v.is_null()) members.push_back(json::Member{alias.str(), std::move(v)});
    } else {
      std::vector<const PseudoValueCore*> matches =
          index->second.match(parent_tile_id, child->node->nodegroup_id, parent_nodegroup_id);
      if (matches.empty()) continue;
      if (!child_ctx) child_ctx = ctx.child();
      json::Array rendered;
      rendered.reserve(matches.size());
      for (const PseudoValueCore* m : matches) {
        json::Value v = to_json_generic(*m, *child_ctx);
        if (!v.is_null()) rendered.push_back(std::move(v));
      }
      if (!rendered.empty()) members.push_back(json::Member{alias.str(), json::Value(std::move(rendered))});
    }
  }
  return json::Value(json::Object::from_members(std::move(members)));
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

TileBuilder& TileBuilders::get_or_add(const StaticTile& tile) {
  if (auto known = by_tile_.find(&tile); known != by_tile_.end()) return builders_[known->second];
  std::string_view key;
  if (tile.tileid)
    key = *tile.tileid;
  else
    key = made_keys_.emplace_back("new_" + tile.nodegroup_id + "_" + std::to_string(tile.sortorder.value_or(0)));
  auto [it, added] = by_key_.try_emplace(key, builders_.size());
  if (added) builders_.push_back(TileBuilder::from_tile(tile));
  by_tile_.emplace(&tile, it->second);
  return builders_[it->second];
}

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
      if (!ctx.visited_aliases->insert(alias.view()).second) return;
      auto list = ctx.pseudo_cache->find(alias.view());
      if (list == ctx.pseudo_cache->end()) return;
      if (!child_ctx) child_ctx = ctx.child();
      collect_tiles(list->second, *child_ctx, tiles);
    });
  }
  if (value.inner) collect_tiles(*value.inner, ctx.child(), tiles);
}

void collect_tiles(const PseudoListCore& list, const TileBuilderContext& ctx, TileBuilders& tiles) {
  for (const PseudoValueCore& v : list.values) collect_tiles(v, ctx, tiles);
}

}  // namespace brintel::resources
