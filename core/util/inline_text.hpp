// A text that keeps up to 46 bytes in place and only longer ones on the heap.
//
// Graph records hold thousands of ids (36 bytes), names, aliases and short
// ontology URLs. std::string keeps at most 15 bytes in place, so every one of
// those was a heap block of its own, allocated when a graph was read and
// freed when it was dropped; that was a third of the cost of loading a graph.
// An InlineText is 48 bytes and needs no allocation for 85% of the texts of
// real graph records longer than 15 bytes. (At 64 bytes it would hold 96%,
// but the larger records cost more in copies and fresh pages than the
// remaining allocations do.)
//
// A longer text that recurs across many records (an ontology URL) can
// instead point at the process's one copy of it (`kept`, see TextPool): no
// block of its own, and copies of it are copies of the pointer.
//
// It reads as a std::string_view (implicitly) and compares with texts of every
// kind. It turns into a std::string only on request (`str()`, or a direct
// initialisation such as `std::string s(text)`), so that no copy is made
// unnoticed.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "util/same_bytes.hpp"
#include "util/short_copy.hpp"
#include "util/text_pool.hpp"

namespace brintel {

class InlineText {
 public:
  // Size of the object, and the longest text kept in place (one byte holds
  // the terminating zero, one the length).
  static constexpr std::size_t kSize = 48;
  static constexpr std::size_t kInline = kSize - 2;

  InlineText() noexcept { set_inline(0); }
  InlineText(std::string_view s) { init(s.data(), s.size()); }
  InlineText(const std::string& s) { init(s.data(), s.size()); }
  InlineText(const char* s) { init(s, std::strlen(s)); }
  InlineText(const char* p, std::size_t n) { init(p, n); }
  InlineText(const InlineText& o) {
    if (o.kept_in_pool()) {
      std::memcpy(raw_, o.raw_, sizeof raw_);
      return;
    }
    init(o.data(), o.size());
    copy_plain(o);
  }
  InlineText(InlineText&& o) noexcept {
    std::memcpy(raw_, o.raw_, sizeof raw_);
    o.set_inline(0);
  }
  ~InlineText() { release(); }

  InlineText& operator=(const InlineText& o) {
    if (this == &o) return *this;
    if (o.kept_in_pool()) {
      release();
      std::memcpy(raw_, o.raw_, sizeof raw_);
    } else {
      assign(o.data(), o.size());
      copy_plain(o);
    }
    return *this;
  }
  InlineText& operator=(InlineText&& o) noexcept {
    if (this != &o) {
      release();
      std::memcpy(raw_, o.raw_, sizeof raw_);
      o.set_inline(0);
    }
    return *this;
  }
  InlineText& operator=(std::string_view s) { return assign(s.data(), s.size()); }
  InlineText& operator=(const std::string& s) { return assign(s.data(), s.size()); }
  InlineText& operator=(const char* s) { return assign(s, std::strlen(s)); }

  // A text longer than kInline points at the pool's copy of it when the pool
  // keeps it (else it is an ordinary text). `plain` as for mark_plain().
  static InlineText kept(std::string_view s, bool plain) {
    InlineText t;
    const char* p = s.size() > kInline ? util::TextPool::keep(s) : nullptr;
    if (!p) {
      t.assign(s.data(), s.size());
      if (plain) t.mark_plain();
      return t;
    }
    const std::size_t n = s.size();
    std::memcpy(t.raw_, &p, sizeof p);
    std::memcpy(t.raw_ + 8, &n, sizeof n);
    t.raw_[kKeptPlainAt] = plain ? 1 : 0;
    t.raw_[sizeof raw_ - 1] = static_cast<char>(kKeptTag);
    return t;
  }

  // Replaces the text; `p` may point into this text itself (a pool's text
  // is never changed, so one that points there is replaced like one in
  // place).
  InlineText& assign(const char* p, std::size_t n) {
    if (!on_heap()) {
      if (n <= kInline) {
        util::copy_short(raw_, p, n);
        set_inline(n);
        return *this;
      }
    } else if (n <= heap_cap()) {
      char* d = heap_ptr();
      std::memmove(d, p, n);
      d[n] = '\0';
      set_heap_size(n);
      return *this;
    }
    InlineText fresh(p, n);  // copied before the old storage goes
    *this = std::move(fresh);
    return *this;
  }
  InlineText& assign(std::string_view s) { return assign(s.data(), s.size()); }
  // Replaces the text with the first `n` (at most kInline) of the kSize
  // bytes at `block`, which are all readable, and marks it plain: one copy
  // of the whole block instead of one fitted to the length.
  void assign_plain_from_block(const char* block, std::size_t n) noexcept {
    release();
    std::memcpy(raw_, block, kSize);
    raw_[n] = '\0';
    raw_[sizeof raw_ - 1] = static_cast<char>(n | kPlainBit);
  }

  // Replaces the text with the `n` bytes that fill(p) writes from p on;
  // `fill` may not read this text.
  template <class Fill>
  void assign_filled(std::size_t n, Fill&& fill) {
    if (n <= kInline) {
      release();
      fill(raw_);
      set_inline(n);
      return;
    }
    if (on_heap() && n <= heap_cap()) {
      char* d = heap_ptr();
      fill(d);
      d[n] = '\0';
      set_heap_size(n);
      return;
    }
    char* d = new_block(n);  // this text is left as it is if that throws
    fill(d);
    d[n] = '\0';
    release();
    set_heap(d, n);
  }

  const char* data() const noexcept { return in_place() ? raw_ : heap_ptr(); }
  const char* c_str() const noexcept { return data(); }
  std::size_t size() const noexcept { return in_place() ? (tag() & kLengthBits) : heap_size(); }
  // Whether the text is known to need no escape in a JSON string: set by a
  // reader that found it between quotes without escapes (so no quote,
  // backslash or control byte, and valid UTF-8), kept by copies and moves,
  // cleared by every change of the text. Texts kept in place and texts in
  // the pool carry it, texts in a block of their own do not.
  bool plain() const noexcept {
    if (in_place()) return tag() & kPlainBit;
    return kept_in_pool() && raw_[kKeptPlainAt] != 0;
  }
  void mark_plain() noexcept {
    if (in_place())
      raw_[sizeof raw_ - 1] = static_cast<char>(tag() | kPlainBit);
    else if (kept_in_pool())
      raw_[kKeptPlainAt] = 1;
  }
  // The kSize bytes of a text kept in place (its bytes first, then bytes of
  // no meaning), for a copy of the whole block; null for any other text.
  const char* in_place_block() const noexcept { return in_place() ? raw_ : nullptr; }
  // Whether the text points at the pool's copy (see kept()).
  bool kept_in_pool() const noexcept { return tag() == kKeptTag; }
  bool empty() const noexcept { return size() == 0; }
  void clear() noexcept {
    release();
    set_inline(0);
  }

  char operator[](std::size_t i) const noexcept { return data()[i]; }

  std::string_view view() const noexcept { return {data(), size()}; }
  operator std::string_view() const noexcept { return view(); }
  std::string str() const { return std::string(data(), size()); }
  explicit operator std::string() const { return str(); }

  // Ids are compared often and are short: word compares, no library call.
  friend bool operator==(const InlineText& a, const InlineText& b) noexcept { return same(a.view(), b.view()); }
  friend bool operator==(const InlineText& a, std::string_view b) noexcept { return same(a.view(), b); }
  friend bool operator==(const InlineText& a, const std::string& b) noexcept { return same(a.view(), b); }
  friend bool operator==(const InlineText& a, const char* b) noexcept { return a.view() == b; }
  friend std::strong_ordering operator<=>(const InlineText& a, const InlineText& b) noexcept {
    return a.view() <=> b.view();
  }
  friend std::strong_ordering operator<=>(const InlineText& a, std::string_view b) noexcept { return a.view() <=> b; }
  friend std::strong_ordering operator<=>(const InlineText& a, const std::string& b) noexcept {
    return a.view() <=> std::string_view(b);
  }
  friend std::strong_ordering operator<=>(const InlineText& a, const char* b) noexcept {
    return a.view() <=> std::string_view(b);
  }

  friend std::string operator+(const InlineText& a, std::string_view b) { return join(a.view(), b); }
  friend std::string operator+(std::string_view a, const InlineText& b) { return join(a, b.view()); }
  friend std::string operator+(const InlineText& a, const std::string& b) { return join(a.view(), b); }
  friend std::string operator+(const std::string& a, const InlineText& b) { return join(a, b.view()); }
  friend std::string operator+(const InlineText& a, const char* b) { return join(a.view(), b); }
  friend std::string operator+(const char* a, const InlineText& b) { return join(a, b.view()); }
  friend std::string operator+(std::string&& a, const InlineText& b) { return std::move(a.append(b.view())); }

  friend std::ostream& operator<<(std::ostream& os, const InlineText& t) { return os << t.view(); }

 private:
  static constexpr bool same(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() && util::same_bytes(a.data(), b.data(), a.size());
  }

  // Tags: a block of its own, the pool's copy, else in place. The pool's
  // copy keeps its pointer and length where a block keeps them, and its
  // plain mark in the byte after them.
  static constexpr unsigned char kHeapTag = 0xFF;
  static constexpr unsigned char kKeptTag = 0xFE;
  static constexpr std::size_t kKeptPlainAt = 16;
  // An inline tag: the length in the low bits, the plain mark above them.
  static constexpr unsigned char kLengthBits = 0x3F;
  static constexpr unsigned char kPlainBit = 0x40;
  static_assert(kInline <= kLengthBits);
  static_assert((kLengthBits | kPlainBit) < kKeptTag);
  void copy_plain(const InlineText& o) noexcept {
    if (o.plain()) mark_plain();
  }

  unsigned char tag() const noexcept { return static_cast<unsigned char>(raw_[sizeof raw_ - 1]); }
  bool on_heap() const noexcept { return tag() == kHeapTag; }
  bool in_place() const noexcept { return tag() < kKeptTag; }
  void set_inline(std::size_t n) noexcept {
    raw_[n] = '\0';
    raw_[sizeof raw_ - 1] = static_cast<char>(n);
  }

  // On the heap, the first 24 bytes hold the block, the length and the room
  // (in the pool, the first 16 the text and the length).
  char* heap_ptr() const noexcept { return load<char*>(0); }
  std::size_t heap_size() const noexcept { return load<std::size_t>(8); }
  std::size_t heap_cap() const noexcept { return load<std::size_t>(16); }
  void set_heap_size(std::size_t n) noexcept { std::memcpy(raw_ + 8, &n, sizeof n); }
  template <class T>
  T load(std::size_t at) const noexcept {
    T v;
    std::memcpy(&v, raw_ + at, sizeof v);
    return v;
  }

  void init(const char* p, std::size_t n) {
    if (n <= kInline) {
      util::copy_short(raw_, p, n);
      set_inline(n);
      return;
    }
    char* d = new_block(n);
    std::memcpy(d, p, n);
    d[n] = '\0';
    set_heap(d, n);
  }
  // A block for a text of `n` bytes and its terminator.
  static char* new_block(std::size_t n) {
    if (n >= static_cast<std::size_t>(PTRDIFF_MAX)) throw std::length_error("text too long");
    return static_cast<char*>(::operator new(n + 1));
  }
  // Takes `d` (from new_block, holding `n` bytes) as this text's block.
  void set_heap(char* d, std::size_t n) noexcept {
    std::memcpy(raw_, &d, sizeof d);
    std::memcpy(raw_ + 8, &n, sizeof n);
    std::memcpy(raw_ + 16, &n, sizeof n);
    raw_[sizeof raw_ - 1] = static_cast<char>(kHeapTag);
  }
  void release() noexcept {
    if (on_heap()) ::operator delete(heap_ptr());
  }

  static std::string join(std::string_view a, std::string_view b) {
    std::string s;
    s.reserve(a.size() + b.size());
    s.append(a);
    s.append(b);
    return s;
  }

  alignas(8) char raw_[kSize];
};

}  // namespace brintel

template <>
struct std::hash<brintel::InlineText> {
  std::size_t operator()(const brintel::InlineText& t) const noexcept {
    return std::hash<std::string_view>{}(t.view());
  }
};
