/*
 * Building blocks the per-datatype serialisers call to word a refusal, read a language map or ask
 * a resolver for a label, with absence passed back as none or null so that the caller picks the
 * fallback.
 */
#include "type_serialization/detail.hpp"

#include "json/writer.hpp"

namespace brintel::type_serialization::detail {

SerializationResult refused(std::string_view what, const json::Value& got) {
  std::string message = "Expected ";
  message += what;
  message += ", got ";
  message += json::debug(got);
  return SerializationResult::error_(std::move(message));
}

// "en-GB" gives "en". The result is a view into `language`, so it must not outlive that text.
std::optional<std::string_view> base_language(std::string_view language) {
  std::size_t dash = language.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  return language.substr(0, dash);
}

const std::string* text_member(const json::Object& map, std::string_view key) {
  const json::Value* v = map.find(key);
  return v ? v->as_string() : nullptr;
}

// Only a null pointer counts as having no resolver; an empty std::function behind it would throw
// when called.
std::optional<json::Value> resolve(const Resolver* resolver, const std::string& id, std::string_view language) {
  if (!resolver) return std::nullopt;
  std::optional<std::string> label = (*resolver)(id, language);
  if (!label) return std::nullopt;
  return json::Value(std::move(*label));
}

json::Value resolve_or_id(const Resolver* resolver, const std::string& id, std::string_view language) {
  std::optional<json::Value> label = resolve(resolver, id, language);
  return label ? std::move(*label) : json::Value(id);
}

}  // namespace brintel::type_serialization::detail
