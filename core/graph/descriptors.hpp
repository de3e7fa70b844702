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
struct StaticResourceDescriptors {
  std::optional<std::string> name;
  std::optional<std::string> map_popup;
  std::optional<std::string> description;
  std::optional<std::string> slug;

  static const json::RecordInfo& json_record();
  bool operator==(const StaticResourceDescriptors&) const = default;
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
