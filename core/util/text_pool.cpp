#include "util/text_pool.hpp"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "util/position_index.hpp"
#include "util/same_bytes.hpp"

namespace brintel::util {

namespace {

// A kept text: its hash and length, then its bytes and a zero.
struct Entry {
  std::uint64_t hash;
  std::size_t size;
  char text[1];
};

// Twice as many slots as texts, so that a probe ends soon; a probe that
// meets no free slot within kMaxProbe gives up rather than scan on.
constexpr std::size_t kSlots = TextPool::kMaxTexts * 2;
constexpr std::size_t kMaxProbe = 64;

// Static storage: every entry stays reachable from here for as long as the
// process runs.
std::atomic<const Entry*> g_slots[kSlots];
std::atomic<std::size_t> g_count{0};

const Entry* make_entry(std::string_view text, std::uint64_t h) noexcept {
  auto* e = static_cast<Entry*>(std::malloc(offsetof(Entry, text) + text.size() + 1));
  if (!e) return nullptr;
  e->hash = h;
  e->size = text.size();
  std::memcpy(e->text, text.data(), text.size());
  e->text[text.size()] = '\0';
  return e;
}

bool holds(const Entry* e, std::string_view text, std::uint64_t h) noexcept {
  return e->hash == h && e->size == text.size() && same_bytes(e->text, text.data(), text.size());
}

}  // namespace

const char* TextPool::keep(std::string_view text) noexcept {
  if (text.size() > kMaxLength) return nullptr;
  const std::uint64_t h = hash_text(text);
  const Entry* made = nullptr;
  for (std::size_t probe = 0; probe < kMaxProbe; ++probe) {
    std::atomic<const Entry*>& slot = g_slots[(h + probe) & (kSlots - 1)];
    const Entry* e = slot.load(std::memory_order_acquire);
    if (!e) {
      if (!made) {
        // The count is claimed before the entry is made, so that the pool
        // never holds more than kMaxTexts; a claim that loses the slot
        // below keeps its count (at worst a few texts fewer are kept).
        if (g_count.fetch_add(1, std::memory_order_relaxed) >= kMaxTexts) return nullptr;
        made = make_entry(text, h);
        if (!made) return nullptr;
      }
      if (slot.compare_exchange_strong(e, made, std::memory_order_acq_rel, std::memory_order_acquire))
        return made->text;
      // Another thread filled the slot first: `e` is its entry.
    }
    if (holds(e, text, h)) {
      std::free(const_cast<Entry*>(made));
      return e->text;
    }
  }
  std::free(const_cast<Entry*>(made));
  return nullptr;
}

}  // namespace brintel::util
