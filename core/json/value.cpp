/*
 * Keeps a JSON value as a tagged union, and an object as a vector of members strictly ascending by
 * key. Lookups and single-key edits share one binary search, which works only while that order
 * holds, so both builders must deliver it. The tag says which union member is alive; copying,
 * moving and destroying switch on it. Containers recurse through these steps: copying and
 * comparing ask for stack room at each level and may throw, while destruction falls back to a work
 * list on the heap.
 */
#include "json/value.hpp"

#include <algorithm>

#include "util/stack_guard.hpp"

namespace brintel::json {

Object Object::from_members(std::vector<Member>&& members) {
  Object o;
  o.items_ = std::move(members);
  auto& v = o.items_;
  bool sorted_unique = true;
  for (std::size_t i = 1; i < v.size(); ++i) {
    // The strict comparison sends equal neighbours down the slow path too, so an early return
    // means sorted and unique.
    if (!(v[i - 1].key < v[i].key)) {
      sorted_unique = false;
      break;
    }
  }
  if (sorted_unique) return o;
  // Stable sort keeps document order among equal keys; then keep the last of each run.
  std::stable_sort(v.begin(), v.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
  // Compacts in place, with out as the next free slot. Members b=1, a=2, b=3 sort to a=2, b=1,
  // b=3: a stays in slot 0, b=1 is skipped because its successor has the same key, b=3 moves to
  // slot 1, and the erase trims from index 2.
  std::size_t out = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i + 1 < v.size() && v[i + 1].key == v[i].key) continue;
    if (out != i) v[out] = std::move(v[i]);
    ++out;
  }
  v.erase(v.begin() + static_cast<std::ptrdiff_t>(out), v.end());
  return o;
}

// The order is not checked here; an unsorted list would make lookups miss members that are
// present.
Object Object::from_sorted_members(std::vector<Member>&& members) {
  Object o;
  o.items_ = std::move(members);
  return o;
}

// Answers the first index whose key is not below the one sought, or size() if there is none, so
// callers still test bounds and equality. With keys a, c, e and d sought, mid 1 raises lo to 2,
// mid 2 lowers hi to 2, and 2 is where d belongs.
std::size_t Object::lower_bound(std::string_view key) const {
  std::size_t lo = 0, hi = items_.size();
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (std::string_view(items_[mid].key) < key)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

const Value* Object::find(std::string_view key) const {
  std::size_t i = lower_bound(key);
  if (i < items_.size() && items_[i].key == key) return &items_[i].value;
  return nullptr;
}

Value* Object::find(std::string_view key) {
  std::size_t i = lower_bound(key);
  if (i < items_.size() && items_[i].key == key) return &items_[i].value;
  return nullptr;
}

Value& Object::operator[](std::string_view key) {
  std::size_t i = lower_bound(key);
  if (i < items_.size() && items_[i].key == key) return items_[i].value;
  // Inserting where the search stopped keeps the order, but shifts later members and may
  // reallocate, which invalidates references to members taken earlier.
  return items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(i), Member{std::string(key), Value()})->value;
}

void Object::insert_or_assign(std::string key, Value value) {
  std::size_t i = lower_bound(key);
  if (i < items_.size() && items_[i].key == key) {
    items_[i].value = std::move(value);
    return;
  }
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(i), Member{std::move(key), std::move(value)});
}

bool Object::erase(std::string_view key) {
  std::size_t i = lower_bound(key);
  if (i < items_.size() && items_[i].key == key) {
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
  }
  return false;
}

std::size_t Object::size() const { return items_.size(); }
bool Object::empty() const { return items_.empty(); }
void Object::clear() { items_.clear(); }
void Object::reserve(std::size_t n) { items_.reserve(n); }
Object::iterator Object::begin() { return items_.begin(); }
Object::iterator Object::end() { return items_.end(); }
Object::const_iterator Object::begin() const { return items_.begin(); }
Object::const_iterator Object::end() const { return items_.end(); }
bool Object::operator==(const Object& other) const { return items_ == other.items_; }

namespace {

// Moves every array or object nested directly in `v` (an array or object) onto
// `work`, leaving empty values in their places.
void take_nested(Value& v, std::vector<Value>& work) {
  auto take = [&](Value& child) {
    const Array* a = child.as_array();
    const Object* o = child.as_object();
    if ((a && !a->empty()) || (o && !o->empty())) {
      work.push_back(std::move(child));
      child = Value();
    }
  };
  if (Array* a = v.as_array())
    for (Value& child : *a) take(child);
  else if (Object* o = v.as_object())
    for (Member& m : *o) take(m.value);
}

}  // namespace

// Without stack to spare, a nested value is taken apart level by level with a
// work list on the heap, so that destroying it takes no stack per level. Should
// that list itself not be allocated, what is left is abandoned unreleased:
// leaked memory is the lesser harm next to an overflowed stack.
void Value::dismantle() noexcept {
  std::vector<Value> work;
  Value current;
  try {
    // For [[[1]]] the outer array gives up [[1]], which in turn gives up [1], so each container is
    // destroyed with nothing nested left inside.
    take_nested(*this, work);
    while (!work.empty()) {
      // The value replaced here holds nothing nested any more.
      current = std::move(work.back());
      work.pop_back();
      take_nested(current, work);
    }
  } catch (...) {
    // Setting the tags to null makes the destructors of the list and of current skip their
    // contents, which would otherwise recurse on the short stack.
    for (Value& v : work) v.abandon();
    current.abandon();
    abandon();
  }
}

void Value::destroy_owned() noexcept {
  switch (kind_) {
    case Kind::String:
      u_.s.~basic_string();
      break;
    case Kind::Array:
      if (!util::stack_room()) dismantle();
      // The tag is tested again because dismantle() may have abandoned this value; running the
      // destructor then would descend into what is left.
      if (kind_ == Kind::Array) u_.a.~vector();
      break;
    case Kind::Object:
      if (!util::stack_room()) dismantle();
      if (kind_ == Kind::Object) u_.o.~Object();
      break;
    default:
      break;
  }
  kind_ = Kind::Null;
}

// Expects move_from() to have set the tag already, and the storage to hold nothing alive, since
// placement new releases no earlier content.
void Value::move_owned(Value& other) noexcept {
  switch (kind_) {
    case Kind::String:
      new (&u_.s) std::string(std::move(other.u_.s));
      break;
    case Kind::Array:
      new (&u_.a) json::Array(std::move(other.u_.a));
      break;
    case Kind::Object:
      new (&u_.o) json::Object(std::move(other.u_.o));
      break;
    default:
      break;
  }
}

void Value::copy_from(const Value& other) {
  switch (other.kind_) {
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
    case Kind::String:
      new (&u_.s) std::string(other.u_.s);
      break;
    case Kind::Array:
      util::require_stack_room();
      new (&u_.a) json::Array(other.u_.a);
      break;
    case Kind::Object:
      util::require_stack_room();
      new (&u_.o) json::Object(other.u_.o);
      break;
  }
  // Set last: if a copy above throws, this value is still a valid null.
  kind_ = other.kind_;
}

// Kinds must match before contents are compared, so the integer 1 differs from the double 1.0. A
// NaN makes a value unequal even to its own copy.
bool Value::operator==(const Value& other) const {
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case Kind::Null:
      return true;
    case Kind::Bool:
      return u_.b == other.u_.b;
    case Kind::U64:
      return u_.u == other.u_.u;
    case Kind::I64:
      return u_.i == other.u_.i;
    case Kind::F64:
      return u_.d == other.u_.d;
    case Kind::String:
      return u_.s == other.u_.s;
    case Kind::Array:
      util::require_stack_room();
      return u_.a == other.u_.a;
    case Kind::Object:
      util::require_stack_room();
      return u_.o == other.u_.o;
  }
  return false;
}

// Integers beyond 2^53 may be rounded: 9007199254740993 gives 9007199254740992. On false, out is
// left untouched.
bool Value::get_f64(double& out) const {
  if (auto* u = as_u64()) {
    out = static_cast<double>(*u);
    return true;
  }
  if (auto* i = as_i64()) {
    out = static_cast<double>(*i);
    return true;
  }
  if (auto* d = as_f64()) {
    out = *d;
    return true;
  }
  return false;
}

// A member that holds JSON null still gives a non-null pointer, so a null result never means a
// stored null.
const Value* Value::get(std::string_view key) const {
  if (auto* o = as_object()) return o->find(key);
  return nullptr;
}

std::string_view kind_name(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      return "null";
    case Value::Kind::Bool:
      return "boolean";
    case Value::Kind::U64:
    case Value::Kind::I64:
    case Value::Kind::F64:
      return "number";
    case Value::Kind::String:
      return "string";
    case Value::Kind::Array:
      return "array";
    case Value::Kind::Object:
      return "object";
  }
  return "null";
}

}  // namespace brintel::json
