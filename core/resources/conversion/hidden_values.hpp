// The causes of what a tree leaves out of a resource's tiles, named for the
// strict conversions to refuse rather than leave out in silence. The walk
// itself finds what it left out (ReadMarks): a non-null data member that no
// step read. These functions only name why, in words that say what to do.
// The same texts serve the warning given when a resource model with nodes
// no tree shows is registered, and the strict refusal of a tree that gives a
// nodegroup of one group per parent more than one.
//
// Pure functions of their arguments, from any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "graph/static_graph.hpp"
#include "graph/tile.hpp"
#include "resources/conversion/prepared_graph.hpp"
#include "resources/conversion/read_marks.hpp"
#include "resources/conversion/text_tile.hpp"

namespace brintel::resources {

// The warning for a resource model (`isresource` true) with data-bearing
// nodes (not "semantic") that no tree shows: those without an alias, and
// those with one below a node (semantic included) without one; none for any
// other graph.
std::optional<std::string> unaliased_nodes_warning(const graph::StaticGraph& graph);
std::optional<std::string> unaliased_nodes_warning(const PreparedGraph& graph);

// The first non-null data member of `tiles` (in the resource's order, each
// tile's members in key order) that the walk which filled `marks` did not
// read, as the message a strict conversion refuses the resource with; none
// when it read them all. A member the walk rendered as nothing (its
// datatype drops the value) counts as unread unless it holds nothing: an
// empty string, or a list or object of such values or nulls. The message
// names the tile and the cause, the first that applies of: a value of a
// node no tree shows (without an alias, or below a node without one); a
// value its node's datatype renders as nothing; a tile the walk did not
// reach because it repeats a tile of a nodegroup of one group per parent,
// its nodegroup is not the graph's, or its parent tile is missing, is
// itself, belongs to a loop of parents or stands above a top-level
// nodegroup's tile (a parent tile that is not reached names the cause of its
// own); a key that is no node of the graph, the root's id, a node of another
// nodegroup, a semantic node, or a node whose alias another node's values
// take; a top-level node whose alias is a resource-level key.
std::optional<std::string> first_unread_value(std::span<const std::shared_ptr<const graph::StaticTile>> tiles,
                                              const ReadMarks& marks, const PreparedGraph& graph,
                                              std::string_view resource_id);
std::optional<std::string> first_unread_value(std::span<const TextTile> tiles, const ReadMarks& marks,
                                              const PreparedGraph& graph, std::string_view resource_id);

// The refusal of a tree that gives the node `alias`, whose nodegroup holds
// one tile per parent, `count` groups (values for a node without children)
// under one parent.
std::string repeated_group_message(std::string_view alias, std::string_view nodegroup_id, std::size_t count,
                                   bool groups);

}  // namespace brintel::resources
