// JSON values read ahead into a flat list of entries, for a thread that
// makes objects of them later and should not read text itself: strings are
// decoded, numbers converted, and each object's members stand in ascending
// key order with the last of equal keys kept (the rule of the value reading),
// so that whoever walks the tape makes exactly the kept members.
//
// Layout: a value is one entry, followed for an array by its items and for
// an object by its kept members, each a key (a String entry) and its value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brintel::json {

class Reader;
class Value;
struct RepeatedKey;

class ValueTape {
 public:
  // A tape starts with the storage the last large tape ended on this thread
  // left behind, and leaves its own there when it ends (util::SpareBlock):
  // a thread that reads resource after resource reuses the same blocks
  // instead of taking fresh pages from the system for each.
  ValueTape();
  // A tape that starts empty, taking nothing from the thread's spare and
  // handing nothing back: one kept inside a block of kept storage.
  struct Bare {};
  explicit ValueTape(Bare) noexcept : bare_(true) {}
  ~ValueTape();
  // A tape moved into a new one takes its place, bare or not (a kept block
  // moved keeps its bare tape bare).
  ValueTape(ValueTape&&) noexcept = default;
  // Takes `other`'s values and storage but stays bare or not as it was:
  // whether a tape hands its storage back depends on where it lives, not on
  // where its values came from. Its former storage goes to `other`, emptied
  // (and is handed back or freed with it).
  ValueTape& operator=(ValueTape&& other) noexcept;
  ValueTape(const ValueTape&) = delete;
  ValueTape& operator=(const ValueTape&) = delete;

  struct Entry {
    enum class Kind : std::uint8_t { Null, True, False, I64, U64, F64, String, Array, Object };
    Kind kind = Kind::Null;
    std::uint32_t count = 0;  // String: its length in bytes; Array: items; Object: kept members
    union {
      std::int64_t i64;
      std::uint64_t u64;
      double f64;
      std::size_t offset;  // String: where its bytes start in the tape's text
      // Array/Object: its entries, its own included, so that a walk passes
      // it in one step and knows what to ask memory for ahead of reading it.
      std::size_t span;
    };
    Entry() : u64(0) {}
  };

  // Appends the value that starts at the reader's place (whitespace before
  // it allowed) and answers its number (values are numbered in the order
  // they are added); the reader is left just past it, its nesting counted as
  // the reader counts it (the value reading's limits and refusals hold). A
  // fault throws the reader's ParseError (the tape is then left unusable).
  std::uint32_t add(Reader& r);
  // Appends `value` as reading its compact text would (an object's members
  // are already in key order, each key once) and answers its number. A value
  // nested deeper than the stack allows throws util::StackExhausted, the
  // tape then left as it was before.
  std::uint32_t add_value(const Value& value);
  // Makes room for the values of about `text_bytes` bytes of JSON text.
  void reserve_for(std::size_t text_bytes);
  // How many values the tape holds.
  std::size_t size() const { return starts_.size(); }

  // Value `n` as a json::Value (the one reading its text gives). Nested as
  // deep as the values added, which the stack held; past its room it throws
  // util::StackExhausted.
  Value to_value(std::size_t n) const;
  // The same for the value that starts at entry `i`.
  Value value_from(std::size_t i) const;
  // Appends the value that starts at entry `i` of `from` (another tape) as
  // it stands and answers its number here.
  std::uint32_t add_copy(const ValueTape& from, std::size_t i);
  // Numbers the value that starts at entry `i` of this tape (a value added,
  // or one within it) as a value of its own and answers that number: the
  // same value, referred to where it stands rather than copied.
  std::uint32_t refer(std::size_t i) {
    const auto n = static_cast<std::uint32_t>(starts_.size());
    starts_.push_back(i);
    return n;
  }
  // Past the entries of the value that starts at entry `i`.
  std::size_t skip(std::size_t i) const;
  // The entry of the value of the member `key` of the object at entry `i`,
  // or kNoEntry (its members are in ascending key order, each key once).
  static constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);
  std::size_t find(std::size_t i, std::string_view key) const;
  // Gives the String entry `i` the text `s` in place of its own (the bytes
  // appended; the old ones stay, unused). `s` must not point into this
  // tape's text.
  void set_string(std::size_t i, std::string_view s);
  // Empties the tape (its storage kept).
  void clear() noexcept;
  // The bytes its storage holds.
  std::size_t held_bytes() const noexcept;
  // Asks for the memory of its entries and text ahead of a walk over them
  // (at most about `most` bytes of each): a tape another thread wrote is
  // then read from memory in parallel rather than line after line as the
  // walk meets it.
  void prefetch(std::size_t most) const noexcept;

  // Asks for the entries and the string bytes of the value at entry `i`
  // (at most `most` bytes of each), whose first entry is at hand: a walk
  // that reads values far apart on a large tape asks a few values ahead.
  void prefetch_value(std::size_t i, std::size_t most) const noexcept;

  // The first entry of value `n`.
  std::size_t start(std::size_t n) const { return starts_[n]; }
  const Entry& entry(std::size_t i) const { return entries_[i]; }
  std::string_view text(const Entry& e) const { return std::string_view(text_).substr(e.offset, e.count); }

 private:
  void value(Reader& r);
  void value(const Value& v);
  Value value_at(std::size_t& i) const;
  void push_string(std::string_view s);
  // Reads the number that starts at the reader's place onto the tape.
  void push_number(Reader& r);
  // Gives the container at entry `at`, whose entries are all added, its span.
  void close(std::size_t at) { entries_[at].span = entries_.size() - at; }
  // Brings the members read after entry `members_at` into key order, the
  // last of equal keys kept (reported to `repeats`, when given); answers how
  // many are kept.
  std::uint32_t order_members(std::size_t members_at, std::size_t first_member, RepeatedKey* repeats);
  std::string_view key_of(std::size_t entry) const { return text(entries_[entry]); }

  struct Member {
    std::size_t begin;  // its key entry
    std::size_t end;    // past its value's entries
  };

  std::vector<Entry> entries_;
  std::vector<std::size_t> starts_;
  std::string text_;
  std::string scratch_;
  std::vector<Member> members_;  // the members of the objects being read, on one stack
  std::vector<Entry> moved_;
  bool bare_ = false;
};

}  // namespace brintel::json
