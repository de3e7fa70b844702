#include "tree_objects.hpp"

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "flat_run_objects.hpp"
#include "json/flat_objects.hpp"
#include "python_json.hpp"
#include "resources/conversion/tree_program.hpp"
#include "toolkit.hpp"

namespace brintel::python::tree_objects {

namespace {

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

// The str of a member's key: an alias's or a fixed key's (borrowed), or a
// given key's, made into `made`. Null with an exception set.
PyObject* key_object(const resources::TreeProgram& p, std::uint32_t key, const graph_keys::GraphKeys& keys,
                     PyObject* const* fixed, Ref& made) {
  using resources::TreeProgram;
  if (key < TreeProgram::kFixed) return keys.alias_at(key);
  if (key < TreeProgram::kGiven) return fixed[key - TreeProgram::kFixed];
  made = Ref(str_result(p.given[key - TreeProgram::kGiven]));
  return made.get();
}

bool replay(const resources::TreeProgram& p, std::uint32_t i, const graph_keys::GraphKeys& keys, PyObject* const* fixed,
            JsonTextObjects& texts, const json::ValueTape* values, int nesting, Ref& out) {
  const resources::TreeProgram::Node& n = p.nodes[i];
  using Kind = resources::TreeProgram::Node::Kind;
  switch (n.kind) {
    case Kind::Value:
      out = Ref(json_to_python_at(*n.value, LargeUnsigned::AsInt, nesting));
      return static_cast<bool>(out);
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
        Ref made;
        PyObject* key = key_object(p, p.nodes[child].key, keys, fixed, made);
        Ref v;
        if (!key || !replay(p, child, keys, fixed, texts, values, nesting + 1, v) ||
            PyDict_SetItem(dict.get(), key, v.get()) < 0)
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
  if (program.root == resources::TreeProgram::kNone) return none_result();
  return built_tree([&](Ref& out) { return replay(program, program.root, keys, fixed, texts, values, nesting, out); });
}

PyObject* program_tree(const resources::TreeProgram& program, const graph_keys::GraphKeys& keys, int nesting) {
  JsonTextObjects texts(LargeUnsigned::AsInt);
  return program_tree(program, keys, nesting, texts, nullptr);
}

}  // namespace brintel::python::tree_objects
