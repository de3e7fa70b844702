// SKOS collections to reference-data collections and back, and the simplified
// collection JSON.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/writer.hpp"
#include "rdm/rdm_cache.hpp"
#include "skos/rdm_conversion.hpp"
#include "skos/reader.hpp"
#include "skos/tree.hpp"
#include "skos/writer.hpp"

namespace {

using namespace brintel;
using namespace brintel::skos;
using rdm_cache::RdmCollection;
using rdm_cache::RdmConcept;
using rdm_cache::RdmValue;

// A concept with an "en" label (pending id unless given) and narrower ids.
RdmConcept concept_(std::string id, std::string label, std::vector<std::string> narrower = {},
                    std::string value_id = std::string(rdm_cache::kPendingId)) {
  // The label id defaults to the pending marker, which the conversions replace with an id derived
  // from the concept id, language and text. Passing an explicit id tests that it is kept, and
  // passing an empty one tests that it is replaced too.
  RdmConcept c;
  c.id = std::move(id);
  c.pref_label.emplace("en", RdmValue::new_(std::move(value_id), std::move(label)));
  c.narrower = std::move(narrower);
  return c;
}

// Without a name the collection is built from its id alone, which the two exports treat
// differently: the SKOS one then has no label, the simplified JSON one shows the id as the title.
// The concepts are added in list order and moved out of the by-value list.
RdmCollection collection_of(std::optional<std::string> name, std::vector<RdmConcept> concepts) {
  RdmCollection c = name ? RdmCollection::with_name("coll", *name) : RdmCollection::new_("coll");
  for (RdmConcept& k : concepts) c.add_concept(std::move(k));
  return c;
}

// A missing child list and an empty one both give an empty result, so tests that care about the
// difference check `children` itself.
std::vector<std::string> child_ids(const SkosConcept& c) {
  std::vector<std::string> out;
  if (c.children)
    for (const SkosConcept& k : *c.children) out.push_back(k.id);
  return out;
}

// The map is ordered by key, so expected lists are written in alphabetical order, whatever order
// the concepts were added in.
std::vector<std::string> keys(const std::map<std::string, SkosConcept, std::less<>>& m) {
  std::vector<std::string> out;
  for (const auto& [k, v] : m) out.push_back(k);
  return out;
}

TEST(RdmToSkos, TreesLabelsAndNodeType) {
  // Cats is listed after Dogs and twice; "ghost" has no concept.
  RdmCollection c = collection_of("Animals", {concept_("animals", "Animals", {"dogs", "cats", "ghost", "cats"}),
                                              concept_("dogs", "Dogs"), concept_("cats", "Cats", {}, "")});
  // A concept stored with an id that is neither empty nor pending keeps it.
  c.add_concept(concept_("fish", "Fish", {}, "v-fish"));
  // The node type is matched exactly and by case: "Collection" selects a collection, while
  // "collection" and the empty string fall through to a concept scheme without an error.
  struct Case {
    const char* node_type;
    SkosNodeType want;
  } types[] = {{"Collection", SkosNodeType::Collection},
               {"collection", SkosNodeType::ConceptScheme},
               {"ConceptScheme", SkosNodeType::ConceptScheme},
               {"", SkosNodeType::ConceptScheme}};
  for (const Case& t : types) EXPECT_EQ(rdm_to_skos_collection(c, t.node_type)->node_type, t.want) << t.node_type;

  const SkosCollection s = rdm_to_skos_collection(c, "ConceptScheme").value();
  EXPECT_EQ(s.id, "coll");
  EXPECT_FALSE(s.uri);
  // The collection has a name but no stored label id, so the id is derived from the collection id,
  // the language "en" and the name.
  EXPECT_EQ(s.pref_labels.at("en"), (SkosValue{generate_value_id("coll", "en", "Animals"), "Animals"}));
  // Top concepts are those that no narrower list names. "animals" and "fish" qualify; "dogs" and
  // "cats" are listed under "animals" and appear only in its tree.
  EXPECT_EQ(keys(s.concepts), (std::vector<std::string>{"animals", "fish"}));
  const SkosConcept& animals = s.concepts.at("animals");
  // Children keep the stored order and their repeats: dogs, cats, ghost, cats becomes dogs, cats,
  // cats, with the unknown "ghost" skipped.
  EXPECT_EQ(child_ids(animals), (std::vector<std::string>{"dogs", "cats", "cats"}));
  EXPECT_EQ(animals.source, "animals");
  EXPECT_FALSE(animals.uri || animals.sort_order);
  // Index 1 is the first of the two cats. Its label was stored with an empty id, which is replaced
  // by a derived one just as a pending id is.
  EXPECT_EQ(animals.children->at(1).pref_labels.at("en").id, generate_value_id("cats", "en", "Cats"));
  EXPECT_EQ(s.concepts.at("fish").pref_labels.at("en").id, "v-fish");
  // The flat map holds nested concepts as well as top ones, each once, and its entries carry no
  // children. The hierarchy is found only in `concepts`.
  EXPECT_EQ(keys(s.all_concepts), (std::vector<std::string>{"animals", "cats", "dogs", "fish"}));
  EXPECT_FALSE(s.all_concepts.at("animals").children);
  EXPECT_TRUE(s.alt_labels.empty() && s.scope_notes.empty() && s.values.empty());

  EXPECT_TRUE(rdm_to_skos_collection(collection_of(std::nullopt, {}), "")->pref_labels.empty());
}

TEST(RdmToSkos, CyclesAreCutAndARootlessCollectionIsFlat) {
  // a -> b -> c -> b: the link back to b is cut.
  RdmCollection c =
      collection_of("x", {concept_("a", "A", {"b"}), concept_("b", "B", {"c"}), concept_("c", "C", {"b"})});
  SkosCollection s = rdm_to_skos_collection(c, "").value();
  // Only "a" is named by no narrower list, so it alone starts a tree; "b" and "c" are reached
  // through it.
  ASSERT_EQ(keys(s.concepts), std::vector<std::string>{"a"});
  const SkosConcept& b = s.concepts.at("a").children->front();
  ASSERT_EQ(child_ids(b), std::vector<std::string>{"c"});
  // When the last link is cut, the child list is absent rather than present and empty.
  EXPECT_FALSE(b.children->front().children);

  // Every concept is somebody's narrower: the flat concepts stand in.
  RdmCollection ring = collection_of("x", {concept_("a", "A", {"b"}), concept_("b", "B", {"a"})});
  // With a -> b -> a there is no root to start from, so a walk from the roots would give nothing.
  // Both concepts are exported as top concepts without children instead.
  s = rdm_to_skos_collection(ring, "").value();
  EXPECT_EQ(keys(s.concepts), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(s.concepts.at("a").children);
}

// Both exports walk the narrower lists: a chain as deep as the limit exports
// whole, one level more is refused by each, naming the concept past the limit.
TEST(RdmExports, HierarchiesDeeperThanTheLimitAreRefused) {
  // Builds k0 -> k1 -> ... with `levels` concepts, so the deepest one is k(levels - 1). The
  // narrower link is left off the last concept, since nothing follows it.
  auto chain = [](std::size_t levels) {
    std::vector<RdmConcept> concepts;
    for (std::size_t i = 0; i < levels; ++i) {
      std::vector<std::string> narrower;
      if (i + 1 < levels) narrower.push_back("k" + std::to_string(i + 1));
      RdmConcept k = concept_("k" + std::to_string(i), "K", std::move(narrower));
      // The link upwards matters to the simplified JSON, which lists a concept without a broader
      // link as a top concept even if it is somebody's child. With it, k0 is the one top concept
      // and depth is counted from there.
      if (i > 0) k.broader = {"k" + std::to_string(i - 1)};
      concepts.push_back(std::move(k));
    }
    return collection_of("chain", std::move(concepts));
  };
  // The limit is 61 levels, so this chain runs from k0 at level 1 to k60 at level 61. It must pass
  // through the export, the writer and the reader, so that none of them has a tighter limit than
  // the others.
  const RdmCollection whole = chain(kMaxTreeDepth);
  auto s = rdm_to_skos_collection(whole, "Collection");
  ASSERT_TRUE(s) << s.error();
  auto xml = collection_to_skos_xml(*s, "http://ex.org/");
  ASSERT_TRUE(xml) << xml.error();
  auto back = parse_skos_to_collections(*xml, "http://ex.org/");
  ASSERT_TRUE(back) << back.error();
  // Finding k60 in the text shows that the deepest level was written and not silently dropped.
  EXPECT_NE(xml->find("rdf:about=\"http://ex.org/k60\""), std::string::npos);
  EXPECT_TRUE(collection_to_simplified_json(whole));

  const std::string message =
      "Concept hierarchy is deeper than the limit of 61 levels: concept 'k61' would be at level 62";
  // One more concept, k61, sits at level 62. The two exports must give the same message for it,
  // whichever node type is asked for.
  const RdmCollection deeper = chain(kMaxTreeDepth + 1);
  for (const char* node_type : {"Collection", "ConceptScheme"}) {
    auto refused = rdm_to_skos_collection(deeper, node_type);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), message);
  }
  auto simplified = collection_to_simplified_json(deeper);
  ASSERT_FALSE(simplified);
  EXPECT_EQ(simplified.error(), message);
}

TEST(SimplifiedJson, Document) {
  // "birds" is added last but comes between "animals" and "cats" in the output, and the children
  // listed as dogs, cats, ghost, cats come out as cats, cats, dogs. The simplified JSON sorts
  // both, unlike the SKOS export, which keeps the stored child order.
  RdmCollection c = collection_of("Animals", {concept_("animals", "Animals", {"dogs", "cats", "ghost", "cats"}),
                                              concept_("dogs", "Dogs"), concept_("cats", "Cats", {}, "v-cats")});
  c.add_concept(concept_("birds", "Birds"));
  const std::string dogs = generate_value_id("dogs", "en", "Dogs");
  // The whole text is compared, so key order, the explicit nulls for `sortOrder` and `source`, and
  // the absence of `children` on leaves are all part of the expected format. The collection title
  // stands under an empty language key and has no id.
  const std::string want =
      R"({"concepts":{"animals":{"children":[)"
      R"({"id":"cats","prefLabels":{"en":{"id":"v-cats","value":"Cats"}},"sortOrder":null,"source":null},)"
      R"({"id":"cats","prefLabels":{"en":{"id":"v-cats","value":"Cats"}},"sortOrder":null,"source":null},)"
      R"({"id":"dogs","prefLabels":{"en":{"id":")" +
      dogs +
      R"(","value":"Dogs"}},"sortOrder":null,"source":null}],)"
      R"("id":"animals","prefLabels":{"en":{"id":")" +
      generate_value_id("animals", "en", "Animals") +
      R"(","value":"Animals"}},"sortOrder":null,"source":null},)"
      R"("birds":{"id":"birds","prefLabels":{"en":{"id":")" +
      generate_value_id("birds", "en", "Birds") +
      R"(","value":"Birds"}},"sortOrder":null,"source":null},)"
      // Added as children, dogs and cats are top concepts too.
      R"("cats":{"id":"cats","prefLabels":{"en":{"id":"v-cats","value":"Cats"}},"sortOrder":null,"source":null},)"
      R"("dogs":{"id":"dogs","prefLabels":{"en":{"id":")" +
      dogs +
      R"(","value":"Dogs"}},"sortOrder":null,"source":null}},)"
      R"("id":"coll","prefLabels":{"":{"value":"Animals"}}})";
  EXPECT_EQ(json::to_string(collection_to_simplified_json(c).value()), want);

  // A collection without a name shows its id, "coll", as the title.
  EXPECT_EQ(json::to_string(collection_to_simplified_json(collection_of(std::nullopt, {})).value()),
            R"({"concepts":{},"id":"coll","prefLabels":{"":{"value":"coll"}}})");

  // A cycle below a top concept is cut at the concept already on the path.
  RdmCollection cyclic = collection_of("x", {concept_("a", "A", {"b"})});
  RdmConcept b = concept_("b", "B", {"a"});
  // Without this link "b" would be a top concept as well, with "a" as its child, and the search
  // for a second child list below would find one.
  b.broader = {"a"};
  cyclic.add_concept(std::move(b));
  const std::string text = json::to_string(collection_to_simplified_json(cyclic).value());
  EXPECT_TRUE(text.starts_with(R"({"concepts":{"a":{"children":[{"id":"b","prefLabels")")) << text;
  // The first "children" begins at offset 19, after the 12 characters of {"concepts": , the 5 of
  // {"a": , a brace and a quote. Searching from 20 skips exactly that one, so another hit would
  // mean that "b" was given children.
  EXPECT_EQ(text.find("children", 20), std::string::npos) << text;
}

TEST(SkosToRdm, TreesBecomeConceptsWithLinks) {
  SkosCollection s;
  s.id = "s";
  s.pref_labels.emplace("de", SkosValue{"d", "Tiere"});
  SkosConcept shared;
  shared.id = "shared";
  shared.pref_labels.emplace("en", SkosValue{"v-shared", "Shared"});
  SkosConcept p1;
  // The shared concept is copied into both trees, as SKOS trees hold their children by value. The
  // conversion has to merge the copies into one concept by id.
  p1.id = "p1";
  p1.pref_labels.emplace("en", SkosValue{std::string(rdm_cache::kPendingId), "P1"});
  p1.children = std::vector<SkosConcept>{shared};
  SkosConcept p2;
  p2.id = "p2";
  p2.children = std::vector<SkosConcept>{shared};
  s.concepts.emplace("p1", p1);
  s.concepts.emplace("p2", p2);
  RdmCollection c = skos_to_rdm_collection(s);
  EXPECT_EQ(c.id, "s");
  EXPECT_EQ(c.name, "s");  // no "en" label: named by its id
  // Trees are walked parent first, so "shared" follows "p1". Meeting it again under "p2" neither
  // adds a second entry nor moves it.
  EXPECT_EQ(c.get_concept_ids(), (std::vector<std::string>{"p1", "shared", "p2"}));
  EXPECT_EQ(c.get_concept("p1")->narrower, std::vector<std::string>{"shared"});
  // The pending id is replaced on the way in. Note the argument order: `generate_id` takes the
  // text before the language, `generate_value_id` the language before the text.
  EXPECT_EQ(c.get_concept("p1")->pref_label.at("en").id, RdmValue::generate_id("p1", "P1", "en"));
  // Placed under both parents, the concept keeps the later parent.
  EXPECT_EQ(c.get_concept("shared")->broader, std::vector<std::string>{"p2"});
  EXPECT_EQ(c.get_concept("shared")->pref_label.at("en").id, "v-shared");
  // Adding a concept also makes its labels findable by value id, leading back to the concept that
  // owns them.
  EXPECT_EQ(c.get_value_by_id("v-shared")->concept_id, "shared");

  // Without trees, the flat concepts are added.
  SkosCollection flat;
  flat.id = "f";
  flat.pref_labels.emplace("en", SkosValue{"t", "Title"});
  // The map key "x" differs from the concept's own id on purpose: the result holds "p2", so the
  // key is not used. Its child "shared" comes along as well.
  flat.all_concepts.emplace("x", p2);
  RdmCollection f = skos_to_rdm_collection(flat);
  EXPECT_EQ(f.name, "Title");
  EXPECT_EQ(f.get_concept_ids(), (std::vector<std::string>{"p2", "shared"}));
}

TEST(SkosToRdm, NameFromEnglishOrRegionalEnglishLabel) {
  // Arches exports label their schemes and collections "en-US" (lower-cased
  // on reading); other languages do not name a collection.
  struct Case {
    std::vector<std::pair<std::string, std::string>> labels;
    std::string want;
  };
  // An exact "en" wins over regional tags. Failing that, a tag starting with "en-" is used, and
  // "en-gb" beats "en-us" although it was put in second. The hyphen is required, so "eng" and
  // "enx" do not count and the id "s" becomes the name.
  const std::vector<Case> cases = {
      {{{"en", "Plain"}}, "Plain"},
      {{{"en-us", "Statement Types"}}, "Statement Types"},
      {{{"en-us", "Regional"}, {"en", "Plain"}}, "Plain"},
      {{{"en-us", "Second"}, {"en-gb", "First"}}, "First"},
      {{{"de", "Auswahl"}, {"en-us", "Choice"}}, "Choice"},
      {{{"de", "Auswahl"}}, "s"},
      {{{"eng", "Other tag"}, {"enx", "Other tag"}}, "s"},
      {{}, "s"},
  };
  for (const Case& c : cases) {
    SkosCollection s;
    s.id = "s";
    for (const auto& [language, text] : c.labels) s.pref_labels.emplace(language, SkosValue{"v", text});
    EXPECT_EQ(skos_to_rdm_collection(s).name, c.want) << (c.labels.empty() ? "" : c.labels.front().first);
  }
}

TEST(SkosToRdm, RoundTripThroughTheWriterAndReader) {
  // A collection exported as SKOS and read back keeps concepts, labels and
  // hierarchy (ids survive when they are UUIDs, which the IRIs carry).
  const std::string animals = "00000000-0000-4000-8000-00000000000a", dogs = "00000000-0000-4000-8000-00000000000d",
                    cats = "00000000-0000-4000-8000-00000000000c";
  // All three labels start with pending ids, so the value ids checked at the end must come from
  // derivation along the way.
  RdmCollection c = collection_of(
      "Animals", {concept_(animals, "Animals", {dogs, cats}), concept_(dogs, "Dogs"), concept_(cats, "Cats")});
  for (const char* node_type : {"ConceptScheme", "Collection"}) {
    const std::string xml =
        collection_to_skos_xml(rdm_to_skos_collection(c, node_type).value(), "http://ex.org/").value();
    auto read = parse_skos_to_collections(xml, "http://ex.org/");
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(read->size(), 1u);
    RdmCollection back = skos_to_rdm_collection(read->front());
    EXPECT_EQ(back.name, "Animals");
    EXPECT_EQ(back.len(), 3u);
    EXPECT_EQ(back.get_parent_id(dogs), animals);
    EXPECT_EQ(back.get_parent_id(cats), animals);
    EXPECT_EQ(back.get_concept(cats)->pref_label.at("en").value, "Cats");
    // The label id derived on the SKOS side must equal the one `RdmValue` derives for the same
    // concept, text and language. If the two schemes drifted apart, label ids would change with
    // each trip.
    EXPECT_EQ(back.get_concept(cats)->pref_label.at("en").id, RdmValue::generate_id(cats, "Cats", "en"));
  }
}

}  // namespace
