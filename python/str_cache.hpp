// The binding's one str cache, in two tiers:
//   1. a registered graph's keys (graph_keys::GraphKeys: every node alias and
//      node id), made once per graph and owned by the graph's registry entry,
//      so they go when the graph is replaced;
//   2. one process table (here) for every other text that repeats: the fixed
//      keys of tiles, resources and results, pinned for the life of the
//      process, and a bounded direct-mapped part for short texts met in the
//      data (dict keys inside values, language codes, concept ids).
// Both tiers are guarded by the interpreter lock (the table is listed in the
// README's "Process-wide state"); workers never touch them.
#pragma once

#include <Python.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "toolkit/interpreter_global.hpp"
#include "util/same_bytes.hpp"
#include "util/text_map.hpp"

namespace brintel::python {

namespace str_cache_detail {

// The process table of the second tier. The bounded part: short strs made
// once and shared by the results that hold the same text (dict keys, and
// values such as language codes, directions and concept ids, which repeat
// across tiles and resources), a direct-mapped table of the texts last made.
// A str is immutable, so a shared one is equal in every way a result can
// tell. A text whose slot holds another text replaces it on its second miss
// in a row. The pinned part: the fixed keys, each made once.
class StrTable {
 public:
  static constexpr std::size_t kLongest = 40;

  // A new reference to the str of `text` (UTF-8 the reader accepted); null
  // with an exception set on failure.
  PyObject* get(std::string_view text) {
    const std::size_t n = text.size();
    if (n > kLongest) return decode(text);
    const char* p = text.data();
    // The slot from the first and last eight bytes (they cover most of a
    // short text; ids differ in their first ones) and the length.
    std::uint64_t first = n, last = 0;
    if (n >= 8) {
      first = util::load8(p);
      last = util::load8(p + n - 8);
    } else if (n >= 4) {
      first = util::load4(p);
      last = util::load4(p + n - 4);
    } else if (n > 0) {
      first = static_cast<unsigned char>(p[0]) | static_cast<unsigned>(static_cast<unsigned char>(p[n / 2])) << 8 |
              static_cast<unsigned>(static_cast<unsigned char>(p[n - 1])) << 16;
    }
    const std::uint64_t h = (first * 0x9E3779B97F4A7C15ull) ^ ((last + n) * 0xBF58476D1CE4E5B9ull);
    Slot& slot = slots_[(h >> 40) & (kSlots - 1)];
    if (slot.object && slot.size == n && util::same_bytes(slot.bytes, p, n)) {
      slot.missed = false;
      Py_INCREF(slot.object);
      return slot.object;
    }
    // The str this text replaces (see below) is asked for while the new one
    // is made: its count is written then, and it is long out of the caches.
    if (slot.object && slot.missed) __builtin_prefetch(slot.object, 1);
    PyObject* made = decode(text);
    if (!made) return nullptr;
    // A slot takes a new text only on its second miss in a row: texts seen
    // once (names, ids of one tile) do not push out the ones that repeat,
    // and a run of such texts replaces (and releases the str of, a line
    // long out of the caches) every other time rather than each time.
    if (slot.object && !slot.missed) {
      slot.missed = true;
      return made;
    }
    slot.missed = false;
    Py_INCREF(made);
    PyObject* old = slot.object;
    std::memcpy(slot.bytes, p, n);
    slot.size = static_cast<std::uint32_t>(n);
    slot.object = made;
    Py_XDECREF(old);
    return made;
  }

  // The pinned part: fixed key texts, interned, never replaced.
  PyObject* fixed(std::string_view text) {
    if (auto it = pinned_.find(text); it != pinned_.end()) return it->second;
    PyObject* s = decode(text);
    if (!s) return nullptr;
    PyUnicode_InternInPlace(&s);
    pinned_.emplace(std::string(text), s);
    return s;
  }

 private:
  static constexpr std::size_t kSlots = 1024;
  struct alignas(64) Slot {
    PyObject* object = nullptr;
    std::uint32_t size = 0;
    bool missed = false;  // the last text looked up here was another
    char bytes[kLongest] = {};
  };
  static PyObject* decode(std::string_view text) {
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
  }
  Slot slots_[kSlots];
  util::TextMap<PyObject*> pinned_;
};

}  // namespace str_cache_detail

// A new reference to a str of `text` (UTF-8 the reader accepted), shared with
// the results that hold the same short text (up to 40 bytes) through the
// bounded part of the table; null with an exception set on failure.
// Inline: the JSON and tree makers call it for every short text.
[[nodiscard]] inline PyObject* shared_str(std::string_view text) {
  return interpreter_global<str_cache_detail::StrTable>().get(text);
}

// A borrowed interned str for a fixed key text (a text written in the code,
// so the pinned part stays as small as the code's set of keys), made on first
// use and kept for the life of the process; null with MemoryError set when it
// cannot be made. Hoist it out of loops: each call hashes the text.
[[nodiscard]] PyObject* fixed_key(std::string_view text);

}  // namespace brintel::python
