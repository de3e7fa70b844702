#include "json/record.hpp"

#include <stdexcept>
#include <string>

namespace brintel::json {

RecordInfo record_info(std::string type_name, std::vector<FieldInfo> fields) {
  // The readers track seen fields in a fixed-size set; a larger record is a
  // programming error, reported where the record is first used.
  if (fields.size() > RecordInfo::kMaxFields)
    throw std::logic_error("record " + type_name + " has more than 64 fields");
  RecordInfo info;
  info.type_name = std::move(type_name);
  info.expecting = "struct " + info.type_name;
  info.length_expecting = info.expecting + " with " + std::to_string(fields.size()) +
                          (fields.size() == 1 ? " element" : " elements");
  info.fields = std::move(fields);
  for (std::size_t i = 0; i < info.fields.size(); ++i) {
    info.keys.emplace_back(info.fields[i].key, static_cast<int>(i));
    for (auto a : info.fields[i].aliases) info.keys.emplace_back(a, static_cast<int>(i));
  }
  return info;
}

int RecordInfo::find(std::string_view key, int hint) const {
  // Exports usually list keys in declaration order: try the expected one first.
  if (hint >= 0 && static_cast<std::size_t>(hint) < fields.size() && fields[hint].key == key) return hint;
  for (const auto& [k, i] : keys)
    if (k == key) return i;
  return -1;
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

// First position at or after `from` that the array form cannot do without.
std::size_t first_required_from(const RecordInfo& info, std::size_t from) {
  for (std::size_t j = from; j < info.fields.size(); ++j)
    if (!info.fields[j].has_default) return j;
  return info.fields.size();
}

}  // namespace

void read_record(Reader& r, const RecordInfo& info, void* out) {
  int c = r.peek_ws();
  const std::size_t n = info.fields.size();
  if (c == '{') {
    std::bitset<RecordInfo::kMaxFields> seen;
    std::string scratch;
    int hint = 0;
    r.for_each_member([&] {
      scratch.clear();
      std::string_view key = r.read_string(scratch);
      int idx = info.find(key, hint);
      if (idx >= 0 && seen[static_cast<std::size_t>(idx)]) {
        r.peek_ws();
        std::string m = "duplicate field `";
        m += info.fields[static_cast<std::size_t>(idx)].key;
        m += '`';
        r.fail(m);
      }
      r.expect_colon();
      if (idx < 0) {
        r.skip_value();
        return;
      }
      seen.set(static_cast<std::size_t>(idx));
      info.fields[static_cast<std::size_t>(idx)].read_text(r, out);
      hint = idx + 1;
    });
    // Reported after the closing brace.
    for (std::size_t i = 0; i < n; ++i)
      if (!seen[i] && info.fields[i].required_in_object()) r.fail(missing_field(info.fields[i].key));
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
    std::bitset<RecordInfo::kMaxFields> seen;
    int hint = 0;
    for (const Member& m : *o) {
      int idx = info.find(m.key, hint);
      if (idx < 0) continue;
      // Two aliases of one field in one object: the first read wins the slot,
      // a second counts as a repetition.
      if (seen[static_cast<std::size_t>(idx)]) {
        throw_error("duplicate field `" + std::string(info.fields[static_cast<std::size_t>(idx)].key) + "`");
      }
      seen.set(static_cast<std::size_t>(idx));
      info.fields[static_cast<std::size_t>(idx)].read_value(m.value, out);
      hint = idx + 1;
    }
    for (std::size_t i = 0; i < n; ++i)
      if (!seen[i] && info.fields[i].required_in_object()) throw_error(missing_field(info.fields[i].key));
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
  out.push_back('{');
  bool first = true;
  for (const FieldInfo& f : info.fields) {
    if (f.write == WritePolicy::OmitWhenAbsent && f.is_absent(in)) continue;
    if (!first) out.push_back(',');
    first = false;
    write_string(out, f.key);
    out.push_back(':');
    f.write_text(out, in);
  }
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
