// The SKOS reader's triple routing and assembly, fed with hand-made triples.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "json/reader.hpp"
#include "rdm/rdm_namespace.hpp"
#include "skos/reader.hpp"
#include "skos/tree.hpp"
#include "skos/writer.hpp"
#include "text/uuid.hpp"

namespace {

using namespace brintel;
using namespace brintel::skos;
using rdf::Term;
using rdf::TermKind;
using rdf::Triple;

// Held as strings so that a predicate can be put together with a plain +, as in SKOS +
// "prefLabel".
const std::string RDF(kRdfNs), SKOS(kSkosNs), DCT(kDctermsNs);
const std::string kBase = "http://ex.org/";

Term iri(std::string v) { return Term{TermKind::Iri, std::move(v), "", ""}; }
Term blank(std::string v) { return Term{TermKind::Blank, std::move(v), "", ""}; }
Term local(const std::string& v) { return iri(kBase + v); }
// An empty language stands for a literal without a tag, which the reader files under "en".
Term lit(std::string v, std::string lang = "", std::string datatype = "") {
  return Term{TermKind::Literal, std::move(v), std::move(lang), std::move(datatype)};
}

// Subjects and objects are local names under kBase; predicates are given whole.
struct Doc {
  // Triples are fed in one at a time in call order, as a parser would deliver them. The order
  // counts where a later value replaces an earlier one, such as types, identifiers and sort
  // orders.
  ParsedData data;
  Doc& add(const std::string& s, const std::string& p, Term o) {
    data.process_triple(Triple{iri(kBase + s), iri(p), std::move(o)});
    return *this;
  }
  Doc& type(const std::string& s, const std::string& cls) { return add(s, RDF + "type", iri(cls)); }
  Doc& concept_(const std::string& s) { return type(s, SKOS + "Concept"); }
  Doc& scheme(const std::string& s) { return type(s, SKOS + "ConceptScheme"); }
  Doc& collection(const std::string& s) { return type(s, SKOS + "Collection"); }
  Doc& link(const std::string& s, const std::string& p, const std::string& o) { return add(s, SKOS + p, local(o)); }
  // Assembly leaves the collected data unchanged, so a document can be assembled again with
  // another base. The result is unwrapped at once, so tests that expect a refusal call
  // `assemble_collections` themselves.
  std::vector<SkosCollection> assemble() const { return assemble_collections(data, kBase).value(); }
};

// Local names hold no UUID, so their ids are hashes of the full IRI. Sorting by id therefore has
// nothing to do with sorting by name, and expected lists of several top concepts are sorted before
// comparing.
std::string id_of(const std::string& local) { return extract_or_generate_id(kBase + local); }

// Child ids of a tree node, in order.
std::vector<std::string> child_ids(const SkosConcept& c) {
  std::vector<std::string> out;
  if (c.children)
    for (const SkosConcept& k : *c.children) out.push_back(k.id);
  return out;
}

// These come in id order, since the top concepts are keyed by id.
std::vector<std::string> top_ids(const SkosCollection& c) {
  std::vector<std::string> out;
  for (const auto& [id, k] : c.concepts) out.push_back(id);
  return out;
}

// The lookup throws if the concept is not at the top level, which fails the test, so using it also
// asserts the placement.
const SkosConcept& top(const SkosCollection& c, const std::string& local) { return c.concepts.at(id_of(local)); }

TEST(SkosReaderRouting, TriplesLandInTheirTables) {
  Doc d;
  // Each predicate is given an object of the right kind, and some also one of the wrong kind: a
  // literal as a type or narrower link, an IRI as a label. The wrong kinds must leave no trace.
  d.add("a", RDF + "type", local("x"))
      .add("a", RDF + "type", lit("not an IRI"))
      .add("a", SKOS + "prefLabel", lit("Stone", "en-gb"))
      .add("a", SKOS + "prefLabel", lit("Plain"))
      .add("a", SKOS + "altLabel", lit("Typed", "", "http://www.w3.org/2001/XMLSchema#string"))
      .add("a", SKOS + "prefLabel", local("not-a-literal"))
      .add("a", SKOS + "scopeNote", lit("Note", "de"))
      .add("a", SKOS + "narrower", local("n"))
      .add("a", SKOS + "narrower", lit("n-literal"))
      .add("a", SKOS + "broader", local("b"))
      .add("a", SKOS + "member", local("m"))
      .add("a", SKOS + "member", local("m"))
      .add("a", SKOS + "inScheme", local("s"))
      .add("a", DCT + "title", lit("T1", "de"))
      .add("a", DCT + "title", lit("T2"))
      .add("a", DCT + "identifier", lit("I1"))
      .add("a", DCT + "identifier", lit("I2"))
      .add("a", SKOS + "hasTopConcept", local("t"))
      .add("a", SKOS + "notation", lit("N"));
  d.data.process_triple(Triple{blank("b0"), iri(SKOS + "prefLabel"), lit("dropped")});
  // Here the subject is an IRI but the object is blank. The triple is dropped before "c" gets a
  // record, which is why one subject remains in the table.
  d.data.process_triple(Triple{iri(kBase + "c"), iri(SKOS + "narrower"), blank("b1")});
  ASSERT_EQ(d.data.subjects.size(), 1u);
  const SubjectData& a = *d.data.find(kBase + "a");
  // Links are stored as numbers into the IRI table, so they are turned back into text for
  // comparing.
  auto texts = [&](const std::vector<IriId>& ids) {
    std::vector<std::string> out;
    for (IriId id : ids) out.emplace_back(d.data.iris.text(id));
    return out;
  };
  // An IRI that is no known SKOS class makes the subject `Other`. The literal type that follows
  // does not disturb this.
  EXPECT_EQ(a.type, SubjectType::Other);
  // Two preferred labels and one alternative one are kept, in the order they arrived. Untagged
  // literals get "en", with or without a datatype.
  ASSERT_EQ(a.labels.size(), 3u);
  EXPECT_EQ(a.labels[0].lang, "en-gb");
  EXPECT_EQ(a.labels[1].lang, "en");
  EXPECT_EQ(a.labels[2].kind, LabelKind::Alt);
  EXPECT_EQ(a.labels[2].lang, "en");
  EXPECT_EQ(a.scope_notes, (std::vector<std::pair<std::string, std::string>>{{"de", "Note"}}));
  EXPECT_EQ(texts(a.narrower), std::vector<std::string>{kBase + "n"});
  EXPECT_EQ(texts(a.broader), std::vector<std::string>{kBase + "b"});
  // A repeated member link is stored twice; the table does not remove duplicates.
  EXPECT_EQ(texts(a.members), (std::vector<std::string>{kBase + "m", kBase + "m"}));
  EXPECT_EQ(texts(a.in_scheme), std::vector<std::string>{kBase + "s"});
  // Titles accumulate, one entry per triple, because the choice between them is made later during
  // assembly. The identifier holds a single value, and the last one wins.
  EXPECT_EQ(a.titles, (std::vector<std::pair<std::string, std::string>>{{"de", "T1"}, {"en", "T2"}}));
  EXPECT_EQ(a.identifier, "I2");
}

TEST(SkosReaderRouting, IriTableNumbersEachTextOnce) {
  IriTable t;
  std::vector<std::string> texts{"", std::string(100000, 'x')};  // empty, and longer than a block
  for (int i = 0; i < 5000; ++i) texts.push_back("http://x/" + std::to_string(i));
  // Numbers are handed out from 0 without gaps in order of first use, so a text's position in this
  // list is also its expected number.
  for (std::size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(t.intern(texts[i]), i) << texts[i];
  ASSERT_EQ(t.size(), texts.size());
  // A second pass after all insertions checks that interning a known text returns its old number
  // and that earlier texts, including the very long one, still read back unchanged once the table
  // has grown.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(t.intern(texts[i]), i);
    EXPECT_EQ(t.find(texts[i]), i);
    EXPECT_EQ(t.text(static_cast<IriId>(i)), texts[i]);
  }
  // The numbered texts run from 0 to 4999, so 5000 was never added. Looking up an unknown text
  // reports nothing instead of adding it.
  EXPECT_EQ(t.find("http://x/5000"), std::nullopt);
  EXPECT_EQ(IriTable{}.find("http://x/0"), std::nullopt);
}

TEST(SkosReaderRouting, SortOrders) {
  // The predicate is recognised by "sortorder" or "sortOrder" anywhere in its IRI, whatever the
  // namespace, but not by "SortOrder". The text must be a whole 32-bit signed integer with an
  // optional sign: leading zeros are fine, while spaces, fractions and values one past either end
  // are refused. The lowest value is written as -2147483647 - 1 because 2147483648 does not fit an
  // int before the minus is applied.
  struct Case {
    const char* predicate;
    const char* text;
    std::optional<std::int32_t> want;
  } cases[] = {
      {"http://localhost:8000/sortorder", "+7", 7},
      {"http://other.org/ns#sortOrder", "-12", -12},
      {"http://x/a_sortorder_b", "0042", 42},
      {"http://x/sortorder", "2147483647", 2147483647},
      {"http://x/sortorder", "-2147483648", -2147483647 - 1},
      {"http://x/sortorder", "2147483648", std::nullopt},
      {"http://x/sortorder", "-2147483649", std::nullopt},
      {"http://x/sortorder", " 7", std::nullopt},
      {"http://x/sortorder", "7 ", std::nullopt},
      {"http://x/sortorder", "1.5", std::nullopt},
      {"http://x/sortorder", "+", std::nullopt},
      {"http://x/sortorder", "", std::nullopt},
      {"http://x/sortorder", "99999999999999999999", std::nullopt},
      {"http://x/SortOrder", "3", std::nullopt},  // not a sort-order predicate
      // Arches writes the number as {"id","value"} JSON, as it writes labels.
      {"http://x/sortorder", R"({"id": "v1", "value": "32"})", 32},
      {"http://x/sortorder", R"( {"value": "-3", "id": "v1"})", -3},
      {"http://x/sortorder", R"({"id": "v1", "value": " 7"})", std::nullopt},
      {"http://x/sortorder", R"({"id": "v1", "value": 7})", std::nullopt},
      {"http://x/sortorder", R"({"id": "v1"})", std::nullopt},
      {"http://x/sortorder", R"("7")", std::nullopt},
  };
  for (const Case& c : cases) {
    Doc d;
    d.add("a", c.predicate, lit(c.text));
    const SubjectData* a = d.data.find(kBase + "a");
    // The subject may have no record at all when its one triple set nothing, so a missing record
    // and a missing sort order count as the same result.
    EXPECT_EQ(a ? a->sort_order : std::nullopt, c.want) << c.predicate << " " << c.text;
  }
  // A later valid one replaces; an invalid one leaves the earlier.
  Doc d;
  d.add("a", "http://x/sortorder", lit("1"))
      .add("a", "http://x/sortorder", lit("x"))
      .add("a", "http://x/sortorder", lit("2"));
  EXPECT_EQ(d.data.find(kBase + "a")->sort_order, 2);
}

TEST(SkosReaderIds, FromIrisLabelsAndArchesLabels) {
  const std::string u = "0bb450bc-8fe3-46cb-968e-2b56849e6e96";
  // The first lower-case hyphenated UUID found anywhere in the IRI becomes the id, even with other
  // characters directly before or after it. The search has to try every start position: after a
  // leading "a" the UUID begins one character later, and a group one digit short must not stop the
  // scan. Upper-case or unhyphenated forms are not recognised, so the whole IRI is hashed to a
  // version 5 UUID instead.
  struct Case {
    std::string uri;
    std::string want;
  } cases[] = {
      {"http://x/" + u, u},
      {"http://x/a" + u + "/" + "11111111-1111-1111-1111-111111111111", u},
      {"urn:x:" + u + "suffix", u},
      {"http://a-b.org/x-y-" + u, u},
      {"http://x/0bb450bc-8fe3-46cb-968e-2b56849e6e9/" + u, u},  // a near miss first
      {"http://x/-------------------------------------" + u, u},
      {"http://x/0BB450BC-8FE3-46CB-968E-2B56849E6E96",
       text::uuid_v5(text::kUrlNamespace, "http://x/0BB450BC-8FE3-46CB-968E-2B56849E6E96").to_string()},
      {"http://x/0bb450bc8fe346cb968e2b56849e6e96",
       text::uuid_v5(text::kUrlNamespace, "http://x/0bb450bc8fe346cb968e2b56849e6e96").to_string()},
      {"", text::uuid_v5(text::kUrlNamespace, "").to_string()},
  };
  for (const Case& c : cases) EXPECT_EQ(extract_or_generate_id(c.uri), c.want) << c.uri;

  // The expected id is written out here, while most other tests call `generate_value_id` on both
  // sides and would still pass if the derivation changed. Ids already stored elsewhere would then
  // no longer match.
  EXPECT_EQ(generate_value_id("c1", "en", "Stone"), "d0b7b74f-da9a-5c2e-ae46-356c9cf3bcc1");

  // Id and text fall back separately. With a numeric id the text is still "Red" but the id is
  // generated; with no value the id "v1" is kept and the whole raw string is the text. Anything
  // that is not exactly one JSON object is plain text, and of repeated keys the last one counts.
  struct LabelCase {
    std::string raw;
    std::string id;  // empty: generated from the raw text
    std::string text;
  } labels[] = {
      {R"({"id": "v1", "value": "Red"})", "v1", "Red"},
      {R"({"value": "Red", "id": "v1", "other": 1})", "v1", "Red"},
      {R"({"id": 5, "value": "Red"})", "", "Red"},
      {R"({"id": "v1"})", "v1", R"({"id": "v1"})"},
      {R"({"id":"v","value":"H\u00f6hle"})", "v", "H\xC3\xB6hle"},
      {"Plain text", "", "Plain text"},
      {R"("quoted")", "", R"("quoted")"},
      {"42", "", "42"},
      {R"({"id": "v1", "value": "x"} trailing)", "", R"({"id": "v1", "value": "x"} trailing)"},
      {R"({"id": "a", "value": "x", "id": "b"})", "b", "x"},
      {R"({"id": "a\u0062", "value": "x"})", "ab", "x"},
  };
  for (const LabelCase& c : labels) {
    auto [id, text] = parse_arches_label(c.raw, "k", "fr");
    // A generated id hashes the raw literal, not the extracted text: for {"id": 5, "value": "Red"}
    // the whole JSON string goes in, not "Red".
    EXPECT_EQ(id, c.id.empty() ? generate_value_id("k", "fr", c.raw) : c.id) << c.raw;
    EXPECT_EQ(text, c.text) << c.raw;
  }
}

TEST(SkosReaderIds, LiteralTextOfArchesJsonLabels) {
  // The text is the string under "value" when the literal is one well-formed JSON object,
  // surrounding whitespace allowed. In every other case the literal comes back unchanged, so a
  // label that merely looks like JSON is not lost or shortened.
  struct Case {
    const char* raw;
    const char* text;
  } cases[] = {
      {R"({"id": "v1", "value": "Stone"})", "Stone"},
      {R"(  {"value": "H\u00f6hle", "other": [1]})", "H\xC3\xB6hle"},
      {R"({"id": "v1"})", R"({"id": "v1"})"},
      {R"({"id": "v1", "value": 5})", R"({"id": "v1", "value": 5})"},
      {R"({"value": "x"} trailing)", R"({"value": "x"} trailing)"},
      {R"(["value"])", R"(["value"])"},
      {R"("quoted")", R"("quoted")"},
      {"Plain {\"value\": \"x\"}", "Plain {\"value\": \"x\"}"},
      {"", ""},
      // Plain labels are read without the JSON reader; they must read alike.
      {R"({"value": "a", "value": "b"})", "b"},
      {"\n { \"value\" :\t\"x\" } \r\n", "x"},
      {"{}", "{}"},
      {R"({"value": "x",})", R"({"value": "x",})"},
      {R"({"value": "x")", R"({"value": "x")"},
      {R"({"value": "x"}})", R"({"value": "x"}})"},
      {R"({"value" "x"})", R"({"value" "x"})"},
      {"{\"value\": \"H\xC3\xB6hle\"}", "H\xC3\xB6hle"},
      {R"({"value": "a\"b"})", "a\"b"},
      {"{\"value\": \"a\tb\"}", "{\"value\": \"a\tb\"}"},
      {"{\"value\": \"\xC3\"}", "{\"value\": \"\xC3\"}"},  // ill-formed UTF-8
  };
  // The raw text is printed on failure, since many cases differ by a single character.
  for (const Case& c : cases) EXPECT_EQ(literal_text(c.raw), c.text) << c.raw;
}

TEST(SkosReaderAssembly, ArchesJsonLabelsOfSchemesAndConceptsReadAsTheirText) {
  // Arches writes concept labels, scheme titles, notes and identifiers as
  // {"id","value"} JSON; their text is the "value", their id derived from it.
  Doc d;
  // The title is tagged "en-us" but is expected under "en" below, as a scheme with titles in one
  // language files them there.
  d.scheme("s").add("s", DCT + "title", lit(R"({"id": "t1", "value": "Materials"})", "en-us"));
  d.add("s", SKOS + "scopeNote", lit(R"({"id": "n1", "value": "About"})", "en"));
  d.concept_("a").link("a", "inScheme", "s");
  d.add("a", SKOS + "prefLabel", lit(R"({"id": "v1", "value": "Stone"})", "en"));
  d.add("a", DCT + "identifier", lit(R"({"id": "i1", "value": "http://vocab.getty.edu/aat/1"})", "en-us"));
  const auto cs = d.assemble();
  ASSERT_EQ(cs.size(), 1u);
  const SkosCollection& s = cs[0];
  // The id "t1" inside the JSON is not used for schemes. The id is derived again from the scheme
  // id, the final language "en" and the unwrapped text, so the same title gives the same id
  // whether or not it was wrapped.
  EXPECT_EQ(s.pref_labels.at("en"), (SkosValue{generate_value_id(s.id, "en", "Materials"), "Materials"}));
  EXPECT_EQ(s.scope_notes.at("en"), (SkosValue{generate_value_id(s.id, "en", "About"), "About"}));
  const SkosConcept& a = top(s, "a");
  EXPECT_EQ(a.pref_labels.at("en"), (SkosValue{generate_value_id(id_of("a"), "en", "Stone"), "Stone"}));
  // The identifier is unwrapped like a label. Otherwise the source would be a JSON string and not
  // the external IRI.
  EXPECT_EQ(a.source, "http://vocab.getty.edu/aat/1");
}

TEST(SkosReaderAssembly, ConceptLabelsSourceAndSortOrder) {
  Doc d;
  d.scheme("s").add("s", DCT + "title", lit("Scheme"));
  // All four concepts are put directly in the scheme so that each can be looked up at the top. "c"
  // is left bare to show the defaults.
  for (const char* c : {"a", "b", "c", "d"}) d.concept_(c).link(c, "inScheme", "s");
  d.add("a", SKOS + "prefLabel", lit("First", "en"))
      .add("a", SKOS + "prefLabel", lit("Zweite", "de"))
      .add("a", SKOS + "prefLabel", lit("Second", "en"))
      .add("a", DCT + "identifier", lit("http://vocab/1"))
      .add("a", "http://localhost:8000/sortorder", lit("4"));
  d.add("b", SKOS + "scopeNote", lit("Note"))
      .add("b", SKOS + "altLabel", lit("Alt", "fr"))
      .add("b", SKOS + "altLabel", lit("Alt2"));
  const auto cs = d.assemble();
  ASSERT_EQ(cs.size(), 1u);
  const SkosConcept& a = top(cs[0], "a");
  // Three preferred labels in two languages leave two entries: the later "en" text, "Second",
  // replaces "First", and its id is derived from the text that won.
  EXPECT_EQ(a.pref_labels.size(), 2u);
  EXPECT_EQ(a.pref_labels.at("en"), (SkosValue{generate_value_id(id_of("a"), "en", "Second"), "Second"}));
  EXPECT_EQ(a.source, "http://vocab/1");
  EXPECT_EQ(a.sort_order, 4);
  EXPECT_EQ(a.uri, kBase + "a");
  // The first alternative label stands in, with the id a preferred label would get.
  const SkosConcept& b = top(cs[0], "b");
  // "b" has two alternative labels, "Alt" in French and "Alt2" in English, but only the first is
  // promoted. English gets no preference here.
  EXPECT_EQ(b.pref_labels.size(), 1u);
  EXPECT_EQ(b.pref_labels.at("fr"), (SkosValue{generate_value_id(id_of("b"), "fr", "Alt"), "Alt"}));
  // Without an identifier, the concept's own IRI serves as its source.
  EXPECT_EQ(b.source, kBase + "b");
  EXPECT_FALSE(b.sort_order);
  // With neither kind of label the concept is kept with an empty label map; no text is made up
  // from its id or IRI.
  EXPECT_TRUE(top(cs[0], "c").pref_labels.empty());
  EXPECT_FALSE(top(cs[0], "c").children);
}

TEST(SkosReaderAssembly, ChildrenFromNarrowerAndBroaderInSortOrder) {
  Doc d;
  d.scheme("s").concept_("p").link("p", "inScheme", "s");
  // The names hint at the sort order each child gets: 1, 2 or 1000, while "kn" and "kb" have none.
  const char* kids[] = {"k2", "kn", "k1", "k1000", "kb"};
  for (const char* k : kids) d.concept_(k);
  d.link("p", "narrower", "k2").link("p", "narrower", "kn").link("p", "narrower", "k1").link("p", "narrower", "k1000");
  d.add("k2", "http://x/sortorder", lit("2")).add("k1", "http://x/sortorder", lit("1"));
  d.add("k1000", "http://x/sortorder", lit("1000"));
  // Related only by broader; and stated both ways, which does not duplicate.
  d.link("kb", "broader", "p").link("k1", "broader", "p");
  // A narrower link to something that is not a concept is no child.
  d.link("p", "narrower", "not-a-concept");
  const auto cs = d.assemble();
  ASSERT_EQ(cs.size(), 1u);
  // The children are not put in the scheme themselves, so "p" is the single top concept and they
  // are reached through it.
  EXPECT_EQ(top_ids(cs[0]), std::vector<std::string>{id_of("p")});
  // Concepts without a sort order land after 2 and before 1000, so a missing order counts as a
  // middle value and not as the last. An explicit order thus can place a child behind the
  // unordered ones.
  EXPECT_EQ(child_ids(top(cs[0], "p")),
            (std::vector<std::string>{id_of("k1"), id_of("k2"), id_of("kn"), id_of("kb"), id_of("k1000")}));
}

TEST(SkosReaderAssembly, SchemeTitlesAndLabels) {
  // Without a title the scheme's id is the label. If all titles share one language, the last of
  // them is filed under "en" whatever that language is, so a lone German "Titel" becomes the "en"
  // label. With several languages each keeps its own tag, and the last title of each wins.
  struct Case {
    std::vector<Term> titles;
    std::map<std::string, std::string> want;  // language -> text
  } cases[] = {
      {{}, {{"en", id_of("s")}}},
      {{lit("Titel", "de")}, {{"en", "Titel"}}},
      {{lit("One", "en-us"), lit("Two", "en-us")}, {{"en", "Two"}}},
      {{lit("Plain"), lit("English", "en")}, {{"en", "English"}}},
      // Several languages keep theirs (the last title of each).
      {{lit("Stoffe", "de"), lit("Materials", "en"), lit("Matériaux", "fr"), lit("Werkstoffe", "de")},
       {{"de", "Werkstoffe"}, {"en", "Materials"}, {"fr", "Matériaux"}}},
  };
  for (const Case& c : cases) {
    Doc d;
    d.scheme("s");
    for (const Term& t : c.titles) d.add("s", DCT + "title", t);
    // A scheme takes its label from its titles alone. Even in the first case, which has no title,
    // "Ignored" is not used and the id stands in.
    d.add("s", SKOS + "prefLabel", lit("Ignored")).add("s", SKOS + "altLabel", lit("A1", "de"));
    d.add("s", SKOS + "altLabel", lit("A2", "de"))
        .add("s", SKOS + "scopeNote", lit("N1"))
        .add("s", SKOS + "scopeNote", lit("N2"));
    const auto cs = d.assemble();
    ASSERT_EQ(cs.size(), 1u);
    const SkosCollection& s = cs[0];
    std::map<std::string, std::string> got;
    for (const auto& [lang, v] : s.pref_labels) {
      got[lang] = v.value;
      // The id is derived with the language the label ends up under: for the lone "Titel" that is
      // "en", not the "de" of the literal.
      EXPECT_EQ(v.id, generate_value_id(s.id, lang, v.value));
    }
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(s.node_type, SkosNodeType::ConceptScheme);
    EXPECT_EQ(s.uri, kBase + "s");
    // Alternative labels are kept as a list per language, so both remain. Scope notes hold one
    // value per language, and the later "N2" replaces "N1".
    ASSERT_EQ(s.alt_labels.at("de").size(), 2u);
    EXPECT_EQ(s.alt_labels.at("de")[1], (SkosValue{generate_value_id(s.id, "de", "A2"), "A2"}));
    EXPECT_EQ(s.scope_notes.at("en").value, "N2");
    // A scheme without concepts is still returned, with its maps empty.
    EXPECT_TRUE(s.concepts.empty() && s.all_concepts.empty() && s.values.empty());
  }
}

TEST(SkosReaderAssembly, TopConceptsOfSchemes) {
  Doc d;
  d.scheme("s1").scheme("s2");
  // Stating membership twice has no further effect; "a" is one top concept.
  d.concept_("a").link("a", "inScheme", "s1").link("a", "inScheme", "s1");
  d.concept_("b").link("b", "inScheme", "s2");
  // In s2, but its parent is in s1: found only under its parent.
  d.concept_("c").link("c", "inScheme", "s2").link("a", "narrower", "c");
  // Loose concept: dropped, since schemes exist.
  d.concept_("loose");
  // Typed as a concept and then as something else: not a concept.
  d.concept_("retyped").link("retyped", "inScheme", "s1").type("retyped", kBase + "Other");
  const auto cs = d.assemble();
  ASSERT_EQ(cs.size(), 2u);
  // Schemes come back in the order in which the document introduced them.
  EXPECT_EQ(cs[0].id, id_of("s1"));
  EXPECT_EQ(top_ids(cs[0]), std::vector<std::string>{id_of("a")});
  // Placement follows the parent and not the scheme: "c" appears in the tree of "s1" because its
  // parent is there, although it names "s2".
  EXPECT_EQ(child_ids(top(cs[0], "a")), std::vector<std::string>{id_of("c")});
  // "c" names "s2" but is not listed here, since having a parent keeps it from being a top
  // concept.
  EXPECT_EQ(top_ids(cs[1]), std::vector<std::string>{id_of("b")});
}

TEST(SkosReaderAssembly, AConceptPlacedSeveralTimesIsWholeInEachPlace) {
  Doc d;
  d.scheme("s").collection("k");
  // Both parents name the same child, which in turn has a child of its own, so each placement has
  // to carry a complete subtree and not just the concept.
  for (const char* p : {"p1", "p2"}) d.concept_(p).link(p, "inScheme", "s").link(p, "narrower", "shared");
  d.concept_("shared").link("shared", "narrower", "leaf").concept_("leaf");
  d.add("shared", SKOS + "prefLabel", lit("Shared", "en")).add("shared", "http://x/sortorder", lit("4"));
  // The parents p1 and p2 are not members, so "shared" becomes a top concept of the collection,
  // while "leaf" stays below it because its parent is a member.
  d.link("k", "member", "shared").link("k", "member", "leaf");
  const auto cs = d.assemble();
  ASSERT_EQ(cs.size(), 2u);
  // The fields are, in order, id, IRI, labels, source, sort order and children. Comparing whole
  // values covers labels and sort order in each copy, and also the missing child list of the leaf.
  const SkosConcept leaf{id_of("leaf"), kBase + "leaf", {}, kBase + "leaf", std::nullopt, std::nullopt};
  const SkosConcept shared{id_of("shared"),
                           kBase + "shared",
                           {{"en", SkosValue{generate_value_id(id_of("shared"), "en", "Shared"), "Shared"}}},
                           kBase + "shared",
                           4,
                           std::vector<SkosConcept>{leaf}};
  for (const char* p : {"p1", "p2"}) {
    const SkosConcept& parent = top(cs[0], p);
    ASSERT_TRUE(parent.children) << p;
    EXPECT_EQ(parent.children->front(), shared) << p;
  }
  // The copy in the collection must equal those in the scheme, so building one collection must not
  // use up or alter what the next one needs.
  EXPECT_EQ(top(cs[1], "shared"), shared);
}

TEST(SkosReaderAssembly, CollectionsAndMembers) {
  Doc d;
  d.collection("k");
  // Collections keep the id inside a JSON label, here "v-red", and the same goes for the scope
  // note. Schemes and concepts derive a new one instead, and so do plain labels such as "Rot".
  d.add("k", SKOS + "prefLabel", lit(R"({"id": "v-red", "value": "Red"})", "en"));
  d.add("k", SKOS + "prefLabel", lit("Rot", "de"));
  d.add("k", SKOS + "altLabel", lit("Crimson"))
      .add("k", SKOS + "scopeNote", lit(R"({"id":"n1","value":"Note"})", "en"));
  for (const char* c : {"parent", "child", "grandchild", "orphan", "other-parent", "outsider"}) d.concept_(c);
  d.link("parent", "narrower", "child").link("child", "narrower", "grandchild");
  // "other-parent" is a concept but no member, and "outsider" is a child but no member. One must
  // not hide its child, the other must not slip in through its parent.
  d.link("other-parent", "narrower", "orphan").link("parent", "narrower", "outsider");
  // Members: parent and its child, a grandchild reached only through the
  // member child, and a member whose parent is no member.
  for (const char* m : {"child", "parent", "orphan", "grandchild", "not-a-concept"}) d.link("k", "member", m);
  const auto cs = d.assemble();
  ASSERT_EQ(cs.size(), 1u);
  const SkosCollection& k = cs[0];
  EXPECT_EQ(k.node_type, SkosNodeType::Collection);
  EXPECT_EQ(k.pref_labels.at("en"), (SkosValue{"v-red", "Red"}));
  EXPECT_EQ(k.pref_labels.at("de"), (SkosValue{generate_value_id(k.id, "de", "Rot"), "Rot"}));
  EXPECT_EQ(k.alt_labels.at("en").at(0), (SkosValue{generate_value_id(k.id, "en", "Crimson"), "Crimson"}));
  EXPECT_EQ(k.scope_notes.at("en"), (SkosValue{"n1", "Note"}));
  // "orphan" has a parent in the document, but not among the members, so it counts as a root here.
  std::vector<std::string> want_tops{id_of("parent"), id_of("orphan")};
  std::sort(want_tops.begin(), want_tops.end());
  EXPECT_EQ(top_ids(k), want_tops);
  const SkosConcept& parent = top(k, "parent");
  EXPECT_EQ(child_ids(parent), std::vector<std::string>{id_of("child")});  // "outsider" is no member
  EXPECT_EQ(child_ids(parent.children->front()), std::vector<std::string>{id_of("grandchild")});
  EXPECT_FALSE(top(k, "orphan").children);
}

TEST(SkosReaderAssembly, SchemesComeBeforeCollectionsAndFallbackScheme) {
  Doc d;
  // The collection is introduced first, yet the scheme must come out first.
  d.collection("k").scheme("s");
  auto cs = d.assemble();
  ASSERT_EQ(cs.size(), 2u);
  EXPECT_EQ(cs[0].node_type, SkosNodeType::ConceptScheme);
  EXPECT_EQ(cs[1].node_type, SkosNodeType::Collection);
  // A collection without members is kept, not dropped.
  EXPECT_TRUE(cs[1].concepts.empty());

  // Concepts without scheme or collection: one scheme of their roots, named by the base IRI.
  Doc loose;
  // "a" and "c" have no parent and become the top concepts; "b" appears only under "a".
  loose.concept_("a").concept_("b").link("a", "narrower", "b").concept_("c");
  cs = loose.assemble();
  ASSERT_EQ(cs.size(), 1u);
  // The made-up scheme needs a stable id, so it is taken from the base IRI in the same way as a
  // concept's id from its own IRI. Importing with the same base gives the same scheme again.
  const std::string fallback_id = extract_or_generate_id(kBase);
  EXPECT_EQ(cs[0].id, fallback_id);
  EXPECT_EQ(cs[0].uri, kBase);
  EXPECT_EQ(cs[0].pref_labels.at("en"),
            (SkosValue{generate_value_id(fallback_id, "en", "Imported Concepts"), "Imported Concepts"}));
  std::vector<std::string> want{id_of("a"), id_of("c")};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(top_ids(cs[0]), want);

  const std::string uuid_base = "http://ex.org/6ba7b811-9dad-11d1-80b4-00c04fd430c8/";
  // A UUID inside the base is used as it stands. The data is the same as before, so only the base
  // changes the id.
  EXPECT_EQ(assemble_collections(loose.data, uuid_base).value()[0].id, "6ba7b811-9dad-11d1-80b4-00c04fd430c8");
  EXPECT_TRUE(Doc{}.assemble().empty());
}

TEST(SkosReaderAssembly, CyclesAreCut) {
  Doc d;
  // "t" has no parent and so gives the walk a place to start; "a" and "b" are each other's parents
  // and could not be roots.
  d.scheme("s").concept_("t").link("t", "inScheme", "s");
  for (const char* c : {"a", "b", "self"}) d.concept_(c);
  // t -> a -> b -> a, and b -> self -> self.
  d.link("t", "narrower", "a").link("a", "narrower", "b").link("b", "broader", "a").link("a", "broader", "b");
  d.link("b", "narrower", "self").link("self", "narrower", "self");
  const auto cs = d.assemble();
  ASSERT_EQ(cs.size(), 1u);
  const SkosConcept& t = top(cs[0], "t");
  ASSERT_EQ(child_ids(t), std::vector<std::string>{id_of("a")});
  const SkosConcept& a = t.children->front();
  ASSERT_EQ(child_ids(a), std::vector<std::string>{id_of("b")});
  const SkosConcept& b = a.children->front();
  // The link from "b" back to "a" is dropped because "a" is already on the path, while its other
  // child, "self", stays. A cut removes one link, not the remaining children.
  ASSERT_EQ(child_ids(b), std::vector<std::string>{id_of("self")});
  // A concept that names itself is the shortest cycle: it appears once and has no child list.
  EXPECT_FALSE(b.children->front().children);
}

TEST(SkosReaderAssembly, DeepAndSharedHierarchiesStayBounded) {
  // A labelled chain of `n` concepts under one scheme, its last concept
  // pointing back at the second (a cycle).
  auto chain = [](int n) {
    Doc d;
    d.scheme("s").concept_("c0").link("c0", "inScheme", "s");
    for (int i = 0; i < n; ++i) {
      const std::string c = "c" + std::to_string(i);
      d.concept_(c).add(c, SKOS + "prefLabel", lit("Concept " + std::to_string(i), "en"));
      if (i > 0) d.link("c" + std::to_string(i - 1), "narrower", c);
    }
    // For n = 61 this links c60 back to c1. The link is cut because c1 is already on the path, so
    // it must not count as a level beyond the limit.
    d.link("c" + std::to_string(n - 1), "narrower", "c1");
    return d;
  };
  // As deep as the limit: read whole, the cycle cut, and the collection is
  // written and read back whole, as RDF/XML and through a list in the
  // collection JSON (whose nesting limit sets the depth limit).
  const Doc whole = chain(static_cast<int>(kMaxTreeDepth));
  auto cs = whole.assemble();
  ASSERT_EQ(cs.size(), 1u);
  // Counting starts at 1 for c0 and adds one per step down, so the walk ends at c60 with a depth
  // of 61.
  std::size_t depth = 1;
  const SkosConcept* k = &top(cs[0], "c0");
  for (; k->children; k = &k->children->front()) ++depth;
  EXPECT_EQ(depth, kMaxTreeDepth);
  EXPECT_EQ(k->id, id_of("c" + std::to_string(kMaxTreeDepth - 1)));
  auto xml = collection_to_skos_xml(cs[0], kBase);
  ASSERT_TRUE(xml) << xml.error();
  auto again = parse_skos_to_collections(*xml, kBase);
  ASSERT_TRUE(again) << again.error();
  // Comparing the concept trees whole checks each label, id and child on all 61 levels after the
  // trip through RDF/XML.
  EXPECT_EQ(again->at(0).concepts, cs[0].concepts);
  auto listed = collections_from_json(collections_to_json(cs));
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(*listed, cs);

  // One level deeper, or a chain of 100,000: refused, naming the first
  // concept past the limit; the writer refuses such a tree too. Building and
  // refusing take no deep call stack.
  const std::string past = "c" + std::to_string(kMaxTreeDepth);
  const std::string message =
      "Concept hierarchy is deeper than the limit of 61 levels: concept '" + kBase + past + "' would be at level 62";
  // The shorter length is the first one refused. The longer one would exhaust the call stack if
  // building or tearing down needed one nested call per level.
  for (int n : {static_cast<int>(kMaxTreeDepth) + 1, 100000}) {
    auto refused = assemble_collections(chain(n).data, kBase);
    ASSERT_FALSE(refused) << n;
    EXPECT_EQ(refused.error(), message);
  }
  // A copy of the tree at the limit is extended by hand, because the reader itself refuses to
  // produce one that is too deep.
  SkosConcept deep = top(cs[0], "c0");
  SkosConcept* tip = &deep;
  while (tip->children) tip = &tip->children->front();
  SkosConcept extra;
  extra.id = "beyond";
  // The writer's message names the concept by its IRI and not by its id "beyond". Giving it the
  // IRI of c61 lets the reader's message be compared again.
  extra.uri = kBase + past;
  // The last concept has no child list yet, so an empty one is created before the extra child goes
  // in.
  tip->children.emplace().push_back(std::move(extra));
  SkosCollection too_deep_scheme = cs[0];
  // This replaces c0 in the copied scheme; `cs` itself stays as it was.
  too_deep_scheme.concepts.insert_or_assign(deep.id, std::move(deep));
  auto written = collection_to_skos_xml(too_deep_scheme, kBase);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), message);

  // A ladder of 30 diamonds (61 levels): each level is reached along 2^k
  // paths. The copies stay within the budget, and the first levels are all
  // there.
  Doc ladder;
  ladder.scheme("s").concept_("j0").link("j0", "inScheme", "s");
  // Each round adds two levels, j -> a or b -> next j, so j30 is at level 1 + 2 * 30 = 61, just
  // within the depth limit. It can be reached along 2^30 paths, more than a thousand million, so
  // the depth limit alone does not bound the size.
  for (int i = 0; i < 30; ++i) {
    const std::string n = std::to_string(i), next = "j" + std::to_string(i + 1);
    ladder.concept_("a" + n).concept_("b" + n).concept_(next);
    ladder.link("j" + n, "narrower", "a" + n).link("j" + n, "narrower", "b" + n);
    ladder.link("a" + n, "narrower", next).link("b" + n, "narrower", next);
  }
  cs = ladder.assemble();
  ASSERT_EQ(cs.size(), 1u);
  const SkosConcept& root = top(cs[0], "j0");
  EXPECT_EQ(child_ids(root).size(), 2u);
  // The JSON size stands for the number of copies made. A full expansion would go far beyond 200
  // million bytes.
  EXPECT_LT(collection_to_json(cs[0]).size(), std::size_t{200} * 1000 * 1000);
}

TEST(SkosReader, BaseIriMustBeAbsolute) {
  // A usable base starts with a scheme: a letter, then letters, digits, "+", "-" or ".", then a
  // colon. Spaces, angle brackets and a percent sign without two hex digits after it make it
  // invalid.
  struct Case {
    const char* base;
    bool ok;
  } cases[] = {
      {"http://ex.org/", true},     {"urn:x", true},
      {"h+1.-x:y", true},           {"", false},
      {"ex.org/path", false},       {"/relative", false},
      {":nothing", false},          {"1http://x/", false},
      {"http://ex.org/a b", false}, {"http://ex.org/<x>", false},
      {"http://ex.org/%zz", false}, {"http://ex.org/%4", false},
  };
  for (const Case& c : cases) {
    // The empty document is itself a parse error, so success cannot be expected even for a good
    // base. What is tested is which error comes back: a bad base must be reported ahead of the
    // document.
    auto got = parse_skos_to_collections("", c.base);
    if (c.ok) {
      EXPECT_FALSE(!got && got.error().starts_with("Invalid base URI: ")) << c.base << ": " << got.error();
    } else {
      ASSERT_FALSE(got) << c.base;
      EXPECT_TRUE(got.error().starts_with("Invalid base URI: ")) << c.base << ": " << got.error();
    }
  }
}

}  // namespace

namespace {

TEST(SkosReader, SchemeTitlesInSeveralLanguagesSurviveAWriteAndRead) {
  // A title written in one language comes back under "en", so the language is not preserved in
  // that case. With two or more languages each keeps its tag, even when none of them is English.
  struct Case {
    std::map<std::string, std::string> titles;  // written
    std::map<std::string, std::string> read;    // read back
  } cases[] = {
      {{{"de", "Stoffe"}, {"en", "Materials"}, {"fr", "Matériaux"}},
       {{"de", "Stoffe"}, {"en", "Materials"}, {"fr", "Matériaux"}}},
      {{{"de", "Stoffe"}, {"fr", "Matériaux"}}, {{"de", "Stoffe"}, {"fr", "Matériaux"}}},
      // One title keeps the reader's rule: it is the "en" label.
      {{{"de", "Stoffe"}}, {{"en", "Stoffe"}}},
  };
  for (const Case& c : cases) {
    SkosCollection s;
    // The id is a UUID, so it survives in the scheme's IRI and can be used to work out the
    // expected label ids after reading.
    s.id = "11111111-1111-4111-8111-111111111111";
    // The label id "x" is a dummy that must not come back: the reader derives scheme label ids
    // from id, language and text.
    for (const auto& [lang, text] : c.titles) s.pref_labels.emplace(lang, SkosValue{"x", text});
    auto back = parse_skos_to_collections(collection_to_skos_xml(s, kBase).value(), kBase);
    ASSERT_TRUE(back) << back.error();
    ASSERT_EQ(back->size(), 1u);
    std::map<std::string, std::string> got;
    for (const auto& [lang, v] : back->front().pref_labels) {
      got[lang] = v.value;
      EXPECT_EQ(v.id, generate_value_id(s.id, lang, v.value));
    }
    EXPECT_EQ(got, c.read);
  }
}

TEST(SkosReader, DocumentsEndToEnd) {
  const std::string doc = R"(<?xml version="1.0"?>
<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns:skos="http://www.w3.org/2004/02/skos/core#">
  <skos:Concept rdf:about="a"><skos:prefLabel xml:lang="EN-GB">Colour</skos:prefLabel>
    <skos:narrower><skos:Concept rdf:about="b"><skos:prefLabel>Red</skos:prefLabel></skos:Concept></skos:narrower>
  </skos:Concept>
  <skos:Concept><skos:prefLabel>blank</skos:prefLabel></skos:Concept>
</rdf:RDF>)";
  auto read = parse_skos_to_collections(doc, kBase);
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->size(), 1u);  // the scheme of loose concepts; the blank node is no concept
  // The relative names "a" and "b" are resolved against the base, which gives the same ids as
  // `id_of`. The tag "EN-GB" is stored in lower case, so a lookup has to use "en-gb".
  const SkosConcept& a = read->front().concepts.at(id_of("a"));
  EXPECT_EQ(a.pref_labels.at("en-gb").value, "Colour");
  // The nested element gives both the narrower link and the type of "b", so it is a child here and
  // not a second top concept.
  ASSERT_EQ(child_ids(a), std::vector<std::string>{id_of("b")});
  EXPECT_EQ(a.children->front().pref_labels.at("en").value, "Red");

  // A cut-off tag, an empty document and an IRI with a space are reported alike as RDF/XML parse
  // errors. Only the prefix is checked, which leaves the parser free to word the details.
  struct Case {
    std::string doc;
    const char* prefix;
  } errors[] = {
      {"<rdf:RDF", "RDF/XML parse error: "},
      {"", "RDF/XML parse error: "},
      {R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about="a b"/></rdf:RDF>)",
       "RDF/XML parse error: "},
  };
  for (const Case& c : errors) {
    auto got = parse_skos_to_collections(c.doc, kBase);
    ASSERT_FALSE(got) << c.doc;
    EXPECT_TRUE(got.error().starts_with(c.prefix)) << got.error();
  }
}

}  // namespace
