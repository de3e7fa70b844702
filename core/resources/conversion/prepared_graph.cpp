#include "resources/conversion/prepared_graph.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "datatypes/datatypes.hpp"
#include "label_resolution/label_resolution.hpp"
#include "type_serialization/type_serialization.hpp"
#include "util/text_map.hpp"

namespace brintel::resources {

namespace {

// Whether a node's compact config text has a member under one of the keys
// that name a collection (at any depth: the text is only a first sieve).
bool mentions_collection_key(std::string_view config) {
  for (std::string_view key : label_resolution::kCollectionConfigKeys) {
    for (std::size_t at = config.find(key); at != std::string_view::npos; at = config.find(key, at + 1))
      if (at > 0 && config[at - 1] == '"' && config.substr(at + key.size(), 2) == "\":") return true;
  }
  return false;
}

}  // namespace

PreparedGraph::PreparedGraph(const graph::StaticGraph& graph) : graph_(&graph) { build(); }

PreparedGraph::PreparedGraph(registry::GraphHandle graph) : owner_(std::move(graph)), graph_(owner_.get()) { build(); }

bool PreparedGraph::has_indices(const graph::StaticGraph& graph) {
  return graph.nodes_by_alias_arc() && graph.edges_map();
}

std::optional<std::string_view> PreparedGraph::cardinality(std::string_view nodegroup_id) const {
  const graph::StaticNodegroup* g = graph_->get_nodegroup_by_id(nodegroup_id);
  if (!g || !g->cardinality) return std::nullopt;
  return std::string_view(*g->cardinality);
}

namespace {

// A node's child ids with each id kept at its first place only. An edge given
// twice must not make a conversion visit its child twice: each visit repeats
// the child's whole branch, so a chain of repeated edges would cost (and, from
// a tree, make tiles) two to the power of its depth.
std::vector<std::string> distinct_in_order(const graph::ChildIdList& ids) {
  std::vector<std::string_view> kept;  // views into the graph's edges
  util::ViewSet seen;                  // used past a few ids only
  for (const std::string_view id : ids) {
    const bool again =
        kept.size() < 16 ? std::find(kept.begin(), kept.end(), id) != kept.end() : !seen.insert(id).second;
    if (again) continue;
    kept.push_back(id);
    if (kept.size() == 16) seen.insert(kept.begin(), kept.end());
  }
  return {kept.begin(), kept.end()};
}

}  // namespace

PreparedNode PreparedGraph::prepare(graph::NodeHandle handle, const graph::StaticNode& source) const {
  PreparedNode p;
  p.node = std::move(handle);
  p.children = children_of(source.nodeid);
  p.single = is_node_single_cardinality_with(source, [this](std::string_view id) { return cardinality(id); });
  if (!source.config.is_empty_object()) p.config = std::make_shared<const json::Value>(source.config.value());
  return p;
}

void PreparedGraph::build() {
  const graph::StaticGraph& g = *graph_;
  no_children_ = std::make_shared<const std::vector<std::string>>();
  if (const std::optional<graph::EdgesMapIndex> edges = g.edges_map()) {
    children_.reserve(edges->size());
    for (const auto& [id, list] : *edges)
      children_.emplace(id, std::make_shared<const std::vector<std::string>>(distinct_in_order(list)));
  }
  const auto* aliases = g.nodes_by_alias_arc();
  if (aliases) {
    by_alias_.reserve(aliases->size());
    alias_nodes_.reserve(aliases->size());
    for (const auto& [alias, handle] : *aliases) {
      PreparedNode& p = by_alias_.emplace(alias, prepare(handle, *handle)).first->second;
      p.alias_index = static_cast<std::uint32_t>(alias_nodes_.size());
      alias_nodes_.push_back(&p);
    }
    // Child lookup by id among the alias index's nodes; of two with one id,
    // the one whose alias comes first in graph order.
    for (const graph::StaticNode& n : g.nodes) {
      if (!n.alias || n.alias->empty()) continue;
      auto it = by_alias_.find(std::string_view(*n.alias));
      if (it == by_alias_.end()) continue;
      by_id_.try_emplace(it->second.node->nodeid.str(), &it->second);
    }
  }
  for (const graph::StaticNode& n : g.nodes) {
    if (!n.nodegroup_id || !n.alias || n.alias->empty()) continue;
    graph::NodeHandle handle;
    if (aliases) {
      if (auto it = aliases->find(std::string_view(*n.alias)); it != aliases->end()) handle = it->second;
    }
    if (!handle) handle = std::make_shared<const graph::StaticNode>(n);
    nodegroup_nodes_[n.nodegroup_id->str()].push_back(prepare(std::move(handle), n));
  }
  root_ = prepare(std::make_shared<const graph::StaticNode>(g.root), g.root);
  for (const graph::StaticNode& n : g.nodes) first_nodes_.try_emplace(n.nodeid.str(), &n);
  for (const auto& [id, ids] : children_) {
    std::vector<const PreparedNode*>& rendered = rendered_children_[id];
    const graph::StaticNode* parent = id == g.root.nodeid.view() ? &g.root : first_node(id);
    for (const std::string& child_id : *ids) {
      const PreparedNode* child = by_id(child_id);
      if (child && child->node->alias && !child->node->alias->empty() &&
          !(parent && own_value_takes_key(*parent, *child->node)))
        rendered.push_back(child);
    }
  }
  auto plan = [this](const PreparedNode& p) {
    auto w = std::make_shared<WalkPlan>();
    w->children = &rendered_children(p.node->nodeid);
    for (const PreparedNode* c : *w->children) w->keys.insert(c->node->alias->str());
    if (!datatypes::is_semantic(p.node->datatype)) w->keys.insert("_");
    w->own_key = w->keys.contains("_");
    for (std::size_t i = 0; i < w->children->size(); ++i)
      w->positions.emplace_back((*w->children)[i]->node->alias->view(), static_cast<std::uint32_t>(i));
    std::sort(w->positions.begin(), w->positions.end());
    w->camels = tree_keys::camel_positions(w->positions);
    for (std::size_t i = 0; i < w->positions.size(); ++i) {
      const std::string_view alias = w->positions[i].first;
      if (alias == "_" || alias == "_value" || (i > 0 && w->positions[i - 1].first == alias)) w->distinct = false;
    }
    return w;
  };
  for (auto& [alias, p] : by_alias_) p.walk = plan(p);
  root_.walk = plan(root_);
  for (const graph::StaticNode& n : g.nodes) {
    if (!n.alias || !mentions_collection_key(n.config.text())) continue;
    const json::Object config = n.config.object();
    for (std::string_view key : label_resolution::kCollectionConfigKeys) {
      const json::Value* id = config.find(key);
      if (id && id->is_string()) {
        collection_nodes_.push_back({n.alias->str(), n.datatype.str(), *id->as_string()});
        break;
      }
    }
  }
  descriptors_ = DescriptorModel::of(g);
  build_tree_plan();
  build_shown();
}

void PreparedGraph::build_shown() {
  // The nodes the walk reaches from the root through rendered children (a
  // node reached twice is followed once, which also cuts loops).
  std::vector<const PreparedNode*> pending{&root_};
  while (!pending.empty()) {
    const PreparedNode* p = pending.back();
    pending.pop_back();
    for (const PreparedNode* child : rendered_children(p->node->nodeid))
      if (shown_.insert(child->node->nodeid.view()).second) pending.push_back(child);
  }
  graph::TextMap<const graph::StaticNode*> parent_of;  // node id -> the node of its first incoming edge
  for (const graph::StaticEdge& e : graph_->edges)
    if (const graph::StaticNode* from = first_node(e.domainnode_id.view());
        from || e.domainnode_id == graph_->root.nodeid)
      parent_of.try_emplace(e.rangenode_id.str(), from ? from : &graph_->root);
  build_keepers(parent_of);
  parent_of_ = std::move(parent_of);
}

void PreparedGraph::build_keepers(const graph::TextMap<const graph::StaticNode*>& parent_of) {
  // From each node no tree shows, up the edges to the first node without an
  // alias (none past the root, or once round a loop); every node met on the
  // way has the same answer, kept, so each node is passed once.
  std::vector<const graph::StaticNode*> path;
  util::ViewSet on_path;
  for (const graph::StaticNode& start : graph_->nodes) {
    if (shown_.contains(start.nodeid.view()) || keepers_.contains(start.nodeid.view())) continue;
    path.clear();
    on_path.clear();
    const graph::StaticNode* keeper = nullptr;
    for (const graph::StaticNode* n = first_node(start.nodeid.view()); n && on_path.insert(n->nodeid.view()).second;) {
      if (auto known = keepers_.find(n->nodeid.view()); known != keepers_.end()) {
        keeper = known->second;
        break;
      }
      path.push_back(n);
      if (!n->alias || n->alias->empty()) {
        keeper = n->nodeid == graph_->root.nodeid ? nullptr : n;
        break;
      }
      auto up = parent_of.find(n->nodeid.view());
      n = up == parent_of.end() ? nullptr : up->second;
    }
    for (const graph::StaticNode* n : path) keepers_.try_emplace(n->nodeid.str(), keeper);
  }
}

std::optional<std::string_view> PreparedGraph::shown_key(std::string_view node_id) const {
  if (!shown_.contains(node_id)) return std::nullopt;
  const PreparedNode* p = by_id(node_id);
  if (!p) return std::nullopt;
  return p->node->alias->view();
}

const graph::StaticNode* PreparedGraph::hidden_by(std::string_view node_id) const {
  if (shown_.contains(node_id)) return nullptr;
  auto it = keepers_.find(node_id);
  return it == keepers_.end() ? nullptr : it->second;
}

const graph::StaticNode* PreparedGraph::key_taken_above(std::string_view node_id) const {
  if (shown_.contains(node_id)) return nullptr;
  std::size_t steps = parent_of_.size() + 1;
  for (const graph::StaticNode* n = first_node(node_id); n && steps-- > 0;) {
    const graph::StaticNode* up = parent_node(n->nodeid.view());
    if (up && own_value_takes_key(*up, *n)) return n;
    n = up;
  }
  return nullptr;
}

bool own_value_takes_key(const graph::StaticNode& parent, const graph::StaticNode& child) {
  return child.alias && child.alias->view() == "_" && !datatypes::is_semantic(parent.datatype);
}

namespace {

// The TileForm of each kind of tile value of a datatype, as the serialiser
// table renders it with the tile-data options and no context (what the
// tree's walk renders with): a pure function of the datatype and the kind.
std::array<TreePlan::TileForm, 8> tile_forms(std::string_view datatype) {
  using Kind = json::Value::Kind;
  using Form = TreePlan::TileForm;
  std::array<Form, 8> out{};
  const type_serialization::SerializationOptions options = type_serialization::SerializationOptions::tile_data();
  const type_serialization::SerializationContext context = type_serialization::SerializationContext::empty();
  for (std::size_t k = 0; k < out.size(); ++k) {
    const auto kind = static_cast<Kind>(k);
    if (kind != Kind::Null) {
      out[k] = type_serialization::unchanged_as_tile_data(datatype, kind).value_or(false) ? Form::Kept : Form::Rendered;
      continue;
    }
    static const json::Value kNull;
    const bool dropped =
        type_serialization::unchanged_as_tile_data(datatype, kNull) ||
        type_serialization::serialize_value(datatype, kNull, options, &context).unwrap_or(json::Value()).is_null();
    out[k] = dropped ? Form::Dropped : Form::Rendered;
  }
  return out;
}

}  // namespace

void PreparedGraph::build_tree_plan() {
  const graph::StaticGraph& g = *graph_;
  if (!has_indices(g) || !datatypes::is_semantic(g.root.datatype)) return;
  // One node per alias and per id.
  std::size_t aliased = 0;
  for (const graph::StaticNode& n : g.nodes) {
    if (!n.alias || n.alias->empty()) continue;
    ++aliased;
    const PreparedNode* p = by_alias(std::string_view(*n.alias));
    if (!p || p->node->nodeid != n.nodeid) return;
  }
  if (aliased != alias_nodes_.size() || first_nodes_.size() != g.nodes.size()) return;
  // The root is nobody's rendered child.
  for (const auto& [id, children] : rendered_children_)
    for (const PreparedNode* c : children)
      if (c->node->nodeid == g.root.nodeid) return;

  TreePlan plan;
  auto index_of = [&](std::string_view id) {
    auto [it, added] =
        plan.group_index.try_emplace(std::string(id), static_cast<std::uint32_t>(plan.group_index.size()));
    return it->second;
  };
  for (const graph::StaticNodegroup& ng : g.nodegroups) index_of(ng.nodegroupid.view());
  plan.alias_group.assign(alias_nodes_.size(), TreePlan::kNone);
  plan.semantic.assign(alias_nodes_.size(), false);
  plan.node_key.reserve(alias_nodes_.size());
  plan.tile_form.reserve(alias_nodes_.size());
  for (std::uint32_t i = 0; i < alias_nodes_.size(); ++i) {
    plan.semantic[i] = datatypes::is_semantic(alias_nodes_[i]->node->datatype);
    plan.node_key.push_back(util::IdKey::of(alias_nodes_[i]->node->nodeid.view()));
    plan.tile_form.push_back(tile_forms(alias_nodes_[i]->node->datatype.view()));
  }
  for (const auto& [id, nodes] : nodegroup_nodes_) {
    const std::uint32_t group = index_of(id);
    for (const PreparedNode& n : nodes) {
      const PreparedNode* indexed = by_alias(std::string_view(*n.node->alias));
      if (!indexed || plan.alias_group[indexed->alias_index] != TreePlan::kNone) return;
      plan.alias_group[indexed->alias_index] = group;
    }
  }
  plan.ancestors.resize(plan.group_index.size());
  for (const auto& [id, group] : plan.group_index) {
    std::vector<TreePlan::Ancestor>& chain = plan.ancestors[group];
    std::set<std::string, std::less<>> seen{id};
    std::string_view current = id;
    for (;;) {
      const graph::StaticNodegroup* here = g.get_nodegroup_by_id(current);
      if (!here || !here->parentnodegroup_id) break;
      const std::string_view parent_id = here->parentnodegroup_id->view();
      if (!seen.emplace(parent_id).second) break;
      const graph::StaticNodegroup* parent = g.get_nodegroup_by_id(parent_id);
      if (!parent) break;
      TreePlan::Ancestor a;
      a.group = plan.group_index.find(parent_id)->second;
      a.single = one_group_per_parent(parent_id);
      const std::string_view grouping_id = parent->grouping_node_id ? parent->grouping_node_id->view() : parent_id;
      if (const graph::StaticNode* grouping = first_node(grouping_id);
          grouping && grouping->alias && !grouping->alias->empty()) {
        // Its values must come only from being a grouping node: a node of
        // the nodegroup it groups, which has no tiles when it is used.
        if (!grouping->nodegroup_id || grouping->nodegroup_id->view() != parent_id) return;
        a.grouping = by_alias(std::string_view(*grouping->alias))->alias_index;
      }
      chain.push_back(a);
      current = parent_id;
    }
  }
  tree_plan_ = std::move(plan);
}

const PreparedNode* PreparedGraph::by_id(std::string_view node_id) const {
  auto it = by_id_.find(node_id);
  return it == by_id_.end() ? nullptr : it->second;
}

const PreparedNode* PreparedGraph::by_alias(std::string_view alias) const {
  auto it = by_alias_.find(alias);
  return it == by_alias_.end() ? nullptr : &it->second;
}

const std::vector<PreparedNode>& PreparedGraph::nodegroup_nodes(std::string_view nodegroup_id) const {
  static const std::vector<PreparedNode> kNone;
  auto it = nodegroup_nodes_.find(nodegroup_id);
  return it == nodegroup_nodes_.end() ? kNone : it->second;
}

const std::vector<const PreparedNode*>& PreparedGraph::rendered_children(std::string_view node_id) const {
  static const std::vector<const PreparedNode*> kNone;
  auto it = rendered_children_.find(node_id);
  return it == rendered_children_.end() ? kNone : it->second;
}

const graph::StaticNode* PreparedGraph::first_node(std::string_view node_id) const {
  auto it = first_nodes_.find(node_id);
  return it == first_nodes_.end() ? nullptr : it->second;
}

const ChildIds& PreparedGraph::children_of(std::string_view node_id) const {
  auto it = children_.find(node_id);
  return it == children_.end() ? no_children_ : it->second;
}

std::size_t PreparedGraph::approximate_bytes() const {
  // Map nodes with their keys, the node records and their walk plans, the
  // child lists: enough to see what the registry keeps grow with the graphs.
  constexpr std::size_t kMapEntry = 64;
  std::size_t bytes = sizeof(*this);
  bytes += by_alias_.size() *
           (sizeof(PreparedNode) + sizeof(WalkPlan) + sizeof(tree_keys::CamelPositions::value_type) + 2 * kMapEntry);
  bytes += (by_id_.size() + first_nodes_.size()) * kMapEntry;
  for (const auto& [id, nodes] : nodegroup_nodes_) bytes += kMapEntry + nodes.size() * sizeof(PreparedNode);
  for (const auto& [id, children] : children_) bytes += kMapEntry + children->size() * sizeof(std::string);
  for (const auto& [id, children] : rendered_children_) bytes += kMapEntry + children.size() * sizeof(void*);
  return bytes;
}

std::shared_ptr<const PreparedGraph> prepared_graph_for(const registry::GraphHandle& graph) {
  using registry::Derived;
  if (registry::DerivedHandle kept = registry::derived(*graph, Derived::Prepared))
    return std::static_pointer_cast<const PreparedGraph>(kept);
  // Built outside the registry's lock; two threads may both build, and the
  // one stored first is kept in the graph's entry and answered to both.
  auto made = std::make_shared<const PreparedGraph>(graph);
  return std::static_pointer_cast<const PreparedGraph>(
      registry::keep_derived(*graph, Derived::Prepared, made, made->approximate_bytes()));
}

RegisteredPrepared registered_prepared(std::string_view graph_id, bool with_binding) {
  using registry::Derived;
  const unsigned wanted =
      registry::derived_bit(Derived::Prepared) | (with_binding ? registry::derived_bit(Derived::Binding) : 0u);
  registry::FoundGraph found = registry::find_graph(graph_id, wanted);
  RegisteredPrepared out;
  if (!found.graph) return out;
  const registry::DerivedHandle& prepared = found.derived[static_cast<std::size_t>(Derived::Prepared)];
  out.prepared = prepared ? std::static_pointer_cast<const PreparedGraph>(prepared) : prepared_graph_for(found.graph);
  // A Binding slot is only ever made from the entry's prepared form.
  if (prepared) out.binding = std::move(found.derived[static_cast<std::size_t>(Derived::Binding)]);
  out.graph = std::move(found.graph);
  return out;
}

}  // namespace brintel::resources
