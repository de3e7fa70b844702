// A resource converted from a tree, in the form its result objects are made
// from: the resource's own fields as a StaticResource without tiles, and its
// tiles as fixed-size records (graph texts viewed, ids as UUID bytes) whose
// data are the values the walk produced, keyed by their prepared nodes. No
// text is made per tile or per data member; `take_static_resource` makes the
// StaticResource the same conversion gives where one is needed.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "json/value_tape.hpp"
#include "resources/conversion/prepared_graph.hpp"
#include "resources/descriptors/descriptor_computation.hpp"
#include "resources/records/records.hpp"
#include "text/uuid.hpp"

namespace brintel::resources {

struct ConvertedTile {
  std::string_view nodegroup_id;  // the graph's text
  text::Uuid id;
  text::Uuid parent_id;  // meaningful when has_parent
  std::int32_t sortorder = 0;
  bool has_parent = false;
  // This tile's data are data[data_begin, data_end) of the resource.
  std::uint32_t data_begin = 0;
  std::uint32_t data_end = 0;
};

// A member of a tile's data: the node (its id is the key) and the value,
// held as a json::Value or, once moved there, as a value of the resource's
// tape.
struct ConvertedDatum {
  static constexpr std::uint32_t kNotOnTape = UINT32_MAX;

  const PreparedNode* node;
  json::Value value;
  std::uint32_t on_tape = kNotOnTape;  // its number on the tape; `value` is then null

  std::string_view key() const { return node->node->nodeid.view(); }
};

struct ConvertedResource {
  // Every field of the resource but its tiles (present and empty here);
  // each tile's resourceinstance_id is this resource's id.
  StaticResource resource;
  std::vector<ConvertedTile> tiles;
  // Grouped by tile; within a tile in ascending byte order of the keys, each
  // key once, as a tile's json::Object holds them.
  std::vector<ConvertedDatum> data;

  // The data values on one flat tape (`put_on_tape`), or null.
  std::unique_ptr<json::ValueTape> tape;

  std::span<const ConvertedDatum> data_of(const ConvertedTile& t) const {
    return std::span<const ConvertedDatum>(data).subspan(t.data_begin, t.data_end - t.data_begin);
  }

  // Puts a data value that is a string, an array or an object onto `tape`
  // (made when first needed) and answers its number there: whoever makes
  // objects of the data later walks one block of memory instead of each
  // value's scattered parts. kNotOnTape for any other value, and for one
  // nested deeper than the stack allows (the tape is then as it was): those
  // stay json::Values.
  std::uint32_t put_on_tape(const json::Value& value);

  // Asks for the memory of the tiles, their data and the tape (at most
  // about `most` bytes of each) ahead of making objects of them: a form a
  // worker made is then read from memory in parallel rather than line after
  // line.
  void prefetch(std::size_t most) const noexcept;

  // The tiles as StaticTiles, their data moved out of this form (those on
  // the tape made anew from it).
  std::vector<graph::StaticTile> take_static_tiles();
  // The whole resource as a StaticResource, moved out of this form.
  StaticResource take_static_resource();
};

// Sorts the data of one tile, data[begin, end), by key and keeps the last of
// equal keys (as json::Object::from_members does with its members); returns
// the new end (the entries past it are left moved-from, for the caller to
// drop).
std::size_t order_tile_data(std::vector<ConvertedDatum>& data, std::size_t begin, std::size_t end);

// The descriptors build_descriptors gives for the resource's tiles as
// StaticTiles (made here only for the tiles of the descriptor templates'
// nodegroups, the only ones the computation reads).
StaticResourceDescriptors build_descriptors(const DescriptorModel& model, const ConvertedResource& resource);

}  // namespace brintel::resources
