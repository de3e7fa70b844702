/*
 * Finds or makes pinned key strs in the interpreter's shared table.
 */
#include "str_cache.hpp"

namespace brintel::python {

PyObject* fixed_key(std::string_view text) { return interpreter_global<str_cache_detail::StrTable>().fixed(text); }

}  // namespace brintel::python
