// The fuzz targets compiled once for all the libFuzzer executables.
#include "targets.hpp"

#include <string_view>

#include "target_named.hpp"

namespace brintel::fuzz {

TargetFunction target_named(std::string_view name) {
  for (const Target& target : kTargets)
    if (target.name == name) return target.run;
  return nullptr;
}

}  // namespace brintel::fuzz
