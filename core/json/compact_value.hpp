// A JSON value held as its compact text: exactly the text json::write gives
// for the Value read from the same JSON (object keys sorted, a repeated key's
// later value kept, no blanks, strings and numbers in the writer's forms).
// Free-form members that are mostly passed through (node, card and widget
// configurations) are read straight into it and written back by copying the
// text; the Value is built only where something looks inside.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "json/reader.hpp"
#include "json/record.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"
#include "util/inline_text.hpp"

namespace brintel::json {

class CompactValue {
 public:
  // JSON null.
  CompactValue() : text_("null") {}
  explicit CompactValue(const Value& v);
  explicit CompactValue(const Object& o);
  // The empty object, {}.
  static CompactValue empty_object();
  // The value whose compact text is `compact`, taken as it stands: for text
  // put together from the texts of compact values, never for text read in.
  static CompactValue from_compact_text(std::string_view compact) {
    CompactValue c;
    c.text_ = compact;
    return c;
  }

  // The compact text; empty only in a value moved from.
  std::string_view text() const { return text_; }
  // The value the text stands for.
  Value value() const;
  // The members when the value is an object; otherwise none.
  Object object() const;

  bool is_null() const { return text_ == "null"; }
  bool is_object() const { return !text_.empty() && text_[0] == '{'; }
  // Whether the value is an object without members.
  bool is_empty_object() const { return text_ == "{}"; }

  // Sets `key` to `value` in the object (a value that is no object becomes
  // one), writing the text anew.
  void insert_or_assign(std::string key, Value value);

  // Equal as Values (so 0.0 and -0.0 are equal, as Value compares them).
  bool operator==(const CompactValue& other) const;

 private:
  friend struct Codec<CompactValue>;
  // Held in place when short; a longer text read from a graph points at the
  // process's one copy of it when the pool keeps it (configs recur across a
  // graph's nodes and widgets).
  InlineText text_;
};

// Appends the pretty text (two-space indent, "key": value, {} and [] for
// empty containers) of the value whose compact text is `compact`, standing
// `indent` levels deep: the layout write_pretty gives for its Value.
void write_pretty_compact(std::string& out, std::string_view compact, int indent);

template <>
struct Codec<CompactValue> {
  static CompactValue read(Reader& r) {
    CompactValue c;
    read_into(r, c);
    return c;
  }
  static void read_into(Reader& r, CompactValue& out) { r.read_compact_recurring(out.text_); }
  static CompactValue read(const Value& v) { return CompactValue(v); }
  static void write(std::string& out, const CompactValue& c) { out.append(c.text_.view()); }
  static void write_member(std::string& out, const MemberKey& key, const CompactValue& c) {
    append_member_text(out, key, c.text_.view());
  }
  static void write_pretty(std::string& out, const CompactValue& c, int indent) {
    write_pretty_compact(out, c.text_, indent);
  }
  static Value to_value(const CompactValue& c) { return c.value(); }
};

}  // namespace brintel::json
