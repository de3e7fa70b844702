// The objects of a resource converted from a tree, written as one run
// (json/flat_objects.hpp) by the thread that converted it, for the thread
// that makes the objects to read once in order: the dicts and lists that
// python's converted_resource_objects makes with keys in ascending byte
// order, with the same strs shared (short texts, the resource's id among
// its tiles, node ids from the graph's key table).
//
// Threading: any thread; it reads only the resource and the prepared graph.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "resources/conversion/converted_resource.hpp"
#include "resources/conversion/prepared_graph.hpp"

namespace brintel::resources {

// The keys a resource run names by position (FlatOp::KeyFixed): the field
// keys of the records a resource is made of.
std::span<const std::string_view> resource_run_keys();

// What the run holds besides its bytes.
struct ResourceRunCounts {
  std::size_t tiles = 0;
  std::size_t containers = 0;  // lists and dicts of the tile data values
};

// Appends the run of `r` (converted against `graph`) to `out`. False, with
// `out` left unfinished, when a value is nested deeper than the stack has
// room for here, or a data value that is a string, list or dict is not on
// the resource's tape: such a resource is made objects of from its form.
[[nodiscard]] bool write_resource_run(const ConvertedResource& r, const PreparedGraph& graph, std::string& out,
                                      ResourceRunCounts& counts);

}  // namespace brintel::resources
