/*
 * Runs small RDF/XML documents through the parser and compares the collected triples with
 * hand-written N-Triples, or the reported error with an expected text. The graph and error cases
 * sit in tables: a wrapper adds the rdf:RDF root, parse_rdfxml gathers triples and error into one
 * result, and graphs are compared by isomorphism, not by blank node label. Two tests call the
 * parser with a callback of their own instead, to count triples or to throw from it. The other
 * tests drive the IRI, language tag, prefix scope and XML text helpers directly, and the last one
 * checks the isomorphism test on which the graph comparisons rest.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "rdf/iri.hpp"
#include "rdf/lang_tag.hpp"
#include "rdf/prefix_scope.hpp"
#include "rdf/xml_text.hpp"
#include "rdf_test_util.hpp"

namespace iri = brintel::rdf::iri;
namespace lang_tag = brintel::rdf::lang_tag;
namespace xml = brintel::rdf::xml;
using namespace brintel::test_rdf;
using brintel::rdf::PrefixScope;

namespace {

constexpr const char* kBase = "http://example.org/dir/doc.rdf";

std::string rdf(const std::string& body, const std::string& extra_ns = "") {
  // extra_ns is joined directly to a closing quote, so a caller has to begin it with a space.
  return "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns:ex=\"http://example.org/ns#\"" +
         extra_ns + ">\n" + body + "\n</rdf:RDF>";
}

// Looks for a substring in the value of subject, predicate and object; a literal's language or
// datatype is not searched. The inner loop goes over pointers so that no Term is copied.
bool contains(const std::vector<Triple>& g, std::string_view text) {
  for (const Triple& t : g)
    for (const Term* x : {&t.subject, &t.predicate, &t.object})
      if (x->value.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace

// ---- graphs ------------------------------------------------------------------

struct GraphCase {
  const char* name;
  // Owned as a string because documents are put together at run time by rdf() and by joining on a
  // DOCTYPE or an XML declaration; the other two fields point at literals.
  std::string doc;
  const char* expected;  // N-Triples
};

// The document of `c`, read against kBase, gives the graph of `c`.
void expect_graph(const GraphCase& c) {
  // Puts the case's name into each failure reported below, since the line number alone is the same
  // for every row of a table.
  SCOPED_TRACE(c.name);
  Collected got = parse_rdfxml(c.doc, kBase);
  // A failed ASSERT returns from this helper only, so the caller's loop still goes on to the next
  // case. The check also has to come first because a document that fails part way may already have
  // delivered some triples.
  ASSERT_FALSE(got.error) << *got.error;
  // Reading can fail on a mistyped expectation, so the result is checked before it is
  // dereferenced.
  auto expected = NTriplesReader::read(c.expected);
  ASSERT_TRUE(expected);
  // Labels such as _:a in the expected text are free names: they need only map one to one onto the
  // parser's blank nodes. Triple order does not count here; TriplesArriveInDocumentOrder covers
  // that.
  EXPECT_TRUE(Isomorphism::check(got.triples, *expected)) << "got:\n" << show(got.triples);
}

// Each row pairs one rule of the syntax with the full graph it must give, so an extra triple fails
// a case just as a missing one does.
TEST(RdfXml, DocumentsGiveTheirGraphs) {
  const GraphCase cases[] = {
      {"language tags are lower-cased",
       rdf(R"(<rdf:Description rdf:about="http://x/a" xml:lang="en-GB"><ex:p>colour</ex:p></rdf:Description>)"),
       R"(<http://x/a> <http://example.org/ns#p> "colour"@en-gb .)"},
      {"an empty xml:lang removes the inherited language",
       rdf(R"(<rdf:Description rdf:about="http://x/a" xml:lang="de"><ex:p xml:lang="">x</ex:p><ex:q>y</ex:q></rdf:Description>)"),
       R"(<http://x/a> <http://example.org/ns#p> "x" .
          <http://x/a> <http://example.org/ns#q> "y"@de .)"},
      {"a typed literal carries no language",
       rdf(R"(<rdf:Description rdf:about="http://x/a" xml:lang="en"><ex:n rdf:datatype="http://www.w3.org/2001/XMLSchema#integer">7</ex:n></rdf:Description>)"),
       R"(<http://x/a> <http://example.org/ns#n> "7"^^<http://www.w3.org/2001/XMLSchema#integer> .)"},
      {"property attributes take the element's language; rdf:type as attribute is an IRI",
       rdf(R"(<ex:C rdf:about="a" xml:lang="FR" ex:label="chat" rdf:type="#T"/>)"),
       R"(<http://example.org/dir/a> <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <http://example.org/ns#C> .
          <http://example.org/dir/a> <http://example.org/ns#label> "chat"@fr .
          <http://example.org/dir/a> <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <http://example.org/dir/doc.rdf#T> .)"},
      {"RDF attributes without a prefix, type among them",
       rdf(R"(<rdf:Description about="http://x/a" type="http://x/T"><ex:p resource="http://x/r"/><ex:q ID="s">v</ex:q></rdf:Description>)"),
       R"(<http://x/a> <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <http://x/T> .
          <http://x/a> <http://example.org/ns#p> <http://x/r> .
          <http://x/a> <http://example.org/ns#q> "v" .
          <http://example.org/dir/doc.rdf#s> <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <http://www.w3.org/1999/02/22-rdf-syntax-ns#Statement> .
          <http://example.org/dir/doc.rdf#s> <http://www.w3.org/1999/02/22-rdf-syntax-ns#subject> <http://x/a> .
          <http://example.org/dir/doc.rdf#s> <http://www.w3.org/1999/02/22-rdf-syntax-ns#predicate> <http://example.org/ns#q> .
          <http://example.org/dir/doc.rdf#s> <http://www.w3.org/1999/02/22-rdf-syntax-ns#object> "v" .)"},
      {"xml:base with a fragment resolves without it, and scopes to its element",
       rdf(R"(<rdf:Description xml:base="http://other.org/x/y#frag" rdf:about="z"><ex:p rdf:resource=""/></rdf:Description>
              <rdf:Description rdf:about="z"/>)"),
       R"(<http://other.org/x/z> <http://example.org/ns#p> <http://other.org/x/y> .)"},
      {"anonymous nodes and rdf:nodeID nodes stay distinct",
       rdf(R"(<rdf:Description rdf:nodeID="n1"><ex:p><rdf:Description/></ex:p></rdf:Description>
              <rdf:Description><ex:q rdf:nodeID="n1"/></rdf:Description>)"),
       R"(_:a <http://example.org/ns#p> _:b .
          _:c <http://example.org/ns#q> _:a .)"},
      {"internal entities of the document's DOCTYPE expand",
       "<!DOCTYPE rdf:RDF [<!ENTITY ex 'http://example.org/ns#'>]>" +
           rdf(R"(<rdf:Description rdf:about="&ex;a"><ex:p>&ex;</ex:p></rdf:Description>)"),
       R"(<http://example.org/ns#a> <http://example.org/ns#p> "http://example.org/ns#" .)"},
      {"an external DTD is not read, and the document still parses",
       "<!DOCTYPE rdf:RDF SYSTEM \"file:///etc/passwd\">" +
           rdf(R"(<rdf:Description rdf:about="http://x/a"><ex:p>v</ex:p></rdf:Description>)"),
       R"(<http://x/a> <http://example.org/ns#p> "v" .)"},
      {"the input is UTF-8 whatever the XML declaration names",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" +
           rdf("<rdf:Description rdf:about=\"http://x/caf\xC3\xA9\"><ex:p>\xC3\xA9t\xC3\xA9</ex:p></rdf:Description>"),
       "<http://x/caf\\u00E9> <http://example.org/ns#p> \"\\u00E9t\\u00E9\" ."},
      {"a node element may be the root",
       R"(<ex:C xmlns:ex="http://example.org/ns#" xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" rdf:about="http://x/a"/>)",
       R"(<http://x/a> <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <http://example.org/ns#C> .)"},
      {"an XML literal in exclusive canonical form",
       rdf(R"(<rdf:Description rdf:about="http://x/a"><ex:p rdf:parseType="Literal"><a b="2" a="1&quot;&#10;">x &amp; &lt; &gt;</a><?pi data?><!--dropped--><ex:e xmlns:u="http://u/" u:k="v"/></ex:p></rdf:Description>)"),
       R"(<http://x/a> <http://example.org/ns#p> "<a a=\"1&quot;&#xA;\" b=\"2\">x &amp; &lt; &gt;</a><?pi data?><ex:e xmlns:ex=\"http://example.org/ns#\" xmlns:u=\"http://u/\" u:k=\"v\"></ex:e>"^^<http://www.w3.org/1999/02/22-rdf-syntax-ns#XMLLiteral> .)"},
      {"rdf:li numbers per node, parseType Resource counting on its own",
       rdf(R"(<rdf:Seq rdf:about="http://x/s"><rdf:li>a</rdf:li><rdf:li rdf:parseType="Resource"><rdf:li>inner</rdf:li></rdf:li><rdf:li>c</rdf:li></rdf:Seq>)"),
       R"(<http://x/s> <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <http://www.w3.org/1999/02/22-rdf-syntax-ns#Seq> .
          <http://x/s> <http://www.w3.org/1999/02/22-rdf-syntax-ns#_1> "a" .
          <http://x/s> <http://www.w3.org/1999/02/22-rdf-syntax-ns#_2> _:r .
          _:r <http://www.w3.org/1999/02/22-rdf-syntax-ns#_1> "inner" .
          <http://x/s> <http://www.w3.org/1999/02/22-rdf-syntax-ns#_3> "c" .)"},
      {"an empty collection is rdf:nil",
       rdf(R"(<rdf:Description rdf:about="http://x/a"><ex:list rdf:parseType="Collection"/></rdf:Description>)"),
       R"(<http://x/a> <http://example.org/ns#list> <http://www.w3.org/1999/02/22-rdf-syntax-ns#nil> .)"},
  };
  for (const GraphCase& c : cases) expect_graph(c);
}

// Compares the exact sequence, which isomorphism would let pass in any order. Consumers that
// stream triples see a node's type first, then its properties as they occur.
TEST(RdfXml, TriplesArriveInDocumentOrder) {
  // The nested ex:D shows the order that matters: the triple linking a to b has to come before b's
  // own type and ex:r triples, so it cannot wait for the end tag of ex:q.
  std::string doc = rdf(R"(<ex:C rdf:about="http://x/a">
  <ex:p xml:lang="en">one</ex:p>
  <ex:q><ex:D rdf:about="http://x/b"><ex:r>two</ex:r></ex:D></ex:q>
  <ex:p xml:lang="en">three</ex:p>
</ex:C>)");
  Collected got = parse_rdfxml(doc, kBase);
  ASSERT_FALSE(got.error) << *got.error;
  std::vector<std::string> seen;
  // Joins the three values only, so the @en of "one" and "three" does not show up in the expected
  // strings.
  for (const Triple& t : got.triples) seen.push_back(t.subject.value + " " + t.predicate.value + " " + t.object.value);
  std::vector<std::string> expected{
      "http://x/a http://www.w3.org/1999/02/22-rdf-syntax-ns#type http://example.org/ns#C",
      "http://x/a http://example.org/ns#p one",
      "http://x/a http://example.org/ns#q http://x/b",
      "http://x/b http://www.w3.org/1999/02/22-rdf-syntax-ns#type http://example.org/ns#D",
      "http://x/b http://example.org/ns#r two",
      "http://x/a http://example.org/ns#p three",
  };
  // Vector equality checks count and position together, so a repeated, lost or moved triple fails.
  EXPECT_EQ(seen, expected);
}

// ---- errors ------------------------------------------------------------------

struct ErrorCase {
  const char* name;
  std::string doc;
  // BadDocumentsFailWithThePlace looks for this text inside the error, whereas
  // NamespacesReadAlikeOnEitherPath demands that it be the whole error.
  const char* message;  // expected to occur in the error
};

TEST(RdfXml, BadDocumentsFailWithThePlace) {
  const ErrorCase cases[] = {
      {"space in an IRI", rdf(R"(<rdf:Description rdf:about="http://x/a b"/>)"),
       "invalid IRI \"http://x/a b\" in rdf:about: character U+0020 (space) is not allowed in the path at line 2 "
       "column 1"},
      {"forbidden character in an IRI", rdf(R"(<rdf:Description rdf:about="http://x/{a}"/>)"),
       "character '{' is not allowed in the path"},
      {"bad scheme", rdf(R"(<rdf:Description><ex:p rdf:resource="1http://x/"/></rdf:Description>)"),
       "invalid IRI \"1http://x/\" in rdf:resource: invalid scheme at line 2 column 18"},
      {"bad percent-encoding", rdf(R"(<rdf:Description rdf:about="http://x/%zz"/>)"),
       "bad percent-encoding in the path"},
      {"bad host", rdf(R"(<rdf:Description rdf:about="http://[::g]/"/>)"), "invalid IP literal in the host"},
      {"bad datatype IRI", rdf(R"(<rdf:Description><ex:p rdf:datatype="http://x/^">1</ex:p></rdf:Description>)"),
       "in rdf:datatype"},
      {"bad xml:base", rdf(R"(<rdf:Description xml:base="http://x/ y/"/>)"), "in xml:base"},
      {"namespace that makes a bad predicate IRI",
       rdf(R"(<rdf:Description><bad:p xmlns:bad="http://x/a|"/></rdf:Description>)"), "from the name bad:p"},
      {"language tag with an underscore", rdf(R"(<rdf:Description xml:lang="en_US"/>)"),
       "xml:lang \"en_US\" is not a well-formed BCP 47 language tag at line 2 column 1"},
      {"language tag with an empty subtag",
       rdf(R"(<rdf:Description><ex:p xml:lang="en--gb">x</ex:p></rdf:Description>)"), "xml:lang \"en--gb\""},
      {"malformed XML", rdf("<rdf:Description>\n  <ex:p>x</ex:q></rdf:Description>"),
       "mismatched tag at line 3 column 12"},
      {"unbound prefix", rdf(R"(<no:Thing/>)"), "unbound prefix at line 2 column 1"},
      {"duplicate rdf:ID", rdf(R"(<rdf:Description rdf:ID="a"/><rdf:Description rdf:ID="a"/>)"),
       "rdf:ID \"a\" is used twice"},
      {"rdf:ID that is not an NCName", rdf(R"(<rdf:Description rdf:ID="1a"/>)"), "not an XML NCName"},
      {"text directly in a node element", rdf(R"(<rdf:Description>stray</rdf:Description>)"),
       "text is not allowed here"},
      {"two node elements in one property", rdf(R"(<rdf:Description><ex:p><ex:A/><ex:B/></ex:p></rdf:Description>)"),
       "holds one node element only"},
      {"text and a node element in one property", rdf(R"(<rdf:Description><ex:p>t<ex:A/></ex:p></rdf:Description>)"),
       "text or a node element, not both"},
      {"rdf:resource with text", rdf(R"(<rdf:Description><ex:p rdf:resource="http://x/">t</ex:p></rdf:Description>)"),
       "must be empty"},
      {"attribute without a namespace", rdf(R"(<rdf:Description about2="x"/>)"),
       "attribute \"about2\" has no namespace"},
      {"rdf:resource on a node element", rdf(R"(<rdf:Description rdf:resource="http://x/"/>)"),
       "rdf:resource is not allowed as an attribute of a node element at line 2 column 1"},
      {"parseType without a prefix on a node element", rdf(R"(<rdf:Description parseType="Resource"/>)"),
       "rdf:parseType is not allowed as an attribute of a node element"},
      {"rdf:about on a property element", rdf(R"(<rdf:Description><ex:p rdf:about="http://x/"/></rdf:Description>)"),
       "rdf:about is not allowed as an attribute of a property element at line 2 column 18"},
      {"rdf:li as an attribute", rdf(R"(<rdf:Description><ex:p rdf:li="x"/></rdf:Description>)"),
       "rdf:li is not allowed as an attribute of a property element"},
      {"element without a namespace", rdf(R"(<rdf:Description><p>x</p></rdf:Description>)"), "\"p\" has no namespace"},
      {"relative IRI with no base", rdf(R"(<rdf:Description rdf:about="a"/>)"), "no base IRI"},
      {"not UTF-8", rdf("<rdf:Description rdf:about=\"http://x/\xE9\"/>"), "not well-formed (invalid token)"},
      {"empty document", "", "no element found at line 1 column 1"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    Collected got = parse_rdfxml(c.doc, std::string_view(c.name) == "relative IRI with no base" ? "" : kBase);
    // Ends the whole test, not just this case, when a document parses without an error; the lines
    // below dereference it.
    ASSERT_TRUE(got.error);
    EXPECT_NE(got.error->find(c.message), std::string::npos) << *got.error;
    // Many rows give only an excerpt without a place, so the presence of one is checked for each
    // error separately.
    EXPECT_NE(got.error->find(" at line "), std::string::npos) << *got.error;
  }
}

// The parser splits plain names by namespace itself and hands any other
// document to expat's namespace processing; either way a document reads the
// same, faults included, and each triple reaches the sink once.
TEST(RdfXml, NamespacesReadAlikeOnEitherPath) {
  const GraphCase graphs[] = {
      {"a default namespace takes elements but not attributes, and can be undeclared",
       R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns="http://d/">
            <C rdf:about="http://x/a"><p>1</p><p resource="http://x/r"/><q xmlns="http://e/">2</q><ex:r xmlns:ex="http://f/" xmlns="" ex:s="3"/></C>
          </rdf:RDF>)",
       R"(<http://x/a> <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <http://d/C> .
          <http://x/a> <http://d/p> "1" .
          <http://x/a> <http://d/p> <http://x/r> .
          <http://x/a> <http://e/q> "2" .
          <http://x/a> <http://f/r> _:b .
          _:b <http://f/s> "3" .)"},
      {"a prefix declared again inside an element holds there only",
       rdf(R"(<rdf:Description rdf:about="http://x/a"><ex:p xmlns:ex="http://g/">1</ex:p><ex:p>2</ex:p></rdf:Description>)"),
       R"(<http://x/a> <http://g/p> "1" .
          <http://x/a> <http://example.org/ns#p> "2" .)"},
      {"declarations after a name on the same element hold for it",
       R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><ex:C rdf:about="http://x/a" ex:p="1" xmlns:ex="http://h/"/></rdf:RDF>)",
       R"(<http://x/a> <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <http://h/C> .
          <http://x/a> <http://h/p> "1" .)"},
      {"a name beyond ASCII",
       rdf("<rdf:Description "
           "rdf:about=\"http://x/a\"><ex:p>1</ex:p><ex:caf\xC3\xA9>2</ex:caf\xC3\xA9><ex:q>3</ex:q></rdf:Description>"),
       R"(<http://x/a> <http://example.org/ns#p> "1" .
          <http://x/a> <http://example.org/ns#caf\u00E9> "2" .
          <http://x/a> <http://example.org/ns#q> "3" .)"},
      {"a prefix hidden twice comes back level by level, the default namespace too",
       R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns:ex="http://1/" xmlns="http://d1/">
            <rdf:Description rdf:about="http://x/a">
              <ex:p rdf:parseType="Resource" xmlns:ex="http://2/" xmlns="http://d2/">
                <ex:q rdf:parseType="Resource" xmlns:ex="http://3/"><ex:r>3</ex:r><s>d2</s></ex:q>
                <ex:t>2</ex:t>
              </ex:p>
              <ex:v>1</ex:v><w>d1</w>
            </rdf:Description>
          </rdf:RDF>)",
       R"(<http://x/a> <http://2/p> _:p .
          _:p <http://3/q> _:q .
          _:q <http://3/r> "3" .
          _:q <http://d2/s> "d2" .
          _:p <http://2/t> "2" .
          <http://x/a> <http://1/v> "1" .
          <http://x/a> <http://d1/w> "d1" .)"},
      {"an XML literal declares each namespace where its use first needs it, again after it was hidden",
       rdf(R"(<rdf:Description rdf:about="http://x/a"><ex:p rdf:parseType="Literal"><ex:a xmlns:ex="http://1/"><ex:b xmlns:ex="http://2/" ex:k="v"/><ex:c/></ex:a><ex:d/></ex:p></rdf:Description>)"),
       R"(<http://x/a> <http://example.org/ns#p> "<ex:a xmlns:ex=\"http://1/\"><ex:b xmlns:ex=\"http://2/\" ex:k=\"v\"></ex:b><ex:c></ex:c></ex:a><ex:d xmlns:ex=\"http://example.org/ns#\"></ex:d>"^^<http://www.w3.org/1999/02/22-rdf-syntax-ns#XMLLiteral> .)"},
      {"a namespace declared by a default in the document type",
       R"(<!DOCTYPE rdf:RDF [<!ATTLIST rdf:Description xmlns:d CDATA "http://d/">]>)" +
           rdf(R"(<rdf:Description rdf:about="http://x/a"><d:p>1</d:p></rdf:Description>)"),
       R"(<http://x/a> <http://d/p> "1" .)"},
  };
  for (const GraphCase& c : graphs) expect_graph(c);
  // Expat's messages and places; the triples before the fault arrive once.
  const std::string a = R"(<rdf:Description rdf:about="http://x/a"><ex:p>1</ex:p></rdf:Description>)"
                        "\n";
  const ErrorCase errors[] = {
      {"two colons in a name", rdf(a + "<ex:a:b/>"), "not well-formed (invalid token) at line 3 column 6"},
      {"two prefixes of one namespace on one attribute name",
       rdf(a + R"(<rdf:Description xmlns:a="http://a/" xmlns:b="http://a/" a:x="1" b:x="2"/>)"),
       "duplicate attribute at line 3 column 1"},
      {"an undeclared prefix", rdf(a + R"(<rdf:Description xmlns:p=""/>)"),
       "must not undeclare prefix at line 3 column 1"},
      {"the xml prefix bound elsewhere", rdf(a + R"(<rdf:Description xmlns:xml="http://x/"/>)"),
       "reserved prefix (xml) must not be undeclared or bound to another namespace name at line 3 column 1"},
      {"the xmlns namespace bound", rdf(a + R"(<rdf:Description xmlns:ex="http://www.w3.org/2000/xmlns/"/>)"),
       "prefix must not be bound to one of the reserved namespace names at line 3 column 1"},
      {"a colon in a processing instruction's target", rdf(a + "<?a:b?>"),
       "not well-formed (invalid token) at line 3 column 4"},
      {"a colon in an entity name", rdf(a + "<rdf:Description><ex:p>&a:b;</ex:p></rdf:Description>"),
       "not well-formed (invalid token) at line 3 column 26"},
      {"an unbound prefix", rdf(a + "<no:Thing/>"), "unbound prefix at line 3 column 1"},
  };
  for (const ErrorCase& c : errors) {
    SCOPED_TRACE(c.name);
    Collected got = parse_rdfxml(c.doc, kBase);
    ASSERT_TRUE(got.error);
    // Full equality, unlike the excerpts above, so that wording and place cannot differ between
    // the two ways of reading names.
    EXPECT_EQ(*got.error, c.message);
    // Two triples would mean that the good description was delivered again when the document was
    // read a second time, none that it was lost. The check also guards the index below.
    ASSERT_EQ(got.triples.size(), 1u) << show(got.triples);
    EXPECT_EQ(got.triples[0].object.value, "1");
  }
}

// The bindings in scope answer each prefix's innermost binding however many
// there are, and give back hidden ones as scopes end.
TEST(PrefixScope, InnermostBindingsAndTheirEnd) {
  PrefixScope<int> scope;
  // Only the address of this variable matters: find has to hand back the same pointer that was
  // bound, or null where none was given.
  int data = 0;
  EXPECT_EQ(scope.find("a"), nullptr);
  constexpr int kPrefixes = 100000;
  // Binds p0 to p99999, enough that a lookup walking through the bindings one by one would be felt
  // in the running time, and enough to make any internal table grow.
  for (int i = 0; i < kPrefixes; ++i) scope.bind("p" + std::to_string(i), "http://n/" + std::to_string(i), &data);
  // The size serves as a mark: handing it to unbind_to later ends every binding made after this
  // point and keeps the earlier ones.
  const std::size_t outer = scope.size();
  scope.bind("", "http://d/", nullptr);
  scope.bind("p7", "http://inner/", &data);
  const std::size_t inner = scope.size();
  scope.bind("p7", "http://innermost/", nullptr);
  scope.bind("", "", nullptr);
  ASSERT_NE(scope.find("p7"), nullptr);
  EXPECT_EQ(scope.find("p7")->uri, "http://innermost/");
  EXPECT_EQ(scope.find("")->uri, "");
  EXPECT_EQ(scope.find("p99999")->uri, "http://n/99999");
  EXPECT_EQ(scope.find("p99999")->data, &data);
  // One past the last bound prefix, to show that a miss among many bindings still gives null and
  // not a near match.
  EXPECT_EQ(scope.find("p100000"), nullptr);
  // Ends the two newest bindings only, so p7 and the default namespace each step back one level
  // instead of disappearing.
  scope.unbind_to(inner);
  EXPECT_EQ(scope.find("p7")->uri, "http://inner/");
  EXPECT_EQ(scope.find("")->uri, "http://d/");
  scope.unbind_to(outer);
  EXPECT_EQ(scope.find("p7")->uri, "http://n/7");
  // The default namespace had no binding before the outer mark, so it is unbound again, while p7
  // returns to its first one.
  EXPECT_EQ(scope.find(""), nullptr);
  scope.unbind_to(0);
  EXPECT_EQ(scope.find("p7"), nullptr);
  EXPECT_EQ(scope.size(), 0u);
  // Binding a prefix anew after everything has ended must work and must not bring back an old URI.
  scope.bind("p7", "http://again/", nullptr);
  EXPECT_EQ(scope.find("p7")->uri, "http://again/");
}

// The body is empty, so no reference needs the base; the error has to come from checking the base
// itself. The three lack a scheme, hold a space in the path, and start the scheme with a digit. An
// empty base is another matter: it stands for no base and is reported only when a relative
// reference needs one.
TEST(RdfXml, BadBaseIriIsRefused) {
  for (const char* base : {"relative/path", "http://x/a b", "1x:y"}) {
    SCOPED_TRACE(base);
    Collected got = parse_rdfxml(rdf(""), base);
    ASSERT_TRUE(got.error);
    EXPECT_TRUE(got.error->starts_with("invalid base IRI")) << *got.error;
  }
}

// ---- safety ------------------------------------------------------------------

TEST(RdfXml, ExternalEntitiesAreNeverLoaded) {
  struct Case {
    const char* name;
    std::string doc;
    const char* message;
  };
  // The reference to ext is placed in literal text, so any content that did get loaded would end
  // up in a triple's object.
  const std::string body = R"(<rdf:Description rdf:about="http://x/a"><ex:p>&ext;</ex:p></rdf:Description>)";
  const Case cases[] = {
      {"external general entity", "<!DOCTYPE rdf:RDF [<!ENTITY ext SYSTEM \"file:///etc/passwd\">]>" + rdf(body),
       "external entity \"file:///etc/passwd\" is not loaded at line 2 column 47"},
      {"external general entity over the network",
       "<!DOCTYPE rdf:RDF [<!ENTITY ext SYSTEM \"http://127.0.0.1:9/x\">]>" + rdf(body),
       "external entity \"http://127.0.0.1:9/x\" is not loaded"},
      {"entity from an external parameter entity",
       "<!DOCTYPE rdf:RDF [<!ENTITY % p SYSTEM \"file:///etc/passwd\"> %p;]>" + rdf(body),
       "entity \"&ext;\" is not declared in the document (external DTDs are not read)"},
      {"entity from an external DTD", "<!DOCTYPE rdf:RDF SYSTEM \"file:///etc/passwd\">" + rdf(body),
       "entity \"&ext;\" is not declared in the document"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Collected got = parse_rdfxml(c.doc, kBase);
    ASSERT_TRUE(got.error);
    EXPECT_NE(got.error->find(c.message), std::string::npos) << *got.error;
    // A Unix passwd file normally has a line starting with "root:", so finding that text in a
    // triple would mean that the file's content had entered the graph.
    EXPECT_FALSE(contains(got.triples, "root:")) << show(got.triples);
  }
}

TEST(RdfXml, EntityExpansionBombIsRefused) {
  // l0 holds 3 characters and each further entity holds ten references to the one before. The
  // single &l10; would thus expand to 10 to the power of 10 copies of "lol", or 30 billion
  // characters, from a short document.
  std::string doc = "<!DOCTYPE rdf:RDF [<!ENTITY l0 \"lol\">";
  for (int i = 1; i <= 10; ++i)
    doc += "<!ENTITY l" + std::to_string(i) + " \"" + [&] {
      std::string refs;
      // Refers to the entity one level down: l1 consists of ten times &l0;, l2 of ten times &l1;,
      // and so on.
      for (int k = 0; k < 10; ++k) refs += "&l" + std::to_string(i - 1) + ";";
      return refs;
    }() + "\">";
  doc += "]>" + rdf(R"(<rdf:Description rdf:about="http://x/a"><ex:p>&l10;</ex:p></rdf:Description>)");
  Collected got = parse_rdfxml(doc, kBase);
  ASSERT_TRUE(got.error);
  // The word comes from expat's own message for breaching its limit on entity expansion, so a
  // failure for some other reason does not pass.
  EXPECT_NE(got.error->find("amplification"), std::string::npos) << *got.error;
  // The expansion sits in the only property, so stopping part way must not deliver a triple with a
  // truncated literal.
  EXPECT_TRUE(got.triples.empty());
}

TEST(RdfXml, DeepNestingUsesNoRecursion) {
  // Each level that took a stack frame would, at this depth, be likely to overflow the stack and
  // crash the test run, so the parser has to keep its nesting state on the heap.
  constexpr int kDepth = 100000;
  std::string open, close;
  for (int i = 0; i < kDepth; ++i) {
    open += "<ex:p rdf:parseType=\"Resource\">";
    close += "</ex:p>";
  }
  // The closing tags are identical, so joining them in loop order still closes the levels from the
  // inside out.
  std::string doc = rdf("<rdf:Description rdf:about=\"http://x/a\">" + open + close + "</rdf:Description>");
  std::size_t count = 0;
  // Counts in the callback instead of collecting, as the triples themselves are of no interest
  // here.
  auto r = brintel::rdf::rdfxml::parse(doc, kBase, [&](const Triple&) { ++count; });
  ASSERT_TRUE(r) << r.error();
  // Each ex:p links the node around it to a new blank node, which makes one triple per level; the
  // innermost one is empty and adds nothing.
  EXPECT_EQ(count, static_cast<std::size_t>(kDepth));
}

// The sink is the caller's code, so its exception has to come out with its own type instead of
// being turned into a parse error.
TEST(RdfXml, ExceptionFromTheSinkReachesTheCaller) {
  std::string doc = rdf(R"(<rdf:Description rdf:about="http://x/a"><ex:p>1</ex:p><ex:p>2</ex:p></rdf:Description>)");
  int calls = 0;
  EXPECT_THROW((void)brintel::rdf::rdfxml::parse(doc, kBase,
                                                 [&](const Triple&) {
                                                   ++calls;
                                                   throw std::runtime_error("stop");
                                                 }),
               std::runtime_error);
  // The document holds two triples, so the count stays at 1 only if parsing delivers nothing more
  // once the sink has thrown.
  EXPECT_EQ(calls, 1);
}

// ---- IRIs --------------------------------------------------------------------

TEST(Iri, ResolvesReferencesAsRfc3986Examples) {
  // RFC 3986 section 5.4: normal and abnormal examples.
  const char* base = "http://a/b/c/d;p?q";
  // Merging "../g" drops the base's last segment d;p and its query, leaving /b/c/, and the ".."
  // then removes c, which gives /b/g. Surplus ".." segments stop at the root, so "../../../../g"
  // still gives /g. Dot segments count in the path only: those behind "?" or "#" stay as written.
  // An empty reference keeps the base's query, "?y" replaces it, and "http:g" has a scheme of its
  // own and is not merged with the base.
  const std::pair<const char*, const char*> cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
  };
  for (auto [ref, expected] : cases) EXPECT_EQ(iri::resolve(base, ref), expected) << ref;
  // A base with an authority and an empty path; a base without a slash.
  EXPECT_EQ(iri::resolve("http://a", "g"), "http://a/g");
  // The base path x has no slash, so there is no directory part to keep and the reference replaces
  // it whole.
  EXPECT_EQ(iri::resolve("urn:x", "y"), "urn:y");
}

TEST(Iri, ChecksTheIriGrammar) {
  // Several refusals turn on one detail: a percent sign needs two hex digits, a port takes digits
  // only, an IPv6 address has at most eight groups, and a scheme starts with a letter and allows
  // no underscore. "no-scheme/path" and the empty text are fine as references but fail here
  // because an absolute IRI needs a scheme.
  const std::pair<const char*, bool> cases[] = {
      {"http://example.org/a?b=c#d", true},
      {"http://user:pw@example.org:8080/p", true},
      {"http://[2001:db8::1]/", true},
      {"http://[::ffff:192.0.2.1]/", true},
      {"http://[v7.x:y]/", true},
      {"urn:uuid:1b4e28ba-2fa1-11d2-883f-0016d3cca427", true},
      {"http://example.org/caf\xC3\xA9", true},
      {"http://example.org/?q=\xEE\x80\x80", true},  // private use: query only
      {"http://example.org/\xEE\x80\x80", false},
      {"http://example.org/a b", false},
      {"http://example.org/<a>", false},
      {"http://example.org/a\"b", false},
      {"http://example.org/a\\b", false},
      {"http://example.org/a^b", false},
      {"http://example.org/a`b", false},
      {"http://example.org/a|b", false},
      {"http://example.org/a%2", false},
      {"http://example.org:80a/", false},
      {"http://[::1/", false},
      {"http://[1:2:3:4:5:6:7:8:9]/", false},
      {"http://exa mple.org/", false},
      {"1http://x/", false},
      {"ht_tp://x/", false},
      {"http://example.org/\xC3", false},  // ill-formed UTF-8
      {"no-scheme/path", false},
      {"", false},
  };
  for (auto [text, ok] : cases) EXPECT_EQ(iri::check_absolute(text).has_value(), ok) << text;
  // Relative references
  EXPECT_TRUE(iri::check_reference("../a/b?c#d"));
  // An empty reference is valid and stands for the base document, as in the rdf:resource="" case
  // above.
  EXPECT_TRUE(iri::check_reference(""));
  // The text before the first colon reads as the scheme a, and the path b:c d then fails on its
  // space. Accepting relative references does not loosen the rules on characters.
  EXPECT_FALSE(iri::check_reference("a:b:c d"));
  EXPECT_FALSE(iri::check_reference("#frag ment"));
}

// The shortcut must never accept a text the full check refuses or that
// resolves to something else; what it declines still goes the long way.
TEST(Iri, PlainAbsoluteIrisSkipTheFullCheck) {
  const std::pair<const char*, bool> cases[] = {
      {"http://www.archesproject.org/b704c9e0-c1c2-4cce-9ea3-46e695a9f194", true},
      {"http://www.w3.org/2004/02/skos/core#Concept", true},
      {"http://example.org/a;b=c,d/e:f@g?h=i/j?k#l/m?n", true},
      {"urn:uuid:1b4e28ba-2fa1-11d2-883f-0016d3cca427", true},
      {"http://example.org", true},
      {"http:", true},
      {"file:///etc/x", true},
      {"http://example.org/a.b/..c/.d", true},
      {"http://example.org/a/./b", false},  // dot segments are removed by resolution
      {"http://example.org/a/..", false},
      {"urn:.", false},
      {"http://example.org/a%20b", false},  // percent-encoding, user, port, IP literal: full check
      {"http://user@example.org/", false},
      {"http://example.org:8080/", false},
      {"http://[::1]/", false},
      {"http://example.org/caf\xC3\xA9", false},  // non-ASCII: full check
      {"http://example.org/a b", false},
      {"http://example.org/a|b", false},
      {"http://example.org/a#b#c", false},
      {"http://exa mple.org/", false},
      {"ht_tp://x/", false},
      {"1http://x/", false},
      {"relative/path", false},
      {"/absolute-path", false},
      {"", false},
  };
  for (auto [text, plain] : cases) {
    EXPECT_EQ(iri::is_plain_absolute(text), plain) << text;
    // Declined texts may be valid or invalid, so nothing more can be asserted about them.
    if (!plain) continue;
    EXPECT_TRUE(iri::check_reference(text)) << text;
    EXPECT_TRUE(iri::check_absolute(text)) << text;
    // Resolution must return the text unchanged, since the shortcut skips it. The base has a path,
    // a query and a fragment, so that any part leaking into the result would show.
    EXPECT_EQ(iri::resolve("http://base.org/x/y?q#f", text), text);
  }
}

TEST(LangTag, ChecksBcp47WellFormedness) {
  // Well-formed concerns the shape of a tag, not whether its subtags are registered. A subtag has
  // at most 8 characters, and a singleton such as a or x needs something after it:
  // "en-a-bbb-x-ccc" passes, "en-a" and "en-x" do not. "de-419-DE" fails because 419 already fills
  // the place of the region, and "abcd-abc" because a three-letter extension may follow only a
  // language of two or three letters. "en-GB-oed" and "i-klingon" do not fit the general pattern
  // and pass as fixed entries of the grammar.
  const std::pair<const char*, bool> cases[] = {
      {"en", true},
      {"EN-gb", true},
      {"de-CH-1996", true},
      {"zh-Hant-TW", true},
      {"zh-yue-HK", true},
      {"sr-Latn-RS", true},
      {"es-419", true},
      {"sl-rozaj-biske", true},
      {"en-a-bbb-x-ccc", true},
      {"x-private", true},
      {"i-klingon", true},
      {"en-GB-oed", true},
      {"hy-Latn-IT-arevela", true},
      {"qaa-Qaaa-QM-x-southern", true},
      {"abcdefgh", true},
      {"", false},
      {"e", false},
      {"en_US", false},
      {"en-", false},
      {"-en", false},
      {"en--gb", false},
      {"abcdefghi", false},
      {"en-a", false},
      {"en-a-b", false},
      {"x", false},
      {"en-x", false},
      {"12", false},
      {"en-gb-123456789", false},
      {"en US", false},
      {"de-419-DE", false},
      {"abcd-abc", false},
  };
  for (auto [tag, ok] : cases) EXPECT_EQ(lang_tag::is_well_formed(tag), ok) << tag;
}

// The conformance test relies on this check; it must tell graphs apart.
TEST(XmlText, NamesAndWhiteSpace) {
  struct Case {
    // Some literals in the table are split in two because a hex escape takes in every hex digit
    // that follows: written in one piece, \xB7b would be read as a single escape and not as a byte
    // followed by the letter b.
    std::string text;
    bool ncname;
  } names[] = {
      {"a", true},
      {"_a-1.b", true},
      {"\xC3\xA9t\xC3\xA9", true},  // été
      {"a\xC2\xB7"
       "b",
       true},                      // a middle dot inside
      {"\xF0\x90\x80\x80", true},  // U+10000
      {"", false},
      {"1a", false},
      {"-a", false},
      {"a:b", false},
      {"a b", false},
      {"\xC2\xB7"
       "a",
       false},  // a middle dot cannot start
      {"\xE2\x80\xBF"
       "a",
       false},          // nor can U+203F
      {"\xC3", false},  // cut short: refused, not read past the end
  };
  for (const Case& c : names) EXPECT_EQ(xml::is_ncname(c.text), c.ncname) << c.text;

  // With no character to object to, the empty text counts as white space.
  EXPECT_TRUE(xml::all_xml_space(""));
  EXPECT_TRUE(xml::all_xml_space(" \t\r\n"));
  EXPECT_FALSE(xml::all_xml_space(" \xC2\xA0"));  // no-break space is not XML white space
  // The match is on the first three letters regardless of case, so longer names such as
  // xml-stylesheet are caught as well.
  for (std::string_view reserved : {"xml", "XmL", "xmlns", "xml-stylesheet"})
    EXPECT_TRUE(xml::starts_with_xml(reserved));
  // Covers texts shorter than the prefix, and "xml" that does not stand unbroken at the start.
  for (std::string_view free : {"xm", "axml", "x-ml", ""}) EXPECT_FALSE(xml::starts_with_xml(free));
}

TEST(XmlText, CanonicalEscapes) {
  // Holds the characters that text and attribute values treat differently, next to one escaped in
  // both, the carriage return, and one escaped in neither, the apostrophe.
  const std::string raw = "a&b<c>d\"e\tf\ng\rh'";
  // The functions append to what is there, so both strings must start out empty for the
  // comparisons below.
  std::string text, attr;
  xml::append_c14n_text(text, raw);
  xml::append_c14n_attr(attr, raw);
  EXPECT_EQ(text, "a&amp;b&lt;c&gt;d\"e\tf\ng&#xD;h'");
  // Quote, tab and line feed are escaped here but not in text: a bare quote would end the value,
  // and an XML parser reading the output again would turn a literal tab or line feed in an
  // attribute into a space. The > is escaped in text only.
  EXPECT_EQ(attr, "a&amp;b&lt;c>d&quot;e&#x9;f&#xA;g&#xD;h'");
}

// A check that answered yes too easily would let wrong graphs pass unnoticed in the tests above,
// so the pairs that must differ matter most here.
TEST(RdfTestUtil, IsomorphismMatchesBlankNodesOnly) {
  struct Case {
    const char* a;
    const char* b;
    bool iso;
  };
  // The second row needs a real mapping: both graphs have two triples and two blank nodes, each
  // node with one link in and one out. Mapping x to m forces y onto m as well, which is not one to
  // one, so a two-node cycle differs from two loops. In the third row the order is swapped and x
  // has to map to n. The others show that language, datatype and the number of blank nodes count.
  const Case cases[] = {
      {"_:x <http://p> _:y .\n_:y <http://p> _:x .", "_:m <http://p> _:n .\n_:n <http://p> _:m .", true},
      {"_:x <http://p> _:y .\n_:y <http://p> _:x .", "_:m <http://p> _:m .\n_:n <http://p> _:n .", false},
      {"_:x <http://p> \"a\" .\n_:y <http://p> \"b\" .", "_:m <http://p> \"b\" .\n_:n <http://p> \"a\" .", true},
      {"_:x <http://p> \"a\" .", "_:m <http://p> \"a\"@en .", false},
      {"<http://s> <http://p> _:x .\n<http://s> <http://p> _:y .", "<http://s> <http://p> _:m .", false},
      {"<http://s> <http://p> \"1\"^^<http://t> .", "<http://s> <http://p> \"1\" .", false},
  };
  for (const Case& c : cases) {
    auto a = NTriplesReader::read(c.a);
    auto b = NTriplesReader::read(c.b);
    // Both texts must be read before they are dereferenced; a typing error in a row would
    // otherwise look like a fault in the comparison.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(Isomorphism::check(*a, *b), c.iso) << c.a << "\n vs \n" << c.b;
  }
}
