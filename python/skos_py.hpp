// Python functions of the SKOS group: SKOS RDF/XML read into the SKOS
// collection JSON and that JSON written back as SKOS RDF/XML.
#pragma once

#include <Python.h>

namespace brintel::python::skos_py {

// Adds the group's functions to the module, in registration order.
// False with the Python exception set on the first failure.
[[nodiscard]] bool register_module(PyObject* module);

}  // namespace brintel::python::skos_py
