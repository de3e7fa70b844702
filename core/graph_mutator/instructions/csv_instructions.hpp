// Graph-building instructions written as a spreadsheet: one instruction per
// CSV row, with the columns "action", "subject", "object" and any number of
// "params.<key>" columns.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "graph_mutator/instructions/instructions.hpp"

namespace brintel::graph_mutator {

// Reads the whole CSV text (UTF-8; a byte-order mark at its start is
// dropped). Lines whose first non-blank character is '#' are removed before
// anything else, then the dialect is: fields separated by ',', optionally in
// double quotes (a doubled quote is one quote; separators and line breaks
// inside are text), records ending at LF, CR or CR LF, blank lines skipped,
// fields never trimmed, the first record the header, every later record as
// many fields as the header. A row whose action is empty or begins with '#'
// is skipped. A parameter cell that reads as JSON (blanks around it allowed)
// becomes that value, any other a JSON string; an empty cell adds nothing.
// Only reads: actions and parameters are checked when the instructions are
// applied. The first failure ends the call with its message.
[[nodiscard]] std::expected<std::vector<GraphInstruction>, std::string> parse_instructions_from_csv(
    std::string_view text);

// The buffer the CSV reader gathers a field in. The reader asks for a fixed
// block (128 bytes) more each time a field outgrows its buffer; `resize`
// answers with at least double the old capacity instead, so that a field of
// n bytes costs O(n) copying whatever the C library's realloc does.
namespace csv_field_buffer {
// A buffer of at least `size` bytes holding the contents of `buffer` (null:
// none yet), or null with `buffer` untouched when memory runs out; realloc's
// contract, as the reader expects.
void* resize(void* buffer, std::size_t size) noexcept;
void release(void* buffer) noexcept;
// The bytes `buffer` holds room for.
std::size_t capacity(const void* buffer) noexcept;
}  // namespace csv_field_buffer

}  // namespace brintel::graph_mutator
