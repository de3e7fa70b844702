#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "allocation_count.hpp"
#include "json/writer.hpp"
#include "rdm/rdm_cache.hpp"

namespace {

using namespace brintel::rdm_cache;

std::vector<std::string> ids(const std::vector<const RdmConcept*>& cs) {
  std::vector<std::string> out;
  for (const RdmConcept* c : cs) out.push_back(c->id);
  return out;
}

RdmConcept make(std::string id, std::map<std::string, std::string> labels, std::vector<std::string> broader = {},
                std::map<std::string, std::vector<std::string>> alt = {}) {
  RdmConcept c;
  c.id = std::move(id);
  for (auto& [lang, text] : labels) c.pref_label.emplace(lang, RdmValue::new_(std::string(kPendingId), text));
  c.broader = std::move(broader);
  for (auto& [lang, texts] : alt) c.alt_labels.emplace(lang, texts);
  return c;
}

RdmCollection collection_of(std::vector<RdmConcept> concepts) {
  RdmCollection c = RdmCollection::new_("coll");
  for (auto& x : concepts) c.add_concept(std::move(x));
  return c;
}

TEST(RdmConceptsJson, ReadingErrors) {
  const std::string p = "Failed to parse concepts JSON: ";
  const std::string untagged = p + "data did not match any variant of untagged enum PrefLabelEntry";
  struct Case {
    const char* json;
    std::string want;
  } cases[] = {
      {R"([{"prefLabel":{"en":"x"}}])", p + "missing field `id` at line 1 column 25"},
      {R"([{"id":"c1","prefLabel":{},"pref_label":{}}])", p + "duplicate field `pref_label` at line 1 column 39"},
      {R"([{"id":"c1","prefLabels":{},"prefLabel":{}}])", p + "duplicate field `pref_label` at line 1 column 39"},
      {R"([{"id":"c1","broader":[],"broader":[]}])", p + "duplicate field `broader` at line 1 column 34"},
      {"[[]]", p + "invalid length 0, expected struct RdmConcept with 6 elements at line 1 column 3"},
      {R"([{"id":"c1","prefLabel":{"en":5}}])", untagged + " at line 1 column 31"},
      {R"([{"id":"c1","prefLabel":{"en":null}}])", untagged + " at line 1 column 34"},
      {R"([{"id":"c1","prefLabel":{"en":["a","b"]}}])", untagged + " at line 1 column 39"},
      {R"([{"id":"c1","prefLabel":{"en":{"id":"v"}}}])", untagged + " at line 1 column 40"},
      {R"([{"id":"c1","prefLabel":{"en":{"id":1,"value":"x"}}}])", untagged + " at line 1 column 50"},
      // A repeated field of the object form rules that form out, like any record's.
      {R"([{"id":"c1","prefLabel":{"en":{"id":"a","id":"b","value":"x"}}}])", untagged + " at line 1 column 61"},
      {R"([{"id":"c1","prefLabel":{"en":{"value":"x","id":"v","value":"x"}}}])", untagged + " at line 1 column 64"},
      {R"([{"id":"c1","prefLabel":{"en":{"id":"a","id":"b","value":"x",}}}])",
       p + "trailing comma at line 1 column 62"},
      {R"([{"id":"c1","prefLabel":{"en":{"id":"v","value":"x"]}}])", p + "expected `,` or `}` at line 1 column 52"},
      {R"([{"id":"c1","broader":null}])", p + "invalid type: null, expected a sequence at line 1 column 26"},
      {R"({"id":"c1"})", p + "invalid type: map, expected a sequence at line 1 column 0"},
      {"[5]", p + "invalid type: integer `5`, expected struct RdmConcept at line 1 column 2"},
      {"[] x", p + "trailing characters at line 1 column 4"},
      {R"([{"id":"c1"})", p + "EOF while parsing a list at line 1 column 12"},
      {"", p + "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    auto got = RdmCollection::from_concepts_json("coll", c.json);
    ASSERT_FALSE(got) << c.json;
    EXPECT_EQ(got.error(), c.want) << c.json;
  }
}

TEST(RdmConceptsJson, ReadsEveryForm) {
  auto got = RdmCollection::from_concepts_json("coll", R"([
    {"id":"c1","prefLabel":{"en":"Stone","fr":{"id":"v-fr","value":"Pierre","extra":1}},"unknown":[1,{}]},
    {"id":"c2","prefLabels":{"en":{"id":"__pending__","value":"Wood"}},"broader":["c1"],"altLabels":{"en":["Timber"]}},
    {"id":"c3","pref_label":{"en":"A","en":"B"},"scopeNote":{"en":"note"}},
    ["c4"],
    ["c5",{"de":"Ziegel"},{},["c1"],["c6"]]
  ])");
  ASSERT_TRUE(got) << got.error();
  const RdmCollection& c = *got;
  EXPECT_EQ(c.id, "coll");
  EXPECT_FALSE(c.name);
  EXPECT_EQ(c.get_concept_ids(), (std::vector<std::string>{"c1", "c2", "c3", "c4", "c5"}));
  EXPECT_EQ(ids(c.get_top_concepts()), (std::vector<std::string>{"c1", "c3", "c4"}));

  const RdmConcept* c1 = c.get_concept("c1");
  ASSERT_TRUE(c1);
  EXPECT_EQ(c1->pref_label.at("en").id, RdmValue::generate_id("c1", "Stone", "en"));
  EXPECT_EQ(c1->pref_label.at("fr").id, "v-fr");
  // A pending id given in object form is generated too.
  EXPECT_EQ(c.get_concept("c2")->pref_label.at("en").id, RdmValue::generate_id("c2", "Wood", "en"));
  // A repeated language keeps its last entry.
  EXPECT_EQ(c.get_concept("c3")->pref_label.at("en").value, "B");
  EXPECT_EQ(c.get_concept("c3")->scope_note.at("en"), "note");
  const RdmConcept* c4 = c.get_concept("c4");
  EXPECT_TRUE(c4->pref_label.empty() && c4->alt_labels.empty() && c4->broader.empty() && c4->narrower.empty() &&
              c4->scope_note.empty());
  EXPECT_EQ(c.get_concept("c5")->narrower, std::vector<std::string>{"c6"});
  EXPECT_EQ(c.get_parent_id("c5"), "c1");
  EXPECT_EQ(c.get_parent_id("c1"), std::nullopt);
  EXPECT_EQ(c.get_parent_id("missing"), std::nullopt);

  // Every preferred label carries its concept and language and resolves by id.
  std::size_t values = 0;
  for (const auto& [id, concept_] : c.concepts())
    for (const auto& [lang, v] : concept_.pref_label) {
      ++values;
      EXPECT_EQ(v.concept_id, id);
      EXPECT_EQ(v.language, lang);
      EXPECT_EQ(c.get_value_by_id(v.id), &v);
      EXPECT_EQ(c.get_concept_id_for_value(v.id), id);
      EXPECT_TRUE(c.has_value(v.id));
    }
  EXPECT_EQ(values, 5u);
  EXPECT_EQ(c.get_value_ids().size(), values);
  // Alternative labels and notes never enter the value index.
  EXPECT_FALSE(c.get_value_by_id("Timber"));
  EXPECT_FALSE(c.get_concept_id_for_value("nope"));

  // Reading the same text again gives the same value ids.
  auto again = RdmCollection::from_concepts_json("coll", R"([{"id":"c1","prefLabel":{"en":"Stone"}}])");
  EXPECT_EQ(again->get_concept("c1")->pref_label.at("en").id, c1->pref_label.at("en").id);

  auto empty = RdmCollection::from_concepts_json("e", " [ ] ");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->is_empty());
  EXPECT_EQ(empty->len(), 0u);
  EXPECT_TRUE(empty->top_concepts().empty());
}

TEST(RdmConceptsJson, WriterAndDebugForm) {
  auto got = RdmCollection::from_concepts_json(
      "coll",
      R"([{"scopeNote":{"en":"n \"q\""},"prefLabel":{"fr":{"id":"v2","value":"Pierre"},"en":{"id":"v1","value":"Stone"}},"id":"c1","altLabels":{"en":["Rock","Pebble"]},"narrower":["c2"]}])");
  ASSERT_TRUE(got) << got.error();
  const RdmConcept& c = *got->get_concept("c1");
  const std::string text = serialize(c);
  EXPECT_EQ(c.serialize(), text);
  EXPECT_EQ(text,
            R"({"id":"c1","pref_label":{"en":{"id":"v1","value":"Stone"},"fr":{"id":"v2","value":"Pierre"}},)"
            R"("altLabels":{"en":["Rock","Pebble"]},"broader":[],"narrower":["c2"],"scopeNote":{"en":"n \"q\""}})");
  // Written concepts read back unchanged (concept_id and language come back on adding).
  auto back = RdmCollection::from_concepts_json("coll", "[" + text + "]");
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back->get_concept("c1"), c);

  EXPECT_EQ(brintel::json::to_string(brintel::json::to_value(c.pref_label.at("en"))), R"({"id":"v1","value":"Stone"})");
  RdmValue v = RdmValue::new_("__pending__", "a\"b\\c\n");
  EXPECT_EQ(debug_string(v), R"(RdmValue { id: "__pending__", value: "a\"b\\c\n", concept_id: "", language: "" })");
}

TEST(RdmConcept, GetLabelFallsBackToEnglishThenFirst) {
  RdmConcept en_de = make("a", {{"en", "Dog"}, {"de", "Hund"}});
  RdmConcept de = make("b", {{"de", "Hund"}});
  RdmConcept none = make("c", {});
  EXPECT_EQ(en_de.get_label("de"), "Hund");
  EXPECT_EQ(en_de.get_label("fr"), "Dog");
  EXPECT_EQ(de.get_label("fr"), "Hund");
  EXPECT_EQ(none.get_label("en"), std::nullopt);
}

// Replacing a concept withdraws what only the replaced concept had indexed and
// keeps one entry per concept among the top concepts.
TEST(RdmCollection, ReplacingAConceptWithdrawsItsOldEntries) {
  RdmCollection c = RdmCollection::new_("coll");
  c.add_concept(make("c1", {{"en", "Stone"}, {"fr", "Pierre"}}));
  const std::string en = RdmValue::generate_id("c1", "Stone", "en");
  const std::string fr = RdmValue::generate_id("c1", "Pierre", "fr");
  c.add_concept(make("c2", {{"en", "Wood"}}));
  c.add_concept(make("c1", {{"en", "Stone"}}));
  EXPECT_EQ(c.len(), 2u);
  EXPECT_EQ(c.get_concept_ids(), (std::vector<std::string>{"c1", "c2"}));
  EXPECT_EQ(ids(c.get_top_concepts()), (std::vector<std::string>{"c1", "c2"}));
  EXPECT_TRUE(c.has_value(en));
  EXPECT_FALSE(c.has_value(fr));
  EXPECT_FALSE(c.get_value_by_id(fr));
  EXPECT_EQ(c.get_value_ids().size(), 2u);

  // Given a parent, the concept is no longer a top concept; without one again, it is.
  c.add_concept(make("c1", {{"en", "Stone"}}, {"c2"}));
  EXPECT_EQ(ids(c.get_top_concepts()), std::vector<std::string>{"c2"});
  c.add_concept(make("c1", {{"en", "Stone"}}));
  EXPECT_EQ(ids(c.get_top_concepts()), (std::vector<std::string>{"c2", "c1"}));

  // A value id that another concept has taken over stays with that concept.
  RdmConcept a = make("a", {});
  a.pref_label.emplace("en", RdmValue::new_("shared", "A"));
  RdmConcept b = make("b", {});
  b.pref_label.emplace("en", RdmValue::new_("shared", "B"));
  c.add_concept(std::move(a));
  c.add_concept(std::move(b));
  c.add_concept(make("a", {}));
  EXPECT_EQ(c.get_concept_id_for_value("shared"), "b");
  EXPECT_EQ(c.get_value_by_id("shared")->value, "B");
}

TEST(RdmCollection, GetConceptMutIsNotReindexed) {
  RdmCollection c = collection_of({make("p", {{"en", "Parent"}}), make("k", {{"en", "Kid"}}, {"p"})});
  EXPECT_TRUE(c.get_concept_mut("p", [](RdmConcept& p) { p.narrower.push_back("k"); }));
  EXPECT_EQ(c.get_concept("p")->narrower, std::vector<std::string>{"k"});
  EXPECT_FALSE(c.get_concept_mut("missing", [](RdmConcept&) {}));
  EXPECT_EQ(ids(c.get_top_concepts()), std::vector<std::string>{"p"});
}

TEST(RdmCollection, LabelMatchingTrimsAndLowerCasesWholeTexts) {
  RdmCollection c = collection_of({
      make("stone", {{"en", "Stone"}, {"fr", "Pierre"}}), make("wood", {{"en", "Wood"}}, {}, {{"en", {"Timber"}}}),
      make("road", {{"el", "ΟΔΟΣ"}}), make("city", {{"tr", "İstanbul"}}), make("brick1", {{"en", "Brick"}}),
      make("brick2", {{"de", "Ziegel"}}, {}, {{"en", {" brick "}}}), make("padded", {{"en", "\u3000Clay\u00a0"}}),
      make("label", {{"fr", "Étiquette"}}), make("kelvin", {{"en", "\u212Aelvin"}}),  // KELVIN SIGN lowers to ASCII k
  });
  struct Case {
    const char* label;
    const char* one;  // find_by_label, "" for none
    std::size_t all;  // find_all_by_label count
  } cases[] = {
      {"  STONE\t", "stone", 1},
      {"pierre", "stone", 1},             // any language
      {"\u00a0timber\u3000", "wood", 1},  // alternative label, Unicode White_Space trimmed
      {"\u200bstone", "", 0},             // zero-width space is not White_Space
      {"οδος", "road", 1},                // final sigma: Σ at the end lowers to ς
      {" ΟΔΟΣ ", "road", 1},
      {"οδοσ", "", 0},
      {"İSTANBUL", "city", 1},  // İ lowers to i + U+0307
      {"i\u0307stanbul", "city", 1},
      {"istanbul", "", 0},
      {"BRICK", "", 2},       // two concepts: ambiguous
      {"clay", "padded", 1},  // the stored label is trimmed too
      {"ÉTIQUETTE ", "label", 1},
      {"etiquette", "", 0},
      {"KELVIN", "kelvin", 1},
      {"", "", 0},
  };
  for (const auto& k : cases) {
    const RdmConcept* one = c.find_by_label(k.label);
    EXPECT_EQ(one ? one->id : "", k.one) << k.label;
    EXPECT_EQ(c.find_all_by_label(k.label).size(), k.all) << k.label;
  }
  EXPECT_EQ(ids(c.find_all_by_label("brick")), (std::vector<std::string>{"brick1", "brick2"}));
}

// Label lookups follow every change: replacing a concept, editing one in
// place, whether the changes come before the first lookup or after it.
// Matches keep concept order, and a concept whose labels normalise to one
// text is one match.
TEST(RdmCollection, LabelLookupsFollowEveryChange) {
  auto start = [] {
    return collection_of({
        make("c1", {{"en", "Stone"}, {"fr", " STONE "}}),
        make("c2", {{"en", "Wood"}}),
        make("c3", {{"de", "Stein"}}, {}, {{"en", {"stone"}}}),
    });
  };
  using Change = std::function<void(RdmCollection&)>;
  struct Step {
    const char* what;
    Change change;
    std::vector<std::pair<const char*, std::vector<std::string>>> want;  // label -> find_all ids
  } steps[] = {
      {"start", [](RdmCollection&) {}, {{"stone", {"c1", "c3"}}, {"wood", {"c2"}}, {"brick", {}}}},
      {"c1 relabelled",
       [](RdmCollection& k) { k.add_concept(make("c1", {{"en", "Brick"}})); },
       {{"stone", {"c3"}}, {"brick", {"c1"}}}},
      {"c3 relabelled",
       [](RdmCollection& k) { k.add_concept(make("c3", {{"en", "BRICK"}}, {"c1"})); },
       {{"stone", {}}, {"stein", {}}, {"brick", {"c1", "c3"}}}},
      {"c2 edited: alternative label added",
       [](RdmCollection& k) {
         EXPECT_TRUE(k.get_concept_mut("c2", [](RdmConcept& x) { x.alt_labels["de"].push_back(" brick"); }));
       },
       {{"brick", {"c1", "c2", "c3"}}, {"wood", {"c2"}}}},
      {"c2 edited: labels removed",
       [](RdmCollection& k) {
         EXPECT_TRUE(k.get_concept_mut("c2", [](RdmConcept& x) {
           x.pref_label.clear();
           x.alt_labels.clear();
         }));
       },
       {{"brick", {"c1", "c3"}}, {"wood", {}}}},
      {"c4 added", [](RdmCollection& k) { k.add_concept(make("c4", {{"en", "wood"}})); }, {{"wood", {"c4"}}}},
  };
  auto check = [](const RdmCollection& c, const Step& s, const char* how) {
    for (const auto& [label, want] : s.want) {
      EXPECT_EQ(ids(c.find_all_by_label(label)), want) << how << s.what << ": " << label;
      const RdmConcept* one = c.find_by_label(label);
      EXPECT_EQ(one ? std::vector<std::string>{one->id} : std::vector<std::string>{},
                want.size() == 1 ? want : std::vector<std::string>{})
          << how << s.what << ": " << label;
    }
  };
  RdmCollection looked_up = start();  // looked up after every step
  for (std::size_t k = 0; k < std::size(steps); ++k) {
    steps[k].change(looked_up);
    check(looked_up, steps[k], "after lookups, ");
    RdmCollection replayed = start();  // first looked up after the last step
    for (std::size_t j = 0; j <= k; ++j) steps[j].change(replayed);
    check(replayed, steps[k], "replayed, ");
  }
  EXPECT_EQ(looked_up.get_concept_ids(), (std::vector<std::string>{"c1", "c2", "c3", "c4"}));

  // A copy answers from its own index: later changes to the source do not reach it.
  RdmCollection copy = looked_up;
  looked_up.add_concept(make("c4", {{"en", "Clay"}}));
  EXPECT_EQ(ids(copy.find_all_by_label("wood")), std::vector<std::string>{"c4"});
  EXPECT_TRUE(looked_up.find_all_by_label("wood").empty());
}

// The first lookups of a collection may come from several threads at once.
TEST(RdmCollection, FirstLabelLookupsFromSeveralThreads) {
  RdmCollection c = RdmCollection::new_("coll");
  for (int i = 0; i < 2000; ++i) c.add_concept(make("c" + std::to_string(i), {{"en", "Term " + std::to_string(i)}}));
  std::vector<std::thread> threads;
  std::vector<std::string> found(8);
  for (std::size_t t = 0; t < found.size(); ++t)
    threads.emplace_back([&, t] {
      const RdmConcept* hit = c.find_by_label("TERM " + std::to_string(t * 100));
      found[t] = hit ? hit->id : "";
    });
  for (std::thread& t : threads) t.join();
  for (std::size_t t = 0; t < found.size(); ++t) EXPECT_EQ(found[t], "c" + std::to_string(t * 100));
}

// Concepts that gain and lose a parent leave and rejoin the top-concept list;
// the list keeps the order of (re)joining however often entries are withdrawn.
TEST(RdmCollection, TopConceptsFollowReplacements) {
  RdmCollection c = RdmCollection::new_("coll");
  for (const char* id : {"a", "b", "c", "d", "e"}) c.add_concept(make(id, {}));
  struct Step {
    const char* id;
    bool has_parent;
    std::vector<std::string> want;
  } steps[] = {
      {"b", true, {"a", "c", "d", "e"}}, {"d", true, {"a", "c", "e"}},
      {"a", true, {"c", "e"}},           {"b", false, {"c", "e", "b"}},
      {"c", false, {"c", "e", "b"}},  // still a top concept: keeps its place
      {"e", true, {"c", "b"}},           {"c", true, {"b"}},
      {"a", false, {"b", "a"}},
  };
  for (const Step& s : steps) {
    c.add_concept(make(s.id, {}, s.has_parent ? std::vector<std::string>{"p"} : std::vector<std::string>{}));
    EXPECT_EQ(c.top_concepts(), s.want) << s.id;
    EXPECT_EQ(ids(c.get_top_concepts()), s.want) << s.id;
  }
}

// Adding concepts one at a time, and then replacing each of them (every other
// one gaining a parent, then all losing it again), allocates in proportion to
// the number of concepts: four times the concepts take about four times the
// bytes. Storage grown by one slot per concept would copy O(n^2) bytes, over
// ten times as many at 4n.
TEST(RdmCollection, AddingAndReplacingConceptsAllocatesLinearly) {
  auto bytes_to_build = [](int n) {
    std::vector<RdmConcept> first, second, third;
    for (int i = 0; i < n; ++i) {
      const std::string id = "k" + std::to_string(i);
      first.push_back(make(id, {}));
      second.push_back(make(id, {}, i % 2 ? std::vector<std::string>{"k0"} : std::vector<std::string>{}));
      third.push_back(make(id, {}));
    }
    RdmCollection c = RdmCollection::new_("coll");
    const std::size_t before = brintel::testing::bytes_allocated_on_this_thread();
    for (auto* batch : {&first, &second, &third})
      for (RdmConcept& k : *batch) c.add_concept(std::move(k));
    EXPECT_EQ(c.len(), static_cast<std::size_t>(n));
    EXPECT_EQ(c.top_concepts().size(), static_cast<std::size_t>(n));
    return brintel::testing::bytes_allocated_on_this_thread() - before;
  };
  const std::size_t one = bytes_to_build(4000);
  const std::size_t four = bytes_to_build(16000);
  EXPECT_LT(four, 6 * one) << one << " bytes for n, " << four << " for 4n";
}

TEST(RdmCollection, SearchByPrefixAndLanguage) {
  RdmCollection c = collection_of({
      make("s1", {{"en", "Dogwood"}, {"fr", "Cornouiller"}}),
      make("s2", {{"en", "Cat"}}, {}, {{"en", {"Kitty", "DOGFISH"}}}),
      make("s3", {{"fr", "Dogue"}}),
      make("s4", {{"en", " dot"}}),
      make("s5", {{"el", "Σίσυφος"}}, {}, {{"en", {}}}),
      make("s6", {{"fr", "Étiquette"}}),
  });
  struct Case {
    const char* query;
    std::optional<std::string_view> lang;
    std::vector<std::string> want;
  } cases[] = {
      {"dO", "en", {"s1", "s2"}},
      {"dO", std::nullopt, {"s1", "s2"}},  // default language "en"
      {"do", "fr", {"s3"}},
      {"éTIQ", "fr", {"s6"}},
      {"étiquettes", "fr", {}},
      {" do", "en", {"s4"}},  // the query is not trimmed
      {"", "fr", {"s1", "s3", "s6"}},
      {"", "en", {"s1", "s2", "s4"}},  // s5's empty alternative list gives no label
      {"ΣΊ", "el", {"s5"}},
      {"dogwoods", "en", {}},
      {"do", "de", {}},
  };
  for (const auto& k : cases) EXPECT_EQ(ids(c.search(k.query, k.lang)), k.want) << k.query;
}

}  // namespace
