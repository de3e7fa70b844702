// The module body's resource entries: the resource registry class, the two
// resource merging functions, the resource model wrapper with its permission
// rules, and the semantic-child tile test.
#pragma once

#include <Python.h>

namespace brintel::python::resources_py {

// Class objects (borrowed), created on first use; null with an exception set.
PyTypeObject* resource_registry_type();
PyTypeObject* model_wrapper_type();

extern PyMethodDef merge_resources_def;
extern PyMethodDef batch_merge_resources_def;
extern PyMethodDef matches_semantic_child_def;

}  // namespace brintel::python::resources_py
