// The extension pass: hands the values of converted tiles whose node is of an
// extension datatype to that datatype's handler, and writes back what the
// handler gives. The handlers are reached through their interface only, so
// the pass runs the same with any implementation of it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "graph/static_graph.hpp"
#include "graph/tile.hpp"
#include "registry/extension_type_registry.hpp"

namespace brintel::extension_type_registry {

// One node of an extension datatype: its handler, and what the pass tells
// the handler and its messages about it.
struct HandledNode {
  const RegisteredType* type = nullptr;  // in the pass's table
  std::string datatype;
  std::string alias;        // the name messages give the node: its alias, else its id
  std::string config_json;  // its configuration as JSON text, "null" when it has none
};

// The pass over the tiles of one conversion, with the handlers of one state of
// the table, which it keeps alive: a registration meanwhile changes nothing
// for it. Made once per graph and call; `apply` may run on several threads
// at once.
class ExtensionPass {
 public:
  ExtensionPass(ExtensionTypes types, const graph::StaticGraph& graph);

  // Hands each tile value of a handled datatype to its handler's coercion
  // and, when the handler resolves markers and a cache is given, to its
  // marker resolver; writes the results back into the tiles. A handler
  // failure (an error text, or output that does not read as JSON) never
  // becomes tile data: with `strict` the first one ends the pass with its
  // message ("Tree {}, Node {}: ... for '<alias>' (<datatype>): ..."),
  // otherwise the value is left out of the tile's data.
  [[nodiscard]] std::optional<std::string> apply(std::optional<std::vector<graph::StaticTile>>& tiles,
                                                 const rdm_cache::RdmCache* cache, bool strict,
                                                 std::size_t tree_index) const;

 private:
  [[nodiscard]] const HandledNode* handled(std::string_view node_id) const;

  ExtensionTypes types_;
  graph::TextMap<HandledNode> nodes_;  // by node id: only the nodes with a handler
};

}  // namespace brintel::extension_type_registry
