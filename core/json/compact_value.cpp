#include "json/compact_value.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <vector>

#include "util/seeded_hash.hpp"
#include "util/spare_block.hpp"

namespace brintel::json {

// Copies the value from the text as it is read: strings and numbers through
// the writer (so their forms are the writer's), containers with an explicit
// stack of open brackets instead of recursion. The reader's own steps (the
// punctuation, nesting and scalar reads) give every error just as read_value
// would. A key that breaks the byte order of its object (or repeats one), or
// that needs an escape, means the object must be sorted: the value is then
// read again from its start as a Value and written.
void Reader::read_compact(std::string& result) {
  compact_into([](void* r, std::string_view text) { static_cast<std::string*>(r)->append(text); }, &result);
}

void Reader::read_compact(void (*put)(void* context, std::string_view text), void* context) {
  compact_into(put, context);
}

// An open container of compact_into: trivial members only, so the frames
// are not set up front; each is written whole when its container opens.
struct Reader::CompactFrame {
  const char* last_key;  // the previous key of an object; it lies in the text
  std::size_t last_key_size;
  bool object;
  bool first;  // before the first member or element
};

namespace {

// Appends a string read by read_string with `decoded` as its scratch. The
// text of a string that was read in place: its bytes between the quotes in
// the text need no escape (the reader refuses raw control bytes), so the
// quoted text is copied as it stands.
inline void put_string(std::string& out, std::string_view s, const std::string& decoded) {
  if (s.data() != decoded.data())
    out.append(s.data() - 1, s.size() + 2);
  else
    write_string(out, s);
}

}  // namespace

// Reads the value from `start` again as a Value, which sorts the members,
// and hands on its text.
int Reader::compact_again(std::size_t start, int depth_at_start, std::string& out,
                          void (*put)(void* context, std::string_view text), void* context) {
  p_ = start;
  depth_left_ = depth_at_start;
  out.clear();
  Value v = read_value();
  write(out, v);
  put(context, out);
  return -1;
}

// After a whole value: closes the containers that end here and writes the
// punctuation and key up to the next value (Next), or finds the outermost
// value done (Done) or an object that must be sorted (Again).
[[gnu::always_inline]] inline Reader::CompactStep Reader::compact_close(CompactFrame* frames, int& top,
                                                                        std::string& out, std::string& scratch) {
  for (;;) {
    if (top < 0) return CompactStep::Done;
    CompactFrame& f = frames[top];
    const bool first = f.first;
    if (f.object) {
      if (!has_next_key(f.first)) {
        ++p_;  // '}'
        leave();
        out.push_back('}');
        --top;
        continue;
      }
      std::string_view key = read_string(scratch);
      const bool in_text = key.data() != scratch.data();
      if (!in_text || (!first && !(std::string_view(f.last_key, f.last_key_size) < key))) return CompactStep::Again;
      f.last_key = key.data();
      f.last_key_size = key.size();
      if (!first) out.push_back(',');
      put_string(out, key, scratch);
      out.push_back(':');
      expect_colon();
      return CompactStep::Next;
    }
    if (!has_next_element(f.first)) {
      end_seq();
      leave();
      out.push_back(']');
      --top;
      continue;
    }
    if (!first) out.push_back(',');
    return CompactStep::Next;
  }
}

[[gnu::always_inline]] inline int Reader::compact_into(void (*put)(void* context, std::string_view text),
                                                       void* context) {
  peek_ws();
  const std::size_t start = p_;
  const int depth_at_start = depth_left_;
  // Written into a buffer kept by the thread, then handed on in one piece: a
  // config grows its own text through no chain of reallocations.
  util::KeptBlock<std::string, util::spare_cap::kCompactText> kept;
  std::string& out = *kept;
  int deepest = 0;
  CompactFrame frames[kDepthLimit + 1];
  int top = -1;
  std::string scratch;
  for (;;) {
    // A value stands next.
    int c = peek_ws();
    if (c == '{' || c == '[') {
      // More containers open than the frames hold only when the nesting
      // limit was already used up by the enclosing text: the value reading
      // decides then.
      if (top + 1 == kDepthLimit) return compact_again(start, depth_at_start, out, put, context);
      enter();
      ++p_;
      out.push_back(static_cast<char>(c));
      frames[++top] = CompactFrame{nullptr, 0, c == '{', true};
      if (top >= deepest) deepest = top + 1;
    } else if (c == '"') {
      put_string(out, read_string(scratch), scratch);
    } else {
      Value scalar;
      read_scalar_into(scalar, c);
      write(out, scalar);
    }
    switch (compact_close(frames, top, out, scratch)) {
      case CompactStep::Next:
        break;
      case CompactStep::Done:
        put(context, out);
        return deepest;
      case CompactStep::Again:
        return compact_again(start, depth_at_start, out, put, context);
    }
  }
}

namespace {

// The end of the pretty-printed object or array whose opening bracket is at
// `start`, followed by a line break, on a line indented by `indent` blanks:
// past the first closing bracket of its kind that stands `indent` bytes after
// a line break (the value's own lines are indented further). Zero for any
// other layout. Only a guess, checked by whoever uses it.
std::size_t pretty_value_end(std::string_view s, std::size_t start, std::size_t indent) {
  const std::size_t n = s.size();
  if (start + 1 >= n || s[start + 1] != '\n') return 0;
  const char close = s[start] == '{' ? '}' : ']';
  const char* base = s.data();
  // The bracket's place, from the first that can hold it.
  std::size_t at = start + 2 + indent;
#if defined(__SSE2__)
  // Sixteen places at a time: the closing bracket there and a line break
  // `indent` + 1 bytes before.
  const __m128i closes = _mm_set1_epi8(close);
  const __m128i newline = _mm_set1_epi8('\n');
  const std::size_t back = indent + 1;
  for (; at + 16 <= n; at += 16) {
    const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(
                           _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(base + at)), closes))) &
                       static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + at - back)), newline)));
    if (m) return at + static_cast<unsigned>(std::countr_zero(m)) + 1;
  }
#endif
  for (; at < n; ++at)
    if (base[at] == close && base[at - indent - 1] == '\n') return at + 1;
  return 0;
}

// A hash of the whole text (the process's seeded hash): values that differ
// only in bytes a hash skipped would share a slot, and input could then line
// up any number of them in one probe sequence.
std::uint64_t value_hash(std::string_view t) { return util::hash_text(t); }

}  // namespace

// The values read_compact_recurring has read: their bytes (in the reader's
// text), nesting depth and kept compact text, found by a hash of the bytes
// in an open-addressed table of positions.
struct Reader::Recurring {
  struct Entry {
    std::uint64_t hash;
    std::string_view bytes;
    int depth;
    InlineText text;
  };
  std::vector<Entry> entries;
  std::vector<std::uint32_t> slots;  // entry position + 1; 0 = free

  const Entry* find(std::uint64_t hash, std::string_view bytes) const {
    if (slots.empty()) return nullptr;
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const std::uint32_t slot = slots[i];
      if (!slot) return nullptr;
      const Entry& e = entries[slot - 1];
      if (e.hash == hash && e.bytes == bytes) return &e;
    }
  }

  void add(std::uint64_t hash, std::string_view bytes, int depth, const InlineText& text) {
    if ((entries.size() + 1) * 2 > slots.size()) {
      std::vector<std::uint32_t> grown(slots.empty() ? 256 : slots.size() * 2, 0);
      const std::size_t mask = grown.size() - 1;
      for (std::size_t k = 0; k < entries.size(); ++k) {
        std::size_t i = entries[k].hash & mask;
        while (grown[i]) i = (i + 1) & mask;
        grown[i] = static_cast<std::uint32_t>(k + 1);
      }
      slots.swap(grown);
    }
    entries.push_back(Entry{hash, bytes, depth, text});
    const std::size_t mask = slots.size() - 1;
    std::size_t i = hash & mask;
    while (slots[i]) i = (i + 1) & mask;
    slots[i] = static_cast<std::uint32_t>(entries.size());
  }
};

void Reader::drop_recurring() noexcept { delete recurring_; }

// A value met again is taken from the table when the first read of the same
// bytes would succeed here too: it went through the steps that open no
// recursion, and the nesting limit and the stack leave room for its depth.
// Its text then holds whitespace (a line break), which the read would have
// noted. Anything else is read as read_compact reads it.
void Reader::read_compact_recurring(InlineText& out) {
  auto put = [](void* o, std::string_view text) { *static_cast<InlineText*>(o) = InlineText::kept(text, false); };
  const int c = peek_ws();
  const std::size_t start = p_;
  // The empty object, the most common configuration, where its read would
  // pass the nesting limit and the stack (it opens one level).
  if (c == '{' && start + 1 < s_.size() && s_[start + 1] == '}' && depth_left_ > 1 && stack_.room()) {
    p_ = start + 2;
    out.assign("{}", 2);
    return;
  }
  const std::size_t end = c == '{' || c == '[' ? pretty_value_end(s_, start, indent_) : 0;
  if (!end) {
    compact_into(put, &out);
    return;
  }
  const std::string_view bytes = s_.substr(start, end - start);
  const std::uint64_t hash = value_hash(bytes);
  if (recurring_) {
    if (const Recurring::Entry* e = recurring_->find(hash, bytes); e && depth_left_ > e->depth && stack_.room()) {
      p_ = end;
      spaced_ = true;
      out = e->text;
      return;
    }
  }
  const int depth = compact_into(put, &out);
  if (depth <= 0 || p_ != end) return;
  if (!recurring_) {
    recurring_ = new Recurring;
    recurring_->entries.reserve(256);
  }
  recurring_->add(hash, bytes, depth, out);
}

CompactValue::CompactValue(const Value& v) {
  std::string text;
  write(text, v);
  text_ = text;
}

CompactValue::CompactValue(const Object& o) {
  std::string text;
  Codec<Object>::write(text, o);
  text_ = text;
}

CompactValue CompactValue::empty_object() {
  CompactValue c;
  c.text_ = "{}";
  return c;
}

Value CompactValue::value() const {
  return reread([&] {
    Reader r(text_);
    return r.read_value();
  });
}

Object CompactValue::object() const {
  if (!is_object()) return {};
  Value v = value();
  return std::move(*v.as_object());
}

namespace {

// The end of the value that starts at `i` in compact text: the ',' or the
// closing bracket of the container it stands in.
std::size_t member_value_end(std::string_view t, std::size_t i) {
  int depth = 0;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '"') {
      for (++i; i < t.size() && t[i] != '"'; ++i)
        if (t[i] == '\\') ++i;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth == 0) return i;
      --depth;
    } else if (c == ',' && depth == 0) {
      return i;
    }
  }
  return t.size();
}

}  // namespace

void CompactValue::insert_or_assign(std::string key, Value value) {
  if (is_object()) {
    // In the text: the members' keys come in byte order, so the member goes
    // before the first key above it, or in place of an equal one. A key
    // written with an escape would need decoding to compare: read whole then.
    std::string text = text_.str();
    const std::string_view t = text;
    std::string member;
    write_string(member, key);
    member.push_back(':');
    const std::size_t key_end = member.size();
    write(member, value);
    std::size_t i = 1;
    for (;;) {
      if (t[i] == '}') {
        if (i > 1) member.insert(member.begin(), ',');
        text.insert(i, member);
        text_ = text;
        return;
      }
      const std::size_t close = t.find('"', i + 1);
      const std::string_view existing = t.substr(i + 1, close - i - 1);
      if (existing.find('\\') != std::string_view::npos) break;
      const std::size_t value_start = close + 2;
      const std::size_t value_end = member_value_end(t, value_start);
      const int order = existing.compare(key);
      if (order == 0) {
        text.replace(value_start, value_end - value_start, std::string_view(member).substr(key_end));
        text_ = text;
        return;
      }
      if (order > 0) {
        member.push_back(',');
        text.insert(i, member);
        text_ = text;
        return;
      }
      i = value_end + (t[value_end] == ',' ? 1 : 0);
    }
  }
  Object o = object();
  o.insert_or_assign(std::move(key), std::move(value));
  std::string text;
  Codec<Object>::write(text, o);
  text_ = text;
}

bool CompactValue::operator==(const CompactValue& other) const {
  if (text_ == other.text_) return true;
  // Texts differ for equal values only where a zero has a sign.
  if (text_.view().find("-0") == std::string_view::npos && other.text_.view().find("-0") == std::string_view::npos)
    return false;
  return value() == other.value();
}

namespace {

// Bytes that shape the pretty layout of compact text.
constexpr auto make_structural() {
  struct T {
    bool v[256];
  } t{};
  for (unsigned char c : std::string_view("\"{}[],:")) t.v[c] = true;
  return t;
}
constexpr auto kStructural = make_structural();

}  // namespace

void write_pretty_compact(std::string& out, std::string_view compact, int indent) {
  const char* s = compact.data();
  const std::size_t n = compact.size();
  int depth = indent;
  std::size_t i = 0;
  while (i < n) {
    // A run of number or literal bytes.
    std::size_t j = i;
    while (j < n && !kStructural.v[static_cast<unsigned char>(s[j])]) ++j;
    if (j > i) {
      out.append(s + i, j - i);
      i = j;
      if (i == n) break;
    }
    const char c = s[i];
    switch (c) {
      case '"': {
        // Up to the closing quote, over escapes.
        std::size_t k = i + 1;
        while (k < n && s[k] != '"') k += s[k] == '\\' ? 2 : 1;
        const std::size_t end = k < n ? k + 1 : n;
        out.append(s + i, end - i);
        i = end;
        break;
      }
      case '{':
      case '[':
        if (i + 1 < n && (s[i + 1] == '}' || s[i + 1] == ']')) {
          out.append(s + i, 2);
          i += 2;
        } else {
          ++depth;
          open_member(out, c, depth);
          ++i;
        }
        break;
      case '}':
      case ']':
        --depth;
        newline_indent(out, depth);
        out.push_back(c);
        ++i;
        break;
      case ',':
        open_member(out, ',', depth);
        ++i;
        break;
      default:  // ':'
        out.append(": ");
        ++i;
        break;
    }
  }
}

}  // namespace brintel::json
