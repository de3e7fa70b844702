/*
 * Turns the JSON config object of each graph node into one of four typed configs, picked by the
 * node's datatype, and keeps the results by node id. Reading is lenient: a config member that is
 * missing or malformed becomes an empty value, so only a graph that fails to parse is reported as
 * an error. Control runs from from_graph_json through build_from_graph to read_node_config, which
 * fills the map that the manager's lookups search. Lookups hand out pointers into that map, so
 * callers must not keep them beyond the manager's lifetime.
 */
#include "node_config/node_config.hpp"

#include <iterator>
#include <utility>

#include "datatypes/datatypes.hpp"
#include "graph/static_graph.hpp"
#include "json/record_macros.hpp"

namespace brintel::node_config {

namespace {

// A label or option text: a map of texts, or a plain text read as {"en": text}.
struct LabelMapCodec {
  using Map = json::Codec<LabelMap>;
  // Both read overloads must accept the same two shapes, since one works on streamed text and the
  // other on an already parsed value. "Yes" becomes {"en": "Yes"} in either.
  static LabelMap read(json::Reader& r) {
    if (r.peek_ws() == '"') return LabelMap{{"en", r.read_string()}};
    return Map::read(r);
  }
  static LabelMap read(const json::Value& v) {
    if (const std::string* text = v.as_string()) return LabelMap{{"en", *text}};
    return Map::read(v);
  }
  // Output goes through the map codec, so a label that was read as plain text is written back as a
  // map with an "en" entry.
  static void write(std::string& out, const LabelMap& m) { Map::write(out, m); }
  static json::Value to_value(const LabelMap& m) { return Map::to_value(m); }
};

// Reads `member` as T, or gives T's empty value when it is absent or does not
// read as a whole.
template <class T, class Codec = json::Codec<T>>
T read_or_empty(const json::Object& config, std::string_view key) {
  const json::Value* member = config.find(key);
  if (!member) return T{};
  // The guard turns a failed read into a result without a value, so one bad element in a list
  // empties the whole list instead of leaving part of it.
  json::Result<T> read = json::guard([&] { return Codec::read(*member); });
  return read ? std::move(*read) : T{};
}

// An absent member, a non-text member and an empty text all give "", so callers cannot tell them
// apart.
std::string text_or_empty(const json::Object& config, std::string_view key) {
  const json::Value* member = config.find(key);
  const std::string* text = member ? member->as_string() : nullptr;
  return text ? *text : std::string();
}

// The text of `language`, else "en", else the first entry.
std::optional<std::string> pick_label(const LabelMap& labels, std::string_view language) {
  // An entry that exists but holds an empty text still counts as found and stops the fallback.
  if (auto it = labels.find(std::string(language)); it != labels.end()) return it->second;
  if (auto it = labels.find("en"); it != labels.end()) return it->second;
  if (!labels.empty()) return labels.begin()->second;
  return std::nullopt;
}

}  // namespace

// ---- records ----

BRINTEL_RECORD(StaticDomainValue, BRINTEL_FIELD(id), BRINTEL_DEFAULTED(selected),
               BRINTEL_CODEC(text, LabelMapCodec, kDefault))

std::optional<std::string> StaticDomainValue::lang(std::string_view language) const {
  return pick_label(text, language);
}

std::string StaticDomainValue::display() const { return lang("en").value_or(std::string()); }

NodeConfigBoolean NodeConfigBoolean::new_(LabelMap true_label, LabelMap false_label) {
  return NodeConfigBoolean{std::move(true_label), std::move(false_label), {}};
}

// The fallback stays within the chosen label: if it has no entries the result is nullopt, even
// when the other label has some.
std::optional<std::string> NodeConfigBoolean::get_label(bool value, std::string_view language) const {
  return pick_label(value ? true_label : false_label, language);
}

// The controlled list wins when both ids are set. An empty string means unset, which matches what
// text_or_empty stores for a missing member.
std::optional<std::string> NodeConfigReference::get_collection_id() const {
  if (!controlled_list.empty()) return controlled_list;
  if (!rdm_collection.empty()) return rdm_collection;
  return std::nullopt;
}

NodeConfigDomain NodeConfigDomain::new_(std::vector<StaticDomainValue> options) {
  return NodeConfigDomain{std::move(options), {}};
}

// If several options are marked selected, the first in list order is returned. The pointer refers
// into options, so changing that vector can invalidate it.
const StaticDomainValue* NodeConfigDomain::get_selected() const {
  for (const StaticDomainValue& o : options)
    if (o.selected) return &o;
  return nullptr;
}

const StaticDomainValue* NodeConfigDomain::value_from_id(std::string_view id) const {
  for (const StaticDomainValue& o : options)
    if (o.id == id) return &o;
  return nullptr;
}

std::vector<std::string> NodeConfigDomain::get_option_ids() const {
  std::vector<std::string> ids;
  ids.reserve(options.size());
  for (const StaticDomainValue& o : options) ids.push_back(o.id);
  return ids;
}

std::string_view NodeConfig::type_name() const {
  // Each kind is named after the first of its datatypes.
  static constexpr datatypes::Builtin kNamedBy[] = {datatypes::Builtin::Boolean, datatypes::Builtin::Concept,
                                                    datatypes::Builtin::Reference, datatypes::Builtin::DomainValue};
  // This checks the count only. The order of kNamedBy must also follow the order of the variant's
  // alternatives, because index() picks the entry: index 1 gives the name of Concept.
  static_assert(std::size(kNamedBy) == std::variant_size_v<decltype(value)>);
  return datatypes::name(kNamedBy[value.index()]);
}

// ---- reading ----

std::optional<NodeConfig> read_node_config(std::string_view datatype, const json::Object& config) {
  using datatypes::ConfigKind;
  // An unknown datatype yields null here and is treated like a known one without config, so both
  // end in nullopt.
  const datatypes::Datatype* builtin = datatypes::find(datatype);
  switch (builtin ? builtin->config : ConfigKind::None) {
    case ConfigKind::Boolean: {
      NodeConfigBoolean b;
      b.true_label = read_or_empty<LabelMap, LabelMapCodec>(config, "trueLabel");
      b.false_label = read_or_empty<LabelMap, LabelMapCodec>(config, "falseLabel");
      b.i18n_properties = read_or_empty<std::vector<std::string>>(config, "i18n_properties");
      return NodeConfig{std::move(b)};
    }
    case ConfigKind::Concept:
      return NodeConfig{NodeConfigConcept{text_or_empty(config, "rdmCollection")}};
    case ConfigKind::Reference: {
      NodeConfigReference r;
      r.controlled_list = text_or_empty(config, "controlledList");
      r.rdm_collection = text_or_empty(config, "rdmCollection");
      const json::Value* multi = config.find("multiValue");
      // Only a JSON boolean counts: a missing multiValue or the text "true" both leave multi_value
      // false.
      const bool* flag = multi ? multi->as_bool() : nullptr;
      r.multi_value = flag && *flag;
      return NodeConfig{std::move(r)};
    }
    case ConfigKind::Domain: {
      NodeConfigDomain d;
      d.options = read_or_empty<std::vector<StaticDomainValue>>(config, "options");
      d.i18n_config = read_or_empty<std::map<std::string, std::string>>(config, "i18n_config");
      return NodeConfig{std::move(d)};
    }
    case ConfigKind::None:
      break;
  }
  return std::nullopt;
}

// ---- manager ----

std::expected<void, std::string> NodeConfigManager::from_graph_json(std::string_view graph_json) {
  json::Result<graph::StaticGraph> graph = json::from_text<graph::StaticGraph>(graph_json);
  // Returning before the build step leaves the configs already held unchanged when parsing fails.
  if (!graph) return std::unexpected("Failed to parse graph: " + graph.error());
  build_from_graph(*graph);
  return {};
}

// Adds to what is already held without clearing it. A later node with the same id replaces the
// earlier config, while a node whose datatype has no config is skipped and leaves an existing
// entry in place.
void NodeConfigManager::build_from_graph(const graph::StaticGraph& graph) {
  for (const graph::StaticNode& node : graph.nodes) {
    if (std::optional<NodeConfig> config = read_node_config(node.datatype, node.config.object()))
      configs_.insert_or_assign(node.nodeid.str(), std::move(*config));
  }
}

const NodeConfig* NodeConfigManager::get(std::string_view nodeid) const {
  auto it = configs_.find(nodeid);
  return it == configs_.end() ? nullptr : &it->second;
}

const NodeConfigBoolean* NodeConfigManager::get_boolean(std::string_view nodeid) const {
  return get_kind<NodeConfigBoolean>(nodeid);
}
const NodeConfigConcept* NodeConfigManager::get_concept(std::string_view nodeid) const {
  return get_kind<NodeConfigConcept>(nodeid);
}
const NodeConfigReference* NodeConfigManager::get_reference(std::string_view nodeid) const {
  return get_kind<NodeConfigReference>(nodeid);
}
const NodeConfigDomain* NodeConfigManager::get_domain(std::string_view nodeid) const {
  return get_kind<NodeConfigDomain>(nodeid);
}

// Reports the name of the config's kind, not the node's own datatype, so datatypes sharing a kind
// give the same text.
std::optional<std::string_view> NodeConfigManager::get_config_type(std::string_view nodeid) const {
  const NodeConfig* config = get(nodeid);
  if (!config) return std::nullopt;
  return config->type_name();
}

bool NodeConfigManager::has_config(std::string_view nodeid) const { return get(nodeid) != nullptr; }

// Null can mean either that the node has no domain config or that no option has this id.
const StaticDomainValue* NodeConfigManager::lookup_domain_value(std::string_view nodeid,
                                                                std::string_view value_id) const {
  const NodeConfigDomain* domain = get_domain(nodeid);
  return domain ? domain->value_from_id(value_id) : nullptr;
}

}  // namespace brintel::node_config
