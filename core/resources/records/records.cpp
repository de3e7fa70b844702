/*
 * Ties the resource record types to their JSON fields and converts between the forms a resource
 * takes: whole record, summary and related-resource cache entry. The field tables drive the
 * generic JSON reader and writer, and the cache functions build on them to turn a nested JSON
 * object into typed maps and back. Summaries come from a whole resource by copy or by move, or
 * from a cache entry, and a cache entry can in turn be made from either kind of registry entry.
 * Reading a cache is all or nothing, while an absent name is no failure and becomes the empty text
 * in a summary.
 */
#include "resources/records/records.hpp"

#include <utility>

#include "datatypes/datatypes.hpp"
#include "json/record_macros.hpp"
#include "type_coercion/config.hpp"

namespace brintel::resources {

// No defaults: the array form holds all ten values (null where optional).
BRINTEL_RECORD(StaticResourceMetadata, BRINTEL_FIELD(descriptors, kOmit), BRINTEL_FIELD(graph_id),
               BRINTEL_FIELD(name, kOmit), BRINTEL_FIELD(resourceinstanceid), BRINTEL_FIELD(publication_id, kOmit),
               BRINTEL_FIELD(principaluser_id, kOmit), BRINTEL_FIELD(legacyid, kOmit),
               BRINTEL_FIELD(graph_publication_id, kOmit), BRINTEL_FIELD(createdtime, kOmit),
               BRINTEL_FIELD(lastmodified, kOmit))

const std::string* StaticResourceMetadata::descriptor_text(std::string_view descriptor) const {
  // The language text is a temporary that lives until the inner call returns, so the view passed
  // on stays valid for the whole lookup.
  return descriptor_text(descriptor, descriptor_language());
}

const std::string* StaticResourceMetadata::descriptor_text(std::string_view descriptor,
                                                           std::string_view language) const {
  // Null when the record has no descriptors at all, so callers must test the pointer before
  // reading it.
  return descriptors ? descriptors->text(descriptor, language) : nullptr;
}

std::string StaticResourceMetadata::descriptor_language() const {
  // The current language is read (under its lock) only where it is used.
  if (!descriptors || !descriptors->by_language) return "en";
  return type_coercion::config::get_current_language();
}

// The array form needs "resourceinstance" and "tiles"; the rest may be left off.
BRINTEL_RECORD(StaticResource, BRINTEL_FIELD(resourceinstance), BRINTEL_FIELD(tiles, kOmit),
               BRINTEL_DEFAULTED(metadata), BRINTEL_KEYED(cache, "__cache", kDefaultOmit),
               BRINTEL_KEYED(scopes, "__scopes", kDefaultOmit), BRINTEL_FIELD(tiles_loaded, kDefaultOmit))

json::Result<StaticResource> StaticResource::from_json_value(const json::Value& value) {
  return json::from_value<StaticResource>(value);
}

BRINTEL_RECORD(BusinessData, BRINTEL_FIELD(resources))

BRINTEL_RECORD(BusinessDataWrapper, BRINTEL_FIELD(business_data))

BRINTEL_RECORD(UnknownReference, BRINTEL_FIELD(source_resource_id), BRINTEL_FIELD(node_id), BRINTEL_FIELD(node_alias),
               BRINTEL_FIELD(referenced_id))

BRINTEL_RECORD(RelatedResourceEntry, BRINTEL_FIELD(datatype), BRINTEL_FIELD(id), BRINTEL_KEYED(resource_type, "type"),
               BRINTEL_KEYED(graph_id, "graphId"), BRINTEL_FIELD(title, kOmit), BRINTEL_FIELD(descriptors, kOmit),
               BRINTEL_FIELD(meta, kOmit))

BRINTEL_RECORD(RelatedResourceListEntry, BRINTEL_FIELD(datatype), BRINTEL_KEYED(entries, "_"),
               BRINTEL_FIELD(meta, kOmit))

json::Result<CacheEntry> cache_entry_from_value(const json::Value& value) {
  // Only the outcome of each attempt counts; its message is dropped.
  if (auto single = json::from_value<RelatedResourceEntry>(value)) return CacheEntry(std::move(*single));
  if (auto list = json::from_value<RelatedResourceListEntry>(value)) return CacheEntry(std::move(*list));
  // Reached only when both attempts fail; read_related_cache drops this text and reports the whole
  // cache as unreadable.
  return std::unexpected("data did not match any variant of untagged enum CacheEntry");
}

json::Value cache_entry_to_value(const CacheEntry& entry) {
  // Nothing written tells which alternative was held, so reading it back relies on the order of
  // attempts in cache_entry_from_value.
  return std::visit([](const auto& e) { return json::to_value(e); }, entry);
}

// Entries gather in a local map, so a failure halfway discards what was already read. An empty
// object gives an empty cache, which is not the same as none.
std::optional<RelatedCache> read_related_cache(const json::Value& value) {
  const json::Object* tiles = value.as_object();
  if (!tiles) return std::nullopt;
  RelatedCache cache;
  for (const json::Member& tile : *tiles) {
    const json::Object* cells = tile.value.as_object();
    if (!cells) return std::nullopt;
    // The row is created before its cells are read, so a tile with no cells keeps its place:
    // {"t1": {}} gives one row without entries and is written back the same way.
    std::map<std::string, CacheEntry, std::less<>>& row = cache[tile.key];
    for (const json::Member& cell : *cells) {
      json::Result<CacheEntry> entry = cache_entry_from_value(cell.value);
      if (!entry) return std::nullopt;
      row.insert_or_assign(cell.key, std::move(*entry));
    }
  }
  return cache;
}

// from_sorted_members is handed members in map order, which is ascending by bytes and free of
// duplicates. Changing the ordering of RelatedCache would break that precondition for both levels.
json::Value related_cache_to_value(const RelatedCache& cache) {
  std::vector<json::Member> tiles;
  tiles.reserve(cache.size());
  for (const auto& [tile_id, row] : cache) {
    std::vector<json::Member> cells;
    cells.reserve(row.size());
    for (const auto& [node_id, entry] : row) cells.push_back(json::Member{node_id, cache_entry_to_value(entry)});
    tiles.push_back(json::Member{tile_id, json::Value(json::Object::from_sorted_members(std::move(cells)))});
  }
  return json::Value(json::Object::from_sorted_members(std::move(tiles)));
}

// The name has no kOmit here, unlike the optional name of a resource, so whatever builds a summary
// must turn an absent name into a text.
BRINTEL_RECORD(StaticResourceSummary, BRINTEL_FIELD(resourceinstanceid), BRINTEL_FIELD(graph_id), BRINTEL_FIELD(name),
               BRINTEL_FIELD(descriptors, kOmit), BRINTEL_DEFAULTED(metadata), BRINTEL_FIELD(createdtime, kOmit),
               BRINTEL_FIELD(lastmodified, kOmit), BRINTEL_FIELD(publication_id, kOmit),
               BRINTEL_FIELD(principaluser_id, kOmit), BRINTEL_FIELD(legacyid, kOmit),
               BRINTEL_FIELD(graph_publication_id, kOmit))

namespace {

// The summary of a resource, its parts copied or (`Move`) moved out of it.
template <bool Move, class Resource>
StaticResourceSummary summary_of(Resource& r) {
  // decltype(auto) keeps the result a reference: a const one makes each assignment below copy, an
  // rvalue one lets it move. Plain auto would make an extra object for each part.
  const auto pass = [](auto& part) -> decltype(auto) {
    if constexpr (Move)
      return std::move(part);
    else
      return std::as_const(part);
  };
  auto& m = r.resourceinstance;
  StaticResourceSummary s;
  s.resourceinstanceid = pass(m.resourceinstanceid);
  s.graph_id = pass(m.graph_id);
  // On a const reference value_or copies the text, on an rvalue it moves it out; either way an
  // absent name becomes "".
  s.name = pass(m.name).value_or(std::string());
  s.descriptors = pass(m.descriptors);
  s.metadata = pass(r.metadata);
  s.createdtime = pass(m.createdtime);
  s.lastmodified = pass(m.lastmodified);
  s.publication_id = pass(m.publication_id);
  s.principaluser_id = m.principaluser_id;
  s.legacyid = pass(m.legacyid);
  s.graph_publication_id = pass(m.graph_publication_id);
  return s;
}

}  // namespace

StaticResourceSummary StaticResource::to_summary() const& { return summary_of<false>(*this); }

// Inside this overload *this is still an lvalue, so the template argument has to say that moving
// is allowed.
StaticResourceSummary StaticResource::to_summary() && { return summary_of<true>(*this); }

StaticResourceSummary to_summary(const ResourceEntry& entry) {
  // The entry is const, so this picks the copying overload and leaves the registry entry intact.
  if (const auto* full = std::get_if<StaticResource>(&entry)) return full->to_summary();
  return std::get<StaticResourceSummary>(entry);
}

StaticResourceSummary StaticResourceSummary::from(RelatedResourceEntry&& entry) {
  StaticResourceSummary s;
  s.resourceinstanceid = std::move(entry.id);
  s.graph_id = std::move(entry.graph_id);
  s.name = std::move(entry.title).value_or(std::string());
  s.descriptors = std::move(entry.descriptors);
  return s;
}

RelatedResourceEntry RelatedResourceEntry::from_resource_entry(const ResourceEntry& entry,
                                                               const std::optional<std::string>& model_class_name) {
  RelatedResourceEntry e;
  e.datatype = datatypes::name(datatypes::Builtin::ResourceInstance);
  // A whole resource's metadata and a summary name these fields alike; a
  // summary's name is always a text, so its title is always present.
  const auto take = [&e](const auto& m) {
    e.id = m.resourceinstanceid;
    e.graph_id = m.graph_id;
    e.title = m.name;
    e.descriptors = m.descriptors;
  };
  if (const auto* full = std::get_if<StaticResource>(&entry))
    take(full->resourceinstance);
  else
    take(std::get<StaticResourceSummary>(entry));
  // Must follow take, which fills in e.graph_id. Only an absent class name falls back to the graph
  // id; one that is present but empty is used as it is.
  e.resource_type = model_class_name ? *model_class_name : e.graph_id;
  return e;
}

}  // namespace brintel::resources
