// The bytes a thread has asked operator new for, counted by the test
// program's replacement operator new (registry_memory_test.cpp): for tests
// that check how memory use grows with the input.
#pragma once

#include <cstddef>

namespace brintel::testing {

// Bytes requested through operator new by the calling thread so far.
std::size_t bytes_allocated_on_this_thread();

}  // namespace brintel::testing
