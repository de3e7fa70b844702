// Dynamic JSON value. Objects keep their members sorted by key (byte order),
// so every object written from a Value comes out with sorted keys.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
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

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  // Non-negative integers are always stored as u64, negative ones as i64.
  template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
  Value(I i) {
    if constexpr (std::is_signed_v<I>) {
      if (i < 0)
        v_ = static_cast<std::int64_t>(i);
      else
        v_ = static_cast<std::uint64_t>(i);
    } else {
      v_ = static_cast<std::uint64_t>(i);
    }
  }
  Value(double d) : v_(d) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(json::Array a) : v_(std::move(a)) {}
  Value(json::Object o) : v_(std::move(o)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_number() const { return kind() == Kind::U64 || kind() == Kind::I64 || kind() == Kind::F64; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  // Typed access; the pointer is null when the value has another kind.
  const bool* as_bool() const { return std::get_if<bool>(&v_); }
  const std::uint64_t* as_u64() const { return std::get_if<std::uint64_t>(&v_); }
  const std::int64_t* as_i64() const { return std::get_if<std::int64_t>(&v_); }
  const double* as_f64() const { return std::get_if<double>(&v_); }
  const std::string* as_string() const { return std::get_if<std::string>(&v_); }
  std::string* as_string() { return std::get_if<std::string>(&v_); }
  const json::Array* as_array() const { return std::get_if<json::Array>(&v_); }
  json::Array* as_array() { return std::get_if<json::Array>(&v_); }
  const json::Object* as_object() const { return std::get_if<json::Object>(&v_); }
  json::Object* as_object() { return std::get_if<json::Object>(&v_); }

  // Numeric conversions that answer false when the value is not such a number.
  bool get_i64(std::int64_t& out) const;
  bool get_f64(double& out) const;

  // Member lookup on an object; null for other kinds or a missing key.
  const Value* get(std::string_view key) const;

  bool operator==(const Value& other) const { return v_ == other.v_; }

 private:
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, json::Array,
               json::Object>
      v_;
};

struct Member {
  std::string key;
  Value value;
  bool operator==(const Member& o) const { return key == o.key && value == o.value; }
};

// Name of a JSON kind as used in coercion messages: "null", "boolean", "number",
// "string", "array", "object".
std::string_view kind_name(const Value& v);

}  // namespace brintel::json
