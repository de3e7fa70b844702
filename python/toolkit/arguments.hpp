// Argument parsing and conversion of Python arguments to C++ values.
#pragma once

#include <Python.h>

#include <array>
#include <cassert>
#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "params.hpp"
#include "ref.hpp"
#include "util/interrupt.hpp"

namespace brintel::python {

// The arguments of one call as the interpreter hands them over: a positional
// tuple and a keyword dict (either may be null), or a vector of positional
// values followed by the keyword values whose names `kwnames` holds (the
// vectorcall form). `callable` is the name argument errors show: "func" or
// "Class.method".
struct Call {
  const char* callable = nullptr;
  PyObject* tuple = nullptr;
  PyObject* dict = nullptr;
  PyObject* const* vector = nullptr;
  Py_ssize_t nargs = 0;
  PyObject* kwnames = nullptr;

  static Call from_tuple(const char* callable, PyObject* args, PyObject* kwargs) noexcept {
    return {.callable = callable, .tuple = args, .dict = kwargs};
  }
  static Call from_vector(const char* callable, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return {.callable = callable, .vector = args, .nargs = nargs, .kwnames = kwnames};
  }
};

// Matches the arguments of `call` against the parameter names (all
// positional-or-keyword; the first `required` have no default). Fills `out`
// with borrowed references, null where an argument was not given, or raises
// TypeError with the interpreter's wording and answers false.
[[nodiscard]] bool parse_arguments(const Call& call, std::span<const char* const> names, std::size_t required,
                                   std::span<PyObject*> out);

// Argument converters. Each answers false with an exception set on failure.
// Text: a str (or subclass) as UTF-8; the view lives as long as `value`.
// Unpaired surrogates raise the interpreter's UnicodeEncodeError.
[[nodiscard]] bool text_arg(PyObject* value, const char* name, std::string_view& out);
// Text that may be absent (null) or None.
[[nodiscard]] bool optional_text_arg(PyObject* value, const char* name, std::optional<std::string_view>& out);
// Flag: a bool, or a NumPy boolean scalar; ints and None are refused.
[[nodiscard]] bool flag_arg(PyObject* value, const char* name, bool& out);
// A sequence argument: any sequence but a str, with its length taken once,
// before any item is read, so that a length that must match another is
// compared before the items are read (a sequence whose length lies, or is
// very large, is then refused without reading it).
struct SequenceArg {
  PyObject* value = nullptr;  // borrowed from the arguments
  std::size_t size = 0;
};
// Checks the kind and takes the length; a str or non-sequence raises the
// TypeError naming the argument ("... cannot be converted to 'Sequence'").
[[nodiscard]] bool sequence_arg(PyObject* value, const char* name, SequenceArg& out);
// Calls item(i, object) for each of the `size` items in order, the object
// held for the call. Each item is a step of a long job (util/interrupt.hpp).
// False with an exception set when reading an item fails (a sequence that
// has shrunk raises its IndexError) or item() answered false.
template <class F>
[[nodiscard]] bool for_each_sequence_item(const SequenceArg& seq, F&& item);
// The items of `seq`, each as text.
[[nodiscard]] bool text_items(const SequenceArg& seq, const char* name, std::vector<std::string>& out);
// Any sequence but a str, each item as text (sequence_arg then text_items).
[[nodiscard]] bool text_list_arg(PyObject* value, const char* name, std::vector<std::string>& out);
// ValueError "{name} length ({size}) must match {other} length ({expected})"
// unless the sequence has `expected` items; answers whether it has.
[[nodiscard]] bool check_length(const SequenceArg& seq, const char* name, std::size_t expected, const char* other);
// A dict (or subclass) from str to str; another value raises TypeError naming
// the argument, a key or item that is not a str the TypeError of text conversion.
[[nodiscard]] bool text_dict_arg(PyObject* value, const char* name, std::map<std::string, std::string>& out);
// An int that fits an unsigned index; a negative one raises OverflowError.
[[nodiscard]] bool index_arg(PyObject* value, const char* name, std::size_t& out);
// An optional object: null when absent or None, else the borrowed value.
inline PyObject* optional_object(PyObject* value) noexcept { return value == Py_None ? nullptr : value; }

// True for NumPy's boolean scalar type (found by name, NumPy is never imported).
bool is_numpy_bool(PyObject* value) noexcept;

template <class F>
bool for_each_sequence_item(const SequenceArg& seq, F&& item) {
  for (std::size_t i = 0; i < seq.size; ++i) {
    util::interruption_point();
    Ref object(PySequence_GetItem(seq.value, static_cast<Py_ssize_t>(i)));
    if (!object || !item(i, object.get())) return false;
  }
  return true;
}

// The converter of a read_args output, chosen by the output's type: a text
// (std::string_view), a value that may be None (std::optional<T>, T one of
// these),
// a flag (bool), a sequence (SequenceArg), a list of texts
// (std::vector<std::string>), a dict of texts (std::map<std::string,
// std::string>), an index (std::size_t), or the object itself (PyObject*,
// borrowed, None included). `converted` and `or_none` below wrap an output
// to read it otherwise.
template <class T>
struct ArgConverter;
template <>
struct ArgConverter<std::string_view> {
  static bool read(PyObject* v, const char* name, std::string_view& out) { return text_arg(v, name, out); }
};
template <>
struct ArgConverter<std::optional<std::string_view>> {
  static bool read(PyObject* v, const char* name, std::optional<std::string_view>& out) {
    return optional_text_arg(v, name, out);
  }
};
// Any other optional output: None leaves it empty, another value is read
// into it by the converter of T.
template <class T>
struct ArgConverter<std::optional<T>> {
  static bool read(PyObject* v, const char* name, std::optional<T>& out) {
    out.reset();
    if (v == Py_None) return true;
    out.emplace();
    return ArgConverter<T>::read(v, name, *out);
  }
};
template <>
struct ArgConverter<bool> {
  static bool read(PyObject* v, const char* name, bool& out) { return flag_arg(v, name, out); }
};
template <>
struct ArgConverter<SequenceArg> {
  static bool read(PyObject* v, const char* name, SequenceArg& out) { return sequence_arg(v, name, out); }
};
template <>
struct ArgConverter<std::vector<std::string>> {
  static bool read(PyObject* v, const char* name, std::vector<std::string>& out) { return text_list_arg(v, name, out); }
};
template <>
struct ArgConverter<std::map<std::string, std::string>> {
  static bool read(PyObject* v, const char* name, std::map<std::string, std::string>& out) {
    return text_dict_arg(v, name, out);
  }
};
template <>
struct ArgConverter<std::size_t> {
  static bool read(PyObject* v, const char* name, std::size_t& out) { return index_arg(v, name, out); }
};
template <>
struct ArgConverter<PyObject*> {
  static bool read(PyObject* v, const char*, PyObject*& out) {
    out = v;
    return true;
  }
};

// An output read by `read(value, name, out)` instead of the converter of its
// type (a check of its own, a class instance, ...).
template <class T, class F>
struct Converted {
  T& out;
  F read;
};
template <class T, class F>
Converted<T, F> converted(T& out, F read) {
  return {out, std::move(read)};
}
template <class T, class F>
struct ArgConverter<Converted<T, F>> {
  static bool read(PyObject* v, const char* name, Converted<T, F>& c) { return c.read(v, name, c.out); }
};

// An output that None leaves as it was, as if the argument were left out;
// another value is read by the converter of T.
template <class T>
struct OrNone {
  T& out;
};
template <class T>
OrNone<T> or_none(T& out) {
  return {out};
}
template <class T>
struct ArgConverter<OrNone<T>> {
  static bool read(PyObject* v, const char* name, OrNone<T>& o) {
    return v == Py_None || ArgConverter<T>::read(v, name, o.out);
  }
};

namespace detail {
template <class T>
bool read_one(PyObject* value, const char* name, T&& out) {
  return !value || ArgConverter<std::remove_cvref_t<T>>::read(value, name, out);
}
}  // namespace detail

// Reads the arguments of `call`, written as `params`, into `out...` (one
// output per parameter, in order): the count and keyword errors first, then
// each given argument converted in parameter order by the converter of its
// output's type. An argument left out leaves its output as it was, so that
// the output's initial value is the default. Answers false with an exception
// set on the first failure.
template <std::size_t N, class... T>
[[nodiscard]] bool read_args(const Call& call, const Params<N>& params, T&&... out) {
  static_assert(sizeof...(T) == N, "one output per parameter");
  std::array<PyObject*, N> arg{};
  if (!parse_arguments(call, params.names, params.required, arg)) return false;
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (detail::read_one(arg[I], params.names[I], std::forward<T>(out)) && ...);
  }(std::index_sequence_for<T...>{});
}

// N required parameters written as a Params record, each a text: reads
// them in order into `out`, whose views live as long as the arguments.
template <std::size_t N>
[[nodiscard]] bool text_args(const Call& call, const Params<N>& params, std::array<std::string_view, N>& out) {
  assert(params.required == N);
  return std::apply([&](auto&... text) { return read_args(call, params, text...); }, out);
}

}  // namespace brintel::python
