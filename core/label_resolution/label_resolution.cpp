/*
 * Works out from a graph's JSON which aliases of a tree lead to concept labels and which values a
 * walk can pass by, lists the collections a tree needs, and words the errors for labels not found.
 * The alias map comes first, because value_aliases_of needs it to keep mapped aliases out of the
 * set passed by; both then steer the walk. Nodes and edges that lack an expected text are skipped
 * or treated cautiously, not reported.
 */
#include "label_resolution/label_resolution.hpp"

#include <unordered_map>
#include <unordered_set>

#include "datatypes/datatypes.hpp"
#include "text/uuid.hpp"
#include "util/text_map.hpp"

namespace brintel::label_resolution {

namespace {

// The graph definition: the first element of a non-empty "graph" array, else
// the value itself.
const json::Value& definition_of(const json::Value& graph) {
  if (const json::Value* wrapped = graph.get("graph"))
    if (const json::Array* a = wrapped->as_array(); a && !a->empty()) return a->front();
  // The answer refers into `graph`, which must outlive its use.
  return graph;
}

}  // namespace

AliasMap build_alias_to_collection_map(const json::Value& graph, const LabelResolutionConfig& config) {
  const json::Value* definition = &definition_of(graph);
  AliasMap out;
  const json::Value* nodes = definition->get("nodes");
  const json::Array* list = nodes ? nodes->as_array() : nullptr;
  if (!list) return out;
  const util::ViewSet resolvable(config.resolvable_datatypes.begin(), config.resolvable_datatypes.end());
  for (const json::Value& node : *list) {
    const json::Value* alias = node.get("alias");
    const json::Value* datatype = node.get("datatype");
    const json::Value* node_config = node.get("config");
    if (!alias || !alias->is_string() || !datatype || !datatype->is_string() || !node_config) continue;
    if (!resolvable.contains(*datatype->as_string())) continue;
    // The first key holding a text wins, and one holding anything else does not end the search: a
    // null under "rdmCollection" still lets "controlledList" supply the id.
    for (const std::string& key : config.config_keys) {
      const json::Value* id = node_config->get(key);
      if (id && id->is_string()) {
        out.insert_or_assign(*alias->as_string(), *id->as_string());
        break;
      }
    }
  }
  return out;
}

// Candidates and disqualified aliases are gathered in one pass and reconciled at the end, because
// nodes sharing an alias may come in any order.
ValueAliases::ValueAliases(std::span<const Node> nodes, const AliasMap& aliases) {
  util::ViewSet walked;
  for (const Node& n : nodes) {
    if (n.alias.empty()) continue;
    if (n.resolves_labels || datatypes::is_semantic(n.datatype) || aliases.contains(n.alias)) {
      walked.insert(n.alias);
      continue;
    }
    auto [it, made] = set_.try_emplace(std::string(n.alias));
    Under& u = it->second;
    // Only the first node of an alias may set this to true. A childless node followed by one with
    // child "b" goes from whole to a branch keeping "b"; in the reverse order the childless node
    // changes nothing.
    if (made) u.whole = !n.has_children;
    if (!n.has_children) continue;
    // Two nodes of one alias: a branch when either has children, keeping
    // the children of both.
    u.whole = false;
    for (std::string_view child : n.children) u.kept.emplace(child);
    if (aliases.contains("_")) u.kept.emplace("_");
  }
  // One node that needs walking rules out its alias, even if a data node of the same alias was
  // entered earlier.
  std::erase_if(set_, [&](const auto& entry) { return walked.contains(entry.first); });
  // Built after the erasure, since the filter can only add aliases, not take them out.
  filter_ = AliasFilter(set_);
}

ValueAliases value_aliases_of(const json::Value& graph, const LabelResolutionConfig& config, const AliasMap& aliases) {
  const json::Value& definition = definition_of(graph);
  const json::Value* nodes = definition.get("nodes");
  const json::Array* list = nodes ? nodes->as_array() : nullptr;
  // With no node list nothing is passed by, so the whole tree is walked.
  if (!list) return {};
  // The aliases are views into `graph`'s own texts; ValueAliases copies those it keeps into
  // strings.
  util::ViewMap<std::string_view> alias_of;  // node id -> alias
  for (const json::Value& node : *list) {
    const json::Value* id = node.get("nodeid");
    const json::Value* alias = node.get("alias");
    if (id && id->is_string() && alias && alias->is_string())
      alias_of.try_emplace(*id->as_string(), *alias->as_string());
  }
  // Node id -> its children's aliases (a child without an alias has none).
  util::ViewMap<std::vector<std::string_view>> children;
  if (const json::Value* edges = definition.get("edges"))
    if (const json::Array* e = edges->as_array())
      for (const json::Value& edge : *e) {
        const json::Value* d = edge.get("domainnode_id");
        if (!d || !d->is_string()) continue;
        // The entry is made before the child is examined, so a node whose only child has no alias
        // still counts as a branch, one with no member to keep.
        std::vector<std::string_view>& c = children[*d->as_string()];
        const json::Value* r = edge.get("rangenode_id");
        if (!r || !r->is_string()) continue;
        if (auto it = alias_of.find(*r->as_string()); it != alias_of.end()) c.push_back(it->second);
      }
  const util::ViewSet resolvable(config.resolvable_datatypes.begin(), config.resolvable_datatypes.end());
  std::vector<ValueAliases::Node> chosen;
  for (const json::Value& node : *list) {
    const json::Value* alias = node.get("alias");
    const json::Value* datatype = node.get("datatype");
    const json::Value* id = node.get("nodeid");
    if (!alias || !alias->is_string()) continue;
    // A node with no datatype text, or no id to find its children by, is
    // walked as before (taken as semantic).
    const bool known = datatype && datatype->is_string() && id && id->is_string();
    // Taking the type as "semantic" puts the alias among the walked ones, so a node that cannot be
    // judged never causes labels to be missed.
    const std::string_view type = known ? std::string_view(*datatype->as_string()) : std::string_view("semantic");
    ValueAliases::Node n{*alias->as_string(), type, false, resolvable.contains(type)};
    if (known)
      if (auto it = children.find(*id->as_string()); it != children.end()) {
        n.has_children = true;
        n.children = it->second;
      }
    chosen.push_back(std::move(n));
  }
  return ValueAliases(chosen, aliases);
}

CollectionSet find_needed_collections(const json::Value& tree, const AliasMap& aliases, const ValueAliases* values) {
  // Texts that already are UUIDs count too: the callback adds the collection without looking at
  // the text.
  CollectionSet out;
  detail::walk(
      tree, aliases,
      [&](const std::string&, const std::string& collection_id, std::string_view) { out.insert(collection_id); },
      nullptr, nullptr, values);
  return out;
}

namespace detail {

std::string missing_label_text(std::string_view label, std::string_view collection_id, std::string_view alias) {
  std::string m = "Label '";
  m += label;
  m += "' not found in collection '";
  m += collection_id;
  m += "' for field '";
  m += alias;
  m += '\'';
  return m;
}

LabelResolutionError report(std::vector<std::string> errors) {
  // The message is completed before `errors` is moved into the result; two errors give three
  // lines, the last two indented.
  std::string message = "Failed to resolve labels:";
  for (const std::string& e : errors) {
    message += "\n  ";
    message += e;
  }
  return LabelResolutionError{std::move(message), std::move(errors)};
}

// Lets the header's resolve_labels template make this test without including the UUID header
// itself.
bool is_uuid_text(std::string_view text) { return text::is_uuid(text); }

}  // namespace detail

}  // namespace brintel::label_resolution
