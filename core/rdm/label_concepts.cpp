/*
 * Makes concepts and collections from labels, settling the identifier before anything else.
 * concept_id takes the caller's id or derives one from the collection's UUID and the text that
 * label_key picks; label_values then builds the preferred labels, and the finished concept is
 * moved into the collection. Errors come back as LabelError before the collection has been
 * changed. Only named_collection reads the process-wide namespace, so that must be set before it
 * is called without an id.
 */
#include "rdm/label_concepts.hpp"

#include <utility>

#include "rdm/rdm_namespace.hpp"
#include "text/unicode.hpp"
#include "text/uuid.hpp"

namespace brintel::rdm_cache {

namespace {

constexpr std::string_view kNamespaceNotSet =
    "RDM namespace not set. Call set_rdm_namespace() before creating collections or concepts "
    "from labels without explicit IDs.";

// The text a concept id derives from: a single text trimmed; a dict's texts
// as given in canonical form, trimmed as a whole for a child.
std::string label_key(const LabelTexts& label, bool child) {
  // Trimmed for top-level and child concepts alike, so " Bronze " and "Bronze" give the same key.
  if (const auto* text = std::get_if<std::string_view>(&label)) return std::string(text::trim(*text));
  std::string key = rdm_namespace::labels_to_deterministic_string(std::get<1>(label));
  // A child's key differs from a top-level one only where the canonical text begins or ends with
  // white space. Changing either form would change the ids derived from the same labels.
  return child ? std::string(text::trim(key)) : key;
}

[[nodiscard]] std::expected<std::string, LabelError> concept_id(const RdmCollection& collection,
                                                                const LabelTexts& label, bool child,
                                                                std::optional<std::string_view> id) {
  // A given id is taken as it stands, even if empty or not a UUID, and the collection id is then
  // not parsed at all.
  if (id) return std::string(*id);
  auto collection_uuid = text::parse_uuid(collection.id);
  if (!collection_uuid)
    return std::unexpected(
        LabelError{LabelError::Kind::BadCollectionId,
                   "Collection ID must be a valid UUID for auto-generation: " + collection_uuid.error()});
  return rdm_namespace::generate_concept_uuid(*collection_uuid, label_key(label, child)).to_string();
}

RdmValue pending_value(std::string_view text) { return RdmValue::new_(std::string(kPendingId), std::string(text)); }

}  // namespace

PrefLabels label_values(const LabelTexts& label, std::string_view language, bool trim) {
  // Returns a view into the label's own text; pending_value makes the copy that the result keeps.
  auto shown = [trim](std::string_view text) { return trim ? text::trim(text) : text; };
  PrefLabels out;
  if (const auto* text = std::get_if<std::string_view>(&label)) {
    out.emplace(language, pending_value(shown(*text)));
    return out;
  }
  // The language argument plays no part here, as the dict's keys name the languages.
  for (const auto& [lang, text] : std::get<1>(label)) out.emplace(lang, pending_value(shown(text)));
  return out;
}

std::expected<std::string, LabelError> add_from_label(RdmCollection& collection, const LabelTexts& label,
                                                      std::string_view language, std::optional<std::string_view> id) {
  auto made = concept_id(collection, label, false, id);
  if (!made) return made;
  RdmConcept concept_;
  // Copied and not moved, because made is still returned to the caller.
  concept_.id = *made;
  concept_.pref_label = label_values(label, language, true);
  collection.add_concept(std::move(concept_));
  return made;
}

std::expected<void, LabelError> check_parent(const RdmCollection& collection, std::string_view parent_id) {
  if (collection.has_concept(parent_id)) return {};
  return std::unexpected(LabelError{LabelError::Kind::NoParent,
                                    "Parent concept '" + std::string(parent_id) + "' not found in collection"});
}

std::expected<std::string, LabelError> add_child_from_label(RdmCollection& collection, std::string_view parent_id,
                                                            const LabelTexts& label, std::string_view language,
                                                            std::optional<std::string_view> id) {
  // Checked before the id is derived, so with an unknown parent in a collection whose id is no
  // UUID the error is NoParent, not BadCollectionId.
  if (auto parent = check_parent(collection, parent_id); !parent) return std::unexpected(std::move(parent.error()));
  auto made = concept_id(collection, label, true, id);
  if (!made) return made;
  RdmConcept child;
  child.id = *made;
  child.pref_label = label_values(label, language, true);
  child.broader.emplace_back(parent_id);
  // Writes the other half of the link that child.broader holds; without it the parent would not
  // list the child. The parent is edited in place through the callback, and check_parent has
  // already shown that it is there.
  collection.get_concept_mut(parent_id, [&](RdmConcept& parent) { parent.narrower.push_back(*made); });
  collection.add_concept(std::move(child));
  return made;
}

std::expected<RdmCollection, LabelError> named_collection(std::string_view name, std::optional<std::string_view> id) {
  // With an id given, the namespace is not consulted, so this works even when none is set.
  if (id) return RdmCollection::with_name(std::string(*id), std::string(name));
  std::optional<text::Uuid> ns = rdm_namespace::get_rdm_namespace();
  if (!ns) return std::unexpected(LabelError{LabelError::Kind::NoNamespace, std::string(kNamespaceNotSet)});
  // The name is used untrimmed, both for the id and as the collection's name, so "Periods" and
  // "Periods " are different inputs to the derivation.
  return RdmCollection::with_name(rdm_namespace::generate_collection_uuid(*ns, name).to_string(), std::string(name));
}

}  // namespace brintel::rdm_cache
