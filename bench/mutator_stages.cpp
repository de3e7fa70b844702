// Where the time of an empty mutation batch goes, on the graph files named on
// the command line, against the least that any reader keeping the records a
// batch leaves alone as checked spans of the input would still do:
//   read     the typed read of the graph into its records (read_batch_graph)
//   scan     the reader's syntax-only skip of the whole text: every byte a
//            checked span is made of passes through it at least
//   check    the same skip with every value checked as read_value checks it
//   compact  the whole text rewritten compact with sorted keys: the least a
//            record costs on output when its bytes are not already the
//            writer's (a pretty-printed export, keys in another order)
//   write    the compact text of the read graph (the batch's output)
//   batch    read, an empty batch and write, as the engine's typed road
//   kept     an empty batch as apply_mutations_from_json runs it
//            (write_batch_from_json), each call given the text the one
//            before wrote: on the written layout the lists are copied from
//            the thread's kept text; on the given layout only the first
//            call of a chain reads typed, so it is timed alone (a fresh
//            chain each round)
// Each file is timed twice: as given, and as the batch writes it (its own
// output read back), the one layout whose untouched records the writer would
// copy byte for byte.
//
// Usage: mutator_stages <graph.json>... [--repeat N]
// Prints milliseconds per stage (best of N) for each file and layout.
#include <cstdio>
#include <string>
#include <vector>

#include "bench_util.hpp"
#include "graph_mutator/engine.hpp"
#include "graph_mutator/written_batch.hpp"
#include "json/reader.hpp"
#include "json/record.hpp"

namespace {

using brintel::bench::best_ms;
using brintel::bench::slurp;
namespace gm = brintel::graph_mutator;
namespace json = brintel::json;

constexpr const char* kEmptyBatch = R"({"mutations": []})";

// The compact text of the graph after an empty batch into `out` (left
// empty on failure), whose room is kept from one call to the next as the
// binding keeps its output buffer.
void batch_output(const std::string& text, std::string& out) {
  out.clear();
  auto graph = gm::read_batch_graph(text);
  if (!graph) return;
  auto result =
      gm::apply_mutations_from_json_with_extensions(std::move(*graph), kEmptyBatch, nullptr, gm::ResultIndices::skip);
  if (!result) return;
  json::write_to(out, *result);
  gm::keep_list_room(*result);
}

void stages(const char* label, const std::string& text, int repeat) {
  std::string out;
  const double read = best_ms(repeat, [&] {
    auto graph = gm::read_batch_graph(text);
    if (graph) gm::keep_list_room(*graph);
  });
  const double scan = best_ms(repeat, [&] {
    json::Reader r(text);
    r.skip_value();
    r.finish();
  });
  const double check = best_ms(repeat, [&] {
    json::Reader r(text);
    r.check_skipped_values();
    r.skip_value();
    r.finish();
  });
  const double compact = best_ms(repeat, [&] {
    out.clear();
    json::Reader r(text);
    r.read_compact(out);
  });
  auto graph = gm::read_batch_graph(text);
  if (!graph) {
    std::printf("%-10s unreadable: %s\n", label, graph.error().c_str());
    return;
  }
  const double write = best_ms(repeat, [&] {
    out.clear();
    json::write_to(out, *graph);
  });
  const double batch = best_ms(repeat, [&] { batch_output(text, out); });
  // Each call given what the one before wrote (the written layout), or the
  // text as given to a thread that kept nothing.
  const bool chained = std::string_view(label) == "written";
  std::string given = text;
  if (!chained) gm::forget_written_batch();
  const double kept = best_ms(repeat, [&] {
    out.clear();
    if (!chained) gm::forget_written_batch();
    // The text copied out as the binding copies it into a str.
    auto written = gm::write_batch_from_json(given, kEmptyBatch, out);
    if (written && chained) given.assign(written->text);
  });
  std::printf("%-10s %9zu %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f\n", label, text.size(), read, scan, check, compact,
              write, batch, kept);
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 50;
  const std::vector<const char*> files = brintel::bench::files_and_repeat(argc, argv, repeat);
  std::printf("%-10s %9s %8s %8s %8s %8s %8s %8s %8s\n", "layout", "bytes", "read", "scan", "check", "compact", "write",
              "batch", "kept");
  for (const char* path : files) {
    std::printf("%s\n", path);
    const std::string text = slurp(path);
    stages("given", text, repeat);
    std::string written;
    batch_output(text, written);
    if (!written.empty()) stages("written", written, repeat);
  }
}
