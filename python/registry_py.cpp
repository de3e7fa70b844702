// The graph, widget and datatype registry functions: graphs registered for
// descriptor computation and read back, list datatypes and widgets.
#include "registry_py.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "graph/static_graph.hpp"
#include "registry/registry.hpp"
#include "resources/conversion/hidden_values.hpp"
#include "toolkit.hpp"

namespace brintel::python::registry_py {

namespace {

constexpr const char* kGraphRegistry = "The graph registry";

// Warns of a resource model's nodes without an alias, whose values trees
// cannot hold; false when the warning became an exception.
bool warn_unaliased_nodes(const graph::StaticGraph& graph) {
  const std::optional<std::string> warning = resources::unaliased_nodes_warning(graph);
  return !warning || warn(*warning);
}

constexpr Params kRegisterGraphParams{"graph_json"};

PyObject* register_graph(PyObject*, const Call& call) {
  std::string_view graph_json;
  if (!read_args(call, kRegisterGraphParams, graph_json)) return nullptr;
  return registry_write([&]() -> PyObject* {
    // Read straight into the shared block the registry keeps.
    auto graph = graph::StaticGraph::shared_from_json_string(graph_json);
    if (!graph) return raise(Error::Value, "Failed to parse graph: " + graph.error());
    const std::string& id = (*graph)->graphid;
    // The answer is made first: once the graph is stored, nothing can fail.
    Ref graph_id(str_result(id));
    if (!graph_id) return nullptr;
    // Before the graph is stored: a warning made an error leaves none stored.
    if (!warn_unaliased_nodes(**graph)) return nullptr;
    if (!registry::register_graph(id, std::move(*graph))) return raise_poisoned(kGraphRegistry);
    return graph_id.release();
  });
}

constexpr Params kGraphIdParam{"graph_id"};

PyObject* get_graph_json(PyObject*, const Call& call) {
  std::string_view graph_id;
  if (!read_args(call, kGraphIdParam, graph_id)) return nullptr;
  // Keys come out in byte order at every depth, so the text is the same
  // whatever key order the graph was registered with. It is written once per
  // registered graph and kept with it.
  const std::shared_ptr<const std::string> text = registry::get_graph_json_text(graph_id);
  if (!text) return raise(Error::Value, graph_not_registered_text(graph_id));
  return str_result(*text);
}

PyObject* get_graph_schema(PyObject*, const Call& call) {
  std::string_view graph_id;
  if (!read_args(call, kGraphIdParam, graph_id)) return nullptr;
  registry::GraphHandle graph = get_registered_graph(graph_id);
  if (!graph) return nullptr;
  return json_value_result(graph->get_schema());
}

constexpr Params kSetDescriptorTemplateParams{"graph_id", "descriptor_type", "string_template"};

PyObject* set_descriptor_template(PyObject*, const Call& call) {
  std::string_view graph_id, descriptor_type, string_template;
  if (!read_args(call, kSetDescriptorTemplateParams, graph_id, descriptor_type, string_template)) return nullptr;
  const std::string id(graph_id);
  // A registered graph is never changed in place: the template goes into a
  // copy, which replaces the graph it was made from only while that graph is
  // still registered; a graph registered meanwhile is read again and given
  // the template in its turn. Holders of the old graph keep it unchanged. No
  // Python code runs between a read and the store that follows it: the
  // warning about the copy is issued before the graph is read again.
  return registry_write([&]() -> PyObject* {
    registry::GraphHandle source;  // the graph `copy` was made from
    graph::StaticGraph copy;
    std::optional<std::string> warned;
    for (;;) {
      registry::GraphHandle graph = registry::get_graph(graph_id);
      if (!graph) return raise(Error::Value, "Graph '" + id + "' not found in registry");
      if (graph != source) {
        copy = graph->deep_clone();
        source = std::move(graph);
        if (auto set = copy.set_descriptor_template(descriptor_type, string_template); !set)
          return raise(Error::Value, set.error());
        std::optional<std::string> warning = resources::unaliased_nodes_warning(copy);
        if (warning && warning != warned) {
          if (!warn(*warning)) return nullptr;
          warned = std::move(warning);
          continue;
        }
      }
      switch (registry::replace_graph(id, source, std::make_shared<const graph::StaticGraph>(std::move(copy)))) {
        case registry::Replaced::Stored:
          return none_result();
        case registry::Replaced::Changed:
          source.reset();
          continue;
        case registry::Replaced::Poisoned:
          return raise_poisoned(kGraphRegistry);
      }
    }
  });
}

constexpr Params kDatatypeParam{"datatype"};

PyObject* register_list_datatype(PyObject*, const Call& call) {
  std::string_view datatype;
  if (!read_args(call, kDatatypeParam, datatype)) return nullptr;
  return registry_write([&]() -> PyObject* {
    if (!registry::register_list_datatype(std::string(datatype))) return raise_poisoned("The list datatype registry");
    return none_result();
  });
}

PyObject* is_list_datatype(PyObject*, const Call& call) {
  std::string_view datatype;
  if (!read_args(call, kDatatypeParam, datatype)) return nullptr;
  return bool_result(registry::is_list_datatype(datatype));
}

PyObject* list_datatypes(PyObject*, PyObject*) { return str_list_result(registry::list_datatypes()); }

constexpr Params kRegisterWidgetForDatatypeParams{"datatype", "widget_name"};

PyObject* register_widget_for_datatype(PyObject*, const Call& call) {
  std::string_view datatype, widget_name;
  if (!read_args(call, kRegisterWidgetForDatatypeParams, datatype, widget_name)) return nullptr;
  return registry_write([&]() -> PyObject* {
    if (!registry::register_widget_for_datatype(std::string(datatype), std::string(widget_name)))
      return raise_poisoned("The widget mapping registry");
    return none_result();
  });
}

PyObject* get_widget_for_datatype(PyObject*, const Call& call) {
  std::string_view datatype;
  if (!read_args(call, kDatatypeParam, datatype)) return nullptr;
  auto widget = registry::get_widget_for_datatype(datatype);
  if (!widget) return none_result();
  return str_result(*widget);
}

constexpr Params kRegisterWidgetParams{"widget_id", "widget_name", "datatype", "default_config_json"};

PyObject* register_widget(PyObject*, const Call& call) {
  std::string_view widget_id, widget_name, datatype, default_config_json;
  if (!read_args(call, kRegisterWidgetParams, widget_id, widget_name, datatype, default_config_json)) return nullptr;
  return registry_write([&]() -> PyObject* {
    if (!registry::register_widget(registry::RegisteredWidget::new_(
            std::string(widget_id), std::string(widget_name), std::string(datatype), std::string(default_config_json))))
      return raise_poisoned("The widget registry");
    return none_result();
  });
}

PyObject* registered_widgets(PyObject*, PyObject*) { return str_list_result(registry::registered_widgets()); }

PyObject* widget_mappings(PyObject*, PyObject*) { return pair_list_result(registry::widget_mappings()); }

const Entry kEntries[] = {
    function_entry<register_graph, "register_graph", kRegisterGraphParams,
                   "Register a graph in the core registry for batch_merge_resources descriptor computation">(),
    function_entry<get_graph_json, "get_graph_json", kGraphIdParam,
                   "Get the JSON representation of a registered graph.">(),
    function_entry<get_graph_schema, "get_graph_schema", kGraphIdParam,
                   "Get a simplified schema view of a registered graph showing node aliases and structure.">(),
    function_entry<set_descriptor_template, "set_descriptor_template", kSetDescriptorTemplateParams,
                   "Set a descriptor template on a registered graph.">(),
    function_entry<register_list_datatype, "register_list_datatype", kDatatypeParam,
                   "Register a datatype as a list type.">(),
    function_entry<is_list_datatype, "is_list_datatype", kDatatypeParam,
                   "Check if a datatype is a registered list type.">(),
    function_entry<list_datatypes, "list_datatypes", kNoParams, "Get all registered list datatypes.">(),
    function_entry<register_widget_for_datatype, "register_widget_for_datatype", kRegisterWidgetForDatatypeParams,
                   "Register a widget mapping for a datatype.">(),
    function_entry<get_widget_for_datatype, "get_widget_for_datatype", kDatatypeParam,
                   "Get the registered widget name for a datatype.">(),
    function_entry<register_widget, "register_widget", kRegisterWidgetParams, "Register a widget definition.">(),
    function_entry<registered_widgets, "registered_widgets", kNoParams, "Get all registered widget names.">(),
    function_entry<widget_mappings, "widget_mappings", kNoParams,
                   "Get all registered widget mappings (datatype -> widget_name).">(),
};

}  // namespace

std::span<const Entry> entries() { return kEntries; }

}  // namespace brintel::python::registry_py
