/*
 * Pairs the fields of a record's description with the RecordPart that tells where each value comes
 * from. A switch picks the description and the key table of the wanted record, each field's key is
 * looked up in that table, and the list is sorted by key on request. The tables hold just the
 * exceptions: a field they do not name counts as a plain JSON value. Nothing is kept between
 * calls.
 */
#include "resources/conversion/record_parts.hpp"

#include <algorithm>
#include <span>
#include <string_view>

#include "graph/descriptors.hpp"
#include "graph/tile.hpp"
#include "resources/records/records.hpp"

namespace brintel::resources {

namespace {

struct NamedPart {
  std::string_view key;
  RecordPart part;
};

constexpr NamedPart kResourceParts[] = {{"resourceinstance", RecordPart::Resourceinstance},
                                        {"tiles", RecordPart::Tiles}};
// Each record has its own table because keys repeat: "name" is RecordPart::Name here but
// RecordPart::DescriptorName among the descriptors.
constexpr NamedPart kMetadataParts[] = {{"graph_id", RecordPart::GraphId},
                                        {"resourceinstanceid", RecordPart::ResourceId},
                                        {"name", RecordPart::Name},
                                        {"descriptors", RecordPart::Descriptors}};
constexpr NamedPart kDescriptorsParts[] = {{"name", RecordPart::DescriptorName},
                                           {"map_popup", RecordPart::DescriptorMapPopup},
                                           {"description", RecordPart::DescriptorDescription},
                                           {"slug", RecordPart::DescriptorSlug}};
constexpr NamedPart kTileParts[] = {{"data", RecordPart::Data},
                                    {"nodegroup_id", RecordPart::NodegroupId},
                                    {"resourceinstance_id", RecordPart::ResourceinstanceId},
                                    {"tileid", RecordPart::TileId},
                                    {"parenttile_id", RecordPart::ParenttileId},
                                    {"sortorder", RecordPart::Sortorder}};

}  // namespace

std::vector<RecordField> record_fields(ResourceRecord record, bool sorted) {
  // Stays null unless `record` is one of the four enumerators, and the loop below dereferences it.
  const json::RecordInfo* info = nullptr;
  std::span<const NamedPart> parts;
  switch (record) {
    case ResourceRecord::Resource:
      info = &StaticResource::json_record(), parts = kResourceParts;
      break;
    case ResourceRecord::Metadata:
      info = &StaticResourceMetadata::json_record(), parts = kMetadataParts;
      break;
    case ResourceRecord::Descriptors:
      info = &graph::StaticResourceDescriptors::json_record(), parts = kDescriptorsParts;
      break;
    case ResourceRecord::Tile:
      info = &graph::StaticTile::json_record(), parts = kTileParts;
      break;
  }
  std::vector<RecordField> out;
  for (const json::FieldInfo& f : info->fields) {
    // For a tile, "sortorder" finds RecordPart::Sortorder, while "provisionaledits" is not in the
    // table and becomes Value. The pointer stored refers into the description's own field list,
    // which the sort below does not touch.
    const auto named = std::find_if(parts.begin(), parts.end(), [&](const NamedPart& p) { return p.key == f.key; });
    out.push_back(RecordField{&f, named == parts.end() ? RecordPart::Value : named->part});
  }
  if (sorted)
    std::stable_sort(out.begin(), out.end(),
                     [](const RecordField& a, const RecordField& b) { return a.field->key < b.field->key; });
  return out;
}

}  // namespace brintel::resources
