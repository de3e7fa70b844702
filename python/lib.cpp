// Module start-up for `brintel`: creates the module once per process, adds
// every function and class in registration order and caches the result.
#include <Python.h>

#include <cstdint>
#include <vector>

#include "rdm_cache_py.hpp"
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

// The module body's own entries, in registration order. In their places, as
// they are built:
//   register_graph, get_graph_json, get_graph_schema, set_descriptor_template,
//   register_list_datatype, is_list_datatype, list_datatypes,
//   register_widget_for_datatype, get_widget_for_datatype, register_widget,
//   registered_widgets, widget_mappings, tiles_to_json_tree, json_tree_to_tiles,
//   batch_trees_to_tiles, batch_tiles_to_trees, class TreeToTilesIterator,
//   class ResourceRegistry, merge_resources, batch_merge_resources,
//   resolve_labels_in_tree, class PyResourceModelWrapper, matches_semantic_child,
//   register_type_handler, has_type_handler, coerce_with_extension,
//   has_display_renderer, render_display_with_extension,
//   get_registered_extension_handlers.
// A function is {.function = &its_def}; a class is {.type = its_type_getter,
// .name = "ClassName"}.
const std::vector<Entry>& body_entries() {
  static const std::vector<Entry> entries = {};
  return entries;
}

using RegisterModule = bool (*)(PyObject* module);

// The group files, called in this order after the body's own entries; each
// adds its classes and functions in its own order.
constexpr RegisterModule kGroups[] = {
    // node_config_py::register_module,
    rdm_cache_py::register_module,
    type_coercion_py::register_module,
    // pseudo_value_py::register_module,
    // instance_wrapper_py::register_module,
    // graph_mutator_py::register_module,
    // skos_py::register_module,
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
  if (!add_entries(module.get(), body_entries())) return nullptr;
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
