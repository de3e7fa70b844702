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
#include "resources/conversion/pseudo_value_core.hpp"
#include "resources/conversion/tree_keys.hpp"
#include "resources/conversion/tree_to_tiles_walk.hpp"
#include "resources/conversion/tree_tokens.hpp"
#include "resources/descriptors/descriptor_computation.hpp"
#include "text/identifiers.hpp"
#include "text/snake_camel.hpp"
#include "text/uuid.hpp"
#include "type_coercion/type_coercion.hpp"
#include "util/stack_guard.hpp"

namespace brintel::resources {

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

const std::set<std::string_view> kReservedKeys = {"resourceinstanceid", "graph_id",   "legacyid", "_name",
                                                  "_description",       "_map_popup", "_slug"};

// The reference collection: the pseudo cache's tiles, from the root's lists.
std::vector<StaticTile> collect(PseudoSink& sink, const PreparedGraph& graph) {
  TileBuilders builders;
  TileBuilderContext ctx{
      &sink.cache, &graph, sink.resource_id, 0, kCollectDepthLimit, std::make_shared<util::ViewSet>(), true};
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
template <TreeView View>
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
template <TreeView View>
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
template <TileSink Sink, TreeView View>
json::Result<StaticResourceDescriptors> walk_and_collect(TreeToTilesWalk<Sink, View>& walk, typename View::Ref object,
                                                         const PreparedGraph& graph, bool owned, Converted<Sink>& out,
                                                         std::vector<StaticTile>& tiles) {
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
    if (auto ok = walk.walk(object, graph.root(), Sink::none(), 0); !ok) return std::unexpected(std::move(ok.error()));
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
template <TileSink Sink, TreeView View>
json::Result<Converted<Sink>> convert_tree(View view, typename View::Ref object, const PreparedGraph& graph,
                                           const TreeToTilesOptions& options, bool owned, const TreeIds* ids,
                                           std::optional<std::string_view> absent_graph_id = std::nullopt) {
  const graph::StaticGraph& g = graph.graph();
  TreeIdentity identity = tree_identity(view, object, g, options, ids, absent_graph_id);
  if (!PreparedGraph::has_indices(g)) return std::unexpected(std::string(PreparedGraph::kNoIndices));
  if (auto ok = check_tree_keys(view, object, graph, options); !ok) return std::unexpected(std::move(ok.error()));

  const std::shared_ptr<const registry::ListDatatypeSet> list_datatypes = registry::list_datatype_set();
  TreeToTilesWalk<Sink, View> walk{graph, options, list_datatypes.get(), Sink{identity.resource_id}, view, {}, {}};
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

// The route of a tree under `options`, its text read as the tokens of one
// object or not (`tokens_read`): the rule routed_tree_to_tiles follows for a
// tree, and for each tree of an array.
TreeRoute tree_route(bool tokens_read, const TreeToTilesOptions& options) {
  if (tokens_read && options.walks_tokens()) return TreeRoute::Tokens;
  return options.reference_walk ? TreeRoute::Reference : TreeRoute::Parsed;
}

json::Result<StaticResource> tree_to_resource(const json::Value& tree, const PreparedGraph& graph,
                                              const TreeToTilesOptions& options, bool owned) {
  if (!tree.is_object()) return std::unexpected(std::string("JSON must be an object"));
  if (tree_route(false, options) == TreeRoute::Reference)
    return convert_tree<PseudoSink>(ParsedView{}, &tree, graph, options, false, nullptr);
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

  std::size_t leaf(json::ValueTape& tape, std::size_t entry, std::string_view key, bool element, std::string_view owner,
                   std::uint32_t named) override {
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
  [[gnu::noinline]] std::size_t walk_leaf(json::ValueTape& tape, std::size_t entry, std::string_view key, bool element,
                                          const label_resolution::KeyAnswers* known) {
    const bool walked = label_resolution::detail::walk_tape(
        tape, entry, labels.aliases,
        [&](std::size_t at, const std::string& collection_id) { resolve(tape, at, collection_id); }, key, labels.filter,
        labels.values, element, known);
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

TreeText::TreeText(std::string_view text, const PreparedGraph& graph, int enclosing, const TreeLabels* labels,
                   bool strict) {
  std::optional<LeafLabels> leaf_labels;
  if (labels) leaf_labels.emplace(*labels);
  object_ = tokens_->read(text, graph.root(), enclosing, leaf_labels ? &*leaf_labels : nullptr,
                          strict ? &repeats_ : nullptr) &&
            tokens_->is_object(0);
  if (leaf_labels) labels_resolved_ = leaf_labels->found_all && !tokens_->had_value_member();
}

namespace {

// The ids of `ids` set as members of a parsed tree object (see TreeIdRule).
void set_tree_ids(json::Value& tree, const TreeIdRule& ids) {
  json::Object* o = tree.as_object();
  if (!o) return;
  if (ids.given) {
    o->insert_or_assign("resourceinstanceid", json::Value(ids.given->resourceinstanceid));
    o->insert_or_assign("graph_id", json::Value(ids.given->graph_id));
  } else if (ids.absent_graph_id && !o->contains("graph_id")) {
    o->insert_or_assign("graph_id", json::Value(*ids.absent_graph_id));
  }
}

}  // namespace

json::Result<RoutedTiles> routed_tree_to_tiles(const TreeText* text, json::Value* tree, const TreeIdRule& ids,
                                               const PreparedGraph& graph, const TreeToTilesOptions& options,
                                               const json::RepeatedKey* repeats) {
  if (text) repeats = &text->repeats_;
  if (options.strict && repeats && repeats->key) return std::unexpected(repeats->message("tree"));
  const TreeRoute route = tree_route(text != nullptr, options);
  if (route == TreeRoute::Tokens) {
    // The leaves are this reading's to spend: given ones are moved into the tiles.
    const TokenView view{&*text->tokens_};
    auto converted = convert_tree<DirectSink>(view, view.at(0), graph, options, true, ids.given, ids.absent_graph_id);
    if (!converted) return std::unexpected(std::move(converted.error()));
    return json::Result<RoutedTiles>(std::in_place, route, std::move(*converted));
  }
  json::Value made;
  if (text) {
    // Read as tokens for options that do not walk them: the parsed tree.
    made = text->tokens_->value(0);
    tree = &made;
  }
  set_tree_ids(*tree, ids);
  if (route == TreeRoute::Parsed && tree->is_object()) {
    auto converted = convert_tree<DirectSink>(ParsedView{}, tree, graph, options, true, nullptr);
    if (!converted) return std::unexpected(std::move(converted.error()));
    return json::Result<RoutedTiles>(std::in_place, route, std::move(*converted));
  }
  auto resources = trees_to_tiles(*tree, graph, options, true);
  if (!resources) return std::unexpected(std::move(resources.error()));
  return json::Result<RoutedTiles>(std::in_place, route, std::move(*resources));
}

BusinessDataWrapper RoutedTiles::take_resources() {
  if (ConvertedResource* one = std::get_if<ConvertedResource>(&tiles)) {
    BusinessDataWrapper out;
    out.business_data.resources.push_back(one->take_static_resource());
    return out;
  }
  return std::move(std::get<BusinessDataWrapper>(tiles));
}

json::Result<StaticResource> TreeText::to_resource(const TreeIds& ids, const PreparedGraph& graph,
                                                   const TreeToTilesOptions& options) const {
  auto routed = routed_tree_to_tiles(this, nullptr, TreeIdRule{&ids, std::nullopt}, graph, options);
  if (!routed) return std::unexpected(std::move(routed.error()));
  return std::move(routed->take_resources().business_data.resources.front());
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
