#include "json/record.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace brintel::json {

RecordInfo record_info(std::string type_name, std::vector<FieldInfo> fields) {
  // The readers track seen fields in a fixed-size set; a larger record is a
  // programming error, reported where the record is first used.
  if (fields.size() > RecordInfo::kMaxFields)
    throw std::logic_error("record " + type_name + " has more than 64 fields");
  // Keys are matched against the text byte for byte (see at_key).
  for (const FieldInfo& f : fields)
    for (unsigned char c : f.key)
      if (c < 0x20 || c == '"' || c == '\\')
        throw std::logic_error("record " + type_name + " has a key that needs escapes");
  RecordInfo info;
  info.type_name = std::move(type_name);
  info.expecting = "struct " + info.type_name;
  info.length_expecting =
      info.expecting + " with " + std::to_string(fields.size()) + (fields.size() == 1 ? " element" : " elements");
  info.fields = std::move(fields);
  for (std::size_t i = 0; i < info.fields.size(); ++i) {
    info.keys.emplace_back(info.fields[i].key, static_cast<int>(i));
    for (auto a : info.fields[i].aliases) info.keys.emplace_back(a, static_cast<int>(i));
    std::string key;
    write_string(key, info.fields[i].key);
    info.member_keys.emplace_back("," + key + ":");
    key += ": ";
    info.sorted.emplace_back(static_cast<int>(i), std::move(key));
  }
  for (const MemberKey& k : info.member_keys) info.quoted_keys.push_back(k.text.substr(1));
  std::stable_sort(info.keys.begin(), info.keys.end(),
                   [](const auto& a, const auto& b) { return a.first.size() < b.first.size(); });
  const std::size_t longest = info.keys.empty() ? 0 : info.keys.back().first.size();
  info.by_length.assign(longest + 2, 0);
  for (const auto& [key, i] : info.keys) ++info.by_length[key.size() + 1];
  for (std::size_t n = 1; n < info.by_length.size(); ++n) info.by_length[n] += info.by_length[n - 1];
  std::stable_sort(info.sorted.begin(), info.sorted.end(), [&](const auto& a, const auto& b) {
    return info.fields[static_cast<std::size_t>(a.first)].key < info.fields[static_cast<std::size_t>(b.first)].key;
  });
  info.next_sorted.assign(info.fields.size(), -1);
  for (std::size_t k = 0; k + 1 < info.sorted.size(); ++k)
    info.next_sorted[static_cast<std::size_t>(info.sorted[k].first)] = info.sorted[k + 1].first;
  if (!info.sorted.empty()) info.first_sorted = info.sorted.front().first;
  for (std::size_t i = 0; i < info.fields.size(); ++i)
    if (info.fields[i].required_in_object()) info.required |= std::uint64_t{1} << i;
  // Declaration order is the first guess.
  info.follower = std::make_unique<std::atomic<std::int8_t>[]>(info.fields.size() + 1);
  for (std::size_t k = 0; k <= info.fields.size(); ++k)
    info.follower[k].store(static_cast<std::int8_t>(k < info.fields.size() ? static_cast<int>(k) : -1),
                           std::memory_order_relaxed);
  return info;
}

using detail::same_bytes;
using detail::same_key;

int RecordInfo::lookup(std::string_view key) const {
  // Only the keys of the same length.
  if (key.size() + 1 >= by_length.size()) return -1;
  for (std::uint32_t k = by_length[key.size()]; k < by_length[key.size() + 1]; ++k)
    if (same_bytes(keys[k].first.data(), key.data(), key.size())) return keys[k].second;
  return -1;
}

int RecordInfo::find_missed(std::string_view key, int previous, int guess) const {
  int found = -1;
  const int n = static_cast<int>(fields.size());
  const int in_order = previous + 1;
  const int in_sorted = previous < 0 ? first_sorted : next_sorted[static_cast<std::size_t>(previous)];
  if (in_order < n && in_order != guess && same_key(fields[static_cast<std::size_t>(in_order)].key, key))
    found = in_order;
  else if (in_sorted >= 0 && in_sorted != guess && same_key(fields[static_cast<std::size_t>(in_sorted)].key, key))
    found = in_sorted;
  else
    found = lookup(key);
  // Unknown keys teach nothing: the reader keeps its `previous` past them.
  if (found >= 0)
    follower[static_cast<std::size_t>(previous + 1)].store(static_cast<std::int8_t>(found), std::memory_order_relaxed);
  return found;
}

int RecordInfo::find_sorted(std::string_view key, int previous) const {
  const int in_sorted = previous < 0 ? first_sorted : next_sorted[static_cast<std::size_t>(previous)];
  if (in_sorted >= 0 && same_key(fields[static_cast<std::size_t>(in_sorted)].key, key)) return in_sorted;
  return lookup(key);
}

void invalid_type(const Value& found, std::string_view expected) {
  std::string m = "invalid type: ";
  m += unexpected(found);
  m += ", expected ";
  m += expected;
  throw_error(std::move(m));
}

namespace {

std::string invalid_length(std::size_t n, std::string_view expected) {
  std::string m = "invalid length ";
  m += std::to_string(n);
  m += ", expected ";
  m += expected;
  return m;
}

std::string missing_field(std::string_view key) {
  std::string m = "missing field `";
  m += key;
  m += '`';
  return m;
}

// The first field in declaration order that the object form requires and
// that is not among `seen`; null when there is none.
const FieldInfo* first_missing(const RecordInfo& info, std::uint64_t seen) {
  const std::uint64_t missing = info.required & ~seen;
  return missing ? &info.fields[static_cast<std::size_t>(std::countr_zero(missing))] : nullptr;
}

// First position at or after `from` that the array form cannot do without.
std::size_t first_required_from(const RecordInfo& info, std::size_t from) {
  for (std::size_t j = from; j < info.fields.size(); ++j)
    if (!info.fields[j].has_default) return j;
  return info.fields.size();
}

// Whether the string at the reader's place (on its opening quote) is `key`
// written without escapes; if so the reader moves past it.
inline bool at_key(Reader& r, std::string_view key) {
  const std::string_view text = r.text();
  const std::size_t start = r.offset() + 1;
  const std::size_t end = start + key.size();
  if (end >= text.size() || text[end] != '"' || !same_bytes(text.data() + start, key.data(), key.size())) return false;
  r.seek(end + 1);
  return true;
}

}  // namespace

void read_record(Reader& r, const RecordInfo& info, void* out) {
  int c = r.peek_ws();
  const std::size_t n = info.fields.size();
  if (c == '{') {
    // Bit i set: field i was read (at most kMaxFields = 64 fields).
    std::uint64_t seen = 0;
    std::string scratch;
    int previous = -1;
    // The field of the key guessed next, when it is not read yet (a
    // repeated key goes the long way, which reports it).
    int guess = -1;
    const auto next_key = [&]() -> std::string_view {
      guess = info.guess_after(previous);
      if (guess < 0 || (seen >> guess & 1)) return {};
      return info.quoted_keys[static_cast<std::size_t>(guess)];
    };
    const auto read_field = [&](int idx) {
      seen |= std::uint64_t{1} << idx;
      info.fields[static_cast<std::size_t>(idx)].read_text(r, out);
      if (RepeatedKey* repeats = r.repeats()) repeats->leave_member(info.fields[static_cast<std::size_t>(idx)].key);
      previous = idx;
    };
    r.for_each_member_guessed(
        next_key, [&] { read_field(guess); },
        [&] {
          // Keys mostly come in the order of the object before: the key guessed
          // next is matched against the text in place (a field's key needs no
          // escapes, so the same bytes then a quote are that key and nothing
          // else), sparing the scan for the end of the string.
          int idx = info.guess_after(previous);
          std::string_view key;
          if (idx < 0 || !at_key(r, info.fields[static_cast<std::size_t>(idx)].key)) {
            scratch.clear();
            key = r.read_string(scratch);
            idx = info.find(key, previous);
          }
          if (idx >= 0 && (seen >> idx & 1)) {
            r.peek_ws();
            std::string m = "duplicate field `";
            m += info.fields[static_cast<std::size_t>(idx)].key;
            m += '`';
            r.fail(m);
          }
          r.expect_colon();
          if (idx < 0) {
            r.skip_value();
            if (RepeatedKey* repeats = r.repeats()) repeats->leave_member(key);
            return;
          }
          read_field(idx);
        });
    // Reported after the closing brace.
    if (const FieldInfo* missing = first_missing(info, seen)) r.fail(missing_field(missing->key));
    return;
  }
  if (c == '[') {
    // The fields in order; trailing fields with defaults may be left out.
    std::size_t i = 0;
    const std::size_t count = r.for_each_element([&] { info.fields[i++].read_text(r, out); }, n);
    const std::size_t j = first_required_from(info, count);
    if (j < n) r.fail(invalid_length(j, info.length_expecting));  // after the closing bracket
    return;
  }
  r.invalid_type(info.expecting);
}

void read_record(const Value& v, const RecordInfo& info, void* out) {
  const std::size_t n = info.fields.size();
  if (auto* o = v.as_object()) {
    // Bit i set: field i was read, as in the text reader above.
    std::uint64_t seen = 0;
    int previous = -1;
    for (const Member& m : *o) {
      int idx = info.find_sorted(m.key, previous);
      if (idx < 0) continue;
      // Two aliases of one field in one object: the first read wins the slot,
      // a second counts as a repetition.
      if (seen >> idx & 1) {
        throw_error("duplicate field `" + std::string(info.fields[static_cast<std::size_t>(idx)].key) + "`");
      }
      seen |= std::uint64_t{1} << idx;
      info.fields[static_cast<std::size_t>(idx)].read_value(m.value, out);
      previous = idx;
    }
    if (const FieldInfo* missing = first_missing(info, seen)) throw_error(missing_field(missing->key));
    return;
  }
  if (auto* a = v.as_array()) {
    for (std::size_t i = 0; i < n; ++i) {
      if (i >= a->size()) {
        std::size_t j = first_required_from(info, i);
        if (j < n) throw_error(invalid_length(j, info.length_expecting));
        break;
      }
      info.fields[i].read_value((*a)[i], out);
    }
    if (a->size() > n) throw_error(invalid_length(a->size(), "fewer elements in array"));
    return;
  }
  invalid_type(v, info.expecting);
}

void write_record(std::string& out, const RecordInfo& info, const void* in) {
  write_record_members(out, info, [&](std::size_t, const FieldInfo& f, const MemberKey& key) {
    if (f.write == WritePolicy::OmitWhenAbsent && f.is_absent(in)) return;
    f.write_member(out, key, in);
  });
}

void write_record_pretty(std::string& out, const RecordInfo& info, const void* in, int indent) {
  char open = '{';
  for (const auto& [i, key] : info.sorted) {
    const FieldInfo& f = info.fields[static_cast<std::size_t>(i)];
    if (f.write == WritePolicy::OmitWhenAbsent && f.is_absent(in)) continue;
    open_member(out, open, indent + 1, key);
    open = ',';
    f.write_pretty(out, in, indent + 1);
  }
  if (open == '{') {
    out.append("{}");
    return;
  }
  newline_indent(out, indent);
  out.push_back('}');
}

Value record_to_value(const RecordInfo& info, const void* in) {
  std::vector<Member> members;
  members.reserve(info.fields.size());
  for (const FieldInfo& f : info.fields) {
    if (f.write == WritePolicy::OmitWhenAbsent && f.is_absent(in)) continue;
    members.push_back(Member{std::string(f.key), f.to_value(in)});
  }
  return Value(Object::from_members(std::move(members)));
}

std::int64_t integer_from(const Value& n, std::int64_t lo, std::int64_t hi, std::string_view name) {
  std::string m;
  if (auto* u = n.as_u64()) {
    if (*u <= static_cast<std::uint64_t>(hi)) return static_cast<std::int64_t>(*u);
    m = "invalid value: ";
  } else if (auto* i = n.as_i64()) {
    if (*i >= lo && *i <= hi) return *i;
    m = "invalid value: ";
  } else {
    m = "invalid type: ";
  }
  m += unexpected(n);
  m += ", expected ";
  m += name;
  throw_error(std::move(m));
}

std::int64_t integer_from(Reader& r, const Value& n, std::int64_t lo, std::int64_t hi, std::string_view name) {
  try {
    return integer_from(n, lo, hi, name);
  } catch (ParseError& e) {
    r.fail(e.message);
  }
}

double Codec<double>::read(Reader& r) {
  int c = r.peek_ws();
  if (c == '-' || (c >= '0' && c <= '9')) {
    double d = 0;
    r.read_number().get_f64(d);
    return d;
  }
  r.invalid_type("f64");
}

double Codec<double>::read(const Value& v) {
  double d = 0;
  if (!v.get_f64(d)) invalid_type(v, "f64");
  return d;
}

}  // namespace brintel::json
