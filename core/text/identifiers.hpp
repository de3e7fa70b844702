// Deterministic identifiers and slugs shared by the mutator, the resource
// conversions and the Python binding.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "text/uuid.hpp"

namespace brintel::text {

// A group type and an optional group id; together they name the namespace a
// key is hashed in. An empty group id is present and differs from none.
using UuidGroup = std::pair<std::string_view, std::optional<std::string_view>>;

// The version-5 UUID of `key` under the version-5 UUID of the group name
// ("{type}/{id}", or the type alone without an id) under the fixed base
// namespace, as lower-case hyphenated text. Same inputs, same id, everywhere.
std::string generate_uuid_v5(const UuidGroup& group, std::string_view key);
std::string generate_uuid_v5(std::string_view group_type, std::optional<std::string_view> group_id,
                             std::string_view key);

// The same in two steps, for making many ids in one group: the group's
// namespace once, then each key's id in it.
Uuid uuid_group_namespace(const UuidGroup& group);
std::string generate_uuid_v5(const Uuid& group_namespace, std::string_view key);

// Full Unicode lower-casing of the whole text, then every U+0020 becomes '_'.
// Nothing else changes.
std::string slugify(std::string_view name);

}  // namespace brintel::text
