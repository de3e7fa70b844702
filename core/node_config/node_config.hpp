// Per-node datatype configuration read from a graph: the labels of a boolean
// node, the collection of a concept or reference node, the options of a
// domain-value node, kept by node id.
//
// Label and option-text maps are ordered by language code, so the last
// fallback of a lookup ("the first entry") is the same on every run. Older
// Arches exports write a label or an option text as a plain string; it reads
// as the map {"en": text}.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/record.hpp"

namespace brintel::graph {
struct StaticGraph;
}

namespace brintel::node_config {

// Language code to text.
using LabelMap = std::map<std::string, std::string>;

// One option of a domain-value node.
struct StaticDomainValue {
  std::string id;
  bool selected = false;
  LabelMap text;

  // JSON form {"id", "selected", "text"}: "id" required, "selected" false and
  // "text" empty when absent; array form [id, selected, text].
  static const json::RecordInfo& json_record();

  // The text in `language`, else in "en", else the first entry; none only
  // when `text` is empty.
  std::optional<std::string> lang(std::string_view language) const;
  // lang("en"), or the empty text.
  std::string display() const;

  bool operator==(const StaticDomainValue&) const = default;
};

struct NodeConfigBoolean {
  LabelMap true_label;
  LabelMap false_label;
  // Names of the node's translatable configuration properties, carried through.
  std::vector<std::string> i18n_properties;

  static NodeConfigBoolean new_(LabelMap true_label, LabelMap false_label);

  // From the true or the false labels: `language`, else "en", else the first
  // entry; none only when that map is empty.
  std::optional<std::string> get_label(bool value, std::string_view language) const;

  bool operator==(const NodeConfigBoolean&) const = default;
};

struct NodeConfigConcept {
  std::string rdm_collection;  // empty when not set

  bool operator==(const NodeConfigConcept&) const = default;
};

struct NodeConfigReference {
  std::string controlled_list;  // empty when not set
  std::string rdm_collection;   // empty when not set
  bool multi_value = false;

  // `controlled_list` when set, else `rdm_collection` when set, else none.
  std::optional<std::string> get_collection_id() const;

  bool operator==(const NodeConfigReference&) const = default;
};

struct NodeConfigDomain {
  std::vector<StaticDomainValue> options;          // in the node's order
  std::map<std::string, std::string> i18n_config;  // carried through

  static NodeConfigDomain new_(std::vector<StaticDomainValue> options);

  // The first option marked selected, or null.
  const StaticDomainValue* get_selected() const;
  // The first option with this id (exact bytes), or null.
  const StaticDomainValue* value_from_id(std::string_view id) const;
  std::vector<std::string> get_option_ids() const;

  bool operator==(const NodeConfigDomain&) const = default;
};

// The configuration of one node: one of the four kinds.
struct NodeConfig {
  std::variant<NodeConfigBoolean, NodeConfigConcept, NodeConfigReference, NodeConfigDomain> value;

  // "boolean", "concept", "reference" or "domain-value".
  std::string_view type_name() const;

  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }

  bool operator==(const NodeConfig&) const = default;
};

// Reads a node's `config` object for its datatype, by the configuration kind
// of its built-in datatype (datatypes::ConfigKind); none for a datatype
// without configuration. Settings that do not have the expected shape give
// empty fields, never an error: a label that is neither a text nor a map of
// texts gives an empty map, and one unreadable option empties the options.
std::optional<NodeConfig> read_node_config(std::string_view datatype, const json::Object& config);

// The configurations of the configurable nodes of one or more graphs, by node
// id. A plain value without a lock: concurrent use needs the caller's own
// exclusion. Pointers handed out stay valid until the manager next changes.
class NodeConfigManager {
 public:
  // Reads `graph_json` as one graph object (not the {"graph": [...]} envelope)
  // and adds its nodes' configurations. On failure, "Failed to parse graph: "
  // and the reader's message, and the manager is unchanged.
  [[nodiscard]] std::expected<void, std::string> from_graph_json(std::string_view graph_json);
  // Adds one configuration per configurable node, replacing those of the same
  // node ids and keeping all others.
  void build_from_graph(const graph::StaticGraph& graph);

  // The node's configuration when it is of that kind, else null.
  const NodeConfigBoolean* get_boolean(std::string_view nodeid) const;
  const NodeConfigConcept* get_concept(std::string_view nodeid) const;
  const NodeConfigReference* get_reference(std::string_view nodeid) const;
  const NodeConfigDomain* get_domain(std::string_view nodeid) const;
  const NodeConfig* get(std::string_view nodeid) const;

  std::optional<std::string_view> get_config_type(std::string_view nodeid) const;
  bool has_config(std::string_view nodeid) const;
  // The option `value_id` of the node's domain configuration, or null.
  const StaticDomainValue* lookup_domain_value(std::string_view nodeid, std::string_view value_id) const;

  std::size_t len() const { return configs_.size(); }
  void clear() { configs_.clear(); }

 private:
  template <class T>
  const T* get_kind(std::string_view nodeid) const {
    const NodeConfig* config = get(nodeid);
    return config ? config->get_if<T>() : nullptr;
  }

  std::map<std::string, NodeConfig, std::less<>> configs_;
};

}  // namespace brintel::node_config
