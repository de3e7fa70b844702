// Typed JSON records: one description per record drives reading (object form
// and array form, from text or from a Value) and both writers.
//
// A record type R declares
//     static const json::RecordInfo& json_record();
// built with json::record_info(...) from json::field<&R::member>(...) entries.
// Field values go through Codec<T>; a custom field kind is a Codec of its own
// (give it as the second template argument of json::field).
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/reader.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"
#include "util/inline_text.hpp"
#include "util/same_bytes.hpp"

namespace brintel::json {

enum class WritePolicy : std::uint8_t {
  Always,          // absent optionals are written as null
  OmitWhenAbsent,  // absent optionals are left out
};

struct FieldOptions {
  // The field takes a default when its key is missing, and the array form may
  // end before it.
  bool has_default = false;
  WritePolicy write = WritePolicy::Always;
};

inline constexpr FieldOptions kRequired{};
inline constexpr FieldOptions kDefault{true, WritePolicy::Always};
inline constexpr FieldOptions kDefaultOmit{true, WritePolicy::OmitWhenAbsent};
inline constexpr FieldOptions kOmit{false, WritePolicy::OmitWhenAbsent};

namespace detail {

using util::same_bytes;

inline bool same_key(std::string_view a, std::string_view b) {
  return a.size() == b.size() && same_bytes(a.data(), b.data(), a.size());
}

}  // namespace detail

// Type-erased field of a record; the record is passed as void*.
struct FieldInfo {
  std::string_view key;
  std::vector<std::string_view> aliases;  // further keys that name the same field
  bool optional = false;
  bool has_default = false;
  WritePolicy write = WritePolicy::Always;
  void (*read_text)(Reader&, void*) = nullptr;
  void (*read_value)(const Value&, void*) = nullptr;
  // Appends the given key, then the field's value as compact text.
  void (*write_member)(std::string&, const MemberKey&, const void*) = nullptr;
  // Pretty text with sorted keys at every depth, the value standing `indent`
  // levels deep: the layout of to_pretty_string of the field's to_value.
  void (*write_pretty)(std::string&, const void*, int indent) = nullptr;
  Value (*to_value)(const void*) = nullptr;
  bool (*is_absent)(const void*) = nullptr;
  void (*set_absent)(void*) = nullptr;  // optional fields: reset to absent

  bool required_in_object() const { return !optional && !has_default; }
};

struct RecordInfo {
  static constexpr std::size_t kMaxFields = 64;

  std::string type_name;
  std::string expecting;         // "struct X"
  std::string length_expecting;  // "struct X with N elements"
  std::vector<FieldInfo> fields;
  std::vector<std::pair<std::string_view, int>> keys;  // every key and alias, shortest first
  // keys[by_length[n]] .. keys[by_length[n + 1]] are the keys of n bytes.
  std::vector<std::uint32_t> by_length;
  // The fields in ascending byte order of their keys, each with its key as
  // pretty text ("\"key\": "): the order of the pretty sorted writer.
  std::vector<std::pair<int, std::string>> sorted;
  // For each field, its key as compact text after a separator: ",\"key\":".
  std::vector<MemberKey> member_keys;
  // For each field, the same without the separator: "\"key\":".
  std::vector<std::string> quoted_keys;

  // For each field, the field whose key follows its key in byte order (-1
  // after the last); first_sorted is the field with the smallest key.
  std::vector<int> next_sorted;
  int first_sorted = -1;
  // Bit i set: field i must be present in the object form.
  std::uint64_t required = 0;

  // For each place in an object (the start, then after each field:
  // index previous + 1), the field whose key came there when that place was
  // last read from text and the guess missed. Only a hint, read and written
  // by any number of readers at once.
  std::unique_ptr<std::atomic<std::int8_t>[]> follower;

  // The field named by `key`, or -1. `previous` is the field of the key
  // read before it in the same object (-1 at the start). Exports list keys
  // in an order of their own that mostly repeats from one object to the
  // next, so the key that followed `previous` last time is tried first,
  // then the successors in declaration order and in byte order; a miss
  // teaches the hint.
  int find(std::string_view key, int previous) const {
    const int guess = guess_after(previous);
    if (guess >= 0 && detail::same_key(fields[static_cast<std::size_t>(guess)].key, key)) return guess;
    return find_missed(key, previous, guess);
  }
  // The field find tries first after `previous`, or -1.
  int guess_after(int previous) const {
    return follower[static_cast<std::size_t>(previous + 1)].load(std::memory_order_relaxed);
  }
  // The same for the members of a Value object, which come in byte order;
  // the hint is left alone.
  int find_sorted(std::string_view key, int previous) const;
  // The field named by `key`, or -1, without guessing.
  int lookup(std::string_view key) const;

 private:
  int find_missed(std::string_view key, int previous, int guess) const;
};

RecordInfo record_info(std::string type_name, std::vector<FieldInfo> fields);

void read_record(Reader& r, const RecordInfo& info, void* out);
void read_record(const Value& v, const RecordInfo& info, void* out);
void write_record(std::string& out, const RecordInfo& info, const void* in);
// The compact record writer's frame: `member(index, field, key)` appends
// each member as FieldInfo::write_member does (separator before its key),
// or nothing to leave it out; '{' then replaces the first separator, and a
// record with no member is written "{}". write_record writes every present
// field this way; a caller may write some members from elsewhere.
template <class Member>
void write_record_members(std::string& out, const RecordInfo& info, Member&& member) {
  // The tables' bounds are taken once: the calls below could change any
  // vector as far as the compiler knows, so it would reload them per field.
  const std::size_t at = out.size();
  const FieldInfo* const fields = info.fields.data();
  const FieldInfo* const end = fields + info.fields.size();
  const MemberKey* key = info.member_keys.data();
  for (const FieldInfo* f = fields; f != end; ++f, ++key) member(static_cast<std::size_t>(f - fields), *f, *key);
  if (out.size() == at) {
    append_short(out, "{}");
    return;
  }
  out[at] = '{';
  out.push_back('}');
}
void write_record_pretty(std::string& out, const RecordInfo& info, const void* in, int indent);
Value record_to_value(const RecordInfo& info, const void* in);

// "invalid type: <found>, expected <expected>" for a Value (no position).
[[noreturn]] void invalid_type(const Value& found, std::string_view expected);

template <class T>
concept Record = requires {
  { T::json_record() } -> std::same_as<const RecordInfo&>;
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// ---- codecs ----
//
// A codec reads (from a Reader and from a Value) and writes (compact text,
// Value). It may also read straight into an existing default value
// (read_into), sparing a temporary, and write pretty sorted text directly
// (write_pretty); without that member, pretty text goes through its Value.

template <class T>
struct Codec;

template <class C, class T>
void write_pretty_with(std::string& out, const T& x, int indent) {
  if constexpr (requires { C::write_pretty(out, x, indent); })
    C::write_pretty(out, x, indent);
  else
    json::write_pretty(out, C::to_value(x), indent);
}

template <>
struct Codec<std::string> {
  static std::string read(Reader& r) {
    int c = r.peek_ws();
    if (c == '"') return r.read_string();
    r.invalid_type("a string");
  }
  static void read_into(Reader& r, std::string& out) {
    if (r.peek_ws() != '"') r.invalid_type("a string");
    const std::string_view text = r.read_string(out);
    if (text.data() != out.data()) out.assign(text);
  }
  static std::string read(const Value& v) {
    if (auto* s = v.as_string()) return *s;
    invalid_type(v, "a string");
  }
  static void write(std::string& out, const std::string& s) { write_string(out, s); }
  static void write_pretty(std::string& out, const std::string& s, int) { write_string(out, s); }
  static Value to_value(const std::string& s) { return Value(s); }
};

// Record texts kept in place (ids, URLs, names): read the same way as
// std::string, escapes decoded through a scratch string.
template <>
struct Codec<InlineText> {
  static InlineText read(Reader& r) {
    InlineText t;
    read_into(r, t);
    return t;
  }
  static void read_into(Reader& r, InlineText& out) {
    if (r.peek_ws() != '"') r.invalid_type("a string");
    // Most are ids and short names, read in one step; the rest out of line,
    // so that this path keeps no scratch string.
    if (const std::string_view text = r.read_short_plain_string(); text.data()) {
      static_assert(Reader::kShortSpan >= InlineText::kSize);
      if (text.size() <= InlineText::kInline) {
        out.assign_plain_from_block(text.data(), text.size());
        return;
      }
      out.assign(text);
      out.mark_plain();
      return;
    }
    read_rest(r, out);
  }
  [[gnu::noinline]] static void read_rest(Reader& r, InlineText& out) {
    std::string scratch;
    bool plain;
    out.assign(read_text(r, scratch, plain));
    if (plain) out.mark_plain();
  }
  // The string at the reader's place: a view into the text, or into
  // `scratch` when escapes were decoded; `plain` tells the first (a text
  // read in place needs no escape when written, see InlineText::plain).
  static std::string_view read_text(Reader& r, std::string& scratch, bool& plain) {
    if (r.peek_ws() != '"') r.invalid_type("a string");
    plain = true;
    // Most are ids and short names, read in one step.
    if (const std::string_view text = r.read_short_plain_string(); text.data()) return text;
    const std::string_view text = r.read_string(scratch);
    plain = text.data() != scratch.data();
    return text;
  }
  static InlineText read(const Value& v) {
    if (auto* s = v.as_string()) return InlineText(*s);
    invalid_type(v, "a string");
  }
  static void write(std::string& out, const InlineText& s) {
    if (const char* block = s.in_place_block(); block && s.plain()) {
      const std::size_t at = out.size();
      out.resize_and_overwrite(at + kBlockRoom, [&](char* buf, std::size_t) {
        return static_cast<std::size_t>(put_block(buf + at, block, s.size()) - buf);
      });
    } else if (s.plain())
      write_plain_string(out, s.view());
    else
      write_string(out, s.view());
  }
  static void write_member(std::string& out, const MemberKey& key, const InlineText& s) {
    if (const char* block = s.in_place_block(); block && s.plain()) {
      append_member(out, key, kBlockRoom, [&](char* p) { return put_block(p, block, s.size()); });
      return;
    }
    append_key(out, key);
    write(out, s);
  }
  static void write_pretty(std::string& out, const InlineText& s, int) { write(out, s); }
  static Value to_value(const InlineText& s) { return Value(s.str()); }

 private:
  // A plain text kept in place, written as the quote, its whole block and
  // the closing quote over the bytes past the text: kBlockRoom bytes from
  // `p` on are written; answers the end of the string.
  static constexpr std::size_t kBlockRoom = 1 + InlineText::kSize;
  static char* put_block(char* p, const char* block, std::size_t n) {
    *p = '"';
    std::memcpy(p + 1, block, InlineText::kSize);
    p[1 + n] = '"';
    return p + n + 2;
  }
};

// Texts that recur across the records of graphs (ontology class and
// property URLs): read like any InlineText, but a long one points at the
// process's one copy of it (InlineText::kept) instead of a block of its own.
struct RecurringTextCodec : Codec<InlineText> {
  using Codec<InlineText>::read;
  static void read_into(Reader& r, InlineText& out) {
    std::string scratch;
    bool plain;
    const std::string_view text = read_text(r, scratch, plain);
    out = InlineText::kept(text, plain);
  }
  static InlineText read(Reader& r) {
    InlineText t;
    read_into(r, t);
    return t;
  }
};

template <>
struct Codec<bool> {
  static bool read(Reader& r) {
    int c = r.peek_ws();
    if (c == 't') {
      r.bump();
      r.read_ident("rue");
      return true;
    }
    if (c == 'f') {
      r.bump();
      r.read_ident("alse");
      return false;
    }
    r.invalid_type("a boolean");
  }
  static bool read(const Value& v) {
    if (auto* b = v.as_bool()) return *b;
    invalid_type(v, "a boolean");
  }
  static void write(std::string& out, bool b) { append_short(out, b ? std::string_view("true") : "false"); }
  static void write_member(std::string& out, const MemberKey& key, bool b) {
    append_member_literal(out, key, b ? "true\0\0\0\0" : "false\0\0\0", b ? 4 : 5);
  }
  static void write_pretty(std::string& out, bool b, int) { write(out, b); }
  static Value to_value(bool b) { return Value(b); }
};

// Integers: name is the expectation text ("i32", "i64", "u64").
std::int64_t integer_from(Reader& r, const Value& n, std::int64_t lo, std::int64_t hi, std::string_view name);
std::int64_t integer_from(const Value& n, std::int64_t lo, std::int64_t hi, std::string_view name);

template <class I, const char* Name>
struct IntCodec {
  static I read(Reader& r) {
    int c = r.peek_ws();
    if (c == '-' || (c >= '0' && c <= '9')) {
      Value n = r.read_number();
      return static_cast<I>(integer_from(r, n, std::numeric_limits<I>::min(), std::numeric_limits<I>::max(), Name));
    }
    r.invalid_type(Name);
  }
  static I read(const Value& v) {
    return static_cast<I>(integer_from(v, std::numeric_limits<I>::min(), std::numeric_limits<I>::max(), Name));
  }
  static void write(std::string& out, I i) { write_i64(out, i); }
  static void write_pretty(std::string& out, I i, int) { write_i64(out, i); }
  static Value to_value(I i) { return Value(i); }
};
inline constexpr char kI32[] = "i32";
inline constexpr char kI64[] = "i64";
template <>
struct Codec<std::int32_t> : IntCodec<std::int32_t, kI32> {};
template <>
struct Codec<std::int64_t> : IntCodec<std::int64_t, kI64> {};

template <>
struct Codec<double> {
  static double read(Reader& r);
  static double read(const Value& v);
  static void write(std::string& out, double d) { write_f64(out, d); }
  static void write_pretty(std::string& out, double d, int) { write_f64(out, d); }
  static Value to_value(double d) { return Value(d); }
};

template <>
struct Codec<Value> {
  static Value read(Reader& r) { return r.read_value(); }
  static Value read(const Value& v) { return v; }
  static void write(std::string& out, const Value& v) { json::write(out, v); }
  static void write_pretty(std::string& out, const Value& v, int indent) { json::write_pretty(out, v, indent); }
  static Value to_value(const Value& v) { return v; }
};

// A map from text to JSON value; must be a JSON object. A key repeated in
// text keeps the later value.
template <>
struct Codec<Object> {
  static Object read(Reader& r) {
    if (r.peek_ws() != '{') r.invalid_type("a map");
    Value v = r.read_value();
    return std::move(*v.as_object());
  }
  static Object read(const Value& v) {
    if (auto* o = v.as_object()) return *o;
    invalid_type(v, "a map");
  }
  static void write(std::string& out, const Object& o) {
    out.push_back('{');
    bool first = true;
    for (const Member& m : o) {
      if (!first) out.push_back(',');
      first = false;
      write_string(out, m.key);
      out.push_back(':');
      json::write(out, m.value);
    }
    out.push_back('}');
  }
  static void write_pretty(std::string& out, const Object& o, int indent) { json::write_pretty(out, o, indent); }
  static Value to_value(const Object& o) { return Value(o); }
};

// A map from text to any value kind (sorted by key), read from a JSON object
// whose values read through VC. A key repeated in text keeps its later value.
template <class M, class VC = Codec<typename M::mapped_type>>
struct MapCodec {
  static M read(Reader& r) {
    if (r.peek_ws() != '{') r.invalid_type("a map");
    M m;
    // The least key repeated, noted once the map closes (as an object's).
    std::optional<std::string> repeated;
    RepeatedKey* const repeats = r.repeats();
    r.for_each_member([&] {
      std::string k = r.read_string();
      r.expect_colon();
      auto value = VC::read(r);
      if (repeats) {
        repeats->leave_member(k);
        if (m.contains(k) && (!repeated || k < *repeated)) repeated = k;
      }
      m.insert_or_assign(std::move(k), std::move(value));
    });
    if (repeated) repeats->note(*repeated);
    return m;
  }
  static M read(const Value& v) {
    auto* o = v.as_object();
    if (!o) invalid_type(v, "a map");
    M m;
    for (const Member& e : *o) m.insert_or_assign(e.key, VC::read(e.value));
    return m;
  }
  static void write(std::string& out, const M& m) {
    out.push_back('{');
    bool first = true;
    for (const auto& [k, v] : m) {
      if (!first) out.push_back(',');
      first = false;
      write_string(out, k);
      out.push_back(':');
      VC::write(out, v);
    }
    out.push_back('}');
  }
  // Maps ordered by std::less on text iterate in byte order, the order of
  // Value objects; a map of another order goes through its Value.
  static void write_pretty(std::string& out, const M& m, int indent)
    requires(std::is_same_v<typename M::key_compare, std::less<>> ||
             std::is_same_v<typename M::key_compare, std::less<std::string>>)
  {
    write_pretty_container(out, '{', '}', m, indent, [](std::string& out, const auto& entry, int indent) {
      write_string(out, entry.first);
      out.append(": ");
      write_pretty_with<VC>(out, entry.second, indent);
    });
  }
  static Value to_value(const M& m) {
    std::vector<Member> members;
    members.reserve(m.size());
    for (const auto& [k, v] : m) members.push_back(Member{k, VC::to_value(v)});
    return Value(Object::from_members(std::move(members)));
  }
};

template <class T, class Cmp>
struct Codec<std::map<std::string, T, Cmp>> : MapCodec<std::map<std::string, T, Cmp>> {};

template <class T>
struct Codec<std::optional<T>> {
  static std::optional<T> read(Reader& r) {
    if (r.peek_ws() == 'n') {
      r.bump();
      r.read_ident("ull");
      return std::nullopt;
    }
    return Codec<T>::read(r);
  }
  static void read_into(Reader& r, std::optional<T>& out)
    requires requires(T& x) { Codec<T>::read_into(r, x); }
  {
    if (r.peek_ws() == 'n') {
      r.bump();
      r.read_ident("ull");
      out.reset();
      return;
    }
    Codec<T>::read_into(r, out.emplace());
  }
  static std::optional<T> read(const Value& v) {
    if (v.is_null()) return std::nullopt;
    return Codec<T>::read(v);
  }
  static void write(std::string& out, const std::optional<T>& o) {
    if (o)
      Codec<T>::write(out, *o);
    else
      append_short(out, "null");
  }
  static void write_member(std::string& out, const MemberKey& key, const std::optional<T>& o) {
    if (!o) {
      append_member_literal(out, key, "null\0\0\0\0", 4);
    } else if constexpr (requires { Codec<T>::write_member(out, key, *o); }) {
      Codec<T>::write_member(out, key, *o);
    } else {
      append_key(out, key);
      Codec<T>::write(out, *o);
    }
  }
  static void write_pretty(std::string& out, const std::optional<T>& o, int indent) {
    if (o)
      write_pretty_with<Codec<T>>(out, *o, indent);
    else
      out.append("null");
  }
  static Value to_value(const std::optional<T>& o) { return o ? Codec<T>::to_value(*o) : Value(); }
};

template <class T>
struct Codec<std::vector<T>> {
  static std::vector<T> read(Reader& r) {
    std::vector<T> out;
    read_into(r, out);
    return out;
  }
  // Records and elements whose codec reads in place are read straight into
  // the list, sparing a temporary and a move of each. (A record element
  // starts as T{}, as Codec<R>::read makes it; a record field may not, as
  // its owner can give it other defaults.)
  static void read_into(Reader& r, std::vector<T>& out) {
    if (r.peek_ws() != '[') r.invalid_type("a sequence");
    out.clear();
    r.for_each_element([&] {
      if constexpr (Record<T>)
        read_record(r, T::json_record(), &out.emplace_back());
      else if constexpr (requires(T& x) { Codec<T>::read_into(r, x); })
        Codec<T>::read_into(r, out.emplace_back());
      else
        out.push_back(Codec<T>::read(r));
    });
  }
  static std::vector<T> read(const Value& v) {
    auto* a = v.as_array();
    if (!a) invalid_type(v, "a sequence");
    std::vector<T> out;
    out.reserve(a->size());
    for (const Value& e : *a) out.push_back(Codec<T>::read(e));
    return out;
  }
  static void write(std::string& out, const std::vector<T>& xs) {
    out.push_back('[');
    bool first = true;
    for (const T& x : xs) {
      if (!first) out.push_back(',');
      first = false;
      Codec<T>::write(out, x);
    }
    out.push_back(']');
  }
  static void write_pretty(std::string& out, const std::vector<T>& xs, int indent) {
    write_pretty_container(out, '[', ']', xs, indent, [](std::string& out, const T& x, int indent) {
      write_pretty_with<Codec<T>>(out, x, indent);
    });
  }
  static Value to_value(const std::vector<T>& xs) {
    Array a;
    a.reserve(xs.size());
    for (const T& x : xs) a.push_back(Codec<T>::to_value(x));
    return Value(std::move(a));
  }
};

template <Record R>
struct Codec<R> {
  static R read(Reader& r) {
    R out{};
    read_record(r, R::json_record(), &out);
    return out;
  }
  static R read(const Value& v) {
    R out{};
    read_record(v, R::json_record(), &out);
    return out;
  }
  static void write(std::string& out, const R& x) { write_record(out, R::json_record(), &x); }
  static void write_pretty(std::string& out, const R& x, int indent) {
    write_record_pretty(out, R::json_record(), &x, indent);
  }
  static Value to_value(const R& x) { return record_to_value(R::json_record(), &x); }
};

// An optional RecurringTextCodec text (null for none).
struct OptionalRecurringTextCodec : Codec<std::optional<InlineText>> {
  using Codec<std::optional<InlineText>>::read;
  static void read_into(Reader& r, std::optional<InlineText>& out) {
    if (r.peek_ws() == 'n') {
      r.bump();
      r.read_ident("ull");
      out.reset();
      return;
    }
    RecurringTextCodec::read_into(r, out.emplace());
  }
  static std::optional<InlineText> read(Reader& r) {
    std::optional<InlineText> out;
    read_into(r, out);
    return out;
  }
};

// ---- fields ----

template <class M>
struct member_pointer_traits;
template <class C, class T>
struct member_pointer_traits<T C::*> {
  using owner = C;
  using type = T;
};

template <auto M, class C = Codec<typename member_pointer_traits<decltype(M)>::type>>
FieldInfo field(std::string_view key, FieldOptions opts = kRequired, std::vector<std::string_view> aliases = {}) {
  using R = typename member_pointer_traits<decltype(M)>::owner;
  using T = typename member_pointer_traits<decltype(M)>::type;
  FieldInfo f;
  f.key = key;
  f.aliases = std::move(aliases);
  f.optional = is_optional<T>::value;
  f.has_default = opts.has_default;
  f.write = opts.write;
  f.read_text = [](Reader& r, void* o) {
    if constexpr (requires(T& x) { C::read_into(r, x); })
      C::read_into(r, static_cast<R*>(o)->*M);
    else
      static_cast<R*>(o)->*M = C::read(r);
  };
  f.read_value = [](const Value& v, void* o) { static_cast<R*>(o)->*M = C::read(v); };
  f.write_member = [](std::string& out, const MemberKey& key, const void* o) {
    const T& x = static_cast<const R*>(o)->*M;
    if constexpr (requires { C::write_member(out, key, x); }) {
      C::write_member(out, key, x);
    } else {
      append_key(out, key);
      C::write(out, x);
    }
  };
  f.write_pretty = [](std::string& out, const void* o, int indent) {
    write_pretty_with<C>(out, static_cast<const R*>(o)->*M, indent);
  };
  f.to_value = [](const void* o) -> Value { return C::to_value(static_cast<const R*>(o)->*M); };
  if constexpr (is_optional<T>::value) {
    f.is_absent = [](const void* o) { return !(static_cast<const R*>(o)->*M).has_value(); };
    f.set_absent = [](void* o) { (static_cast<R*>(o)->*M).reset(); };
  } else {
    f.is_absent = [](const void*) { return false; };
  }
  return f;
}

// ---- entry points ----

// Reads a T at the reader's place (in place inside a larger text).
template <class T>
T read(Reader& r) {
  return Codec<T>::read(r);
}

// Reads a whole document: only whitespace may follow.
template <class T>
[[nodiscard]] Result<T> from_text(std::string_view text) {
  return guard([&] {
    Reader r(text);
    T out = Codec<T>::read(r);
    r.finish();
    return out;
  });
}

// Reads a whole document into `out`, a freshly made record, where it stands
// (the record is not moved). On failure `out` holds part of a record and is
// to be dropped.
template <Record T>
[[nodiscard]] Result<void> from_text_into(std::string_view text, T& out) {
  return guard([&] {
    Reader r(text);
    read_record(r, T::json_record(), &out);
    r.finish();
  });
}

template <class T>
[[nodiscard]] Result<T> from_value(const Value& v) {
  return guard([&] { return Codec<T>::read(v); });
}

template <class T>
void write_to(std::string& out, const T& x) {
  Codec<T>::write(out, x);
}

template <class T>
std::string to_text(const T& x) {
  std::string out;
  Codec<T>::write(out, x);
  return out;
}

template <class T>
Value to_value(const T& x) {
  return Codec<T>::to_value(x);
}

// Appends the pretty text of to_value(x) (keys sorted at every depth, the
// layout of to_pretty_string), written straight from the record.
template <class T>
void write_pretty_to(std::string& out, const T& x) {
  write_pretty_with<Codec<T>>(out, x, 0);
}

}  // namespace brintel::json
