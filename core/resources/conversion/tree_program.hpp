// The tree of a resource as a compact program: the tree walk (tiles_to_tree_walk.hpp)
// over the tiles and the graph's tree plan, or over a pseudo cache, done once,
// without any Python object, so that a worker thread can do it and the thread
// that holds the interpreter only replays the program into objects. Objects'
// members come out in their final order (ascending key bytes, the last of
// equal keys kept), values point into the resource's tile table (the JSON
// text of a tile's value, which the replay reads once), into its pseudo
// cache or into the program's own values.
//
// A program reads what it was made from (the tile table and the text the
// tiles were read from, or the pseudo cache): it must outlive the program
// and stay unchanged. Made on any thread; read by one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <forward_list>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "resources/conversion/prepared_graph.hpp"
#include "resources/conversion/read_marks.hpp"
#include "resources/conversion/tiles_to_tree.hpp"
#include "resources/conversion/tiles_to_tree_walk.hpp"
#include "resources/records/records.hpp"

namespace brintel::resources {

struct TreeProgram {
  // The keys of members that name no node (tiles_to_tree_walk.hpp): a member's key
  // is an alias index of the graph, kFixed + a position in kFixedKeys, or
  // kGiven + a position in `given`.
  static constexpr const auto& kFixedKeys = tree_walk::kFixedKeys;
  static constexpr std::uint32_t kFixed = tree_walk::kFixed;
  static constexpr std::uint32_t kGiven = tree_walk::kGiven;
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  struct Node {
    // Value: a JSON value (null only as a member); Text: a string; Json: a
    // value given by its JSON text, which the reading of the tile checked.
    enum class Kind : std::uint8_t { Object, Array, Value, Text, Json };
    Kind kind = Kind::Value;
    std::uint32_t key = kNone;           // as a member of an object; kNone elsewhere
    std::uint32_t first = 0;             // Object/Array: first child in `children`; Text: position in `texts`;
                                         // Json: position in `json`
    std::uint32_t count = 0;             // Object/Array: number of children
    const json::Value* value = nullptr;  // Value: never null
  };

  std::vector<Node> nodes;
  std::vector<std::uint32_t> children;  // node positions, each container's run in order
  // Values made by rendering (not in the tile table); a list, as nodes point
  // at them and most programs have none (a deque allocates when made).
  std::forward_list<json::Value> values;
  std::vector<std::string> texts;
  // The keys of the members of a value the root's object was made of (a
  // root with a value of its own), in that value.
  std::vector<std::string_view> given;
  std::vector<std::string_view> json;  // values' JSON texts, in the tiles' text
  // Per JSON text: where its value starts in the tile table's tape (its
  // first entry), so that reading it takes no lookup by value number.
  std::vector<std::size_t> entries;
  std::uint32_t root = kNone;  // the tree, an object; kNone for null (a valued root showing none)
};

// The program of the tree of a resource whose tiles are `table`, over a
// graph with a tree plan, with "resourceinstanceid" and "graph_id" set to
// the given texts and the stored descriptors and legacy id of `meta`: the
// tree `resource_tiles_to_tree` gives for the same resource, as a program.
// With `marks`, marks what the walk reads of the table's tiles (by their
// place in `table.tiles`).
TreeProgram tree_program(const TileTable& table, const PreparedGraph& graph, const StaticResourceMetadata& meta,
                         const std::string& resource_id, const std::string& graph_id, ReadMarks* marks = nullptr);

// The same for a resource's rooted pseudo cache (a graph without a tree
// plan): the tree `rooted_tree` gives for it, as a program. The graph must
// have its indices. With `marks`, marks what the walk reads of the tiles (by
// their place in `rooted.in_order`, which the cache must then keep).
TreeProgram tree_program(const RootedCache& rooted, const PreparedGraph& graph, const StaticResourceMetadata& meta,
                         ReadMarks* marks = nullptr);

// Appends to `out` the objects the program makes, in the order its replay
// makes them, as one run (json/flat_objects.hpp) that reads nothing else:
// the tile values of `values` (the program's tile table's tape) and its
// texts copied in. Tile values' strings and keys are written shared, the
// program's own values' not, as the replay makes them. `tape_containers`:
// the lists and dicts of the tile values. False when a value is nested
// deeper than the stack has room for (`out` then holds part of the run).
bool flat_tree(const TreeProgram& program, const json::ValueTape& values, std::string& out,
               std::size_t& tape_containers);

}  // namespace brintel::resources
