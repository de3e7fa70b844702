#include "resources/conversion/tree_keys.hpp"

namespace brintel::resources::tree_keys {

CamelPositions camel_positions(const AliasPositions& aliases) {
  CamelPositions out;
  for (const auto& [alias, position] : aliases)
    if (std::string camel = text::snake_to_camel(alias); camel != alias) out.emplace_back(std::move(camel), position);
  std::sort(out.begin(), out.end());
  return out;
}

bool names(std::string_view key, std::string_view alias, bool from_camel) {
  if (key == alias) return true;
  if (!from_camel) return false;
  return key == text::snake_to_camel(alias) || text::camel_to_snake(key) == alias;
}

}  // namespace brintel::resources::tree_keys
