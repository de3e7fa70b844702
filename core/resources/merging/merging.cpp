#include "resources/merging/merging.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_set>
#include <utility>

#include "json/reader.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "registry/registry.hpp"
#include "resources/conversion/prepared_graph.hpp"
#include "resources/conversion/pseudo_value_core.hpp"
#include "resources/descriptors/descriptor_computation.hpp"
#include "util/interrupt.hpp"
#include "util/text_map.hpp"

namespace brintel::resources {

namespace {

// A nodegroup's own node (the node whose id is the nodegroup's), or null.
const graph::StaticNode* own_node(const graph::StaticGraph& graph, std::string_view nodegroup_id) {
  for (const graph::StaticNode& n : graph.nodes)
    if (n.nodeid == nodegroup_id) return &n;
  return nullptr;
}

// How a tile is named in messages: its id, or its position in the list.
std::string tile_label(const StaticTile& tile, std::size_t position) {
  if (tile.tileid) return *tile.tileid;
  return "(index " + std::to_string(position) + ")";
}

std::int32_t sort_key(const StaticTile& tile) { return tile.sortorder ? *tile.sortorder : kMissingSortOrder; }

// Adds the cells of `from` that `into` lacks; cells already there stay.
void add_missing_cells(RelatedCache& into, RelatedCache&& from) {
  for (auto& [tile_id, row] : from) {
    auto& target = into[tile_id];
    for (auto& [node_id, entry] : row) target.try_emplace(node_id, std::move(entry));
  }
}

// The mismatch failure for the first record whose resource id differs from
// the first record's, or none.
[[nodiscard]] std::optional<std::string> id_mismatch(const std::vector<StaticResource>& resources) {
  const std::string& id = resources.front().resourceinstance.resourceinstanceid;
  for (std::size_t i = 1; i < resources.size(); ++i) {
    const std::string& other = resources[i].resourceinstance.resourceinstanceid;
    if (other != id)
      return "Resource ID mismatch at index " + std::to_string(i) + ": expected '" + id + "', found '" + other + "'";
  }
  return std::nullopt;
}

// What merge_resources gathers from the records in turn.
struct MergedParts {
  explicit MergedParts(std::vector<std::string>& w) : warnings(w) {}

  std::vector<std::string>& warnings;
  util::TextSet seen_tileids;
  std::vector<StaticTile> tiles;
  TextMap metadata;
  RelatedCache cache;
  std::optional<json::Value> scopes;
  std::size_t first_scopes_index = 0;

  // Every tile of `from` whose id is new (or that has none).
  void take_tiles(std::vector<StaticTile>& from) {
    for (StaticTile& tile : from) {
      if (tile.tileid && !seen_tileids.insert(*tile.tileid).second) {
        warnings.push_back("Duplicate tileid '" + *tile.tileid + "' skipped");
        continue;
      }
      tiles.push_back(std::move(tile));
    }
  }

  // Every metadata entry; a later value replaces an earlier different one,
  // with a warning.
  void take_metadata(TextMap& from) {
    for (auto& [key, value] : from) {
      auto it = metadata.find(key);
      if (it == metadata.end()) {
        metadata.emplace(key, std::move(value));
        continue;
      }
      if (it->second != value)
        warnings.push_back("Metadata key '" + key + "' has conflicting values: '" + it->second + "' vs '" + value +
                           "' (using latter)");
      it->second = std::move(value);
    }
  }

  // The first scopes met stay; record `index`'s differing scopes give a
  // warning.
  void take_scopes(std::optional<json::Value>& from, std::size_t index) {
    if (!from) return;
    if (!scopes) {
      scopes = std::move(from);
      first_scopes_index = index;
    } else if (*scopes != *from) {
      warnings.push_back("Scopes mismatch: resource " + std::to_string(index) + " has different scopes than resource " +
                         std::to_string(first_scopes_index) + " (using first)");
    }
  }
};

// The tiles whose data goes into a kept tile: (label, position) each, in
// queue order.
using MergeSources = std::vector<std::pair<std::string, std::size_t>>;
// Removed tile id -> the id of the tile kept in its place.
using TileRedirect = std::map<std::string, std::string, std::less<>>;

// Copies into the tile at `kept` the data keys it lacks from each source
// tile (label, position); a key held with another value is a conflict: the
// failure with `strict`, else a warning and the kept value stays.
[[nodiscard]] std::optional<std::string> merge_data_into(std::vector<StaticTile>& tiles, std::size_t kept,
                                                         const MergeSources& sources, bool strict,
                                                         std::vector<std::string>& warnings) {
  const std::string kept_label = tile_label(tiles[kept], kept);
  for (const auto& [source_label, source] : sources) {
    // Removed tiles are only read here; the kept tile is another position.
    const json::Object& data = tiles[source].data;
    for (const json::Member& m : data) {
      json::Object& target = tiles[kept].data;
      const json::Value* held = target.find(m.key);
      if (!held) {
        target.insert_or_assign(m.key, m.value);
        continue;
      }
      if (*held == m.value) continue;
      std::string message = "Data conflict in nodegroup '" + tiles[kept].nodegroup_id + "': key '" + m.key +
                            "' has different values in tiles '" + kept_label + "' and '" + source_label + "'";
      if (strict) return message;
      warnings.push_back(message + " (keeping first)");
    }
  }
  return std::nullopt;
}

// Points each tile whose parent is a key of `redirect` at the parent's
// replacement.
void repoint_parents(std::vector<StaticTile>& tiles, const TileRedirect& redirect) {
  for (StaticTile& t : tiles)
    if (t.parenttile_id)
      if (auto it = redirect.find(*t.parenttile_id); it != redirect.end()) t.parenttile_id = it->second;
}

// Drops the tiles at `positions`; the others keep their order.
void remove_positions(std::vector<StaticTile>& tiles, const std::vector<std::size_t>& positions) {
  std::vector<bool> remove(tiles.size(), false);
  for (std::size_t p : positions) remove[p] = true;
  std::size_t w = 0;
  for (std::size_t r = 0; r < tiles.size(); ++r)
    if (!remove[r]) {
      if (w != r) tiles[w] = std::move(tiles[r]);
      ++w;
    }
  tiles.resize(w);
}

}  // namespace

std::expected<MergeResult, std::string> merge_resources(std::vector<StaticResource> resources) {
  if (resources.empty()) return std::unexpected(std::string("No resources to merge"));
  if (std::optional<std::string> mismatch = id_mismatch(resources)) return std::unexpected(std::move(*mismatch));

  MergeResult out;
  MergedParts parts{out.warnings};
  for (std::size_t i = 0; i < resources.size(); ++i) {
    StaticResource& r = resources[i];
    if (r.tiles) parts.take_tiles(*r.tiles);
    parts.take_metadata(r.metadata);
    parts.take_scopes(r.scopes, i);
    if (r.cache)
      if (std::optional<RelatedCache> cache = read_related_cache(*r.cache))
        add_missing_cells(parts.cache, std::move(*cache));
  }

  std::vector<StaticTile>& merged_tiles = parts.tiles;
  std::stable_sort(merged_tiles.begin(), merged_tiles.end(), [](const StaticTile& a, const StaticTile& b) {
    if (a.nodegroup_id != b.nodegroup_id) return a.nodegroup_id < b.nodegroup_id;
    return sort_key(a) < sort_key(b);
  });

  StaticResource& merged = out.resource;
  merged.resourceinstance = std::move(resources.front().resourceinstance);
  merged.tiles = std::move(merged_tiles);
  merged.metadata = std::move(parts.metadata);
  if (!parts.cache.empty()) merged.cache = related_cache_to_value(parts.cache);
  merged.scopes = std::move(parts.scopes);
  merged.tiles_loaded = true;
  return out;
}

std::expected<std::vector<std::string>, std::string> unify_cardinality_one_tiles(std::vector<StaticTile>& tiles,
                                                                                 const graph::StaticGraph& graph,
                                                                                 bool strict) {
  // (nodegroup id, parent tile id) -> positions; an absent parent sorts first.
  using Context = std::pair<std::string_view, std::optional<std::string_view>>;
  std::map<Context, std::vector<std::size_t>> tiles_by_context;
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    const StaticTile& t = tiles[i];
    std::optional<std::string_view> parent;
    if (t.parenttile_id) parent = *t.parenttile_id;
    tiles_by_context[Context(t.nodegroup_id, parent)].push_back(i);
  }

  std::vector<std::string> warnings;
  TileRedirect tile_redirect;
  std::vector<std::size_t> tiles_to_remove;
  // Kept tile position -> the tiles whose data it takes.
  std::map<std::size_t, MergeSources> data_to_merge;

  for (const auto& [context, positions] : tiles_by_context) {
    if (positions.size() < 2) continue;
    const graph::StaticNodegroup* nodegroup = graph.get_nodegroup_by_id(context.first);
    if (!nodegroup) continue;
    if (!one_group_per_parent(
            nodegroup->cardinality ? std::optional<std::string_view>(*nodegroup->cardinality) : std::nullopt,
            own_node(graph, context.first)))
      continue;
    const std::size_t kept = positions.front();
    const std::optional<std::string>& kept_id = tiles[kept].tileid;
    for (std::size_t k = 1; k < positions.size(); ++k) {
      const std::size_t p = positions[k];
      const StaticTile& t = tiles[p];
      if (t.tileid && kept_id) tile_redirect.insert_or_assign(*t.tileid, *kept_id);
      if (!t.data.empty()) data_to_merge[kept].emplace_back(tile_label(t, p), p);
      tiles_to_remove.push_back(p);
    }
    warnings.push_back("Unified cardinality-1 nodegroup '" + std::string(context.first) + "': kept 1 tile, removed " +
                       std::to_string(positions.size() - 1) + " duplicate(s)");
  }

  for (const auto& [kept, sources] : data_to_merge)
    if (std::optional<std::string> conflict = merge_data_into(tiles, kept, sources, strict, warnings))
      return std::unexpected(std::move(*conflict));
  if (!tile_redirect.empty()) repoint_parents(tiles, tile_redirect);
  if (!tiles_to_remove.empty()) remove_positions(tiles, tiles_to_remove);
  return warnings;
}

namespace {

// A registered graph with its descriptor model, derived on first need.
struct BatchGraph {
  registry::GraphHandle graph;
  std::unique_ptr<DescriptorModel> descriptors;

  const DescriptorModel& model() {
    if (!descriptors) descriptors = std::make_unique<DescriptorModel>(DescriptorModel::of(*graph));
    return *descriptors;
  }
};

// Registered graphs met so far, by id.
using BatchGraphs = std::map<std::string, BatchGraph, std::less<>>;

// The graph of `graph_id` from `graphs`, else from the registry (kept in
// `graphs` from then on); null when the registry lacks it, which is not
// kept, so the next group that names it asks again.
BatchGraph* find_graph(BatchGraphs& graphs, const std::string& graph_id) {
  if (auto it = graphs.find(graph_id); it != graphs.end()) return &it->second;
  if (registry::GraphHandle handle = registry::get_graph(graph_id))
    return &graphs.emplace(graph_id, BatchGraph{std::move(handle), nullptr}).first->second;
  return nullptr;
}

// Computes the record's descriptors afresh from its tiles (and its readable
// cache), with each diagnostic as a warning under the resource id; a name
// that comes out empty leaves the record's name as it is.
void describe(StaticResource& record, const DescriptorModel& model, const std::string& id,
              std::vector<std::string>& warnings) {
  std::vector<std::string> diagnostics;
  std::optional<RelatedCache> cache;
  if (record.cache) cache = read_related_cache(*record.cache);
  std::span<const StaticTile> tiles;
  if (record.tiles) tiles = *record.tiles;
  StaticResourceDescriptors descriptors =
      build_descriptors_with_diagnostics(model, tiles, diagnostics, cache ? &*cache : nullptr);
  for (const std::string& d : diagnostics) warnings.push_back("[" + id + "] Descriptor: " + d);
  if (descriptors.name && !descriptors.name->empty()) record.resourceinstance.name = descriptors.name;
  record.resourceinstance.descriptors = std::move(descriptors);
}

}  // namespace

// What merging one resource counts at an interruption point: its tiles are
// sorted, unified and described, the work of some hundred steps of a read.
constexpr std::uint32_t kGroupCost = 256;

BatchMergeResult batch_merge_resources(std::vector<std::vector<StaticResource>> resource_batches,
                                       bool recompute_descriptors, bool strict) {
  BatchMergeResult out;
  std::map<std::string, std::vector<StaticResource>> grouped;
  for (std::vector<StaticResource>& batch : resource_batches)
    for (StaticResource& r : batch) {
      std::vector<StaticResource>& group = grouped[r.resourceinstance.resourceinstanceid];
      group.push_back(std::move(r));
    }
  resource_batches.clear();

  BatchGraphs graphs;
  std::vector<std::string>& warnings = out.warnings;

  for (auto& [id, group] : grouped) {
    // A long batch stops here when its caller is interrupted.
    util::interruption_point(kGroupCost);
    std::expected<MergeResult, std::string> merged = merge_resources(std::move(group));
    if (!merged) {
      warnings.push_back("[" + id + "] Merge error: " + merged.error());
      continue;
    }
    for (const std::string& w : merged->warnings) warnings.push_back("[" + id + "] " + w);
    StaticResource& record = merged->resource;

    const std::string& graph_id = record.resourceinstance.graph_id;
    BatchGraph* graph = find_graph(graphs, graph_id);

    if (graph && record.tiles) {
      auto unified = unify_cardinality_one_tiles(*record.tiles, *graph->graph, strict);
      if (unified) {
        for (const std::string& w : *unified) warnings.push_back("[" + id + "] " + w);
      } else {
        warnings.push_back("[" + id + "] Unify error: " + unified.error());
        if (strict) {
          out.error = "[" + id + "] " + unified.error();
          return out;
        }
      }
    }

    if (recompute_descriptors) {
      if (graph)
        describe(record, graph->model(), id, warnings);
      else
        warnings.push_back("[" + id + "] Graph not found in registry for descriptor computation: " + graph_id);
    }
    out.resources.push_back(std::move(record));
  }
  return out;
}

std::expected<std::vector<StaticResource>, std::string> read_merge_batch(std::size_t index, std::string_view text) {
  using Records = std::vector<StaticResource>;
  const std::string batch = "Batch " + std::to_string(index);
  auto fail = [](std::string message) { return std::unexpected(std::move(message)); };
  auto value = json::parse(text);
  if (!value) return fail("Failed to parse batch " + std::to_string(index) + ": " + value.error());
  if (const json::Object* object = value->as_object()) {
    if (const json::Value* wrapper = object->find("business_data")) {
      const json::Value* list = wrapper->get("resources");
      if (!list) return fail(batch + ": business_data missing 'resources' field");
      auto records = json::from_value<Records>(*list);
      if (!records) return fail(batch + ": Failed to parse business_data.resources: " + records.error());
      return std::move(*records);
    }
    if (object->contains("resourceinstance")) {
      auto record = json::from_value<StaticResource>(*value);
      if (!record) return fail(batch + ": Failed to parse as single resource: " + record.error());
      Records one;
      one.push_back(std::move(*record));
      return one;
    }
    return fail(batch + ": Unrecognized format - expected array, BusinessDataWrapper, or StaticResource");
  }
  if (value->is_array()) {
    auto records = json::from_value<Records>(*value);
    if (!records) return fail(batch + ": Failed to parse as resource array: " + records.error());
    return std::move(*records);
  }
  return fail(batch + ": Expected array or object, got " + json::debug(*value));
}

}  // namespace brintel::resources
