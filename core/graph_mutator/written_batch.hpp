// A mutation batch from graph text to the compact text of its result, for
// callers that hand the text on (the Python function returns it as a str).
//
// Each thread keeps the last text it wrote here, with where its record lists
// (nodes, nodegroups, edges, cards, card-node-widget bindings) stand in it.
// When a batch is given that very text back (one batch's result feeding the
// next) and its mutations leave some of those lists alone, the lists it
// leaves alone are neither read nor written again: their bytes are copied
// from the kept text. They are the writer's own output, so the copy is what
// reading and writing them would give; the rest of the graph and the lists
// the batch does use are read as any graph is. Any other text takes the
// typed road: the graph read whole, the batch, the result written.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace brintel::graph_mutator {

// Why a written batch gave no text.
struct WrittenBatchFailure {
  enum class Step {
    batch,  // the graph or the request did not read, or a mutation failed
    write,  // the writer ran out of stack (the message of util::StackExhausted)
  };
  Step step = Step::batch;
  std::string message;
};

// The road a written batch took.
enum class BatchRoad {
  typed,  // the graph read whole
  kept,   // lists copied from the thread's kept text
};

// The text a batch wrote, and the road it took.
struct WrittenBatch {
  std::string_view text;
  BatchRoad road = BatchRoad::typed;
};

// Reads `graph_json` as StaticGraph::from_json_string does (its message on
// failure), applies the request in `mutations_json` as
// apply_mutations_from_json does (no extension mutations; its message on
// failure) and writes the result's compact text. The text becomes the
// thread's kept text (no copy is made: `scratch`, whose contents are
// replaced, trades buffers with the kept text), or stays in `scratch` when
// it is larger than the thread keeps; it is valid until the thread's next
// call here or a change of `scratch`. On the calling thread only.
[[nodiscard]] std::expected<WrittenBatch, WrittenBatchFailure> write_batch_from_json(std::string_view graph_json,
                                                                                     std::string_view mutations_json,
                                                                                     std::string& scratch);

// The same, always by the typed road, the text appended to `out` and the
// kept text left alone: the reference the kept road is tested against.
[[nodiscard]] std::expected<WrittenBatch, WrittenBatchFailure> write_batch_from_json_typed(
    std::string_view graph_json, std::string_view mutations_json, std::string& out);

// Whether `text` is the thread's kept text: a batch given it back copies
// the lists its mutations leave alone.
[[nodiscard]] bool is_kept_batch_text(std::string_view text) noexcept;
// Forgets the thread's kept text (its room is kept).
void forget_written_batch() noexcept;

}  // namespace brintel::graph_mutator
