/*
 * Builds small SKOS trees in memory and checks the XML the writer makes of them, mostly by
 * comparing whole documents byte for byte. The helpers assemble concepts and collections; each
 * tree then goes with a base IRI to collection_to_skos_xml or collections_to_skos_xml, whose
 * result holds either the text or an error. The expected strings fix element order, indentation
 * and escaping, so a change to the writer's layout has to be made here too.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "skos/tree.hpp"
#include "skos/writer.hpp"

namespace {

using namespace brintel::skos;

const std::string kHeader =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<rdf:RDF\n"
    "  xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"\n"
    "  xmlns:skos=\"http://www.w3.org/2004/02/skos/core#\"\n"
    "  xmlns:dcterms=\"http://purl.org/dc/terms/\"\n"
    "  xmlns:arches=\"http://localhost:8000/\"\n"
    ">\n";
const std::string kFooter = "</rdf:RDF>\n";
const std::string kSortOrder = "    <arches:sortorder rdf:datatype=\"http://www.w3.org/2001/XMLSchema#integer\">";

SkosValue val(std::string id, std::string v) { return SkosValue{std::move(id), std::move(v)}; }

// The trailing underscore keeps the name clear of the C++20 keyword. With no children given, the
// optional stays unset instead of holding an empty vector.
SkosConcept concept_(std::string id, std::vector<SkosConcept> children = {}) {
  SkosConcept c;
  c.id = std::move(id);
  if (!children.empty()) c.children = std::move(children);
  return c;
}

// Leaves node_type at its default, which is written as a skos:ConceptScheme; tests that want a
// skos:Collection set it afterwards.
SkosCollection scheme(std::string id) {
  SkosCollection c;
  c.id = std::move(id);
  return c;
}

// The id is copied out first, so that the key does not refer into the concept being moved from in
// the same call. A repeated id replaces the earlier concept.
void add(SkosCollection& c, SkosConcept k) {
  std::string id = k.id;
  c.concepts.insert_or_assign(id, std::move(k));
}

TEST(SkosWriter, ConceptSchemeDocument) {
  SkosCollection s = scheme("s1");
  // The titles come out as de, then en, though en is given first. In element text & and < are
  // escaped but double quotes stay as they are.
  s.pref_labels = {{"en", val("t1", "Materials & <Things>")}, {"de", val("t2", "Stoffe \"x\"")}};
  // Labels within one language keep their given order, so B stays ahead of A.
  s.alt_labels = {{"en", {val("a1", "B"), val("a2", "A")}}};
  s.scope_notes = {{"en", val("n1", "Note")}};
  SkosConcept stone = concept_("c2");
  stone.pref_labels = {{"en", val("v2", "Stone")}};
  stone.sort_order = -3;
  // A source that is set but empty still gives an empty dcterms:identifier; wood, whose source is
  // unset, gets none.
  stone.source = "";
  SkosConcept wood = concept_("c1");
  // A concept's own IRI replaces base plus id in rdf:about and in narrower links. Children still
  // sort by id: c1 comes before c2, although its IRI would sort after that of c2.
  wood.uri = "http://ex.org/wood?a=1&b='2'";
  SkosConcept top = concept_("c0", {stone, wood});
  top.source = "src<1>";
  add(s, top);
  const std::string want = kHeader +
                           "  <skos:ConceptScheme rdf:about=\"http://b/s1\">\n"
                           "    <dcterms:title xml:lang=\"de\">Stoffe \"x\"</dcterms:title>\n"
                           "    <dcterms:title xml:lang=\"en\">Materials &amp; &lt;Things&gt;</dcterms:title>\n"
                           "    <skos:altLabel xml:lang=\"en\">B</skos:altLabel>\n"
                           "    <skos:altLabel xml:lang=\"en\">A</skos:altLabel>\n"
                           "    <skos:scopeNote xml:lang=\"en\">Note</skos:scopeNote>\n"
                           "  </skos:ConceptScheme>\n"
                           "  <skos:Concept rdf:about=\"http://b/c0\">\n"
                           "    <skos:inScheme rdf:resource=\"http://b/s1\"/>\n"
                           "    <dcterms:identifier>src&lt;1&gt;</dcterms:identifier>\n"
                           "    <skos:narrower rdf:resource=\"http://ex.org/wood?a=1&amp;b=&apos;2&apos;\"/>\n"
                           "    <skos:narrower rdf:resource=\"http://b/c2\"/>\n"
                           "  </skos:Concept>\n"
                           "  <skos:Concept rdf:about=\"http://ex.org/wood?a=1&amp;b=&apos;2&apos;\">\n"
                           "    <skos:inScheme rdf:resource=\"http://b/s1\"/>\n"
                           "    <skos:broader rdf:resource=\"http://b/c0\"/>\n"
                           "  </skos:Concept>\n"
                           "  <skos:Concept rdf:about=\"http://b/c2\">\n"
                           "    <skos:inScheme rdf:resource=\"http://b/s1\"/>\n"
                           "    <skos:broader rdf:resource=\"http://b/c0\"/>\n"
                           "    <skos:prefLabel xml:lang=\"en\">Stone</skos:prefLabel>\n" +
                           kSortOrder +
                           "-3</arches:sortorder>\n"
                           "    <dcterms:identifier></dcterms:identifier>\n"
                           "  </skos:Concept>\n" +
                           kFooter;
  EXPECT_EQ(collection_to_skos_xml(s, "http://b/").value(), want);
}

TEST(SkosWriter, CollectionDocumentWithMembers) {
  SkosCollection c = scheme("k1");
  c.node_type = SkosNodeType::Collection;
  // An IRI that is set but empty is used as it stands: rdf:about is empty, not b/k1.
  c.uri = "";
  // A collection writes each label as a JSON object of id and value. JSON escaping comes first and
  // puts a backslash before the inner quotes; XML escaping then handles & and <.
  c.pref_labels = {{"en", val("red", "Red \"dark\" & <b>")}};
  c.alt_labels = {{"fr", {val("x", "Rouge")}}};
  c.scope_notes = {{"en", val("n", "N")}};
  // "c3" sits under two parents: two members, two elements, each with its own broader.
  SkosConcept shared = concept_("c3");
  // Zero counts as a set sort order and is written; an unset one, as on c1, is left out.
  shared.sort_order = 0;
  add(c, concept_("c2", {shared}));
  add(c, concept_("c1", {shared}));
  // Members are listed by id across the whole tree (c1, c2, c3, c3), while the concept elements
  // follow it depth first (c1, c3, c2, c3). Unlike in a scheme, the concepts carry no inScheme.
  const std::string want = kHeader +
                           "  <skos:Collection rdf:about=\"\">\n"
                           "    <skos:prefLabel xml:lang=\"en\">{\"id\":\"red\",\"value\":\"Red \\\"dark\\\" &amp; "
                           "&lt;b&gt;\"}</skos:prefLabel>\n"
                           "    <skos:altLabel xml:lang=\"fr\">{\"id\":\"x\",\"value\":\"Rouge\"}</skos:altLabel>\n"
                           "    <skos:scopeNote xml:lang=\"en\">{\"id\":\"n\",\"value\":\"N\"}</skos:scopeNote>\n"
                           "    <skos:member>\n      <skos:Concept rdf:about=\"b/c1\"/>\n    </skos:member>\n"
                           "    <skos:member>\n      <skos:Concept rdf:about=\"b/c2\"/>\n    </skos:member>\n"
                           "    <skos:member>\n      <skos:Concept rdf:about=\"b/c3\"/>\n    </skos:member>\n"
                           "    <skos:member>\n      <skos:Concept rdf:about=\"b/c3\"/>\n    </skos:member>\n"
                           "  </skos:Collection>\n"
                           "  <skos:Concept rdf:about=\"b/c1\">\n"
                           "    <skos:narrower rdf:resource=\"b/c3\"/>\n"
                           "  </skos:Concept>\n"
                           "  <skos:Concept rdf:about=\"b/c3\">\n"
                           "    <skos:broader rdf:resource=\"b/c1\"/>\n" +
                           kSortOrder +
                           "0</arches:sortorder>\n"
                           "  </skos:Concept>\n"
                           "  <skos:Concept rdf:about=\"b/c2\">\n"
                           "    <skos:narrower rdf:resource=\"b/c3\"/>\n"
                           "  </skos:Concept>\n"
                           "  <skos:Concept rdf:about=\"b/c3\">\n"
                           "    <skos:broader rdf:resource=\"b/c2\"/>\n" +
                           kSortOrder +
                           "0</arches:sortorder>\n"
                           "  </skos:Concept>\n" +
                           kFooter;
  EXPECT_EQ(collection_to_skos_xml(c, "b/").value(), want);
}

TEST(SkosWriter, DocumentsOfSeveralOrNoCollections) {
  SkosCollection s = scheme("s");
  SkosCollection k = scheme("k");
  k.node_type = SkosNodeType::Collection;
  const std::string scheme_block = "  <skos:ConceptScheme rdf:about=\"x:s\">\n  </skos:ConceptScheme>\n";
  const std::string collection_block = "  <skos:Collection rdf:about=\"x:k\">\n  </skos:Collection>\n";
  struct Case {
    std::vector<SkosCollection> in;
    std::string body;
  } cases[] = {
      {{}, ""},
      {{s}, scheme_block},
      {{k}, collection_block},
      {{k, s}, collection_block + scheme_block},
  };
  // The blocks follow the order of the input, so k stays ahead of s, inside a single header and
  // footer.
  for (const Case& c : cases) EXPECT_EQ(collections_to_skos_xml(c.in, "x:").value(), kHeader + c.body + kFooter);
  EXPECT_EQ(collections_to_skos_xml({s}, "x:").value(), collection_to_skos_xml(s, "x:").value());
}

TEST(SkosWriter, OrderingOfLanguagesTopConceptsAndChildren) {
  SkosCollection s = scheme("s");
  // Ids compare by byte, so capitals come before small letters: B (0x42), a (0x61), b (0x62).
  // Ignoring case would put a first.
  SkosConcept top = concept_("t", {concept_("b"), concept_("B"), concept_("a")});
  top.pref_labels = {{"en", val("1", "e")}, {"EN", val("2", "E")}, {"de", val("3", "d")}, {"en-GB", val("4", "g")}};
  add(s, top);
  add(s, concept_("A"));
  // A map key that differs from its concept's id: concepts are ordered by id.
  s.concepts.insert_or_assign("0", concept_("z"));
  const std::string xml = collection_to_skos_xml(s, "").value();
  // Finds the first occurrence. The npos check matters because npos is the largest size, so a
  // missing second needle would otherwise satisfy EXPECT_LT.
  auto pos = [&](const std::string& needle) {
    auto p = xml.find(needle);
    EXPECT_NE(p, std::string::npos) << needle;
    return p;
  };
  EXPECT_LT(pos("xml:lang=\"EN\""), pos("xml:lang=\"de\""));
  // The closing quote in the needle keeps en from matching en-GB.
  EXPECT_LT(pos("xml:lang=\"de\""), pos("xml:lang=\"en\""));
  EXPECT_LT(pos("xml:lang=\"en\""), pos("xml:lang=\"en-GB\""));
  EXPECT_LT(pos("rdf:about=\"A\""), pos("rdf:about=\"t\""));
  EXPECT_LT(pos("rdf:about=\"t\""), pos("rdf:about=\"z\""));
  EXPECT_LT(pos("narrower rdf:resource=\"B\""), pos("narrower rdf:resource=\"a\""));
  EXPECT_LT(pos("narrower rdf:resource=\"a\""), pos("narrower rdf:resource=\"b\""));
  EXPECT_LT(pos("rdf:about=\"B\""), pos("rdf:about=\"a\""));
  EXPECT_LT(pos("rdf:about=\"a\""), pos("rdf:about=\"b\""));
}

// Attribute values also escape both kinds of quote, which element content leaves alone. An entity
// already in the input is escaped again, so either function must be applied just once, to raw
// text.
TEST(SkosWriter, Escaping) {
  struct Case {
    const char* in;
    const char* attribute;
    const char* content;
  } cases[] = {
      {"", "", ""},
      {"plain \xC3\xA9\x01", "plain \xC3\xA9\x01", "plain \xC3\xA9\x01"},
      {"a&b<c>d", "a&amp;b&lt;c&gt;d", "a&amp;b&lt;c&gt;d"},
      {"\"q\" 'a'", "&quot;q&quot; &apos;a&apos;", "\"q\" 'a'"},
      {"&amp;", "&amp;amp;", "&amp;amp;"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(xml_escape(c.in), c.attribute) << c.in;
    EXPECT_EQ(xml_escape_content(c.in), c.content) << c.in;
  }
}

TEST(SkosWriter, TreesDeeperThanTheReadersTakeAreRefused) {
  // A chain as deep as the limit is written whole; one far deeper than any
  // call stack would take if walked recursively is refused, naming the first
  // concept past the limit (by its id, as it has no IRI).
  constexpr int kDepth = 100000;
  SkosCollection s = scheme("s");
  SkosConcept root = concept_("c0");
  SkosConcept* tip = &root;
  // Each vector gets a single child and does not grow again, so tip stays valid. Concept number i
  // ends up at level i + 1, which puts c61 at level 62.
  for (int i = 1; i < kDepth; ++i) {
    tip->children.emplace().push_back(concept_("c" + std::to_string(i)));
    tip = &tip->children->front();
  }
  add(s, std::move(root));
  auto xml = collection_to_skos_xml(s, "u:");
  ASSERT_FALSE(xml);
  EXPECT_EQ(xml.error(), "Concept hierarchy is deeper than the limit of 61 levels: concept 'c61' would be at level 62");
  // (Moved, not copied: copying a chain this deep would recurse.)
  std::vector<SkosCollection> both;
  both.push_back(scheme("t"));
  both.push_back(std::move(s));
  EXPECT_EQ(collections_to_skos_xml(both, "u:").error(), xml.error());
  s = std::move(both.back());
  // Cut below the limit, the chain is written to its last concept.
  tip = &s.concepts.at("c0");
  // Starts at c0, level 1, and takes 60 steps to reach c60 at level 61, the deepest allowed.
  for (std::size_t level = 1; level < brintel::skos::kMaxTreeDepth; ++level) tip = &tip->children->front();
  std::optional<std::vector<SkosConcept>> below = std::move(tip->children);
  // Moving from an optional leaves it holding a moved-from vector; the reset makes c60 a true
  // leaf.
  tip->children.reset();
  xml = collection_to_skos_xml(s, "u:");
  ASSERT_TRUE(xml) << xml.error();
  // c60 has a broader but no narrower link, and the footer directly after it shows that it is the
  // last concept written.
  EXPECT_NE(xml->find("<skos:Concept rdf:about=\"u:c60\">\n    <skos:inScheme rdf:resource=\"u:s\"/>\n"
                      "    <skos:broader rdf:resource=\"u:c59\"/>\n  </skos:Concept>\n</rdf:RDF>\n"),
            std::string::npos);
  // Joins the cut part on again so that the loop below takes apart the whole chain; left where it
  // is, it would be destroyed recursively.
  tip->children = std::move(below);
  // Take the chain apart level by level, so that its destruction does not recurse either.
  std::optional<std::vector<SkosConcept>> rest = std::move(s.concepts.at("c0").children);
  while (rest) {
    // The next level is detached before this one goes out of scope, so one concept is destroyed at
    // a time. The last concept has no children, which leaves rest unset and ends the loop.
    std::optional<std::vector<SkosConcept>> level = std::move(rest);
    rest = std::move(level->front().children);
  }
}

}  // namespace
