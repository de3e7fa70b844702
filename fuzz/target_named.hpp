// Finds a fuzz target of targets.hpp by its name, without the targets'
// headers: the libFuzzer entry point (main.cpp) reaches the targets compiled
// once in targets.cpp through it.
#pragma once

#include <string>
#include <string_view>

namespace brintel::fuzz {

using TargetFunction = std::string (*)(std::string_view input);

// The target of kTargets with this name, or nullptr.
TargetFunction target_named(std::string_view name);

}  // namespace brintel::fuzz
