// The graph schema document: the node tree below the root, keyed by alias.
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "graph/static_graph.hpp"
#include "util/stack_guard.hpp"
#include "util/text_map.hpp"

namespace brintel::graph {

namespace {

// The walk descends at most this many levels below the root, so the document
// nests fewer than 128 levels (two per node level) and stays within what the
// JSON reader reads back; the recursion depth is bounded by it as well, and
// by the stack the thread has left (util::StackExhausted).
constexpr int kMaxSchemaDepth = 63;

// A node reached along several paths is described under each of them, which
// on a graph of shared nodes (diamonds stacked on one another) grows
// exponentially. Descriptions with children are capped at the number of
// nodes, which a tree never exceeds, plus this margin; past the cap nodes are
// still listed, but without their children.
constexpr std::size_t kExtraDescriptions = 100000;

struct SchemaBuilder {
  const std::vector<StaticNode>& nodes;
  util::ViewMap<std::size_t> node_by_id;
  std::unordered_map<std::string_view, std::vector<std::string_view>, TextHash, std::equal_to<>> children;
  std::vector<bool> on_path;  // by position in `nodes`: the nodes being described
  std::size_t budget;         // descriptions still allowed

  explicit SchemaBuilder(const StaticGraph& g)
      : nodes(g.nodes),
        children(child_ids_by_node<std::string_view>(g.edges)),
        on_path(g.nodes.size(), false),
        budget(g.nodes.size() + kExtraDescriptions) {
    node_by_id.reserve(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) node_by_id.insert_or_assign(nodes[i].nodeid, i);
  }

  static std::string_view key_of(const StaticNode& n) { return n.alias ? std::string_view(*n.alias) : n.nodeid.view(); }

  // The entries for a list of child ids at `depth` (1 for the root's children).
  // Of several children with one key the later in edge order wins, so only
  // that one is described. A child on the current path closes a cycle and is
  // left out, as are ids that name no node.
  json::Object describe_children(const std::vector<std::string_view>& ids, int depth) {
    std::vector<std::size_t> chosen;
    util::ViewSet keys;
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
      auto found = node_by_id.find(*it);
      if (found == node_by_id.end() || on_path[found->second]) continue;
      if (keys.insert(key_of(nodes[found->second])).second) chosen.push_back(found->second);
    }
    std::vector<json::Member> members;
    members.reserve(chosen.size());
    for (std::size_t idx : chosen)
      members.push_back(json::Member{std::string(key_of(nodes[idx])), describe(idx, depth)});
    return json::Object::from_members(std::move(members));
  }

  json::Value describe(std::size_t idx, int depth) {
    util::require_stack_room();
    const StaticNode& n = nodes[idx];
    json::Object o;
    o.insert_or_assign("datatype", json::Value(n.datatype));
    o.insert_or_assign("nodeid", json::Value(n.nodeid));
    if (n.isrequired) o.insert_or_assign("required", json::Value(true));
    if (depth < kMaxSchemaDepth && budget > 0) {
      --budget;
      auto it = children.find(n.nodeid);
      if (it != children.end()) {
        on_path[idx] = true;
        json::Object kids = describe_children(it->second, depth + 1);
        on_path[idx] = false;
        if (!kids.empty()) o.insert_or_assign("children", json::Value(std::move(kids)));
      }
    }
    return json::Value(std::move(o));
  }
};

}  // namespace

json::Value StaticGraph::get_schema() const {
  if (edges.empty()) return json::Value(json::Object{});
  SchemaBuilder b(*this);
  auto it = b.children.find(root.nodeid);
  if (it == b.children.end()) return json::Value(json::Object{});
  // The root counts as on the path when it is listed in `nodes`.
  auto r = b.node_by_id.find(root.nodeid);
  if (r != b.node_by_id.end()) b.on_path[r->second] = true;
  return json::Value(b.describe_children(it->second, 1));
}

}  // namespace brintel::graph
