// Python functions of the SKOS group: SKOS RDF/XML read into the SKOS
// collection JSON and that JSON written back as SKOS RDF/XML.
#pragma once

#include <Python.h>

#include <span>

#include "toolkit/module.hpp"

namespace brintel::python::skos_py {

// The definitions of the group's functions, added to the module in the order
// of lib.cpp's table.
std::span<const Entry> entries();

}  // namespace brintel::python::skos_py
