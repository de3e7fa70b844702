/*
 * Turns a branch into records ready to be added under a target node, without touching the target
 * graph. The placement comes first, since the other steps read the target's ids, the root
 * nodegroup and the publication id from it. The remapper is then built from the placement and the
 * chosen nodes, and the copying functions resolve every reference through these two. The
 * placement's root points into the branch, so the branch must outlive it.
 */
#include "graph_mutator/branch_graft.hpp"

#include <utility>

#include "graph_mutator/branch_filters.hpp"

namespace brintel::graph_mutator {

using graph::StaticEdge;
using graph::StaticGraph;
using graph::StaticNode;
using graph::StaticNodegroup;

namespace {

// The text under "publicationid" in the branch's publication, or the error
// that the branch is not published.
[[nodiscard]] std::expected<std::string, MutationError> branch_publication_id(const StaticGraph& branch) {
  // An absent publication, a missing key and a value that is not text all fall through to the same
  // error. An empty text is accepted.
  if (branch.publication)
    if (const json::Value* id = branch.publication->get("publicationid"))
      if (const std::string* s = id->as_string()) return *s;
  return std::unexpected(MutationError::invalid_subgraph(
      "Subgraph '" + branch.graphid +
      "' has no publication.publicationid \xE2\x80\x94 the branch must be published before it can be added as a "
      "subgraph"));
}

}  // namespace

std::expected<BranchPlacement, MutationError> place_branch(const StaticGraph& graph, const BranchGraph& subgraph,
                                                           std::string_view target) {
  if (!subgraph) return std::unexpected(MutationError::invalid_subgraph("no branch graph given"));
  const StaticGraph& branch = *subgraph;
  auto publication_id = branch_publication_id(branch);
  if (!publication_id) return std::unexpected(std::move(publication_id.error()));
  // The alias lookup goes first, so when the text is one node's alias and another node's id, the
  // node with the alias is the target. The scan by id runs only when no alias matches.
  const StaticNode* t = graph.find_node_by_alias(target);
  if (!t)
    for (const StaticNode& n : graph.nodes)
      if (n.nodeid == target) {
        t = &n;
        break;
      }
  if (!t) return std::unexpected(MutationError::node_not_found(std::string(target)));
  BranchPlacement at;
  at.publication_id = std::move(*publication_id);
  at.target_node_id = t->nodeid;
  at.target_nodegroup_id = t->nodegroup_id;
  // Starting from the `root` record keeps the pointer non-null even when no node in the list is
  // marked as top.
  at.root = &branch.root;
  for (const StaticNode& n : branch.nodes)
    if (n.istopnode) {
      at.root = &n;
      break;
    }
  // The fallback lets map_nodegroup_ref recognise references to the root's own id as the root
  // nodegroup.
  at.root_nodegroup_id = at.root->nodegroup_id ? *at.root->nodegroup_id : at.root->nodeid;
  return at;
}

std::string prefixed_name(std::string_view name, const std::optional<std::string>& name_prefix) {
  // A prefix that is present but empty still adds the separator: "" and "Site" give " Site". The
  // same holds for the underscore in prefixed_alias.
  return name_prefix ? *name_prefix + " " + std::string(name) : std::string(name);
}

std::string prefixed_alias(std::string_view alias, const std::optional<std::string>& alias_prefix) {
  return alias_prefix ? *alias_prefix + "_" + std::string(alias) : std::string(alias);
}

IdRemapper remap_copied_nodes(const StaticGraph& graph, const BranchPlacement& at,
                              const std::optional<std::string>& alias_suffix,
                              const std::optional<std::string>& alias_prefix,
                              const std::vector<const StaticNode*>& nodes) {
  IdRemapper remapper = IdRemapper::new_(graph.graphid, alias_suffix, at.publication_id);
  // Holds the graph's aliases and grows with each one given out, so two copies cannot end up with
  // the same alias.
  TextSet taken;
  collect_aliases(graph.nodes, taken);
  for (const StaticNode* n : nodes) {
    if (!n->alias) continue;
    std::string unique = make_name_unique(prefixed_alias(*n->alias, alias_prefix), taken);
    // Registered under the branch's own alias, without the prefix, because copy_branch_nodes looks
    // it up by that.
    if (unique != *n->alias) remapper.register_alias(n->alias->str(), unique);
    taken.insert(std::move(unique));
  }
  // Every node must be entered before copying starts, as copy_branch_nodes fails on the first one
  // without a new id.
  for (const StaticNode* n : nodes) remapper.remap_node(n->nodeid);
  return remapper;
}

std::optional<std::string> map_nodegroup_ref(std::string_view nodegroup_id, const BranchPlacement& at,
                                             const IdRemapper& remapper) {
  // Tested before the remapper, so the root nodegroup leads to the target's even if it has a
  // mapping of its own. The result is empty when the target has no nodegroup.
  if (nodegroup_id == at.root_nodegroup_id) return at.target_nodegroup_id;
  if (const std::string* mapped = remapper.get_nodegroup(nodegroup_id)) return *mapped;
  return std::nullopt;
}

std::expected<std::vector<StaticNode>, MutationError> copy_branch_nodes(const std::vector<const StaticNode*>& nodes,
                                                                        const BranchPlacement& at,
                                                                        const IdRemapper& remapper,
                                                                        const std::optional<std::string>& name_prefix,
                                                                        const std::string& graph_id) {
  std::vector<StaticNode> copies;
  copies.reserve(nodes.size());
  for (const StaticNode* node : nodes) {
    const std::string* new_id = remapper.get_node(node->nodeid);
    if (!new_id) return std::unexpected(MutationError::invalid_subgraph("Node " + node->nodeid + " not mapped"));
    // The whole node is copied first, so every field not overwritten below keeps the branch's
    // value.
    StaticNode& copy = copies.emplace_back(*node);
    copy.nodeid = *new_id;
    copy.name = prefixed_name(node->name, name_prefix);
    copy.alias = remapper.get_alias(node->alias);
    // A nodegroup that cannot be mapped is cleared, so the copy does not keep an id that belongs
    // to the branch.
    if (node->nodegroup_id) copy.nodegroup_id = map_nodegroup_ref(*node->nodegroup_id, at, remapper);
    copy.graph_id = graph_id;
    // The copies sit below the target node, so none may remain marked as a top node.
    copy.istopnode = false;
    copy.sourcebranchpublication_id = remapper.branch_publication_id;
  }
  return copies;
}

std::vector<StaticNodegroup> copy_mapped_nodegroups(const StaticGraph& branch, const BranchPlacement& at,
                                                    const IdRemapper& remapper) {
  std::vector<StaticNodegroup> copies;
  for (const StaticNodegroup& nodegroup : branch.nodegroups) {
    const std::string* new_id = remapper.get_nodegroup(nodegroup.nodegroupid);
    if (!new_id) continue;
    // Unlike the nodes, this starts from an empty record: a field not set below does not carry
    // over from the branch.
    StaticNodegroup& copy = copies.emplace_back();
    copy.nodegroupid = *new_id;
    copy.cardinality = nodegroup.cardinality;
    copy.legacygroupid = nodegroup.legacygroupid;
    // With root nodegroup r and target nodegroup t, a branch nodegroup whose parent is r gets t as
    // its parent.
    if (nodegroup.parentnodegroup_id)
      copy.parentnodegroup_id = map_nodegroup_ref(*nodegroup.parentnodegroup_id, at, remapper);
    // An unmapped grouping node leaves the field as it is in a new record.
    if (nodegroup.grouping_node_id)
      if (const std::string* g = remapper.get_node(*nodegroup.grouping_node_id)) copy.grouping_node_id = *g;
  }
  return copies;
}

StaticEdge edge_under_target(std::string edge_id, const BranchPlacement& at, std::string child_id,
                             const std::string& graph_id, const StaticEdge* source,
                             const std::string& ontology_property) {
  StaticEdge edge;
  edge.edgeid = std::move(edge_id);
  edge.domainnode_id = at.target_node_id;
  edge.rangenode_id = std::move(child_id);
  edge.graph_id = graph_id;
  // Without a source edge, the name and description keep their defaults, and the ontology property
  // is set only if the caller gives one.
  if (source) {
    edge.name = source->name;
    edge.description = source->description;
  }
  if (!ontology_property.empty())
    edge.ontologyproperty = ontology_property;
  else if (source)
    edge.ontologyproperty = source->ontologyproperty;
  return edge;
}

}  // namespace brintel::graph_mutator
