/*
 * Publishes functions and classes on a Python module and lists their names in its `__all__`.
 * Entries are added as given, or in the order of a names table that must match the definitions one
 * to one. Both ways go through add_entry, which obtains the object, and add_name, which lists and
 * sets it. The first failure stops the work, and names added before it stay on the module.
 */
#include "module.hpp"

#include <string>
#include <vector>

#include "ref.hpp"

namespace brintel::python {

namespace {

// The module's `__all__` list, created and set when missing (new reference).
Ref all_list(PyObject* module) {
  Ref all(PyObject_GetAttrString(module, "__all__"));
  if (all) {
    if (!PyList_Check(all.get())) {
      PyErr_SetString(PyExc_TypeError, "__all__ must be a list");
      return Ref();
    }
    return all;
  }
  // Only a missing attribute leads to a new list; another error is passed on.
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return Ref();
  PyErr_Clear();
  Ref created(PyList_New(0));
  if (!created || PyObject_SetAttrString(module, "__all__", created.get()) < 0) return Ref();
  return created;
}

}  // namespace

bool add_name(PyObject* module, const char* name, PyObject* value) {
  Ref all = all_list(module);
  if (!all) return false;
  Ref text(PyUnicode_FromString(name));
  if (!text || PyList_Append(all.get(), text.get()) < 0) return false;
  return PyObject_SetAttrString(module, name, value) == 0;
}

bool add_entry(PyObject* module, const Entry& entry) {
  if (entry.function) {
    Ref module_name(PyModule_GetNameObject(module));
    if (!module_name) return false;
    // The module becomes the function's self, and its name the function's `__module__`.
    Ref function(PyCFunction_NewEx(entry.function, module, module_name.get()));
    if (!function) return false;
    return add_name(module, entry.function->ml_name, function.get());
  }
  PyTypeObject* type = entry.type();
  if (!type) return false;
  return add_name(module, entry.name, reinterpret_cast<PyObject*>(type));
}

bool add_entries(PyObject* module, std::span<const Entry> entries) {
  for (const Entry& e : entries)
    if (!add_entry(module, e)) return false;
  return true;
}

bool add_entries_in_order(PyObject* module, std::span<const std::string_view> names,
                          std::span<const std::span<const Entry>> groups) {
  std::vector<const Entry*> defined;
  for (std::span<const Entry> group : groups)
    for (const Entry& e : group) defined.push_back(&e);
  std::vector<bool> added(defined.size(), false);
  auto fault = [](std::string_view what, std::string_view name) {
    const std::string text = std::string(what) + ": " + std::string(name);
    PyErr_SetString(PyExc_SystemError, text.c_str());
    return false;
  };
  for (std::string_view name : names) {
    std::size_t found = defined.size();
    // Runs to the end, so the last match wins. With definitions a, b, a, the name a finds index 2,
    // and index 0 stays unmarked for the final loop to report.
    for (std::size_t i = 0; i < defined.size(); ++i)
      if (defined[i]->shown_name() == name) found = i;
    if (found == defined.size()) return fault("module entry without a definition", name);
    if (added[found]) return fault("module entry listed twice", name);
    added[found] = true;
    if (!add_entry(module, *defined[found])) return false;
  }
  for (std::size_t i = 0; i < defined.size(); ++i)
    if (!added[i]) return fault("module definition missing from the ordered table", defined[i]->shown_name());
  return true;
}

}  // namespace brintel::python
