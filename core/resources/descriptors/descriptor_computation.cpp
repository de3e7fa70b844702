/*
 * Fills a graph's descriptor templates with display texts taken from a resource's tiles.
 * DescriptorModel::of first reduces the graph to its descriptor configuration and its nodes by
 * nodegroup; build_descriptors_with_diagnostics then runs compute_one on each configured type and
 * stores the text in the field of that name. compute_one picks the tiles of the type's nodegroup,
 * finds the node each placeholder names and asks the helpers for its value, first from the cache
 * of related resources, then from the tile data. The other overloads end in that same function,
 * deriving the model or dropping the warnings on the way.
 */
#include "resources/descriptors/descriptor_computation.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "datatypes/datatypes.hpp"
#include "json/writer.hpp"
#include "registry/registry.hpp"
#include "text/identifiers.hpp"
#include "type_serialization/type_serialization.hpp"

namespace brintel::resources {

namespace {

// The text of a number or a boolean as the JSON writer prints it.
std::optional<std::string> scalar_text(const json::Value& v) {
  if (v.is_number()) return json::to_string(v);
  if (const bool* b = v.as_bool()) return std::string(*b ? "true" : "false");
  return std::nullopt;
}

// English comes first, then the members in the object's order, so a text in another language is
// preferred to none: {"de": {"value": "Haus"}} gives "Haus". An "en" that holds no text does not
// end the search.
std::optional<std::string> extract_lang_value(const json::Object& o) {
  if (const json::Value* en = o.find("en"))
    if (auto s = extract_single_lang_value(*en)) return s;
  for (const json::Member& m : o)
    if (auto s = extract_single_lang_value(m.value)) return s;
  return std::nullopt;
}

// Takes a string as it stands, even an empty one, then a number or boolean, then an object by
// language. Null and arrays give none.
std::optional<std::string> extract_string_from_json(const json::Value& v) {
  if (const std::string* s = v.as_string()) return *s;
  if (auto t = scalar_text(v)) return t;
  if (const json::Object* o = v.as_object()) return extract_lang_value(*o);
  return std::nullopt;
}

// A list joins the titles it has: entries titled "A", none and "B" give "A, B". `joined` stays
// unset until the first title, so a list without titles gives none rather than an empty text.
std::optional<std::string> display_from_cache_entry(const CacheEntry& entry) {
  if (const auto* single = std::get_if<RelatedResourceEntry>(&entry)) return single->title;
  std::optional<std::string> joined;
  for (const RelatedResourceEntry& e : std::get<RelatedResourceListEntry>(entry).entries) {
    if (!e.title) continue;
    if (joined)
      *joined += ", ";
    else
      joined.emplace();
    *joined += *e.title;
  }
  return joined;
}

// Three sources in turn: an extension's renderer for the datatype, the display serializer, then
// the raw JSON value. A later one is asked only when the earlier gave nothing usable.
std::optional<std::string> display_from_tile_value(const graph::StaticNode& node, const json::Value& value) {
  if (auto ext = registry::render_extension_display(node.datatype, value, "en"); ext && *ext) return *ext;
  type_serialization::SerializationResult r = type_serialization::serialize_display(node.datatype, value, "en");
  if (!r.error) {
    // An empty string from the serializer counts as no answer and leaves the choice to the raw
    // value, where an empty string is accepted and blanks the placeholder.
    if (const std::string* s = r.value.as_string(); s && !s->empty()) return *s;
    if (auto t = scalar_text(r.value)) return t;
  }
  return extract_string_from_json(value);
}

// The display value of a node in the relevant tiles; none when nothing gives one.
std::optional<std::string> extract_display_value_from_tiles(const graph::StaticNode& node,
                                                            const std::vector<const StaticTile*>& tiles,
                                                            const RelatedCache* cache) {
  // Only datatypes that hold resources are looked up in the cache, by tile id and then node id; a
  // tile without an id cannot have a row there.
  if (cache && datatypes::holds_resources(node.datatype)) {
    for (const StaticTile* t : tiles) {
      if (!t->tileid) continue;
      auto row = cache->find(*t->tileid);
      if (row == cache->end()) continue;
      auto cell = row->second.find(node.nodeid);
      if (cell == row->second.end()) continue;
      // The first cached cell decides, even when it has no title: the result is then none and the
      // tile data is not consulted.
      return display_from_cache_entry(cell->second);
    }
  }
  // Without a cached cell, the first tile whose data gives a text wins; a tile with an unusable
  // value only passes the search on.
  for (const StaticTile* t : tiles) {
    const json::Value* value = t->data.find(node.nodeid);
    if (!value) continue;
    if (auto s = display_from_tile_value(node, *value)) return s;
  }
  return std::nullopt;
}

// Replaces in one pass over the old text and builds the result aside, so a `to` that contains
// `from` is not searched again and the loop ends. With `from` "<A>" and `to` "x", "<A>, <A>" has
// hits at 0 and 5 and becomes "x, x".
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  std::string out;
  std::size_t pos = 0;
  for (std::size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(text, pos, hit - pos);
    out.append(to);
  }
  // Since `from` is not empty, a hit moves pos to at least 1; pos 0 therefore means no hit, and
  // the text stays untouched.
  if (pos == 0) return;
  out.append(text, pos, std::string::npos);
  text = std::move(out);
}

// Strips all angle brackets at both ends, so "<Name>" gives "Name". The result is a view into the
// placeholder, which must outlive it.
std::string_view placeholder_name(std::string_view p) {
  while (!p.empty() && p.front() == '<') p.remove_prefix(1);
  while (!p.empty() && p.back() == '>') p.remove_suffix(1);
  return p;
}

std::string prefix(std::string_view type) {
  std::string m = "Descriptor '";
  m += type;
  m += "': ";
  return m;
}

// The descriptor of one type, or none when it is skipped.
std::optional<std::string> compute_one(const DescriptorModel& model, const std::string& type,
                                       const graph::DescriptorTypeConfig& config, std::span<const StaticTile> tiles,
                                       std::vector<std::string>& warnings, const RelatedCache* cache) {
  // The working copy. The placeholders are taken from it before anything is replaced, and the
  // warnings quote the template as configured.
  std::string text = config.string_template;
  const std::vector<std::string> placeholders = graph::IndexedGraph::extract_placeholders(text);
  if (placeholders.empty()) {
    warnings.push_back(prefix(type) + "No placeholders found in template '" + config.string_template + "'");
    return std::nullopt;
  }
  std::vector<const StaticTile*> relevant;
  for (const StaticTile& t : tiles)
    if (t.nodegroup_id == config.nodegroup_id) relevant.push_back(&t);
  if (relevant.empty()) {
    warnings.push_back(
        prefix(type) + "No tiles match nodegroup_id '" + config.nodegroup_id + "'. Available tile nodegroups: " +
        json::quoted_texts(tiles, [](const StaticTile& t) -> std::string_view { return t.nodegroup_id; }));
    return std::nullopt;
  }
  // An empty list for a nodegroup without nodes, so that `nodes` can be a reference in both cases
  // and no list is copied.
  static const std::vector<const graph::StaticNode*> kNone;
  auto group = model.nodes_by_nodegroup.find(std::string_view(config.nodegroup_id));
  const std::vector<const graph::StaticNode*>& nodes = group == model.nodes_by_nodegroup.end() ? kNone : group->second;
  for (const std::string& placeholder : placeholders) {
    const std::string_view name = placeholder_name(placeholder);
    // Among nodes of equal name in the nodegroup, the first in graph order is used.
    const graph::StaticNode* node = nullptr;
    for (const graph::StaticNode* n : nodes)
      if (n->name == name) {
        node = n;
        break;
      }
    if (!node) {
      warnings.push_back(
          prefix(type) + "Node '" + std::string(name) + "' not found in nodegroup '" + config.nodegroup_id +
          "'. Available nodes: " +
          json::quoted_texts(nodes, [](const graph::StaticNode* n) -> std::string_view { return n->name; }));
      // An unknown node costs only its own placeholder, which stays in the text; the others are
      // still filled.
      continue;
    }
    std::optional<std::string> value = extract_display_value_from_tiles(*node, relevant, cache);
    if (!value) {
      std::vector<std::string_view> data_keys;
      for (const StaticTile* t : relevant)
        for (const json::Member& m : t->data) data_keys.push_back(m.key);
      const std::string keys = json::quoted_texts(data_keys, [](std::string_view k) { return k; });
      warnings.push_back(prefix(type) + "No value found for node '" + std::string(name) + "' (nodeid '" + node->nodeid +
                         "') in tiles. Available data keys: " + keys);
      continue;
    }
    replace_all(text, placeholder, *value);
  }
  return text;
}

}  // namespace

std::optional<std::string> extract_single_lang_value(const json::Value& value) {
  if (const std::string* s = value.as_string()) return *s;
  if (const json::Value* v = value.get("value"))
    if (const std::string* s = v->as_string()) return *s;
  return std::nullopt;
}

// Without a configuration the build reads no tiles at all, so the answer is false for each
// nodegroup.
bool DescriptorModel::reads(std::string_view nodegroup_id) const {
  if (!config) return false;
  const auto& types = config->descriptor_types;
  return std::any_of(types.begin(), types.end(),
                     [&](const auto& type) { return type.second.nodegroup_id == nodegroup_id; });
}

// The nodes are grouped before the configuration is looked for, so the model has them even when
// `config` ends as an error. Nodes without a nodegroup are left out, since a template finds its
// nodes only through one.
DescriptorModel DescriptorModel::of(const graph::StaticGraph& graph) {
  DescriptorModel model;
  for (const graph::StaticNode& n : graph.nodes)
    if (n.nodegroup_id) model.nodes_by_nodegroup[n.nodegroup_id->str()].push_back(&n);

  if (!graph.functions_x_graphs) {
    model.config = std::unexpected(std::string("Graph has no functions_x_graphs array"));
    return model;
  }
  // The first binding with the descriptor function's id counts; later ones are ignored.
  const graph::StaticFunctionsXGraphs* binding = nullptr;
  for (const graph::StaticFunctionsXGraphs& b : *graph.functions_x_graphs)
    if (b.function_id == graph::DESCRIPTOR_FUNCTION_ID) {
      binding = &b;
      break;
    }
  if (!binding) {
    model.config = std::unexpected(
        "No descriptor function found in functions_x_graphs (looking for function_id " +
        std::string(graph::DESCRIPTOR_FUNCTION_ID) + "). Available function_ids: " +
        json::quoted_texts(*graph.functions_x_graphs,
                           [](const graph::StaticFunctionsXGraphs& b) -> std::string_view { return b.function_id; }));
    return model;
  }
  auto config = json::from_value<graph::DescriptorConfig>(binding->config);
  if (config)
    model.config = std::move(*config);
  else
    model.config = std::unexpected("Failed to parse descriptor config: " + config.error() +
                                   ". Raw config: " + json::to_string(binding->config));
  return model;
}

StaticResourceDescriptors build_descriptors_with_diagnostics(const DescriptorModel& model,
                                                             std::span<const StaticTile> tiles,
                                                             std::vector<std::string>& warnings,
                                                             const RelatedCache* cache) {
  StaticResourceDescriptors out;
  // A missing configuration gives a single warning, the text kept in the model, and descriptors
  // that are all absent.
  if (!model.config) {
    warnings.push_back(model.config.error());
    return out;
  }
  for (const auto& [type, config] : model.config->descriptor_types) {
    // Computed before the type is looked at, so a type with none of the four names below still
    // adds its warnings, though its text is dropped.
    std::optional<std::string> text = compute_one(model, type, config, tiles, warnings, cache);
    if (!text) continue;
    if (type == "name") {
      out.name = std::move(text);
    } else if (type == "map_popup") {
      out.map_popup = std::move(text);
    } else if (type == "description") {
      out.description = std::move(text);
    } else if (type == "slug") {
      // Underscores left by slugify become hyphens: "old_mill" ends as "old-mill".
      std::string slug = text::slugify(*text);
      for (char& c : slug)
        if (c == '_') c = '-';
      out.slug = std::move(slug);
    }
  }
  return out;
}

// The warnings are collected and dropped. With no cache, nodes that hold resources are rendered
// from their tile data like the others.
StaticResourceDescriptors build_descriptors(const DescriptorModel& model, std::span<const StaticTile> tiles) {
  std::vector<std::string> warnings;
  return build_descriptors_with_diagnostics(model, tiles, warnings, nullptr);
}

// The derived model lives until the call ends and points into `graph`. For many resources of one
// graph, derive the model once and use the overload above.
StaticResourceDescriptors build_descriptors(const graph::IndexedGraph& graph, std::span<const StaticTile> tiles) {
  return build_descriptors(DescriptorModel::of(graph.graph), tiles);
}

StaticResourceDescriptors build_descriptors_with_diagnostics(const graph::IndexedGraph& graph,
                                                             std::span<const StaticTile> tiles,
                                                             std::vector<std::string>& warnings,
                                                             const RelatedCache* cache) {
  return build_descriptors_with_diagnostics(DescriptorModel::of(graph.graph), tiles, warnings, cache);
}

}  // namespace brintel::resources
