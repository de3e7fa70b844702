// libFuzzer entry point of one target of targets.hpp, whose name is given at
// build time as the text BRINTEL_FUZZ_TARGET. The targets themselves are
// compiled once, in targets.cpp, for all the fuzz executables. A broken
// promise aborts, so libFuzzer saves the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "target_named.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const brintel::fuzz::TargetFunction run = [] {
    const brintel::fuzz::TargetFunction found = brintel::fuzz::target_named(BRINTEL_FUZZ_TARGET);
    if (!found) {
      std::fprintf(stderr, "no fuzz target named %s in targets.hpp\n", BRINTEL_FUZZ_TARGET);
      std::abort();
    }
    return found;
  }();
  const std::string broken = run(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!broken.empty()) {
    std::fprintf(stderr, "%s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
