/*
 * Exercises a cache of concept collections through one small fixture: lookups by concept, value
 * and label, searches across collections, and the adding, replacing, copying and removing of
 * collections. Each test builds its own cache with `two_collections`, so changes made in one do
 * not reach another. The expected ids and counts depend on the exact labels in that fixture, so a
 * label edited there can change results in several tests.
 */
#include "rdm/rdm_cache.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "label_resolution/concept_lookup.hpp"

namespace {

using namespace brintel::rdm_cache;
using brintel::label_resolution::ConceptLookup;

// How label resolution uses any lookup: generic, bound at compile time.
template <ConceptLookup L>
std::optional<std::string> resolve(const L& lookup, std::string_view collection, std::string_view label) {
  // Compiles only while the type returned by `concept_lookup` satisfies the concept, so the tests
  // that call this also check that interface.
  return lookup.lookup_by_label(collection, label);
}

// The labels are chosen to collide. "Mog" is an alternative label of a3 and the preferred label of
// a4, which makes it ambiguous within A. "Dog", "Dogfish" and "Doge" share a prefix across both
// collections. A is read from JSON and B is built by hand, so both ways of adding a collection are
// covered.
RdmCache two_collections() {
  RdmCache cache;
  auto a = cache.add_collection_from_json("A", R"([
    {"id":"a1","prefLabel":{"en":"Dog","fr":"Chien"}},
    {"id":"a2","prefLabel":{"en":"Dogfish"},"broader":["a1"]},
    {"id":"a3","prefLabel":{"en":"Cat"},"altLabels":{"en":["Mog"]}},
    {"id":"a4","prefLabel":{"de":"Mog"}}
  ])");
  EXPECT_TRUE(a) << a.error();
  RdmCollection b = RdmCollection::with_name("B", "Bees");
  RdmConcept c;
  c.id = "b1";
  // An explicit value id, unlike those in A, which are generated. The tests can therefore name
  // `vb1` directly.
  c.pref_label.emplace("en", RdmValue::new_("vb1", "Doge"));
  b.add_concept(std::move(c));
  cache.add_collection(std::move(b));
  return cache;
}

TEST(RdmCache, LookupsForwardToTheCollection) {
  RdmCache cache = two_collections();
  EXPECT_EQ(cache.get_collection_ids(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(cache.get_collection("B")->name, "Bees");
  const RdmCollection* a = cache.get_collection("A");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->id, "A");
  // The JSON route is given only an id, so the collection has no name.
  EXPECT_FALSE(a->name);

  EXPECT_EQ(cache.lookup_concept("A", "a2")->id, "a2");
  EXPECT_EQ(cache.get_parent_id("A", "a2"), "a1");
  // The id depends on concept, text and language, so computing it again here yields the one
  // assigned when the JSON was read.
  const std::string dog = RdmValue::generate_id("a1", "Dog", "en");
  EXPECT_EQ(cache.lookup_value("A", dog)->value, "Dog");
  EXPECT_EQ(cache.get_concept_id_for_value("A", dog), "a1");
  EXPECT_TRUE(cache.validate_value("A", dog));
  EXPECT_FALSE(cache.validate_value("B", dog));
  EXPECT_TRUE(cache.validate_value("B", "vb1"));
  EXPECT_TRUE(cache.validate_concept("A", "a3"));
  // The concept b1 exists, but in B: ids are checked only within the named collection.
  EXPECT_FALSE(cache.validate_concept("A", "b1"));
  EXPECT_EQ(cache.lookup_by_label("A", " CHIEN ")->id, "a1");
  EXPECT_FALSE(cache.lookup_by_label("A", "mog"));  // a3 and a4
  EXPECT_EQ(cache.lookup_all_by_label("A", "mog").size(), 2u);

  // Search runs in "en" without a language and names each match's collection.
  std::vector<std::pair<std::string, std::string>> got;
  for (auto [coll, c] : cache.search_all("DOG")) got.emplace_back(coll, c->id);
  // The search ignores case and matches prefixes, which finds "Dog", "Dogfish" and "Doge". Results
  // follow collection order, then concept order.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"A", "a1"}, {"A", "a2"}, {"B", "b1"}}));
  EXPECT_TRUE(cache.search_all("chien").empty());
  EXPECT_EQ(cache.search_all("chien", "fr").size(), 1u);
}

TEST(RdmCache, AbsentCollectionsAnswerNothing) {
  RdmCache cache = two_collections();
  const std::string dog = RdmValue::generate_id("a1", "Dog", "en");
  // The last id differs from an existing one only in case, so collection ids must match exactly.
  for (const char* id : {"missing", "", "a"}) {
    EXPECT_FALSE(cache.has_collection(id));
    EXPECT_FALSE(cache.get_collection(id));
    EXPECT_FALSE(cache.lookup_concept(id, "a1"));
    EXPECT_FALSE(cache.lookup_value(id, dog));
    EXPECT_FALSE(cache.get_concept_id_for_value(id, dog));
    EXPECT_FALSE(cache.get_parent_id(id, "a2"));
    EXPECT_FALSE(cache.validate_value(id, dog));
    EXPECT_FALSE(cache.validate_concept(id, "a1"));
    EXPECT_FALSE(cache.lookup_by_label(id, "Dog"));
    EXPECT_TRUE(cache.lookup_all_by_label(id, "Dog").empty());
    EXPECT_FALSE(resolve(concept_lookup(cache), id, "Dog"));
    EXPECT_FALSE(cache.remove_collection(id));
  }
  EXPECT_TRUE(cache.remove_collection("A"));
  EXPECT_FALSE(cache.has_collection("A"));
  EXPECT_EQ(cache.get_collection_ids(), std::vector<std::string>{"B"});
  cache.clear();
  EXPECT_TRUE(cache.get_collection_ids().empty());
  // Clearing a cache that is already empty must be harmless.
  cache.clear();
  EXPECT_TRUE(cache.search_all("").empty());
}

TEST(RdmCache, CollectionsAreReplacedWhole) {
  RdmCache cache = two_collections();
  auto bad = cache.add_collection_from_json("A", R"({"id":"x"})");
  ASSERT_FALSE(bad);
  // The position is part of the expected text, so a change in how the parser counts columns fails
  // here.
  EXPECT_EQ(bad.error(), "Failed to parse concepts JSON: invalid type: map, expected a sequence at line 1 column 0");
  EXPECT_TRUE(cache.validate_concept("A", "a1"));  // the earlier collection stays

  ASSERT_TRUE(cache.add_collection_from_json("A", R"([{"id":"z","prefLabel":{"en":"Zebra"}}])"));
  // Adding under an existing id replaces the collection instead of merging into it: a1 is gone and
  // only z remains.
  EXPECT_FALSE(cache.lookup_concept("A", "a1"));
  EXPECT_EQ(cache.lookup_by_label("A", "zebra")->id, "z");
  EXPECT_EQ(cache.get_collection_ids(), (std::vector<std::string>{"A", "B"}));

  // A copy shares nothing with its source.
  RdmCache copy = cache;
  cache.clear();
  // Read after the source was cleared, so the copy must own its concepts.
  EXPECT_EQ(copy.lookup_concept("A", "z")->id, "z");
}

// The adapter reduces a label match to an id, and gives none when the label is ambiguous or
// belongs to another collection.
TEST(RdmCache, ConceptLookupAnswersTheSingleConceptId) {
  RdmCache cache = two_collections();
  auto lookup = concept_lookup(cache);
  EXPECT_EQ(resolve(lookup, "A", "dog"), "a1");
  EXPECT_EQ(resolve(lookup, "A", "  Mog"), std::nullopt);  // shared by two concepts
  EXPECT_EQ(resolve(lookup, "A", "Doge"), std::nullopt);   // in another collection
  EXPECT_EQ(resolve(lookup, "B", "doge"), "b1");
}

}  // namespace
