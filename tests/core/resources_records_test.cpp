// Resource records, related-resource cache entries and summaries: reading
// from text and from values, both writers, and the conversions between them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "resources/records/records.hpp"
#include "type_coercion/config.hpp"

namespace json = brintel::json;
using namespace brintel::resources;

namespace {

// A text that does not parse is recorded as a failure and the caller gets a default Value to go on
// with. EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and so
// cannot be used in a function that returns one.
json::Value parse(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// The result of reading `text` as T: its value written compactly, or "error: ".
template <class T>
std::string read_text(const std::string& text) {
  // The record is built straight from the text, so a refusal carries the line and column where the
  // reader stopped, and repeated keys are still there to be noticed.
  auto r = json::from_text<T>(text);
  return r ? json::to_string(json::to_value(*r)) : "error: " + r.error();
}

template <class T>
std::string read_value(const std::string& text) {
  auto r = json::from_value<T>(parse(text));
  return r ? json::to_string(json::to_value(*r)) : "error: " + r.error();
}

// The keys stand in alphabetical order, the order the value writer uses, and both optional members
// are present. The same text can therefore serve as input and as the expected output; reordering
// the keys would break the comparisons that reuse it.
const std::string kMeta = R"({"descriptors":{},"graph_id":"g","name":"n","resourceinstanceid":"r"})";

// Puts `rest` just before the closing brace, so it must be empty or begin with a comma:
// `,"tiles":[]` gives {"resourceinstance":{...},"tiles":[]}.
std::string resource(const std::string& rest) { return R"({"resourceinstance":)" + kMeta + rest + "}"; }

}  // namespace

// Runs one table through both readers, so a rule that holds for values must hold for text too.
// What is written back shows the defaults: an absent "metadata" becomes {}, while other optional
// members that were absent or null are left out, and unknown keys vanish.
TEST(ResourceRecords, ReadingAndWritingAsValue) {
  // `expected` is the value written back; an error is compared without the
  // text reader's position, which the value reader does not give.
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::string meta_out = kMeta;
  // Null means absent for "tiles", "__cache" and "__scopes", but is refused for "metadata".
  // "principaluser_id" must fit 32 signed bits: 2147483647 is kept, 2147483648 is an invalid
  // value, 1.5 an invalid type. Records may also be arrays in declaration order. A resource needs
  // at least its first two elements, so [meta,null] reads with the rest defaulted and [meta] fails
  // with length 1; its metadata needs ten, nulls included. Descriptors that are an object of
  // neither form, such as {"en":"A"}, read as empty, but a plain string is an error.
  const std::vector<Case> cases = {
      {resource(""), R"({"metadata":{},"resourceinstance":)" + meta_out + "}"},
      {R"({"resourceinstance":{"graph_id":"g","resourceinstanceid":"r"}})",
       R"({"metadata":{},"resourceinstance":{"graph_id":"g","resourceinstanceid":"r"}})"},
      {R"({"resourceinstance":{"descriptors":null,"graph_id":"g","name":null,"resourceinstanceid":"r"}})",
       R"({"metadata":{},"resourceinstance":{"graph_id":"g","resourceinstanceid":"r"}})"},
      {"{}", "error: missing field `resourceinstance`"},
      {R"({"resourceinstance":{}})", "error: missing field `graph_id`"},
      {R"({"resourceinstance":{"graph_id":"g"}})", "error: missing field `resourceinstanceid`"},
      {resource(R"(,"tiles":[])"), R"({"metadata":{},"resourceinstance":)" + meta_out + R"(,"tiles":[]})"},
      {resource(R"(,"tiles":null)"), R"({"metadata":{},"resourceinstance":)" + meta_out + "}"},
      {resource(R"(,"__cache":null,"__scopes":null)"), R"({"metadata":{},"resourceinstance":)" + meta_out + "}"},
      {resource(R"(,"__scopes":5,"__cache":{"t":{"b":1,"a":2}})"),
       R"({"__cache":{"t":{"a":2,"b":1}},"__scopes":5,"metadata":{},"resourceinstance":)" + meta_out + "}"},
      {resource(R"(,"__scopes":"x","tiles_loaded":false)"),
       R"({"__scopes":"x","metadata":{},"resourceinstance":)" + meta_out + R"(,"tiles_loaded":false})"},
      {resource(R"(,"metadata":{"b":"2","a":"1"})"),
       R"({"metadata":{"a":"1","b":"2"},"resourceinstance":)" + meta_out + "}"},
      {resource(R"(,"metadata":{"a":1})"), "error: invalid type: integer `1`, expected a string"},
      {resource(R"(,"metadata":null)"), "error: invalid type: null, expected a map"},
      {R"({"resourceinstance":{"graph_id":"g","resourceinstanceid":"r","principaluser_id":2147483647}})",
       R"({"metadata":{},"resourceinstance":{"graph_id":"g","principaluser_id":2147483647,"resourceinstanceid":"r"}})"},
      {R"({"resourceinstance":{"graph_id":"g","resourceinstanceid":"r","principaluser_id":-5}})",
       R"({"metadata":{},"resourceinstance":{"graph_id":"g","principaluser_id":-5,"resourceinstanceid":"r"}})"},
      {R"({"resourceinstance":{"graph_id":"g","resourceinstanceid":"r","principaluser_id":2147483648}})",
       "error: invalid value: integer `2147483648`, expected i32"},
      {R"({"resourceinstance":{"graph_id":"g","resourceinstanceid":"r","principaluser_id":1.5}})",
       "error: invalid type: floating point `1.5`, expected i32"},
      {R"({"x":1,"resourceinstance":{"graph_id":"g","y":[1],"resourceinstanceid":"r"}})",
       R"({"metadata":{},"resourceinstance":{"graph_id":"g","resourceinstanceid":"r"}})"},
      {R"({"resourceinstance":{"graph_id":5,"resourceinstanceid":"r"}})",
       "error: invalid type: integer `5`, expected a string"},
      {"[" + kMeta + ",null]", R"({"metadata":{},"resourceinstance":)" + meta_out + "}"},
      {"[" + kMeta + "]", "error: invalid length 1, expected struct StaticResource with 6 elements"},
      {"[" + kMeta + R"(,[],{"k":"v"},null,7,true])",
       R"({"__scopes":7,"metadata":{"k":"v"},"resourceinstance":)" + meta_out + R"(,"tiles":[],"tiles_loaded":true})"},
      {"5", "error: invalid type: integer `5`, expected struct StaticResource"},
      {R"({"resourceinstance":[null,"g",null,"r",null,null,null,null,null,null]})",
       R"({"metadata":{},"resourceinstance":{"graph_id":"g","resourceinstanceid":"r"}})"},
      {R"({"resourceinstance":[null,"g",null,"r"]})",
       "error: invalid length 4, expected struct StaticResourceMetadata with 10 elements"},
      // Descriptors in both forms; the language-keyed one is kept whole.
      {R"({"resourceinstance":{"descriptors":{"name":"A","x":1},"graph_id":"g","resourceinstanceid":"r"}})",
       R"({"metadata":{},"resourceinstance":{"descriptors":{"name":"A"},"graph_id":"g","resourceinstanceid":"r"}})"},
      {R"({"resourceinstance":{"descriptors":{"en":{"name":"A","map_popup":"P"},"de":{"name":"B"}},"graph_id":"g","resourceinstanceid":"r"}})",
       R"({"metadata":{},"resourceinstance":{"descriptors":{"de":{"name":"B"},"en":{"map_popup":"P","name":"A"}},"graph_id":"g","resourceinstanceid":"r"}})"},
      {R"({"resourceinstance":{"descriptors":{"en":"A"},"graph_id":"g","resourceinstanceid":"r"}})",
       R"({"metadata":{},"resourceinstance":{"descriptors":{},"graph_id":"g","resourceinstanceid":"r"}})"},
      {R"({"resourceinstance":{"descriptors":"A","graph_id":"g","resourceinstanceid":"r"}})",
       "error: invalid type: string \"A\", expected struct StaticResourceDescriptors"},
      // A tile that cannot be read fails its resource.
      {resource(R"(,"tiles":[{"data":{}}])"), "error: missing field `nodegroup_id`"},
  };
  for (const Case& c : cases) {
    // The rows share the assertions below, so the input is the only thing that tells which row
    // failed.
    SCOPED_TRACE(c.input);
    EXPECT_EQ(read_value<StaticResource>(c.input), c.expected);
    const std::string from_text = read_text<StaticResource>(c.input);
    // Results that were read start with "{", so the prefix alone tells the two kinds apart. The
    // inputs hold no line break, which fixes the line at 1; the column is left open because it
    // differs from row to row.
    if (c.expected.starts_with("error: "))
      EXPECT_TRUE(from_text.starts_with(c.expected + " at line 1 column ")) << from_text;
    else
      EXPECT_EQ(from_text, c.expected);
  }
}

// Covers what can be seen in text alone: repeated keys and characters after the end. Repeating a
// known field is an error, repeating an unknown one is ignored like the key itself, and in a free
// map such as "metadata" the last value wins, so "a":"1" then "a":"2" leaves "2".
TEST(ResourceRecords, TextOnlyRules) {
  struct Case {
    std::string input;
    // Compared as a prefix of the result, so an error may stop before its column number.
    std::string expected;
  };
  // Column 53 in the descriptors row is the closing quote of the second "name": the text up to the
  // opening brace of the descriptors takes 36 characters, `"name":"A",` brings it to 47, and the
  // repeated key fills 48 to 53. The duplicate is reported once its key is read, before its value.
  const std::vector<Case> cases = {
      {resource(R"(,"tiles":[],"tiles":[])"), "error: duplicate field `tiles` at line 1 column "},
      {resource(R"(,"x":1,"x":2)"), R"({"metadata":{},"resourceinstance":)" + kMeta + "}"},
      {resource(R"(,"metadata":{"a":"1","a":"2"})"), R"({"metadata":{"a":"2"},"resourceinstance":)" + kMeta + "}"},
      {R"({"resourceinstance":{"descriptors":{"name":"A","name":"B"},"graph_id":"g","resourceinstanceid":"r"}})",
       "error: duplicate field `name` at line 1 column 53"},
      {resource("") + " x", "error: trailing characters at line 1 column "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_TRUE(read_text<StaticResource>(c.input).starts_with(c.expected)) << read_text<StaticResource>(c.input);
  }
}

// The text writer and the value writer order members differently. Here the fields of a record
// follow their declaration, "resourceinstance" first and "tiles_loaded" last, while keys of free
// maps and of nested JSON values come out sorted.
TEST(ResourceRecords, CompactTextKeepsDeclarationOrder) {
  // The members are given in another order than the expected one at each level, so an output that
  // merely echoed the input would fail. The null inside "__cache" is data and must survive, unlike
  // a null optional field.
  const std::string input =
      R"({"tiles_loaded":true,"__scopes":[1],"__cache":{"b":1,"a":null},"metadata":{"z":"1","a":"2"},)"
      R"("tiles":[{"sortorder":1,"tileid":"t","resourceinstance_id":"r","nodegroup_id":"ng","data":{"n2":1,"n1":{"b":1,"a":2}}}],)"
      R"("resourceinstance":{"lastmodified":"m","createdtime":"c","graph_publication_id":"gp","legacyid":"l",)"
      R"("principaluser_id":3,"publication_id":"p","resourceinstanceid":"r","name":"n","graph_id":"g",)"
      R"("descriptors":{"slug":"s","description":"d","map_popup":"m","name":"n"}}})";
  // Read through a Value here and from text further down, so the final comparison also holds the
  // two readers to the same record.
  auto r = StaticResource::from_json_value(parse(input));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(
      json::to_text(*r),
      R"({"resourceinstance":{"descriptors":{"name":"n","map_popup":"m","description":"d","slug":"s"},)"
      R"("graph_id":"g","name":"n","resourceinstanceid":"r","publication_id":"p","principaluser_id":3,)"
      R"("legacyid":"l","graph_publication_id":"gp","createdtime":"c","lastmodified":"m"},)"
      R"("tiles":[{"data":{"n1":{"a":2,"b":1},"n2":1},"nodegroup_id":"ng","resourceinstance_id":"r","tileid":"t","sortorder":1}],)"
      R"("metadata":{"a":"2","z":"1"},"__cache":{"a":null,"b":1},"__scopes":[1],"tiles_loaded":true})");
  // The text reads back to the same record.
  auto again = json::from_text<StaticResource>(json::to_text(*r));
  ASSERT_TRUE(again) << again.error();
  // Compares the records themselves, which also catches a difference that writing them would hide.
  EXPECT_EQ(*again, *r);
}

// Flat descriptors answer for whichever language is current. Language-keyed ones are looked up by
// the current language and then by "en": with "en" and "de" present, "fr" gives the English "E",
// but with "de" alone it gives nothing rather than "D".
TEST(ResourceRecords, DescriptorTextFromEitherForm) {
  struct Case {
    std::string descriptors;
    std::string language;
    std::string descriptor;
    std::optional<std::string> expected;
  };
  // A value that is not a string, as in {"en":{"name":5}}, does not fail the reading of the
  // metadata; it only yields no text. Null descriptors behave as absent ones.
  const std::vector<Case> cases = {
      {R"({"name":"A","slug":"a"})", "de", "name", "A"},
      {R"({"name":"A"})", "en", "slug", std::nullopt},
      {R"({"en":{"name":"E"},"de":{"name":"D"}})", "de", "name", "D"},
      {R"({"en":{"name":"E"},"de":{"name":"D"}})", "fr", "name", "E"},
      {R"({"de":{"name":"D"}})", "fr", "name", std::nullopt},
      {R"({"en":{"name":5}})", "en", "name", std::nullopt},
      {R"({"de":{"description":"x"},"en":{"description":"y"}})", "de", "name", std::nullopt},
      {"null", "en", "name", std::nullopt},
  };
  // The current language lives outside this test and each row changes it, so it is remembered here
  // and put back after the last row for the tests that follow.
  const std::string saved = brintel::type_coercion::config::get_current_language();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.descriptors + " " + c.language + " " + c.descriptor);
    // Must come before the lookup, since descriptor_text() with one argument takes the language
    // from this setting. A refused language would leave the row running under the previous one,
    // hence ASSERT.
    ASSERT_TRUE(brintel::type_coercion::config::set_current_language(c.language));
    auto m = json::from_text<StaticResourceMetadata>(R"({"graph_id":"g","resourceinstanceid":"r","descriptors":)" +
                                                     c.descriptors + "}");
    ASSERT_TRUE(m) << m.error();
    // A null pointer means there is no text. The last check of the loop compares pointers, not
    // characters, so both overloads must return the address of the same string, or both null.
    const std::string* t = m->descriptor_text(c.descriptor);
    // Turned into an optional so that the characters are compared and a null pointer matches
    // nullopt without being dereferenced.
    EXPECT_EQ(t ? std::optional<std::string>(*t) : std::nullopt, c.expected);
    // The same text when the language is read once for several descriptors.
    EXPECT_EQ(m->descriptor_text(c.descriptor, m->descriptor_language()), t);
  }
  ASSERT_TRUE(brintel::type_coercion::config::set_current_language(saved));
}

// Unlike the optional fields of resource records, which are left out when absent, "node_alias"
// stays in the output as null, so the written object has the same four keys either way.
TEST(ResourceRecords, UnknownReferenceWritesAbsentAliasAsNull) {
  // Filled by position: source resource, node id, alias, referenced id. The first, second and last
  // are plain strings, so swapping them would still compile; the distinct letters make the output
  // show it.
  UnknownReference u{"s", "n", std::nullopt, "x"};
  EXPECT_EQ(json::to_string(json::to_value(u)),
            R"({"node_alias":null,"node_id":"n","referenced_id":"x","source_resource_id":"s"})");
  u.node_alias = "a";
  EXPECT_EQ(json::to_string(json::to_value(u)),
            R"({"node_alias":"a","node_id":"n","referenced_id":"x","source_resource_id":"s"})");
}

// Nothing in the input names the variant, so the shape decides. The single entry is preferred when
// both fit: a row with complete single fields and an empty "_" reads as single and loses the "_".
// With a numeric "id" the single form fails, and the same "_" makes it a list that drops the other
// members.
TEST(CacheEntries, ReadingByShape) {
  const std::string a = R"({"datatype":"resource-instance","id":"1","type":"T","graphId":"g"})";
  const std::string b = R"({"datatype":"x","id":"2","type":"T","graphId":"g","title":"B"})";
  struct Case {
    std::string input;
    std::string expected;  // "single: ", "list: " or the error
  };
  // Failures of both variants collapse into this one text, so it does not say which field was
  // wrong.
  const std::string no_match = "data did not match any variant of untagged enum CacheEntry";
  // A single entry needs "datatype", "id", "type" and "graphId"; a list needs "datatype" and "_".
  // One bad member, here one without "graphId", refuses the whole list. As arrays the two are told
  // apart by length and element types: seven elements for a single entry, three for a list, while
  // six match neither.
  const std::vector<Case> cases = {
      {a, "single: " + std::string(R"({"datatype":"resource-instance","graphId":"g","id":"1","type":"T"})")},
      {R"({"datatype":"resource-instance-list","id":"1","type":"T","graphId":"g","_":[],"title":"t","meta":{"m":[1]},"descriptors":{"slug":"s"}})",
       "single: " +
           std::string(
               R"({"datatype":"resource-instance-list","descriptors":{"slug":"s"},"graphId":"g","id":"1","meta":{"m":[1]},"title":"t","type":"T"})")},
      {R"({"datatype":"l","_":[)" + a + "," + b + "]}",
       "list: " + std::string(R"({"_":[{"datatype":"resource-instance","graphId":"g","id":"1","type":"T"},)"
                              R"({"datatype":"x","graphId":"g","id":"2","title":"B","type":"T"}],"datatype":"l"})")},
      {R"({"datatype":"l","_":[],"meta":{"a":null}})", R"(list: {"_":[],"datatype":"l","meta":{"a":null}})"},
      {R"({"datatype":"l","_":[{"datatype":"x","id":"2","type":"T"}]})", no_match},
      {R"({"datatype":"resource-instance","id":1,"type":"T","graphId":"g"})", no_match},
      {R"({"datatype":"resource-instance","id":1,"type":"T","graphId":"g","_":[]})",
       R"(list: {"_":[],"datatype":"resource-instance"})"},
      {R"(["d","1","T","g",null,null,null])", R"(single: {"datatype":"d","graphId":"g","id":"1","type":"T"})"},
      {R"(["d","1","T","g",null,null])", no_match},
      {R"(["d",[],null])", R"(list: {"_":[],"datatype":"d"})"},
      {R"({"datatype":"d","id":"1","type":"T","graphId":"g","meta":[]})", no_match},
      {"null", no_match},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto e = cache_entry_from_value(parse(c.input));
    std::string got;
    // The variant may be inspected only after a successful read. The prefix is added because the
    // written JSON alone would not prove which alternative was chosen.
    if (!e)
      got = e.error();
    else
      got = std::string(std::holds_alternative<RelatedResourceEntry>(*e) ? "single: " : "list: ") +
            json::to_string(cache_entry_to_value(*e));
    EXPECT_EQ(got, c.expected);
  }
}

// Compares whole messages, columns included. A missing field is noticed at the closing brace,
// character 41 of its row; a number out of range at its last digit, 82; a repeated key at its
// closing quote, 58; a short array at its closing bracket, 13.
TEST(Summaries, ReadingFromText) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {R"({"resourceinstanceid":"r","graph_id":"g","name":"n"})",
       R"({"graph_id":"g","metadata":{},"name":"n","resourceinstanceid":"r"})"},
      {R"({"resourceinstanceid":"r","graph_id":"g","name":"n","descriptors":{"name":"x"},"metadata":{"k":"v"},"legacyid":"l"})",
       R"({"descriptors":{"name":"x"},"graph_id":"g","legacyid":"l","metadata":{"k":"v"},"name":"n","resourceinstanceid":"r"})"},
      {R"(["r","g","n"])",
       "error: invalid length 3, expected struct StaticResourceSummary with 11 elements at line 1 column 13"},
      {R"({"resourceinstanceid":"r","graph_id":"g"})", "error: missing field `name` at line 1 column 41"},
      {R"({"resourceinstanceid":"r","graph_id":"g","name":"n","principaluser_id":-2147483649})",
       "error: invalid value: integer `-2147483649`, expected i32 at line 1 column 82"},
      {R"({"resourceinstanceid":"r","graph_id":"g","name":"n","name":"m"})",
       "error: duplicate field `name` at line 1 column 58"},
      {R"("x")", "error: invalid type: string \"x\", expected struct StaticResourceSummary at line 1 column 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(read_text<StaticResourceSummary>(c.input), c.expected);
  }
}

TEST(Summaries, Conversions) {
  // Has a name and an empty but present descriptors object, so the expected texts show
  // "descriptors":{} being carried over. Its tiles, cache and loaded flag have no place in a
  // summary and must disappear.
  auto full = StaticResource::from_json_value(parse(
      R"({"resourceinstance":{"descriptors":{},"graph_id":"g","name":"N","resourceinstanceid":"r","legacyid":"l",)"
      R"("createdtime":"c"},"tiles":[],"metadata":{"k":"v"},"__cache":{},"tiles_loaded":true})"));
  ASSERT_TRUE(full) << full.error();
  // Has neither name nor descriptors, to tell an absent name from the empty one of `stored` below.
  auto bare =
      StaticResource::from_json_value(parse(R"({"resourceinstance":{"graph_id":"g","resourceinstanceid":"q"}})"));
  ASSERT_TRUE(bare) << bare.error();
  auto stored = json::from_text<StaticResourceSummary>(R"({"resourceinstanceid":"s","graph_id":"h","name":""})");
  ASSERT_TRUE(stored) << stored.error();

  // The conversions run while the table is being built and dereference the three results above, so
  // those must have passed their ASSERTs first.
  struct Case {
    const char* what;
    json::Value got;
    std::string expected;
  };
  // An absent name becomes "" in a summary, which requires one, but leaves "title" out of an
  // entry; a name that is present and empty gives "title":"". Without a class name the entry's
  // "type" falls back to the graph id, hence "type":"g". Going from an entry to a summary, "id"
  // becomes "resourceinstanceid", a missing title becomes "", and type and datatype are dropped.
  const std::vector<Case> cases = {
      {"summary of a full resource", json::to_value(to_summary(ResourceEntry(*full))),
       R"({"createdtime":"c","descriptors":{},"graph_id":"g","legacyid":"l","metadata":{"k":"v"},"name":"N","resourceinstanceid":"r"})"},
      {"summary of a resource without name or descriptors", json::to_value(bare->to_summary()),
       R"({"graph_id":"g","metadata":{},"name":"","resourceinstanceid":"q"})"},
      {"summary of a summary", json::to_value(to_summary(ResourceEntry(*stored))),
       R"({"graph_id":"h","metadata":{},"name":"","resourceinstanceid":"s"})"},
      {"entry of a full resource, no class name",
       json::to_value(RelatedResourceEntry::from_resource_entry(ResourceEntry(*full), std::nullopt)),
       R"({"datatype":"resource-instance","descriptors":{},"graphId":"g","id":"r","title":"N","type":"g"})"},
      {"entry of a summary with a class name",
       json::to_value(RelatedResourceEntry::from_resource_entry(ResourceEntry(*stored), "Person")),
       R"({"datatype":"resource-instance","graphId":"h","id":"s","title":"","type":"Person"})"},
      {"entry of a resource without name",
       json::to_value(RelatedResourceEntry::from_resource_entry(ResourceEntry(*bare), std::nullopt)),
       R"({"datatype":"resource-instance","graphId":"g","id":"q","type":"g"})"},
      {"summary from an entry without title",
       json::to_value(StaticResourceSummary::from(RelatedResourceEntry{"d", "i", "T", "g", std::nullopt, {}, {}})),
       R"({"graph_id":"g","metadata":{},"name":"","resourceinstanceid":"i"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(json::to_string(c.got), c.expected) << c.what;
}
