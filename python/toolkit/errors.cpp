#include "errors.hpp"

#include <cstdio>
#include <string>

#include "ref.hpp"

namespace brintel::python {

namespace {
PyObject* g_panic_type = nullptr;
}  // namespace

PyObject* panic_exception_type() noexcept {
  if (!g_panic_type) {
    g_panic_type = PyErr_NewExceptionWithDoc("brintel.PanicException",
                                             "Raised when an internal fault stops a call of the brintel module.\n\n"
                                             "Derives from BaseException, so `except Exception` does not catch it.",
                                             PyExc_BaseException, nullptr);
  }
  return g_panic_type;
}

void raise_panic(const char* text) noexcept {
  std::fputs("brintel: internal fault: ", stderr);
  std::fputs(text, stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  PyObject* type = panic_exception_type();
  if (!type) {
    // The class itself could not be made: keep the fault visible all the same.
    PyErr_Clear();
    type = PyExc_SystemError;
  }
  Ref message(PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::char_traits<char>::length(text)), "replace"));
  if (message)
    PyErr_SetObject(type, message.get());
  else
    PyErr_SetString(type, "internal fault");
}

std::nullptr_t raise(Error kind, std::string_view message) noexcept {
  PyObject* type = PyExc_ValueError;
  switch (kind) {
    case Error::Value:
      type = PyExc_ValueError;
      break;
    case Error::Key:
      type = PyExc_KeyError;
      break;
    case Error::Type:
      type = PyExc_TypeError;
      break;
    case Error::Runtime:
      type = PyExc_RuntimeError;
      break;
    case Error::Index:
      type = PyExc_IndexError;
      break;
    case Error::Attribute:
      type = PyExc_AttributeError;
      break;
    case Error::Overflow:
      type = PyExc_OverflowError;
      break;
  }
  // "replace" never fails on bad bytes, so the message always gets through.
  Ref text(PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
  if (text) PyErr_SetObject(type, text.get());
  return nullptr;
}

bool warn(std::string_view message) noexcept {
  // Through a str object, so that the whole text gets through ("replace"
  // never fails on bad bytes, and a NUL does not end it).
  Ref text(PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
  return text && PyErr_WarnFormat(PyExc_UserWarning, 1, "%U", text.get()) == 0;
}

void raise_wrong_type(const char* arg, PyObject* value, const char* expected) noexcept {
  Ref found(PyType_GetName(Py_TYPE(value)));
  if (!found) return;
  if (arg)
    PyErr_Format(PyExc_TypeError, "argument '%s': '%U' object cannot be converted to '%s'", arg, found.get(), expected);
  else
    PyErr_Format(PyExc_TypeError, "'%U' object cannot be converted to '%s'", found.get(), expected);
}

}  // namespace brintel::python
