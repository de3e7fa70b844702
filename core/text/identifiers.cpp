/*
 * Derives ids by two chained version-5 hashes: the group name under the fixed base namespace, then
 * the key under the result. The overloads all end in that second step.
 */
#include "text/identifiers.hpp"

#include "text/unicode.hpp"
#include "text/uuid.hpp"

namespace brintel::text {

namespace {
// 1a79f1c8-9505-4bea-a18e-28a053f725ca: every derived id depends on it.
constexpr Uuid kBaseNamespace{
    {0x1a, 0x79, 0xf1, 0xc8, 0x95, 0x05, 0x4b, 0xea, 0xa1, 0x8e, 0x28, 0xa0, 0x53, 0xf7, 0x25, 0xca}};
}  // namespace

Uuid uuid_group_namespace(const UuidGroup& group) {
  std::string group_name(group.first);
  // Tests presence, not emptiness: type "node" with an empty id hashes "node/", without an id
  // "node".
  if (group.second) {
    group_name += '/';
    group_name += *group.second;
  }
  return uuid_v5(kBaseNamespace, group_name);
}

std::string generate_uuid_v5(const Uuid& group_namespace, std::string_view key) {
  return uuid_v5(group_namespace, key).to_string();
}

std::string generate_uuid_v5(const UuidGroup& group, std::string_view key) {
  return generate_uuid_v5(uuid_group_namespace(group), key);
}

std::string generate_uuid_v5(std::string_view group_type, std::optional<std::string_view> group_id,
                             std::string_view key) {
  return generate_uuid_v5(UuidGroup{group_type, group_id}, key);
}

std::string slugify(std::string_view name) {
  std::string out = to_lower(name);
  // Bytewise is sound: 0x20 never occurs inside a multibyte UTF-8 character.
  for (char& c : out)
    if (c == ' ') c = '_';
  return out;
}

}  // namespace brintel::text
