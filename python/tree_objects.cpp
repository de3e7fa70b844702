#include "tree_objects.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "datatypes/datatypes.hpp"
#include "json/flat_objects.hpp"
#include "python_json.hpp"
#include "resources/conversion/tiles_to_tree.hpp"
#include "resources/conversion/pseudo_value_core.hpp"
#include "resources/conversion/tree_program.hpp"
#include "toolkit.hpp"
#include "type_serialization/type_serialization.hpp"

namespace brintel::python::tree_objects {

namespace {

using resources::PseudoValueCore;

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
    PyObject* key_object = fixed_key(key);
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
  Emitter(const resources::PseudoCache& cache, const resources::PreparedGraph& graph, const graph_keys::GraphKeys& keys)
      : cache_(cache), graph_(graph), keys_(keys), ctx_(resources::VisitorContext::new_(cache, graph)),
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
    if (datatypes::is_semantic(value.datatype())) return object(value, depth, nesting, out);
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
    const json::Value own_value = resources::serialize_own_value(value, ctx_);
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
    return python_value(resources::serialize_own_value(value, ctx_), nesting, out);
  }

  const resources::PseudoCache& cache_;
  const resources::PreparedGraph& graph_;
  const graph_keys::GraphKeys& keys_;
  resources::VisitorContext ctx_;
  // Per alias of the alias index: its list in the cache and that list's match
  // index, made when first needed.
  struct AliasList {
    const resources::PseudoListCore* list = nullptr;
    const resources::MatchIndex* index = nullptr;
  };
  std::vector<AliasList> lists_;
  std::deque<resources::MatchIndex> indices_;
};

// Builds the objects of a tree program, node `i` standing `nesting`
// containers deep in the result; false with an exception set.
// `values`, when given, holds the program's tile-value texts read ahead.
// The tile values are made in the tree's order, which in a large resource
// jumps about a tape far larger than the caches (the tape is in the tiles'
// order): the first entry of the value some way ahead is asked for now, and
// the rest of its entries and its strings' bytes when it is nearer, so that
// all are in the caches when they are made.
void fetch_ahead(const resources::TreeProgram& p, std::uint32_t j, const json::ValueTape& tape) {
  constexpr std::uint32_t kFar = 16, kNear = 6;
  constexpr std::size_t kValueBytes = 512;
  if (j + kFar < p.entries.size()) __builtin_prefetch(&tape.entry(p.entries[j + kFar]));
  if (j + kNear < p.entries.size()) tape.prefetch_value(p.entries[j + kNear], kValueBytes);
}

bool replay(const resources::TreeProgram& p, std::uint32_t i, const graph_keys::GraphKeys& keys,
            PyObject* const* fixed, JsonTextObjects& texts, const json::ValueTape* values, int nesting, Ref& out) {
  const resources::TreeProgram::Node& n = p.nodes[i];
  using Kind = resources::TreeProgram::Node::Kind;
  switch (n.kind) {
    case Kind::Value:
      return python_value(*n.value, nesting, out);
    case Kind::Text:
      out = Ref(str_result(p.texts[n.first]));
      return static_cast<bool>(out);
    case Kind::Json:
      if (values) fetch_ahead(p, n.first, *values);
      out = Ref(values ? texts.make_at(*values, p.entries[n.first], nesting) : texts.make(p.json[n.first], nesting));
      return static_cast<bool>(out);
    case Kind::Array: {
      Nesting guard;
      if (!guard.enter(nesting, kToPythonWhere)) return false;
      Ref list(PyList_New(static_cast<Py_ssize_t>(n.count)));
      if (!list) return false;
      for (std::uint32_t k = 0; k < n.count; ++k) {
        Ref v;
        if (!replay(p, p.children[n.first + k], keys, fixed, texts, values, nesting + 1, v)) return false;
        if (PyList_SetItem(list.get(), static_cast<Py_ssize_t>(k), v.release()) < 0) return false;
      }
      out = std::move(list);
      return true;
    }
    case Kind::Object: {
      Nesting guard;
      if (!guard.enter(nesting, kToPythonWhere)) return false;
      Ref dict(PyDict_New());
      if (!dict) return false;
      for (std::uint32_t k = 0; k < n.count; ++k) {
        const std::uint32_t child = p.children[n.first + k];
        const std::uint32_t key = p.nodes[child].key;
        PyObject* key_object = key >= resources::TreeProgram::kFixed ? fixed[key - resources::TreeProgram::kFixed] : keys.alias_at(key);
        Ref v;
        if (!key_object || !replay(p, child, keys, fixed, texts, values, nesting + 1, v) ||
            PyDict_SetItem(dict.get(), key_object, v.get()) < 0)
          return false;
      }
      out = std::move(dict);
      return true;
    }
  }
  return false;
}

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
           const resources::PseudoCache& cache, const PseudoValueCore& root, int nesting, Ref& out) {
  Emitter emit(cache, graph, keys);
  const bool semantic_root = !root.is_outer() && datatypes::is_semantic(root.datatype());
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

namespace {

// The fixed keys' strs, looked up once (under the interpreter lock): they
// live as long as the module. Null with an exception set on failure.
PyObject* const* fixed_keys() {
  static std::array<PyObject*, resources::TreeProgram::kFixedKeys.size()> fixed{};
  if (!fixed.back())
    for (std::size_t i = 0; i < fixed.size(); ++i)
      if (!(fixed[i] = fixed_key(resources::TreeProgram::kFixedKeys[i]))) return nullptr;
  return fixed.data();
}

// Makes the objects of a run that resources::flat_tree wrote, as the replay
// of its program makes them: the same objects, the same nesting checks at
// the same depths, reading the run once from its start.
class FlatObjects {
 public:
  FlatObjects(std::string_view run, const graph_keys::GraphKeys& keys, PyObject* const* fixed)
      : r_(run), keys_(keys), fixed_(fixed), limit_(util::stack_limit()) {}

  // The value at the reader's place, standing `depth` containers deep; null
  // with an exception set on failure.
  PyObject* value(int depth) {
    using Op = json::FlatOp;
    r_.fetch_ahead();
    switch (r_.op()) {
      case Op::Null: Py_RETURN_NONE;
      case Op::True: Py_RETURN_TRUE;
      case Op::False: Py_RETURN_FALSE;
      case Op::I64: return PyLong_FromLongLong(r_.eight<std::int64_t>());
      // Every unsigned number an int, as the batch's trees make them.
      case Op::U64: return PyLong_FromUnsignedLongLong(r_.eight<std::uint64_t>());
      case Op::F64: return PyFloat_FromDouble(r_.eight<double>());
      case Op::Str: return str_result(r_.text());
      case Op::SharedStr: return shared_str(r_.text());
      case Op::List: {
        const std::uint32_t n = r_.u32();
        Nesting nesting;
        if (!nesting.enter(depth, kToPythonWhere, limit_)) return nullptr;
        Ref list(PyList_New(static_cast<Py_ssize_t>(n)));
        if (!list) return nullptr;
        for (std::uint32_t k = 0; k < n; ++k) {
          PyObject* item = value(depth + 1);
          if (!item) return nullptr;
          PyList_SetItem(list.get(), static_cast<Py_ssize_t>(k), item);  // steals the item
        }
        return list.release();
      }
      case Op::Dict: {
        const std::uint32_t n = r_.u32();
        Nesting nesting;
        if (!nesting.enter(depth, kToPythonWhere, limit_)) return nullptr;
        Ref dict(PyDict_New());
        if (!dict) return nullptr;
        for (std::uint32_t k = 0; k < n; ++k) {
          Ref key(this->key());
          if (!key) return nullptr;
          Ref item(value(depth + 1));
          if (!item || PyDict_SetItem(dict.get(), key.get(), item.get()) < 0) return nullptr;
        }
        return dict.release();
      }
      default: break;
    }
    PyErr_SetString(PyExc_ValueError, "unknown op in a tree's objects");
    return nullptr;
  }

 private:
  // A new reference to the key at the reader's place; null on failure.
  PyObject* key() {
    using Op = json::FlatOp;
    switch (r_.op()) {
      case Op::KeyAlias: {
        PyObject* key = keys_.alias_at(r_.u32());
        Py_XINCREF(key);
        return key;
      }
      case Op::KeyFixed: {
        PyObject* key = fixed_[r_.byte()];
        Py_XINCREF(key);
        return key;
      }
      case Op::KeyShared: return shared_str(r_.text());
      case Op::KeyStr: return str_result(r_.text());
      default: break;
    }
    PyErr_SetString(PyExc_ValueError, "unknown key op in a tree's objects");
    return nullptr;
  }

  json::FlatReader r_;
  const graph_keys::GraphKeys& keys_;
  PyObject* const* fixed_;
  const util::StackLimit limit_;
};

}  // namespace

PyObject* flat_tree(std::string_view run, const graph_keys::GraphKeys& keys, int nesting) {
  PyObject* const* fixed = fixed_keys();
  if (!fixed) return nullptr;
  return built_tree([&](Ref& out) {
    FlatObjects objects(run, keys, fixed);
    out = Ref(objects.value(nesting));
    return static_cast<bool>(out);
  });
}

PyObject* program_tree(const resources::TreeProgram& program, const graph_keys::GraphKeys& keys, int nesting,
                       JsonTextObjects& texts, const json::ValueTape* values) {
  PyObject* const* fixed = fixed_keys();
  if (!fixed) return nullptr;
  return built_tree(
      [&](Ref& out) { return replay(program, program.root, keys, fixed, texts, values, nesting, out); });
}

PyObject* program_tree(const resources::TreeProgram& program, const graph_keys::GraphKeys& keys, int nesting) {
  JsonTextObjects texts(LargeUnsigned::AsInt);
  return program_tree(program, keys, nesting, texts, nullptr);
}

PyObject* rooted_tree(const resources::StaticResourceMetadata& meta, const resources::RootedCache& rooted,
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
    return raise(Error::Value, resources::PreparedGraph::kNoIndices);
  const resources::RootedCache rooted = resources::rooted_pseudo_cache(std::move(*resource.tiles), graph);
  return rooted_tree(resource.resourceinstance, rooted, graph, keys, resource_id, graph_id, 0);
}

PyObject* text_resource_tree(resources::TextResource& resource, const resources::PreparedGraph& graph,
                             const graph_keys::GraphKeys& keys, const std::string& resource_id,
                             const std::string& graph_id) {
  const resources::TileTable table =
      resources::tile_table(std::move(*resource.tiles), *graph.tree_plan(), std::move(resource.values),
                            std::move(resource.members));
  JsonTextObjects texts(LargeUnsigned::AsInt);
  return program_tree(resources::tree_program(table, graph, resource.resourceinstance, resource_id, graph_id),
                      keys, 0, texts, &table.values);
}

}  // namespace brintel::python::tree_objects
