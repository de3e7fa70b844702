// Concepts and collections made from labels, with identifiers derived from
// the labels where none is given: a collection's from its name under the
// process-wide namespace, a concept's from its label under the collection id
// (see rdm_namespace). The one place that adds a concept, or a child of
// another, by its label.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "rdm/rdm_cache.hpp"

namespace brintel::rdm_cache {

// A label given for a new concept: one text, meant for a language the caller
// names, or texts by language.
using LabelTexts = std::variant<std::string_view, std::map<std::string, std::string>>;

// Why a concept or collection could not be made from a label.
struct LabelError {
  enum class Kind {
    NoNamespace,      // an identifier was to derive from the process-wide namespace, which is not set
    BadCollectionId,  // a concept identifier was to derive from a collection id that is not a UUID
    NoParent,         // the parent of a child is not in the collection
  };
  Kind kind;
  std::string message;
};

// The preferred labels of `label` (a single text under `language`), each
// value id still pending; trimmed unless `trim` is false.
PrefLabels label_values(const LabelTexts& label, std::string_view language, bool trim);

// Adds a concept with the label, trimmed, as preferred labels, and answers its
// id: `id` when given, else derived from the label under the collection id,
// which must then be a UUID. The label text of a dict is its texts as given,
// in their canonical form (rdm_namespace::labels_to_deterministic_string).
[[nodiscard]] std::expected<std::string, LabelError> add_from_label(RdmCollection& collection, const LabelTexts& label,
                                                                    std::string_view language,
                                                                    std::optional<std::string_view> id);

// The parent check of add_child_from_label, on its own for a caller that must
// report a missing parent before it reads the label.
[[nodiscard]] std::expected<void, LabelError> check_parent(const RdmCollection& collection, std::string_view parent_id);

// Adds a child concept under `parent_id` as add_from_label adds a concept
// (the canonical text of a dict is trimmed as a whole too): its broader list
// names the parent, and its id is appended to the parent's narrower list
// without a search, so adding one child twice lists it twice.
[[nodiscard]] std::expected<std::string, LabelError> add_child_from_label(RdmCollection& collection,
                                                                          std::string_view parent_id,
                                                                          const LabelTexts& label,
                                                                          std::string_view language,
                                                                          std::optional<std::string_view> id);

// An empty collection named `name`, with the id `id` when given, else the one
// derived from the name under the process-wide namespace.
[[nodiscard]] std::expected<RdmCollection, LabelError> named_collection(std::string_view name,
                                                                        std::optional<std::string_view> id);

}  // namespace brintel::rdm_cache
