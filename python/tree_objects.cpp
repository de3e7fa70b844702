#include "tree_objects.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "python_json.hpp"
#include "resources/json_conversion.hpp"
#include "resources/pseudo_value_core.hpp"
#include "toolkit.hpp"
#include "type_serialization/type_serialization.hpp"

namespace brintel::python::tree_objects {

namespace {

namespace pv = pseudo_value_core;
using pv::PseudoValueCore;

// Lists up to this long are matched by a scan rather than an index.
constexpr std::size_t kScannedList = 16;

// One member of a dict under construction: its key text (for the order),
// its key str and its value, both owned.
struct Member {
  std::string_view key;
  PyObject* key_object;
  PyObject* value;
};

// The members of the dicts under construction, on one stack; each dict owns
// the range from its start to the top while its children render.
class Members {
 public:
  Members() = default;
  Members(const Members&) = delete;
  Members& operator=(const Members&) = delete;
  ~Members() { drop(0); }

  // Pushes a member; takes over `value`.
  bool push(std::string_view key, PyObject* key_object, Ref value) {
    if (!key_object) return false;
    members_.push_back(Member{key, key_object, value.release()});
    return true;
  }

  // The dict of the members from `start` to the top, sorted by key, the last
  // of equal keys kept (as a JSON object keeps them); the members are taken.
  bool finish(std::size_t start, Ref& out) {
    auto first = members_.begin() + static_cast<std::ptrdiff_t>(start);
    bool sorted = true;
    for (auto it = first; it + 1 < members_.end(); ++it)
      if (!(it->key < (it + 1)->key)) {
        sorted = false;
        break;
      }
    if (!sorted) std::stable_sort(first, members_.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
    Ref dict(PyDict_New());
    if (!dict) return false;
    for (auto it = first; it != members_.end(); ++it) {
      if (it + 1 != members_.end() && (it + 1)->key == it->key) continue;
      if (PyDict_SetItem(dict.get(), it->key_object, it->value) < 0) return false;
    }
    drop(start);
    out = std::move(dict);
    return true;
  }

  std::size_t top() const { return members_.size(); }

  // A member whose key is a fixed one and whose value is a text.
  bool push_text(std::string_view key, const std::string& text) {
    Ref value(str_result(text));
    if (!value) return false;
    return push_fixed(key, std::move(value));
  }

  // A member whose key is a fixed one.
  bool push_fixed(std::string_view key, Ref value) {
    PyObject* key_object = graph_keys::fixed_key(key);
    Py_XINCREF(key_object);
    return push(key, key_object, std::move(value));
  }

 private:
  void drop(std::size_t start) {
    for (std::size_t i = start; i < members_.size(); ++i) {
      Py_XDECREF(members_[i].key_object);
      Py_XDECREF(members_[i].value);
    }
    members_.resize(start);
  }

  std::vector<Member> members_;
};

bool python_value(const json::Value& v, int nesting, Ref& out) {
  if (v.is_null()) return true;
  out = Ref(json_to_python_at(v, LargeUnsigned::AsInt, nesting));
  return static_cast<bool>(out);
}

// Mirrors the rendering of pseudo values into JSON (to_json_generic and the
// functions it calls), building the Python objects of the result directly.
class Emitter : public Members {
 public:
  Emitter(const pv::PseudoCache& cache, const resources::PreparedGraph& graph, const graph_keys::GraphKeys& keys)
      : cache_(cache), graph_(graph), keys_(keys), ctx_(pv::VisitorContext::new_(cache, graph)),
        lists_(graph.alias_count()) {
    // The lists a child can find: those under an alias of the alias index.
    for (const auto& [alias, list] : cache)
      if (const resources::PreparedNode* p = graph.by_alias(alias)) lists_[p->alias_index].list = &list;
  }

  // A value at render depth `depth`, `nesting` containers below the top.
  // False with an exception set on failure; `out` stays empty for null.
  bool render(const PseudoValueCore& value, std::size_t depth, int nesting, Ref& out) {
    if (depth > ctx_.max_depth) return true;
    if (value.is_outer()) return merged(value, *value.inner, depth, nesting, out);
    if (value.datatype() == "semantic") return object(value, depth, nesting, out);
    if (value.has_children(graph_)) return merged(value, value, depth, nesting, out);
    return own(value, nesting, out);
  }

  // The members of `value`'s children pushed on the stack.
  bool children(const PseudoValueCore& value, std::size_t depth, int nesting) {
    if (cache_.empty()) return true;
    const std::optional<std::string>& parent_tile_id = value.tile_id();
    const std::optional<InlineText>& parent_nodegroup_id = value.node->nodegroup_id;
    for (const resources::PreparedNode* child : graph_.rendered_children(value.node->nodeid)) {
      AliasList& found = lists_[child->alias_index];
      if (!found.list) continue;
      // A short list is filtered as it stands; a long one through an index.
      std::vector<const PseudoValueCore*> matches;
      if (found.list->values.size() <= kScannedList) {
        matches = found.list->matching_entries(parent_tile_id, child->node->nodegroup_id, parent_nodegroup_id);
      } else {
        if (!found.index) found.index = &indices_.emplace_back(*found.list);
        matches = found.index->match(parent_tile_id, child->node->nodegroup_id, parent_nodegroup_id);
      }
      if (matches.empty()) continue;
      const InlineText& alias = *child->node->alias;
      Ref item;
      if (found.list->is_single) {
        if (!render(*matches.front(), depth + 1, nesting + 1, item)) return false;
      } else {
        Nesting guard;
        if (!guard.enter(nesting + 1, kToPythonWhere)) return false;
        Ref rendered(PyList_New(0));
        if (!rendered) return false;
        for (const PseudoValueCore* m : matches) {
          Ref v;
          if (!render(*m, depth + 1, nesting + 2, v)) return false;
          if (v && PyList_Append(rendered.get(), v.get()) < 0) return false;
        }
        if (PyList_Size(rendered.get()) > 0) item = std::move(rendered);
      }
      if (!item) continue;
      PyObject* key = keys_.alias_at(child->alias_index);
      Py_INCREF(key);
      if (!push(alias.view(), key, std::move(item))) return false;
    }
    return true;
  }

 private:
  bool object(const PseudoValueCore& value, std::size_t depth, int nesting, Ref& out) {
    Nesting guard;
    if (!guard.enter(nesting, kToPythonWhere)) return false;
    const std::size_t start = top();
    return children(value, depth, nesting) && finish(start, out);
  }

  // The own value joined with the children of `semantic`: the bare value
  // when the children give no members, else the children's dict with the
  // value under "_" unless it is null.
  bool merged(const PseudoValueCore& value, const PseudoValueCore& semantic, std::size_t depth, int nesting,
              Ref& out) {
    const json::Value own_value = pv::serialize_own_value(value, ctx_);
    std::optional<Nesting> guard(std::in_place);
    if (!guard->enter(nesting, kToPythonWhere)) return false;
    const std::size_t start = top();
    if (!children(semantic, depth, nesting)) return false;
    if (top() == start && ctx_.serialization_options.flatten_empty_outer_nodes) {
      guard.reset();  // the value stands in place of the dict
      return python_value(own_value, nesting, out);
    }
    if (!own_value.is_null()) {
      Ref v;
      if (!python_value(own_value, nesting + 1, v)) return false;
      if (!push_fixed(ctx_.serialization_options.outer_value_key, std::move(v))) return false;
    }
    return finish(start, out);
  }

  bool own(const PseudoValueCore& value, int nesting, Ref& out) {
    if (!value.tile_data) return true;
    // Most values render as they are: built from the tile's value itself.
    if (type_serialization::unchanged_as_tile_data(value.datatype(), *value.tile_data))
      return python_value(*value.tile_data, nesting, out);
    return python_value(pv::serialize_own_value(value, ctx_), nesting, out);
  }

  const pv::PseudoCache& cache_;
  const resources::PreparedGraph& graph_;
  const graph_keys::GraphKeys& keys_;
  pv::VisitorContext ctx_;
  // Per alias of the alias index: its list in the cache and that list's match
  // index, made when first needed.
  struct AliasList {
    const pv::PseudoListCore* list = nullptr;
    const pv::MatchIndex* index = nullptr;
  };
  std::vector<AliasList> lists_;
  std::deque<pv::MatchIndex> indices_;
};

// Renders a resource's tile table over a graph's tree plan: the tree the
// Emitter renders from the pseudo cache of the same tiles, with each node's
// values found as the tiles of its nodegroup and filtered as the pseudo
// lists filter them.
class TableEmitter : public Members {
 public:
  static constexpr std::uint32_t kNone = resources::TreePlan::kNone;

  TableEmitter(const json_conversion::TileTable& table, const resources::TreePlan& plan,
               const graph_keys::GraphKeys& keys)
      : table_(table), plan_(plan), keys_(keys), options_(type_serialization::SerializationOptions::tile_data()),
        indices_(table.groups.size()) {}

  // The value of node `n` in tile `tile` (kNone: without a tile) at render
  // depth `depth`, `nesting` containers below the top.
  bool render(const resources::PreparedNode& n, std::uint32_t tile, std::size_t depth, int nesting, Ref& out) {
    if (depth > pv::kRenderDepthLimit) return true;
    if (plan_.semantic[n.alias_index]) return object(n, tile, depth, nesting, out);
    if (!n.children->empty()) return merged(n, tile, depth, nesting, out);
    const json::Value* v = data(n, tile);
    if (!v) return true;
    json::Value made;
    return python_value(own_value(n, *v, made), nesting, out);
  }

  // The members of the children of node `n` in tile `tile`.
  bool children(const resources::PreparedNode& n, std::uint32_t tile, std::size_t depth, int nesting) {
    static const std::optional<std::string> kNoId;
    const std::optional<std::string>& parent_tile_id = tile == kNone ? kNoId : table_.tiles[tile].tileid;
    const std::optional<InlineText>& parent_group = n.node->nodegroup_id;
    std::vector<std::uint32_t> found;
    for (const resources::PreparedNode* child : *n.walk->children) {
      const std::uint32_t a = child->alias_index;
      bool single = child->single;
      found.clear();
      if (table_.tileless[a]) {
        // A grouping node without a tile belongs under a parent without one.
        if (parent_tile_id) continue;
        single = table_.tileless[a] == 1;
        found.push_back(kNone);
      } else {
        const std::uint32_t group = plan_.alias_group[a];
        if (group == kNone || table_.groups[group].empty()) continue;
        match(group, parent_tile_id, *child->node->nodegroup_id, parent_group, found);
        if (found.empty()) continue;
      }
      Ref item;
      if (single) {
        if (!render(*child, found.front(), depth + 1, nesting + 1, item)) return false;
      } else {
        Nesting guard;
        if (!guard.enter(nesting + 1, kToPythonWhere)) return false;
        Ref rendered(PyList_New(0));
        if (!rendered) return false;
        for (std::uint32_t t : found) {
          Ref v;
          if (!render(*child, t, depth + 1, nesting + 2, v)) return false;
          if (v && PyList_Append(rendered.get(), v.get()) < 0) return false;
        }
        if (PyList_Size(rendered.get()) > 0) item = std::move(rendered);
      }
      if (!item) continue;
      PyObject* key = keys_.alias_at(a);
      Py_INCREF(key);
      if (!push(child->node->alias->view(), key, std::move(item))) return false;
    }
    return true;
  }

 private:
  // The tiles of a group a node's values stand in, filtered for a parent
  // (as matches_tile_filter filters them), in sort order.
  void match(std::uint32_t group, const std::optional<std::string>& parent_tile_id, const InlineText& group_id,
             const std::optional<InlineText>& parent_group, std::vector<std::uint32_t>& out) {
    const std::vector<std::uint32_t>& list = table_.groups[group];
    const bool orphans = parent_tile_id && parent_group && group_id != *parent_group;
    if (list.size() <= kScannedList) {
      for (std::uint32_t t : list) {
        const graph::StaticTile& tile = table_.tiles[t];
        if (tile.tileid == parent_tile_id || tile.parenttile_id == parent_tile_id ||
            (orphans && !tile.parenttile_id))
          out.push_back(t);
      }
      return;
    }
    const GroupIndex& index = indexed(group);
    if (!parent_tile_id) {
      out = index.no_tileid;
      out.insert(out.end(), index.no_parent.begin(), index.no_parent.end());
    } else {
      const std::string_view id(*parent_tile_id);
      if (auto it = index.by_tileid.find(id); it != index.by_tileid.end())
        out.insert(out.end(), it->second.begin(), it->second.end());
      if (auto it = index.by_parent.find(id); it != index.by_parent.end())
        out.insert(out.end(), it->second.begin(), it->second.end());
      if (orphans) out.insert(out.end(), index.no_parent.begin(), index.no_parent.end());
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }

  // A group's tiles by tile id and by parent tile id, made when first needed.
  struct GroupIndex {
    bool built = false;
    std::unordered_map<std::string_view, std::vector<std::uint32_t>> by_tileid, by_parent;
    std::vector<std::uint32_t> no_tileid, no_parent;
  };
  const GroupIndex& indexed(std::uint32_t group) {
    GroupIndex& index = indices_[group];
    if (index.built) return index;
    index.built = true;
    for (std::uint32_t t : table_.groups[group]) {
      const graph::StaticTile& tile = table_.tiles[t];
      if (tile.tileid) index.by_tileid[*tile.tileid].push_back(t);
      else index.no_tileid.push_back(t);
      if (tile.parenttile_id) index.by_parent[*tile.parenttile_id].push_back(t);
      else index.no_parent.push_back(t);
    }
    return index;
  }

  const json::Value* data(const resources::PreparedNode& n, std::uint32_t tile) const {
    return tile == kNone ? nullptr : table_.tiles[tile].data.find(n.node->nodeid.view());
  }

  // A node's value in tile-data form: the tile's value itself when it
  // renders unchanged, else its rendering, made in `made`.
  const json::Value& own_value(const resources::PreparedNode& n, const json::Value& v, json::Value& made) {
    if (type_serialization::unchanged_as_tile_data(n.node->datatype.view(), v)) return v;
    made = type_serialization::serialize_value(n.node->datatype.view(), v, options_, &context_).unwrap_or(json::Value());
    return made;
  }

  bool object(const resources::PreparedNode& n, std::uint32_t tile, std::size_t depth, int nesting, Ref& out) {
    Nesting guard;
    if (!guard.enter(nesting, kToPythonWhere)) return false;
    const std::size_t start = top();
    return children(n, tile, depth, nesting) && finish(start, out);
  }

  // The own value joined with the children: the bare value when the children
  // give no members, else the children's dict with the value under "_"
  // unless it is null.
  bool merged(const resources::PreparedNode& n, std::uint32_t tile, std::size_t depth, int nesting, Ref& out) {
    json::Value made;
    const json::Value* v = data(n, tile);
    const json::Value* own = v ? &own_value(n, *v, made) : nullptr;
    std::optional<Nesting> guard(std::in_place);
    if (!guard->enter(nesting, kToPythonWhere)) return false;
    const std::size_t start = top();
    if (!children(n, tile, depth, nesting)) return false;
    if (top() == start && options_.flatten_empty_outer_nodes) {
      guard.reset();  // the value stands in place of the dict
      return !own || python_value(*own, nesting, out);
    }
    if (own && !own->is_null()) {
      Ref py;
      if (!python_value(*own, nesting + 1, py)) return false;
      if (!push_fixed(options_.outer_value_key, std::move(py))) return false;
    }
    return finish(start, out);
  }

  const json_conversion::TileTable& table_;
  const resources::TreePlan& plan_;
  const graph_keys::GraphKeys& keys_;
  const type_serialization::SerializationOptions options_;
  const type_serialization::SerializationContext context_ = type_serialization::SerializationContext::empty();
  std::vector<GroupIndex> indices_;
};

// The resource-level members of the root. Pushed after the node members,
// they replace node members of the same key.
bool resource_members(Members& emit, const resources::StaticResourceMetadata& m, const std::string& resource_id,
                      const std::string& graph_id) {
  if (!emit.push_text("resourceinstanceid", resource_id) || !emit.push_text("graph_id", graph_id)) return false;
  if (const std::string* s = m.descriptor_text("name"); s && !emit.push_text("_name", *s)) return false;
  if (const std::string* s = m.descriptor_text("description"); s && !emit.push_text("_description", *s)) return false;
  if (const std::string* s = m.descriptor_text("slug"); s && !emit.push_text("_slug", *s)) return false;
  return !m.legacyid || emit.push_text("legacyid", *m.legacyid);
}

// Builds the tree; false with an exception set.
bool build(const resources::StaticResourceMetadata& m, const resources::PreparedGraph& graph,
           const graph_keys::GraphKeys& keys, const std::string& resource_id, const std::string& graph_id,
           const pv::PseudoCache& cache, const PseudoValueCore& root, int nesting, Ref& out) {
  Emitter emit(cache, graph, keys);
  const bool semantic_root = !root.is_outer() && root.datatype() == "semantic";
  if (!semantic_root) {
    // Rare: a root with a value of its own. Rendered alone; a dict result
    // takes the resource-level members through its items.
    if (!emit.render(root, 0, nesting, out)) return false;
    if (!out || !PyDict_Check(out.get())) return true;
    Nesting guard;
    if (!guard.enter(nesting, kToPythonWhere)) return false;
    const std::size_t start = emit.top();
    PyObject *k = nullptr, *v = nullptr;
    Py_ssize_t pos = 0;
    while (PyDict_Next(out.get(), &pos, &k, &v)) {
      Py_ssize_t size = 0;
      const char* text = PyUnicode_AsUTF8AndSize(k, &size);
      if (!text) return false;
      Py_INCREF(k);
      if (!emit.push(std::string_view(text, static_cast<std::size_t>(size)), k, Ref::borrow(v))) return false;
    }
    Ref dict = std::move(out);  // keeps the key texts alive until the new dict is built
    return resource_members(emit, m, resource_id, graph_id) && emit.finish(start, out);
  }
  Nesting guard;
  if (!guard.enter(nesting, kToPythonWhere)) return false;
  const std::size_t start = emit.top();
  if (!emit.children(root, 0, nesting)) return false;
  return resource_members(emit, m, resource_id, graph_id) && emit.finish(start, out);
}

}  // namespace

namespace {

// The tree `build(out)` makes with the collector paused; its failure as
// ValueError "Failed to convert to Python: {}".
template <class Build>
PyObject* built_tree(Build&& build) {
  Ref out;
  bool built;
  {
    const GcPause paused;
    built = build(out);
  }
  if (!built) return conversion_failure();
  return out ? out.release() : none_result();
}

}  // namespace

PyObject* table_tree(const resources::StaticResourceMetadata& meta, const json_conversion::TileTable& table,
                     const resources::PreparedGraph& graph, const graph_keys::GraphKeys& keys,
                     const std::string& resource_id, const std::string& graph_id, int nesting) {
  return built_tree([&](Ref& out) {
    TableEmitter emit(table, *graph.tree_plan(), keys);
    Nesting guard;
    if (!guard.enter(nesting, kToPythonWhere)) return false;
    const std::size_t start = emit.top();
    return emit.children(graph.root(), TableEmitter::kNone, 0, nesting) &&
           resource_members(emit, meta, resource_id, graph_id) && emit.finish(start, out);
  });
}

PyObject* rooted_tree(const resources::StaticResourceMetadata& meta, const json_conversion::RootedCache& rooted,
                      const resources::PreparedGraph& graph, const graph_keys::GraphKeys& keys,
                      const std::string& resource_id, const std::string& graph_id, int nesting) {
  return built_tree([&](Ref& out) {
    return build(meta, graph, keys, resource_id, graph_id, rooted.cache, rooted.root, nesting, out);
  });
}

PyObject* resource_tree(resources::StaticResource resource, const resources::PreparedGraph& graph,
                        const graph_keys::GraphKeys& keys, const std::string& resource_id,
                        const std::string& graph_id) {
  if (!resource.tiles) return raise(Error::Value, "Resource has no tiles");
  if (!resources::PreparedGraph::has_indices(graph.graph()))
    return raise(Error::Value, "Graph indices not built - call build_indices() first");
  if (const resources::TreePlan* plan = graph.tree_plan()) {
    const json_conversion::TileTable table = json_conversion::tile_table(std::move(*resource.tiles), *plan);
    return table_tree(resource.resourceinstance, table, graph, keys, resource_id, graph_id, 0);
  }
  const json_conversion::RootedCache rooted = json_conversion::rooted_pseudo_cache(std::move(*resource.tiles), graph);
  return rooted_tree(resource.resourceinstance, rooted, graph, keys, resource_id, graph_id, 0);
}

}  // namespace brintel::python::tree_objects
