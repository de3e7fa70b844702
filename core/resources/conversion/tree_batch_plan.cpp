#include "resources/conversion/tree_batch_plan.hpp"

#include <algorithm>

#include "json/reader.hpp"
#include "resources/conversion/batch_conversion.hpp"

namespace brintel::resources {

namespace {

// A tree of at most kRedoText bytes that a worker holds for longer than
// the calling thread's spin is converted again there: a worker the system
// has set aside would hold up every tree after it, and converting a small
// tree takes some tens of microseconds. (A tree's conversion is the same
// on any thread, its new ids aside, which are random either way.)
constexpr std::size_t kRedoText = 8 * 1024;

}  // namespace

std::expected<json::Array, std::string> read_trees_text(std::string_view text) {
  auto read = json::from_text<json::Array>(text);
  if (!read) return std::unexpected("Failed to parse trees: " + read.error());
  return std::move(*read);
}

bool TreeBatchPlan::redo(std::size_t i) const { return may_redo && (*elements)[i].size() <= kRedoText; }

std::size_t tree_batch_workers(std::size_t text_size) {
  // Waking a worker takes about as long as converting some tens of
  // kilobytes of trees: a worker for every kTextPerWorker bytes of the text.
  // A smaller text of at least kTextForOneWorker bytes gets one: the calling
  // thread converts its first trees while that worker wakes, and the
  // worker takes a share of the rest: a third to a half less of the calling
  // thread's time for about the same wall time (a tree the worker still
  // holds once the calling thread has nothing else to do is converted again
  // there, see kRedoText). Below that the calling thread converts it all.
  constexpr std::size_t kTextPerWorker = 32 * 1024;
  constexpr std::size_t kTextForOneWorker = 8 * 1024;
  return std::max(text_size / kTextPerWorker, std::size_t{text_size >= kTextForOneWorker ? 1u : 0u});
}

TreeBatchPlan plan_tree_batch(std::string_view text, bool extension_pass) {
  // The calling thread only finds where the trees stand in the text; the
  // workers read them. A text the scan does not take is read whole here,
  // which gives the reader's message where it does not read.
  TreeBatchPlan plan;
  plan.elements = array_elements(text);
  if (!plan.elements) {
    auto read = read_trees_text(text);
    if (read)
      plan.whole = std::move(*read);
    else
      plan.fault = std::move(read.error());
  }
  plan.workers = tree_batch_workers(text.size());
  plan.may_redo = !extension_pass;
  return plan;
}

void TreeBatchTally::failed(std::size_t i, std::string message) {
  if (strict_)
    stop_at(i, std::move(message));
  else
    failures_.emplace_back(i, std::move(message));
}

TreeBatchTally::End TreeBatchTally::finish(std::string_view text) {
  End end;
  if (stop_ < count_ && !stop_message_) {
    end.kind = End::Kind::ReadWhole;
    return end;
  }
  if (stop_message_) {
    // The whole text is read first in every case: a tree that does not read
    // later on fails the call with the reader's message instead.
    end.kind = End::Kind::Raise;
    auto read = read_trees_text(text);
    end.message = read ? "Strict mode error: " + *stop_message_ : std::move(read.error());
    return end;
  }
  std::sort(failures_.begin(), failures_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  end.errors.reserve(failures_.size());
  for (auto& f : failures_) end.errors.push_back(std::move(f.second));
  if (check_slugs_) {
    std::vector<const std::string*> slugs;
    for (std::size_t i = 0; i < count_; ++i)
      if (kept_[i]) slugs.push_back(slugs_[i] ? &*slugs_[i] : nullptr);
    std::vector<std::string> duplicates = duplicate_slug_messages(slugs);
    if (strict_ && !duplicates.empty()) {
      end.kind = End::Kind::Raise;
      end.message = std::move(duplicates.front());
      return end;
    }
    for (std::string& d : duplicates) end.errors.push_back(std::move(d));
  }
  return end;
}

}  // namespace brintel::resources
