// What the files of the resources group share: reading resource records
// from JSON text and building the JSON results of merging and the registry.
#pragma once

#include <Python.h>

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/reader.hpp"
#include "json/record.hpp"
#include "json/value.hpp"
#include "resources/records/records.hpp"
#include "toolkit.hpp"

namespace brintel::python::resources_py {

using Resources = std::vector<resources::StaticResource>;

// The records of a JSON array text; none with ValueError "Failed to parse
// resources: {}" set.
[[nodiscard]] inline std::optional<Resources> parse_resources(std::string_view text) {
  auto parsed = json::from_text<Resources>(text);
  if (!parsed) {
    raise(Error::Value, "Failed to parse resources: " + parsed.error());
    return std::nullopt;
  }
  return std::move(*parsed);
}

// The texts as a JSON array.
inline json::Value texts_value(const std::vector<std::string>& texts) {
  json::Array a;
  a.reserve(texts.size());
  for (const std::string& t : texts) a.emplace_back(t);
  return json::Value(std::move(a));
}

// The records (or the records pointed at) as a JSON array of their JSON
// values.
template <class Records>
json::Value records_value(const Records& records) {
  json::Array a;
  a.reserve(records.size());
  for (const auto& r : records) {
    if constexpr (std::is_pointer_v<std::remove_cvref_t<decltype(r)>>)
      a.push_back(json::to_value(*r));
    else
      a.push_back(json::to_value(r));
  }
  return json::Value(std::move(a));
}

// An object of the members, in their order.
inline json::Value object_of(std::vector<json::Member> members) {
  return json::Value(json::Object::from_members(std::move(members)));
}

}  // namespace brintel::python::resources_py
