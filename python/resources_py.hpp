// The module body's resource entries: the two resource merging functions and
// the semantic-child tile test (resources_py.cpp), the resource registry class
// (resource_registry_py.cpp) and the resource model wrapper with its
// permission rules (resource_model_py.cpp); resources_common_py.hpp holds what
// they share.
#pragma once

#include <Python.h>

namespace brintel::python::resources_py {

// Class objects (borrowed), created on first use; null with an exception set.
[[nodiscard]] PyTypeObject* resource_registry_type();
[[nodiscard]] PyTypeObject* model_wrapper_type();

extern PyMethodDef merge_resources_def;
extern PyMethodDef batch_merge_resources_def;
extern PyMethodDef matches_semantic_child_def;

}  // namespace brintel::python::resources_py
