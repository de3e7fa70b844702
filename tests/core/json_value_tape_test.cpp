#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "json/reader.hpp"
#include "json/value_tape.hpp"
#include "json/writer.hpp"

namespace json = brintel::json;

namespace {

using Entry = json::ValueTape::Entry;

// The compact text of the value at entry `i`, in the tape's own order.
std::string tape_text(const json::ValueTape& tape, std::size_t& i) {
  const Entry& e = tape.entry(i++);
  switch (e.kind) {
    case Entry::Kind::Null:
      return "null";
    case Entry::Kind::True:
      return "true";
    case Entry::Kind::False:
      return "false";
    case Entry::Kind::I64:
      return json::to_string(json::Value(e.i64));
    case Entry::Kind::U64:
      return json::to_string(json::Value(e.u64));
    case Entry::Kind::F64:
      return json::to_string(json::Value(e.f64));
    case Entry::Kind::String:
      return json::to_string(json::Value(tape.text(e)));
    case Entry::Kind::Array: {
      std::string out = "[";
      for (std::uint32_t k = 0; k < e.count; ++k) out += (k ? "," : "") + tape_text(tape, i);
      return out + "]";
    }
    case Entry::Kind::Object: {
      std::string out = "{";
      for (std::uint32_t k = 0; k < e.count; ++k) {
        out += k ? "," : "";
        out += tape_text(tape, i);
        out += ":" + tape_text(tape, i);
      }
      return out + "}";
    }
  }
  return "?";
}

// Appends the one value `text` holds, as a caller reading a whole text does
// (the reader then checks that nothing follows it).
void add_text(json::ValueTape& tape, std::string_view text) {
  json::Reader r(text);
  tape.add(r);
  r.finish();
}

}  // namespace

// Each value read ahead gives, in the tape's order, the text of the value
// the reader makes of it: strings decoded, numbers of every kind, objects in
// ascending key order with the last of equal keys kept (at every level,
// members moved with whatever they hold), several values in one tape.
TEST(ValueTape, ReadsAsTheValueReading) {
  const std::vector<std::string> texts = {
      "null",
      "true",
      "false",
      "0",
      "-7",
      "18446744073709551615",
      "-9223372036854775808",
      "1.5e300",
      "-0.0",
      "12345678901234567890123",
      R"("plain")",
      R"("esc\"ape\\d \u00e9\ud83d\ude00\n")",
      "[]",
      "{}",
      R"([1, [2, [3, {}]], "x", null])",
      R"({"b": 1, "a": 2})",
      R"({"a": 1, "a": 2})",
      R"({"k": [1, {"z": 0, "y": {"q": 1, "p": 2}}], "k": {"b": [3], "a": {"d": 1, "c": 2, "d": 3}}, "j": 0})",
      R"({"\u0062": 1, "a": 2, "b": 3})",
      R"({"en": {"value": "v", "direction": "ltr"}, "de": {"value": "w", "direction": "ltr"}})",
      R"({"a": [{"y": 1, "x": 2}, {"x": 3, "x": 4}], "": null, "a": [{"n": {"m": 1, "l": 2}}]})",
  };
  json::ValueTape tape;
  for (const std::string& t : texts) add_text(tape, t);
  for (std::size_t n = 0; n < texts.size(); ++n) {
    auto want = json::parse(texts[n]);
    ASSERT_TRUE(want) << texts[n];
    std::size_t i = tape.start(n);
    EXPECT_EQ(tape_text(tape, i), json::to_string(*want)) << texts[n];
    if (n + 1 < texts.size()) {
      EXPECT_EQ(i, tape.start(n + 1)) << texts[n];
    }
  }
}

// A text the reader refuses (text after the value too) is refused here with
// the reader's message.
TEST(ValueTape, RefusesWhatTheReaderRefuses) {
  for (const std::string& bad :
       {std::string(R"({"a": tru})"), std::string("[1,]"), std::string(R"("\ud800")"),
        std::string(200, '[') + std::string(200, ']'), std::string(), std::string(" \n "), std::string("}"),
        std::string("+1"), std::string(R"({"a": })"), std::string("[x]"), std::string("-"), std::string("[1, -]"),
        std::string("1 2"), std::string(R"({"a": 1} x)"), std::string("[] []"), std::string("null,")}) {
    json::ValueTape tape;
    auto got = json::guard([&] { add_text(tape, bad); });
    ASSERT_FALSE(got) << bad;
    EXPECT_EQ(got.error(), json::parse(bad).error()) << bad;
  }
}

// Values read in place from a larger document: numbered in reading order,
// each the value the reader makes of it, and the enclosing containers count
// toward the nesting limit as they do for the value reading.
TEST(ValueTape, ReadsInPlaceWithinADocument) {
  const std::vector<std::string> elements = {"1", R"({"b": [true, null], "a": "x\u00e9"})", "[[[]]]",
                                             std::string(126, '[') + std::string(126, ']'),
                                             std::string(127, '[') + std::string(127, ']')};
  for (const std::string& element : elements) {
    const std::string document = "[0, " + element + "]";
    json::ValueTape tape;
    std::vector<std::uint32_t> numbers;
    auto got = json::guard([&] {
      json::Reader r(document);
      r.for_each_element([&] { numbers.push_back(tape.add(r)); });
      r.finish();
    });
    auto want = json::parse(document);
    ASSERT_EQ(static_cast<bool>(got), static_cast<bool>(want)) << element;
    if (!want) {
      EXPECT_EQ(got.error(), want.error()) << element;
      continue;
    }
    ASSERT_EQ(numbers, (std::vector<std::uint32_t>{0, 1})) << element;
    std::size_t i = tape.start(1);
    EXPECT_EQ(tape_text(tape, i), json::to_string((*want->as_array())[1])) << element;
  }
}

// A value added as it stands gives the entries reading its text gives (the
// same kinds, numbers, strings and member order), numbered in turn with
// values read from text in the same tape; either way the tape gives back the
// parsed value.
TEST(ValueTape, AddsAParsedValueAsItsTextReads) {
  const std::vector<std::string> texts = {
      "null",
      "false",
      "true",
      "-7",
      "18446744073709551615",
      "-9223372036854775808",
      "1.5e300",
      "-0.0",
      R"("esc\"ape\\d \u00e9\ud83d\ude00\n")",
      "[]",
      "{}",
      R"([1, [2, [3, {}]], "x", null, 2.5])",
      R"({"b": 1, "a": 2, "a": [3]})",
      R"({"en": {"value": "v", "direction": "ltr"}, "de": {"value": "w", "direction": "ltr"}})",
      R"([{"resourceId": "r", "ontologyProperty": "", "inverseOntologyProperty": ""}])",
      std::string(126, '[') + std::string(126, ']'),
  };
  json::ValueTape read, added;
  for (std::uint32_t n = 0; n < texts.size(); ++n) {
    add_text(read, texts[n]);
    auto value = json::parse(texts[n]);
    ASSERT_TRUE(value) << texts[n];
    // Every other value read from its text in the same tape.
    add_text(added, texts[n]);
    EXPECT_EQ(added.add_value(*value), 2 * n + 1) << texts[n];
    EXPECT_EQ(read.to_value(n), *value) << texts[n];
    EXPECT_EQ(added.to_value(2 * n), *value) << texts[n];
    EXPECT_EQ(added.to_value(2 * n + 1), *value) << texts[n];
  }
  for (std::size_t n = 0; n < texts.size(); ++n) {
    const std::size_t first = read.start(n);
    std::size_t past = first;
    tape_text(read, past);
    for (std::size_t i = first, j = added.start(2 * n + 1); i < past; ++i, ++j) {
      const Entry& a = read.entry(i);
      const Entry& b = added.entry(j);
      ASSERT_EQ(a.kind, b.kind) << texts[n] << " entry " << i - first;
      EXPECT_EQ(a.count, b.count) << texts[n] << " entry " << i - first;
      if (a.kind == Entry::Kind::String) {
        EXPECT_EQ(read.text(a), added.text(b)) << texts[n];
      } else if (a.kind == Entry::Kind::I64 || a.kind == Entry::Kind::U64 || a.kind == Entry::Kind::F64) {
        EXPECT_EQ(a.u64, b.u64) << texts[n];
      }
    }
  }
}

// Walking a tape in place: `skip` passes exactly one value, `find` gives the
// entry of the kept member of each key (none for a key not there), and a
// value copied onto another tape, or built from an entry, is the value
// reading its text gives.
TEST(ValueTape, SkipsFindsAndCopiesInPlace) {
  const std::vector<std::string> texts = {
      "null",
      "-7",
      R"("x\u00e9")",
      "[]",
      "{}",
      R"([1, [2, [3, {}]], "x", null])",
      R"({"b": 1, "a": 2, "a": [3, {"z": 1}]})",
      R"({"en": {"value": "v", "direction": "ltr"}, "de": {"value": "w", "direction": "ltr"}})",
      R"({"k": [1, {"z": 0, "y": {"q": 1, "p": 2}}], "": null, "j": {}})",
  };
  json::ValueTape tape;
  std::vector<json::Value> parsed;
  for (const std::string& t : texts) {
    auto v = json::parse(t);
    ASSERT_TRUE(v) << t;
    parsed.push_back(*v);
    tape.add_value(*v);
  }
  json::ValueTape copies;
  copies.add_value(json::Value("first"));
  for (std::size_t n = 0; n < texts.size(); ++n) {
    SCOPED_TRACE(texts[n]);
    const std::size_t at = tape.start(n);
    const std::size_t end = n + 1 < texts.size() ? tape.start(n + 1) : tape.skip(tape.start(n));
    EXPECT_EQ(tape.skip(at), end);
    EXPECT_EQ(tape.value_from(at), parsed[n]);
    const std::uint32_t copy = copies.add_copy(tape, at);
    EXPECT_EQ(copy, n + 1);
    EXPECT_EQ(copies.to_value(copy), parsed[n]);
    if (const json::Object* members = parsed[n].as_object()) {
      for (const json::Member& m : *members) {
        const std::size_t found = tape.find(at, m.key);
        ASSERT_NE(found, json::ValueTape::kNoEntry) << m.key;
        EXPECT_EQ(tape.value_from(found), m.value) << m.key;
        // Numbered where it stands, as a value of its own.
        EXPECT_EQ(tape.to_value(tape.refer(found)), m.value) << m.key;
      }
      EXPECT_EQ(tape.find(at, "absent"), json::ValueTape::kNoEntry);
    }
  }
  EXPECT_EQ(copies.to_value(0), json::Value("first"));

  // From every entry (a value, a key, a member's value, an item), `skip`
  // passes what a walk of the entries passes: on a tape read from the texts
  // (members reordered and the last of equal keys kept), one made from the
  // values, and the copies made of it.
  json::ValueTape read;
  for (const std::string& t : texts) add_text(read, t);
  for (const auto& [name, on] : {std::pair{"read", &read}, {"added", &tape}, {"copies", &copies}}) {
    std::size_t entries = on->start(on->size() - 1);
    tape_text(*on, entries);  // past the last value: all its entries
    for (std::size_t i = 0; i < entries; ++i) {
      std::size_t past = i;
      tape_text(*on, past);
      EXPECT_EQ(on->skip(i), past) << name << " entry " << i;
    }
  }
}

// A tape assigned from another takes its values and storage but stays bare
// or kept as it was: a kept tape hands its storage back to the thread when
// it ends (the thread's next tape starts with room), a bare one does not,
// whichever kind the tape its values came from was. Each case on a thread
// of its own, which keeps nothing yet.
TEST(ValueTape, AssignedTapeStaysBareOrKeptAsItWas) {
  struct Case {
    bool target_bare;
    bool source_bare;
  };
  const std::vector<Case> cases = {{false, true}, {true, false}, {false, false}, {true, true}};
  const auto make = [](bool bare) { return bare ? json::ValueTape(json::ValueTape::Bare{}) : json::ValueTape(); };
  for (const Case& c : cases) {
    const std::string name = std::string(c.target_bare ? "bare" : "kept") + " <- " + (c.source_bare ? "bare" : "kept");
    std::string read;
    std::size_t source_left = 1;
    bool next_has_room = false;
    std::thread([&] {
      const std::size_t fresh = json::ValueTape().held_bytes();
      {
        json::ValueTape target = make(c.target_bare);
        {
          json::ValueTape source = make(c.source_bare);
          add_text(source, R"([1,"text",{"b":2,"a":3}])");
          target = std::move(source);
          source_left = source.size();
        }
        std::size_t i = target.start(0);
        read = tape_text(target, i);
      }
      next_has_room = json::ValueTape().held_bytes() > fresh;
    }).join();
    EXPECT_EQ(read, R"([1,"text",{"a":3,"b":2}])") << name;
    EXPECT_EQ(source_left, 0u) << name;
    EXPECT_EQ(next_has_room, !c.target_bare) << name;
  }
}

// A kept tape's storage moved into another tape is handed back to the thread
// by the tape that holds it when it ends, whichever of the two ends first:
// the one moved from, holding nothing, leaves the thread's storage alone.
TEST(ValueTape, StorageMovedOnIsHandedBackByItsHolder) {
  for (const bool holder_ends_first : {true, false}) {
    bool next_has_room = false;
    std::thread([&] {
      const std::size_t fresh = json::ValueTape().held_bytes();
      std::optional<json::ValueTape> from(std::in_place);
      add_text(*from, R"([1,"text",{"b":2,"a":3}])");
      std::optional<json::ValueTape> holder(std::in_place, std::move(*from));
      (holder_ends_first ? holder : from).reset();
      (holder_ends_first ? from : holder).reset();
      next_has_room = json::ValueTape().held_bytes() > fresh;
    }).join();
    EXPECT_TRUE(next_has_room) << (holder_ends_first ? "holder ends first" : "moved-from ends first");
  }
}
