// The records the objects of a converted resource are made of (the
// resource, its metadata, its flat descriptors, a tile) and, per field, what
// its value is made from: the field's JSON value, or a part the maker of the
// objects makes itself. One table for every maker: the single call's dicts
// (python/conversions.cpp) and the batch's runs (resource_run.cpp).
//
// Threading: any thread; reads only the records' fixed descriptions.
#pragma once

#include <cstdint>
#include <vector>

#include "json/record.hpp"

namespace brintel::resources {

enum class RecordPart : std::uint8_t {
  Value,  // the field's JSON value
  // a resource's
  Resourceinstance,
  Tiles,
  // its metadata's
  GraphId,
  ResourceId,
  Name,
  Descriptors,
  // the flat descriptors'
  DescriptorName,
  DescriptorMapPopup,
  DescriptorDescription,
  DescriptorSlug,
  // a tile's
  Data,
  NodegroupId,
  ResourceinstanceId,
  TileId,
  ParenttileId,
  Sortorder,
};

enum class ResourceRecord : std::uint8_t { Resource, Metadata, Descriptors, Tile };

struct RecordField {
  const json::FieldInfo* field;
  RecordPart part;
};

// The record's fields in declared order, or with `sorted` in ascending byte
// order of their keys (as a JSON value's object holds them).
[[nodiscard]] std::vector<RecordField> record_fields(ResourceRecord record, bool sorted);

}  // namespace brintel::resources
