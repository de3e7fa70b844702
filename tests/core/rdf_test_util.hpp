// Test helpers for RDF: an N-Triples reader, a collector for the RDF/XML
// parser's output and a graph isomorphism check with blank nodes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "rdf/rdfxml.hpp"

namespace brintel::test_rdf {

using rdf::Term;
using rdf::TermKind;
using rdf::Triple;

// Turns N-Triples text into triples, gathers those the RDF/XML parser reports, and compares two
// such lists as graphs. NTriplesReader walks the text with one cursor and writes numeric escapes
// through append_utf8; parse_rdfxml yields the same Triple type, so both results can go to
// Isomorphism::check or be printed by show. The comparison turns each term into a tagged string,
// narrows the possible blank node pairs by colour and then searches for a mapping, so blank labels
// need not agree.
inline void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // For U+00E9 the lead byte is 0xC0 | 3 = 0xC3 and the next is 0x80 | 0x29 = 0xA9; each further
    // byte carries six bits.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Reads N-Triples; returns nullopt on a syntax error (with `error` set).
// Language tags are lower-cased; "^^xsd:string" reads as a plain literal.
class NTriplesReader {
 public:
  // Stops at the first error and returns no triples at all, not those read so far. The byte in the
  // message is where the cursor stopped, which may lie past the start of the bad term. Between
  // terms only spaces and tabs are skipped, so a statement must stand on one line.
  static std::optional<std::vector<Triple>> read(std::string_view text, std::string* error = nullptr) {
    NTriplesReader r(text);
    std::vector<Triple> out;
    while (true) {
      r.skip_blank_and_comments();
      if (r.i_ >= r.s_.size()) break;
      Triple t;
      if (!r.term(t.subject) || !r.term(t.predicate) || !r.term(t.object) || !r.expect('.')) {
        if (error) *error = "N-Triples syntax error at byte " + std::to_string(r.i_);
        return std::nullopt;
      }
      out.push_back(std::move(t));
    }
    return out;
  }

 private:
  explicit NTriplesReader(std::string_view s) : s_(s) {}

  void skip_ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
  }
  void skip_blank_and_comments() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++i_;
      } else if (c == '#') {
        while (i_ < s_.size() && s_[i_] != '\n') ++i_;
      } else {
        break;
      }
    }
  }
  bool expect(char c) {
    skip_ws();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  // Reads exactly n digits and moves past them; "00E9" gives 14 * 16 + 9 = 233. With n at most 8
  // the value fits in 32 bits.
  bool hex(int n, std::uint32_t& out) {
    out = 0;
    for (int k = 0; k < n; ++k) {
      if (i_ >= s_.size()) return false;
      char c = s_[i_++];
      int v = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (v < 0) return false;
      out = out * 16 + static_cast<std::uint32_t>(v);
    }
    return true;
  }
  // Starts just after the opening delimiter and also consumes the closing one. An escaped quote
  // does not end a literal, because the character after a backslash is taken before the loop tests
  // for the end again.
  bool escaped(std::string& out, char end) {
    while (i_ < s_.size() && s_[i_] != end) {
      char c = s_[i_++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) return false;
      char e = s_[i_++];
      std::uint32_t cp = 0;
      switch (e) {
        case 'u':
          if (!hex(4, cp)) return false;
          append_utf8(out, cp);
          break;
        case 'U':
          if (!hex(8, cp)) return false;
          append_utf8(out, cp);
          break;
        case 't':
          out += '\t';
          break;
        case 'b':
          out += '\b';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 'f':
          out += '\f';
          break;
        case '"':
          out += '"';
          break;
        case '\'':
          out += '\'';
          break;
        case '\\':
          out += '\\';
          break;
        default:
          return false;
      }
    }
    if (i_ >= s_.size()) return false;
    ++i_;
    return true;
  }
  // Appends to the fields of t, so t must be fresh, as read makes it for each statement.
  bool term(Term& t) {
    skip_ws();
    if (i_ >= s_.size()) return false;
    if (s_[i_] == '<') {
      ++i_;
      t.kind = TermKind::Iri;
      return escaped(t.value, '>');
    }
    if (s_.substr(i_).starts_with("_:")) {
      i_ += 2;
      t.kind = TermKind::Blank;
      while (i_ < s_.size() && s_[i_] != ' ' && s_[i_] != '\t' && s_[i_] != '.') t.value += s_[i_++];
      // A label may hold dots, but not end with one.
      return !t.value.empty();
    }
    if (s_[i_] == '"') {
      ++i_;
      t.kind = TermKind::Literal;
      if (!escaped(t.value, '"')) return false;
      if (i_ < s_.size() && s_[i_] == '@') {
        ++i_;
        while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '-'))
          t.language += static_cast<char>(std::tolower(static_cast<unsigned char>(s_[i_++])));
      } else if (s_.substr(i_).starts_with("^^<")) {
        i_ += 3;
        if (!escaped(t.datatype, '>')) return false;
        // Isomorphism compares datatypes too, so without this a typed and a plain string literal
        // would count as different.
        if (t.datatype == "http://www.w3.org/2001/XMLSchema#string") t.datatype.clear();
      }
      return true;
    }
    return false;
  }

  // Only a view: the text must live until read returns, while the triples own their strings.
  std::string_view s_;
  std::size_t i_ = 0;
};

// Collects the parser's triples.
struct Collected {
  std::vector<Triple> triples;
  std::optional<std::string> error;
};

// Triples reported before a failure stay in the result beside the error.
inline Collected parse_rdfxml(std::string_view doc, std::string_view base) {
  Collected c;
  auto r = rdf::rdfxml::parse(doc, base, [&c](const Triple& t) { c.triples.push_back(t); });
  if (!r) c.error = r.error();
  return c;
}

// N-Triples-like text of a term, for messages.
inline std::string show(const Term& t) {
  switch (t.kind) {
    case TermKind::Iri:
      return "<" + t.value + ">";
    case TermKind::Blank:
      return "_:" + t.value;
    case TermKind::Literal: {
      std::string s = "\"";
      for (char c : t.value) {
        if (c == '\n')
          s += "\\n";
        else if (c == '"')
          s += "\\\"";
        else if (c == '\\')
          s += "\\\\";
        else
          s += c;
      }
      s += '"';
      if (!t.language.empty()) s += "@" + t.language;
      if (!t.datatype.empty()) s += "^^<" + t.datatype + ">";
      return s;
    }
  }
  return "";
}

// Sorted lines make two listings comparable whatever order the triples came in; duplicates are
// kept.
inline std::string show(const std::vector<Triple>& g) {
  std::vector<std::string> lines;
  for (const Triple& t : g) lines.push_back(show(t.subject) + " " + show(t.predicate) + " " + show(t.object) + " .");
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (auto& l : lines) out += l + "\n";
  return out;
}

// Graph isomorphism under a bijection of blank nodes (graphs as sets).
class Isomorphism {
 public:
  static bool check(const std::vector<Triple>& a, const std::vector<Triple>& b) {
    Isomorphism iso(a, b);
    return iso.run();
  }

 private:
  using Key = std::tuple<std::string, std::string, std::string>;

  // The first letter keeps an IRI and a blank node of the same text apart, and blank() relies on
  // it. The zero bytes separate a literal's parts: "xen" without a language differs from "x"
  // tagged en.
  static std::string key(const Term& t) {
    switch (t.kind) {
      case TermKind::Iri:
        return "I" + t.value;
      case TermKind::Blank:
        return "B" + t.value;
      case TermKind::Literal:
        return "L" + t.value + '\0' + t.language + '\0' + t.datatype;
    }
    return "";
  }
  static bool blank(const std::string& k) { return !k.empty() && k[0] == 'B'; }

  struct Side {
    std::set<Key> triples;
    std::vector<std::string> blanks;
    std::map<std::string, std::size_t> color;
  };

  Isomorphism(const std::vector<Triple>& a, const std::vector<Triple>& b) {
    load(a, a_);
    load(b, b_);
  }

  static void load(const std::vector<Triple>& g, Side& s) {
    std::set<std::string> bl;
    for (const Triple& t : g) {
      Key k{key(t.subject), key(t.predicate), key(t.object)};
      s.triples.insert(k);
      for (const std::string* x : {&std::get<0>(k), &std::get<2>(k)})
        if (blank(*x)) bl.insert(*x);
    }
    s.blanks.assign(bl.begin(), bl.end());
  }

  // One round of colour refinement on both sides with a shared palette.
  bool refine(std::map<std::string, std::size_t> ca[2]) {
    Side* sides[2] = {&a_, &b_};
    // Shared by both sides, so equal signatures in the two graphs get the same colour number.
    std::map<std::string, std::size_t> palette;
    std::map<std::string, std::string> sig[2];
    for (int k = 0; k < 2; ++k) {
      for (const std::string& bn : sides[k]->blanks) {
        std::vector<std::string> parts;
        for (const Key& t : sides[k]->triples) {
          const auto& [s, p, o] = t;
          // A blank neighbour enters by colour, not by label, because labels may differ between
          // the graphs.
          auto name = [&](const std::string& x) { return blank(x) ? "#" + std::to_string(ca[k][x]) : x; };
          if (s == bn) parts.push_back("S" + p + '\x1f' + (o == bn ? "self" : name(o)));
          // A triple with the node at both ends was already recorded as "self" above.
          if (o == bn && s != bn) parts.push_back("O" + p + '\x1f' + name(s));
        }
        // The set's order depends on the labels, so the parts are sorted to remove that influence.
        std::sort(parts.begin(), parts.end());
        // Starting with the old colour means nodes once told apart stay apart.
        std::string sg = std::to_string(ca[k][bn]) + '\x1e';
        for (auto& x : parts) sg += x + '\x1e';
        sig[k][bn] = sg;
        palette.emplace(sg, 0);
      }
    }
    std::size_t n = 0;
    for (auto& [sg, c] : palette) c = n++;
    bool changed = false;
    for (int k = 0; k < 2; ++k)
      for (auto& [bn, sg] : sig[k]) {
        std::size_t c = palette[sg];
        if (ca[k][bn] != c) changed = true;
        ca[k][bn] = c;
      }
    return changed;
  }

  bool run() {
    if (a_.triples.size() != b_.triples.size() || a_.blanks.size() != b_.blanks.size()) return false;
    std::map<std::string, std::size_t> colors[2];
    for (auto& bn : a_.blanks) colors[0][bn] = 0;
    for (auto& bn : b_.blanks) colors[1][bn] = 0;
    // With 3 blank nodes this makes at most 5 rounds. Renumbering alone can report a change, so
    // the bound is needed beside the break.
    for (std::size_t round = 0; round <= a_.blanks.size() + 1; ++round)
      if (!refine(colors)) break;
    a_.color = colors[0];
    b_.color = colors[1];
    std::map<std::size_t, int> count;
    // A colour must have as many nodes in one graph as in the other: two against one leaves 1 and
    // rules a match out.
    for (auto& [bn, c] : a_.color) ++count[c];
    for (auto& [bn, c] : b_.color) --count[c];
    for (auto& [c, n] : count)
      if (n != 0) return false;
    std::map<std::string, std::string> mapping;
    std::set<std::string> used;
    return search(0, mapping, used);
  }

  // Triples with an unmapped blank node are passed over, so a partial mapping fails only on what
  // is already fixed. With a full mapping one direction is enough: the mapping is one to one and
  // run() has found the triple counts equal, so every triple of b is then covered.
  bool consistent(const std::map<std::string, std::string>& m) const {
    for (const Key& t : a_.triples) {
      auto map_term = [&](const std::string& x, std::string& out) {
        if (!blank(x)) {
          out = x;
          return true;
        }
        auto it = m.find(x);
        if (it == m.end()) return false;
        out = it->second;
        return true;
      };
      std::string s, o;
      if (!map_term(std::get<0>(t), s) || !map_term(std::get<2>(t), o)) continue;
      if (!b_.triples.contains(Key{s, std::get<1>(t), o})) return false;
    }
    return true;
  }

  // Depth is bounded by the number of blank nodes of the (small) test graphs.
  bool search(std::size_t i, std::map<std::string, std::string>& m, std::set<std::string>& used) {
    if (i == a_.blanks.size()) return consistent(m);
    const std::string& x = a_.blanks[i];
    for (const std::string& y : b_.blanks) {
      // Keeps the mapping one to one; nodes of different colours cannot correspond.
      if (used.contains(y) || b_.color.at(y) != a_.color.at(x)) continue;
      m[x] = y;
      used.insert(y);
      // Checking the partial mapping first cuts off a wrong branch early. On failure both records
      // are undone before the next candidate.
      if (consistent(m) && search(i + 1, m, used)) return true;
      used.erase(y);
      m.erase(x);
    }
    return false;
  }

  Side a_, b_;
};

}  // namespace brintel::test_rdf
