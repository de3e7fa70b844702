// What every kind of mutation shares: the request's switches for automatic
// cards and widgets, the engine's copy of them, what an apply step is handed
// besides its parameters, the room a batch makes for the records its
// mutations append, and the JSON form of a cardinality.
//
// Every parameter record of the mutations is only read, from JSON text
// through the record framework: an object with the field names as keys
// (unknown keys skipped, a repeated key refused, a missing required key
// refused), or an array of the field values in declaration order. Optional
// fields read null as absent. In the array form a field may be left off only
// where its row says so: those fields are defaulted, every other one is
// required (an optional field may still be left out of the object form).
#pragma once

#include <cstddef>
#include <string>

#include "graph_mutator/errors.hpp"
#include "json/record.hpp"

namespace brintel::graph_mutator {

// The switches for automatic cards and widgets as a request carries them. A
// key missing from the object reads as true; a request without the record
// gives both false (the envelope's default).
struct MutationRequestOptions {
  bool autocreate_card = true;
  bool autocreate_widget = true;

  static const json::RecordInfo& json_record();
};

// The engine's copy of the two switches.
struct MutatorOptions {
  bool autocreate_card = false;
  bool autocreate_widget = false;

  static MutatorOptions from(const MutationRequestOptions& o) { return {o.autocreate_card, o.autocreate_widget}; }
  bool operator==(const MutatorOptions&) const = default;
};

class ExtensionMutationRegistry;
class AdditionIds;

// What the engine hands every apply step besides the working graph and the
// parameters.
struct MutationContext {
  const MutatorOptions& options;
  const ExtensionMutationRegistry* registry;  // may be null
  // The ids the batch's node additions make, worked out ahead, and, for a
  // node addition, its place among them (additions work out the ids of
  // those to come beside their own). Null outside a batch.
  AdditionIds* addition_ids = nullptr;
  std::size_t addition = 0;
};

// The records one mutation appends at the most. A kind that appends records
// says so as `static constexpr RecordRoom kRoom` in its parameter record; the
// batch then makes room once for all its mutations.
struct RecordRoom {
  std::size_t nodes = 0;
  std::size_t nodegroups = 0;
  std::size_t edges = 0;
  std::size_t cards = 0;
  std::size_t bindings = 0;

  constexpr RecordRoom& operator+=(const RecordRoom& o) {
    nodes += o.nodes, nodegroups += o.nodegroups, edges += o.edges, cards += o.cards, bindings += o.bindings;
    return *this;
  }
};

}  // namespace brintel::graph_mutator

namespace brintel::json {

// Any JSON string, converted by the cardinality text rule; any other value is
// refused.
template <>
struct Codec<graph_mutator::Cardinality> {
  using C = graph_mutator::Cardinality;
  static C read(Reader& r) {
    if (r.peek_ws() != '"') r.invalid_type("a string");
    std::string scratch;
    return graph_mutator::cardinality_from(r.read_string(scratch));
  }
  static C read(const Value& v) {
    if (auto* s = v.as_string()) return graph_mutator::cardinality_from(*s);
    invalid_type(v, "a string");
  }
  // The canonical request spellings.
  static void write(std::string& out, C c) { write_string(out, c == C::One ? "One" : "N"); }
  static Value to_value(C c) { return Value(c == C::One ? "One" : "N"); }
};

}  // namespace brintel::json
