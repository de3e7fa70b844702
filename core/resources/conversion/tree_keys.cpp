/*
 * Builds the sorted and hashed tables by which keys find alias positions, and tests one key
 * against one alias without a table.
 */
#include "resources/conversion/tree_keys.hpp"

namespace brintel::resources::tree_keys {

CamelPositions camel_positions(const AliasPositions& aliases) {
  CamelPositions out;
  for (const auto& [alias, position] : aliases)
    if (std::string camel = text::snake_to_camel(alias); camel != alias) out.emplace_back(std::move(camel), position);
  // Pairs sort by text, then position: aliases sharing a camel form end up adjacent, as binary
  // search and the runs need.
  std::sort(out.begin(), out.end());
  return out;
}

HashedKeys hashed(const AliasPositions& aliases, const CamelPositions& camels) {
  HashedKeys out;
  out.positions.reserve(aliases.size() + camels.size());
  // Each table is sorted by text: a text's positions in it come together.
  const auto add = [&](const auto& table, std::size_t as) {
    for (const auto& [text, position] : table) {
      HashedKeys::Run& run = out.runs[std::string(text)][as];
      // Positions 4 and 7 of one text, pushed after three others, give start 3 and count 2.
      if (run.count++ == 0) run.start = static_cast<std::uint32_t>(out.positions.size());
      out.positions.push_back(position);
    }
  };
  add(aliases, 0);
  add(camels, 1);
  return out;
}

bool names(std::string_view key, std::string_view alias, bool from_camel) {
  if (key == alias) return true;
  if (!from_camel) return false;
  // The key is converted only when the alias's camel form differs from it.
  return key == text::snake_to_camel(alias) || text::camel_to_snake(key) == alias;
}

}  // namespace brintel::resources::tree_keys
