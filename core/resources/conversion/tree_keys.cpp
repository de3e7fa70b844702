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

const json::Value* find(const json::Object& object, std::string_view alias, bool from_camel) {
  if (const json::Value* v = object.find(alias)) return v;
  if (!from_camel) return nullptr;
  if (const json::Value* v = object.find(text::snake_to_camel(alias))) return v;
  // The alias and its camel form are not members: only the snake form of
  // each key is left to compare.
  for (const json::Member& m : object)
    if (text::camel_to_snake(m.key) == alias) return &m.value;
  return nullptr;
}

}  // namespace brintel::resources::tree_keys
