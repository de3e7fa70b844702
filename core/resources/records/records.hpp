// Resource records as the Arches business-data format exchanges them: a
// resource with its tiles, its instance metadata, the business-data envelope
// around resources, the report of an unknown reference, related-resource
// cache entries, resource summaries and the registry entry that is either of
// the last two kinds of record.
//
// Plain values: the readers and writers keep no state and may run on several
// threads at once, each on its own records.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "graph/descriptors.hpp"
#include "graph/tile.hpp"
#include "json/record.hpp"

namespace brintel::resources {

using graph::StaticResourceDescriptors;
using graph::StaticTile;

// Free key-value texts; kept sorted so that every writer is deterministic.
using TextMap = std::map<std::string, std::string>;

// The "resourceinstance" part of a resource.
//
// Real exports often carry no "descriptors" or "name" (system settings write
// both as null): both are optional, missing or null read as absent, and an
// absent one is not written.
struct StaticResourceMetadata {
  std::optional<StaticResourceDescriptors> descriptors;
  std::string graph_id;
  std::optional<std::string> name;
  std::string resourceinstanceid;
  std::optional<std::string> publication_id;
  std::optional<std::int32_t> principaluser_id;
  std::optional<std::string> legacyid;
  std::optional<std::string> graph_publication_id;
  std::optional<std::string> createdtime;
  std::optional<std::string> lastmodified;

  static const json::RecordInfo& json_record();
  bool operator==(const StaticResourceMetadata&) const = default;

  // One descriptor's text, from either form of the stored descriptors (the
  // language-keyed form gives the entry of the current language, else "en").
  const std::string* descriptor_text(std::string_view descriptor) const;
  // The same with the language the stored descriptors are read in given:
  // what descriptor_language() answered, read once for several texts.
  const std::string* descriptor_text(std::string_view descriptor, std::string_view language) const;
  // The language descriptor_text reads the language-keyed form in (the
  // current language; "en" for the other forms, which it does not read).
  std::string descriptor_language() const;
};

// ---- summaries ----

struct RelatedResourceEntry;

struct StaticResourceSummary {
  std::string resourceinstanceid;
  std::string graph_id;
  std::string name;
  std::optional<StaticResourceDescriptors> descriptors;
  TextMap metadata;
  std::optional<std::string> createdtime;
  std::optional<std::string> lastmodified;
  std::optional<std::string> publication_id;
  std::optional<std::int32_t> principaluser_id;
  std::optional<std::string> legacyid;
  std::optional<std::string> graph_publication_id;

  static const json::RecordInfo& json_record();
  bool operator==(const StaticResourceSummary&) const = default;

  // The summary a cache entry stands for: id, graph id, title as name (the
  // empty text when absent) and descriptors; everything else empty.
  static StaticResourceSummary from(RelatedResourceEntry&& entry);
};

// One resource instance.
struct StaticResource {
  StaticResourceMetadata resourceinstance;
  std::optional<std::vector<StaticTile>> tiles;  // absent and empty are kept apart
  TextMap metadata;
  std::optional<json::Value> cache;   // "__cache", never looked into here
  std::optional<json::Value> scopes;  // "__scopes"
  std::optional<bool> tiles_loaded;

  static const json::RecordInfo& json_record();
  bool operator==(const StaticResource&) const = default;

  [[nodiscard]] static json::Result<StaticResource> from_json_value(const json::Value& value);

  // Its metadata fields (an absent name gives the empty text) and its free
  // metadata map; tiles, cache, scopes and the flag are dropped.
  StaticResourceSummary to_summary() const&;
  // The same, its texts moved out of the record instead of copied.
  StaticResourceSummary to_summary() &&;
};

// {"business_data": {"resources": [...]}}, written as compact text.
struct BusinessData {
  std::vector<StaticResource> resources;
  static const json::RecordInfo& json_record();
};

struct BusinessDataWrapper {
  BusinessData business_data;
  static const json::RecordInfo& json_record();
};

// A registry entry: a summary, or a whole resource.
using ResourceEntry = std::variant<StaticResourceSummary, StaticResource>;

StaticResourceSummary to_summary(const ResourceEntry& entry);

// A reference to a resource that the registry does not know; written only.
struct UnknownReference {
  std::string source_resource_id;
  std::string node_id;
  std::optional<std::string> node_alias;  // written as null when absent
  std::string referenced_id;

  static const json::RecordInfo& json_record();
  bool operator==(const UnknownReference&) const = default;
};

// ---- related-resource cache entries ----

// The description of one referenced resource.
struct RelatedResourceEntry {
  std::string datatype;
  std::string id;
  std::string resource_type;  // "type"
  std::string graph_id;       // "graphId"
  std::optional<std::string> title;
  std::optional<StaticResourceDescriptors> descriptors;
  std::optional<json::Object> meta;

  static const json::RecordInfo& json_record();
  bool operator==(const RelatedResourceEntry&) const = default;

  // The entry describing a registry entry: datatype "resource-instance",
  // type the model class name when given (else the graph id), the entry's
  // name as title (absent when a resource has none) and its descriptors.
  static RelatedResourceEntry from_resource_entry(const ResourceEntry& entry,
                                                  const std::optional<std::string>& model_class_name);
};

// The descriptions of the resources a list-valued node refers to.
struct RelatedResourceListEntry {
  std::string datatype;
  std::vector<RelatedResourceEntry> entries;  // "_"
  std::optional<json::Object> meta;

  static const json::RecordInfo& json_record();
  bool operator==(const RelatedResourceListEntry&) const = default;
};

// One cell of a related-resource cache. Its JSON form carries no tag: a value
// that reads as a single entry is one, else one that reads as a list entry.
using CacheEntry = std::variant<RelatedResourceEntry, RelatedResourceListEntry>;

[[nodiscard]] json::Result<CacheEntry> cache_entry_from_value(const json::Value& value);
json::Value cache_entry_to_value(const CacheEntry& entry);

// A resource's related-resource cache as read: tile id to node id to entry.
using RelatedCache = std::map<std::string, std::map<std::string, CacheEntry, std::less<>>, std::less<>>;

// The cache of a resource ("__cache"), when it reads whole as tile id -> node
// id -> entry; none when any part of it does not.
std::optional<RelatedCache> read_related_cache(const json::Value& value);
// The JSON form of a cache (objects with keys in byte order).
json::Value related_cache_to_value(const RelatedCache& cache);

}  // namespace brintel::resources
