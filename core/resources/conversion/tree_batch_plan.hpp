// The decisions of a batch of trees converted to tiles, apart from the
// conversions and from the objects made of them: how the batch's text is
// read (its elements found by a scan, or the whole text read where the scan
// does not take it or a tree does not read), how many workers convert it and
// which trees the calling thread may convert again, and what the batch gives
// once its trees are taken: its resources with the messages, the message it
// raises, or the whole text read again.
//
// Threading: a TreeBatchTally belongs to the thread taking the trees.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.hpp"

namespace brintel::resources {

// The trees of a batch text read whole, or "Failed to parse trees: {}" with
// the reader's message.
[[nodiscard]] std::expected<json::Array, std::string> read_trees_text(std::string_view text);

// How a batch's text is read and its trees converted.
struct TreeBatchPlan {
  // The trees' texts, found by the element scan; none when the text is not
  // of that simple shape, and `whole` (or `fault`) holds it read whole.
  std::optional<std::vector<std::string_view>> elements;
  std::optional<json::Array> whole;
  std::optional<std::string> fault;  // the whole text's message: the batch raises it
  // The workers the trees are converted on besides the calling thread.
  std::size_t workers = 0;
  // Whether the calling thread may convert a tree a worker holds again:
  // not with an extension pass, whose handler is promised one call per
  // tile entry.
  bool may_redo = false;

  std::size_t count() const { return elements ? elements->size() : whole ? whole->size() : 0; }
  // Whether the calling thread may convert tree `i` (of the elements) again
  // once it has waited for the worker converting it.
  [[nodiscard]] bool redo(std::size_t i) const;
};

// The plan of a batch text converted with or without an extension pass.
[[nodiscard]] TreeBatchPlan plan_tree_batch(std::string_view text, bool extension_pass);

// The workers for a batch text of `text_size` bytes.
[[nodiscard]] std::size_t tree_batch_workers(std::size_t text_size);

// What the batch has taken of its trees, by position: the trees that stop
// it, the messages of the failed ones, the slugs of the kept ones; and what
// the batch gives once every tree below `limit()` is taken.
class TreeBatchTally {
 public:
  TreeBatchTally(std::size_t count, bool strict, bool check_slugs)
      : strict_(strict), check_slugs_(check_slugs), count_(count), stop_(count), slugs_(count), kept_(count) {}

  // The position from which no more trees are wanted: the lowest of those
  // that stop the batch (none: the count).
  std::size_t limit() const { return stop_; }

  // Tree `i` did not read: the batch reads the whole text again.
  void unreadable(std::size_t i) { stop_at(i, std::nullopt); }
  // Tree `i` failed with `message`: the batch stops with strict.
  void failed(std::size_t i, std::string message);
  // Tree `i` is kept, with its resource's slug (none: it has none).
  void kept(std::size_t i, std::optional<std::string> slug) {
    kept_[i] = true;
    slugs_[i] = std::move(slug);
  }

  // What the batch gives.
  struct End {
    enum class Kind { Results, Raise, ReadWhole };
    Kind kind = Kind::Results;
    std::string message;              // Raise: the ValueError's text
    std::vector<std::string> errors;  // Results: the messages, in input order, then the duplicate slugs'
  };
  // `text` is the batch's text: a strict stop raises its reader's message
  // when the whole text does not read.
  [[nodiscard]] End finish(std::string_view text);

 private:
  void stop_at(std::size_t i, std::optional<std::string> message) {
    if (i >= stop_) return;
    stop_ = i;
    stop_message_ = std::move(message);
  }

  const bool strict_;
  const bool check_slugs_;
  const std::size_t count_;
  std::size_t stop_;
  std::optional<std::string> stop_message_;                    // the stopping tree's message; none: it did not read
  std::vector<std::pair<std::size_t, std::string>> failures_;  // without strict: position, message
  std::vector<std::optional<std::string>> slugs_;
  std::vector<bool> kept_;
};

}  // namespace brintel::resources
