// Permission rules of nodegroups: a plain yes or no, or a condition on a
// value inside the tile. Pure; safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "graph/tile.hpp"
#include "util/insertion_map.hpp"

namespace brintel::resources {

// The texts a conditional rule allows, each once, in the order first given.
using AllowedSet = util::InsertionMap<std::monostate>;

struct ConditionalRule {
  std::string path;
  AllowedSet allowed;
};

// A nodegroup's rule: all its tiles visible or hidden (bool), or each tile
// judged by the value at a path in its data.
struct PermissionRule {
  std::variant<bool, ConditionalRule> rule;

  bool permits_tile(const graph::StaticTile& tile) const;
};

// The text at a path in a tile: "data." optional in front, then the node id,
// then member names and [index] steps. A string gives itself, an object the
// first string among its "en", "value", "label" and "name" members;
// anything else, or a path that leads nowhere, gives none.
std::optional<std::string> evaluate_tile_path(const graph::StaticTile& tile, std::string_view path);

}  // namespace brintel::resources
