// Module start-up for `brintel`: creates the module once per process, adds
// every function and class in registration order and caches the result.
#include <Python.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "batch_conversions.hpp"
#include "conversions.hpp"
#include "extension_handlers.hpp"
#include "graph/static_graph.hpp"
#include "graph_mutator_py.hpp"
#include "instance_wrapper_py.hpp"
#include "json/writer.hpp"
#include "node_config_py.hpp"
#include "pseudo_value_py.hpp"
#include "rdm_cache_py.hpp"
#include "skos_py.hpp"
#include "registry/registry.hpp"
#include "resources_py.hpp"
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


// ---------------------------------------------------------------------------
// Graph, widget and datatype registry functions

constexpr const char* kGraphRegistry = "The graph registry";

PyObject* register_graph(const char* callable, PyObject*, PyObject* args, PyObject* kwargs) {
  static constexpr const char* kNames[] = {"graph_json"};
  std::array<std::string_view, 1> a;
  if (!text_args(callable, kNames, args, kwargs, a)) return nullptr;
  return registry_write([&]() -> PyObject* {
    // Read straight into the shared block the registry keeps.
    auto graph = graph::StaticGraph::shared_from_json_string(a[0]);
    if (!graph) return raise(Error::Value, "Failed to parse graph: " + graph.error());
    const std::string& id = (*graph)->graphid;
    // The answer is made first: once the graph is stored, nothing can fail.
    Ref graph_id(str_result(id));
    if (!graph_id) return nullptr;
    if (!registry::register_graph(id, std::move(*graph))) return raise_poisoned(kGraphRegistry);
    return graph_id.release();
  });
}

PyObject* get_graph_json(const char* callable, PyObject*, PyObject* args, PyObject* kwargs) {
  static constexpr const char* kNames[] = {"graph_id"};
  std::array<std::string_view, 1> a;
  if (!text_args(callable, kNames, args, kwargs, a)) return nullptr;
  registry::GraphHandle graph = registry::get_graph(a[0]);
  if (!graph) return raise(Error::Value, graph_not_registered_text(a[0]));
  // Keys come out in byte order at every depth, so the text is the same
  // whatever key order the graph was registered with.
  return kept_buffer_str_result([&](std::string& out) { graph->write_pretty(out); });
}

PyObject* get_graph_schema(const char* callable, PyObject*, PyObject* args, PyObject* kwargs) {
  static constexpr const char* kNames[] = {"graph_id"};
  std::array<std::string_view, 1> a;
  if (!text_args(callable, kNames, args, kwargs, a)) return nullptr;
  registry::GraphHandle graph = get_registered_graph(a[0]);
  if (!graph) return nullptr;
  return json_value_result(graph->get_schema());
}

PyObject* set_descriptor_template(const char* callable, PyObject*, PyObject* args, PyObject* kwargs) {
  static constexpr const char* kNames[] = {"graph_id", "descriptor_type", "string_template"};
  std::array<std::string_view, 3> a;
  if (!text_args(callable, kNames, args, kwargs, a)) return nullptr;
  registry::GraphHandle graph = registry::get_graph(a[0]);
  if (!graph) return raise(Error::Value, "Graph '" + std::string(a[0]) + "' not found in registry");
  // A registered graph is never changed in place: the template goes into a
  // copy, which then replaces it. Holders of the old graph keep it unchanged.
  return registry_write([&]() -> PyObject* {
    graph::StaticGraph copy = graph->deep_clone();
    graph.reset();
    if (auto set = copy.set_descriptor_template(a[1], a[2]); !set) return raise(Error::Value, set.error());
    if (!registry::register_graph_owned(std::move(copy))) return raise_poisoned(kGraphRegistry);
    return none_result();
  });
}

PyObject* register_list_datatype(const char* callable, PyObject*, PyObject* args, PyObject* kwargs) {
  static constexpr const char* kNames[] = {"datatype"};
  std::array<std::string_view, 1> a;
  if (!text_args(callable, kNames, args, kwargs, a)) return nullptr;
  return registry_write([&]() -> PyObject* {
    if (!registry::register_list_datatype(std::string(a[0]))) return raise_poisoned("The list datatype registry");
    return none_result();
  });
}

PyObject* is_list_datatype(const char* callable, PyObject*, PyObject* args, PyObject* kwargs) {
  static constexpr const char* kNames[] = {"datatype"};
  std::array<std::string_view, 1> a;
  if (!text_args(callable, kNames, args, kwargs, a)) return nullptr;
  return bool_result(registry::is_list_datatype(a[0]));
}

PyObject* list_datatypes(PyObject*, PyObject*) { return str_list_result(registry::list_datatypes()); }

PyObject* register_widget_for_datatype(const char* callable, PyObject*, PyObject* args, PyObject* kwargs) {
  static constexpr const char* kNames[] = {"datatype", "widget_name"};
  std::array<std::string_view, 2> a;
  if (!text_args(callable, kNames, args, kwargs, a)) return nullptr;
  return registry_write([&]() -> PyObject* {
    if (!registry::register_widget_for_datatype(std::string(a[0]), std::string(a[1])))
      return raise_poisoned("The widget mapping registry");
    return none_result();
  });
}

PyObject* get_widget_for_datatype(const char* callable, PyObject*, PyObject* args, PyObject* kwargs) {
  static constexpr const char* kNames[] = {"datatype"};
  std::array<std::string_view, 1> a;
  if (!text_args(callable, kNames, args, kwargs, a)) return nullptr;
  auto widget = registry::get_widget_for_datatype(a[0]);
  if (!widget) return none_result();
  return str_result(*widget);
}

PyObject* register_widget(const char* callable, PyObject*, PyObject* args, PyObject* kwargs) {
  static constexpr const char* kNames[] = {"widget_id", "widget_name", "datatype", "default_config_json"};
  std::array<std::string_view, 4> a;
  if (!text_args(callable, kNames, args, kwargs, a)) return nullptr;
  return registry_write([&]() -> PyObject* {
    if (!registry::register_widget(registry::RegisteredWidget::new_(std::string(a[0]), std::string(a[1]),
                                                                    std::string(a[2]), std::string(a[3]))))
      return raise_poisoned("The widget registry");
    return none_result();
  });
}

PyObject* registered_widgets(PyObject*, PyObject*) { return str_list_result(registry::registered_widgets()); }

PyObject* widget_mappings(PyObject*, PyObject*) { return pair_list_result(registry::widget_mappings()); }

PyMethodDef register_graph_def = BRINTEL_FUNCTION(
    register_graph, "register_graph", "graph_json",
    "Register a graph in the core registry for batch_merge_resources descriptor computation");
PyMethodDef get_graph_json_def = BRINTEL_FUNCTION(get_graph_json, "get_graph_json", "graph_id",
                                                  "Get the JSON representation of a registered graph.");
PyMethodDef get_graph_schema_def = BRINTEL_FUNCTION(
    get_graph_schema, "get_graph_schema", "graph_id",
    "Get a simplified schema view of a registered graph showing node aliases and structure.");
PyMethodDef set_descriptor_template_def =
    BRINTEL_FUNCTION(set_descriptor_template, "set_descriptor_template", "graph_id, descriptor_type, string_template",
                     "Set a descriptor template on a registered graph.");
PyMethodDef register_list_datatype_def = BRINTEL_FUNCTION(register_list_datatype, "register_list_datatype",
                                                          "datatype", "Register a datatype as a list type.");
PyMethodDef is_list_datatype_def = BRINTEL_FUNCTION(is_list_datatype, "is_list_datatype", "datatype",
                                                    "Check if a datatype is a registered list type.");
PyMethodDef list_datatypes_def =
    BRINTEL_FUNCTION(list_datatypes, "list_datatypes", "", "Get all registered list datatypes.");
PyMethodDef register_widget_for_datatype_def =
    BRINTEL_FUNCTION(register_widget_for_datatype, "register_widget_for_datatype", "datatype, widget_name",
                     "Register a widget mapping for a datatype.");
PyMethodDef get_widget_for_datatype_def =
    BRINTEL_FUNCTION(get_widget_for_datatype, "get_widget_for_datatype", "datatype",
                     "Get the registered widget name for a datatype.");
PyMethodDef register_widget_def =
    BRINTEL_FUNCTION(register_widget, "register_widget", "widget_id, widget_name, datatype, default_config_json",
                     "Register a widget definition.");
PyMethodDef registered_widgets_def =
    BRINTEL_FUNCTION(registered_widgets, "registered_widgets", "", "Get all registered widget names.");
PyMethodDef widget_mappings_def = BRINTEL_FUNCTION(widget_mappings, "widget_mappings", "",
                                                   "Get all registered widget mappings (datatype -> widget_name).");

// The module body's own entries, in registration order. A function is
// {.function = &its_def}; a class is {.type = its_type_getter, .name = "ClassName"}.
const std::vector<Entry>& body_entries() {
  static const std::vector<Entry> entries = {
      {.function = &register_graph_def},
      {.function = &get_graph_json_def},
      {.function = &get_graph_schema_def},
      {.function = &set_descriptor_template_def},
      {.function = &register_list_datatype_def},
      {.function = &is_list_datatype_def},
      {.function = &list_datatypes_def},
      {.function = &register_widget_for_datatype_def},
      {.function = &get_widget_for_datatype_def},
      {.function = &register_widget_def},
      {.function = &registered_widgets_def},
      {.function = &widget_mappings_def},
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
