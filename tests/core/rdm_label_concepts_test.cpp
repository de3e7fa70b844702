/*
 * Checks how labels become concepts and collections: ids are hashed from label text unless the
 * caller gives one, label values are trimmed before they are stored, and bad input comes back as
 * an error value instead of a change. Each concept test builds its own RdmCollection, adds to it
 * through the label helpers and reads the outcome back from that collection. Only the named
 * collection test depends on the process-wide namespace, which it must save, clear and set in that
 * order.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "rdm/label_concepts.hpp"
#include "rdm/rdm_cache.hpp"
#include "rdm/rdm_namespace.hpp"
#include "text/uuid.hpp"

namespace {

using namespace brintel;
using rdm_cache::LabelError;
using rdm_cache::LabelTexts;
using rdm_cache::RdmCollection;

// Known identifiers: the collection "Materials" under kNs, and its concept "Stone".
constexpr const char* kNs = "12345678-1234-5678-1234-567812345678";
// Derived from kNs and the name "Materials", as NamedCollection checks, while kStone is hashed
// under this id and not under kNs. Changing one of the three constants therefore invalidates the
// ones derived from it.
constexpr const char* kMaterials = "01067c18-9aad-533f-a809-663835238076";
constexpr const char* kStone = "81a47b22-0f1a-5e7d-b19d-730f6b9c041b";

// The parse result is dereferenced unchecked, so collection_id must be a valid UUID; an id such as
// "colours" may not be passed here.
std::string concept_uuid(std::string_view collection_id, std::string_view key) {
  return rdm_namespace::generate_concept_uuid(*text::parse_uuid(collection_id), key).to_string();
}

// The preferred labels of a concept as "lang=text;" pieces.
std::string labels_of(const RdmCollection& c, std::string_view id) {
  // A missing concept gives "<missing>" and one without preferred labels gives "", so a failed
  // lookup cannot pass for an empty label set.
  const rdm_cache::RdmConcept* found = c.get_concept(id);
  if (!found) return "<missing>";
  std::string out;
  for (const auto& [language, value] : found->pref_label) out += language + "=" + value.value + ";";
  return out;
}

// Restores the process-wide namespace as it was.
class NamespaceGuard {
 public:
  // An unset namespace is saved as an empty optional, which lets the destructor tell "clear it"
  // from "set it back". It also runs when an ASSERT leaves the test early.
  NamespaceGuard() : saved_(rdm_namespace::get_rdm_namespace()) {}
  ~NamespaceGuard() {
    if (saved_)
      rdm_namespace::set_rdm_namespace(*saved_);
    else
      rdm_namespace::clear_rdm_namespace();
  }

 private:
  std::optional<text::Uuid> saved_;
};

TEST(RdmLabelConcepts, AddFromLabel) {
  using Texts = std::map<std::string, std::string>;
  struct Case {
    const char* what;
    LabelTexts label;
    // Empty means the id is derived from the label. In the first row " Stone\t" is trimmed to
    // "Stone" before hashing, which is why it yields kStone.
    std::optional<std::string_view> id;
    std::string want_id;
    std::string want_labels;
  } cases[] = {
      {"a text, trimmed, in the given language", std::string_view(" Stone\t"), std::nullopt, kStone, "fr=Stone;"},
      {"an id given is used as it is", std::string_view("Stone"), "s1", "s1", "fr=Stone;"},
      // The canonical text of a dict is made from the texts as given, before trimming.
      {"texts by language", Texts{{"en", " Red "}, {"de", "Rot"}}, std::nullopt,
       concept_uuid(kMaterials, "de:Rot|en: Red "), "de=Rot;en=Red;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new collection for each row keeps the later check exact: the added concept must be the
    // sole top concept.
    RdmCollection collection = RdmCollection::new_(kMaterials);
    auto added = rdm_cache::add_from_label(collection, c.label, "fr", c.id);
    ASSERT_TRUE(added) << added.error().message;
    EXPECT_EQ(*added, c.want_id);
    EXPECT_EQ(labels_of(collection, c.want_id), c.want_labels);
    EXPECT_EQ(collection.top_concepts(), std::vector<std::string>{c.want_id});
  }
}

TEST(RdmLabelConcepts, AddChildFromLabel) {
  RdmCollection collection = RdmCollection::new_(kMaterials);
  ASSERT_TRUE(rdm_cache::add_from_label(collection, std::string_view("Stone"), "en", std::nullopt));
  // The canonical text of a dict is trimmed as a whole for a child.
  auto child = rdm_cache::add_child_from_label(collection, kStone, std::map<std::string, std::string>{{"en", "Slate "}},
                                               "en", std::nullopt);
  ASSERT_TRUE(child) << child.error().message;
  // The dict is first written as "en:Slate " and then trimmed at its ends, giving "en:Slate". A
  // top concept made from the same dict would keep the trailing space in its hashed text and so
  // get another id.
  EXPECT_EQ(*child, concept_uuid(kMaterials, "en:Slate"));
  EXPECT_EQ(labels_of(collection, *child), "en=Slate;");
  EXPECT_EQ(collection.get_concept(*child)->broader, std::vector<std::string>{kStone});
  EXPECT_EQ(collection.get_parent_id(*child), kStone);
  // Adding the same child again lists it twice under its parent.
  auto again = rdm_cache::add_child_from_label(collection, kStone, std::string_view("Slate"), "en", std::nullopt);
  ASSERT_TRUE(again);
  // A plain text is hashed without its language, so "Slate" and the dict form "en:Slate" give
  // different ids for the same stored label.
  EXPECT_EQ(*again, concept_uuid(kMaterials, "Slate"));
  auto twice = rdm_cache::add_child_from_label(collection, kStone, std::string_view("Slate"), "en", "x");
  ASSERT_TRUE(twice);
  // Children are listed in the order they were added. An equal label does not merge them: the
  // dict, the text and the explicit "x" each leave an entry.
  EXPECT_EQ(collection.get_concept(kStone)->narrower, (std::vector<std::string>{*child, *again, "x"}));
  // Children are reachable through their parent only and must not appear among the top concepts.
  EXPECT_EQ(collection.top_concepts(), std::vector<std::string>{kStone});
}

TEST(RdmLabelConcepts, Refusals) {
  struct Case {
    const char* what;
    std::string collection_id;
    std::string parent;  // empty: a top concept
    std::optional<std::string_view> id;
    LabelError::Kind kind;
    std::string message;
  } cases[] = {
      {"a derived id needs a UUID collection id", "colours", "", std::nullopt, LabelError::Kind::BadCollectionId,
       "Collection ID must be a valid UUID for auto-generation: "},
      {"a child's parent must be there", kMaterials, "nope", "given", LabelError::Kind::NoParent,
       "Parent concept 'nope' not found in collection"},
      {"the parent is checked before the id", "colours", "nope", std::nullopt, LabelError::Kind::NoParent,
       "Parent concept 'nope' not found in collection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RdmCollection collection = RdmCollection::new_(c.collection_id);
    // An empty parent selects the top concept call, so a row cannot test an empty string as a
    // parent id.
    auto added = c.parent.empty()
                     ? rdm_cache::add_from_label(collection, std::string_view("Red"), "en", c.id)
                     : rdm_cache::add_child_from_label(collection, c.parent, std::string_view("Red"), "en", c.id);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().kind, c.kind);
    // Only the start is compared, because the message for a bad collection id may go on after the
    // colon with the parser's own description.
    EXPECT_TRUE(added.error().message.starts_with(c.message)) << added.error().message;
    // A refused call must leave nothing behind, so the checks have to come before the first change
    // to the collection.
    EXPECT_TRUE(collection.is_empty());
  }
  EXPECT_TRUE(rdm_cache::check_parent(RdmCollection::new_("c"), "p").error().message ==
              "Parent concept 'p' not found in collection");
}

TEST(RdmLabelConcepts, NamedCollection) {
  NamespaceGuard guard;
  // Cleared after the guard has saved the old value; an earlier test may have left a namespace
  // set, and the refusal below needs none.
  rdm_namespace::clear_rdm_namespace();
  auto unset = rdm_cache::named_collection("Materials", std::nullopt);
  ASSERT_FALSE(unset);
  EXPECT_EQ(unset.error().kind, LabelError::Kind::NoNamespace);
  EXPECT_EQ(unset.error().message,
            "RDM namespace not set. Call set_rdm_namespace() before creating collections or concepts "
            "from labels without explicit IDs.");
  // An explicit id needs no namespace, so this succeeds while the setting is still clear.
  auto given = rdm_cache::named_collection("Materials", "m1");
  ASSERT_TRUE(given);
  EXPECT_EQ(given->id, "m1");

  rdm_namespace::set_rdm_namespace(*text::parse_uuid(kNs));
  auto derived = rdm_cache::named_collection("Materials", std::nullopt);
  ASSERT_TRUE(derived);
  EXPECT_EQ(derived->id, kMaterials);
  EXPECT_EQ(derived->name, "Materials");
  EXPECT_TRUE(derived->is_empty());
}

TEST(RdmLabelConcepts, LabelValuesKeptOrTrimmed) {
  const LabelTexts dict = std::map<std::string, std::string>{{"en", " a "}, {"de", "b"}};
  struct Case {
    LabelTexts label;
    bool trim;
    std::string want;
  } cases[] = {
      {std::string_view(" a "), false, "xx= a ;"},
      {std::string_view(" a "), true, "xx=a;"},
      {dict, false, "de=b;en= a ;"},
      {dict, true, "de=b;en=a;"},
  };
  for (const Case& c : cases) {
    std::string got;
    // "xx" is used only for a plain text, since a dict brings its own languages. With trim off, "
    // a " keeps both spaces.
    for (const auto& [language, value] : rdm_cache::label_values(c.label, "xx", c.trim)) {
      // The helper leaves a placeholder id on each value, so its results are not yet ready to be
      // stored as they are.
      EXPECT_EQ(value.id, rdm_cache::kPendingId);
      got += language + "=" + value.value + ";";
    }
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
