/*
 * Gives Python three classes around the tiles of one resource: a wrapper made for a registered
 * graph, and two result objects that its methods hand out. Callers load tiles, metadata and
 * permissions first; populate, the path lookup and the child lookup then combine the tile store
 * with the model access built at construction. Methods reach the C++ value through with_shared or
 * with_exclusive: loading, setting and populating take it exclusively, the other methods share it.
 * Pseudo values are turned into Python objects by pseudo_value_py, and the result classes offer no
 * constructor to Python.
 */
#include "instance_wrapper_py.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "graph/tile.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "pseudo_value_py.hpp"
#include "resources/instance/instance_wrapper_core.hpp"
#include "resources/registry/registry_model_access.hpp"
#include "toolkit.hpp"

namespace brintel::python::instance_wrapper_py {

using resources::PseudoListCore;
using resources::PseudoValueCore;

namespace {

// The wrapper object's value: the core store, the model access built from
// the graph at construction (its own snapshot of the indices) and the id.
struct WrapperValue {
  // wrapper_new fills the three members by position, so a change in their order has to be made
  // there too.
  resources::ResourceInstanceWrapperCore inner;
  resources::RegistryModelAccess model_access;
  std::string graph_id;
};

// The outcome of a child lookup, in one of three forms. At most one of the optionals is set and
// result_type names the same case; wrapper_get_semantic_child_value sets them together, and the
// readers below rely on the match, some testing the text and others the optionals.
struct SemanticChildValue {
  std::string result_type;  // "list", "single" or "empty"
  std::optional<PseudoListCore> list_value;
  std::optional<PseudoValueCore> single_value;
};

// The group's classes, each named here once.
using WrapperClass = BoxedClass<WrapperValue, "NativeResourceInstanceWrapperCore">;
using PopulateClass = BoxedClass<resources::PopulateResult, "NativePopulateResult">;
using ChildClass = BoxedClass<SemanticChildValue, "NativeSemanticChildResult">;

// Declared ahead because the wrapper's methods create objects of these two classes, whose slots
// and type objects are defined further down.
PyTypeObject* populate_result_type();
PyTypeObject* semantic_child_result_type();

// ---------------------------------------------------------------------------
// NativeResourceInstanceWrapperCore

constexpr Params kWrapperNewParams{"graph_id"};

// Python passes a constructor's arguments as a tuple and a dict, so they are wrapped into a Call
// first and then read like those of the methods.
PyObject* wrapper_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  std::string_view graph_id;
  if (!read_args(Call::from_tuple(WrapperClass::new_name, args, kwargs), kWrapperNewParams, graph_id)) return nullptr;
  // A null handle is passed on without raising anything here, so the lookup must have set the
  // exception itself.
  registry::GraphHandle graph = get_registered_graph(graph_id);
  if (!graph) return nullptr;
  // The id is copied into owned strings because the view refers to the Python argument, which need
  // not outlive this call.
  WrapperValue value{resources::ResourceInstanceWrapperCore::new_(std::string(graph_id)),
                     resources::RegistryModelAccess::from_graph(*graph), std::string(graph_id)};
  graph.reset();  // the object keeps only its own indices
  return new_boxed(type, std::move(value));
}

// Read access for the wrapper's methods: the body sees the value as const. A body reports failure
// like any other binding code, by setting an exception and returning null, and its result is
// passed straight back to Python.
template <class F>
PyObject* with_wrapper(PyObject* self, F&& body) {
  return with_shared<WrapperValue>(self, std::forward<F>(body));
}

PyObject* wrapper_graph_id(PyObject* self) {
  return with_wrapper(self, [](const WrapperValue& w) { return str_result(w.graph_id); });
}

constexpr Params kWrapperLoadTilesParams{"tiles_json"};

PyObject* wrapper_load_tiles(PyObject* self, const Call& call) {
  std::string_view tiles_json;
  if (!read_args(call, kWrapperLoadTilesParams, tiles_json)) return nullptr;
  // The text is parsed before exclusive access is taken, so a long parse does not hold up other
  // calls and a bad text leaves the wrapper as it was.
  auto tiles = json::from_text<std::vector<graph::StaticTile>>(tiles_json);
  if (!tiles) return raise(Error::Value, "Failed to parse tiles JSON: " + tiles.error());
  return with_exclusive<WrapperValue>(self, [&](WrapperValue& w) -> PyObject* {
    // The parsed tiles are moved in, not copied; `tiles` is not used again after this.
    w.inner.load_tiles(std::move(*tiles));
    return none_result();
  });
}

constexpr Params kWrapperSetResourceMetadataParams{"metadata_json"};

PyObject* wrapper_set_resource_metadata(PyObject* self, const Call& call) {
  std::string_view metadata_json;
  if (!read_args(call, kWrapperSetResourceMetadataParams, metadata_json)) return nullptr;
  // Parsed before exclusive access is taken, as for tiles, so malformed metadata leaves the old
  // value in place.
  auto metadata = json::from_text<resources::StaticResourceMetadata>(metadata_json);
  if (!metadata) return raise(Error::Value, "Failed to parse metadata JSON: " + metadata.error());
  return with_exclusive<WrapperValue>(self, [&](WrapperValue& w) -> PyObject* {
    // Replaces the stored metadata whole: a field missing from the new JSON does not keep its
    // earlier value.
    w.inner.resource_instance = std::move(*metadata);
    return none_result();
  });
}

constexpr Params kWrapperSetPermittedNodegroupsParams{"permissions"};

// Takes a dict of nodegroup id to flag, reads it completely into a C++ map, and then hands that
// map to the model access. The permissions are thereby in the object that populate, the child
// lookup and the path lookup pass to the core.
PyObject* wrapper_set_permitted_nodegroups(PyObject* self, const Call& call) {
  PyObject* permissions = nullptr;
  if (!read_args(call, kWrapperSetPermittedNodegroupsParams, permissions)) return nullptr;
  if (!PyDict_Check(permissions)) {
    raise_wrong_type("permissions", permissions, "dict");
    return nullptr;
  }
  resources::PermissionMap permitted;
  // Returning false stops the loop with the exception already set by text_arg or flag_arg. With
  // {"a": True, 5: False}, the entry for "a" is read, the key 5 is refused, and nothing reaches
  // the wrapper.
  const bool read = for_each_item(permissions, [&](PyObject* key, PyObject* value) {
    std::string_view id;
    bool flag = false;
    if (!text_arg(key, "permissions", id) || !flag_arg(value, "permissions", flag)) return false;
    permitted.insert_or_assign(std::string(id), flag);
    return true;
  });
  if (!read) return nullptr;
  // No Python object is read under exclusive access; the finished map is just moved in.
  return with_exclusive<WrapperValue>(self, [&](WrapperValue& w) -> PyObject* {
    w.model_access.set_permitted_nodegroups(std::move(permitted));
    return none_result();
  });
}

constexpr Params kWrapperPopulateParams{"lazy", "nodegroup_ids", "root_alias"};

// Runs the core's populate with the current permissions and boxes the outcome as a
// NativePopulateResult. It takes exclusive access, so it does not overlap with the reading methods
// of the same wrapper.
PyObject* wrapper_populate(PyObject* self, const Call& call) {
  bool lazy = false;
  std::vector<std::string> nodegroup_ids;
  std::string_view root_alias;
  if (!read_args(call, kWrapperPopulateParams, lazy, nodegroup_ids, root_alias)) return nullptr;
  // The result type is fetched before the work starts, so a failure to get it ends the call before
  // populate has changed anything.
  PyTypeObject* type = populate_result_type();
  if (!type) return nullptr;
  return with_exclusive<WrapperValue>(self, [&](WrapperValue& w) -> PyObject* {
    auto result = w.inner.populate(lazy, nodegroup_ids, root_alias, w.model_access);
    // The core's error is turned into text and raised as RuntimeError; bad arguments have already
    // been refused by read_args above.
    if (!result) return raise(Error::Runtime, "Populate failed: " + result.error().to_string());
    return new_boxed(type, std::move(*result));
  });
}

constexpr Params kWrapperGetCachedPseudoParams{"alias"};

PyObject* wrapper_get_cached_pseudo(PyObject* self, const Call& call) {
  std::string_view alias;
  if (!read_args(call, kWrapperGetCachedPseudoParams, alias)) return nullptr;
  return with_wrapper(self, [&](const WrapperValue& w) -> PyObject* {
    // The core returns the list by value, so it can be moved into the Python object. A miss gives
    // None and not an error, which lets callers probe for an alias.
    std::optional<PseudoListCore> list = w.inner.get_cached_pseudo(alias);
    return list ? pseudo_value_py::wrap_list(std::move(*list)) : none_result();
  });
}

// Shared by the two methods below, which both take a single nodegroup id.
constexpr Params kNodegroupParam{"nodegroup_id"};

PyObject* wrapper_is_nodegroup_loaded(PyObject* self, const Call& call) {
  std::string_view nodegroup_id;
  if (!read_args(call, kNodegroupParam, nodegroup_id)) return nullptr;
  return with_wrapper(self,
                      [&](const WrapperValue& w) { return bool_result(w.inner.is_nodegroup_loaded(nodegroup_id)); });
}

PyObject* wrapper_mark_nodegroup_loaded(PyObject* self, const Call& call) {
  std::string_view nodegroup_id;
  if (!read_args(call, kNodegroupParam, nodegroup_id)) return nullptr;
  return with_wrapper(self, [&](const WrapperValue& w) {
    // The core declares this call const, so it can be made through the const reference that shared
    // access gives, unlike load_tiles.
    w.inner.mark_nodegroup_loaded(nodegroup_id);
    return none_result();
  });
}

[[nodiscard]] PyObject* semantic_child_result(SemanticChildValue value) {
  PyTypeObject* type = semantic_child_result_type();
  // A null type means that the exception is already set, so null is passed on as it is.
  if (!type) return nullptr;
  return new_boxed(type, std::move(value));
}

constexpr Params kWrapperGetSemanticChildValueParams{"parent_tile_id", "parent_node_id", "parent_nodegroup_id",
                                                     "child_alias"};

// Looks up the child of one parent tile and packs the answer into a SemanticChildValue. The parent
// tile and the parent nodegroup may be None, which reaches the core as an empty optional; the
// parent node and the child alias are required.
PyObject* wrapper_get_semantic_child_value(PyObject* self, const Call& call) {
  std::optional<std::string_view> parent_tile, parent_group;
  std::string_view parent_node, child_alias;
  if (!read_args(call, kWrapperGetSemanticChildValueParams, parent_tile, parent_node, parent_group, child_alias))
    return nullptr;
  // The core takes these two as optional owned strings, so the views are copied when present. The
  // node id and the alias are passed on as views.
  std::optional<std::string> tile_id, group_id;
  if (parent_tile) tile_id = std::string(*parent_tile);
  if (parent_group) group_id = std::string(*parent_group);
  return with_wrapper(self, [&](const WrapperValue& w) -> PyObject* {
    auto result = w.inner.get_semantic_child_value(tile_id, parent_node, group_id, child_alias, w.model_access);
    if (!result) {
      const resources::SemanticChildError& e = result.error();
      // An unknown child becomes KeyError and other failures RuntimeError, so Python code can tell
      // a wrong alias from a lookup that broke down.
      return raise(e.kind == resources::SemanticChildError::Kind::ChildNotFound ? Error::Key : Error::Runtime,
                   e.to_string());
    }
    SemanticChildValue value;
    // The core's answer is a variant, and what it holds decides both the text and the optional. A
    // PseudoValueCore, for example, gives "single" with single_value set and list_value left
    // empty; an alternative that is neither list nor value gives "empty" with both unset.
    if (auto* list = std::get_if<PseudoListCore>(&*result)) {
      value.result_type = "list";
      value.list_value = std::move(*list);
    } else if (auto* single = std::get_if<PseudoValueCore>(&*result)) {
      value.result_type = "single";
      value.single_value = std::move(*single);
    } else {
      value.result_type = "empty";
    }
    return semantic_child_result(std::move(value));
  });
}

constexpr Params kWrapperGetValuesAtPathParams{"path"};

// Resolves the path inside the core and wraps the list it returns. Errors are all raised as
// RuntimeError here, without the KeyError case of the child lookup.
PyObject* wrapper_get_values_at_path(PyObject* self, const Call& call) {
  std::string_view path;
  if (!read_args(call, kWrapperGetValuesAtPathParams, path)) return nullptr;
  return with_wrapper(self, [&](const WrapperValue& w) -> PyObject* {
    auto list = w.inner.get_values_at_path(path, w.model_access);
    if (!list) return raise(Error::Runtime, list.error().to_string());
    return pseudo_value_py::wrap_list(std::move(*list));
  });
}

// Lists the keys of the core's nodegroup index and not the answers of is_nodegroup_loaded, which
// asks the core by a call of its own. The ids come in the index's iteration order.
PyObject* wrapper_get_loaded_nodegroup_ids(PyObject* self, PyObject*) {
  return with_wrapper(self, [](const WrapperValue& w) {
    std::vector<std::string> ids;
    ids.reserve(w.inner.nodegroup_index.size());
    for (const auto& [id, keys] : w.inner.nodegroup_index) ids.push_back(id);
    return str_list_result(ids);
  });
}

PyObject* wrapper_tile_count(PyObject* self, PyObject*) {
  return with_wrapper(self, [](const WrapperValue& w) { return PyLong_FromSize_t(w.inner.tile_count()); });
}

PyObject* wrapper_cache_size(PyObject* self, PyObject*) {
  return with_wrapper(self, [](const WrapperValue& w) { return PyLong_FromSize_t(w.inner.cache_size()); });
}

PyObject* wrapper_clear_cache(PyObject* self, PyObject*) {
  return with_wrapper(self, [](const WrapperValue& w) {
    // Also a const call in the core, so it runs under shared access like mark_nodegroup_loaded.
    w.inner.clear_cache();
    return none_result();
  });
}

// For graph "g1" with 3 tiles and 2 cached lists, the class name is followed by "(graph_id=g1,
// tiles=3, cached=2)". The id is written without quotes.
PyObject* wrapper_repr(PyObject* self) {
  return with_wrapper(self, [](const WrapperValue& w) {
    return str_result(std::string(WrapperClass::name) + "(graph_id=" + w.graph_id + ", tiles=" +
                      std::to_string(w.inner.tile_count()) + ", cached=" + std::to_string(w.inner.cache_size()) + ")");
  });
}

// CPython reads the table up to the all-null entry, so new methods go above it. The table has
// static storage because the type keeps pointing into it.
PyMethodDef wrapper_methods[] = {
    WrapperClass::method<wrapper_load_tiles, "load_tiles", kWrapperLoadTilesParams,
                         "Load tiles into the wrapper\n\nArgs:\n    tiles_json: JSON string of tiles array">(),
    WrapperClass::method<wrapper_set_resource_metadata, "set_resource_metadata", kWrapperSetResourceMetadataParams,
                         "Set resource metadata\n\nArgs:\n    metadata_json: JSON string of resource metadata">(),
    WrapperClass::method<wrapper_set_permitted_nodegroups, "set_permitted_nodegroups",
                         kWrapperSetPermittedNodegroupsParams,
                         "Set permitted nodegroups\n\nArgs:\n    permissions: Dict of nodegroup_id -> is_permitted">(),
    WrapperClass::method<wrapper_populate, "populate", kWrapperPopulateParams,
                         "Populate the pseudo cache\n\n"
                         "Args:\n"
                         "    lazy: If True, only populate on-demand\n"
                         "    nodegroup_ids: List of nodegroup IDs to process\n"
                         "    root_alias: Alias of the root node\n\n"
                         "Returns:\n"
                         "    NativePopulateResult with the values by alias">(),
    WrapperClass::method<wrapper_get_cached_pseudo, "get_cached_pseudo", kWrapperGetCachedPseudoParams,
                         "Get a cached pseudo list by alias\n\n"
                         "Returns:\n    The NativePseudoList if found, None otherwise">(),
    WrapperClass::method<wrapper_is_nodegroup_loaded, "is_nodegroup_loaded", kNodegroupParam,
                         "Check if a nodegroup is loaded">(),
    WrapperClass::method<wrapper_mark_nodegroup_loaded, "mark_nodegroup_loaded", kNodegroupParam,
                         "Mark a nodegroup as loaded">(),
    WrapperClass::method<wrapper_get_semantic_child_value, "get_semantic_child_value",
                         kWrapperGetSemanticChildValueParams,
                         "Get semantic child value\n\n"
                         "Args:\n"
                         "    parent_tile_id: Tile ID of the parent (or None for root)\n"
                         "    parent_node_id: Node ID of the parent\n"
                         "    parent_nodegroup_id: Nodegroup ID of the parent (or None)\n"
                         "    child_alias: Alias of the child node">(),
    WrapperClass::method<wrapper_get_values_at_path, "get_values_at_path", kWrapperGetValuesAtPathParams,
                         "Resolve a dot-separated path and return a PseudoList for the target node.\n\n"
                         "Walks the graph edges from the root, matching node aliases at each segment,\n"
                         "then takes the tiles of the target node's nodegroup, without building the\n"
                         "whole tree.\n\n"
                         "Args:\n"
                         "    path: Dot-separated path of node aliases (e.g. \"name.name_content\")">(),
    WrapperClass::method<wrapper_get_loaded_nodegroup_ids, "get_loaded_nodegroup_ids", kNoParams,
                         "Get all nodegroup IDs that have tiles">(),
    WrapperClass::method<wrapper_tile_count, "tile_count", kNoParams, "Get count of tiles">(),
    WrapperClass::method<wrapper_cache_size, "cache_size", kNoParams, "Get count of cached pseudos">(),
    WrapperClass::method<wrapper_clear_cache, "clear_cache", kNoParams, "Clear the pseudo cache">(),
    {nullptr, nullptr, 0, nullptr},
};

// Ends with an all-null entry, as the method table does. The getter has no setter beside it, so
// graph_id is fixed at construction.
PyGetSetDef wrapper_getset[] = {
    getter_def<wrapper_graph_id>("graph_id", "Get the graph ID"),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Joins the constructor, repr, methods and getter into one type description. The entry with slot
// number 0 ends the list, and anything placed after it would be ignored.
PyType_Slot wrapper_slots[] = {
    {Py_tp_doc,
     const_cast<char*>(WrapperClass::doc<kWrapperNewParams,
                                         "Python wrapper for ResourceInstanceWrapperCore.\n\n"
                                         "Holds the tiles and metadata of one resource of a registered graph and\n"
                                         "offers cross-model traversal and tile processing to Python: pseudo values\n"
                                         "built nodegroup by nodegroup on demand, respecting nodegroup permissions,\n"
                                         "semantic-child lookups and alias paths. The graph must be registered with\n"
                                         "register_graph first; the wrapper keeps its own snapshot of its indices.">)},
    slot<Py_tp_new, wrapper_new>(),
    slot<Py_tp_repr, wrapper_repr>(),
    {Py_tp_methods, wrapper_methods},
    {Py_tp_getset, wrapper_getset},
    {0, nullptr},
};

WrapperClass g_wrapper(wrapper_slots);

// ---------------------------------------------------------------------------
// NativePopulateResult

template <class F>
PyObject* with_populate(PyObject* self, F&& body) {
  return with_shared<resources::PopulateResult>(self, std::forward<F>(body));
}

// Builds a new dict on each call, so changes that Python makes to the dict do not reach the stored
// result. The lists are wrapped from const references and stay available for the next call.
PyObject* populate_get_values(PyObject* self, PyObject*) {
  return with_populate(self, [](const resources::PopulateResult& r) -> PyObject* {
    Ref dict(PyDict_New());
    if (!dict) return nullptr;
    for (const auto& [alias, list] : r.values) {
      Ref key(str_result(alias));
      Ref value(pseudo_value_py::wrap_list(list));
      // PyDict_SetItem takes its own references, so the two Refs release theirs at the end of each
      // round. On failure the partly filled dict is freed by its Ref and the pending exception is
      // passed on.
      if (!key || !value || PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return nullptr;
    }
    // release() hands the dict's reference to the caller; without it the Ref would free the dict
    // on return.
    return dict.release();
  });
}

constexpr Params kPopulateGetValueParams{"alias"};

PyObject* populate_get_value(PyObject* self, const Call& call) {
  std::string_view alias;
  if (!read_args(call, kPopulateGetValueParams, alias)) return nullptr;
  return with_populate(self, [&](const resources::PopulateResult& r) -> PyObject* {
    // find gives null for an unknown alias, which becomes None rather than KeyError.
    const PseudoListCore* list = r.values.find(alias);
    return list ? pseudo_value_py::wrap_list(*list) : none_result();
  });
}

PyObject* populate_aliases(PyObject* self, PyObject*) {
  return with_populate(self, [](const resources::PopulateResult& r) {
    std::vector<std::string> aliases;
    for (const auto& [alias, list] : r.values) aliases.push_back(alias);
    return str_list_result(aliases);
  });
}

PyObject* populate_get_nodegroups_map(PyObject* self, PyObject*) {
  return with_populate(self, [](const resources::PopulateResult& r) -> PyObject* {
    Ref dict(PyDict_New());
    if (!dict) return nullptr;
    for (const auto& [id, flag] : r.all_nodegroups_map) {
      Ref key(str_result(id));
      // The value needs no Ref: Py_True and Py_False are borrowed here and the dict adds its own
      // reference.
      if (!key || PyDict_SetItem(dict.get(), key.get(), flag ? Py_True : Py_False) < 0) return nullptr;
    }
    return dict.release();
  });
}

// With 2 aliases and 5 nodegroups the class name is followed by "(aliases=2, nodegroups=5)".
PyObject* populate_repr(PyObject* self) {
  return with_populate(self, [](const resources::PopulateResult& r) {
    return str_result(std::string(PopulateClass::name) + "(aliases=" + std::to_string(r.values.size()) +
                      ", nodegroups=" + std::to_string(r.all_nodegroups_map.size()) + ")");
  });
}

PyMethodDef populate_methods[] = {
    PopulateClass::method<populate_get_values, "get_values", kNoParams,
                          "Get the values dict (alias -> NativePseudoList)">(),
    PopulateClass::method<populate_get_value, "get_value", kPopulateGetValueParams, "Get a specific value by alias">(),
    PopulateClass::method<populate_aliases, "aliases", kNoParams, "Get all aliases">(),
    PopulateClass::method<populate_get_nodegroups_map, "get_nodegroups_map", kNoParams, "Get all nodegroups map">(),
    {nullptr, nullptr, 0, nullptr},
};

// Python cannot create these objects itself: the constructor slot holds no_constructor, and
// wrapper_populate makes them through new_boxed.
PyType_Slot populate_slots[] = {
    {Py_tp_doc, const_cast<char*>("Python wrapper for PopulateResult")},
    plain_slot<Py_tp_new>(no_constructor),
    slot<Py_tp_repr, populate_repr>(),
    {Py_tp_methods, populate_methods},
    {0, nullptr},
};

PopulateClass g_populate(populate_slots);

// ---------------------------------------------------------------------------
// NativeSemanticChildResult

template <class F>
PyObject* with_child(PyObject* self, F&& body) {
  return with_shared<SemanticChildValue>(self, std::forward<F>(body));
}

PyObject* child_result_type(PyObject* self) {
  return with_child(self, [](const SemanticChildValue& c) { return str_result(c.result_type); });
}

PyObject* child_is_empty(PyObject* self) {
  // Goes by the kind of answer and not by length: a list with no values has the type "list", so
  // is_empty is False while as_list gives a list of length 0.
  return with_child(self, [](const SemanticChildValue& c) { return bool_result(c.result_type == "empty"); });
}

PyObject* child_as_list(PyObject* self, PyObject*) {
  // Gives None for a single value as well as for an empty answer; to_list is the call that also
  // accepts a single value.
  return with_child(self, [](const SemanticChildValue& c) {
    return c.list_value ? pseudo_value_py::wrap_list(*c.list_value) : none_result();
  });
}

PyObject* child_as_single(PyObject* self, PyObject*) {
  return with_child(self, [](const SemanticChildValue& c) {
    return c.single_value ? pseudo_value_py::wrap_value(*c.single_value) : none_result();
  });
}

// Returns a stored list as it is, None for an empty answer, and a new one-element list for a
// single value, so a caller has two cases to handle instead of three.
PyObject* child_to_list(PyObject* self, PyObject*) {
  return with_child(self, [](const SemanticChildValue& c) -> PyObject* {
    if (c.list_value) return pseudo_value_py::wrap_list(*c.list_value);
    if (!c.single_value) return none_result();
    // The stored value is copied into the vector, since the object is const here and as_single
    // must still find it afterwards.
    std::vector<PseudoValueCore> values{*c.single_value};
    // The list takes its alias from the value's node, so a single value must carry a node. A node
    // without an alias gives the list an empty one.
    return pseudo_value_py::wrap_list(PseudoListCore::from_values_with_cardinality(
        std::string(c.single_value->node->alias.value_or("")), std::move(values), true));
  });
}

// Tests the optionals in the order list, single, empty. A list of 3 gives "list, len=3" in the
// parentheses, and a single value whose node has the alias name gives "single,
// alias=Some(Some("name"))".
PyObject* child_repr(PyObject* self) {
  return with_child(self, [](const SemanticChildValue& c) {
    std::string out = std::string(ChildClass::name) + "(";
    if (c.list_value) {
      out += "list, len=" + std::to_string(c.list_value->values.size());
    } else if (c.single_value) {
      out += "single, alias=Some(";
      // The outer Some stands for the value being present and is written in this branch
      // regardless; the inner part shows whether the node has an alias, so a node without one
      // gives "alias=Some(None)".
      if (const auto& alias = c.single_value->node->alias) {
        out += "Some(";
        json::write_debug_quoted(out, *alias);
        out += ')';
      } else {
        out += "None";
      }
      out += ')';
    } else {
      out += "empty";
    }
    out += ')';
    return str_result(out);
  });
}

PyMethodDef child_methods[] = {
    ChildClass::method<child_as_list, "as_list", kNoParams, "Get as list (returns None if not a list type)">(),
    ChildClass::method<child_as_single, "as_single", kNoParams,
                       "Get as single value (returns None if not a single value)">(),
    ChildClass::method<child_to_list, "to_list", kNoParams,
                       "Get as list, converting single values to single-item lists">(),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef child_getset[] = {
    getter_def<child_result_type>("result_type", "Get the result type: \"list\", \"single\", or \"empty\""),
    getter_def<child_is_empty>("is_empty", "Check if result is empty"),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// As for the populate result, no_constructor fills the constructor slot;
// wrapper_get_semantic_child_value makes these objects by way of semantic_child_result.
PyType_Slot child_slots[] = {
    {Py_tp_doc, const_cast<char*>("Python wrapper for SemanticChildResult")},
    plain_slot<Py_tp_new>(no_constructor),
    slot<Py_tp_repr, child_repr>(),
    {Py_tp_methods, child_methods},
    {Py_tp_getset, child_getset},
    {0, nullptr},
};

ChildClass g_child(child_slots);

// ---------------------------------------------------------------------------
// Registration

PyTypeObject* wrapper_type() { return g_wrapper.type(); }
// These two complete the declarations near the top. They stand here because g_populate and g_child
// have to be declared before they are used.
PyTypeObject* populate_result_type() { return g_populate.type(); }
PyTypeObject* semantic_child_result_type() { return g_child.type(); }

// The entries receive the getter functions and not finished type objects, so this table does not
// ask for a type while it is being initialised.
const Entry kEntries[] = {
    WrapperClass::entry(wrapper_type),
    PopulateClass::entry(populate_result_type),
    ChildClass::entry(semantic_child_result_type),
};

}  // namespace

// The span refers to an array with static storage, so it stays valid after the call.
std::span<const Entry> entries() { return kEntries; }

}  // namespace brintel::python::instance_wrapper_py
