/*
 * Decides whether a tile is visible under a rule: a plain flag answers at once, while a condition
 * reads one text out of the tile's data and looks it up in the allowed set. The path is cut into
 * views of the caller's string; the first, after an optional "data", picks the entry in the tile
 * and the rest step down through objects and arrays. A step that fails yields no text, which hides
 * the tile.
 */
#include "resources/instance/permissions.hpp"

#include <cstdint>
#include <limits>
#include <vector>

namespace brintel::resources {

namespace {

// The path cut into segments: "." ends a segment; "[" starts a bracket
// segment that runs to the next "]" (dots included) or the end. Empty
// segments are dropped.
std::vector<std::string_view> segments_of(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  std::size_t i = 0;
  auto flush = [&](std::size_t end) {
    if (end > start) out.push_back(path.substr(start, end - start));
  };
  while (i < path.size()) {
    const char c = path[i];
    if (c == '.') {
      flush(i);
      start = ++i;
    } else if (c == '[') {
      flush(i);
      std::size_t close = path.find(']', i);
      // An unclosed bracket takes the rest of the path, and step then treats it as a member name
      // because it lacks the "]".
      std::size_t end = close == std::string_view::npos ? path.size() : close + 1;
      out.push_back(path.substr(i, end - i));
      // For "a[0].b" scanning resumes at the dot, where flush drops the empty stretch, leaving
      // "a", "[0]" and "b".
      start = i = end;
    } else {
      ++i;
    }
  }
  flush(path.size());
  return out;
}

// The index of a "[n]" segment: decimal digits with an optional leading "+".
std::optional<std::uint64_t> index_of(std::string_view inside) {
  if (!inside.empty() && inside.front() == '+') inside.remove_prefix(1);
  if (inside.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : inside) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so n never wraps round to a small, valid-looking index; a number
    // too large for 64 bits gives no index.
    if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

const json::Value* step(const json::Value& v, std::string_view segment) {
  // A bracketed segment only ever indexes an array, so it never falls back to an object member of
  // that name.
  if (segment.size() >= 2 && segment.front() == '[' && segment.back() == ']') {
    std::optional<std::uint64_t> index = index_of(segment.substr(1, segment.size() - 2));
    const json::Array* a = v.as_array();
    if (!index || !a || *index >= a->size()) return nullptr;
    return &(*a)[static_cast<std::size_t>(*index)];
  }
  const json::Object* o = v.as_object();
  return o ? o->find(segment) : nullptr;
}

}  // namespace

std::optional<std::string> evaluate_tile_path(const graph::StaticTile& tile, std::string_view path) {
  while (!path.empty() && path.front() == '.') path.remove_prefix(1);
  std::vector<std::string_view> segments = segments_of(path);
  std::size_t next = 0;
  // Only one "data" is dropped, so "data.data" looks up an entry whose key is "data".
  if (next < segments.size() && segments[next] == "data") ++next;
  if (next >= segments.size()) return std::nullopt;
  const json::Value* v = tile.data.find(segments[next++]);
  for (; v && next < segments.size(); ++next) v = step(*v, segments[next]);
  if (!v) return std::nullopt;
  if (const std::string* s = v->as_string()) return *s;
  if (const json::Object* o = v->as_object())
    for (std::string_view key : {"en", "value", "label", "name"})
      if (const json::Value* m = o->find(key); m && m->as_string()) return *m->as_string();
  return std::nullopt;
}

bool PermissionRule::permits_tile(const graph::StaticTile& tile) const {
  if (const bool* flag = std::get_if<bool>(&rule)) return *flag;
  const ConditionalRule& c = std::get<ConditionalRule>(rule);
  std::optional<std::string> value = evaluate_tile_path(tile, c.path);
  // The match is on the exact text, and an empty allowed set hides every tile.
  return value && c.allowed.contains(*value);
}

}  // namespace brintel::resources
