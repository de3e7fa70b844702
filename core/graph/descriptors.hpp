// Resource descriptors (name, map popup, description, slug), the descriptor
// configuration that a graph keeps in one of its function bindings, and the
// id of that function.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "json/record.hpp"

namespace brintel::graph {

// The function whose binding on a graph holds the descriptor templates.
inline constexpr std::string_view DESCRIPTOR_FUNCTION_ID = "60000000-0000-0000-0000-000000000001";

// The computed descriptors of one resource; absent texts are not written.
//
// Current Arches exports write a resource's descriptors keyed by language
// ({"en": {"name": ..., "description": ..., "map_popup": ...}}). Such an
// object (not empty, none of its keys a descriptor name, every member an
// object) is kept as read in `by_language`, with the four texts absent, and
// is written back unchanged; reading it as the flat record would lose it.
struct StaticResourceDescriptors {
  std::optional<std::string> name;
  std::optional<std::string> map_popup;
  std::optional<std::string> description;
  std::optional<std::string> slug;
  std::optional<json::Object> by_language = std::nullopt;

  // The flat record's fields; `by_language` is outside it.
  static const json::RecordInfo& json_record();
  bool operator==(const StaticResourceDescriptors&) const = default;

  // The text of one descriptor ("name", "map_popup", "description" or
  // "slug"): the flat field, or from the language-keyed form the entry of
  // `language`, else of "en"; null when there is none.
  const std::string* text(std::string_view descriptor, std::string_view language) const;

  // Whether an object is the language-keyed form.
  static bool is_language_keyed(const json::Object& o);
};

// The template of one descriptor type and the nodegroup that supplies its values.
struct DescriptorTypeConfig {
  std::string nodegroup_id;
  std::string string_template;

  static const json::RecordInfo& json_record();
  bool operator==(const DescriptorTypeConfig&) const = default;
};

// The config of the descriptor function binding; only read.
struct DescriptorConfig {
  std::map<std::string, DescriptorTypeConfig> descriptor_types;

  static const json::RecordInfo& json_record();
  bool operator==(const DescriptorConfig&) const = default;
};

}  // namespace brintel::graph

namespace brintel::json {

// Descriptors read either form and write back the one they hold.
template <>
struct Codec<graph::StaticResourceDescriptors> {
  using D = graph::StaticResourceDescriptors;
  static D read(Reader& r);
  static D read(const Value& v);
  static void write(std::string& out, const D& d);
  static Value to_value(const D& d);
};

}  // namespace brintel::json
