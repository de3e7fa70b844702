// Conversions between single Python objects and JSON values.
#pragma once

#include <Python.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "json/reader.hpp"
#include "json/value.hpp"
#include "json/value_tape.hpp"
#include "toolkit/ref.hpp"
#include "util/same_bytes.hpp"
#include "util/stack_guard.hpp"
#include "util/text_map.hpp"

namespace brintel::python {

// The JSON value a Python object stands for: None, bool (NumPy bool too),
// integers of the signed 64-bit range, finite floats, str, list, dict with
// str keys; anything else through Python's json.dumps. None with an exception
// set on failure (ValueError "Cannot convert NaN or Infinity to JSON" for a
// non-finite float; RecursionError for a self-referencing or too deeply nested
// container).
[[nodiscard]] std::optional<json::Value> python_to_json(PyObject* object);

// Python's `json` module: imported on first use and kept for the life of the
// process (relying on the interpreter lock, see toolkit.hpp). A borrowed
// reference, or null with the import's exception set (a later call tries
// again). Its functions are looked up on each use, so a replaced
// `json.dumps` or `json.loads` is the one called.
[[nodiscard]] PyObject* json_module();

// What the nesting bound's RecursionError says it was doing.
inline constexpr const char* kToPythonWhere = " while converting JSON to Python objects";

// How json_to_python turns an unsigned integer above the signed 64-bit range.
enum class LargeUnsigned { AsFloat, AsInt };

// New Python objects for a JSON value: None, bool, int, float, str, list, and
// dicts whose keys are inserted in ascending byte order. An unsigned integer
// above the signed 64-bit range becomes the nearest float unless `large` says
// otherwise. Null with an exception set on failure.
[[nodiscard]] PyObject* json_to_python(const json::Value& value, LargeUnsigned large = LargeUnsigned::AsFloat);
// The same for a value found `depth` containers deep inside a result whose
// outer containers the caller builds, so that the nesting bound counts them.
[[nodiscard]] PyObject* json_to_python_at(const json::Value& value, LargeUnsigned large, int depth);
// A new reference to a str of `text` (UTF-8 the reader accepted), shared
// with the results that hold the same short text (up to 40 bytes) through a
// table kept for the process; null with an exception set on failure. Needs
// the interpreter lock.
[[nodiscard]] PyObject* shared_str(std::string_view text);

// Dicts whose keys come again and again in the same order (the nodes of
// trees of one graph, tile values of one kind such as file descriptions),
// made as copies of a dict of those keys kept for the process, its values
// None, whose values the caller then replaces in key order. A copy takes
// the key table in one block; a new dict grows its table as the keys come
// in (an allocation, a rehash and a free at the sixth key and again at the
// eleventh) and finds each key a free place. The kept dict is built by
// inserting the same keys in the same order, so a copy has the table a new
// dict would have (the same sys.getsizeof), and it holds no container, so
// the collector does not track a copy before a container goes in, as with a
// new dict. A shape is kept on its second miss in a row of its slot, so one
// met once does not push out one that repeats. Needs the interpreter lock;
// the kept dicts are never released (they may outlive the interpreter's
// finalisation, as the shared strs do).
class DictShapes {
 public:
  // Dicts of fewer keys are made new: a copy saves them less than finding
  // their shape costs.
  static constexpr std::size_t kFewestKeys = 6;
  // Longer shapes are not kept.
  static constexpr std::size_t kMostKeys = 64;

  // Into `out` a new dict of the keys `key_at(0)`..`key_at(n - 1)` (borrowed
  // strs) in that order, each value None, when that shape is kept or is kept
  // now; `out` left empty otherwise (a null key included), the caller then
  // making the dict itself. False with an exception set on failure.
  template <class KeyAt>
  static bool by_objects(std::size_t n, KeyAt&& key_at, Ref& out) {
    if (n < kFewestKeys || n > kMostKeys) return true;
    std::uint64_t h = n * 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i < n; ++i) {
      PyObject* key = key_at(i);
      if (!key) return true;
      h = (h ^ (reinterpret_cast<std::uintptr_t>(key) >> 4)) * 0xBF58476D1CE4E5B9ull;
    }
    Slot& s = slot(h);
    bool same = s.dict && s.count == n && !s.by_texts;
    for (std::size_t i = 0; same && i < n; ++i) same = s.keys[i] == key_at(i);
    if (!same) {
      if (s.dict && !s.missed) {
        s.missed = true;
        return true;
      }
      Ref dict(PyDict_New());
      if (!dict) return false;
      for (std::size_t i = 0; i < n; ++i)
        if (PyDict_SetItem(dict.get(), key_at(i), Py_None) < 0) return false;
      Kept kept;
      if (!kept.take(std::move(dict), n)) return true;
      kept.move_into(s, false);
    }
    return copy(s, out);
  }
  // The same for keys given by their texts (`text_at(i)`, UTF-8 the reader
  // accepted): the kept dict's keys are made of the texts once, so a copy
  // also spares making each key's str. The copy's keys, in order, are
  // appended to `keys` (borrowed from the copy).
  template <class TextAt>
  static bool by_texts(std::size_t n, TextAt&& text_at, Ref& out, std::vector<PyObject*>& keys) {
    if (n < kFewestKeys || n > kMostKeys) return true;
    // The slot from the count and the first keys' lengths and first bytes.
    std::uint64_t h = n * 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i < n && i < 4; ++i) {
      const std::string_view t = text_at(i);
      std::uint64_t head = 0;
      std::memcpy(&head, t.data(), t.size() < 8 ? t.size() : 8);
      h = (h ^ head ^ (t.size() << 56)) * 0xBF58476D1CE4E5B9ull;
    }
    Slot& s = slot(h);
    bool same = s.dict && s.count == n && s.by_texts;
    for (std::size_t i = 0, at = 0; same && i < n; at = s.ends[i++]) {
      const std::string_view t = text_at(i);
      same = t.size() == s.ends[i] - at && util::same_bytes(t.data(), s.texts.data() + at, t.size());
    }
    if (!same) {
      if (s.dict && !s.missed) {
        s.missed = true;
        return true;
      }
      Kept kept;
      if (!kept.texts_of(n, text_at)) return true;
      Ref dict(PyDict_New());
      if (!dict) return false;
      for (std::size_t i = 0, at = 0; i < n; at = kept.ends[i++]) {
        Ref key(shared_str(std::string_view(kept.texts).substr(at, kept.ends[i] - at)));
        if (!key || PyDict_SetItem(dict.get(), key.get(), Py_None) < 0) return false;
      }
      if (!kept.take(std::move(dict), n)) return true;
      kept.move_into(s, true);
    }
    try {
      keys.insert(keys.end(), s.keys.begin(), s.keys.end());
    } catch (...) {
      return true;
    }
    if (copy(s, out)) return true;
    keys.resize(keys.size() - n);
    return false;
  }

 private:
  struct Slot {
    PyObject* dict = nullptr;  // owned; its values None
    std::uint32_t count = 0;
    bool by_texts = false;
    bool missed = false;  // the last shape looked up here was another
    std::vector<PyObject*> keys;      // the dict's keys in order (borrowed from it)
    std::string texts;                // by texts: the keys' texts one after another
    std::vector<std::uint32_t> ends;  // and where each ends
  };
  // A shape made ready to be kept. Everything that may call into the
  // interpreter (and so let other code use the table) is done before it
  // goes into its slot, which then changes in one step.
  struct Kept {
    Ref dict;
    std::vector<PyObject*> keys;
    std::string texts;
    std::vector<std::uint32_t> ends;
    // Takes the dict of `n` keys and lists its keys; false (no exception
    // set) when it holds fewer (a key repeated) or a list could not be made.
    bool take(Ref made, std::size_t n) noexcept;
    template <class TextAt>
    bool texts_of(std::size_t n, TextAt& text_at) noexcept {
      try {
        ends.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
          texts += text_at(i);
          ends.push_back(static_cast<std::uint32_t>(texts.size()));
        }
        return true;
      } catch (...) {
        return false;
      }
    }
    void move_into(Slot& s, bool by_texts) noexcept;
  };
  static Slot& slot(std::uint64_t hash) noexcept;
  // A copy of the slot's dict, which is held meanwhile (making the copy may
  // run the collector, and so other code that replaces the slot's dict).
  static bool copy(Slot& s, Ref& out);
};

// The objects json_to_python_at makes of the value of a JSON text that the
// reader has accepted (json::Reader::check_value), read straight from the
// text: strings decoded once, numbers by the reader's rules, each object's
// members in ascending key order with the last of equal keys kept, as the
// value reading keeps them. A member whose value a later equal key replaces
// never fails the result. Short strs (dict keys and values) are shared with
// earlier results that hold the same text.
class JsonTextObjects {
 public:
  explicit JsonTextObjects(LargeUnsigned large);
  ~JsonTextObjects();
  JsonTextObjects(const JsonTextObjects&) = delete;
  JsonTextObjects& operator=(const JsonTextObjects&) = delete;

  // The value of `text`, standing `depth` containers deep in the result;
  // null with an exception set on failure.
  [[nodiscard]] PyObject* make(std::string_view text, int depth);
  // The same objects made from value `n` of a tape (json/value_tape.hpp)
  // that was read from such a text: nothing is read here.
  [[nodiscard]] PyObject* make(const json::ValueTape& tape, std::size_t n, int depth);
  // The same from the value whose first entry is entry `at` of the tape
  // (ValueTape::start of its number).
  [[nodiscard]] PyObject* make_at(const json::ValueTape& tape, std::size_t at, int depth) {
    stack_limit_ = util::stack_limit();
    return tape_value(tape, at, depth);
  }
  // The lists and dicts made since the last call: what the collector will
  // meet of them (a batch gives it its turns by this count).
  std::size_t take_containers() noexcept { return std::exchange(containers_, 0); }

 private:
  struct Member {
    std::string_view key;
    PyObject* value;  // owned
  };
  struct Place {
    std::string_view key;
    std::size_t value;  // the offset of its value
  };
  PyObject* value(int depth);
  PyObject* tape_value(const json::ValueTape& tape, std::size_t& i, int depth);
  PyObject* scalar_value(const json::ValueTape& tape, const json::ValueTape::Entry& e);
  // The object whose first key is entry `i` (moved past it) as a copy of a
  // kept dict of its shape (DictShapes::by_texts): true with `made` set to
  // it, or null with an exception set; false, nothing moved, when the shape
  // is not kept.
  [[gnu::noinline]] bool shaped_object(const json::ValueTape& tape, std::size_t& i, int depth, std::uint32_t count,
                                       PyObject*& made);
  // DictShapes::by_texts for the object whose first key is entry `first`.
  [[gnu::noinline]] bool shape_copy(const json::ValueTape& tape, std::size_t first, std::uint32_t count, Ref& out);
  PyObject* array(int depth);
  PyObject* object(int depth);
  PyObject* object_kept_members_only(int depth);
  std::string_view read_key();
  void sort_members(std::size_t start);
  PyObject* key_object(std::string_view key);

  const LargeUnsigned large_;
  json::Reader* r_ = nullptr;
  std::string scratch_;
  std::vector<PyObject*> items_;   // the items of the lists being made, on one stack
  std::vector<Member> members_;    // the members of the dicts being made, on one stack
  std::vector<Place> places_;      // the same, read the careful way
  std::deque<std::string> owned_;  // keys whose text held escapes, decoded
  std::vector<PyObject*> shape_keys_;  // the keys of the dicts being made as copies, on one stack (borrowed)
  std::size_t containers_ = 0;     // lists and dicts made, for take_containers
  // The calling thread's stack limit, read once for each value made from a
  // tape rather than for each of its containers.
  util::StackLimit stack_limit_;
};
// As json_to_python, with each distinct dict key made once and shared by every
// dict of the result: for large results whose keys repeat (batches).
[[nodiscard]] PyObject* json_to_python_shared_keys(const json::Value& value, LargeUnsigned large);

// Dict keys made once and shared by every dict made with them (borrowed out,
// released with the cache), for many values whose keys repeat. Needs the
// interpreter lock.
class SharedKeys {
 public:
  SharedKeys() = default;
  SharedKeys(const SharedKeys&) = delete;
  SharedKeys& operator=(const SharedKeys&) = delete;
  ~SharedKeys();
  // A borrowed str of the text, or null with an exception set.
  [[nodiscard]] PyObject* get(std::string_view text) {
    Recent& r = recent_[recent_slot(text)];
    if (r.key && r.text == text) return r.key;
    return find_or_make(text, r);
  }
  // Releases every key when more than `most` are held (for a cache kept
  // from one call to the next); keys borrowed out before are then no
  // longer to be used.
  void trim(std::size_t most);
  // The lists and dicts made with these keys since the last call (a batch
  // gives the collector its turns by this count).
  void count_container() noexcept { ++containers_; }
  std::size_t take_containers() noexcept { return std::exchange(containers_, 0); }

 private:
  // The keys met last, one per slot chosen by length and first bytes: most
  // lookups end here without hashing the whole text. `text` views the copy
  // the map holds.
  struct Recent {
    std::string_view text;
    PyObject* key = nullptr;
  };
  static constexpr std::size_t kRecentSlots = 64;
  static std::size_t recent_slot(std::string_view text) {
    std::uint64_t head = 0;
    if (!text.empty()) std::memcpy(&head, text.data(), text.size() < 8 ? text.size() : 8);
    const std::uint64_t h = (head ^ (text.size() * 0x9E3779B97F4A7C15ull)) * 0xFF51AFD7ED558CCDull;
    return static_cast<std::size_t>(h >> 58);
  }
  PyObject* find_or_make(std::string_view text, Recent& slot);

  util::TextMap<PyObject*> keys_;
  std::array<Recent, kRecentSlots> recent_{};
  std::size_t containers_ = 0;
};
// As json_to_python_at, with the dict keys taken from `keys`.
[[nodiscard]] PyObject* json_to_python_at(const json::Value& value, LargeUnsigned large, int depth, SharedKeys& keys);

}  // namespace brintel::python
