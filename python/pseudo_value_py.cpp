/*
 * Gives Python three classes: one node's value, a list of values under one alias, and the iterator
 * over such a list. Their methods follow one path: read the arguments, borrow the C++ core held in
 * the Python object (shared to read, exclusive to change), and build a new Python result, or
 * return null or -1 on failure. Values cross between Python objects as copies, so a change to a
 * value taken from a list does not reach that list. Text and Python data are converted before the
 * exclusive borrow is taken, so a failed conversion leaves the object as it was. The type
 * accessors and wrap functions at the end serve the methods above them, and entries() hands the
 * classes to the module.
 */
#include "pseudo_value_py.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "graph/nodes.hpp"
#include "graph/tile.hpp"
#include "json/reader.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "python_json.hpp"
#include "toolkit.hpp"

namespace brintel::python::pseudo_value_py {

using resources::PseudoListCore;
using resources::PseudoValueCore;

namespace {

// The iterator's state: its own copies of the values, and how many it gave.
struct IteratorValue {
  // Owned copies, so the list may grow, be merged into or be destroyed while an iteration is under
  // way.
  std::vector<PseudoValueCore> values;
  // Position of the next value to give. It runs from 0 to values.size() and stays there, so a
  // finished iterator keeps reporting its end.
  std::size_t index = 0;
};

// The group's classes, each named here once.
using ValueClass = BoxedClass<PseudoValueCore, "NativePseudoValue">;
using ListClass = BoxedClass<PseudoListCore, "NativePseudoList">;
using IteratorClass = BoxedClass<IteratorValue, "PyPseudoListIterator">;

// Declared ahead because list_iter needs the type, while the iterator's slots and class object
// come after the list's.
PyTypeObject* iterator_type();

// "Some(\"text\")" with the debug escapes, or "None".
void append_debug_optional(std::string& out, std::optional<std::string_view> text) {
  // Absent and empty text stay distinct: no alias prints None, an empty alias prints Some("").
  if (!text) {
    out += "None";
    return;
  }
  out += "Some(";
  json::write_debug_quoted(out, *text);
  out += ')';
}

// ---------------------------------------------------------------------------
// NativePseudoValue

// Tile data read from its JSON text; none with ValueError "Failed to parse
// tile_data: {}" set.
[[nodiscard]] std::optional<resources::DataHandle> read_tile_data(std::string_view text) {
  // The text null is valid JSON and gives a handle to a JSON null, which is not the same as an
  // empty handle: get_tile_data_json then returns the string "null" instead of None.
  auto parsed = json::parse(text);
  if (!parsed) {
    raise(Error::Value, "Failed to parse tile_data: " + parsed.error());
    return std::nullopt;
  }
  return std::make_shared<const json::Value>(std::move(*parsed));
}

// Parses first and borrows second, so malformed text leaves the old tile data in place. On false
// the caller only has to return null, as read_tile_data has already set the exception for bad
// text.
[[nodiscard]] bool set_tile_data_from_text(PyObject* self, std::string_view text) {
  std::optional<resources::DataHandle> data = read_tile_data(text);
  if (!data) return false;
  Borrow borrow;
  PseudoValueCore* v = borrow_exclusive<PseudoValueCore>(self, borrow);
  if (!v) return false;
  v->tile_data = std::move(*data);
  return true;
}

// The names stand in the order in which value_new passes its targets to read_args; change both
// together. The same constant is a template argument of the class documentation, which is why it
// is a constexpr object at namespace scope.
constexpr Params kValueNewParams{"node_json", optional("tile_json"), optional("tile_data_json"),
                                 optional("child_node_ids")};

// Parses the node, then the tile, then the tile data, and builds the core only once all of them
// are read. With several malformed arguments the error therefore names the first in that order.
PyObject* value_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  // The views own no text. They are used up by parsing within this call, while args and kwargs
  // hold the argument objects.
  std::string_view node_json;
  std::optional<std::string_view> tile_json, tile_data_json;
  std::vector<std::string> child_node_ids;
  if (!read_args(Call::from_tuple(ValueClass::new_name, args, kwargs), kValueNewParams, node_json, tile_json,
                 tile_data_json, or_none(child_node_ids)))
    return nullptr;

  auto node = graph::StaticNode::deserialize(node_json);
  if (!node) return raise(Error::Value, "Failed to parse node: " + node.error());
  // Stays an empty handle when no tile_json is given, which makes get_tile_json return None.
  resources::TileHandle tile;
  if (tile_json) {
    auto parsed = json::from_text<graph::StaticTile>(*tile_json);
    if (!parsed) return raise(Error::Value, "Failed to parse tile: " + parsed.error());
    tile = std::make_shared<const graph::StaticTile>(std::move(*parsed));
  }
  // Read from its own argument and not taken from the tile here: with tile_json alone, an empty
  // data handle is passed on.
  resources::DataHandle data;
  if (tile_data_json) {
    std::optional<resources::DataHandle> read = read_tile_data(*tile_data_json);
    // The ValueError is already set by read_tile_data, so it is not raised again here.
    if (!read) return nullptr;
    data = std::move(*read);
  }
  return new_boxed(type,
                   PseudoValueCore::from_node_and_tile(
                       std::make_shared<const graph::StaticNode>(std::move(*node)), std::move(tile), std::move(data),
                       std::make_shared<const std::vector<std::string>>(std::move(child_node_ids))));
}

// The reference given to body is good only during the borrow, so each getter finishes its Python
// result inside the lambda and returns nothing that points into the core.
template <class F>
PyObject* with_value(PyObject* self, F&& body) {
  return with_shared<PseudoValueCore>(self, std::forward<F>(body));
}

PyObject* value_node_id(PyObject* self) {
  return with_value(self, [](const PseudoValueCore& v) { return str_result(v.node->nodeid); });
}
PyObject* value_alias(PyObject* self) {
  return with_value(self, [](const PseudoValueCore& v) { return optional_str_result(v.node->alias); });
}
PyObject* value_name(PyObject* self) {
  return with_value(self, [](const PseudoValueCore& v) { return str_result(v.node->name); });
}
PyObject* value_datatype(PyObject* self) {
  // Asks the value, not the node: the reported datatype can differ from the node's own, as the
  // text of the datatype getter says for inner nodes.
  return with_value(self, [](const PseudoValueCore& v) { return str_result(v.datatype()); });
}
PyObject* value_nodegroup_id(PyObject* self) {
  return with_value(self, [](const PseudoValueCore& v) { return optional_str_result(v.node->nodegroup_id); });
}
PyObject* value_is_outer(PyObject* self) {
  return with_value(self, [](const PseudoValueCore& v) { return bool_result(v.is_outer()); });
}
PyObject* value_is_inner(PyObject* self) {
  return with_value(self, [](const PseudoValueCore& v) { return bool_result(v.is_inner); });
}
PyObject* value_is_collector(PyObject* self) {
  return with_value(self, [](const PseudoValueCore& v) { return bool_result(v.is_collector); });
}
PyObject* value_has_tile(PyObject* self) {
  return with_value(self, [](const PseudoValueCore& v) { return bool_result(v.has_tile()); });
}
PyObject* value_tile_id(PyObject* self) {
  return with_value(self, [](const PseudoValueCore& v) { return optional_str_result(v.tile_id()); });
}
PyObject* value_independent(PyObject* self) {
  return with_value(self, [](const PseudoValueCore& v) { return bool_result(v.independent); });
}
PyObject* value_child_node_ids(PyObject* self) {
  // The Python list is built from the stored ids at each read, so editing it does not change the
  // value.
  return with_value(self, [](const PseudoValueCore& v) { return str_list_result(v.children()); });
}

PyObject* value_get_node_json(PyObject* self, PyObject*) {
  // The text is written anew from the parsed node, so it need not match the node_json given to the
  // constructor character for character.
  return with_value(self, [](const PseudoValueCore& v) { return str_result(v.node->serialize()); });
}

PyObject* value_get_tile_json(PyObject* self, PyObject*) {
  // Reports the tile given at construction. The tile data setters replace only tile_data, so their
  // changes do not show up here.
  return with_value(
      self, [](const PseudoValueCore& v) { return v.tile ? str_result(json::to_text(*v.tile)) : none_result(); });
}

PyObject* value_get_tile_data_json(PyObject* self, PyObject*) {
  return with_value(self, [](const PseudoValueCore& v) {
    return v.tile_data ? str_result(json::to_string(*v.tile_data)) : none_result();
  });
}

PyObject* value_get_tile_data(PyObject* self, PyObject*) {
  // The Python object is a fresh conversion. Editing it in place changes nothing in the value;
  // pass it to set_tile_data to store the edit.
  return with_value(
      self, [](const PseudoValueCore& v) { return v.tile_data ? json_to_python(*v.tile_data) : none_result(); });
}

constexpr Params kValueSetTileDataParams{"data"};

PyObject* value_set_tile_data(PyObject* self, const Call& call) {
  PyObject* tile_data = nullptr;
  if (!read_args(call, kValueSetTileDataParams, tile_data)) return nullptr;
  // Converted before the value is borrowed: the conversion may run Python code.
  std::optional<json::Value> data = python_to_json(tile_data);
  // A failed conversion returns before the borrow, with the former tile data still in place.
  if (!data) return nullptr;
  return with_exclusive<PseudoValueCore>(self, [&](PseudoValueCore& v) -> PyObject* {
    // The stored data is const and is replaced as a whole, never edited in place.
    v.tile_data = std::make_shared<const json::Value>(std::move(*data));
    return none_result();
  });
}

constexpr Params kValueSetTileDataJsonParams{"json"};

PyObject* value_set_tile_data_json(PyObject* self, const Call& call) {
  std::string_view json;
  if (!read_args(call, kValueSetTileDataJsonParams, json)) return nullptr;
  if (!set_tile_data_from_text(self, json)) return nullptr;
  return none_result();
}

PyObject* value_get_inner(PyObject* self, PyObject*) {
  // wrap_value takes its argument by value, so Python gets a copy. After x = v.get_inner(),
  // x.set_tile_data(...) leaves v as it was until v.set_inner(x) is called.
  return with_value(self, [](const PseudoValueCore& v) { return v.inner ? wrap_value(*v.inner) : none_result(); });
}

constexpr Params kValueSetInnerParams{"inner"};

// Stores a copy of the argument as it stands at this moment. Later calls on the passed object do
// not reach the stored one, so set_is_inner(True) has to be called on it before it is passed, not
// after.
PyObject* value_set_inner(PyObject* self, const Call& call) {
  PyObject* inner_object = nullptr;
  if (!read_args(call, kValueSetInnerParams, inner_object)) return nullptr;
  PyTypeObject* type = value_type();
  if (!type) return nullptr;
  return with_exclusive<PseudoValueCore>(self, [&](PseudoValueCore& v) -> PyObject* {
    // Declared inside the lambda, so the argument's borrow ends before the exclusive borrow of
    // self, and the copy is made while both are held.
    Borrow inner_borrow;
    const PseudoValueCore* inner = instance_arg<PseudoValueCore>(inner_object, type, "inner", inner_borrow);
    if (!inner) return nullptr;
    v.inner = std::make_unique<PseudoValueCore>(*inner);
    return none_result();
  });
}

constexpr Params kValueSetIsInnerParams{"is_inner"};

PyObject* value_set_is_inner(PyObject* self, const Call& call) {
  bool flag = false;
  if (!read_args(call, kValueSetIsInnerParams, flag)) return nullptr;
  return with_exclusive<PseudoValueCore>(self, [&](PseudoValueCore& v) -> PyObject* {
    // Changes the flag of this value alone; the shared node is const and stays untouched.
    v.is_inner = flag;
    return none_result();
  });
}

PyObject* value_repr(PyObject* self) {
  return with_value(self, [](const PseudoValueCore& v) {
    // A value with alias a, datatype string and a tile prints as
    // NativePseudoValue(alias=Some("a"), datatype=string, has_tile=true). The booleans are lower
    // case, unlike Python's own.
    std::string out = std::string(ValueClass::name) + "(alias=";
    append_debug_optional(out, v.node->alias);
    out += ", datatype=";
    out += v.datatype();
    out += ", has_tile=";
    out += v.has_tile() ? "true" : "false";
    out += ')';
    return str_result(out);
  });
}

// The type refers to this table for as long as it lives, so it must have static storage, and the
// all-null row must stay last because it marks the end.
PyMethodDef value_methods[] = {
    ValueClass::method<value_get_node_json, "get_node_json", kNoParams, "Get the node as JSON string">(),
    ValueClass::method<value_get_tile_json, "get_tile_json", kNoParams, "Get the tile as JSON string (if present)">(),
    ValueClass::method<value_get_tile_data_json, "get_tile_data_json", kNoParams,
                       "Get the tile data as JSON string (if present)">(),
    ValueClass::method<value_get_tile_data, "get_tile_data", kNoParams, "Get the tile data as a Python object">(),
    ValueClass::method<value_set_tile_data, "set_tile_data", kValueSetTileDataParams,
                       "Set tile data from Python object">(),
    ValueClass::method<value_set_tile_data_json, "set_tile_data_json", kValueSetTileDataJsonParams,
                       "Set tile data from JSON">(),
    ValueClass::method<value_get_inner, "get_inner", kNoParams,
                       "Get the inner PseudoValue (if this is an outer node)">(),
    ValueClass::method<value_set_inner, "set_inner", kValueSetInnerParams,
                       "Set the inner PseudoValue (for outer/inner pattern)">(),
    ValueClass::method<value_set_is_inner, "set_is_inner", kValueSetIsInnerParams, "Mark this as an inner node">(),
    {nullptr, nullptr, 0, nullptr},
};

// These attributes are read-only. The parts of a value that may change go through the set_ methods
// of the table above, which take and check arguments like other calls.
PyGetSetDef value_getset[] = {
    getter_def<value_node_id>("node_id", "Get the node ID"),
    getter_def<value_alias>("alias", "Get the node alias"),
    getter_def<value_name>("name", "Get the node name"),
    getter_def<value_datatype>("datatype", "Get the datatype (may be \"semantic\" for inner nodes)"),
    getter_def<value_nodegroup_id>("nodegroup_id", "Get the nodegroup ID"),
    getter_def<value_is_outer>("is_outer", "Check if this is an outer node (has inner)"),
    getter_def<value_is_inner>("is_inner", "Check if this is an inner node (datatype overridden to semantic)"),
    getter_def<value_is_collector>("is_collector", "Check if this is a collector node"),
    getter_def<value_has_tile>("has_tile", "Check if this value has a tile"),
    getter_def<value_tile_id>("tile_id", "Get tile ID if present"),
    getter_def<value_independent>("independent", "Check if this tile is independent (not inherited from parent)"),
    getter_def<value_child_node_ids>("child_node_ids", "Get child node IDs"),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot value_slots[] = {
    {Py_tp_doc,
     const_cast<char*>(ValueClass::doc<kValueNewParams,
                                       "Python wrapper for PseudoValueCore.\n\n"
                                       "One node's value within one tile (or a tile-less placeholder for a node\n"
                                       "that groups others). The node and tile never change; the tile data, the\n"
                                       "inner value and the inner flag can be set. Values handed out by lists and\n"
                                       "wrappers are copies.">)},
    slot<Py_tp_new, value_new>(),
    slot<Py_tp_repr, value_repr>(),
    {Py_tp_methods, value_methods},
    {Py_tp_getset, value_getset},
    {0, nullptr},
};

// The single holder of this class; value_type() reads the type from it.
ValueClass g_value(value_slots);

// ---------------------------------------------------------------------------
// NativePseudoList

constexpr Params kListNewParams{"alias", optional("is_single", "False")};

// The initial false of is_single agrees with the default named in kListNewParams; keep the two
// equal.
PyObject* list_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  std::string_view alias;
  bool is_single = false;
  if (!read_args(Call::from_tuple(ListClass::new_name, args, kwargs), kListNewParams, alias, is_single)) return nullptr;
  return new_boxed(type, PseudoListCore::new_with_cardinality(std::string(alias), is_single));
}

constexpr Params kListFromValuesParams{"alias", "values", optional("is_single", "False")};

// Static, so the first parameter carries no list. Every item is checked and copied before a list
// is built, so one wrong item gives an error and no partly filled list.
PyObject* list_from_values(PyObject*, const Call& call) {
  std::string_view alias;
  PyObject* values = nullptr;
  bool is_single = false;
  // Any sequence but a str; its length is taken as its items are read.
  auto sequence = [](PyObject* value, const char* name, PyObject*& out) {
    // PySequence_Check is true for a str as well, so a str has to be ruled out separately to be
    // reported as a wrong type.
    if (PyUnicode_Check(value) || !PySequence_Check(value)) {
      raise_wrong_type(name, value, "Sequence");
      return false;
    }
    out = value;
    return true;
  };
  if (!read_args(call, kListFromValuesParams, alias, converted(values, sequence), is_single)) return nullptr;
  PyTypeObject* type = value_type();
  if (!type) return nullptr;
  SequenceArg seq;
  if (!sequence_arg(values, "values", seq)) return nullptr;
  std::vector<PseudoValueCore> copies;
  // Each item is borrowed only for its own step. The same object given twice, as in [v, v],
  // therefore yields two independent copies.
  const bool read = for_each_sequence_item(seq, [&](std::size_t, PyObject* item) {
    Borrow borrow;
    const PseudoValueCore* v = instance_arg<PseudoValueCore>(item, type, "values", borrow);
    if (!v) return false;
    copies.push_back(*v);
    return true;
  });
  if (!read) return nullptr;
  return wrap_list(PseudoListCore::from_values_with_cardinality(std::string(alias), std::move(copies), is_single));
}

template <class F>
PyObject* with_list(PyObject* self, F&& body) {
  return with_shared<PseudoListCore>(self, std::forward<F>(body));
}

PyObject* list_alias(PyObject* self) {
  return with_list(self, [](const PseudoListCore& l) { return str_result(l.node_alias); });
}
PyObject* list_is_single(PyObject* self) {
  return with_list(self, [](const PseudoListCore& l) { return bool_result(l.is_single); });
}
PyObject* list_is_loaded(PyObject* self) {
  return with_list(self, [](const PseudoListCore& l) { return bool_result(l.is_loaded); });
}

// Follows the setter protocol: 0 for success, -1 for failure. Only the flag changes; a list of
// three values set to single still has length 3.
int list_set_is_single(PyObject* self, PyObject* value) {
  bool flag = false;
  if (!flag_arg(value, "is_single", flag)) return -1;
  Borrow borrow;
  PseudoListCore* l = borrow_exclusive<PseudoListCore>(self, borrow);
  if (!l) return -1;
  l->is_single = flag;
  return 0;
}

Py_ssize_t list_len(PyObject* self) {
  return shared_len<PseudoListCore>(self, [](const PseudoListCore& l) { return l.values.size(); });
}

PyObject* list_getitem(PyObject* self, PyObject* key) {
  std::size_t index = 0;
  if (!index_arg(key, "index", index)) return nullptr;
  return with_list(self, [&](const PseudoListCore& l) -> PyObject* {
    // The bound is checked under the same borrow that reads the element. With three values, index
    // 2 gives the last one and index 3 raises IndexError; for an empty list even 0 raises.
    if (index >= l.values.size()) return raise(Error::Index, "Index out of range");
    return wrap_value(l.values[index]);
  });
}

PyObject* list_iter(PyObject* self) {
  return with_list(self, [](const PseudoListCore& l) -> PyObject* {
    PyTypeObject* type = iterator_type();
    if (!type) return nullptr;
    // Copies the whole vector, so the iterator gives the values the list has now. One added during
    // a for loop appears only in the next loop.
    return new_boxed(type, IteratorValue{l.values, 0});
  });
}

PyObject* list_get_all_values(PyObject* self, PyObject*) {
  return with_list(self, [](const PseudoListCore& l) {
    // Each element is wrapped as its own copy, so two calls return distinct Python objects for the
    // same entry.
    return list_result(l.values, [](const PseudoValueCore& v) { return wrap_value(v); });
  });
}

constexpr Params kListAddValueParams{"value"};

PyObject* list_add_value(PyObject* self, const Call& call) {
  Borrow value_borrow;
  const PseudoValueCore* value =
      sole_instance_arg<PseudoValueCore>(call, kListAddValueParams, value_type, value_borrow);
  if (!value) return nullptr;
  // Copied before the list is borrowed, so the exclusive borrow covers only a move into the
  // vector. The flag is_single is not consulted: a second value is appended to a single list too.
  PseudoValueCore copy = *value;
  return with_exclusive<PseudoListCore>(self, [&](PseudoListCore& l) -> PyObject* {
    l.values.push_back(std::move(copy));
    return none_result();
  });
}

constexpr Params kListMatchingEntriesParams{optional("parent_tile_id"), optional("nodegroup_id"),
                                            optional("parent_nodegroup_id")};

PyObject* list_matching_entries(PyObject* self, const Call& call) {
  std::array<std::optional<std::string_view>, 3> views;
  if (!read_args(call, kListMatchingEntriesParams, views[0], views[1], views[2])) return nullptr;
  // The core takes owned optional strings. An argument left unset stays nullopt, which is
  // different from an empty string, and positions 0, 1 and 2 follow the order of
  // kListMatchingEntriesParams.
  std::array<std::optional<std::string>, 3> ids;
  for (std::size_t i = 0; i < 3; ++i)
    if (views[i]) ids[i] = std::string(*views[i]);
  return with_list(self, [&](const PseudoListCore& l) {
    // The core returns pointers to values, so they are wrapped, and thereby copied, while the list
    // is still borrowed. Keeping them past the borrow would leave them open to a later push_back
    // that moves the vector's storage.
    return list_result(l.matching_entries(ids[0], ids[1], ids[2]),
                       [](const PseudoValueCore* v) { return wrap_value(*v); });
  });
}

constexpr Params kListMergeParams{"other"};

PyObject* list_merge(PyObject* self, const Call& call) {
  PyObject* other_object = nullptr;
  if (!read_args(call, kListMergeParams, other_object)) return nullptr;
  PyTypeObject* type = list_type();
  if (!type) return nullptr;
  return with_exclusive<PseudoListCore>(self, [&](PseudoListCore& l) -> PyObject* {
    Borrow other_borrow;
    const PseudoListCore* other = instance_arg<PseudoListCore>(other_object, type, "other", other_borrow);
    if (!other) return nullptr;
    // Merges a temporary copy, so the other list keeps its own values and can be used afterwards.
    l.merge(PseudoListCore(*other));
    return none_result();
  });
}

PyObject* list_repr(PyObject* self) {
  return with_list(self, [](const PseudoListCore& l) {
    // Prints, for example, NativePseudoList(alias=a, len=2, is_single=false). The alias is written
    // bare here, without the quotes and Some() of the value's form.
    std::string out = std::string(ListClass::name) + "(alias=" + l.node_alias +
                      ", len=" + std::to_string(l.values.size()) + ", is_single=" + (l.is_single ? "true" : "false") +
                      ")";
    return str_result(out);
  });
}

PyMethodDef list_methods[] = {
    ListClass::static_method<list_from_values, "from_values", kListFromValuesParams,
                             "Create from a list of PyPseudoValue objects">(),
    ListClass::method<list_get_all_values, "get_all_values", kNoParams, "Get all values">(),
    ListClass::method<list_add_value, "add_value", kListAddValueParams, "Add a value to the list">(),
    ListClass::method<list_matching_entries, "matching_entries", kListMatchingEntriesParams,
                      "Filter entries matching the given tile and nodegroup context.\n\n"
                      "Args:\n"
                      "    parent_tile_id: The parent tile ID to match against (or None for root)\n"
                      "    nodegroup_id: The nodegroup ID to match against\n"
                      "    parent_nodegroup_id: The parent's nodegroup ID (used to distinguish same vs different "
                      "nodegroup children)\n\n"
                      "Returns:\n"
                      "    List of matching NativePseudoValue objects, ordered by tile sort order">(),
    ListClass::method<list_merge, "merge", kListMergeParams, "Merge another list into this one">(),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef list_getset[] = {
    getter_def<list_alias>("alias", "Get the node alias"),
    property_def<list_is_single, list_set_is_single>("is_single", "Check if this list represents a cardinality-1 node"),
    getter_def<list_is_loaded>("is_loaded", "Check if the list has been fully loaded"),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Indexing goes through Py_mp_subscript only. PySequence_Check looks for Py_sq_item, which is not
// in this table, so from_values does not take a NativePseudoList as its values; pass
// get_all_values() instead.
PyType_Slot list_slots[] = {
    {Py_tp_doc,
     const_cast<char*>(ListClass::doc<kListNewParams,
                                      "Python wrapper for PseudoListCore.\n\n"
                                      "All values of one node alias. The matching of entries to a parent tile and\n"
                                      "their ordering by tile sort order run in the core (matching_entries).\n"
                                      "Values read out of a list are copies; values added are copied in.">)},
    slot<Py_tp_new, list_new>(),
    slot<Py_tp_repr, list_repr>(),
    slot<Py_tp_iter, list_iter>(),
    slot<Py_mp_length, list_len>(),
    slot<Py_mp_subscript, list_getitem>(),
    slot<Py_sq_length, list_len>(),
    {Py_tp_methods, list_methods},
    {Py_tp_getset, list_getset},
    {0, nullptr},
};

ListClass g_list(list_slots);

// ---------------------------------------------------------------------------
// PyPseudoListIterator

PyObject* iterator_next(PyObject* self) {
  // Exclusive even though it reads, because each step moves the index.
  return with_exclusive<IteratorValue>(self, [&](IteratorValue& it) -> PyObject* {
    if (it.index >= it.values.size()) return nullptr;  // ends the iteration, no exception set
    // The index advances before wrap_value runs, so a value whose wrapping fails counts as given
    // and the next call goes on with the following one.
    return wrap_value(it.values[it.index++]);
  });
}

// Iterators come from list_iter and not from a call of the class. Returning itself from Py_tp_iter
// is what lets an iterator stand directly in a for loop.
PyType_Slot iterator_slots[] = {
    {Py_tp_doc, const_cast<char*>("")},
    plain_slot<Py_tp_new>(no_constructor),
    plain_slot<Py_tp_iter>(PyObject_SelfIter),
    slot<Py_tp_iternext, iterator_next>(),
    {0, nullptr},
};

IteratorClass g_iterator(iterator_slots);

PyTypeObject* iterator_type() { return g_iterator.type(); }

// Holds the accessor functions, not type pointers, so no type has to exist when this table is
// initialised.
const Entry kEntries[] = {
    ValueClass::entry(value_type),
    ListClass::entry(list_type),
    IteratorClass::entry(iterator_type),
};

}  // namespace

// Can return null. Callers test for it and pass the failure on without raising anything
// themselves.
PyTypeObject* value_type() { return g_value.type(); }
PyTypeObject* list_type() { return g_list.type(); }

// Takes the value by value: a caller with a reference into a list pays for one copy, a caller with
// a temporary only for moves. The Python object then owns its core alone.
PyObject* wrap_value(PseudoValueCore value) {
  PyTypeObject* type = value_type();
  if (!type) return nullptr;
  return new_boxed(type, std::move(value));
}

PyObject* wrap_list(PseudoListCore list) {
  PyTypeObject* type = list_type();
  if (!type) return nullptr;
  return new_boxed(type, std::move(list));
}

// The span points at a static table, so it stays valid for the whole run.
std::span<const Entry> entries() { return kEntries; }

}  // namespace brintel::python::pseudo_value_py
