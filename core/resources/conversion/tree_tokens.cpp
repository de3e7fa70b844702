#include "resources/conversion/tree_tokens.hpp"

#include <limits>
#include <utility>

#include "json/reader.hpp"

namespace brintel::resources {

bool TreeTokens::read(std::string_view text) {
  tokens_.clear();
  store_.clear();
  numbers_.clear();
  text_ = text;
  // Token places are 32-bit; a text this large takes the generic reading.
  if (text.size() >= std::numeric_limits<std::uint32_t>::max() / 2) return false;
  auto read = json::guard([&] {
    json::Reader r(text);
    read_value(r);
    r.finish();
  });
  return read.has_value();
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
        TreeToken key;
        read_string(r, key);
        key.end = static_cast<std::uint32_t>(tokens_.size() + 1);
        tokens_.push_back(key);
        r.expect_colon();
        read_value(r);
        ++n;
      });
      tokens_[at].kind = TreeToken::Kind::Object;
      tokens_[at].count = n;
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
    case TreeToken::Kind::Null: return json::Value();
    case TreeToken::Kind::True: return json::Value(true);
    case TreeToken::Kind::False: return json::Value(false);
    case TreeToken::Kind::Number: return numbers_[t.offset];
    case TreeToken::Kind::String: return json::Value(text(t));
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

void TreeTokens::release_if_large() {
  constexpr std::size_t kKeep = 1 << 16;
  if (tokens_.capacity() > kKeep) std::vector<TreeToken>().swap(tokens_);
  if (store_.capacity() > kKeep * 16) std::string().swap(store_);
  if (numbers_.capacity() > kKeep) std::vector<json::Value>().swap(numbers_);
  if (scratch_.capacity() > kKeep * 16) std::string().swap(scratch_);
}

}  // namespace brintel::resources
