#include "graph_mutator/instructions/csv_instructions.hpp"

#include <csv.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>
#include <optional>
#include <utility>

#include "json/reader.hpp"
#include "text/unicode.hpp"

namespace brintel::graph_mutator {

namespace {

// One CSV record: its fields and the line (of the original text, from 1) on
// which it ends.
struct Record {
  std::vector<std::string> fields;
  std::size_t line = 0;
};

// The records of the text, or the first failure with its line. Records are
// collected in full first; which failure is reported is decided by the caller.
struct Records {
  std::vector<Record> records;
  std::optional<std::string> failure;  // after the last record collected
};

// The lines that stay after comment removal, each with its line number; a CR
// before a LF belongs to the line end.
std::vector<std::pair<std::string_view, std::size_t>> uncommented_lines(std::string_view text) {
  std::vector<std::pair<std::string_view, std::size_t>> lines;
  std::size_t number = 0;
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = text.find('\n', at);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    ++number;
    if (!text::trim(line).starts_with('#')) lines.emplace_back(line, number);
    if (last) break;
    at = end + 1;
  }
  return lines;
}

// Reads the remaining lines, joined by LF, as CSV.
class CsvReader {
 public:
  Records read(std::string_view text) {
    csv_parser parser;
    // Strict: a quote inside an unquoted field, text after a closing quote and
    // a quoted field left open at the end are refused rather than guessed at.
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) throw std::bad_alloc();
    // No blanks are trimmed from fields.
    csv_set_space_func(&parser, [](unsigned char) { return 0; });
    csv_set_realloc_func(&parser, &csv_field_buffer::resize);
    csv_set_free_func(&parser, &csv_field_buffer::release);
    const auto lines = uncommented_lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      line_ = lines[i].second;
      if (!feed(parser, lines[i].first) || (i + 1 < lines.size() && !feed(parser, "\n"))) break;
    }
    if (!out_.failure && !out_of_memory_ && csv_fini(&parser, &CsvReader::on_field, &CsvReader::on_record, this) != 0 &&
        !ran_out(parser))
      out_.failure = csv_error(&parser) == CSV_EPARSE ? std::string("unterminated quoted field at the end")
                                                      : std::string(csv_strerror(csv_error(&parser)));
    csv_free(&parser);
    if (out_of_memory_) throw std::bad_alloc();
    return std::move(out_);
  }

 private:
  bool feed(csv_parser& parser, std::string_view bytes) {
    if (csv_parse(&parser, bytes.data(), bytes.size(), &CsvReader::on_field, &CsvReader::on_record, this) ==
        bytes.size())
      return true;
    if (ran_out(parser)) return false;
    out_.failure = csv_error(&parser) == CSV_EPARSE ? "misplaced quote at line " + std::to_string(line_)
                                                    : std::string(csv_strerror(csv_error(&parser)));
    return false;
  }

  // Whether the parser stopped because a field buffer could not grow: the
  // process out of memory, thrown once the parser is freed, never a message.
  bool ran_out(csv_parser& parser) {
    if (csv_error(&parser) == CSV_ENOMEM) out_of_memory_ = true;
    return out_of_memory_;
  }

  // Called from C: nothing may be thrown through it. A failed allocation is
  // remembered and reported once the parser returns.
  static void on_field(void* data, std::size_t size, void* self) noexcept {
    auto* r = static_cast<CsvReader*>(self);
    try {
      r->current_.emplace_back(static_cast<const char*>(data), size);
    } catch (...) {
      r->out_of_memory_ = true;
    }
  }
  static void on_record(int, void* self) noexcept {
    auto* r = static_cast<CsvReader*>(self);
    try {
      r->out_.records.push_back(Record{std::move(r->current_), r->line_});
    } catch (...) {
      r->out_of_memory_ = true;
    }
    r->current_.clear();
  }

  Records out_;
  std::vector<std::string> current_;
  std::size_t line_ = 0;
  bool out_of_memory_ = false;
};

std::size_t column_of(const std::vector<std::string>& header, std::string_view name) {
  for (std::size_t i = 0; i < header.size(); ++i)
    if (header[i] == name) return i;
  return header.size();
}

json::Value cell_value(const std::string& cell) {
  if (auto v = json::parse(cell)) return std::move(*v);
  return json::Value(cell);
}

}  // namespace

namespace csv_field_buffer {

namespace {
// Sits in front of each buffer; aligned so the buffer is too.
struct alignas(std::max_align_t) Header {
  std::size_t capacity;
};
constexpr std::size_t kMaxCapacity = std::numeric_limits<std::size_t>::max() - sizeof(Header);

Header* header_of(const void* buffer) { return static_cast<Header*>(const_cast<void*>(buffer)) - 1; }
}  // namespace

void* resize(void* buffer, std::size_t size) noexcept {
  Header* h = buffer ? header_of(buffer) : nullptr;
  if (h && size <= h->capacity) return buffer;
  if (size > kMaxCapacity) return nullptr;
  const std::size_t doubled = h && h->capacity <= kMaxCapacity / 2 ? 2 * h->capacity : kMaxCapacity;
  std::size_t capacity = h ? std::max(size, doubled) : size;
  void* p = std::realloc(h, sizeof(Header) + capacity);
  if (!p && capacity > size) p = std::realloc(h, sizeof(Header) + (capacity = size));
  if (!p) return nullptr;
  h = static_cast<Header*>(p);
  h->capacity = capacity;
  return h + 1;
}

void release(void* buffer) noexcept {
  if (buffer) std::free(header_of(buffer));
}

std::size_t capacity(const void* buffer) noexcept { return buffer ? header_of(buffer)->capacity : 0; }

}  // namespace csv_field_buffer

std::expected<std::vector<GraphInstruction>, std::string> parse_instructions_from_csv(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  Records csv = CsvReader().read(text);
  if (csv.records.empty() && csv.failure) return std::unexpected("Failed to parse CSV headers: " + *csv.failure);
  const std::vector<std::string> header = csv.records.empty() ? std::vector<std::string>{} : csv.records[0].fields;

  std::vector<std::pair<std::size_t, std::string>> params;
  for (std::size_t i = 0; i < header.size(); ++i)
    if (header[i].starts_with("params.")) params.emplace_back(i, header[i].substr(7));
  const std::size_t action = column_of(header, "action");
  if (action == header.size()) return std::unexpected("CSV missing 'action' column");
  const std::size_t subject = column_of(header, "subject");
  if (subject == header.size()) return std::unexpected("CSV missing 'subject' column");
  const std::size_t object = column_of(header, "object");
  if (object == header.size()) return std::unexpected("CSV missing 'object' column");

  std::vector<GraphInstruction> out;
  for (std::size_t r = 1; r < csv.records.size(); ++r) {
    Record& row = csv.records[r];
    if (row.fields.size() != header.size())
      return std::unexpected("Failed to parse CSV row: line " + std::to_string(row.line) + ": found " +
                             std::to_string(row.fields.size()) + " fields, but the header has " +
                             std::to_string(header.size()));
    if (row.fields[action].empty() || row.fields[action].starts_with('#')) continue;
    GraphInstruction in;
    for (const auto& [column, key] : params)
      if (!row.fields[column].empty()) in.params.insert_or_assign(key, cell_value(row.fields[column]));
    in.action = std::move(row.fields[action]);
    in.subject = std::move(row.fields[subject]);
    in.object = std::move(row.fields[object]);
    out.push_back(std::move(in));
  }
  if (csv.failure) return std::unexpected("Failed to parse CSV row: " + *csv.failure);
  return out;
}

}  // namespace brintel::graph_mutator
