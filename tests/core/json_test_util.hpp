// Shared helpers for the JSON tests.
#pragma once

#include <ostream>

#include "json/value.hpp"
#include "json/writer.hpp"

namespace brintel::json {
// Lets GoogleTest show values in failure messages.
inline void PrintTo(const Value& v, std::ostream* os) { *os << debug(v); }
}  // namespace brintel::json
