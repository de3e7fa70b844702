// The interface through which label resolution turns a concept label into a
// concept id. Bound at compile time: any type with
//     std::optional<std::string> lookup_by_label(std::string_view collection_id,
//                                                std::string_view label) const;
// qualifies. A lookup never fails; none means no single concept was found.
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>

namespace brintel::label_resolution {

template <class L>
concept ConceptLookup = requires(const L& lookup, std::string_view collection_id, std::string_view label) {
  { lookup.lookup_by_label(collection_id, label) } -> std::same_as<std::optional<std::string>>;
};

}  // namespace brintel::label_resolution
