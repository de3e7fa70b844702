#pragma once

// How the keys of a nested tree object name graph nodes. The tree reader and
// its strict key check both go through these functions, so a key the check
// accepts is a key the reader reads, and the other way round.

#include <string>
#include <string_view>

#include "json/value.hpp"
#include "text/snake_camel.hpp"

namespace brintel::resources::tree_keys {

// Whether `key` names the node whose alias is `alias`. Always when it is the
// alias; with camel-case keys also when it is the alias's camel form
// (snake_to_camel) or when its own snake form (camel_to_snake) is the alias.
// The two conversions are not inverses for aliases with a leading, trailing
// or doubled underscore ("name_type_" has the camel form "nameType", whose
// snake form is "name_type"), so both directions are matched.
[[nodiscard]] bool names(std::string_view key, std::string_view alias, bool from_camel);

// The member of `object` that holds the value of the node `alias`: the
// member under the alias, else (with camel-case keys) under its camel form,
// else the first member in key order whose snake form is the alias.
[[nodiscard]] const json::Value* find(const json::Object& object, std::string_view alias, bool from_camel);

// Whether `key` names one of a set of aliases. `has_alias(text)` tells
// whether a text is one of them; `for_each_alias(f)` calls f on each of them
// until f returns true, and returns whether one did. The set is asked
// directly for the alias and snake forms and walked only for the camel form,
// when those fail.
template <class HasAlias, class ForEachAlias>
[[nodiscard]] bool names_any(std::string_view key, bool from_camel, HasAlias&& has_alias,
                             ForEachAlias&& for_each_alias) {
  if (has_alias(key)) return true;
  if (!from_camel) return false;
  if (has_alias(std::string_view(text::camel_to_snake(key)))) return true;
  // The key is neither an alias nor an alias's snake form: only the camel
  // form of each alias is left to compare.
  return for_each_alias([&](std::string_view alias) { return key == text::snake_to_camel(alias); });
}

}  // namespace brintel::resources::tree_keys
