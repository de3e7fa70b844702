// Texts kept once for the whole process, found again by their bytes.
//
// Graph records repeat a few dozen long texts hundreds of times (the ontology
// class and property URLs of nodes and edges, 50-60 bytes, past what an
// InlineText keeps in place). Each such text read from a graph would be a
// heap block of its own, allocated on reading and freed with the graph; kept
// here, a read finds the one copy and the record only points at it.
//
// The pool only grows: a text put in is never freed or changed, so a pointer
// to it stays valid for the life of the process, in any thread. It holds at
// most kMaxTexts texts of at most kMaxLength bytes each (a few MiB at most);
// once full, or for a longer text, keep() answers null and the caller keeps
// its own copy. It takes no lock (a slot is claimed by one compare-exchange),
// so it is safe across threads and across fork().
#pragma once

#include <cstddef>
#include <string_view>

namespace brintel::util {

class TextPool {
 public:
  static constexpr std::size_t kMaxLength = 256;
  static constexpr std::size_t kMaxTexts = std::size_t{1} << 13;

  // The pool's zero-terminated copy of `text`, made on first request; null
  // when the text is longer than kMaxLength or the pool is full.
  static const char* keep(std::string_view text) noexcept;
};

}  // namespace brintel::util
