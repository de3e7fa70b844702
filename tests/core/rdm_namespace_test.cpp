/*
 * Pins the identifiers derived from names to fixed values and checks the namespace setting they
 * start from. A namespace and a collection name give the collection's UUID, which in turn is the
 * namespace for its concepts, so a change at one step shifts the ids after it. The remaining tests
 * cover parsing a namespace from text, storing it for the whole process, and turning labels by
 * language into one stable string for hashing.
 */
#include "rdm/rdm_namespace.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "rdm/rdm_cache.hpp"
#include "text/uuid.hpp"

namespace {

using namespace brintel;
using text::Uuid;

// Dereferences without a check, so it is meant for valid literals only; input that may fail goes
// through parse_rdm_namespace.
Uuid uuid(std::string_view s) { return *text::parse_uuid(s); }

// Known name-based identifiers, each computed through the helper that owns it.
TEST(RdmNamespace, IdentifierVectors) {
  const Uuid ns = uuid("12345678-1234-5678-1234-567812345678");
  // This result feeds the "concept Stone" row below, so a wrong collection id makes both rows
  // fail.
  const Uuid materials = rdm_namespace::generate_collection_uuid(ns, "Materials");
  const Uuid base = uuid("1a79f1c8-9505-4bea-a18e-28a053f725ca");
  struct Case {
    const char* what;
    std::string got;
    const char* want;
  } cases[] = {
      {"value namespace", rdm_namespace::value_namespace().to_string(), "b9fc1df0-39bd-5d25-940c-32648a6e502c"},
      {"value c1/Stone/en", rdm_namespace::generate_value_uuid("c1", "Stone", "en").to_string(),
       "d0b7b74f-da9a-5c2e-ae46-356c9cf3bcc1"},
      {"RdmValue::generate_id", rdm_cache::RdmValue::generate_id("c1", "Stone", "en"),
       "d0b7b74f-da9a-5c2e-ae46-356c9cf3bcc1"},
      {"collection Materials", materials.to_string(), "01067c18-9aad-533f-a809-663835238076"},
      {"concept Stone", rdm_namespace::generate_concept_uuid(materials, "Stone").to_string(),
       "81a47b22-0f1a-5e7d-b19d-730f6b9c041b"},
      // Group-and-key identifiers use the same v5 primitive: graph/abc, then root.
      {"v5 of v5 graph/abc root", text::uuid_v5(text::uuid_v5(base, "graph/abc"), "root").to_string(),
       "3a58408b-0939-574f-9ac6-f821c88821fa"},
      {"URL namespace setting", rdm_namespace::parse_rdm_namespace("http://example.org/ns/")->to_string(),
       "c52babd8-b272-5f8d-9589-b85624946509"},
  };
  // Two rows expect the same UUID for c1/Stone/en, which holds RdmValue::generate_id and
  // generate_value_uuid to one algorithm.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// The generator neither trims nor folds case: "Stone", "stone" and " Stone" are three concepts. A
// caller that wants them to match must normalise the label first.
TEST(RdmNamespace, ConceptIdsUseTheLabelAsGiven) {
  const Uuid coll = uuid("01067c18-9aad-533f-a809-663835238076");
  const std::string stone = rdm_namespace::generate_concept_uuid(coll, "Stone").to_string();
  EXPECT_EQ(rdm_namespace::generate_concept_uuid(coll, "Stone").to_string(), stone);
  EXPECT_NE(rdm_namespace::generate_concept_uuid(coll, "stone").to_string(), stone);
  EXPECT_NE(rdm_namespace::generate_concept_uuid(coll, " Stone").to_string(), stone);
}

TEST(RdmNamespace, ParseAcceptsUuidFormsAndUrls) {
  const Uuid want = uuid("6ba7b811-9dad-11d1-80b4-00c04fd430c8");
  // Upper case, missing hyphens, braces and the urn:uuid: prefix all parse to the same 16 bytes,
  // so the spelling of the setting does not affect derived ids.
  for (const char* s : {"6ba7b811-9dad-11d1-80b4-00c04fd430c8", "6BA7B811-9DAD-11D1-80B4-00C04FD430C8",
                        "6ba7b8119dad11d180b400c04fd430c8", "{6ba7b811-9dad-11d1-80b4-00c04fd430c8}",
                        "urn:uuid:6ba7b811-9dad-11d1-80b4-00c04fd430c8"}) {
    auto got = rdm_namespace::parse_rdm_namespace(s);
    ASSERT_TRUE(got) << s << ": " << got.error();
    EXPECT_EQ(*got, want) << s;
  }
  // Only the prefix is tested; the rest of the URL is hashed as it is.
  EXPECT_EQ(*rdm_namespace::parse_rdm_namespace("https://"), text::uuid_v5(text::kUrlNamespace, "https://"));
}

TEST(RdmNamespace, ParseFailures) {
  for (const char* s : {"HTTP://example.org/", "Https://example.org/", "not-a-uuid", "", "ftp://x"}) {
    auto got = rdm_namespace::parse_rdm_namespace(s);
    ASSERT_FALSE(got) << s;
    const std::string head = std::string("Invalid namespace: expected UUID or URL (http/https), got: ") + s + " (";
    EXPECT_TRUE(got.error().starts_with(head)) << got.error();
    EXPECT_TRUE(got.error().ends_with(")")) << got.error();
    // Empty parentheses would make the message exactly head.size() + 1 long, the one being the
    // closing ")". A longer message proves there is text between them.
    EXPECT_GT(got.error().size(), head.size() + 1) << "the parser's description fills the parentheses";
  }
}

TEST(RdmNamespace, ProcessWideSetting) {
  const Uuid a = uuid("6ba7b811-9dad-11d1-80b4-00c04fd430c8");
  const Uuid b = uuid("12345678-1234-5678-1234-567812345678");
  // The setting is shared by the whole test program, so the test first clears what others may have
  // left and clears it again at the end.
  rdm_namespace::clear_rdm_namespace();
  EXPECT_FALSE(rdm_namespace::get_rdm_namespace());
  rdm_namespace::set_rdm_namespace(a);
  EXPECT_EQ(rdm_namespace::get_rdm_namespace(), a);
  // Setting again replaces the old value without a clear in between.
  rdm_namespace::set_rdm_namespace(b);
  EXPECT_EQ(rdm_namespace::get_rdm_namespace(), b);
  rdm_namespace::clear_rdm_namespace();
  EXPECT_FALSE(rdm_namespace::get_rdm_namespace());
}

TEST(RdmNamespace, LabelsToDeterministicString) {
  using M = std::map<std::string, std::string>;
  struct Case {
    M labels;
    const char* want;
  } cases[] = {
      {{}, ""},
      {{{"en", "Wood"}}, "en:Wood"},
      {{{"fr", "Bois"}, {"en", "Wood"}}, "en:Wood|fr:Bois"},
      {{{"en-GB", "x"}, {"en", "y"}}, "en:y|en-GB:x"},
      {{{"en", "a"}, {"EN", "b"}}, "EN:b|en:a"},
      {{{"é", "1"}, {"z", "2"}}, "z:2|é:1"},  // byte order: non-ASCII after ASCII
      {{{"a:b", "c|d"}}, "a:b:c|d"},          // nothing escaped
  };
  // Entries are ordered by the bytes of the language, whatever order they were given in: fr then
  // en still gives "en:Wood|fr:Bois". "EN" precedes "en" because upper case letters have lower
  // byte values, and "en" precedes "en-GB" as its prefix. An order that varied would change the
  // ids hashed from this text.
  for (const auto& c : cases) EXPECT_EQ(rdm_namespace::labels_to_deterministic_string(c.labels), c.want);
}

}  // namespace
