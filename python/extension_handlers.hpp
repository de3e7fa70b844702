// The Python functions over extension datatype handlers registered by native
// packages: register one from its capsule (the record is checked and called
// by core/registry's NativeTypeHandler, its marker resolvers handed the
// reference-data lookups of core/rdm), query the table, and call a handler's
// coercion or display rendering directly.
#pragma once

#include <Python.h>

namespace brintel::python::extension_handlers {

// The six module functions, in registration order.
extern PyMethodDef register_type_handler_def;
extern PyMethodDef has_type_handler_def;
extern PyMethodDef coerce_with_extension_def;
extern PyMethodDef has_display_renderer_def;
extern PyMethodDef render_display_with_extension_def;
extern PyMethodDef get_registered_extension_handlers_def;

}  // namespace brintel::python::extension_handlers
