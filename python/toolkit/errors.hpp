// Raising exceptions: the built-in exception classes the binding maps
// failures to, and the panic exception that reports an internal fault.
#pragma once

#include <Python.h>

#include <cstddef>
#include <string_view>

namespace brintel::python {

// The process-wide panic exception class `brintel.PanicException`, derived
// directly from BaseException so that `except Exception` does not catch it.
// Created on first use; null with an exception set when that fails.
[[nodiscard]] PyObject* panic_exception_type() noexcept;

// Raises the panic exception with `text` and prints the text to standard error.
void raise_panic(const char* text) noexcept;

enum class Error { Value, Key, Type, Runtime, Index, Attribute, Overflow };

// Sets the built-in exception of `kind` with `message` (UTF-8) as its single
// argument. Returns null so that a body can `return raise(...)`.
std::nullptr_t raise(Error kind, std::string_view message) noexcept;

// Issues a UserWarning with `message` (UTF-8) as its text, pointing at the
// caller's line. False when the warning became an exception (a filter set
// to "error", or a failing handler): the exception is set, and the caller
// fails without doing what it warned about.
[[nodiscard]] bool warn(std::string_view message) noexcept;

// TypeError "argument '{arg}': '{type}' object cannot be converted to '{expected}'";
// without an argument name only the part after "argument '{arg}': ".
void raise_wrong_type(const char* arg, PyObject* value, const char* expected) noexcept;

}  // namespace brintel::python
