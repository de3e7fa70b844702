// Graph-building instructions written as a spreadsheet: one instruction per
// CSV row, with the columns "action", "subject", "object" and any number of
// "params.<key>" columns.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "graph_mutator/instructions.hpp"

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

}  // namespace brintel::graph_mutator
