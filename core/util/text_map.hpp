// Hash maps keyed by text that are looked up with string views, without
// building a key text for each lookup.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "util/seeded_hash.hpp"

namespace brintel::util {

// Transparent hash: a std::string key and a std::string_view probe hash alike,
// by the process's seeded hash (util::hash_text), which input cannot aim at.
// Every hash table that input fills takes this hash, never std::hash.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return hash_text(s); }
};

template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

// Tables keyed by views of texts that outlive them.
template <class V>
using ViewMap = std::unordered_map<std::string_view, V, TextHash>;
using ViewSet = std::unordered_set<std::string_view, TextHash>;

}  // namespace brintel::util
