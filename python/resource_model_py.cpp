// The resource model wrapper: a registered graph with nodegroup permission
// rules, asked whether a nodegroup or a tile is permitted.
#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "graph/static_graph.hpp"
#include "graph/tile.hpp"
#include "json/reader.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "resources/instance/permissions.hpp"
#include "resources_py.hpp"
#include "toolkit.hpp"

namespace brintel::python::resources_py {

namespace {

// Gives Python a wrapper that pairs one registered graph with a map from nodegroup id to
// permission rule and answers whether a nodegroup or a tile is permitted. model_new looks the
// graph up by id and starts with an empty map; set_permitted_nodegroups checks a whole dict of
// rules and replaces the map in one step. The two queries read the map under a shared borrow,
// while the replacement takes an exclusive one. An id with no rule counts as permitted, so rules
// only restrict. Code that may run Python, such as logging or JSON loading, is placed after the
// borrow has ended.
struct ModelWrapperValue {
  registry::GraphHandle graph;
  // The hash and the comparison both accept a string_view, so the queries can look up an id
  // without building a std::string.
  std::unordered_map<std::string, resources::PermissionRule, util::TextHash, std::equal_to<>> rules;
};

using ModelClass = BoxedClass<ModelWrapperValue, "PyResourceModelWrapper">;

constexpr Params kModelNewParams{"graph_id"};

PyObject* model_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  std::string_view graph_id;
  if (!read_args(Call::from_tuple(ModelClass::new_name, args, kwargs), kModelNewParams, graph_id)) return nullptr;
  registry::GraphHandle graph = get_registered_graph(graph_id);
  if (!graph) return nullptr;
  // The rules start empty, so everything is permitted until set_permitted_nodegroups is called.
  return new_boxed(type, ModelWrapperValue{std::move(graph), {}});
}

// The text of a Python object's repr; "<unrepresentable>" when repr fails.
std::string repr_text(PyObject* object) {
  Ref repr(PyObject_Repr(object));
  std::string_view text;
  // Any exception is dropped because the text only goes into an error message that is still being
  // collected; left pending, it would disturb the Python calls that follow.
  if (!repr || !text_arg(repr.get(), nullptr, text)) {
    PyErr_Clear();
    return "<unrepresentable>";
  }
  // Copied out, since the view does not own its text and `repr` is released on return.
  return std::string(text);
}

// A member read straight from the dict's storage (no subclass item access).
enum class Member { Found, Missing, Failed };
// On Found, `out` is a borrowed reference that lives only as long as the dict keeps it. No
// exception is left pending in any of the three outcomes, so the caller is free to word its own
// message.
Member dict_member(PyObject* dict, const char* key, PyObject*& out) {
  Ref name(PyUnicode_FromString(key));
  if (!name) {
    PyErr_Clear();
    return Member::Failed;
  }
  out = PyDict_GetItemWithError(dict, name.get());
  if (out) return Member::Found;
  // A null result means either that the key is absent or that the lookup failed, for instance in a
  // key's comparison; only the pending exception tells the two apart.
  if (PyErr_Occurred()) {
    PyErr_Clear();
    return Member::Failed;
  }
  return Member::Missing;
}

// A conditional rule from its dict, or the reason it is refused.
[[nodiscard]] std::expected<resources::ConditionalRule, std::string> read_conditional(PyObject* dict) {
  PyObject* path = nullptr;
  switch (dict_member(dict, "path", path)) {
    case Member::Failed:
      return std::unexpected(std::string("failed to read 'path' key"));
    case Member::Missing:
      return std::unexpected(std::string("'path' key is required"));
    case Member::Found:
      break;
  }
  if (!PyUnicode_Check(path)) return std::unexpected(std::string("'path' must be a string"));
  std::string_view path_text;
  // A str can pass the type check and still have no UTF-8 form, for example one holding a lone
  // surrogate; it is refused with the same message.
  if (!text_arg(path, "path", path_text)) {
    PyErr_Clear();
    return std::unexpected(std::string("'path' must be a string"));
  }
  if (path_text.empty()) return std::unexpected(std::string("'path' cannot be empty"));
  // The path is copied and has only been checked to be non-empty text. Its syntax is not examined
  // here, so a malformed path is still stored.
  resources::ConditionalRule rule{std::string(path_text), {}};
  // The dict is held by the caller; `path` stays valid while nothing runs Python code.
  PyObject* allowed = nullptr;
  switch (dict_member(dict, "allowed", allowed)) {
    case Member::Failed:
      return std::unexpected(std::string("failed to read 'allowed' key"));
    case Member::Missing:
      return std::unexpected(std::string("'allowed' key is required"));
    case Member::Found:
      break;
  }
  // Only a list or a subclass of it is accepted; a tuple or a set of strings is refused.
  if (!PyList_Check(allowed)) return std::unexpected(std::string("'allowed' must be a list"));
  const Py_ssize_t size = PyList_Size(allowed);
  if (size == 0) return std::unexpected(std::string("'allowed' list cannot be empty"));
  for (Py_ssize_t i = 0; i < size; ++i) {
    // The item is a borrowed reference. PyList_GetItem checks the index and returns null with an
    // exception set when it is out of range, which the test below turns into an ordinary refusal.
    PyObject* item = PyList_GetItem(allowed, i);
    std::string_view text;
    if (!item || !PyUnicode_Check(item) || !text_arg(item, "allowed", text)) {
      PyErr_Clear();
      // The position counts from zero: ["a", 5] is refused with "'allowed[1]' must be a string".
      return std::unexpected("'allowed[" + std::to_string(i) + "]' must be a string");
    }
    // `allowed` is a map used as a set, with the text as key and an empty value. Duplicates are
    // kept once, so ["a", "b", "a"] leaves two entries, and a repeated text needs no new
    // std::string.
    if (!rule.allowed.contains(text)) rule.allowed.insert_or_assign(std::string(text), {});
  }
  return rule;
}

constexpr Params kModelSetPermittedNodegroupsParams{"permissions"};

// Works in two phases: the dict is first turned into a separate map, then that map replaces the
// old one. Any error leaves the earlier rules untouched. Rules are replaced and not merged, so an
// id missing from the new dict becomes permitted, and an empty dict lifts all restrictions.
PyObject* model_set_permitted_nodegroups(PyObject* self, const Call& call) {
  PyObject* permissions = nullptr;
  if (!read_args(call, kModelSetPermittedNodegroupsParams, permissions)) return nullptr;
  if (!PyDict_Check(permissions)) return raise(Error::Type, "permissions must be a dict");
  decltype(ModelWrapperValue::rules) rules;
  std::vector<std::string> errors;
  const bool walked = for_each_item(permissions, [&](PyObject* key, PyObject* value) {
    if (!PyUnicode_Check(key)) {
      // A bad entry is noted and the walk goes on, so that one call reports all bad entries
      // together.
      errors.push_back("Invalid key (not a string): " + repr_text(key));
      return true;
    }
    std::string_view id;
    // Returning false stands for a pending Python exception and ends the walk, unlike a bad rule,
    // which is collected as text and returns true.
    if (!text_arg(key, "permissions", id)) return false;
    // Integers do not count as flags: a value of 1 is refused with "expected bool or {path,
    // allowed} dict".
    if (PyBool_Check(value) || is_numpy_bool(value)) {
      const int truth = PyObject_IsTrue(value);
      if (truth < 0) return false;
      rules.insert_or_assign(std::string(id), resources::PermissionRule{truth != 0});
    } else if (PyDict_Check(value)) {
      // read_conditional clears the Python errors it meets and returns only text, so its refusals
      // can be collected like the others.
      auto rule = read_conditional(value);
      if (rule)
        rules.insert_or_assign(std::string(id), resources::PermissionRule{std::move(*rule)});
      else
        errors.push_back("Invalid conditional rule for '" + std::string(id) + "': " + rule.error());
    } else {
      errors.push_back("Invalid permission value for '" + std::string(id) + "': expected bool or {path, allowed} dict");
    }
    return true;
  });
  if (!walked) return nullptr;
  // All problems go into one ValueError, one per line. {"a": 1, 5: True} gives a line for the
  // value of 'a' and a line for the key 5.
  if (!errors.empty()) {
    std::string message = "Permission validation errors:";
    for (const std::string& e : errors) message += "\n  - " + e;
    return raise(Error::Value, message);
  }
  // The exclusive borrow starts only after the walk, because the walk can run Python code, such as
  // a key's __repr__, that may use this same wrapper.
  return with_exclusive<ModelWrapperValue>(self, [&](ModelWrapperValue& w) -> PyObject* {
    w.rules = std::move(rules);
    return none_result();
  });
}

constexpr Params kModelIsNodegroupPermittedParams{"nodegroup_id"};

PyObject* model_is_nodegroup_permitted(PyObject* self, const Call& call) {
  std::string_view nodegroup_id;
  if (!read_args(call, kModelIsNodegroupPermittedParams, nodegroup_id)) return nullptr;
  return with_shared<ModelWrapperValue>(self, [&](const ModelWrapperValue& w) {
    auto it = w.rules.find(nodegroup_id);
    if (it == w.rules.end()) return bool_result(true);
    // A conditional rule cannot be decided without a tile, so the nodegroup is let through here
    // and the caller still has to ask is_tile_permitted for each tile. Only a plain false rule
    // gives False.
    const bool* flag = std::get_if<bool>(&it->second.rule);
    return bool_result(flag ? *flag : true);
  });
}

// Writes one debug record through the "brintel" logger; every failure of the
// logging machinery is swallowed.
void log_conditional_decision(std::string_view nodegroup_id, const graph::StaticTile& tile,
                              const resources::ConditionalRule& rule, const std::optional<std::string>& value,
                              bool permitted) {
  std::string message = "[brintel] Conditional filter: nodegroup=";
  message += nodegroup_id;
  message += ", tile=";
  message += tile.tileid ? *tile.tileid : std::string("(no id)");
  message += ", path=" + rule.path + ", value=";
  if (value) {
    message += "Some(";
    json::write_debug_quoted(message, *value);
    message += ')';
  } else {
    message += "None";
  }
  message += ", allowed=";
  message +=
      json::quoted_texts(rule.allowed, [](const auto& entry) -> std::string_view { return entry.first; }, '{', '}');
  message += ", permitted=";
  message += permitted ? "true" : "false";

  // Each step needs the one before it, and a failure leaves all the later references null. Testing
  // `done` at the end therefore covers the whole chain.
  Ref logging(PyImport_ImportModule("logging"));
  Ref get_logger(logging ? PyObject_GetAttrString(logging.get(), "getLogger") : nullptr);
  Ref name(get_logger ? PyUnicode_FromString("brintel") : nullptr);
  Ref logger(name ? PyObject_CallFunctionObjArgs(get_logger.get(), name.get(), nullptr) : nullptr);
  Ref debug(logger ? PyObject_GetAttrString(logger.get(), "debug") : nullptr);
  // With "replace", malformed UTF-8 in the message becomes replacement characters and does not
  // lose the record.
  Ref text(debug ? PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace") : nullptr);
  Ref done(text ? PyObject_CallFunctionObjArgs(debug.get(), text.get(), nullptr) : nullptr);
  // The exception has to go, since the caller returns a normal result and Python raises
  // SystemError when a result comes with an exception set.
  if (!done) PyErr_Clear();
}

constexpr Params kModelIsTilePermittedParams{"nodegroup_id", "tile_json"};

PyObject* model_is_tile_permitted(PyObject* self, const Call& call) {
  std::string_view nodegroup_id, tile_json;
  if (!read_args(call, kModelIsTilePermittedParams, nodegroup_id, tile_json)) return nullptr;
  // Parsed before the wrapper is borrowed, so bad JSON raises ValueError even for a nodegroup that
  // has no rule.
  auto tile = json::from_text<graph::StaticTile>(tile_json);
  if (!tile) return raise(Error::Value, "Failed to parse tile JSON: " + tile.error());
  std::optional<resources::ConditionalRule> logged;
  std::optional<std::string> value;
  bool permitted = true;
  {
    Borrow borrow;
    const ModelWrapperValue* w = borrow_shared<ModelWrapperValue>(self, borrow);
    if (!w) return nullptr;
    auto it = w->rules.find(nodegroup_id);
    // Without a rule the tile is permitted and nothing is logged.
    if (it == w->rules.end()) return bool_result(true);
    permitted = it->second.permits_tile(*tile);
    // Only conditional rules are logged. The path is evaluated again here just to show the value
    // in the record; the decision was already made by permits_tile.
    if (const auto* conditional = std::get_if<resources::ConditionalRule>(&it->second.rule)) {
      // A copy is needed because the log is written after the borrow ends, when another call may
      // already have replaced the rules.
      logged = *conditional;
      value = resources::evaluate_tile_path(*tile, conditional->path);
    }
  }
  // Logged with the object released: logging handlers run Python code.
  if (logged) log_conditional_decision(nodegroup_id, *tile, *logged, value, permitted);
  return bool_result(permitted);
}

// Exports the wrapped graph as it is; the permission rules play no part. The text is made under
// the borrow, and the Python objects are built from it afterwards.
PyObject* model_export_graph(PyObject* self, PyObject*) {
  std::string text;
  {
    Borrow borrow;
    const ModelWrapperValue* w = borrow_shared<ModelWrapperValue>(self, borrow);
    if (!w) return nullptr;
    text = w->graph->serialize();
  }
  return json_loads_result(text);
}

// Must stay in static storage, because the method objects of the type point into this table. The
// all-null entry marks its end.
PyMethodDef model_methods[] = {
    ModelClass::method<model_set_permitted_nodegroups, "set_permitted_nodegroups", kModelSetPermittedNodegroupsParams,
                       "Set permitted nodegroups with support for both boolean and conditional rules.\n\n"
                       "Args:\n"
                       "    permissions: dict of nodegroup_id -> rule, each rule either\n"
                       "        - a bool: simple allow or deny, or\n"
                       "        - a dict {\"path\": \".data.uuid.field\", \"allowed\": [\"value1\", \"value2\"]}:\n"
                       "          conditional filtering based on tile data\n\n"
                       "Raises ValueError if any permission rule is invalid.">(),
    ModelClass::method<model_is_nodegroup_permitted, "is_nodegroup_permitted", kModelIsNodegroupPermittedParams,
                       "Check if a nodegroup is permitted (for nodegroup-level filtering)">(),
    ModelClass::method<model_is_tile_permitted, "is_tile_permitted", kModelIsTilePermittedParams,
                       "Check if a specific tile is permitted by the permission rules.\n\n"
                       "Args:\n"
                       "    nodegroup_id: The nodegroup ID\n"
                       "    tile_json: JSON string of the tile data\n\n"
                       "Returns:\n"
                       "    True if the tile is permitted">(),
    ModelClass::method<model_export_graph, "export_graph", kNoParams, "Export graph as JSON">(),
    {nullptr, nullptr, 0, nullptr},
};

// A slot holds a plain void pointer, hence the const_cast on the constant doc string. The zero
// slot ends the list.
PyType_Slot model_slots[] = {
    {Py_tp_doc,
     const_cast<char*>(ModelClass::doc<kModelNewParams,
                                       "Wraps a registered resource model for graph export and permission checking.\n\n"
                                       "The graph must be registered with register_graph first; the wrapper keeps\n"
                                       "the graph it was created with.">)},
    slot<Py_tp_new, model_new>(),
    {Py_tp_methods, model_methods},
    {0, nullptr},
};

ModelClass g_model(model_slots);

}  // namespace

PyTypeObject* model_wrapper_type() { return g_model.type(); }

}  // namespace brintel::python::resources_py
