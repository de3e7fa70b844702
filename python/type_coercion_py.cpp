#include "type_coercion_py.hpp"

#include <string>

#include "toolkit.hpp"
#include "type_coercion/config.hpp"

namespace brintel::python::type_coercion_py {

namespace {

PyObject* get_current_language(PyObject*, PyObject*) {
  return str_result(type_coercion::config::get_current_language());
}

PyObject* set_current_language(PyObject*, PyObject* args, PyObject* kwargs) {
  static constexpr const char* kNames[] = {"language"};
  PyObject* arg[1];
  if (!parse_arguments("set_current_language", kNames, 1, args, kwargs, arg)) return nullptr;
  std::string_view language;
  if (!text_arg(arg[0], "language", language)) return nullptr;
  type_coercion::config::set_current_language(std::string(language));
  return none_result();
}

PyMethodDef get_current_language_def = function_def<get_current_language>(
    "get_current_language", "get_current_language()\n--\n\nGet the current language setting");
PyMethodDef set_current_language_def = function_def<set_current_language>(
    "set_current_language", "set_current_language(language)\n--\n\nSet the current language");

// Registration order of the group. The class CoercionResult and the fifteen
// coerce_* functions (coerce_number ... coerce_value) go before these two, in
// their order, as they are built.
const Entry kEntries[] = {
    {.function = &get_current_language_def},
    {.function = &set_current_language_def},
};

}  // namespace

bool register_module(PyObject* module) { return add_entries(module, kEntries); }

}  // namespace brintel::python::type_coercion_py
