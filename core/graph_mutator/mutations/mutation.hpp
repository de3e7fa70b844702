// Mutation requests: the twenty kinds of graph mutation, each carrying its
// parameter record, and the request that lists them with its options. Only
// read, from JSON text.
//
// Each kind lives in the file of its theme (mutations/nodes, cards, graph,
// subgraph, extension): its parameter record, which carries the kind's name
// as `kMutationName`, the record's row, and its `apply` step. A new kind is
// one alternative of GraphMutationParams here besides that. `lists_used`
// (graph_mutator/written_batch.cpp) says which of the graph's record lists
// each kind may read or change; a new kind uses them all until it is named
// there, and a changed `apply` that reaches another list must be named there.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "graph_mutator/mutations/cards.hpp"
#include "graph_mutator/mutations/extension.hpp"
#include "graph_mutator/mutations/graph.hpp"
#include "graph_mutator/mutations/nodes.hpp"
#include "graph_mutator/mutations/options.hpp"
#include "graph_mutator/mutations/subgraph.hpp"
#include "json/record.hpp"

namespace brintel::graph_mutator {

// A parameter record kept on the heap, so that a rare kind much larger than
// the others does not make every mutation of a list as large as itself
// (the card's record, with its five translatable texts, is two and a half
// times the next largest). Never empty: it holds a record from its making
// until it is moved from, after which it may only be destroyed or assigned.
template <class T>
class HeapRecord {
 public:
  HeapRecord() : p_(std::make_unique<T>()) {}
  HeapRecord(T value) : p_(std::make_unique<T>(std::move(value))) {}
  HeapRecord(const HeapRecord& o) : p_(std::make_unique<T>(*o.p_)) {}
  HeapRecord(HeapRecord&&) noexcept = default;
  HeapRecord& operator=(const HeapRecord& o) {
    p_ = std::make_unique<T>(*o.p_);
    return *this;
  }
  HeapRecord& operator=(HeapRecord&&) noexcept = default;

  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }

  friend bool operator==(const HeapRecord& a, const HeapRecord& b) { return *a.p_ == *b.p_; }

 private:
  std::unique_ptr<T> p_;
};

// The parameter record a variant alternative holds, on the heap or not.
template <class T>
struct RecordOf {
  using type = T;
};
template <class T>
struct RecordOf<HeapRecord<T>> {
  using type = T;
};
template <class T>
using record_t = typename RecordOf<T>::type;

// A record held on the heap is applied as the record itself.
template <class T>
[[nodiscard]] MutationResult apply(WorkingGraph& working, HeapRecord<T> params, const MutationContext& context) {
  return apply(working, std::move(*params), context);
}

// One mutation; the alternative's index is its kind, in this order.
using GraphMutationParams =
    std::variant<AddNodeParams, AddNodegroupParams, AddEdgeParams, HeapRecord<AddCardParams>, AddWidgetParams,
                 AddSubgraphParams, UpdateSubgraphParams, ConceptChangeCollectionParams, DeleteCardParams,
                 DeleteWidgetParams, DeleteFunctionParams, DeleteNodeParams, DeleteNodegroupParams, UpdateNodeParams,
                 ChangeNodeTypeParams, ChangeCardinalityParams, RenameNodeParams, RenameGraphParams, CreateGraphParams,
                 ExtensionMutationParams>;

template <class Variant>
struct MutationNames;
template <class... P>
struct MutationNames<std::variant<P...>> {
  static constexpr std::array<std::string_view, sizeof...(P)> value{record_t<P>::kMutationName...};
};

// The kinds' names, at their alternatives' indices.
inline constexpr auto kGraphMutationNames = MutationNames<GraphMutationParams>::value;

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
struct Codec<graph_mutator::HeapRecord<T>> {
  static graph_mutator::HeapRecord<T> read(Reader& r) { return graph_mutator::HeapRecord<T>(Codec<T>::read(r)); }
  static graph_mutator::HeapRecord<T> read(const Value& v) { return graph_mutator::HeapRecord<T>(Codec<T>::read(v)); }
  static void write(std::string& out, const graph_mutator::HeapRecord<T>& b) { Codec<T>::write(out, *b); }
  static void write_pretty(std::string& out, const graph_mutator::HeapRecord<T>& b, int indent) {
    write_pretty_with<Codec<T>>(out, *b, indent);
  }
  static Value to_value(const graph_mutator::HeapRecord<T>& b) { return Codec<T>::to_value(*b); }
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
