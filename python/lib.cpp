// Module start-up for `brintel`: creates the module once per process, adds
// every function and class in the order of one table and caches the result.
#include <Python.h>

#include <cstdint>
#include <span>
#include <string_view>

#include "batch_conversions.hpp"
#include "conversions.hpp"
#include "extension_handlers.hpp"
#include "graph_mutator_py.hpp"
#include "instance_wrapper_py.hpp"
#include "node_config_py.hpp"
#include "pseudo_value_py.hpp"
#include "rdm_cache_py.hpp"
#include "rdm_common_py.hpp"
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
    PyModuleDef_HEAD_INIT, "brintel", "Python module definition", 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};

PyObject* g_module = nullptr;
// The interpreter that first imported the module; -1 until then.
std::int64_t g_interpreter = -1;

// Every name the module adds, in the order of its __all__: the one place
// that order is written. PanicException is added apart and is not listed.
constexpr std::string_view kAll[] = {
    // Graph registry
    "register_graph",
    "get_graph_json",
    "get_graph_schema",
    "set_descriptor_template",
    "register_list_datatype",
    "is_list_datatype",
    "list_datatypes",
    "register_widget_for_datatype",
    "get_widget_for_datatype",
    "register_widget",
    "registered_widgets",
    "widget_mappings",
    // Tiles and trees, batches, resources
    "tiles_to_json_tree",
    "json_tree_to_tiles",
    "batch_trees_to_tiles",
    "batch_tiles_to_trees",
    "TreeToTilesIterator",
    "ResourceRegistry",
    "merge_resources",
    "batch_merge_resources",
    "resolve_labels_in_tree",
    "PyResourceModelWrapper",
    "matches_semantic_child",
    // Extension type handlers
    "register_type_handler",
    "has_type_handler",
    "coerce_with_extension",
    "has_display_renderer",
    "render_display_with_extension",
    "get_registered_extension_handlers",
    // Node configuration
    "NativeStaticDomainValue",
    "NativeNodeConfigBoolean",
    "NativeNodeConfigConcept",
    "NativeNodeConfigReference",
    "NativeNodeConfigDomain",
    "NativeNodeConfigManager",
    // Reference data
    "NativeRdmConcept",
    "NativeRdmCollection",
    "NativeRdmCache",
    "set_global_rdm_cache",
    "get_global_rdm_cache",
    "clear_global_rdm_cache",
    "has_global_rdm_cache",
    "add_collection_to_global_cache",
    "add_from_skos_xml_to_global_cache",
    "set_rdm_namespace",
    "get_rdm_namespace",
    "has_rdm_namespace",
    "clear_rdm_namespace",
    "resolve_labels",
    "get_needed_collections",
    "is_valid_uuid",
    // Type coercion and the current language
    "CoercionResult",
    "coerce_number",
    "coerce_non_localized_string",
    "coerce_edtf",
    "coerce_date",
    "coerce_string",
    "coerce_url",
    "coerce_geojson",
    "coerce_boolean",
    "coerce_domain_value",
    "coerce_domain_value_list",
    "coerce_concept_value",
    "coerce_concept_list",
    "coerce_resource_instance",
    "coerce_resource_instance_list",
    "coerce_value",
    "get_current_language",
    "set_current_language",
    // Pseudo values and resource instances
    "NativePseudoValue",
    "NativePseudoList",
    "PyPseudoListIterator",
    "NativeResourceInstanceWrapperCore",
    "NativePopulateResult",
    "NativeSemanticChildResult",
    // Graph mutations
    "apply_mutations_from_json",
    "apply_mutations_create",
    "apply_mutations_with_extensions",
    "register_extension_mutation",
    "has_extension_mutation",
    "list_extension_mutations",
    "generate_uuid_v5",
    "get_mutation_schema",
    "build_graph_from_instructions",
    "build_graph_from_csv",
    // SKOS documents
    "parse_skos_xml",
    "parse_skos_xml_to_collection",
    "skos_collection_to_xml",
    "skos_collections_to_xml",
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
  // The definitions of each group file; kAll orders them.
  const std::span<const Entry> definitions[] = {
      registry_py::entries(),
      conversions::entries(),
      batch_conversions::entries(),
      resources_py::entries(),
      extension_handlers::entries(),
      node_config_py::entries(),
      rdm_cache_py::entries(),
      rdm_cache_py::global_cache_entries(),
      rdm_cache_py::namespace_entries(),
      rdm_cache_py::label_resolution_entries(),
      rdm_cache_py::identifier_entries(),
      type_coercion_py::entries(),
      pseudo_value_py::entries(),
      instance_wrapper_py::entries(),
      graph_mutator_py::entries(),
      skos_py::entries(),
  };
  if (!add_entries_in_order(module.get(), kAll, definitions)) return nullptr;

  g_module = module.get();
  Py_INCREF(g_module);
  return module.release();
}

}  // namespace

}  // namespace brintel::python

PyMODINIT_FUNC PyInit_brintel(void) {
  return brintel::python::guard<PyObject*>(nullptr, [] { return brintel::python::init_module(); });
}
