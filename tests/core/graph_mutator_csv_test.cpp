// Graph-building instructions read from CSV text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graph_mutator/instructions/csv_instructions.hpp"
#include "json/reader.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"

namespace gm = brintel::graph_mutator;
namespace json = brintel::json;

namespace {

// The instructions as one JSON text, or "error: <message>".
std::string read(std::string_view csv) {
  // Success and failure both become one string, so a table case needs a single comparison, and an
  // unexpected error shows its message in the test output.
  auto r = gm::parse_instructions_from_csv(csv);
  return r ? json::to_text(*r) : "error: " + r.error();
}

// The instructions written as JSON objects, in the reader's field order.
std::string instructions(std::string_view json_text) {
  // The expected text is read into instructions and written again by the same writer as the
  // result, so its spacing and line breaks do not matter.
  auto v = json::from_text<std::vector<gm::GraphInstruction>>(json_text);
  EXPECT_TRUE(v) << v.error();
  // An unreadable expectation has already been recorded as a failure; the empty string just lets
  // the test go on, and it cannot match a result, which is at least "[]".
  return v ? json::to_text(*v) : "";
}

}  // namespace

// Lines whose first non-blank character is # are dropped from the raw text before quotes are
// looked at. A quoted "#c" passes that step, but its row is then skipped because the action starts
// with #, as is a row with an empty action. " #kept" starts with a space and stays.
TEST(CsvInstructions, Rows) {
  struct Case {
    const char* name;
    // The byte-order mark below is a literal of its own: written together, the hex escape \xBF
    // would also take in the "ac" of "action".
    std::string csv;
    const char* expected;  // instructions as JSON
  };
  // A parameter cell that reads as JSON becomes that value, so " true " gives true, and other text
  // stays a string. An empty cell adds no parameter: with two columns for k, the cells 1 and 2
  // give 2, but 3 and an empty cell give 3. An empty object cell is left out, while an empty
  // subject stays as "". Column names are matched with case, so Action is an extra column.
  const Case cases[] = {
      {"plain", "action,subject,object\ncreate_model,m,\nadd_node,,x\n",
       R"([{"action": "create_model", "subject": "m"}, {"action": "add_node", "subject": "", "object": "x"}])"},
      {"byte-order mark and CR LF",
       "\xEF\xBB\xBF"
       "action,subject,object\r\nadd_node,m,x\r\n",
       R"([{"action": "add_node", "subject": "m", "object": "x"}])"},
      {"CR alone ends a record", "action,subject,object\radd_node,m,x",
       R"([{"action": "add_node", "subject": "m", "object": "x"}])"},
      {"columns in any order, extra ones ignored", "x,object,Action,subject,action\n1,o,A,s,a\n",
       R"([{"action": "a", "subject": "s", "object": "o"}])"},
      {"comment lines and blank lines", "# intro\n  # indented\naction,subject,object\n\n#x,y,z\nadd_node,m,x\n\n",
       R"([{"action": "add_node", "subject": "m", "object": "x"}])"},
      {"skipped actions", "action,subject,object\n,m,x\n\"#c\",m,x\n\" #kept\",m,x\n",
       R"([{"action": " #kept", "subject": "m", "object": "x"}])"},
      {"fields are not trimmed", "action,subject,object\n add , m ,\"x \"\n",
       R"([{"action": " add ", "subject": " m ", "object": "x "}])"},
      {"quotes", "action,subject,object\n\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\"\n",
       R"([{"action": "a,b", "subject": "say \"hi\"", "object": "two\nlines"}])"},
      // The second line of the quoted field is a comment line to the first step.
      {"comment inside a quoted field", "action,subject,object\nadd,\"a\n  # gone\nb\",x\n",
       R"([{"action": "add", "subject": "a\nb", "object": "x"}])"},
      {"parameter cells",
       "action,subject,object,params.n,params.t,params.f,params.z,params.a,params.o,params.s,params.e,params.\n"
       "a,s,o,1.5, true ,false,null,[1],\"{\"\"k\"\": 2}\",plain,,empty key\n",
       R"([{"action": "a", "subject": "s", "object": "o", "params": {"n": 1.5, "t": true, "f": false, "z": null,
            "a": [1], "o": {"k": 2}, "s": "plain", "": "empty key"}}])"},
      {"the right-hand column of one key wins", "action,subject,object,params.k,params.k\na,s,o,1,2\nb,s,o,3,\n",
       R"([{"action": "a", "subject": "s", "object": "o", "params": {"k": 2}},
           {"action": "b", "subject": "s", "object": "o", "params": {"k": 3}}])"},
      {"header only", "action,subject,object", "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read(c.csv), instructions(c.expected));
  }
}

// One bad row fails the whole read; the good rows before it are not returned.
TEST(CsvInstructions, Failures) {
  struct Case {
    const char* name;
    std::string csv;
    const char* message;
  };
  const Case cases[] = {
      {"empty", "", "CSV missing 'action' column"},
      {"only comments", "# nothing\n", "CSV missing 'action' column"},
      {"capital header", "Action,subject,object\n", "CSV missing 'action' column"},
      {"no subject", "action,object\n", "CSV missing 'subject' column"},
      {"no object", "action,subject,params.x\n", "CSV missing 'object' column"},
      {"header unterminated", "action,subject,\"object\n",
       "Failed to parse CSV headers: unterminated quoted field at the end"},
      {"quote in an unquoted header field", "action,sub\"ject,object\n",
       "Failed to parse CSV headers: misplaced quote at line 1"},
      {"a field too many", "action,subject,object\na,s,o\nb,s,o,x\n",
       "Failed to parse CSV row: line 3: found 4 fields, but the header has 3"},
      {"too few, even on a skipped row", "action,subject,object\n\n#comment\n,s\n",
       "Failed to parse CSV row: line 4: found 2 fields, but the header has 3"},
      {"missing column comes first", "subject,object\na,b,c\n", "CSV missing 'action' column"},
      {"unterminated quote", "action,subject,object\na,s,\"o\nb,s,o\n",
       "Failed to parse CSV row: unterminated quoted field at the end"},
      {"text after a closing quote", "action,subject,object\na,s,o\n\n\"a\"b,s,o\n",
       "Failed to parse CSV row: misplaced quote at line 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read(c.csv), std::string("error: ") + c.message);
  }
}

// The field buffer grows geometrically: asked for 128 bytes more at a time,
// as the CSV reader asks, up to 4 MB, it moves a number of times that grows
// with the logarithm of the size (a fixed step would move 32,768 times), and
// it keeps its contents each time.
TEST(CsvInstructions, FieldBufferGrowsGeometrically) {
  namespace buffer = gm::csv_field_buffer;
  // Null stands for a buffer not yet allocated; capacity, resize and release all have to take it.
  void* b = nullptr;
  std::size_t growths = 0;
  for (std::size_t size = 128; size <= (std::size_t{4} << 20); size += 128) {
    const std::size_t old_capacity = buffer::capacity(b);
    void* next = buffer::resize(b, size);
    ASSERT_NE(next, nullptr);
    if (buffer::capacity(next) != old_capacity) {
      ++growths;
      // Checked only when the capacity changes: a move must at least double it, which is what
      // keeps the number of moves logarithmic.
      EXPECT_GE(buffer::capacity(next), std::max(size, 2 * old_capacity));
    }
    EXPECT_GE(buffer::capacity(next), size);
    if (b) {
      // Index size - 129 is the last byte of the previous size. At size 256 that is byte 127,
      // which the pass before set to 1. Both sides are cut to a byte, so the count may wrap.
      EXPECT_EQ(static_cast<unsigned char*>(next)[size - 129], static_cast<unsigned char>(size / 128 - 1));
    }
    // The old pointer may be invalid after a resize, so the new one is taken over before the next
    // write.
    b = next;
    static_cast<unsigned char*>(b)[size - 1] = static_cast<unsigned char>(size / 128);
  }
  // Doubling from 128 bytes to 4 MB passes through 16 capacities, 2^7 to 2^22.
  EXPECT_LE(growths, 16u);
  EXPECT_EQ(buffer::resize(b, std::size_t(-1)), nullptr);  // too large: refused, the buffer stays
  // Byte 127 was written on the first pass, so it has come through all the moves and the refused
  // request.
  EXPECT_EQ(static_cast<unsigned char*>(b)[127], 1);
  buffer::release(b);
  buffer::release(nullptr);
  // A field of several megabytes reads whole.
  const std::string big(3 << 20, 'x');
  // The field is quoted and holds no line break, so it must come back as a single action of full
  // length.
  auto r = gm::parse_instructions_from_csv("action,subject,object\n\"" + big + "\",s,o\n");
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].action, big);
}
