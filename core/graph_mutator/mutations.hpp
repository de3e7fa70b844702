// Mutation requests: the twenty kinds of graph mutation, each carrying its
// parameter record, and the request that lists them with its options. Only
// read, from JSON text.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "graph_mutator/add_subgraph.hpp"
#include "graph_mutator/mutation_params.hpp"
#include "graph_mutator/update_subgraph.hpp"
#include "json/record.hpp"

namespace brintel::graph_mutator {

struct CreateGraphParams {
  std::string name;
  bool is_resource = false;
  std::string root_alias;
  std::string root_ontology_class;
  std::optional<std::string> graph_id;  // replaces the derived id
  std::optional<std::string> author;
  std::optional<std::string> description;  // in the default language

  static const json::RecordInfo& json_record();
  bool operator==(const CreateGraphParams&) const = default;
};

using LanguageMap = std::map<std::string, std::string>;

// None leaves the graph's value as it is.
struct RenameGraphParams {
  std::optional<LanguageMap> name;
  std::optional<LanguageMap> description;
  std::optional<LanguageMap> subtitle;
  std::optional<std::string> author;

  static const json::RecordInfo& json_record();
  bool operator==(const RenameGraphParams&) const = default;
};

// A parameter record kept on the heap, so that a rare kind much larger than
// the others does not make every mutation of a list as large as itself
// (the card's record, with its five translatable texts, is two and a half
// times the next largest). Never empty: it holds a record from its making
// until it is moved from, after which it may only be destroyed or assigned.
template <class T>
class Boxed {
 public:
  Boxed() : p_(std::make_unique<T>()) {}
  Boxed(T value) : p_(std::make_unique<T>(std::move(value))) {}
  Boxed(const Boxed& o) : p_(std::make_unique<T>(*o.p_)) {}
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& o) {
    p_ = std::make_unique<T>(*o.p_);
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;

  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }

  friend bool operator==(const Boxed& a, const Boxed& b) { return *a.p_ == *b.p_; }

 private:
  std::unique_ptr<T> p_;
};

template <class T>
inline constexpr bool kIsBoxed = false;
template <class T>
inline constexpr bool kIsBoxed<Boxed<T>> = true;

// One mutation; the alternative's index is its kind, in this order.
using GraphMutationParams =
    std::variant<AddNodeParams, AddNodegroupParams, AddEdgeParams, Boxed<AddCardParams>, AddWidgetParams, AddSubgraphParams,
                 UpdateSubgraphParams, ConceptChangeCollectionParams, DeleteCardParams, DeleteWidgetParams,
                 DeleteFunctionParams, DeleteNodeParams, DeleteNodegroupParams, UpdateNodeParams, ChangeNodeTypeParams,
                 ChangeCardinalityParams, RenameNodeParams, RenameGraphParams, CreateGraphParams,
                 ExtensionMutationParams>;

inline constexpr std::array<std::string_view, 20> kGraphMutationNames{
    "AddNode",        "AddNodegroup",         "AddEdge",        "AddCard",         "AddWidgetToCard",
    "AddSubgraph",    "UpdateSubgraph",       "ConceptChangeCollection", "DeleteCard", "DeleteWidget",
    "DeleteFunction", "DeleteNode",           "DeleteNodegroup", "UpdateNode",     "ChangeNodeType",
    "ChangeCardinality", "RenameNode",        "RenameGraph",    "CreateGraph",     "Extension"};

// JSON form: an object of one key, the kind's name, whose value is the
// parameter record, as {"DeleteNode": {"node_id": "child"}}.
struct GraphMutation {
  GraphMutationParams params;

  std::string_view name() const { return kGraphMutationNames[params.index()]; }
};

struct MutationRequest {
  std::vector<GraphMutation> mutations;
  // Without an "options" key both switches are off.
  MutationRequestOptions options{false, false};

  static const json::RecordInfo& json_record();
};

// The whole text as one request (only whitespace may follow), or the reader's
// message with its position. Nesting deeper than 128 levels is refused.
[[nodiscard]] json::Result<MutationRequest> read_mutation_request(std::string_view text);

}  // namespace brintel::graph_mutator

namespace brintel::json {
template <class T>
struct Codec<graph_mutator::Boxed<T>> {
  static graph_mutator::Boxed<T> read(Reader& r) { return graph_mutator::Boxed<T>(Codec<T>::read(r)); }
  static graph_mutator::Boxed<T> read(const Value& v) { return graph_mutator::Boxed<T>(Codec<T>::read(v)); }
  static void write(std::string& out, const graph_mutator::Boxed<T>& b) { Codec<T>::write(out, *b); }
  static void write_pretty(std::string& out, const graph_mutator::Boxed<T>& b, int indent) {
    write_pretty_with<Codec<T>>(out, *b, indent);
  }
  static Value to_value(const graph_mutator::Boxed<T>& b) { return Codec<T>::to_value(*b); }
};

template <>
struct Codec<graph_mutator::GraphMutation> {
  static graph_mutator::GraphMutation read(Reader& r);
  // Reads into `m` in place (a list's new element), sparing a move.
  static void read_into(Reader& r, graph_mutator::GraphMutation& m);
  static graph_mutator::GraphMutation read(const Value& v);
  static void write(std::string& out, const graph_mutator::GraphMutation& m);
  static Value to_value(const graph_mutator::GraphMutation& m);
};
}  // namespace brintel::json
