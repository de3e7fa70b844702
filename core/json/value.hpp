// Dynamic JSON value. Objects keep their members sorted by key (byte order),
// so every object written from a Value comes out with sorted keys.
// Copying or comparing a value nested deeper than the calling thread's stack
// allows throws util::StackExhausted; destroying one never fails (past the
// stack's room it is taken apart without recursion).
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace brintel::json {

class Value;
struct Member;

using Array = std::vector<Value>;

// An ordered map from text to Value, stored as a vector sorted by key.
// Lookups are binary searches; a later insert under an existing key replaces it.
class Object {
 public:
  using iterator = std::vector<Member>::iterator;
  using const_iterator = std::vector<Member>::const_iterator;

  Object() = default;
  // Defined below, where Member is complete: a compiler may instantiate the
  // vector's members where they are first used, here before Member is known.
  Object(const Object&);
  Object(Object&&) noexcept;
  Object& operator=(const Object&);
  Object& operator=(Object&&) noexcept;
  ~Object();

  // Builds an object from members in any order; of two equal keys the later wins.
  static Object from_members(std::vector<Member>&& members);
  // Adopts members already sorted by key without repeats (as the reader builds them).
  static Object from_sorted_members(std::vector<Member>&& members);

  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // Inserts JSON null under `key` when absent.
  Value& operator[](std::string_view key);
  void insert_or_assign(std::string key, Value value);
  bool erase(std::string_view key);

  std::size_t size() const;
  bool empty() const;
  void clear();
  void reserve(std::size_t n);
  iterator begin();
  iterator end();
  const_iterator begin() const;
  const_iterator end() const;

  bool operator==(const Object& other) const;

 private:
  std::size_t lower_bound(std::string_view key) const;
  std::vector<Member> items_;
};

class Value {
 public:
  enum class Kind : std::uint8_t { Null, Bool, U64, I64, F64, String, Array, Object };

  Value() noexcept {}
  Value(std::nullptr_t) noexcept {}
  Value(bool b) noexcept : kind_(Kind::Bool) { u_.b = b; }
  // Non-negative integers are always stored as u64, negative ones as i64.
  template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
  Value(I i) noexcept {
    if constexpr (std::is_signed_v<I>) {
      if (i < 0) {
        kind_ = Kind::I64;
        u_.i = static_cast<std::int64_t>(i);
        return;
      }
    }
    kind_ = Kind::U64;
    u_.u = static_cast<std::uint64_t>(i);
  }
  Value(double d) noexcept : kind_(Kind::F64) { u_.d = d; }
  Value(std::string s) noexcept : kind_(Kind::String) { new (&u_.s) std::string(std::move(s)); }
  Value(std::string_view s) : kind_(Kind::String) { new (&u_.s) std::string(s); }
  Value(const char* s) : kind_(Kind::String) { new (&u_.s) std::string(s); }
  Value(json::Array a) noexcept : kind_(Kind::Array) { new (&u_.a) json::Array(std::move(a)); }
  Value(json::Object o) noexcept : kind_(Kind::Object) { new (&u_.o) json::Object(std::move(o)); }

  Value(const Value& other) { copy_from(other); }
  Value(Value&& other) noexcept { move_from(other); }
  Value& operator=(const Value& other) {
    if (this != &other) {
      Value copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  Value& operator=(Value&& other) noexcept {
    if (this != &other) {
      // `other` may live inside this value (a member assigned to its parent):
      // take it out before releasing what this value holds.
      Value taken(std::move(other));
      destroy();
      move_from(taken);
    }
    return *this;
  }
  ~Value() { destroy(); }

  Kind kind() const { return kind_; }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_number() const { return kind() == Kind::U64 || kind() == Kind::I64 || kind() == Kind::F64; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  // Typed access; the pointer is null when the value has another kind.
  const bool* as_bool() const { return kind_ == Kind::Bool ? &u_.b : nullptr; }
  const std::uint64_t* as_u64() const { return kind_ == Kind::U64 ? &u_.u : nullptr; }
  const std::int64_t* as_i64() const { return kind_ == Kind::I64 ? &u_.i : nullptr; }
  const double* as_f64() const { return kind_ == Kind::F64 ? &u_.d : nullptr; }
  const std::string* as_string() const { return kind_ == Kind::String ? &u_.s : nullptr; }
  std::string* as_string() { return kind_ == Kind::String ? &u_.s : nullptr; }
  const json::Array* as_array() const { return kind_ == Kind::Array ? &u_.a : nullptr; }
  json::Array* as_array() { return kind_ == Kind::Array ? &u_.a : nullptr; }
  const json::Object* as_object() const { return kind_ == Kind::Object ? &u_.o : nullptr; }
  json::Object* as_object() { return kind_ == Kind::Object ? &u_.o : nullptr; }

  // Any number as a double; false when the value is not a number.
  bool get_f64(double& out) const;

  // Member lookup on an object; null for other kinds or a missing key.
  const Value* get(std::string_view key) const;

  bool operator==(const Value& other) const;

 private:
  friend class Reader;

  // Only strings, arrays and objects own anything; the switches below are
  // out of line so the common scalar cases stay small where they are inlined.
  void destroy() noexcept {
    if (kind_ >= Kind::String) destroy_owned();
  }
  void destroy_owned() noexcept;
  // Empties a deeply nested array or object without recursion (see value.cpp).
  void dismantle() noexcept;
  // Forgets what this value owns without releasing it (a leak) and makes it null.
  void abandon() noexcept { kind_ = Kind::Null; }
  void copy_from(const Value& other);
  // Leaves `other` in a valid state of its kind (an empty string, array or object).
  void move_from(Value& other) noexcept {
    kind_ = other.kind_;
    switch (kind_) {
      case Kind::Null:
        break;
      case Kind::Bool:
        u_.b = other.u_.b;
        break;
      case Kind::U64:
        u_.u = other.u_.u;
        break;
      case Kind::I64:
        u_.i = other.u_.i;
        break;
      case Kind::F64:
        u_.d = other.u_.d;
        break;
      default:
        move_owned(other);
    }
  }
  void move_owned(Value& other) noexcept;

  // For the reader, on a null value: builds the content in place.
  std::string& emplace_string(std::string_view s) {
    new (&u_.s) std::string(s);
    kind_ = Kind::String;
    return u_.s;
  }
  void adopt(json::Array&& a) noexcept {
    new (&u_.a) json::Array(std::move(a));
    kind_ = Kind::Array;
  }
  void adopt(json::Object&& o) noexcept {
    new (&u_.o) json::Object(std::move(o));
    kind_ = Kind::Object;
  }

  union Storage {
    Storage() noexcept : u(0) {}
    ~Storage() {}
    bool b;
    std::uint64_t u;
    std::int64_t i;
    double d;
    std::string s;
    json::Array a;
    json::Object o;
  } u_;
  Kind kind_ = Kind::Null;
};

struct Member {
  std::string key;
  Value value;
  bool operator==(const Member& o) const { return key == o.key && value == o.value; }
};

inline Object::Object(const Object&) = default;
inline Object::Object(Object&&) noexcept = default;
inline Object& Object::operator=(const Object&) = default;
inline Object& Object::operator=(Object&&) noexcept = default;
inline Object::~Object() = default;

// Name of a JSON kind as used in coercion messages: "null", "boolean", "number",
// "string", "array", "object".
std::string_view kind_name(const Value& v);

}  // namespace brintel::json
