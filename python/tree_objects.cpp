#include "tree_objects.hpp"

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "flat_run_objects.hpp"
#include "json/flat_objects.hpp"
#include "python_json.hpp"
#include "resources/conversion/pseudo_value_core.hpp"
#include "resources/conversion/tiles_to_tree.hpp"
#include "resources/conversion/tiles_to_tree_walk.hpp"
#include "resources/conversion/tree_program.hpp"
#include "toolkit.hpp"

namespace brintel::python::tree_objects {

namespace {

using resources::PseudoValueCore;

bool python_value(const json::Value& v, int nesting, Ref& out) {
  if (v.is_null()) return true;
  out = Ref(json_to_python_at(v, LargeUnsigned::AsInt, nesting));
  return static_cast<bool>(out);
}

PyObject* const* fixed_keys();

// Makes the tree walk's output (resources/conversion/tiles_to_tree_walk.hpp) as
// Python objects, each at the nesting of the containers open around it;
// an empty Ref stands for an absent value. False with an exception set.
class PythonSink {
 public:
  using Item = Ref;
  using Member = resources::tree_walk::Member<Item>;
  using Own = resources::PseudoSource::Own;
  static constexpr bool kKeepsStacks = false;
  static constexpr bool kReopens = true;

  // `nesting`: the containers the tree stands in.
  PythonSink(const graph_keys::GraphKeys& keys, PyObject* const* fixed, int nesting)
      : keys_(keys), fixed_(fixed), nesting_(nesting), limit_(util::stack_limit()) {}
  PythonSink(const PythonSink&) = delete;
  PythonSink& operator=(const PythonSink&) = delete;

  static Item none() { return Ref(); }
  static bool present(const Item& item) { return static_cast<bool>(item); }
  bool open() {
    if (!open_.emplace_back().enter(nesting_, kToPythonWhere, limit_)) {
      open_.pop_back();
      return false;
    }
    ++nesting_;
    return true;
  }
  bool open_list() { return open(); }
  void cancel() {
    open_.pop_back();
    --nesting_;
  }
  bool own(Own&& own, Item& out) {
    if (own.kind == Own::Kind::Raw) return python_value(*own.raw, nesting_, out);
    if (own.kind == Own::Kind::Made) return python_value(own.made, nesting_, out);
    return true;
  }
  static bool text(const std::string& text, Item& out) {
    out = Ref(str_result(text));
    return static_cast<bool>(out);
  }
  bool list(std::span<Item> items, Item& out) {
    cancel();
    if (items.empty()) return true;
    Ref list(PyList_New(static_cast<Py_ssize_t>(items.size())));
    if (!list) return false;
    for (std::size_t k = 0; k < items.size(); ++k)
      PyList_SetItem(list.get(), static_cast<Py_ssize_t>(k), items[k].release());  // steals the item
    out = std::move(list);
    return true;
  }
  bool object(std::span<Member> members, Item& out) {
    cancel();
    Ref dict(PyDict_New());
    if (!dict) return false;
    for (const Member& m : members) {
      PyObject* key = key_object(m.key_id);
      if (!key || PyDict_SetItem(dict.get(), key, m.item.get()) < 0) return false;
    }
    out = std::move(dict);
    return true;
  }
  static bool is_object(const Item& item) { return item && PyDict_Check(item.get()); }
  // Hands back the members of a dict the walk made; the dict and its keys
  // are kept until the walk is done.
  template <class Push>
  bool reopen(Item& dict, Push&& push) {
    reopened_ = std::move(dict);
    PyObject *k = nullptr, *v = nullptr;
    Py_ssize_t pos = 0;
    while (PyDict_Next(reopened_.get(), &pos, &k, &v)) {
      Py_ssize_t size = 0;
      const char* text = PyUnicode_AsUTF8AndSize(k, &size);
      if (!text) return false;
      push(std::string_view(text, static_cast<std::size_t>(size)),
           resources::tree_walk::kGiven + static_cast<std::uint32_t>(given_.size()), Ref::borrow(v));
      given_.push_back(k);
    }
    return true;
  }

 private:
  // A borrowed reference to the key of a key id; null with an exception set.
  PyObject* key_object(std::uint32_t key_id) const {
    if (key_id >= resources::tree_walk::kGiven) return given_[key_id - resources::tree_walk::kGiven];
    if (key_id >= resources::tree_walk::kFixed) return fixed_[key_id - resources::tree_walk::kFixed];
    return keys_.alias_at(key_id);
  }

  const graph_keys::GraphKeys& keys_;
  PyObject* const* fixed_;
  int nesting_;
  const util::StackLimit limit_;
  std::deque<Nesting> open_;  // one for each container open
  Ref reopened_;
  std::vector<PyObject*> given_;  // keys of reopened_
};
static_assert(resources::tree_walk::TreeSink<PythonSink, PythonSink::Own>);

// Builds the tree of a rooted pseudo cache; false with an exception set.
bool build(const resources::StaticResourceMetadata& m, const resources::PreparedGraph& graph,
           const graph_keys::GraphKeys& keys, const std::string& resource_id, const std::string& graph_id,
           const resources::PseudoCache& cache, const PseudoValueCore& root, int nesting, Ref& out) {
  PyObject* const* fixed = fixed_keys();
  if (!fixed) return false;
  resources::PseudoSource source(cache, graph);
  PythonSink sink(keys, fixed, nesting);
  resources::tree_walk::TilesToTreeWalk<resources::PseudoSource, PythonSink> walk(source, sink);
  return walk.tree(&root, resources::tree_walk::RootFields{m, resource_id, graph_id}, out);
}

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

bool replay(const resources::TreeProgram& p, std::uint32_t i, const graph_keys::GraphKeys& keys, PyObject* const* fixed,
            JsonTextObjects& texts, const json::ValueTape* values, int nesting, Ref& out) {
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
        PyObject* key_object =
            key >= resources::TreeProgram::kFixed ? fixed[key - resources::TreeProgram::kFixed] : keys.alias_at(key);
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

}  // namespace

PyObject* flat_tree(std::string_view run, const graph_keys::GraphKeys& keys, int nesting) {
  PyObject* const* fixed = fixed_keys();
  if (!fixed) return nullptr;
  return built_tree([&](Ref& out) {
    // The same objects, the same nesting checks at the same depths, as the
    // replay of the run's program makes.
    FlatRunObjects objects(run, keys, fixed);
    out = Ref(objects.value(nesting));
    return static_cast<bool>(out);
  });
}

PyObject* program_tree(const resources::TreeProgram& program, const graph_keys::GraphKeys& keys, int nesting,
                       JsonTextObjects& texts, const json::ValueTape* values) {
  PyObject* const* fixed = fixed_keys();
  if (!fixed) return nullptr;
  return built_tree([&](Ref& out) { return replay(program, program.root, keys, fixed, texts, values, nesting, out); });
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

}  // namespace brintel::python::tree_objects
