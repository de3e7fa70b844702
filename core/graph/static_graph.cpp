#include "graph/static_graph.hpp"

namespace brintel::graph {

using json::field;
using json::kDefault;
using json::kDefaultOmit;
using json::kRequired;

const json::RecordInfo& StaticGraph::json_record() {
  using G = StaticGraph;
  static const json::RecordInfo info = json::record_info(
      "StaticGraph",
      {
          field<&G::graphid>("graphid", kRequired),
          field<&G::name>("name", kRequired),
          field<&G::author>("author", kDefault),
          field<&G::subtitle>("subtitle", kDefault),
          field<&G::description>("description", kDefault),
          field<&G::nodes>("nodes", kRequired),
          field<&G::nodegroups>("nodegroups", kDefault),
          field<&G::edges>("edges", kDefault),
          field<&G::root>("root", kRequired),
          field<&G::version>("version", kDefault),
          field<&G::iconclass>("iconclass", kDefault),
          field<&G::color>("color", kDefault),
          field<&G::isresource>("isresource", kDefault),
          field<&G::slug>("slug", kDefault),
          field<&G::is_editable>("is_editable", kDefault),
          field<&G::ontology_id>("ontology_id", kDefault),
          field<&G::template_id>("template_id", kDefault),
          field<&G::deploymentdate>("deploymentdate", kDefault),
          field<&G::deploymentfile>("deploymentfile", kDefault),
          field<&G::jsonldcontext>("jsonldcontext", kDefault),
          field<&G::config>("config", kDefault),
          field<&G::relatable_resource_model_ids>("relatable_resource_model_ids", kDefault),
          field<&G::publication>("publication", kDefault),
          field<&G::resource_2_resource_constraints>("resource_2_resource_constraints", kDefault),
          field<&G::source_identifier_id>("source_identifier_id", kDefaultOmit),
          field<&G::is_active>("is_active", kDefaultOmit),
          field<&G::has_unpublished_changes>("has_unpublished_changes", kDefaultOmit),
          field<&G::is_copy_immutable>("is_copy_immutable", kDefaultOmit),
          field<&G::resource_instance_lifecycle>("resource_instance_lifecycle", kDefaultOmit),
          field<&G::spatial_views>("spatial_views", kDefaultOmit),
          field<&G::group_permissions>("group_permissions", kDefaultOmit),
          field<&G::user_permissions>("user_permissions", kDefaultOmit),
          field<&G::cards>("cards", kDefaultOmit),
          field<&G::cards_x_nodes_x_widgets>("cards_x_nodes_x_widgets", kDefaultOmit),
          field<&G::functions_x_graphs>("functions_x_graphs", kDefaultOmit),
      });
  return info;
}

const json::RecordInfo& GraphWrapper::json_record() {
  static const json::RecordInfo info =
      json::record_info("GraphWrapper", {field<&GraphWrapper::graph>("graph", kRequired)});
  return info;
}

namespace {

// Marks that a key was present; its value is skipped like an unknown key's.
struct PresenceCodec {
  static bool read(json::Reader& r) {
    r.skip_value();
    return true;
  }
  static bool read(const json::Value&) { return true; }
  static void write(std::string& out, bool b) { out.append(b ? "true" : "false"); }
  static json::Value to_value(bool b) { return json::Value(b); }
};

// An envelope read that also notes whether the object has a "graphid" key.
// When it succeeds and there is none, reading the text as a graph must fail
// (that key is required), so the envelope's result is the final one and the
// vain first read of a whole export can be spared.
struct EnvelopeProbe {
  std::vector<StaticGraph> graph;
  bool has_graphid = false;

  static const json::RecordInfo& json_record() {
    static const json::RecordInfo info = json::record_info(
        "GraphWrapper", {field<&EnvelopeProbe::graph>("graph", kRequired),
                         field<&EnvelopeProbe::has_graphid, PresenceCodec>("graphid", kDefault)});
    return info;
  }
};

// Whether the text is an object with a "graph" key among the members before
// the first key that a graph record has, as in exports: "graph" usually comes
// first, but data packages may put others (such as "business_data") before
// it. The members passed over are only skipped, and a plain graph stops the
// walk at its first key, so the walk costs little either way.
bool looks_like_envelope(std::string_view s) {
  const json::RecordInfo& graph_record = StaticGraph::json_record();
  auto walk = json::guard([&] {
    json::Reader r(s);
    if (r.peek_ws() != '{') return false;
    r.bump();
    std::string scratch;
    for (;;) {
      if (r.peek_ws() != '"') return false;
      const std::string_view key = r.read_string(scratch);
      if (key == "graph") return true;
      if (graph_record.find(key, -1) >= 0) return false;
      r.expect_colon();
      r.skip_value();
      if (r.peek_ws() != ',') return false;
      r.bump();
    }
  });
  return walk && *walk;
}

json::Result<StaticGraph> first_graph(std::vector<StaticGraph>& graphs) {
  if (graphs.empty()) return std::unexpected(std::string("No graphs found in JSON"));
  StaticGraph g = std::move(graphs.front());
  g.build_indices();
  return g;
}

}  // namespace

json::Result<StaticGraph> StaticGraph::from_json_string(std::string_view json_str) {
  if (looks_like_envelope(json_str)) {
    auto probe = json::from_text<EnvelopeProbe>(json_str);
    if (probe && !probe->has_graphid) return first_graph(probe->graph);
  }
  // A plain graph first; when that fails its message is dropped and the text
  // is read again as an envelope, whose message is the one reported.
  if (auto g = json::from_text<StaticGraph>(json_str)) {
    g->build_indices();
    return g;
  }
  auto wrapper = json::from_text<GraphWrapper>(json_str);
  if (!wrapper) return std::unexpected("Failed to parse JSON: " + wrapper.error());
  return first_graph(wrapper->graph);
}

std::string StaticGraph::serialize() const { return json::to_text(*this); }
json::Value StaticGraph::serialize_value() const { return json::to_value(*this); }
void StaticGraph::write_pretty(std::string& out) const { json::write_pretty_to(out, *this); }

// ---- indices ----

void StaticGraph::build_indices() {
  TextMap<std::size_t> by_id;
  TextMap<std::size_t> by_alias;
  TextMap<std::vector<std::size_t>> by_nodegroup;
  TextMap<std::size_t> ng_by_id;
  TextMap<NodeHandle> arc;

  by_id.reserve(nodes.size());
  by_alias.reserve(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const StaticNode& n = nodes[i];
    by_id.insert_or_assign(n.nodeid, i);
    if (n.alias && !n.alias->empty()) by_alias.insert_or_assign(*n.alias, i);
    if (n.nodegroup_id && !n.nodegroup_id->empty()) by_nodegroup[*n.nodegroup_id].push_back(i);
  }
  TextMap<std::vector<std::string>> children = child_ids_by_node<std::string>(edges);
  ng_by_id.reserve(nodegroups.size());
  for (std::size_t i = 0; i < nodegroups.size(); ++i) ng_by_id.insert_or_assign(nodegroups[i].nodegroupid, i);
  arc.reserve(by_alias.size());
  for (const StaticNode& n : nodes)
    if (n.alias && !n.alias->empty()) arc.insert_or_assign(*n.alias, std::make_shared<const StaticNode>(n));

  node_by_id_ = std::move(by_id);
  node_by_alias_ = std::move(by_alias);
  edges_map_ = std::move(children);
  nodes_by_nodegroup_ = std::move(by_nodegroup);
  nodegroup_by_id_ = std::move(ng_by_id);
  nodes_by_alias_arc_ = std::move(arc);
}

void StaticGraph::invalidate_indices() {
  node_by_id_.reset();
  node_by_alias_.reset();
  edges_map_.reset();
  nodes_by_nodegroup_.reset();
  nodegroup_by_id_.reset();
  nodes_by_alias_arc_.reset();
}

// ---- lookups ----

const StaticNode* StaticGraph::get_node_by_alias(std::string_view alias) const {
  if (!node_by_alias_) return nullptr;
  auto it = node_by_alias_->find(alias);
  if (it == node_by_alias_->end() || it->second >= nodes.size()) return nullptr;
  return &nodes[it->second];
}

const StaticNode* StaticGraph::find_node_by_alias(std::string_view alias) const {
  if (const StaticNode* n = get_node_by_alias(alias)) return n;
  for (const StaticNode& n : nodes)
    if (n.alias && *n.alias == alias) return &n;
  return nullptr;
}

const StaticNodegroup* StaticGraph::get_nodegroup_by_id(std::string_view nodegroup_id) const {
  if (!nodegroup_by_id_) return nullptr;
  auto it = nodegroup_by_id_->find(nodegroup_id);
  if (it == nodegroup_by_id_->end() || it->second >= nodegroups.size()) return nullptr;
  return &nodegroups[it->second];
}

std::vector<const StaticNode*> StaticGraph::get_nodes_in_nodegroup(std::string_view nodegroup_id) const {
  std::vector<const StaticNode*> out;
  if (!nodes_by_nodegroup_) return out;
  auto it = nodes_by_nodegroup_->find(nodegroup_id);
  if (it == nodes_by_nodegroup_->end()) return out;
  out.reserve(it->second.size());
  for (std::size_t i : it->second)
    if (i < nodes.size()) out.push_back(&nodes[i]);
  return out;
}

const std::vector<std::string>* StaticGraph::get_child_ids(std::string_view node_id) const {
  if (!edges_map_) return nullptr;
  auto it = edges_map_->find(node_id);
  return it == edges_map_->end() ? nullptr : &it->second;
}

const StaticCard* StaticGraph::find_card_by_nodegroup(std::string_view nodegroup_id) const {
  if (!cards) return nullptr;
  for (const StaticCard& c : *cards)
    if (c.nodegroup_id == nodegroup_id) return &c;
  return nullptr;
}

std::optional<std::string> StaticGraph::get_model_class_name() const {
  std::string s = name.to_string_default();
  if (s.empty()) return std::nullopt;
  return s;
}

// ---- appends ----

void StaticGraph::push_node(StaticNode node) {
  nodes.push_back(std::move(node));
  invalidate_indices();
}

void StaticGraph::push_edge(StaticEdge edge) {
  edges.push_back(std::move(edge));
  edges_map_.reset();
}

void StaticGraph::push_nodegroup(StaticNodegroup nodegroup) {
  nodegroups.push_back(std::move(nodegroup));
  nodegroup_by_id_.reset();
}

void StaticGraph::push_card(StaticCard card) {
  if (!cards) cards.emplace();
  cards->push_back(std::move(card));
}

void StaticGraph::push_card_x_node_x_widget(StaticCardsXNodesXWidgets binding) {
  if (!cards_x_nodes_x_widgets) cards_x_nodes_x_widgets.emplace();
  cards_x_nodes_x_widgets->push_back(std::move(binding));
}

StaticGraph StaticGraph::deep_clone() const {
  StaticGraph g = *this;
  g.build_indices();
  return g;
}

}  // namespace brintel::graph
