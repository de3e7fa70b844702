#include "resources/records/records.hpp"

#include <utility>

#include "type_coercion/config.hpp"

namespace brintel::resources {

using json::field;

const json::RecordInfo& StaticResourceMetadata::json_record() {
  using M = StaticResourceMetadata;
  // No defaults: the array form holds all ten values (null where optional).
  static const json::RecordInfo info = json::record_info(
      "StaticResourceMetadata",
      {
          field<&M::descriptors>("descriptors", json::kOmit),
          field<&M::graph_id>("graph_id"),
          field<&M::name>("name", json::kOmit),
          field<&M::resourceinstanceid>("resourceinstanceid"),
          field<&M::publication_id>("publication_id", json::kOmit),
          field<&M::principaluser_id>("principaluser_id", json::kOmit),
          field<&M::legacyid>("legacyid", json::kOmit),
          field<&M::graph_publication_id>("graph_publication_id", json::kOmit),
          field<&M::createdtime>("createdtime", json::kOmit),
          field<&M::lastmodified>("lastmodified", json::kOmit),
      });
  return info;
}

const std::string* StaticResourceMetadata::descriptor_text(std::string_view descriptor) const {
  if (!descriptors) return nullptr;
  if (!descriptors->by_language) return descriptors->text(descriptor, "en");
  return descriptors->text(descriptor, type_coercion::config::get_current_language());
}

const json::RecordInfo& StaticResource::json_record() {
  using R = StaticResource;
  // The array form needs "resourceinstance" and "tiles"; the rest may be left off.
  static const json::RecordInfo info = json::record_info(
      "StaticResource", {
                            field<&R::resourceinstance>("resourceinstance"),
                            field<&R::tiles>("tiles", json::kOmit),
                            field<&R::metadata>("metadata", json::kDefault),
                            field<&R::cache>("__cache", json::kDefaultOmit),
                            field<&R::scopes>("__scopes", json::kDefaultOmit),
                            field<&R::tiles_loaded>("tiles_loaded", json::kDefaultOmit),
                        });
  return info;
}

json::Result<StaticResource> StaticResource::from_json_value(const json::Value& value) {
  return json::from_value<StaticResource>(value);
}

const json::RecordInfo& UnknownReference::json_record() {
  using U = UnknownReference;
  static const json::RecordInfo info = json::record_info(
      "UnknownReference", {field<&U::source_resource_id>("source_resource_id"), field<&U::node_id>("node_id"),
                           field<&U::node_alias>("node_alias"), field<&U::referenced_id>("referenced_id")});
  return info;
}

const json::RecordInfo& RelatedResourceEntry::json_record() {
  using E = RelatedResourceEntry;
  static const json::RecordInfo info = json::record_info(
      "RelatedResourceEntry", {
                                  field<&E::datatype>("datatype"),
                                  field<&E::id>("id"),
                                  field<&E::resource_type>("type"),
                                  field<&E::graph_id>("graphId"),
                                  field<&E::title>("title", json::kOmit),
                                  field<&E::descriptors>("descriptors", json::kOmit),
                                  field<&E::meta>("meta", json::kOmit),
                              });
  return info;
}

const json::RecordInfo& RelatedResourceListEntry::json_record() {
  using L = RelatedResourceListEntry;
  static const json::RecordInfo info = json::record_info(
      "RelatedResourceListEntry",
      {field<&L::datatype>("datatype"), field<&L::entries>("_"), field<&L::meta>("meta", json::kOmit)});
  return info;
}

json::Result<CacheEntry> cache_entry_from_value(const json::Value& value) {
  // Only the outcome of each attempt counts; its message is dropped.
  if (auto single = json::from_value<RelatedResourceEntry>(value)) return CacheEntry(std::move(*single));
  if (auto list = json::from_value<RelatedResourceListEntry>(value)) return CacheEntry(std::move(*list));
  return std::unexpected("data did not match any variant of untagged enum CacheEntry");
}

json::Value cache_entry_to_value(const CacheEntry& entry) {
  return std::visit([](const auto& e) { return json::to_value(e); }, entry);
}

std::optional<RelatedCache> read_related_cache(const json::Value& value) {
  const json::Object* tiles = value.as_object();
  if (!tiles) return std::nullopt;
  RelatedCache cache;
  for (const json::Member& tile : *tiles) {
    const json::Object* cells = tile.value.as_object();
    if (!cells) return std::nullopt;
    std::map<std::string, CacheEntry, std::less<>>& row = cache[tile.key];
    for (const json::Member& cell : *cells) {
      json::Result<CacheEntry> entry = cache_entry_from_value(cell.value);
      if (!entry) return std::nullopt;
      row.insert_or_assign(cell.key, std::move(*entry));
    }
  }
  return cache;
}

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

const json::RecordInfo& StaticResourceSummary::json_record() {
  using S = StaticResourceSummary;
  static const json::RecordInfo info = json::record_info(
      "StaticResourceSummary", {
                                   field<&S::resourceinstanceid>("resourceinstanceid"),
                                   field<&S::graph_id>("graph_id"),
                                   field<&S::name>("name"),
                                   field<&S::descriptors>("descriptors", json::kOmit),
                                   field<&S::metadata>("metadata", json::kDefault),
                                   field<&S::createdtime>("createdtime", json::kOmit),
                                   field<&S::lastmodified>("lastmodified", json::kOmit),
                                   field<&S::publication_id>("publication_id", json::kOmit),
                                   field<&S::principaluser_id>("principaluser_id", json::kOmit),
                                   field<&S::legacyid>("legacyid", json::kOmit),
                                   field<&S::graph_publication_id>("graph_publication_id", json::kOmit),
                               });
  return info;
}

StaticResourceSummary StaticResource::to_summary() const {
  const StaticResourceMetadata& m = resourceinstance;
  StaticResourceSummary s;
  s.resourceinstanceid = m.resourceinstanceid;
  s.graph_id = m.graph_id;
  s.name = m.name.value_or(std::string());
  s.descriptors = m.descriptors;
  s.metadata = metadata;
  s.createdtime = m.createdtime;
  s.lastmodified = m.lastmodified;
  s.publication_id = m.publication_id;
  s.principaluser_id = m.principaluser_id;
  s.legacyid = m.legacyid;
  s.graph_publication_id = m.graph_publication_id;
  return s;
}

StaticResourceSummary to_summary(const ResourceEntry& entry) {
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
  e.datatype = "resource-instance";
  if (const auto* full = std::get_if<StaticResource>(&entry)) {
    const StaticResourceMetadata& m = full->resourceinstance;
    e.id = m.resourceinstanceid;
    e.graph_id = m.graph_id;
    e.title = m.name;
    e.descriptors = m.descriptors;
  } else {
    const auto& s = std::get<StaticResourceSummary>(entry);
    e.id = s.resourceinstanceid;
    e.graph_id = s.graph_id;
    e.title = s.name;
    e.descriptors = s.descriptors;
  }
  e.resource_type = model_class_name ? *model_class_name : e.graph_id;
  return e;
}

}  // namespace brintel::resources
