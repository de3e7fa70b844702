#include "json/value_tape.hpp"

#include <algorithm>
#include <bit>

#include "json/reader.hpp"
#include "json/value.hpp"
#include "util/huge_pages.hpp"
#include "util/spare_block.hpp"
#include "util/stack_guard.hpp"

namespace brintel::json {

namespace {

// The storage a tape keeps for the next tape on its thread.
struct TapeStorage {
  std::vector<ValueTape::Entry> entries;
  std::vector<std::size_t> starts;
  std::string text;

  std::size_t held_bytes() const noexcept {
    return util::held_bytes(entries) + util::held_bytes(starts) + text.capacity();
  }
  void clear() noexcept {
    entries.clear();
    starts.clear();
    text.clear();
  }
};
using SpareTape = util::SpareBlock<TapeStorage, util::spare_cap::kValueTape>;

}  // namespace

ValueTape::ValueTape() {
  TapeStorage spare = SpareTape::take();
  entries_.swap(spare.entries);
  starts_.swap(spare.starts);
  text_.swap(spare.text);
}

ValueTape::~ValueTape() {
  // A bare tape hands nothing back: it may end with the thread's kept
  // blocks, after the spare it would hand its storage to.
  if (bare_) return;
  // Nor does one that holds no storage (one moved from): no spare is
  // smaller, so the spare would not take it.
  if (entries_.capacity() == 0 && starts_.capacity() == 0 && text_.capacity() <= std::string().capacity()) return;
  TapeStorage kept{std::move(entries_), std::move(starts_), std::move(text_)};
  SpareTape::give_back(kept);
}

ValueTape& ValueTape::operator=(ValueTape&& other) noexcept {
  if (this == &other) return *this;
  entries_.swap(other.entries_);
  starts_.swap(other.starts_);
  text_.swap(other.text_);
  scratch_.swap(other.scratch_);
  members_.swap(other.members_);
  moved_.swap(other.moved_);
  other.clear();
  other.scratch_.clear();
  other.members_.clear();
  other.moved_.clear();
  return *this;
}

std::uint32_t ValueTape::add(Reader& r) {
  const auto n = static_cast<std::uint32_t>(starts_.size());
  starts_.push_back(entries_.size());
  value(r);
  return n;
}

std::uint32_t ValueTape::add_value(const Value& v) {
  const auto n = static_cast<std::uint32_t>(starts_.size());
  const std::size_t entries = entries_.size();
  const std::size_t text = text_.size();
  starts_.push_back(entries);
  try {
    value(v);
  } catch (...) {
    starts_.pop_back();
    entries_.resize(entries);
    text_.resize(text);
    throw;
  }
  return n;
}

void ValueTape::reserve_for(std::size_t text_bytes) {
  // Resource texts hold an entry for every 25 to 35 bytes, a value for
  // every 250 and a decoded string byte for every 2 to 6: room for the
  // denser ones (pages not written are not taken), growing further doubles
  // as usual.
  // A large tape is read again out of order (see util/huge_pages.hpp).
  util::reserve_advised(entries_, text_bytes / 20 + 8);
  util::reserve_advised(starts_, text_bytes / 128 + 8);
  util::reserve_advised(text_, text_bytes / 2 + 16);
}

void ValueTape::push_string(std::string_view s) {
  Entry e;
  e.kind = Entry::Kind::String;
  e.count = static_cast<std::uint32_t>(s.size());
  e.offset = text_.size();
  text_.append(s);
  entries_.push_back(e);
}

void ValueTape::value(Reader& r) {
  Entry e;
  const int c = r.peek_ws();
  switch (c) {
    case '{': {
      const std::size_t at = entries_.size();
      entries_.emplace_back().kind = Entry::Kind::Object;
      const std::size_t first_member = members_.size();
      r.for_each_member([&] {
        const std::size_t begin = entries_.size();
        push_string(r.read_string(scratch_));
        r.expect_colon();
        value(r);
        members_.push_back(Member{begin, entries_.size()});
        if (RepeatedKey* repeats = r.repeats()) repeats->leave_member(key_of(begin));
      });
      entries_[at].count = order_members(at + 1, first_member, r.repeats());
      members_.resize(first_member);
      close(at);
      return;
    }
    case '[': {
      const std::size_t at = entries_.size();
      entries_.emplace_back().kind = Entry::Kind::Array;
      // A number element (coordinates, most of all) is taken here, without
      // a call for each.
      const std::size_t n = r.for_each_element([&] {
        const int e = r.peek_ws();
        if (e == '-' || (e >= '0' && e <= '9'))
          push_number(r);
        else
          value(r);
      });
      entries_[at].count = static_cast<std::uint32_t>(n);
      close(at);
      return;
    }
    case '"':
      push_string(r.read_string(scratch_));
      return;
    case 't':
      r.bump();
      r.read_ident("rue");
      e.kind = Entry::Kind::True;
      break;
    case 'f':
      r.bump();
      r.read_ident("alse");
      e.kind = Entry::Kind::False;
      break;
    case 'n':
      r.bump();
      r.read_ident("ull");
      e.kind = Entry::Kind::Null;
      break;
    default:
      // What the value reading says of a byte that starts no value.
      if (c != '-' && !(c >= '0' && c <= '9')) r.fail_peek(c < 0 ? "EOF while parsing a value" : "expected value");
      push_number(r);
      return;
  }
  entries_.push_back(e);
}

void ValueTape::push_number(Reader& r) {
  const Reader::Number number = r.read_number_parts();
  Entry& e = entries_.emplace_back();
  switch (number.kind) {
    case Reader::Number::Kind::U64:
      e.kind = Entry::Kind::U64;
      e.u64 = number.bits;
      return;
    case Reader::Number::Kind::I64:
      e.kind = Entry::Kind::I64;
      e.i64 = static_cast<std::int64_t>(number.bits);
      return;
    case Reader::Number::Kind::F64:
      e.kind = Entry::Kind::F64;
      e.f64 = std::bit_cast<double>(number.bits);
      return;
  }
}

void ValueTape::value(const Value& v) {
  Entry e;
  switch (v.kind()) {
    case Value::Kind::Null:
      e.kind = Entry::Kind::Null;
      break;
    case Value::Kind::Bool:
      e.kind = *v.as_bool() ? Entry::Kind::True : Entry::Kind::False;
      break;
    case Value::Kind::U64:
      e.kind = Entry::Kind::U64;
      e.u64 = *v.as_u64();
      break;
    case Value::Kind::I64:
      e.kind = Entry::Kind::I64;
      e.i64 = *v.as_i64();
      break;
    case Value::Kind::F64:
      e.kind = Entry::Kind::F64;
      e.f64 = *v.as_f64();
      break;
    case Value::Kind::String:
      push_string(*v.as_string());
      return;
    case Value::Kind::Array: {
      util::require_stack_room();
      const Array& items = *v.as_array();
      const std::size_t at = entries_.size();
      Entry& a = entries_.emplace_back();
      a.kind = Entry::Kind::Array;
      a.count = static_cast<std::uint32_t>(items.size());
      for (const Value& item : items) value(item);
      close(at);
      return;
    }
    case Value::Kind::Object: {
      util::require_stack_room();
      const Object& members = *v.as_object();
      const std::size_t at = entries_.size();
      Entry& o = entries_.emplace_back();
      o.kind = Entry::Kind::Object;
      o.count = static_cast<std::uint32_t>(members.size());
      for (const json::Member& m : members) {
        push_string(m.key);
        value(m.value);
      }
      close(at);
      return;
    }
  }
  entries_.push_back(e);
}

Value ValueTape::value_from(std::size_t i) const { return value_at(i); }

std::uint32_t ValueTape::add_copy(const ValueTape& from, std::size_t i) {
  const auto n = static_cast<std::uint32_t>(starts_.size());
  starts_.push_back(entries_.size());
  const std::size_t end = from.skip(i);
  for (; i < end; ++i) {
    const Entry& e = from.entries_[i];
    if (e.kind == Entry::Kind::String)
      push_string(from.text(e));
    else
      entries_.push_back(e);
  }
  return n;
}

std::size_t ValueTape::skip(std::size_t i) const {
  // A container says how many entries it has (a copied one too: its entries
  // are copied as they stand, in one run).
  const Entry& e = entries_[i];
  return e.kind == Entry::Kind::Array || e.kind == Entry::Kind::Object ? i + e.span : i + 1;
}

std::size_t ValueTape::find(std::size_t i, std::string_view key) const {
  const std::uint32_t count = entries_[i++].count;
  for (std::uint32_t k = 0; k < count; ++k) {
    if (key_of(i) == key) return i + 1;
    i = skip(i + 1);
  }
  return kNoEntry;
}

void ValueTape::set_string(std::size_t i, std::string_view s) {
  Entry& e = entries_[i];
  e.count = static_cast<std::uint32_t>(s.size());
  e.offset = text_.size();
  text_.append(s);
}

void ValueTape::clear() noexcept {
  entries_.clear();
  starts_.clear();
  text_.clear();
}

std::size_t ValueTape::held_bytes() const noexcept {
  return util::held_bytes(entries_) + util::held_bytes(starts_) + text_.capacity() + scratch_.capacity();
}

void ValueTape::prefetch_value(std::size_t i, std::size_t most) const noexcept {
  // Every line the bytes touch, up to `most` bytes.
  const auto lines = [most](const void* at, std::size_t bytes) {
    const auto from = reinterpret_cast<std::uintptr_t>(at);
    const std::uintptr_t end = from + std::min(most, bytes);
    for (std::uintptr_t line = from & ~std::uintptr_t{63}; line < end; line += 64)
      __builtin_prefetch(reinterpret_cast<const void*>(line));
  };
  const Entry& e = entries_[i];
  if (e.kind == Entry::Kind::String) {
    lines(text_.data() + e.offset, e.count);
    return;
  }
  if (e.kind != Entry::Kind::Array && e.kind != Entry::Kind::Object) return;
  lines(&e, e.span * sizeof(Entry));
  // Its strings' bytes start with its first string's, found within its
  // first few entries (an array of objects: the first object's first key),
  // and take about as many bytes as its entries do.
  for (std::size_t k = i + 1; k < std::min(i + e.span, i + 3); ++k)
    if (entries_[k].kind == Entry::Kind::String) {
      lines(text_.data() + entries_[k].offset, e.span * sizeof(Entry));
      return;
    }
}

void ValueTape::prefetch(std::size_t most) const noexcept {
  const auto lines = [most](const void* at, std::size_t bytes) {
    const char* p = static_cast<const char*>(at);
    for (std::size_t k = 0; k < std::min(most, bytes); k += 64) __builtin_prefetch(p + k);
  };
  lines(entries_.data(), entries_.size() * sizeof(Entry));
  lines(starts_.data(), starts_.size() * sizeof(std::size_t));
  lines(text_.data(), text_.size());
}

Value ValueTape::to_value(std::size_t n) const {
  std::size_t i = starts_[n];
  return value_at(i);
}

// The value from entry `i` on; `i` is left past it.
Value ValueTape::value_at(std::size_t& i) const {
  const Entry& e = entries_[i++];
  switch (e.kind) {
    case Entry::Kind::Null:
      return Value();
    case Entry::Kind::True:
      return Value(true);
    case Entry::Kind::False:
      return Value(false);
    case Entry::Kind::I64:
      return Value(e.i64);
    case Entry::Kind::U64:
      return Value(e.u64);
    case Entry::Kind::F64:
      return Value(e.f64);
    case Entry::Kind::String:
      return Value(text(e));
    case Entry::Kind::Array: {
      util::require_stack_room();
      Array items;
      items.reserve(e.count);
      for (std::uint32_t k = 0; k < e.count; ++k) items.push_back(value_at(i));
      return Value(std::move(items));
    }
    case Entry::Kind::Object: {
      util::require_stack_room();
      // Kept members only, in ascending key order: the object as it stands.
      std::vector<json::Member> members;
      members.reserve(e.count);
      for (std::uint32_t k = 0; k < e.count; ++k) {
        std::string key(text(entries_[i++]));
        members.push_back(json::Member{std::move(key), value_at(i)});
      }
      return Value(Object::from_sorted_members(std::move(members)));
    }
  }
  return Value();
}

std::uint32_t ValueTape::order_members(std::size_t members_at, std::size_t first_member, RepeatedKey* repeats) {
  const auto first = members_.begin() + static_cast<std::ptrdiff_t>(first_member);
  const auto last = members_.end();
  const auto less = [&](const Member& a, const Member& b) { return key_of(a.begin) < key_of(b.begin); };
  // The common case: keys already strictly ascending.
  bool in_order = true;
  for (auto it = first; it != last && it + 1 != last; ++it)
    if (!(key_of(it->begin) < key_of((it + 1)->begin))) {
      in_order = false;
      break;
    }
  if (in_order) return static_cast<std::uint32_t>(last - first);
  std::stable_sort(first, last, less);
  moved_.assign(entries_.begin() + static_cast<std::ptrdiff_t>(members_at), entries_.end());
  entries_.resize(members_at);
  const auto moved_key = [&](const Member& m) { return text(moved_[m.begin - members_at]); };
  std::uint32_t kept = 0;
  for (auto it = first; it != last; ++it) {
    if (it + 1 != last && moved_key(*it) == moved_key(*(it + 1))) {
      if (repeats) repeats->note(moved_key(*it));
      continue;
    }
    entries_.insert(entries_.end(), moved_.begin() + static_cast<std::ptrdiff_t>(it->begin - members_at),
                    moved_.begin() + static_cast<std::ptrdiff_t>(it->end - members_at));
    ++kept;
  }
  return kept;
}

}  // namespace brintel::json
