// The documentation schema of mutation requests, for callers that build forms
// or check payloads before sending them. Nothing in the system reads it.
#pragma once

#include "json/reader.hpp"
#include "json/value.hpp"

namespace brintel::graph_mutator {

// A new copy of the fixed document on every call. Never fails.
json::Value get_mutation_schema();

}  // namespace brintel::graph_mutator
