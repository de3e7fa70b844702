/*
 * Turns a converted resource's compact records into StaticTile objects, either by emptying the
 * form (take_static_tiles, take_static_resource) or by copying the tiles that descriptors need.
 * static_tile builds one tile in both cases, and its caller passes in the function that decides
 * whether a value is moved, copied or rebuilt from the tape. A datum's on_tape number tells where
 * its value lives; put_on_tape hands out such numbers but does not store them in the datum.
 * order_tile_data brings one tile's data into the sorted, duplicate-free order that static_tile
 * relies on.
 */
#include "resources/conversion/converted_resource.hpp"

#include <algorithm>
#include <utility>

#include "util/stack_guard.hpp"

namespace brintel::resources {

namespace {

// The StaticTile of a tile, its data members made by `value(datum)` (the
// data are in key order, each key once).
template <class Data, class MakeValue>
graph::StaticTile static_tile(const ConvertedTile& t, Data&& data, const std::string& resource_id, MakeValue&& value) {
  graph::StaticTile s;
  s.nodegroup_id = std::string(t.nodegroup_id);
  s.tileid = t.id.to_string();
  s.resourceinstance_id = resource_id;
  if (t.has_parent) s.parenttile_id = t.parent_id.to_string();
  s.sortorder = t.sortorder;
  std::vector<json::Member> members;
  members.reserve(data.size());
  for (auto& d : data) members.push_back(json::Member{std::string(d.key()), value(d)});
  // No sorting or check for duplicates happens here, so data that skipped order_tile_data would
  // break the order this call is promised.
  s.data = json::Object::from_sorted_members(std::move(members));
  return s;
}

}  // namespace

std::uint32_t ConvertedResource::put_on_tape(const json::Value& value) {
  const json::Value::Kind kind = value.kind();
  if (kind != json::Value::Kind::String && kind != json::Value::Kind::Array && kind != json::Value::Kind::Object)
    return ConvertedDatum::kNotOnTape;
  if (!tape) tape = std::make_unique<json::ValueTape>();
  try {
    return tape->add_value(value);
  } catch (const util::StackExhausted&) {
    return ConvertedDatum::kNotOnTape;
  }
}

void ConvertedResource::prefetch(std::size_t most) const noexcept {
  const auto lines = [most](const void* at, std::size_t bytes) {
    const char* p = static_cast<const char*>(at);
    // One request per 64 bytes: with most at 256 and a larger block, offsets 0, 64, 128 and 192
    // are asked for. An empty block asks for nothing.
    for (std::size_t k = 0; k < std::min(most, bytes); k += 64) __builtin_prefetch(p + k);
  };
  lines(tiles.data(), tiles.size() * sizeof(ConvertedTile));
  lines(data.data(), data.size() * sizeof(ConvertedDatum));
  if (tape) tape->prefetch(most);
}

std::vector<graph::StaticTile> ConvertedResource::take_static_tiles() {
  std::vector<graph::StaticTile> out;
  out.reserve(tiles.size());
  const std::span<ConvertedDatum> all(data);
  for (const ConvertedTile& t : tiles)
    out.push_back(static_tile(t, all.subspan(t.data_begin, t.data_end - t.data_begin),
                              resource.resourceinstance.resourceinstanceid, [&](ConvertedDatum& d) {
                                // The tape is dereferenced for a datum with a number, so such a
                                // datum must never outlive or precede the tape that gave the
                                // number.
                                return d.on_tape == ConvertedDatum::kNotOnTape ? std::move(d.value)
                                                                               : tape->to_value(d.on_tape);
                              }));
  tiles.clear();
  data.clear();
  tape.reset();
  return out;
}

StaticResource ConvertedResource::take_static_resource() {
  // The tiles must be made first: each takes its resourceinstance_id from `resource`, which the
  // next line moves away.
  std::vector<graph::StaticTile> made = take_static_tiles();
  StaticResource r = std::move(resource);
  r.tiles = std::move(made);
  return r;
}

std::size_t order_tile_data(std::vector<ConvertedDatum>& data, std::size_t begin, std::size_t end) {
  if (end - begin < 2) return end;
  const auto first = data.begin() + static_cast<std::ptrdiff_t>(begin);
  const auto last = data.begin() + static_cast<std::ptrdiff_t>(end);
  const auto less = [](const ConvertedDatum& a, const ConvertedDatum& b) { return a.key() < b.key(); };
  // Strictly ascending (no key twice) already: nothing to do.
  bool strictly = true;
  for (auto it = first; it + 1 < last && strictly; ++it) strictly = less(*it, *(it + 1));
  if (strictly) return end;
  // Stable, so equal keys keep their order; then the last of each run is kept.
  std::stable_sort(first, last, less);
  auto out = first;
  // Keys b, a, b sort to a, b, b; the first b is skipped because its neighbour has the same key,
  // the second moves into its slot, and the result is begin + 2.
  for (auto it = first; it != last; ++it) {
    if (it + 1 != last && (it + 1)->key() == it->key()) continue;
    if (out != it) *out = std::move(*it);
    ++out;
  }
  return static_cast<std::size_t>(out - data.begin());
}

StaticResourceDescriptors build_descriptors(const DescriptorModel& model, const ConvertedResource& resource) {
  std::vector<graph::StaticTile> read;
  for (const ConvertedTile& t : resource.tiles) {
    // Skipping here saves copying values, or rebuilding them from the tape, for tiles the
    // computation would not read.
    if (!model.reads(t.nodegroup_id)) continue;
    // Copied: the form keeps its values for the result.
    read.push_back(static_tile(
        t, resource.data_of(t), resource.resource.resourceinstance.resourceinstanceid, [&](const ConvertedDatum& d) {
          return d.on_tape == ConvertedDatum::kNotOnTape ? json::Value(d.value) : resource.tape->to_value(d.on_tape);
        }));
  }
  return build_descriptors(model, read);
}

}  // namespace brintel::resources
