#include "resources/conversion/tree_tokens.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "json/reader.hpp"
#include "resources/conversion/prepared_graph.hpp"
#include "util/spare_block.hpp"

namespace brintel::resources {

template <class F>
bool TreeTokens::read_with(std::string_view text, int enclosing, F&& read) {
  tokens_.clear();
  store_.clear();
  numbers_.clear();
  leaf_tape_.clear();
  text_ = text;
  // Token places are 32-bit; a text this large takes the generic reading.
  if (text.size() >= std::numeric_limits<std::uint32_t>::max() / 2) return false;
  auto done = json::guard([&] {
    json::Reader r(text);
    r.enclosed_by(enclosing);
    r.report_repeats(repeats_);
    read(r);
    r.finish();
  });
  return done.has_value();
}

bool TreeTokens::read(std::string_view text) {
  visitor_ = nullptr;
  repeats_ = nullptr;
  return read_with(text, 0, [&](json::Reader& r) { read_value(r); });
}

bool TreeTokens::read(std::string_view text, const PreparedNode& root, int enclosing, LeafVisitor* visitor,
                      json::RepeatedKey* repeats) {
  visitor_ = visitor;
  repeats_ = repeats;
  had_value_member_ = false;
  // A conversion takes the leaf tape with its storage (see leaf_tape), so
  // the next reading often starts with none: room made at once rather than
  // grown step by step.
  leaf_tape_.reserve_for(text.size());
  return read_with(text, enclosing, [&](json::Reader& r) {
    if (r.peek_ws() == '{' && root.walk)
      read_object_of(r, root);
    else
      read_value(r);
  });
}

// A leaf standing in the member of key token `key`.
void TreeTokens::read_leaf(json::Reader& r, Ref key, std::string_view owner, std::uint32_t named, bool element) {
  TreeToken t;
  t.kind = TreeToken::Kind::TapeLeaf;
  t.offset = leaf_tape_.start(leaf_tape_.add(r));
  if (visitor_) t.offset = visitor_->leaf(leaf_tape_, t.offset, text(key), element, owner, named);
  t.end = static_cast<std::uint32_t>(tokens_.size() + 1);
  tokens_.push_back(t);
}

// An object of the children of `node`: each member's value read as the walk
// takes it, by the children its key names (a value of a node with children
// as an object or array of them, a value of a node without children that
// holds one value a tile as an array of leaves, any other value a leaf).
void TreeTokens::read_object_of(json::Reader& r, const PreparedNode& node) {
  const auto& positions = node.walk->positions;
  const auto& children = *node.walk->children;
  const Ref at = static_cast<Ref>(tokens_.size());
  tokens_.emplace_back();
  std::uint32_t n = 0;
  const std::string_view owner =
      node.alias_index != PreparedNode::kNoAlias && node.node->alias ? node.node->alias->view() : std::string_view();
  r.for_each_member([&] {
    const Ref key = read_key(r);
    const std::string_view k = text(key);
    if (k == "_value") had_value_member_ = true;
    const PreparedNode* branch = nullptr;
    bool per_tile = false;
    std::uint32_t named = PreparedNode::kNoAlias;
    // The first bytes decide most comparisons, without a call to compare
    // the rest (the order is the bytes' order all the same).
    auto it = std::lower_bound(positions.begin(), positions.end(), k, [](const auto& p, std::string_view key_text) {
      const std::string_view alias = p.first;
      if (!alias.empty() && !key_text.empty() && alias.front() != key_text.front())
        return static_cast<unsigned char>(alias.front()) < static_cast<unsigned char>(key_text.front());
      return alias < key_text;
    });
    tokens_.back().match = it != positions.end() && it->first == k ? static_cast<std::uint32_t>(it - positions.begin())
                                                                   : TreeToken::kNoMatch;
    for (; it != positions.end() && it->first == k; ++it) {
      const PreparedNode* child = children[it->second];
      if (named == PreparedNode::kNoAlias) named = child->alias_index;
      if (!child->children->empty() && child->walk)
        branch = child;
      else if (!child->single)
        per_tile = true;
    }
    if (branch)
      read_branch(r, *branch, key, owner);
    else if (per_tile)
      read_leaf_list(r, key, owner, named);
    else
      read_leaf(r, key, owner, named);
    if (repeats_) repeats_->leave_member(text(key));
    ++n;
  });
  tokens_[at].kind = TreeToken::Kind::Object;
  tokens_[at].count = n;
  tokens_[at].end = static_cast<std::uint32_t>(tokens_.size());
  tokens_[at].offset = reinterpret_cast<std::size_t>(node.walk.get());
  if (repeats_) note_repeats(at);
}

void TreeTokens::note_repeats(Ref at) {
  if (tokens_[at].count < 2) return;
  // The common case: keys strictly ascending, as trees are mostly written.
  std::string_view last;
  bool first = true;
  const bool descends = any_member(at, [&](std::string_view key, Ref) {
    if (!first && !(last < key)) return true;
    first = false;
    last = key;
    return false;
  });
  if (!descends) return;
  keys_.clear();
  any_member(at, [&](std::string_view key, Ref) {
    keys_.push_back(key);
    return false;
  });
  // The least repeated key in byte order, as the parsed object's reading
  // finds it.
  std::sort(keys_.begin(), keys_.end());
  const auto repeated = std::adjacent_find(keys_.begin(), keys_.end());
  if (repeated != keys_.end()) repeats_->note(*repeated);
}

void TreeTokens::read_branch(json::Reader& r, const PreparedNode& node, Ref key, std::string_view owner) {
  const int c = r.peek_ws();
  if (c == '{') return read_object_of(r, node);
  if (c != '[') return read_leaf(r, key, owner, node.alias_index);
  const Ref at = static_cast<Ref>(tokens_.size());
  tokens_.emplace_back();
  const std::size_t n = r.for_each_element([&] {
    if (r.peek_ws() == '{')
      read_object_of(r, node);
    else
      read_leaf(r, key, owner, node.alias_index, true);
  });
  tokens_[at].kind = TreeToken::Kind::Array;
  tokens_[at].count = static_cast<std::uint32_t>(n);
  tokens_[at].end = static_cast<std::uint32_t>(tokens_.size());
}

void TreeTokens::read_leaf_list(json::Reader& r, Ref key, std::string_view owner, std::uint32_t named) {
  if (r.peek_ws() != '[') return read_leaf(r, key, owner, named);
  const Ref at = static_cast<Ref>(tokens_.size());
  tokens_.emplace_back();
  const std::size_t n = r.for_each_element([&] { read_leaf(r, key, owner, named, true); });
  tokens_[at].kind = TreeToken::Kind::Array;
  tokens_[at].count = static_cast<std::uint32_t>(n);
  tokens_[at].end = static_cast<std::uint32_t>(tokens_.size());
}

// A member's key as a token of its own (its value's tokens follow it), and
// the colon after it; the key's token.
TreeTokens::Ref TreeTokens::read_key(json::Reader& r) {
  TreeToken key;
  read_string(r, key);
  key.end = static_cast<std::uint32_t>(tokens_.size() + 1);
  tokens_.push_back(key);
  r.expect_colon();
  return static_cast<Ref>(tokens_.size() - 1);
}

void TreeTokens::read_string(json::Reader& r, TreeToken& t) {
  const std::string_view s = r.read_string(scratch_);
  t.kind = TreeToken::Kind::String;
  t.count = static_cast<std::uint32_t>(s.size());
  if (s.data() >= text_.data() && s.data() < text_.data() + text_.size()) {
    t.offset = static_cast<std::size_t>(s.data() - text_.data());
  } else {
    t.stored = true;
    t.offset = store_.size();
    store_.append(s);
  }
}

// Mirrors the reader's read_value: the same primitives in the same order.
void TreeTokens::read_value(json::Reader& r) {
  const Ref at = static_cast<Ref>(tokens_.size());
  tokens_.emplace_back();
  switch (const int c = r.peek_ws()) {
    case '{': {
      std::uint32_t n = 0;
      r.for_each_member([&] {
        const Ref key = read_key(r);
        read_value(r);
        if (repeats_) repeats_->leave_member(text(key));
        ++n;
      });
      tokens_[at].kind = TreeToken::Kind::Object;
      tokens_[at].count = n;
      if (repeats_) {
        tokens_[at].end = static_cast<std::uint32_t>(tokens_.size());
        note_repeats(at);
      }
      break;
    }
    case '[': {
      const std::size_t n = r.for_each_element([&] { read_value(r); });
      tokens_[at].kind = TreeToken::Kind::Array;
      tokens_[at].count = static_cast<std::uint32_t>(n);
      break;
    }
    case '"': {
      TreeToken t;
      read_string(r, t);
      tokens_[at] = t;
      break;
    }
    case 'n':
      r.bump();
      r.read_ident("ull");
      break;
    case 't':
      r.bump();
      r.read_ident("rue");
      tokens_[at].kind = TreeToken::Kind::True;
      break;
    case 'f':
      r.bump();
      r.read_ident("alse");
      tokens_[at].kind = TreeToken::Kind::False;
      break;
    default: {
      if (!(c == '-' || (c >= '0' && c <= '9'))) {
        if (c < 0) r.fail_peek("EOF while parsing a value");
        r.fail_peek("expected value");
      }
      numbers_.push_back(r.read_number());
      tokens_[at].kind = TreeToken::Kind::Number;
      tokens_[at].offset = numbers_.size() - 1;
      break;
    }
  }
  tokens_[at].end = static_cast<std::uint32_t>(tokens_.size());
}

json::Value TreeTokens::value(Ref i) const { return value_at(i); }

// Reads value `i` and leaves `i` past it. Nesting is bounded by the
// reader's limit, which the text passed.
json::Value TreeTokens::value_at(Ref& i) const {
  const TreeToken& t = tokens_[i++];
  switch (t.kind) {
    case TreeToken::Kind::Null:
      return json::Value();
    case TreeToken::Kind::True:
      return json::Value(true);
    case TreeToken::Kind::False:
      return json::Value(false);
    case TreeToken::Kind::Number:
      return numbers_[t.offset];
    case TreeToken::Kind::TapeLeaf:
      return leaf_tape_.value_from(t.offset);
    case TreeToken::Kind::String:
      return json::Value(text(t));
    case TreeToken::Kind::Array: {
      json::Array a;
      a.reserve(t.count);
      for (std::uint32_t n = t.count; n > 0; --n) a.push_back(value_at(i));
      return json::Value(std::move(a));
    }
    case TreeToken::Kind::Object: {
      std::vector<json::Member> members;
      members.reserve(t.count);
      for (std::uint32_t n = t.count; n > 0; --n) {
        std::string key(text(i++));
        members.push_back(json::Member{std::move(key), value_at(i)});
      }
      // Sorted by key, the last of equal keys kept: the parsed object.
      return json::Value(json::Object::from_members(std::move(members)));
    }
  }
  return json::Value();
}

std::size_t TreeTokens::held_bytes() const noexcept {
  return util::held_bytes(tokens_) + store_.capacity() + util::held_bytes(numbers_) + leaf_tape_.held_bytes() +
         scratch_.capacity() + util::held_bytes(keys_);
}

void TreeTokens::clear() noexcept {
  tokens_.clear();
  store_.clear();
  numbers_.clear();
  leaf_tape_.clear();
  scratch_.clear();
  keys_.clear();
}

}  // namespace brintel::resources
