// The parameter records of the graph mutations that add, change and remove
// nodes, nodegroups, edges, cards, widget bindings and function bindings, the
// extension-mutation record, the request options and the engine's flags.
//
// Every record is only read, from JSON text through the record framework:
// an object with the field names as keys (unknown keys skipped, a repeated
// key refused, a missing required key refused), or an array of the field
// values in declaration order. Optional fields read null as absent. In the
// array form a field may be left off only where its table says so; those
// fields carry json::kDefault here, every other field json::kRequired (an
// optional field with kRequired may still be left out of the object form).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "graph/translatable.hpp"
#include "graph_mutator/errors.hpp"
#include "json/enum_codec.hpp"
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

// ---- nodes, nodegroups, edges ----

struct NodeOptions {
  std::optional<bool> exportable;
  std::optional<std::string> fieldname;
  std::optional<bool> hascustomalias;
  std::optional<bool> is_collector;
  std::optional<bool> isrequired;
  std::optional<bool> issearchable;
  std::optional<bool> istopnode;
  std::optional<std::int32_t> sortorder;

  static const json::RecordInfo& json_record();
  bool operator==(const NodeOptions&) const = default;
};

struct AddNodeParams {
  std::optional<std::string> parent_alias;  // none: the graph's root node
  std::string alias;
  std::string name;
  Cardinality cardinality = Cardinality::One;
  std::string datatype;
  std::string ontology_class;
  std::string parent_property;
  std::optional<std::string> description;
  std::optional<json::Value> config;
  NodeOptions options;

  static const json::RecordInfo& json_record();
  bool operator==(const AddNodeParams&) const = default;
};

struct AddNodegroupParams {
  std::optional<std::string> parent_alias;
  std::string nodegroup_id;
  Cardinality cardinality = Cardinality::N;

  static const json::RecordInfo& json_record();
  bool operator==(const AddNodegroupParams&) const = default;
};

struct AddEdgeParams {
  std::string from_node_id;
  std::string to_node_id;
  std::string ontology_property;
  std::optional<std::string> name;
  std::optional<std::string> description;

  static const json::RecordInfo& json_record();
  bool operator==(const AddEdgeParams&) const = default;
};

// New values of a node's flags; none leaves a flag as it is.
struct UpdateNodeOptions {
  std::optional<bool> exportable;
  std::optional<std::string> fieldname;
  std::optional<bool> isrequired;
  std::optional<bool> issearchable;
  std::optional<std::int32_t> sortorder;

  static const json::RecordInfo& json_record();
  bool operator==(const UpdateNodeOptions&) const = default;
};

struct UpdateNodeParams {
  std::string node_id;  // alias or node id
  std::optional<std::string> name;
  std::optional<std::string> ontology_class;
  std::optional<std::string> parent_property;
  std::optional<std::string> description;
  std::optional<json::Value> config;
  UpdateNodeOptions options;

  static const json::RecordInfo& json_record();
  bool operator==(const UpdateNodeParams&) const = default;
};

struct ChangeNodeTypeParams {
  std::string node_id;
  std::string datatype;
  std::optional<std::string> name;
  std::optional<std::string> ontology_class;
  std::optional<std::string> parent_property;
  std::optional<std::string> description;
  std::optional<json::Value> config;
  UpdateNodeOptions options;

  static const json::RecordInfo& json_record();
  bool operator==(const ChangeNodeTypeParams&) const = default;
};

struct ChangeCardinalityParams {
  std::string node_id;
  Cardinality cardinality = Cardinality::N;

  static const json::RecordInfo& json_record();
  bool operator==(const ChangeCardinalityParams&) const = default;
};

struct RenameNodeParams {
  std::string node_id;
  std::optional<std::string> alias;
  std::optional<std::string> name;
  std::optional<std::string> description;

  static const json::RecordInfo& json_record();
  bool operator==(const RenameNodeParams&) const = default;
};

struct DeleteNodeParams {
  std::string node_id;

  static const json::RecordInfo& json_record();
  bool operator==(const DeleteNodeParams&) const = default;
};

struct DeleteNodegroupParams {
  std::string nodegroup_id;

  static const json::RecordInfo& json_record();
  bool operator==(const DeleteNodegroupParams&) const = default;
};

struct ConceptChangeCollectionParams {
  std::string node_id;
  std::string collection_id;

  static const json::RecordInfo& json_record();
  bool operator==(const ConceptChangeCollectionParams&) const = default;
};

// ---- cards, widgets, functions, extensions ----

// Card settings; every one unset by default.
struct CardOptions {
  std::optional<bool> active;
  std::optional<std::string> cssclass;
  std::optional<bool> helpenabled;
  std::optional<graph::StaticTranslatableString> helptext;
  std::optional<graph::StaticTranslatableString> helptitle;
  std::optional<graph::StaticTranslatableString> instructions;
  std::optional<bool> is_editable;
  std::optional<graph::StaticTranslatableString> description;
  std::optional<std::int32_t> sortorder;
  std::optional<bool> visible;

  static const json::RecordInfo& json_record();
  bool operator==(const CardOptions&) const = default;
};

struct AddCardParams {
  std::string nodegroup_id;
  // Read by the translatable-string rule: null is {"en": ""}.
  graph::StaticTranslatableString name;
  std::optional<std::string> component_id;
  CardOptions options;
  std::optional<json::Value> config;

  static const json::RecordInfo& json_record();
  bool operator==(const AddCardParams&) const = default;
};

struct AddWidgetParams {
  std::string node_id;
  std::string widget_id;
  std::string label;
  json::Value config;  // required; null is the value null
  std::optional<std::int32_t> sortorder;
  std::optional<bool> visible;

  static const json::RecordInfo& json_record();
  bool operator==(const AddWidgetParams&) const = default;
};

struct DeleteCardParams {
  std::string card_id;

  static const json::RecordInfo& json_record();
  bool operator==(const DeleteCardParams&) const = default;
};

struct DeleteWidgetParams {
  std::string widget_mapping_id;

  static const json::RecordInfo& json_record();
  bool operator==(const DeleteWidgetParams&) const = default;
};

struct DeleteFunctionParams {
  std::string function_mapping_id;

  static const json::RecordInfo& json_record();
  bool operator==(const DeleteFunctionParams&) const = default;
};

// The conformance level an extension mutation declares; carried along, never
// acted on.
enum class MutationConformance : std::uint8_t { AlwaysConformant, BranchConformant, ModelConformant, NonConformant };
inline constexpr std::array<std::string_view, 4> kMutationConformanceNames{"AlwaysConformant", "BranchConformant",
                                                                           "ModelConformant", "NonConformant"};

struct ExtensionMutationParams {
  std::string name;
  json::Value params;  // required; null is the value null
  MutationConformance conformance = MutationConformance::AlwaysConformant;

  static const json::RecordInfo& json_record();
  bool operator==(const ExtensionMutationParams&) const = default;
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

// A level named as a JSON string, or as a one-key object whose value is null;
// anything else (null included) is not a value the reader can take.
template <>
struct Codec<graph_mutator::MutationConformance> {
  using E = graph_mutator::MutationConformance;
  using Names = UnitEnumCodec<E, graph_mutator::kMutationConformanceNames>;
  static E read(Reader& r) {
    int c = r.peek_ws();
    if (c < 0) r.fail_peek("EOF while parsing a value");
    if (c != '"' && c != '{') r.fail_peek("expected value");
    return Names::read(r);
  }
  static E read(const Value& v) {
    if (!v.is_string() && !v.is_object()) throw_error("expected value");
    return Names::read(v);
  }
  static void write(std::string& out, E e) { Names::write(out, e); }
  static Value to_value(E e) { return Names::to_value(e); }
};

}  // namespace brintel::json
