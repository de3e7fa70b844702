#include "rdf/rdfxml.hpp"

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "rdf/iri.hpp"
#include "rdf/lang_tag.hpp"
#include "rdf/prefix_scope.hpp"
#include "rdf/xml_text.hpp"
#include "util/interrupt.hpp"
#include "util/text_map.hpp"

static_assert(XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 4),
              "expat 2.4 or later is needed for its entity amplification limits");

namespace brintel::rdf::rdfxml {

namespace {

using xml::all_xml_space;
using xml::append_c14n_attr;
using xml::append_c14n_text;
using xml::is_ncname;
using xml::starts_with_xml;

constexpr std::string_view kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view kXmlNs = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlLiteral = "http://www.w3.org/1999/02/22-rdf-syntax-ns#XMLLiteral";

// Separates namespace IRI, local name and prefix in the names expat reports.
// U+0001 cannot occur in an XML 1.0 document, so it never occurs in a name.
constexpr char kSep = '\x01';

// Names of the RDF vocabulary that the grammar treats specially.
enum class RdfName : std::uint8_t {
  None,  // not in the RDF namespace, or an ordinary RDF name (rdf:type, rdf:_1, ...)
  RDF,
  ID,
  about,
  parseType,
  resource,
  nodeID,
  datatype,  // core syntax terms
  Description,
  li,
  aboutEach,
  aboutEachPrefix,
  bagID,  // old terms
};

RdfName rdf_name(std::string_view local) {
  static const std::unordered_map<std::string_view, RdfName> names{
      {"RDF", RdfName::RDF},
      {"ID", RdfName::ID},
      {"about", RdfName::about},
      {"parseType", RdfName::parseType},
      {"resource", RdfName::resource},
      {"nodeID", RdfName::nodeID},
      {"datatype", RdfName::datatype},
      {"Description", RdfName::Description},
      {"li", RdfName::li},
      {"aboutEach", RdfName::aboutEach},
      {"aboutEachPrefix", RdfName::aboutEachPrefix},
      {"bagID", RdfName::bagID},
  };
  auto it = names.find(local);
  return it == names.end() ? RdfName::None : it->second;
}

bool is_core_syntax(RdfName n) { return n >= RdfName::RDF && n <= RdfName::datatype; }
bool is_old_term(RdfName n) { return n >= RdfName::aboutEach; }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// The IRIs of the names met in one namespace, by local name.
using NameIris = util::TextMap<std::string>;

// An element or attribute name split by its namespace.
struct QName {
  std::string_view ns;
  std::string_view local;
  std::string_view prefix;
  bool has_ns = false;
  NameIris* iris = nullptr;  // the parser's IRIs of names in `ns`, when has_ns
};

struct Attr {
  QName q;
  std::string_view value;
};

// A name as expat reports it in triplet mode: "ns\1local\1prefix",
// "ns\1local" (default namespace) or "local" (no namespace). Also a name as
// written, "prefix:local", split as a local name only, for display_name.
QName split_name(std::string_view raw) {
  QName q;
  std::size_t a = raw.find(kSep);
  if (a == std::string_view::npos) {
    q.local = raw;
    return q;
  }
  q.has_ns = true;
  q.ns = raw.substr(0, a);
  std::string_view rest = raw.substr(a + 1);
  std::size_t b = rest.find(kSep);
  q.local = rest.substr(0, b);
  if (b != std::string_view::npos) q.prefix = rest.substr(b + 1);
  return q;
}

std::string display_name(const QName& q) {
  std::string s;
  if (!q.prefix.empty()) {
    s += q.prefix;
    s += ':';
  }
  s += q.local;
  return s;
}

struct Stop {};  // unwinds a handler after an error has been recorded

// IRIs of the RDF vocabulary that the parser writes itself.
constexpr std::string_view kRdfType = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";
constexpr std::string_view kRdfFirst = "http://www.w3.org/1999/02/22-rdf-syntax-ns#first";
constexpr std::string_view kRdfRest = "http://www.w3.org/1999/02/22-rdf-syntax-ns#rest";
constexpr std::string_view kRdfNil = "http://www.w3.org/1999/02/22-rdf-syntax-ns#nil";
constexpr std::string_view kRdfSubject = "http://www.w3.org/1999/02/22-rdf-syntax-ns#subject";
constexpr std::string_view kRdfPredicate = "http://www.w3.org/1999/02/22-rdf-syntax-ns#predicate";
constexpr std::string_view kRdfObject = "http://www.w3.org/1999/02/22-rdf-syntax-ns#object";
constexpr std::string_view kRdfStatement = "http://www.w3.org/1999/02/22-rdf-syntax-ns#Statement";

TermView iri_view(std::string_view iri) { return {TermKind::Iri, iri, {}, {}}; }
TermView blank_view(std::string_view label) { return {TermKind::Blank, label, {}, {}}; }

enum class FrameKind : std::uint8_t {
  Top,         // the document, before its root element
  Root,        // inside rdf:RDF: node elements
  Node,        // inside a node element or a parseType="Resource" property: property elements
  Property,    // inside a property element: one node element, or text
  Collection,  // inside a parseType="Collection" property: node elements
  Literal,     // inside a parseType="Literal" property: captured as XML
};

// Object forms of a property element without content.
struct PropertyAttr {
  std::string predicate;
  std::string value;
};

// One open element. Frames are reused from element to element, keeping the
// capacity of their texts, so that the common element allocates nothing.
struct Frame {
  FrameKind kind = FrameKind::Top;
  std::size_t base_count = 0;  // sizes of the scope stacks to restore at the end
  std::size_t lang_count = 0;
  // Node: the subject and the rdf:li counter. Property/Collection/Literal:
  // the subject of the enclosing node.
  TermKind subject_kind = TermKind::Iri;
  std::string subject;
  std::uint64_t li = 0;
  // Property, Collection, Literal: the predicate and the reification IRI.
  std::string predicate;
  std::optional<std::string> reify;
  // Property: what decides the element's form at its end.
  std::optional<std::string> datatype;
  bool has_object = false;  // from rdf:resource or rdf:nodeID
  TermKind object_kind = TermKind::Iri;
  std::string object;
  std::vector<PropertyAttr> attrs;
  bool has_node = false;
  std::string text;
  // Collection: the last list cell, if any.
  std::optional<std::string> last_cell;

  TermView subject_view() const { return {subject_kind, subject, {}, {}}; }
  TermView object_view() const { return {object_kind, object, {}, {}}; }

  void reset(FrameKind k) {
    kind = k;
    base_count = lang_count = 0;
    subject_kind = TermKind::Iri;
    subject.clear();
    li = 0;
    predicate.clear();
    reify.reset();
    datatype.reset();
    has_object = false;
    object_kind = TermKind::Iri;
    object.clear();
    attrs.clear();
    has_node = false;
    text.clear();
    last_cell.reset();
  }
};

// Who splits names by their namespaces. Expat's namespace processing is
// exact but costs a third of the parse; the parser's own covers the plain
// documents that make up nearly all input and hands every other document
// over to expat's (see own_names).
enum class Namespaces : std::uint8_t { Own, Expat };

class Parser {
 public:
  // Triples up to number `skip` are counted but not handed to the sink.
  Parser(std::string_view base, const TripleViewSink& sink, Namespaces mode, std::uint64_t skip)
      : sink_(sink), mode_(mode), skip_(skip) {
    bases_.emplace_back(iri::strip_fragment(base));
    langs_.emplace_back();
    if (mode == Namespaces::Own) bind("xml", kXmlNs);
  }
  ~Parser() {
    if (xp_) XML_ParserFree(xp_);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  [[nodiscard]] std::expected<void, std::string> run(std::string_view doc);

  // After run() with Namespaces::Own: whether the document needs expat's
  // namespace processing, and how many triples went to the sink before the
  // parser stopped.
  bool needs_expat_namespaces() const { return handover_; }
  std::uint64_t triples() const { return triples_; }

 private:
  // A namespace declaration in scope; an empty `uri` undeclares the default namespace.
  using Binding = PrefixScope<NameIris>::Binding;
  // expat callbacks
  static void XMLCALL on_start(void* ud, const XML_Char* name, const XML_Char** atts);
  static void XMLCALL on_end(void* ud, const XML_Char* name);
  static void XMLCALL on_text(void* ud, const XML_Char* s, int len);
  static void XMLCALL on_pi(void* ud, const XML_Char* target, const XML_Char* data);
  static int XMLCALL on_external_entity(XML_Parser p, const XML_Char* context, const XML_Char* base,
                                        const XML_Char* system_id, const XML_Char* public_id);
  static void XMLCALL on_skipped_entity(void* ud, const XML_Char* name, int is_parameter_entity);
  static void XMLCALL on_doctype(void* ud, const XML_Char* name, const XML_Char* sysid, const XML_Char* pubid,
                                 int has_internal_subset);

  // Runs one handler body, turning exceptions into a stopped parse.
  template <class F>
  void guarded(F&& f);

  [[noreturn]] void fail(std::string message);
  // Stops this parse; the document is to be read again with expat's namespace processing.
  [[noreturn]] void hand_over();

  // The element's name and attributes split by namespace into attrs_: by
  // expat, or by the parser itself, which then also takes in the element's
  // namespace declarations. own_names answers false for a document that
  // needs expat's processing.
  QName expat_names(const XML_Char* name, const XML_Char** atts);
  bool own_names(const XML_Char* name, const XML_Char** atts, QName& q);
  void bind(std::string_view prefix, std::string_view uri);
  const Binding* binding(std::string_view prefix) const;
  NameIris& iris_of(std::string_view ns);

  // The open elements: frames_[0, depth_). A deque, so that a reference to a
  // frame survives pushing another.
  Frame& top() { return frames_[depth_ - 1]; }
  Frame& below_top() { return frames_[depth_ - 2]; }
  Frame& push(FrameKind kind);

  void start_element(const XML_Char* name, const XML_Char** atts);
  void element(const QName& q, const std::vector<Attr>& atts);
  void end_element();
  void text(std::string_view s);

  void start_node(const QName& q, std::string_view uri, const std::vector<Attr>& atts, FrameKind parent);
  void start_property(const QName& q, std::string_view uri, const std::vector<Attr>& atts);
  // Turns the property frame `f` into what its rdf:parseType makes of the
  // element's content: a node, a collection or a literal.
  void start_parse_type(Frame& f, std::string_view parse_type);

  // An attribute of a node or property element as the grammar reads it: the
  // RDF syntax name it is (None for a property attribute), and whether it is
  // in the RDF namespace or one of that namespace's names written without a
  // prefix (an older form; "type" is rdf:type). xml and xmlns attributes give
  // nullopt, to be passed over; any other attribute without a namespace is
  // refused.
  struct ElementAttr {
    const QName* q;
    RdfName name = RdfName::None;
    bool rdf = false;
  };
  std::optional<ElementAttr> element_attr(const QName& aq);
  // The property a property attribute states.
  std::string_view attr_predicate(const ElementAttr& a) {
    return a.rdf && !a.q->has_ns ? kRdfType : std::string_view(name_iri(*a.q));
  }
  // Refuses an RDF syntax attribute the element (`where`) does not take.
  [[noreturn]] void refuse_attr(const ElementAttr& a, std::string_view where) {
    fail("rdf:" + std::string(a.q->local) + " is not allowed as an attribute of a " + std::string(where));
  }

  void end_property(Frame& f);
  void start_literal_element(const QName& q, const std::vector<Attr>& atts);
  void end_literal_element(std::string_view raw);

  // Scope handling for xml:base and xml:lang on an RDF element.
  void apply_xml_attrs(const std::vector<Attr>& atts);

  const std::string& base() const { return bases_.back(); }
  const std::string& lang() const { return langs_.back(); }

  // The checked IRI of `ref` resolved against the base, into `out`.
  void resolve(std::string_view ref, const char* what, std::string& out);
  void id_iri(std::string_view id, std::string& out);
  void check_nodeid(std::string_view id);
  // The IRI of an element or attribute name (namespace + local name), checked once per name.
  const std::string& name_iri(const QName& q);
  // A fresh blank node label into `out`.
  void new_blank(std::string& out);

  void emit(const TermView& s, std::string_view p, const TermView& o) {
    if (++triples_ > skip_) sink_(TripleView{s, p, o});
  }
  void emit_literal(const TermView& s, std::string_view p, std::string_view value, std::string_view language,
                    std::string_view datatype) {
    emit(s, p, TermView{TermKind::Literal, value, language, datatype});
  }
  void emit_reified(const std::optional<std::string>& reify, const TermView& s, std::string_view p, const TermView& o);
  // Hangs `next` (a new list cell, or rdf:nil at the end) on the collection
  // `coll`: the first from its subject by its predicate, a later one from the
  // last cell by rdf:rest.
  void chain_cell(const Frame& coll, const TermView& next) {
    if (!coll.last_cell)
      emit_reified(coll.reify, coll.subject_view(), coll.predicate, next);
    else
      emit(blank_view(*coll.last_cell), kRdfRest, next);
  }
  // The triples of property attributes (rdf:type as an IRI, others as literals) about `subject`.
  void emit_property_attrs(const TermView& subject, const std::vector<PropertyAttr>& attrs);

  std::string position() const;

  const TripleViewSink& sink_;
  const Namespaces mode_;
  const std::uint64_t skip_;
  std::uint64_t triples_ = 0;
  bool handover_ = false;
  XML_Parser xp_ = nullptr;
  // Namespace processing: the IRIs of names by namespace, the declarations
  // in scope (innermost last), and their count at the start of each open
  // element, to restore at its end (Namespaces::Own only).
  util::TextMap<NameIris> ns_iris_;
  PrefixScope<NameIris> bindings_;
  std::vector<std::size_t> binding_marks_;
  std::vector<Attr> attrs_;
  std::vector<std::size_t> colons_;  // per attribute of the element: its colon, or npos
  std::deque<Frame> frames_;
  std::size_t depth_ = 0;
  std::vector<std::string> bases_;
  std::vector<std::string> langs_;
  // The last xml:lang value met and its lower-case form: most documents
  // repeat one or two tags on every literal.
  std::string last_lang_raw_;
  std::string last_lang_;
  util::TextSet ids_;
  std::uint64_t blank_count_ = 0;
  // Scratch texts, reused from triple to triple.
  std::vector<PropertyAttr> node_attrs_;
  std::string scratch_;
  std::string blank_;

  // XML literal capture.
  std::string literal_;
  std::uint64_t literal_depth_ = 0;
  // The namespace declarations written on the open literal elements, and
  // their count at the start of each.
  PrefixScope<NameIris> rendered_;
  std::vector<std::size_t> rendered_marks_;

  std::optional<std::string> error_;
  std::exception_ptr exception_;
};

template <class F>
void Parser::guarded(F&& f) {
  if (error_ || exception_ || handover_) return;
  try {
    f();
  } catch (const Stop&) {
  } catch (...) {
    exception_ = std::current_exception();
    XML_StopParser(xp_, XML_FALSE);
  }
}

std::string Parser::position() const {
  return " at line " + std::to_string(XML_GetCurrentLineNumber(xp_)) + " column " +
         std::to_string(XML_GetCurrentColumnNumber(xp_) + 1);
}

void Parser::fail(std::string message) {
  if (!error_) error_ = message + position();
  XML_StopParser(xp_, XML_FALSE);
  throw Stop{};
}

void Parser::hand_over() {
  handover_ = true;
  XML_StopParser(xp_, XML_FALSE);
  throw Stop{};
}

Frame& Parser::push(FrameKind kind) {
  if (depth_ == frames_.size()) frames_.emplace_back();
  Frame& f = frames_[depth_++];
  f.reset(kind);
  return f;
}

std::expected<void, std::string> Parser::run(std::string_view doc) {
  // The document is read as UTF-8 whatever its XML declaration says.
  xp_ = mode_ == Namespaces::Expat ? XML_ParserCreateNS("UTF-8", kSep) : XML_ParserCreate("UTF-8");
  // Expat's allocations failing is the process out of memory, not a fault of
  // the document: it is thrown as the core's own allocations are.
  if (!xp_) throw std::bad_alloc();
  if (mode_ == Namespaces::Expat) XML_SetReturnNSTriplet(xp_, 1);
  // A document type declaration brings names and defaults the parser's own
  // namespace processing does not follow.
  if (mode_ == Namespaces::Own) XML_SetStartDoctypeDeclHandler(xp_, &Parser::on_doctype);
  XML_SetUserData(xp_, this);
  // Never read an external DTD or parameter entity; external general
  // entities are refused by on_external_entity.
  XML_SetParamEntityParsing(xp_, XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetElementHandler(xp_, &Parser::on_start, &Parser::on_end);
  XML_SetCharacterDataHandler(xp_, &Parser::on_text);
  XML_SetProcessingInstructionHandler(xp_, &Parser::on_pi);
  XML_SetExternalEntityRefHandler(xp_, &Parser::on_external_entity);
  XML_SetSkippedEntityHandler(xp_, &Parser::on_skipped_entity);
  push(FrameKind::Top);

  constexpr std::size_t kChunk = std::size_t{1} << 24;
  std::size_t offset = 0;
  do {
    std::size_t n = std::min(kChunk, doc.size() - offset);
    bool final = offset + n == doc.size();
    XML_Status status = XML_Parse(xp_, doc.data() + offset, static_cast<int>(n), final ? XML_TRUE : XML_FALSE);
    offset += n;
    if (exception_) std::rethrow_exception(exception_);
    if (handover_) return {};
    if (error_) return std::unexpected(*error_);
    if (status != XML_STATUS_OK) {
      if (XML_GetErrorCode(xp_) == XML_ERROR_NO_MEMORY) throw std::bad_alloc();
      // Expat's own message and place for a faulty document are those of its
      // namespace processing (which knows more faults).
      if (mode_ == Namespaces::Own) {
        handover_ = true;
        return {};
      }
      XML_Error code = XML_GetErrorCode(xp_);
      std::string msg = XML_ErrorString(code);
      return std::unexpected(msg + " at line " + std::to_string(XML_GetCurrentLineNumber(xp_)) + " column " +
                             std::to_string(XML_GetCurrentColumnNumber(xp_) + 1));
    }
  } while (offset < doc.size());
  return {};
}

// ---- expat callbacks -------------------------------------------------------

void XMLCALL Parser::on_start(void* ud, const XML_Char* name, const XML_Char** atts) {
  auto* self = static_cast<Parser*>(ud);
  self->guarded([&] {
    // A long read stops here when its caller is interrupted.
    util::interruption_point();
    self->start_element(name, atts);
  });
}

void XMLCALL Parser::on_end(void* ud, const XML_Char* name) {
  auto* self = static_cast<Parser*>(ud);
  self->guarded([&] {
    if (self->literal_depth_ > 0)
      self->end_literal_element(name);
    else
      self->end_element();
    if (self->mode_ == Namespaces::Own) {
      self->bindings_.unbind_to(self->binding_marks_.back());
      self->binding_marks_.pop_back();
    }
  });
}

void XMLCALL Parser::on_doctype(void* ud, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  auto* self = static_cast<Parser*>(ud);
  self->guarded([&] { self->hand_over(); });
}

void XMLCALL Parser::on_text(void* ud, const XML_Char* s, int len) {
  auto* self = static_cast<Parser*>(ud);
  const std::string_view text(s, static_cast<std::size_t>(len));
  // The white space between elements, which only property elements and XML
  // literals keep, is most of the text a document has.
  const FrameKind kind = self->top().kind;
  if (kind != FrameKind::Property && kind != FrameKind::Literal && all_xml_space(text)) return;
  self->guarded([&] { self->text(text); });
}

void XMLCALL Parser::on_pi(void* ud, const XML_Char* target, const XML_Char* data) {
  auto* self = static_cast<Parser*>(ud);
  // Expat's namespace processing refuses a target with a colon.
  if (self->mode_ == Namespaces::Own && std::string_view(target).find(':') != std::string_view::npos)
    self->guarded([&] { self->hand_over(); });
  // Processing instructions belong to XML literals only; elsewhere they carry no RDF.
  if (self->top().kind != FrameKind::Literal) return;
  self->guarded([&] {
    self->literal_ += "<?";
    self->literal_ += target;
    if (data && *data) {
      self->literal_ += ' ';
      self->literal_ += data;
    }
    self->literal_ += "?>";
  });
}

int XMLCALL Parser::on_external_entity(XML_Parser p, const XML_Char*, const XML_Char*, const XML_Char* system_id,
                                       const XML_Char*) {
  auto* self = static_cast<Parser*>(XML_GetUserData(p));
  if (!self->error_)
    self->error_ =
        std::string("external entity \"") + (system_id ? system_id : "") + "\" is not loaded" + self->position();
  return XML_STATUS_ERROR;
}

void XMLCALL Parser::on_skipped_entity(void* ud, const XML_Char* name, int is_parameter_entity) {
  auto* self = static_cast<Parser*>(ud);
  self->guarded([&] {
    self->fail(std::string(is_parameter_entity ? "parameter entity \"%" : "entity \"&") + name +
               ";\" is not declared in the document (external DTDs are not read)");
  });
}

// ---- terms and triples ------------------------------------------------------

void Parser::resolve(std::string_view ref, const char* what, std::string& out) {
  // Most IRIs in a document are absolute and plain: valid as written, and
  // their own resolution.
  if (iri::is_plain_absolute(ref)) {
    out.assign(ref);
    return;
  }
  if (auto r = iri::check_reference(ref); !r)
    fail(std::string("invalid IRI \"") + std::string(ref) + "\" in " + what + ": " + r.error());
  if (base().empty()) {
    if (!iri::split(ref).scheme)
      fail(std::string("relative IRI \"") + std::string(ref) + "\" in " + what + " with no base IRI");
    out = iri::resolve("", ref);
    return;
  }
  out = iri::resolve(base(), ref);
  // An absolute reference without dot segments resolves to itself, already checked.
  if (out != ref)
    if (auto r = iri::check_absolute(out); !r)
      fail(std::string("invalid IRI \"") + out + "\" in " + what + ": " + r.error());
}

void Parser::id_iri(std::string_view id, std::string& out) {
  if (!is_ncname(id)) fail("rdf:ID \"" + std::string(id) + "\" is not an XML NCName");
  std::string ref = "#";
  ref += id;
  resolve(ref, "rdf:ID", out);
  if (!ids_.insert(out).second) fail("rdf:ID \"" + std::string(id) + "\" is used twice (as <" + out + ">)");
}

void Parser::check_nodeid(std::string_view id) {
  if (!is_ncname(id)) fail("rdf:nodeID \"" + std::string(id) + "\" is not an XML NCName");
}

void Parser::new_blank(std::string& out) {
  // Generated labels start with a digit, which no rdf:nodeID (an NCName) can.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, ++blank_count_);
  out.assign(buf, r.ptr);
}

const std::string& Parser::name_iri(const QName& q) {
  if (!q.has_ns) fail("element or attribute \"" + std::string(q.local) + "\" has no namespace");
  NameIris& iris = *q.iris;
  auto it = iris.find(q.local);
  if (it != iris.end()) return it->second;
  std::string out(q.ns);
  out += q.local;
  if (auto r = iri::check_absolute(out); !r)
    fail("invalid IRI \"" + out + "\" from the name " + display_name(q) + ": " + r.error());
  return iris.emplace(std::string(q.local), std::move(out)).first->second;
}

void Parser::emit_reified(const std::optional<std::string>& reify, const TermView& s, std::string_view p,
                          const TermView& o) {
  emit(s, p, o);
  if (!reify) return;
  const TermView r = iri_view(*reify);
  emit(r, kRdfSubject, s);
  emit(r, kRdfPredicate, iri_view(p));
  emit(r, kRdfObject, o);
  emit(r, kRdfType, iri_view(kRdfStatement));
}

void Parser::emit_property_attrs(const TermView& subject, const std::vector<PropertyAttr>& attrs) {
  for (const PropertyAttr& p : attrs) {
    if (p.predicate == kRdfType) {
      resolve(p.value, "rdf:type", scratch_);
      emit(subject, p.predicate, iri_view(scratch_));
    } else {
      emit_literal(subject, p.predicate, p.value, lang(), "");
    }
  }
}

// ---- namespaces ---------------------------------------------------------------

NameIris& Parser::iris_of(std::string_view ns) {
  auto it = ns_iris_.find(ns);
  if (it == ns_iris_.end()) it = ns_iris_.emplace(std::string(ns), NameIris{}).first;
  return it->second;
}

QName Parser::expat_names(const XML_Char* name, const XML_Char** atts) {
  auto with_iris = [this](QName q) {
    if (q.has_ns) q.iris = &iris_of(q.ns);
    return q;
  };
  attrs_.clear();
  for (const XML_Char** a = atts; *a; a += 2) attrs_.push_back({with_iris(split_name(a[0])), a[1]});
  return with_iris(split_name(name));
}

void Parser::bind(std::string_view prefix, std::string_view uri) {
  bindings_.bind(prefix, uri, uri.empty() ? nullptr : &iris_of(uri));
}

const Parser::Binding* Parser::binding(std::string_view prefix) const { return bindings_.find(prefix); }

namespace {

constexpr std::string_view kXmlnsNs = "http://www.w3.org/2000/xmlns/";

// ASCII name characters: bit 1 for those that may start a name, bit 2 for all.
constexpr std::array<std::uint8_t, 256> kAsciiName = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 128; ++c) {
    const bool start = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    const bool other = (c >= '0' && c <= '9') || c == '-' || c == '.';
    t[c] = static_cast<std::uint8_t>((start ? 3 : 0) | (other ? 2 : 0));
  }
  return t;
}();

// Whether `name` is an ASCII QName: an NCName, or two joined by one colon
// (at `colon`, else npos). Expat's namespace processing accepts these, as
// it does some names beyond ASCII, which are left to it.
bool is_plain_qname(std::string_view name, std::size_t& colon) {
  auto cls = [&name](std::size_t i) { return kAsciiName[static_cast<unsigned char>(name[i])]; };
  colon = std::string_view::npos;
  if (name.empty() || !(cls(0) & 1)) return false;
  for (std::size_t i = 1; i < name.size(); ++i) {
    if (cls(i) & 2) continue;
    if (name[i] != ':' || colon != std::string_view::npos || i + 1 == name.size() || !(cls(i + 1) & 1)) return false;
    colon = i;
  }
  return true;
}

}  // namespace

bool Parser::own_names(const XML_Char* name, const XML_Char** atts, QName& q) {
  binding_marks_.push_back(bindings_.size());
  std::size_t colon = 0;
  // Declarations first: they hold for every name of the element. Those that
  // expat refuses (an undeclared prefix, a reserved prefix or namespace) and
  // every name that is not plain are left to expat.
  colons_.clear();
  for (const XML_Char** a = atts; *a; a += 2) {
    const std::string_view raw = a[0];
    const std::string_view value = a[1];
    if (!is_plain_qname(raw, colon)) return false;
    colons_.push_back(colon);
    const bool reserved = value == kXmlNs || value == kXmlnsNs;
    if (raw == "xmlns") {
      if (reserved) return false;
      bind("", value);
    } else if (colon == 5 && raw.starts_with("xmlns")) {
      const std::string_view prefix = raw.substr(6);
      if (reserved || value.empty() || prefix == "xml" || prefix == "xmlns") return false;
      bind(prefix, value);
    }
  }
  auto split = [this](std::string_view raw, std::size_t colon, bool element, QName& out) {
    out = QName{};
    if (colon == std::string_view::npos) {
      out.local = raw;
      // Only elements take the default namespace.
      const Binding* b = element ? binding("") : nullptr;
      if (!b || b->uri.empty()) return true;
      out.ns = b->uri;
      out.iris = b->data;
      out.has_ns = true;
      return true;
    }
    out.prefix = raw.substr(0, colon);
    out.local = raw.substr(colon + 1);
    const Binding* b = binding(out.prefix);
    if (!b) return false;  // unbound prefix
    out.ns = b->uri;
    out.iris = b->data;
    out.has_ns = true;
    return true;
  };
  attrs_.clear();
  std::size_t k = 0;
  for (const XML_Char** a = atts; *a; a += 2) {
    const std::string_view raw = a[0];
    colon = colons_[k++];
    if (raw == "xmlns" || (colon == 5 && raw.starts_with("xmlns"))) continue;
    Attr& attr = attrs_.emplace_back();
    attr.value = a[1];
    if (!split(raw, colon, false, attr.q)) return false;
  }
  // Two attributes of one expanded name (different prefixes of one
  // namespace). Elements with very many attributes are left to expat.
  constexpr std::size_t kMaxPairwise = 64;
  if (attrs_.size() > kMaxPairwise) return false;
  for (std::size_t i = 0; i < attrs_.size(); ++i)
    for (std::size_t j = i + 1; j < attrs_.size(); ++j)
      if (attrs_[i].q.has_ns && attrs_[j].q.has_ns && attrs_[i].q.local == attrs_[j].q.local &&
          attrs_[i].q.ns == attrs_[j].q.ns)
        return false;
  const std::string_view element = name;
  return is_plain_qname(element, colon) && split(element, colon, true, q);
}

void Parser::start_element(const XML_Char* name, const XML_Char** atts) {
  QName q;
  if (mode_ == Namespaces::Expat)
    q = expat_names(name, atts);
  else if (!own_names(name, atts, q))
    hand_over();
  element(q, attrs_);
}

// ---- grammar ----------------------------------------------------------------

void Parser::apply_xml_attrs(const std::vector<Attr>& atts) {
  Frame& f = top();
  f.base_count = bases_.size();
  f.lang_count = langs_.size();
  for (const Attr& a : atts) {
    const QName& q = a.q;
    if (!q.has_ns || q.ns != kXmlNs) continue;
    std::string_view value = a.value;
    if (q.local == "base") {
      std::string b;
      resolve(value, "xml:base", b);
      b.resize(iri::strip_fragment(b).size());
      bases_.push_back(std::move(b));
    } else if (q.local == "lang") {
      if (value != last_lang_raw_) {
        if (!value.empty() && !lang_tag::is_well_formed(value))
          fail("xml:lang \"" + std::string(value) + "\" is not a well-formed BCP 47 language tag");
        last_lang_raw_.assign(value);
        last_lang_ = ascii_lower(value);
      }
      langs_.push_back(last_lang_);
    }
  }
}

void Parser::element(const QName& q, const std::vector<Attr>& atts) {
  FrameKind parent = top().kind;
  if (parent == FrameKind::Literal) {
    start_literal_element(q, atts);
    return;
  }
  switch (parent) {
    case FrameKind::Top: {
      if (q.has_ns && q.ns == kRdf && q.local == "RDF") {
        push(FrameKind::Root);
        apply_xml_attrs(atts);
        for (const Attr& a : atts) {
          const QName& aq = a.q;
          if (aq.has_ns && aq.ns == kXmlNs) continue;
          if (starts_with_xml(aq.has_ns ? aq.prefix : aq.local)) continue;
          fail("rdf:RDF takes no attribute " + display_name(aq));
        }
        return;
      }
      start_node(q, name_iri(q), atts, parent);
      return;
    }
    case FrameKind::Root:
    case FrameKind::Collection:
      start_node(q, name_iri(q), atts, parent);
      return;
    case FrameKind::Property: {
      Frame& f = top();
      if (f.has_node) fail("a property element holds one node element only; found a second, " + display_name(q));
      if (!all_xml_space(f.text)) fail("a property element holds text or a node element, not both");
      if (f.datatype || f.has_object || !f.attrs.empty())
        fail(
            "a property element with rdf:datatype, rdf:resource, rdf:nodeID or property attributes holds no node "
            "element");
      f.has_node = true;
      start_node(q, name_iri(q), atts, parent);
      return;
    }
    case FrameKind::Node:
      start_property(q, name_iri(q), atts);
      return;
    case FrameKind::Literal:
      break;
  }
}

std::optional<Parser::ElementAttr> Parser::element_attr(const QName& aq) {
  if (aq.has_ns && aq.ns == kXmlNs) return std::nullopt;
  if (starts_with_xml(aq.has_ns ? aq.prefix : aq.local)) return std::nullopt;
  ElementAttr a{&aq};
  if (aq.has_ns) {
    a.rdf = aq.ns == kRdf;
    if (a.rdf) a.name = rdf_name(aq.local);
  } else if (aq.local == "ID" || aq.local == "about" || aq.local == "resource" || aq.local == "parseType") {
    // Unqualified legacy forms of the RDF attributes.
    a.name = rdf_name(aq.local);
    a.rdf = true;
  } else if (aq.local == "type") {
    a.rdf = true;
  } else {
    fail("attribute \"" + std::string(aq.local) + "\" has no namespace");
  }
  return a;
}

void Parser::start_node(const QName& q, std::string_view uri, const std::vector<Attr>& atts, FrameKind parent) {
  bool in_rdf = q.ns == kRdf;
  RdfName rn = in_rdf ? rdf_name(q.local) : RdfName::None;
  if (is_core_syntax(rn) || is_old_term(rn) || rn == RdfName::li)
    fail(display_name(q) + " is not allowed as a node element");

  Frame& f = push(FrameKind::Node);
  apply_xml_attrs(atts);

  bool has_subject = false;
  node_attrs_.clear();
  for (const Attr& a : atts) {
    const std::optional<ElementAttr> attr = element_attr(a.q);
    if (!attr) continue;
    std::string_view value = a.value;
    const RdfName an = attr->name;
    if (an == RdfName::ID || an == RdfName::nodeID || an == RdfName::about) {
      if (has_subject) fail("a node element takes only one of rdf:ID, rdf:nodeID and rdf:about");
      has_subject = true;
      if (an == RdfName::ID) {
        id_iri(value, f.subject);
      } else if (an == RdfName::about) {
        resolve(value, "rdf:about", f.subject);
      } else {
        check_nodeid(value);
        f.subject_kind = TermKind::Blank;
        f.subject.assign(value);
      }
      continue;
    }
    if (an != RdfName::None) refuse_attr(*attr, "node element");
    node_attrs_.push_back({std::string(attr_predicate(*attr)), std::string(value)});
  }
  if (!has_subject) {
    f.subject_kind = TermKind::Blank;
    new_blank(f.subject);
  }
  const TermView subject = f.subject_view();

  // Link from the enclosing property or collection.
  if (parent == FrameKind::Property) {
    const Frame& prop = below_top();
    emit_reified(prop.reify, prop.subject_view(), prop.predicate, subject);
  } else if (parent == FrameKind::Collection) {
    Frame& coll = below_top();
    new_blank(blank_);
    const TermView cell = blank_view(blank_);
    chain_cell(coll, cell);
    emit(cell, kRdfFirst, subject);
    coll.last_cell = blank_;
  }

  if (!(in_rdf && rn == RdfName::Description)) emit(subject, kRdfType, iri_view(uri));
  emit_property_attrs(subject, node_attrs_);
}

void Parser::start_property(const QName& q, std::string_view uri, const std::vector<Attr>& atts) {
  bool in_rdf = q.ns == kRdf;
  RdfName rn = in_rdf ? rdf_name(q.local) : RdfName::None;
  if (is_core_syntax(rn) || is_old_term(rn) || rn == RdfName::Description)
    fail(display_name(q) + " is not allowed as a property element");
  Frame& node = top();
  Frame& f = push(FrameKind::Property);
  f.subject_kind = node.subject_kind;
  f.subject.assign(node.subject);
  if (rn == RdfName::li) {
    f.predicate.assign(kRdf);
    f.predicate += '_';
    f.predicate += std::to_string(++node.li);
  } else {
    f.predicate.assign(uri);
  }
  apply_xml_attrs(atts);

  std::optional<std::string_view> parse_type;
  std::optional<std::string_view> resource;
  std::optional<std::string_view> node_id;
  for (const Attr& a : atts) {
    const std::optional<ElementAttr> attr = element_attr(a.q);
    if (!attr) continue;
    std::string_view value = a.value;
    switch (attr->name) {
      case RdfName::ID:
        id_iri(value, f.reify.emplace());
        continue;
      case RdfName::nodeID:
        node_id = value;
        continue;
      case RdfName::resource:
        resource = value;
        continue;
      case RdfName::datatype:
        resolve(value, "rdf:datatype", f.datatype.emplace());
        continue;
      case RdfName::parseType:
        parse_type = value;
        continue;
      case RdfName::None:
        f.attrs.push_back({std::string(attr_predicate(*attr)), std::string(value)});
        continue;
      default:
        refuse_attr(*attr, "property element");
    }
  }
  if (resource && node_id) fail("a property element takes rdf:resource or rdf:nodeID, not both");
  if (resource) {
    f.has_object = true;
    resolve(*resource, "rdf:resource", f.object);
  } else if (node_id) {
    check_nodeid(*node_id);
    f.has_object = true;
    f.object_kind = TermKind::Blank;
    f.object.assign(*node_id);
  }
  if (parse_type) start_parse_type(f, *parse_type);
  if (f.datatype && (f.has_object || !f.attrs.empty()))
    fail("rdf:datatype does not combine with rdf:resource, rdf:nodeID or property attributes");
}

void Parser::start_parse_type(Frame& f, std::string_view parse_type) {
  if (f.has_object || f.datatype || !f.attrs.empty())
    fail("rdf:parseType does not combine with rdf:resource, rdf:nodeID, rdf:datatype or property attributes");
  if (parse_type == "Resource") {
    new_blank(blank_);
    emit_reified(f.reify, f.subject_view(), f.predicate, blank_view(blank_));
    f.kind = FrameKind::Node;
    f.subject_kind = TermKind::Blank;
    f.subject.assign(blank_);
    f.li = 0;
  } else if (parse_type == "Collection") {
    f.kind = FrameKind::Collection;
  } else {
    // "Literal", and every other value, which the grammar reads as "Literal".
    f.kind = FrameKind::Literal;
    literal_.clear();
    rendered_.unbind_to(0);
    rendered_marks_.clear();
  }
}

void Parser::end_property(Frame& f) {
  if (f.has_node) return;
  if (!f.text.empty() || f.datatype || (!f.has_object && f.attrs.empty())) {
    if (f.has_object || !f.attrs.empty())
      fail("a property element with rdf:resource, rdf:nodeID or property attributes must be empty");
    const TermView lit = f.datatype ? TermView{TermKind::Literal, f.text, {}, *f.datatype}
                                    : TermView{TermKind::Literal, f.text, lang(), {}};
    emit_reified(f.reify, f.subject_view(), f.predicate, lit);
    return;
  }
  TermView object = f.object_view();
  if (!f.has_object) {
    new_blank(blank_);
    object = blank_view(blank_);
  }
  emit_reified(f.reify, f.subject_view(), f.predicate, object);
  emit_property_attrs(object, f.attrs);
}

void Parser::end_element() {
  Frame& f = top();
  switch (f.kind) {
    case FrameKind::Property:
      end_property(f);
      break;
    case FrameKind::Collection:
      chain_cell(f, iri_view(kRdfNil));
      break;
    case FrameKind::Literal: {
      emit_reified(f.reify, f.subject_view(), f.predicate, TermView{TermKind::Literal, literal_, {}, kXmlLiteral});
      literal_.clear();
      break;
    }
    default:
      break;
  }
  bases_.resize(f.base_count);
  langs_.resize(f.lang_count);
  --depth_;
  // A node element inside a property element ends that property's content.
  if (top().kind == FrameKind::Property && top().has_node) top().text.clear();
}

void Parser::text(std::string_view s) {
  Frame& f = top();
  switch (f.kind) {
    case FrameKind::Literal:
      append_c14n_text(literal_, s);
      return;
    case FrameKind::Property:
      if (f.has_node && !all_xml_space(s)) fail("text after the node element of a property element");
      if (!f.has_node) f.text.append(s);
      return;
    default:
      if (!all_xml_space(s)) fail("text is not allowed here");
      return;
  }
}

// ---- XML literals (exclusive canonical form) -------------------------------

void Parser::start_literal_element(const QName& q, const std::vector<Attr>& atts) {
  ++literal_depth_;
  rendered_marks_.push_back(rendered_.size());
  // Namespaces visibly used by this element and its attributes, each prefix
  // once (on one element a prefix names one namespace).
  std::vector<std::pair<std::string_view, std::string_view>> used;
  if (q.prefix != "xml") used.emplace_back(q.prefix, q.ns);
  std::vector<Attr> attrs;
  for (const Attr& a : atts) {
    if (a.q.has_ns && a.q.prefix != "xml") used.emplace_back(a.q.prefix, a.q.ns);
    attrs.push_back(a);
  }
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
             used.end());
  // Those not declared already, with the same namespace, by an open element;
  // in prefix order.
  std::vector<std::pair<std::string_view, std::string_view>> render;
  for (auto& [prefix, uri] : used) {
    const Binding* b = rendered_.find(prefix);
    if (b ? b->uri == uri : uri.empty()) continue;
    render.emplace_back(prefix, uri);
  }
  std::sort(attrs.begin(), attrs.end(), [](const Attr& a, const Attr& b) {
    if (a.q.ns != b.q.ns) return a.q.ns < b.q.ns;
    return a.q.local < b.q.local;
  });
  literal_ += '<';
  literal_ += display_name(q);
  for (auto& [prefix, uri] : render) {
    literal_ += prefix.empty() ? " xmlns" : " xmlns:";
    literal_ += prefix;
    literal_ += "=\"";
    append_c14n_attr(literal_, uri);
    literal_ += '"';
    rendered_.bind(prefix, uri, nullptr);
  }
  for (const Attr& a : attrs) {
    literal_ += ' ';
    literal_ += display_name(a.q);
    literal_ += "=\"";
    append_c14n_attr(literal_, a.value);
    literal_ += '"';
  }
  literal_ += '>';
}

void Parser::end_literal_element(std::string_view raw) {
  literal_ += "</";
  literal_ += display_name(split_name(raw));
  literal_ += '>';
  rendered_.unbind_to(rendered_marks_.back());
  rendered_marks_.pop_back();
  --literal_depth_;
}

}  // namespace

std::expected<void, std::string> parse_views(std::string_view document, std::string_view base_iri,
                                             const TripleViewSink& sink) {
  if (!base_iri.empty())
    if (auto r = iri::check_absolute(base_iri); !r)
      return std::unexpected("invalid base IRI \"" + std::string(base_iri) + "\": " + r.error());
  std::uint64_t delivered = 0;
  {
    Parser own(base_iri, sink, Namespaces::Own, 0);
    auto r = own.run(document);
    if (!own.needs_expat_namespaces()) return r;
    delivered = own.triples();
  }
  // Read again with expat's namespace processing. Up to where the first read
  // stopped both give the same triples, which the sink has had.
  Parser expat(base_iri, sink, Namespaces::Expat, delivered);
  return expat.run(document);
}

std::expected<void, std::string> parse(std::string_view document, std::string_view base_iri, const TripleSink& sink) {
  auto copy = [](const TermView& v) {
    return Term{v.kind, std::string(v.value), std::string(v.language), std::string(v.datatype)};
  };
  return parse_views(document, base_iri, [&](const TripleView& t) {
    sink(Triple{copy(t.subject), Term{TermKind::Iri, std::string(t.predicate), {}, {}}, copy(t.object)});
  });
}

}  // namespace brintel::rdf::rdfxml
