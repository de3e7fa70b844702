/*
 * Looks up graphs by id and turns a miss into a Python KeyError.
 */
#include "graph_lookup.hpp"

#include "errors.hpp"

namespace brintel::python {

std::string graph_not_registered_text(std::string_view graph_id) {
  std::string text = "Graph '";
  text += graph_id;
  text += "' not registered. Call register_graph() first.";
  return text;
}

registry::GraphHandle get_registered_graph(std::string_view graph_id) {
  registry::GraphHandle graph = registry::get_graph(graph_id);
  // The null handle is still returned, so callers must check it before use.
  if (!graph) raise(Error::Key, graph_not_registered_text(graph_id));
  return graph;
}

}  // namespace brintel::python
