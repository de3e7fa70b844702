// The W3C RDF 1.1 XML test suite: every evaluation test must give a graph
// isomorphic to its expected N-Triples, every negative syntax test must be
// rejected. The manifest is read with a small reader for the Turtle it uses.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "corpus.hpp"
#include "rdf/iri.hpp"
#include "rdf_test_util.hpp"

namespace fs = std::filesystem;
namespace iri = brintel::rdf::iri;
using namespace brintel::test_rdf;

namespace {

// Base for every `<...>` in the manifest. A relative `<x/y.rdf>` resolves to `kSuiteBase` followed
// by `x/y.rdf`, the form that `local_file` maps back to disk.
constexpr std::string_view kManifestIri = "https://w3c.github.io/rdf-tests/rdf/rdf11/rdf-xml/manifest.ttl";
constexpr std::string_view kSuiteBase = "https://w3c.github.io/rdf-tests/rdf/rdf11/rdf-xml/";

using brintel::test::slurp;

// The Turtle of the manifest: @prefix lines, IRIs, prefixed names, "a",
// short and long strings, ';' ',' '.' and collections. Statements become
// subject -> predicate -> objects (collections are skipped).
class ManifestReader {
 public:
  using Objects = std::multimap<std::string, std::string>;

  // Keeps only a view, so the text must outlive the reader.
  explicit ManifestReader(std::string_view text) : s_(text) {}

  // Pulls tokens until `next` returns an empty one. The outer loop takes one statement per turn,
  // the middle loop one predicate, the inner loop one object. The multimap keeps all objects of a
  // repeated predicate, and a subject that appears in several statements gathers them under one
  // key.
  std::map<std::string, Objects> read() {
    std::map<std::string, Objects> out;
    while (true) {
      std::string tok = next();
      if (tok.empty()) break;
      if (tok == "@prefix") {
        std::string name = next();
        std::string value = next();
        // The name token still ends in its colon, so `rdf:` is stored as `rdf`, and a bare `:` as
        // the empty prefix. The value goes through `expand` to lose its angle brackets and become
        // absolute.
        prefixes_[name.substr(0, name.size() - 1)] = expand(value);
        next();  // "."
        continue;
      }
      std::string subject = expand(tok);
      while (true) {
        std::string pred = expand(next());
        while (true) {
          std::string obj = next();
          if (obj == "(") {
            // Members are read and dropped up to the closing bracket. The separator after it is
            // then handled as after any other object.
            while (next() != ")") {
            }
          } else {
            out[subject].emplace(pred, expand(obj));
          }
          std::string sep = next();
          if (sep == ",") continue;
          if (sep == ";") break;
          // The dot has to leave both the object and the predicate loop, which a single `break`
          // cannot do.
          if (sep == ".") goto statement_done;
          ADD_FAILURE() << "manifest: unexpected token " << sep;
          return out;
        }
        // A ';' may end the predicate list before the '.'.
        if (peek_char() == '.') {
          // Peeking left the dot unread. It is consumed here so that the next statement starts at
          // its subject.
          next();
          break;
        }
      }
    statement_done:;
    }
    return out;
  }

 private:
  char peek_char() {
    skip();
    return i_ < s_.size() ? s_[i_] : '\0';
  }
  // Runs only between tokens, so a `#` inside an IRI or a string is not taken for a comment:
  // `next` reads those as a whole.
  void skip() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == '#') {
        while (i_ < s_.size() && s_[i_] != '\n') ++i_;
      } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++i_;
      } else {
        break;
      }
    }
  }
  // Returns the token as written, with its brackets or quotes, because `expand` tells the kinds
  // apart by the first character. An empty result means the end of the text.
  std::string next() {
    skip();
    if (i_ >= s_.size()) return {};
    char c = s_[i_];
    std::size_t start = i_;
    // Moves behind a closing delimiter of `len` characters found at `end`. If there is none, the
    // rest of the text becomes the token.
    auto past = [this](std::size_t end, std::size_t len) {
      i_ = end == std::string_view::npos ? s_.size() : end + len;
    };
    if (c == '<') {
      past(s_.find('>', i_), 1);
    } else if (s_.substr(i_).starts_with("\"\"\"")) {
      // The long form is tested before the short one, which would read the opening `"""` as an
      // empty string followed by a new quote. The search starts behind those three characters.
      past(s_.find("\"\"\"", i_ + 3), 3);
    } else if (c == '"') {
      ++i_;
      while (i_ < s_.size() && s_[i_] != '"') i_ += s_[i_] == '\\' ? 2 : 1;
      // Steps over the closing quote. A backslash as the last character makes the loop jump one
      // past the end, so the position is clamped.
      i_ = std::min(i_ + 1, s_.size());
    } else if (c == ';' || c == ',' || c == '.' || c == '(' || c == ')') {
      ++i_;
    } else {
      // A dot ends the word only before white space or the end of the text: `ex:a.b .` gives
      // `ex:a.b` and then `.`, and `ex:a.` followed by a newline splits the same way.
      while (i_ < s_.size() && !std::isspace(static_cast<unsigned char>(s_[i_])) && s_[i_] != ';' && s_[i_] != ',' &&
             s_[i_] != ')' &&
             !(s_[i_] == '.' && (i_ + 1 >= s_.size() || std::isspace(static_cast<unsigned char>(s_[i_ + 1])))))
        ++i_;
    }
    return std::string(s_.substr(start, i_ - start));
  }
  // Gives IRIs and prefixed names one absolute spelling, so that `suite_tests` can look predicates
  // up by full IRI. Strings keep their quotes, and a word with no known prefix, such as a number,
  // comes back unchanged.
  std::string expand(const std::string& tok) {
    if (tok == "a") return "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";
    if (tok.starts_with("<")) return iri::resolve(kManifestIri, tok.substr(1, tok.size() - 2));
    if (tok.starts_with("\"")) return tok;
    std::size_t colon = tok.find(':');
    if (colon != std::string::npos) {
      auto it = prefixes_.find(tok.substr(0, colon));
      if (it != prefixes_.end()) return it->second + tok.substr(colon + 1);
    }
    return tok;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::map<std::string, std::string> prefixes_;
};

struct SuiteTest {
  std::string name;
  std::string action;  // IRI; also the base IRI of the test
  std::string result;  // IRI of the expected N-Triples (evaluation tests)
};

// Picks the manifest entries of one test type, in the order of their subject IRIs because the
// reader returns a sorted map. Empty manifest text gives an empty list, which both tests treat as
// a failure.
std::vector<SuiteTest> suite_tests(const fs::path& dir, std::string_view type_local) {
  std::vector<SuiteTest> out;
  std::string text = slurp(dir / "manifest.ttl");
  if (text.empty()) return out;
  const std::string rdf_type = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";
  const std::string mf = "http://www.w3.org/2001/sw/DataAccess/tests/test-manifest#";
  const std::string wanted = "http://www.w3.org/ns/rdftest#" + std::string(type_local);
  for (auto& [subject, objects] : ManifestReader(text).read()) {
    bool match = false;
    // A subject may carry several types; one match is enough.
    for (auto [it, end] = objects.equal_range(rdf_type); it != end; ++it) match |= it->second == wanted;
    if (!match) continue;
    SuiteTest t;
    // Without a `#`, `find` gives `npos`, and adding one wraps to 0, so the whole subject becomes
    // the name.
    t.name = subject.substr(subject.find('#') + 1);
    if (auto it = objects.find(mf + "action"); it != objects.end()) t.action = it->second;
    if (auto it = objects.find(mf + "result"); it != objects.end()) t.result = it->second;
    out.push_back(std::move(t));
  }
  return out;
}

// Swaps the suite's base IRI for the corpus directory. An IRI outside the suite is reported as a
// test failure with its text.
fs::path local_file(const fs::path& dir, const std::string& iri_text) {
  EXPECT_TRUE(iri_text.starts_with(kSuiteBase)) << iri_text;
  return dir / iri_text.substr(kSuiteBase.size());
}

}  // namespace

TEST(RdfXmlW3c, EvaluationTestsGiveTheExpectedGraph) {
  BRINTEL_CORPUS_OR_SKIP(dir, "w3c-rdf11-xml");
  auto tests = suite_tests(dir, "TestXMLEval");
  ASSERT_FALSE(tests.empty());
  std::vector<std::string> failed;
  for (const SuiteTest& t : tests) {
    SCOPED_TRACE(t.name);
    // The document is parsed with its published IRI as base, not its local path, since the
    // expected triples contain IRIs resolved against it.
    Collected got = parse_rdfxml(slurp(local_file(dir, t.action)), t.action);
    std::string nt_error;
    auto expected = NTriplesReader::read(slurp(local_file(dir, t.result)), &nt_error);
    // Unreadable expected output ends the whole test, while a rejected or differing document is
    // recorded and the loop goes on to the next one.
    ASSERT_TRUE(expected) << t.result << ": " << nt_error;
    if (got.error) {
      ADD_FAILURE() << t.name << ": rejected: " << *got.error;
      failed.push_back(t.name);
      continue;
    }
    // Blank node labels are arbitrary, so the graphs are compared up to renaming rather than
    // triple by triple.
    if (!Isomorphism::check(got.triples, *expected)) {
      ADD_FAILURE() << t.name << ": graph differs\nexpected:\n" << show(*expected) << "got:\n" << show(got.triples);
      failed.push_back(t.name);
    }
  }
  std::cout << "W3C RDF/XML evaluation tests: " << tests.size() - failed.size() << " of " << tests.size() << " pass\n";
}

TEST(RdfXmlW3c, NegativeSyntaxTestsAreRejected) {
  BRINTEL_CORPUS_OR_SKIP(dir, "w3c-rdf11-xml");
  auto tests = suite_tests(dir, "TestXMLNegativeSyntax");
  ASSERT_FALSE(tests.empty());
  std::size_t rejected = 0;
  for (const SuiteTest& t : tests) {
    Collected got = parse_rdfxml(slurp(local_file(dir, t.action)), t.action);
    if (got.error) {
      ++rejected;
      // Every message names its place.
      EXPECT_NE(got.error->find(" at line "), std::string::npos) << t.name << ": " << *got.error;
    } else {
      ADD_FAILURE() << t.name << ": accepted, giving\n" << show(got.triples);
    }
  }
  std::cout << "W3C RDF/XML negative syntax tests: " << rejected << " of " << tests.size() << " rejected\n";
}
