// Module start-up for `brintel`: creates the module once per process, adds
// every function and class in registration order and caches the result.
#include <Python.h>

#include <cstdint>
#include <vector>

#include "batch_conversions.hpp"
#include "conversions.hpp"
#include "extension_handlers.hpp"
#include "graph_mutator_py.hpp"
#include "instance_wrapper_py.hpp"
#include "node_config_py.hpp"
#include "pseudo_value_py.hpp"
#include "rdm_cache_py.hpp"
#include "registry_py.hpp"
#include "resources_py.hpp"
#include "skos_py.hpp"
#include "toolkit.hpp"
#include "type_coercion_py.hpp"

namespace brintel::python {

namespace {

// No per-module state (m_size 0) and no methods table: the module body adds
// every entry itself. With m_size 0 a re-import after `del sys.modules[...]`
// calls the init entry again, which hands back the cached module.
PyModuleDef brintel_module = {
    PyModuleDef_HEAD_INIT,
    "brintel",
    "Python module definition",
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

PyObject* g_module = nullptr;
// The interpreter that first imported the module; -1 until then.
std::int64_t g_interpreter = -1;

// The module body's own entries, in registration order. A function is
// {.function = &its_def}; a class is {.type = its_type_getter, .name = "ClassName"}.
const std::vector<Entry>& body_entries() {
  static const std::vector<Entry> entries = {
      {.function = &conversions::tiles_to_json_tree_def},
      {.function = &conversions::json_tree_to_tiles_def},
      {.function = &batch_conversions::batch_trees_to_tiles_def},
      {.function = &batch_conversions::batch_tiles_to_trees_def},
      {.type = batch_conversions::tree_to_tiles_iterator_type, .name = "TreeToTilesIterator"},
      {.type = resources_py::resource_registry_type, .name = "ResourceRegistry"},
      {.function = &resources_py::merge_resources_def},
      {.function = &resources_py::batch_merge_resources_def},
      {.function = &conversions::resolve_labels_in_tree_def},
      {.type = resources_py::model_wrapper_type, .name = "PyResourceModelWrapper"},
      {.function = &resources_py::matches_semantic_child_def},
      {.function = &extension_handlers::register_type_handler_def},
      {.function = &extension_handlers::has_type_handler_def},
      {.function = &extension_handlers::coerce_with_extension_def},
      {.function = &extension_handlers::has_display_renderer_def},
      {.function = &extension_handlers::render_display_with_extension_def},
      {.function = &extension_handlers::get_registered_extension_handlers_def},
  };
  return entries;
}

using RegisterModule = bool (*)(PyObject* module);

// The group files, called in this order after the body's own entries; each
// adds its classes and functions in its own order.
constexpr RegisterModule kGroups[] = {
    node_config_py::register_module,
    rdm_cache_py::register_module,
    type_coercion_py::register_module,
    pseudo_value_py::register_module,
    instance_wrapper_py::register_module,
    graph_mutator_py::register_module,
    skos_py::register_module,
};

PyObject* init_module() {
  const std::int64_t interpreter = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (interpreter == -1 && PyErr_Occurred()) return nullptr;
  if (g_interpreter == -1) {
    g_interpreter = interpreter;
  } else if (g_interpreter != interpreter) {
    PyErr_SetString(PyExc_ImportError,
                    "brintel supports a single interpreter per process and cannot be imported "
                    "in a second interpreter");
    return nullptr;
  }
  if (g_module) {
    Py_INCREF(g_module);
    return g_module;
  }

  // On any failure below the partly filled module is dropped and nothing is cached.
  Ref module(PyModule_Create(&brintel_module));
  if (!module) return nullptr;
  // The panic class is reachable as an attribute but is not part of __all__.
  PyObject* panic = panic_exception_type();
  if (!panic || PyModule_AddObjectRef(module.get(), "PanicException", panic) < 0) return nullptr;
  // The registry functions come first, then the body's own entries.
  if (!registry_py::register_module(module.get()) || !add_entries(module.get(), body_entries())) return nullptr;
  for (RegisterModule register_group : kGroups)
    if (!register_group(module.get())) return nullptr;

  g_module = module.get();
  Py_INCREF(g_module);
  return module.release();
}

}  // namespace

}  // namespace brintel::python

PyMODINIT_FUNC PyInit_brintel(void) {
  return brintel::python::guard<PyObject*>(nullptr, [] { return brintel::python::init_module(); });
}
