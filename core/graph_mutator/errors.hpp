// The failures of graph mutation, each with one display text, and the
// cardinality of a nodegroup with its two text forms.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brintel::graph_mutator {

class MutationError {
 public:
  // In display-table order.
  enum class Kind : std::uint8_t {
    ParentNotFound,
    NodeNotFound,
    NodegroupNotFound,
    CardNotFound,
    CardAlreadyExists,
    NoWidgetForDatatype,
    WidgetNotFound,
    JsonError,
    AliasClash,
    BranchHasNoRoot,
    InvalidSubgraph,
    InconsistentBranchPublication,
    NoBranchNodesFound,
    InvalidDatatype,
    FunctionNotFound,
    CannotDeleteRootNode,
    NodeHasDependentWidgets,
    AliasAlreadyExists,
    InvalidConfig,
    ExtensionNotFound,
    NoExtensionRegistry,
    Other,
  };

  // One constructor per variant; the text of a one-text variant is its payload.
  static MutationError parent_not_found(std::string id) { return {Kind::ParentNotFound, std::move(id)}; }
  static MutationError node_not_found(std::string id) { return {Kind::NodeNotFound, std::move(id)}; }
  static MutationError nodegroup_not_found(std::string id) { return {Kind::NodegroupNotFound, std::move(id)}; }
  static MutationError card_not_found(std::string id) { return {Kind::CardNotFound, std::move(id)}; }
  static MutationError card_already_exists(std::string id) { return {Kind::CardAlreadyExists, std::move(id)}; }
  static MutationError no_widget_for_datatype(std::string dt) { return {Kind::NoWidgetForDatatype, std::move(dt)}; }
  static MutationError widget_not_found(std::string id) { return {Kind::WidgetNotFound, std::move(id)}; }
  static MutationError json_error(std::string message) { return {Kind::JsonError, std::move(message)}; }
  static MutationError alias_clash(std::string alias) { return {Kind::AliasClash, std::move(alias)}; }
  static MutationError branch_has_no_root() { return {Kind::BranchHasNoRoot, {}}; }
  static MutationError invalid_subgraph(std::string message) { return {Kind::InvalidSubgraph, std::move(message)}; }
  static MutationError inconsistent_branch_publication(std::string node_id, std::string expected,
                                                       std::optional<std::string> found) {
    MutationError e{Kind::InconsistentBranchPublication, std::move(node_id)};
    e.expected = std::move(expected);
    e.found = std::move(found);
    return e;
  }
  static MutationError no_branch_nodes_found(std::string id) { return {Kind::NoBranchNodesFound, std::move(id)}; }
  static MutationError invalid_datatype(std::string node_id, std::string expected, std::string found) {
    MutationError e{Kind::InvalidDatatype, std::move(node_id)};
    e.expected = std::move(expected);
    e.found = std::move(found);
    return e;
  }
  static MutationError function_not_found(std::string id) { return {Kind::FunctionNotFound, std::move(id)}; }
  static MutationError cannot_delete_root_node(std::string id) { return {Kind::CannotDeleteRootNode, std::move(id)}; }
  static MutationError node_has_dependent_widgets(std::string id) {
    return {Kind::NodeHasDependentWidgets, std::move(id)};
  }
  static MutationError alias_already_exists(std::string alias) { return {Kind::AliasAlreadyExists, std::move(alias)}; }
  static MutationError invalid_config(std::string alias, std::string error) {
    MutationError e{Kind::InvalidConfig, std::move(alias)};
    e.error = std::move(error);
    return e;
  }
  static MutationError extension_not_found(std::string name) { return {Kind::ExtensionNotFound, std::move(name)}; }
  static MutationError no_extension_registry(std::string name) { return {Kind::NoExtensionRegistry, std::move(name)}; }
  static MutationError other(std::string message) { return {Kind::Other, std::move(message)}; }

  Kind kind;
  // The payload of a one-text variant; the node id of InconsistentBranchPublication
  // and InvalidDatatype; the alias of InvalidConfig.
  std::string subject;
  std::string expected;              // InconsistentBranchPublication, InvalidDatatype
  std::optional<std::string> found;  // InconsistentBranchPublication (may be absent), InvalidDatatype
  std::string error;                 // InvalidConfig

  // The display text, e.g. "Node not found: x".
  std::string to_string() const;

  bool operator==(const MutationError&) const = default;

 private:
  MutationError(Kind k, std::string s) : kind(k), subject(std::move(s)) {}
};

// Nothing, or the failure of one mutation.
using MutationResult = std::expected<void, MutationError>;

// The cardinality of a nodegroup.
enum class Cardinality : std::uint8_t { One, N };

// One for "1" or "one" after full Unicode lower-casing (no trimming), else N.
Cardinality cardinality_from(std::string_view text);
// The text stored in a nodegroup: "1" or "n".
std::string_view cardinality_as_str(Cardinality c);

}  // namespace brintel::graph_mutator
