// Lookups of registered graphs that raise the binding's errors.
#pragma once

#include <Python.h>

#include <string>
#include <string_view>

#include "registry/registry.hpp"

namespace brintel::python {

// The graph registered under `graph_id`, shared with the registry (the handle
// keeps it alive if the registry replaces it). A null handle with KeyError
// "Graph '{}' not registered. Call register_graph() first." set when there is none.
[[nodiscard]] registry::GraphHandle get_registered_graph(std::string_view graph_id);

// The message of an unknown graph id, also raised as ValueError by a few functions.
std::string graph_not_registered_text(std::string_view graph_id);

}  // namespace brintel::python
