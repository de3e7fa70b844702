/*
 * Builds the RDF/XML text by appending to one string that is handed down through the helpers. Both
 * public entry points go through write_document, which checks the depth of each tree before it
 * emits the header, one block per collection and the footer. A block writes its own element with
 * its labels first; the concept elements follow it as siblings, one write_tree call for each top
 * concept. Text from the model is escaped at the moment it is appended, while element names and
 * namespace IRIs go out raw. The output is repeatable because labels follow map order and concepts
 * are sorted by id.
 */
#include "skos/writer.hpp"

#include <algorithm>
#include <charconv>
#include <span>
#include <utility>

#include "json/writer.hpp"
#include "skos/tree.hpp"

namespace brintel::skos {

namespace {

// Attribute mode also replaces both quote characters, since a double quote would end the value it
// stands in. Content mode leaves them, which keeps the JSON labels free of entities for their
// quotes.
enum class Escape { Attribute, Content };

// Copies runs of plain text whole; `start` is the first byte not yet written. For a<b the loop
// stops at i = 1, appends "a" and the entity and sets start to 2, and the last append writes "b".
// Going byte by byte is sound for UTF-8, as these ASCII characters never occur inside a multibyte
// sequence.
void append_escaped(std::string& out, std::string_view text, Escape mode) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string_view entity;
    switch (text[i]) {
      case '&':
        entity = "&amp;";
        break;
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      case '"':
        if (mode == Escape::Attribute) entity = "&quot;";
        break;
      case '\'':
        if (mode == Escape::Attribute) entity = "&apos;";
        break;
      default:
        break;
    }
    // No entity means the character stays in the current run, as quotes do in Content mode.
    if (entity.empty()) continue;
    out.append(text, start, i - start);
    out.append(entity);
    start = i + 1;
  }
  // When the text ends in an escaped character, start equals its size, which append accepts as an
  // empty tail.
  out.append(text, start, std::string_view::npos);
}

void attr(std::string& out, std::string_view text) { append_escaped(out, text, Escape::Attribute); }
void content(std::string& out, std::string_view text) { append_escaped(out, text, Escape::Content); }

// A concept's IRI: its own when present and not empty, else base + id.
// Escaping works character by character, so the two parts escape apart.
void append_concept_uri(std::string& out, const SkosConcept& c, std::string_view base_uri) {
  if (c.uri && !c.uri->empty()) {
    attr(out, *c.uri);
  } else {
    attr(out, base_uri);
    attr(out, c.id);
  }
}

// Makes the same choice as append_concept_uri but returns the IRI unescaped. The two must stay in
// step, or a collection's member IRIs would no longer match the rdf:about of the concepts.
std::string concept_uri(const SkosConcept& c, std::string_view base_uri) {
  if (c.uri && !c.uri->empty()) return *c.uri;
  std::string uri(base_uri);
  uri += c.id;
  return uri;
}

// A scheme's or collection's IRI: its own whenever present (even empty).
std::string collection_uri(const SkosCollection& c, std::string_view base_uri) {
  if (c.uri) return *c.uri;
  std::string uri(base_uri);
  uri += c.id;
  return uri;
}

// Concepts sorted stably by their `id` field (byte order).
template <class Range>
std::vector<const SkosConcept*> sorted_by_id(const Range& concepts, auto project) {
  // The pointers refer into `concepts`, which must outlive the result unchanged. `project` has to
  // return a reference, as its address is taken.
  std::vector<const SkosConcept*> out;
  for (const auto& item : concepts) out.push_back(&project(item));
  // Stability keeps concepts with equal ids in their container order.
  std::stable_sort(out.begin(), out.end(), [](const SkosConcept* a, const SkosConcept* b) { return a->id < b->id; });
  return out;
}

// The map is ordered by key, but the order wanted is that of the `id` field, and nothing here ties
// the two together.
std::vector<const SkosConcept*> sorted_concepts(const std::map<std::string, SkosConcept, std::less<>>& concepts) {
  return sorted_by_id(concepts, [](const auto& entry) -> const SkosConcept& { return entry.second; });
}

std::vector<const SkosConcept*> sorted_children(const SkosConcept& c) {
  if (!c.children) return {};
  return sorted_by_id(*c.children, [](const SkosConcept& child) -> const SkosConcept& { return child; });
}

// The {"id","value"} JSON text of a collection label, escaped as element text.
void append_label_json(std::string& out, const SkosValue& v) {
  // The JSON is built apart and then escaped as a whole, so a reader undoes the XML entities first
  // and parses the JSON after that.
  std::string text = "{\"id\":";
  json::write_string(text, v.id);
  text += ",\"value\":";
  json::write_string(text, v.value);
  text += '}';
  content(out, text);
}

// One "    <element xml:lang="...">text</element>" line; the text is the label's
// value, or for collections its {"id","value"} JSON text.
void append_label(std::string& out, std::string_view element, std::string_view language, const SkosValue& value,
                  bool as_json) {
  out += "    <";
  out += element;
  out += " xml:lang=\"";
  attr(out, language);
  out += "\">";
  if (as_json)
    append_label_json(out, value);
  else
    content(out, value.value);
  out += "</";
  out += element;
  out += ">\n";
}

// std::map with std::less orders its keys byte-wise, as the document needs.
void append_labels(std::string& out, std::string_view element,
                   const std::map<std::string, SkosValue, std::less<>>& labels, bool as_json) {
  for (const auto& [language, value] : labels) append_label(out, element, language, value, as_json);
}

// A language can have several alternative labels; they keep their stored order, and an empty list
// writes nothing.
void append_alt_labels(std::string& out, const std::map<std::string, std::vector<SkosValue>, std::less<>>& labels,
                       bool as_json) {
  for (const auto& [language, values] : labels)
    for (const SkosValue& value : values) append_label(out, "skos:altLabel", language, value, as_json);
}

// The element of every concept of the tree under `root`, each followed by its
// descendants before its next sibling; children in id order. Walked with an
// explicit stack, so that the depth of a tree costs no call stack.
// `scheme_uri` is given for the concept-scheme form (skos:inScheme), null for
// the collection form.
void write_tree(std::string& out, const SkosConcept& root, std::string_view base_uri, const std::string* scheme_uri) {
  struct Frame {
    const SkosConcept* concept_;
    const SkosConcept* parent;
  };
  std::vector<Frame> stack{{&root, nullptr}};
  while (!stack.empty()) {
    // A copy, because pop_back ends the life of the stack's element and the pushes below may move
    // the storage.
    const Frame frame = stack.back();
    stack.pop_back();
    const SkosConcept& c = *frame.concept_;
    out += "  <skos:Concept rdf:about=\"";
    append_concept_uri(out, c, base_uri);
    out += "\">\n";
    if (scheme_uri) {
      out += "    <skos:inScheme rdf:resource=\"";
      attr(out, *scheme_uri);
      out += "\"/>\n";
    }
    // The root has no parent and so gets no skos:broader.
    if (frame.parent) {
      out += "    <skos:broader rdf:resource=\"";
      append_concept_uri(out, *frame.parent, base_uri);
      out += "\"/>\n";
    }
    append_labels(out, "skos:prefLabel", c.pref_labels, false);
    if (c.sort_order) {
      out += "    <arches:sortorder rdf:datatype=\"";
      out += kXsdInteger;
      out += "\">";
      char digits[16];
      auto end = std::to_chars(digits, digits + sizeof digits, *c.sort_order).ptr;
      // to_chars adds no terminating null, so the end pointer bounds the text.
      out.append(digits, end);
      out += "</arches:sortorder>\n";
    }
    if (c.source) {
      out += "    <dcterms:identifier>";
      content(out, *c.source);
      out += "</dcterms:identifier>\n";
    }
    // One sorted list serves both the skos:narrower links and the pushes below, so links and child
    // elements come in the same order.
    const std::vector<const SkosConcept*> children = sorted_children(c);
    for (const SkosConcept* child : children) {
      out += "    <skos:narrower rdf:resource=\"";
      append_concept_uri(out, *child, base_uri);
      out += "\"/>\n";
    }
    out += "  </skos:Concept>\n";
    // Pushed last to first, so that the lowest id is popped first. With children a and b, b goes
    // on first; a and all its descendants are then written before b comes up. &c points into the
    // tree, not into the popped frame, so it stays valid.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({*it, &c});
  }
}

// Every concept IRI of the tree under `root`, pre-order in stored child order.
void collect_all_concept_uris(const SkosConcept& root, std::string_view base_uri, std::vector<std::string>& uris) {
  for_each_in_tree(root, [&](const SkosConcept& c, const SkosConcept*, std::size_t) {
    // Kept unescaped, as the caller sorts these and escapes each one when writing it.
    uris.push_back(concept_uri(c, base_uri));
    return true;
  });
}

void write_scheme_block(std::string& out, const SkosCollection& c, std::string_view base_uri) {
  // Used for the scheme's own rdf:about and for the skos:inScheme of each concept. It stays raw
  // because both uses escape it; escaping it here too would turn & into &amp;amp;.
  const std::string uri = collection_uri(c, base_uri);
  out += "  <skos:ConceptScheme rdf:about=\"";
  attr(out, uri);
  out += "\">\n";
  // Scheme labels are plain text and the preferred one becomes dcterms:title, where a collection
  // writes skos:prefLabel with JSON text.
  append_labels(out, "dcterms:title", c.pref_labels, false);
  append_alt_labels(out, c.alt_labels, false);
  append_labels(out, "skos:scopeNote", c.scope_notes, false);
  out += "  </skos:ConceptScheme>\n";
  for (const SkosConcept* top : sorted_concepts(c.concepts)) write_tree(out, *top, base_uri, &uri);
}

// Each concept appears twice: as a member reference that carries only its IRI, and as a full
// element after the collection is closed. The null scheme IRI leaves skos:inScheme out of those
// elements.
void write_collection_block(std::string& out, const SkosCollection& c, std::string_view base_uri) {
  const std::vector<const SkosConcept*> tops = sorted_concepts(c.concepts);
  out += "  <skos:Collection rdf:about=\"";
  attr(out, collection_uri(c, base_uri));
  out += "\">\n";
  append_labels(out, "skos:prefLabel", c.pref_labels, true);
  append_alt_labels(out, c.alt_labels, true);
  append_labels(out, "skos:scopeNote", c.scope_notes, true);
  std::vector<std::string> members;
  for (const SkosConcept* top : tops) collect_all_concept_uris(*top, base_uri, members);
  // Sorts the raw IRIs of all the trees together, so member order does not depend on tree shape.
  // Equal IRIs are not merged.
  std::sort(members.begin(), members.end());
  for (const std::string& member : members) {
    out += "    <skos:member>\n      <skos:Concept rdf:about=\"";
    attr(out, member);
    out += "\"/>\n    </skos:member>\n";
  }
  out += "  </skos:Collection>\n";
  for (const SkosConcept* top : tops) write_tree(out, *top, base_uri, nullptr);
}

void write_header(std::string& out) {
  out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rdf:RDF\n";
  // Each prefix used in an element or attribute name needs its entry here, except xml, which XML
  // itself binds.
  for (auto [prefix, ns] : {std::pair{"rdf", kRdfNs}, std::pair{"skos", kSkosNs}, std::pair{"dcterms", kDctermsNs},
                            std::pair{"arches", kArchesNs}}) {
    out += "  xmlns:";
    out += prefix;
    out += "=\"";
    out += ns;
    out += "\"\n";
  }
  out += ">\n";
}

// The error is that of the first tree too deep, by list order and then by id order. An empty list
// gives just the header and the footer.
[[nodiscard]] std::expected<std::string, std::string> write_document(std::span<const SkosCollection> collections,
                                                                     std::string_view base_uri) {
  // A tree deeper than the readers take back is refused, not written.
  for (const SkosCollection& c : collections)
    for (const SkosConcept* top : sorted_concepts(c.concepts))
      if (auto deep = too_deep(*top)) return std::unexpected(too_deep_message(*deep));
  std::string out;
  write_header(out);
  for (const SkosCollection& c : collections) {
    // Every node type other than Collection takes the scheme form.
    if (c.node_type == SkosNodeType::Collection)
      write_collection_block(out, c, base_uri);
    else
      write_scheme_block(out, c, base_uri);
  }
  out += "</rdf:RDF>\n";
  return out;
}

}  // namespace

std::expected<std::string, std::string> collection_to_skos_xml(const SkosCollection& collection,
                                                               std::string_view base_uri) {
  // A span over the single object avoids a copy and gives the same text as a list holding just
  // this collection.
  return write_document(std::span(&collection, 1), base_uri);
}

std::expected<std::string, std::string> collections_to_skos_xml(const std::vector<SkosCollection>& collections,
                                                                std::string_view base_uri) {
  return write_document(collections, base_uri);
}

// Not idempotent: escaping &amp; again gives &amp;amp;, so pass raw text once.
std::string xml_escape(std::string_view text) {
  std::string out;
  attr(out, text);
  return out;
}

// Since quotes stay, the result does not belong inside an attribute value.
std::string xml_escape_content(std::string_view text) {
  std::string out;
  content(out, text);
  return out;
}

}  // namespace brintel::skos
