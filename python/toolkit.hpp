// The binding's internal toolkit, shared by every group file: owned
// references, exceptions, the fault guard around every entry point, argument
// parsing and conversion, heap types with borrow-checked instances, the
// nesting bound of walks over Python containers, graph lookup, module
// registration and result conversion. Each concern has its own header under
// toolkit/; this header includes them all.
#pragma once

#include "toolkit/arguments.hpp"
#include "toolkit/boxed.hpp"
#include "toolkit/entry.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/graph_lookup.hpp"
#include "toolkit/module.hpp"
#include "toolkit/nesting.hpp"
#include "toolkit/ref.hpp"
#include "toolkit/results.hpp"
