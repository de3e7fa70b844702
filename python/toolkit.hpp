// The binding's internal toolkit, shared by every group file: owned
// references, exceptions, the fault guard around every entry point, argument
// parsing and conversion, heap types with borrow-checked instances, the
// nesting bound of walks over Python containers, dict walks, graph lookup,
// registry writes, module registration, result conversion, the pending
// exception put aside (SavedError) and the signal check of long calls. Each concern has its own header under
// toolkit/; this header includes them all.
//
// Threading rule. Every function, method, getter, setter and slot of the
// module runs on the calling thread with the interpreter lock held, from its
// entry guard to its return, and never releases it. The binding's lazily made
// globals (class objects, the panic exception class, the cached module, the
// cached `json` module) and the borrow flags of instances are plain variables
// that rely on this rule: the interpreter lock orders every access to them.
// Code that runs without the lock (the core's worker pool) never touches a
// Python object, not even a reference count. Debug builds check the rule at
// every entry guard.
#pragma once

#include "toolkit/arguments.hpp"
#include "toolkit/boxed.hpp"
#include "toolkit/class_def.hpp"
#include "toolkit/dict_walk.hpp"
#include "toolkit/entry.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/graph_lookup.hpp"
#include "toolkit/module.hpp"
#include "toolkit/nesting.hpp"
#include "toolkit/ref.hpp"
#include "toolkit/registry_write.hpp"
#include "toolkit/results.hpp"
#include "toolkit/saved_error.hpp"
#include "toolkit/signals.hpp"
