// A tree's text read once into a flat list of tokens, for a walk that looks
// at the tree's shape and hands on only its leaf values: no object, array or
// key is built for the tree itself.
//
// The text is read by the JSON reader's own primitives (strings decoded and
// checked, numbers converted, nesting counted toward the same limit, the
// stack guarded), so a text is accepted exactly when json::parse accepts it
// and every value decodes to what json::parse gives. A refused text leaves
// the list unusable; json::parse then gives the message and place.
//
// Unlike json::Object, an object's members stand in the order of the text
// and a repeated key is kept each time: a reader that wants the parsed
// object's view takes the last of equal keys and orders keys byte-wise.
//
// Read for a walk over a graph's nodes, the values the walk only hands on
// (the values of nodes without children, members it does not know) are
// read whole, leaves, onto the list's value tape (no block of memory per
// value), each as the value json::parse makes; only the objects and arrays
// the walk looks into are tokens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "json/value_tape.hpp"

namespace brintel::json {
class Reader;
struct RepeatedKey;
}  // namespace brintel::json

namespace brintel::resources {

struct PreparedNode;
struct WalkPlan;

struct TreeToken {
  // TapeLeaf: a value on the list's tape.
  enum class Kind : std::uint8_t { Null, True, False, Number, String, Array, Object, TapeLeaf };
  Kind kind = Kind::Null;
  // String: its bytes are in the list's own store (decoded escapes), else
  // in the text.
  bool stored = false;
  // String: its length in bytes; Array: its elements; Object: its members.
  std::uint32_t count = 0;
  // Past the last token of this value (an object's members are each a key,
  // a String token, followed by the value's tokens).
  std::uint32_t end = 0;
  // A key of an object read for a walk: where the children it names start
  // among its plan's positions (kNoMatch: none); kUnread otherwise.
  std::uint32_t match = kUnread;
  static constexpr std::uint32_t kUnread = 0xFFFFFFFFu;
  static constexpr std::uint32_t kNoMatch = 0xFFFFFFFEu;
  // String: where its bytes start; Number: its place among the numbers;
  // TapeLeaf: its first entry on the tape; Object: the walk plan its keys
  // were matched in, if any.
  std::size_t offset = 0;
};

// What a reading for a walk calls on each leaf right after reading it onto
// the tape (while it is at hand in the cache), with its first entry there
// and the key of the member it stands in (the elements of an array, the
// array's; `element` tells such an element from the member's whole value),
// the alias of the node whose object holds that member (empty: the root's),
// and the place in the graph's alias index (PreparedNode::alias_index) of a
// node the key names, whose alias is the key's text (kNoAlias: none known).
// It may change the leaf's texts on the tape, or add the leaf's new value to
// the tape: it answers where the leaf now starts.
class LeafVisitor {
 public:
  virtual std::size_t leaf(json::ValueTape& tape, std::size_t entry, std::string_view key, bool element,
                           std::string_view owner, std::uint32_t named) = 0;

 protected:
  ~LeafVisitor() = default;
};

class TreeTokens {
 public:
  using Ref = std::uint32_t;

  // Reads `text`, one JSON document; false when the reader refuses it (or
  // it is too large to index). The text must outlive the use of the tokens.
  [[nodiscard]] bool read(std::string_view text);
  // The same, for a walk from `root` (see above). `enclosing`: the levels of
  // nesting the text stands in (an element of an array: 1), counted toward
  // the nesting limit as json::parse_array_element counts them.
  // `visitor`, when given, is called on each leaf read. `repeats`, when
  // given, learns the first key repeated within an object, as json::parse
  // reports it (see json::RepeatedKey): the tokens keep each, a parsed
  // object the last.
  [[nodiscard]] bool read(std::string_view text, const PreparedNode& root, int enclosing = 0,
                          LeafVisitor* visitor = nullptr, json::RepeatedKey* repeats = nullptr);
  // Whether an object read for the walk had a member "_value" (the last
  // reading for a walk).
  bool had_value_member() const { return had_value_member_; }

  const TreeToken& at(Ref i) const { return tokens_[i]; }
  std::size_t size() const { return tokens_.size(); }
  std::string_view text(const TreeToken& t) const {
    return std::string_view((t.stored ? store_.data() : text_.data()) + t.offset, t.count);
  }
  std::string_view text(Ref i) const { return text(tokens_[i]); }

  // A leaf on the tape: its first entry there; else ValueTape::kNoEntry.
  std::size_t tape_leaf(Ref i) const {
    return tokens_[i].kind == TreeToken::Kind::TapeLeaf ? tokens_[i].offset : json::ValueTape::kNoEntry;
  }
  // The tape of the leaves; a conversion that spends the reading may take
  // it whole (moving another tape's storage in: see ValueTape's move).
  const json::ValueTape& leaf_tape() const { return leaf_tape_; }
  json::ValueTape& leaf_tape() { return leaf_tape_; }

  bool is_object(Ref i) const { return tokens_[i].kind == TreeToken::Kind::Object; }
  bool is_array(Ref i) const { return tokens_[i].kind == TreeToken::Kind::Array; }
  bool is_null(Ref i) const { return tokens_[i].kind == TreeToken::Kind::Null; }
  // The first element of an array, the first member's key of an object.
  static Ref first(Ref i) { return i + 1; }
  // The value after this one in its container.
  Ref next(Ref i) const { return tokens_[i].end; }

  // Calls f(key, value) on each member of object `i` in the text's order,
  // until f returns true; answers whether one did.
  template <class F>
  bool any_member(Ref i, F&& f) const {
    Ref k = i + 1;
    for (std::uint32_t n = tokens_[i].count; n > 0; --n) {
      const Ref v = k + 1;
      if (f(text(k), v)) return true;
      k = tokens_[v].end;
    }
    return false;
  }
  // The walk plan object `i` was read for (its keys' `match`), or null.
  const WalkPlan* plan_of(Ref i) const {
    return tokens_[i].kind == TreeToken::Kind::Object ? reinterpret_cast<const WalkPlan*>(tokens_[i].offset) : nullptr;
  }
  // Calls f(key token, value) on each member of object `i` in the text's
  // order, until f returns true.
  template <class F>
  bool any_member_token(Ref i, F&& f) const {
    Ref k = i + 1;
    for (std::uint32_t n = tokens_[i].count; n > 0; --n) {
      const Ref v = k + 1;
      if (f(tokens_[k], v)) return true;
      k = tokens_[v].end;
    }
    return false;
  }

  // The value of the last member of object `i` under `key` (as the parsed
  // object keeps it), or kNone.
  Ref find(Ref i, std::string_view key) const {
    Ref found = kNone;
    any_member(i, [&](std::string_view k, Ref v) {
      if (k == key) found = v;
      return false;
    });
    return found;
  }
  static constexpr Ref kNone = 0xFFFFFFFFu;

  // The value `i` as json::parse builds it.
  json::Value value(Ref i) const;

  // The bytes its lists hold, and emptying them (their room kept): the
  // thread keeps a token list from one read to the next (util::SpareBlock).
  std::size_t held_bytes() const noexcept;
  void clear() noexcept;

 private:
  template <class F>
  bool read_with(std::string_view text, int enclosing, F&& read);
  void read_value(json::Reader& r);
  // `owner`: the alias of the node whose object holds the member (empty: the
  // root's), and `named`: the alias index of a node the key names, for the
  // visitor.
  void read_leaf(json::Reader& r, Ref key, std::string_view owner, std::uint32_t named, bool element = false);
  void read_object_of(json::Reader& r, const PreparedNode& node);
  void read_branch(json::Reader& r, const PreparedNode& node, Ref key, std::string_view owner);
  void read_leaf_list(json::Reader& r, Ref key, std::string_view owner, std::uint32_t named);
  void read_string(json::Reader& r, TreeToken& t);
  Ref read_key(json::Reader& r);
  json::Value value_at(Ref& i) const;
  // With repeats reported: notes a key repeated among the members of the
  // object token `at`, once its members are read.
  void note_repeats(Ref at);

  LeafVisitor* visitor_ = nullptr;
  json::RepeatedKey* repeats_ = nullptr;
  std::vector<std::string_view> keys_;  // note_repeats's
  bool had_value_member_ = false;
  std::string_view text_;
  std::vector<TreeToken> tokens_;
  std::string store_;
  std::vector<json::Value> numbers_;                    // as the reader converted them
  json::ValueTape leaf_tape_{json::ValueTape::Bare{}};  // kept with the list, not the tapes' spare
  std::string scratch_;
};

}  // namespace brintel::resources
