#include "resources/conversion/batch_conversion.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/reader.hpp"
#include "json/record.hpp"
#include "registry/registry.hpp"
#include "resources/conversion/hidden_values.hpp"
#include "text/uuid.hpp"
#include "util/spare_block.hpp"
#include "util/worker_pool.hpp"

namespace brintel::resources {

namespace {

std::string positioned(std::string_view family, std::size_t index, std::string_view message) {
  std::string out(family);
  out += ' ';
  out += std::to_string(index);
  out += ": ";
  out += message;
  return out;
}

// A member of "resourceinstance" when the resource has that object and the
// member is there, else the top-level member; null when neither is there.
const json::Value* instance_member(const json::Value& resource, std::string_view key) {
  if (const json::Value* instance = resource.get("resourceinstance"))
    if (const json::Value* v = instance->get(key)) return v;
  return resource.get(key);
}

const std::string* instance_text(const json::Value& resource, std::string_view key) {
  const json::Value* v = instance_member(resource, key);
  return v ? v->as_string() : nullptr;
}

}  // namespace

namespace {

// The options of the tree at position `index`: the batch's, with its id key.
TreeToTilesOptions tree_options(std::size_t index, const TreeBatch& batch) {
  TreeToTilesOptions options = batch.options;
  options.id_key = batch.id_keys ? std::optional<std::string>((*batch.id_keys)[index]) : std::nullopt;
  return options;
}

// The tree's resource as the batch keeps it: its scopes set and the finish
// hook run on it.
std::expected<StaticResource, std::string> finish_resource(StaticResource resource, std::size_t index,
                                                           const TreeBatch& batch) {
  if (batch.scopes) resource.scopes = *batch.scopes;
  if (batch.finish)
    if (auto message = batch.finish(resource, index)) return std::unexpected(std::move(*message));
  return resource;
}

// The tiles of the tree at position `index`, read as tokens or parsed (see
// routed_tree_to_tiles), with its own ids and the batch's graph id for a
// "graph_id" it lacks.
json::Result<RoutedTiles> batch_tree_tiles(const TreeText* text, json::Value* tree, std::size_t index,
                                           const TreeBatch& batch, const json::RepeatedKey* repeats = nullptr) {
  return routed_tree_to_tiles(text, tree, TreeIdRule{nullptr, batch.graph_id}, *batch.graph, tree_options(index, batch),
                              repeats);
}

// The first resource of a tree's tiles, as the batch keeps it.
std::expected<StaticResource, std::string> kept_resource(json::Result<RoutedTiles> routed, std::size_t index,
                                                         const TreeBatch& batch) {
  if (!routed) return std::unexpected(positioned("Tree", index, routed.error()));
  std::vector<StaticResource> resources = std::move(routed->take_resources().business_data.resources);
  if (resources.empty()) return std::unexpected(positioned("Tree", index, "No resources returned"));
  return finish_resource(std::move(resources.front()), index, batch);
}

}  // namespace

std::expected<StaticResource, std::string> convert_tree_resource(json::Value tree, std::size_t index,
                                                                 const TreeBatch& batch,
                                                                 const json::RepeatedKey* repeats) {
  return kept_resource(batch_tree_tiles(nullptr, &tree, index, batch, repeats), index, batch);
}

Outcome convert_tree(json::Value tree, std::size_t index, const TreeBatch& batch, const json::RepeatedKey* repeats) {
  auto resource = convert_tree_resource(std::move(tree), index, batch, repeats);
  if (!resource) return std::unexpected(std::move(resource.error()));
  return json::to_value(*resource);
}

namespace {

// An element of a tree's tiles: one tree in the converted form is kept in it
// without a finish hook (scopes set), else made the StaticResource the hook
// edits; whole resources give their first, as convert_tree_resource does.
TreeElement routed_element(json::Result<RoutedTiles>&& routed, std::size_t index, const TreeBatch& batch) {
  TreeElement out;
  out.kind = TreeElement::Kind::Failed;
  if (routed && !batch.finish)
    if (ConvertedResource* one = std::get_if<ConvertedResource>(&routed->tiles)) {
      if (batch.scopes) one->resource.scopes = *batch.scopes;
      out.kind = TreeElement::Kind::Converted;
      out.form = std::move(*one);
      return out;
    }
  auto resource = kept_resource(std::move(routed), index, batch);
  if (!resource) {
    out.message = std::move(resource.error());
    return out;
  }
  out.kind = TreeElement::Kind::Converted;
  out.resource = std::move(*resource);
  return out;
}

}  // namespace

TreeElement convert_tree_text(std::string_view element, std::size_t index, const TreeBatch& batch,
                              TreeTextPlace place) {
  const bool whole = place == TreeTextPlace::Whole;
  if (batch.options.walks_tokens()) {
    // An object element is read as tokens at its depth (in the batch array,
    // or none), into this thread's token list (kept between elements).
    // Anything else (an array of trees, a scalar, a text the reader refuses)
    // is parsed below, which gives its result or message.
    std::optional<TreeText> text(std::in_place, element, *batch.graph, whole ? 0 : 1, nullptr, batch.options.strict);
    if (text->is_object()) {
      json::Result<RoutedTiles> routed = batch_tree_tiles(&*text, nullptr, index, batch);
      text.reset();
      return routed_element(std::move(routed), index, batch);
    }
  }
  json::RepeatedKey repeats;
  json::RepeatedKey* noted = batch.options.strict ? &repeats : nullptr;
  json::Result<json::Value> tree = whole ? json::parse(element, noted) : json::parse_array_element(element, noted);
  if (!tree) return TreeElement();
  return routed_element(batch_tree_tiles(nullptr, &*tree, index, batch, noted), index, batch);
}

namespace {

bool single(const TilesCall& call) { return call.caller == TilesCaller::Single; }

// A failure of the call, as its caller reports it: a batch element's message
// carries its position.
ResourceElement failed_call(const TilesCall& call, std::string_view message) {
  ResourceElement out;
  out.kind = ResourceElement::Kind::Failed;
  out.message = single(call) ? std::string(message) : positioned("Resource", call.index, message);
  return out;
}

// The failure of a resource naming a graph that is not registered: the
// single call raises its own message for the id.
ResourceElement unregistered_graph(const TilesCall& call, const std::string& graph_id) {
  if (!single(call)) return failed_call(call, "Graph '" + graph_id + "' not registered");
  ResourceElement out = failed_call(call, graph_id);
  out.unregistered = true;
  return out;
}

// The id of a resource: the text it gives, else a new one.
std::string resource_id_or_new(const std::string* given) { return given ? *given : text::uuid_v4().to_string(); }

// The tiles of a bare resource's "tiles" member, read as a value: a list is
// read whole (one tile that does not read fails the call). Anything else
// stands for no tiles in the single call; in a batch, only null does.
json::Result<std::vector<graph::StaticTile>> bare_tiles(const json::Value* listed, const TilesCall& call) {
  if (!listed || (single(call) ? !listed->is_array() : listed->is_null())) return std::vector<graph::StaticTile>();
  auto read = json::from_value<std::vector<graph::StaticTile>>(*listed);
  if (!read) return std::unexpected("Failed to parse tiles: " + read.error());
  return read;
}

// The trees of a resource read as a value: of a plain resource or an
// envelope as tiles_to_tree reads them; of a bare one, made around its tiles.
json::Result<json::Value> value_trees(const json::Value& resource, const std::string& resource_id,
                                      const std::string& graph_id, const PreparedGraph& prepared,
                                      const TilesCall& call) {
  if (resource.get("resourceinstance")) return tiles_to_tree(resource, prepared, call.strict);
  auto tiles = bare_tiles(resource.get("tiles"), call);
  if (!tiles) return std::unexpected(std::move(tiles.error()));
  // The resource built here reads back unchanged from its JSON form, so its
  // tree is made from it directly.
  StaticResource built = create_static_resource(resource_id, graph_id, std::move(*tiles), prepared);
  json::Result<json::Value> tree = resource_tiles_to_tree(std::move(built), prepared, call.strict);
  if (!tree) return tree;
  json::Array one;
  one.push_back(std::move(*tree));
  return json::Value(std::move(one));
}

// The tree of a resource read as a value, the reference every faster route
// gives the same as.
ResourceElement value_element(const json::Value& resource, const TilesCall& call) {
  const std::string* graph_id = instance_text(resource, "graph_id");
  if (!graph_id) return failed_call(call, single(call) ? "Missing graph_id in resource" : "Missing graph_id");
  RegisteredPrepared found = registered_prepared(*graph_id, call.with_binding);
  if (!found.graph) return unregistered_graph(call, *graph_id);
  std::string resource_id = resource_id_or_new(instance_text(resource, "resourceinstanceid"));

  json::Result<json::Value> converted = value_trees(resource, resource_id, *graph_id, *found.prepared, call);
  if (!converted) return failed_call(call, converted.error());
  ResourceElement out;
  out.kind = ResourceElement::Kind::Converted;
  out.tree = json::Object();
  if (json::Array* trees = converted->as_array(); trees && !trees->empty()) out.tree = std::move(trees->front());
  if (json::Object* o = out.tree.as_object()) {
    o->insert_or_assign("resourceinstanceid", json::Value(std::move(resource_id)));
    o->insert_or_assign("graph_id", json::Value(*graph_id));
  }
  out.graph = std::move(found.prepared);
  out.binding = std::move(found.binding);
  return out;
}

}  // namespace

Outcome convert_resource(const json::Value& resource, std::size_t index, bool strict) {
  ResourceElement e = value_element(resource, TilesCall{{}, TilesCaller::BatchElement, index, strict});
  if (e.kind == ResourceElement::Kind::Failed) return std::unexpected(std::move(e.message));
  return std::move(e.tree);
}

std::vector<Outcome> convert_trees(json::Array trees, const TreeBatch& batch) {
  return util::worker_pool().parallel_map(trees.size(),
                                          [&](std::size_t i) { return convert_tree(std::move(trees[i]), i, batch); });
}

std::vector<Outcome> convert_resources(json::Array resources, bool strict) {
  return util::worker_pool().parallel_map(resources.size(), [&](std::size_t i) {
    // Released on the worker, not afterwards on the calling thread.
    const json::Value resource = std::move(resources[i]);
    return convert_resource(resource, i, strict);
  });
}

std::vector<std::string> duplicate_slug_messages(std::span<const json::Value> resources) {
  std::vector<const std::string*> slugs;
  slugs.reserve(resources.size());
  for (const json::Value& r : resources) {
    const json::Value* instance = r.get("resourceinstance");
    const json::Value* descriptors = instance ? instance->get("descriptors") : nullptr;
    const json::Value* slug = descriptors ? descriptors->get("slug") : nullptr;
    slugs.push_back(slug ? slug->as_string() : nullptr);
  }
  return duplicate_slug_messages(slugs);
}

const std::string* resource_slug(const StaticResource& resource) {
  const auto& descriptors = resource.resourceinstance.descriptors;
  // The language-keyed form is written as it stands: its members are objects.
  if (!descriptors || descriptors->by_language || !descriptors->slug) return nullptr;
  return &*descriptors->slug;
}

std::vector<std::string> duplicate_slug_messages(std::span<const std::string* const> slugs) {
  std::vector<std::string> messages;
  std::map<std::string_view, std::size_t> seen;
  for (std::size_t i = 0; i < slugs.size(); ++i) {
    const std::string* text = slugs[i];
    if (!text) continue;
    auto [it, fresh] = seen.try_emplace(*text, i);
    if (fresh) continue;
    messages.push_back("Duplicate slug '" + *text + "' on trees " + std::to_string(it->second) + " and " +
                       std::to_string(i));
    it->second = i;
  }
  return messages;
}

namespace {

struct Split {
  json::Array values;
  std::vector<std::string> messages;
};

Split split(std::vector<Outcome> outcomes) {
  Split out;
  out.values.reserve(outcomes.size());
  for (Outcome& o : outcomes) {
    if (o)
      out.values.push_back(std::move(*o));
    else
      out.messages.push_back(std::move(o.error()));
  }
  return out;
}

json::Value text_array(std::vector<std::string> texts) {
  json::Array out;
  out.reserve(texts.size());
  for (std::string& t : texts) out.emplace_back(std::move(t));
  return json::Value(std::move(out));
}

std::string strict_message(const std::string& first) { return "Strict mode error: " + first; }

}  // namespace

std::expected<json::Value, std::string> trees_result(std::vector<Outcome> outcomes, bool strict, bool check_slugs) {
  Split s = split(std::move(outcomes));
  if (strict && !s.messages.empty()) return std::unexpected(strict_message(s.messages.front()));
  if (check_slugs) {
    std::vector<std::string> duplicates = duplicate_slug_messages(s.values);
    if (strict && !duplicates.empty()) return std::unexpected(std::move(duplicates.front()));
    for (std::string& d : duplicates) s.messages.push_back(std::move(d));
  }
  json::Object business_data;
  business_data.insert_or_assign("resources", json::Value(std::move(s.values)));
  json::Object out;
  out.insert_or_assign("business_data", json::Value(std::move(business_data)));
  out.insert_or_assign("error_count", json::Value(s.messages.size()));
  out.insert_or_assign("errors", text_array(std::move(s.messages)));
  return json::Value(std::move(out));
}

std::expected<json::Value, std::string> resources_result(std::vector<Outcome> outcomes, bool strict) {
  Split s = split(std::move(outcomes));
  if (strict && !s.messages.empty()) return std::unexpected(strict_message(s.messages.front()));
  const bool success = s.messages.empty();
  json::Object out;
  out.insert_or_assign("count", json::Value(s.values.size()));
  if (!success) {
    out.insert_or_assign("error_count", json::Value(s.messages.size()));
    out.insert_or_assign("errors", text_array(std::move(s.messages)));
  }
  out.insert_or_assign("results", json::Value(std::move(s.values)));
  out.insert_or_assign("success", json::Value(success));
  return json::Value(std::move(out));
}

void release(json::Value result) {
  // The lists sit in the result object or one object below it.
  std::vector<json::Value*> elements;
  auto collect = [&](json::Value& v) {
    if (json::Array* a = v.as_array())
      for (json::Value& e : *a) elements.push_back(&e);
  };
  if (json::Object* top = result.as_object()) {
    for (json::Member& m : *top) {
      collect(m.value);
      if (json::Object* inner = m.value.as_object())
        for (json::Member& n : *inner) collect(n.value);
    }
  }
  util::worker_pool().for_each_index(elements.size(),
                                     [&](std::size_t i) { json::Value dead = std::move(*elements[i]); });
}

namespace {

bool json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The end of the string starting at `p` (just past its closing quote), or
// null when it does not end. A quote after an odd run of backslashes is
// escaped.
const char* string_end(const char* p, const char* end) {
  const char* start = ++p;
  for (;;) {
    const char* q = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
    if (!q) return nullptr;
    const char* b = q;
    while (b > start && b[-1] == '\\') --b;
    if (((q - b) & 1) == 0) return q + 1;
    p = q + 1;
  }
}

// The bytes of a 64-byte block that matter to the container scan, one bit
// per byte (bit i: byte i).
struct BlockBits {
  std::uint64_t quote = 0;      // '"'
  std::uint64_t backslash = 0;  // '\\'
  std::uint64_t open = 0;       // '{' or '['
  std::uint64_t close = 0;      // '}' or ']'
};

BlockBits block_bits(const char* p) {
  BlockBits b;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  // '{' and '[' differ only in bit 0x20, as do '}' and ']'.
  const __m128i case_bit = _mm_set1_epi8(0x20);
  const __m128i open = _mm_set1_epi8('{');
  const __m128i close = _mm_set1_epi8('}');
  for (int k = 0; k < 4; ++k) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i folded = _mm_or_si128(x, case_bit);
    const int shift = 16 * k;
    b.quote |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, quote)))) << shift;
    b.backslash |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, backslash))))
                   << shift;
    b.open |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(folded, open))))
              << shift;
    b.close |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(folded, close))))
               << shift;
  }
#else
  for (int i = 0; i < 64; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    switch (p[i]) {
      case '"':
        b.quote |= bit;
        break;
      case '\\':
        b.backslash |= bit;
        break;
      case '{':
      case '[':
        b.open |= bit;
        break;
      case '}':
      case ']':
        b.close |= bit;
        break;
      default:
        break;
    }
  }
#endif
  return b;
}

// The number of bits set, without the library call that std::popcount
// becomes where the processor's instruction is not assumed.
int bit_count(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ULL;
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<int>((x * 0x0101010101010101ULL) >> 56);
}

// Bit i set when an odd number of bits at or below i are set.
std::uint64_t prefix_xor(std::uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

// The end of the array or object starting at `p` (just past its matching
// close), or null when it does not close: brackets of either kind counted
// alike, strings skipped (a quote after an odd run of backslashes is
// escaped). The text goes 64 bytes at a time: a block without a backslash
// (nor an escape pending from the block before) has its strings found by a
// prefix sum over its quotes, and its brackets are only looked at one by one
// when the block may close the container; any other block goes byte by byte.
// Compiled once for any processor and once with the popcount instruction
// (container_end picks), from this one body.
[[gnu::always_inline]] inline const char* container_end_body(const char* p, const char* end) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;  // the next byte is escaped (inside a string)
  char tail[64];
  for (const char* block = p; block < end; block += 64) {
    const std::size_t n = std::min<std::size_t>(64, static_cast<std::size_t>(end - block));
    const char* bytes = block;
    if (n < 64) {
      std::memset(tail, ' ', sizeof tail);
      std::memcpy(tail, block, n);
      bytes = tail;
    }
    // A batch text is long and read once: asking for the bytes a few blocks
    // ahead keeps the scan from waiting on memory (a prefetch never faults).
    __builtin_prefetch(block + 1024);
    const BlockBits b = block_bits(bytes);
    if (b.backslash == 0 && !escaped) {
      const std::uint64_t inside = prefix_xor(b.quote) ^ (in_string ? ~std::uint64_t{0} : 0);
      in_string = (inside >> 63) != 0;
      const std::uint64_t open = b.open & ~inside;
      const std::uint64_t close = b.close & ~inside;
      const auto closes = static_cast<std::size_t>(bit_count(close));
      if (closes < depth) {
        depth = depth + static_cast<std::size_t>(bit_count(open)) - closes;
        continue;
      }
      for (std::uint64_t brackets = open | close; brackets; brackets &= brackets - 1) {
        const int i = std::countr_zero(brackets);
        if ((open >> i) & 1) {
          ++depth;
        } else if (--depth == 0) {
          return block + i + 1;
        }
      }
      continue;
    }
    for (std::size_t i = 0; i < n; ++i) {
      const char c = bytes[i];
      if (in_string) {
        if (escaped)
          escaped = false;
        else if (c == '\\')
          escaped = true;
        else if (c == '"')
          in_string = false;
      } else if (c == '"') {
        in_string = true;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (--depth == 0) return block + i + 1;
      }
    }
  }
  return nullptr;
}

const char* container_end_portable(const char* p, const char* end) { return container_end_body(p, end); }

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
// The counts of the blocks' brackets (bit_count) become one instruction each:
// a fifth of the scan's time on the batch texts measured.
__attribute__((target("popcnt"))) const char* container_end_popcount(const char* p, const char* end) {
  return container_end_body(p, end);
}
#endif

const char* container_end(const char* p, const char* end) {
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
  static const bool popcount = __builtin_cpu_supports("popcnt");
  if (popcount) return container_end_popcount(p, end);
#endif
  return container_end_portable(p, end);
}

// The end of the element starting at `p`: a string, a balanced array or
// object, or a run of scalar characters; null when there is none.
const char* element_end(const char* p, const char* end) {
  if (*p == '"') return string_end(p, end);
  if (*p == '{' || *p == '[') return container_end(p, end);
  const char* start = p;
  while (p < end && !json_space(*p) && *p != ',' && *p != ']' && *p != '[' && *p != '{' && *p != '"' && *p != '}') ++p;
  return p == start ? nullptr : p;
}

}  // namespace

std::optional<std::vector<std::string_view>> array_elements(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  auto skip = [&] {
    while (p < end && json_space(*p)) ++p;
  };
  skip();
  if (p == end || *p != '[') return std::nullopt;
  ++p;
  skip();
  std::vector<std::string_view> out;
  if (p < end && *p == ']') {
    ++p;
  } else {
    for (;;) {
      if (p == end) return std::nullopt;
      const char* e = element_end(p, end);
      if (!e) return std::nullopt;
      out.emplace_back(p, static_cast<std::size_t>(e - p));
      p = e;
      skip();
      if (p == end) return std::nullopt;
      if (*p == ']') {
        ++p;
        break;
      }
      if (*p != ',') return std::nullopt;
      ++p;
      skip();
    }
  }
  skip();
  if (p != end) return std::nullopt;
  return out;
}

namespace {

// A tile read from text as the value reading would give it.
graph::StaticTile static_tile(const TextTile& t, const json::ValueTape& values) {
  graph::StaticTile s;
  s.nodegroup_id = t.nodegroup_id.str();
  s.resourceinstance_id = t.resourceinstance_id.str();
  if (t.tileid) s.tileid = t.tileid->str();
  if (t.parenttile_id) s.parenttile_id = t.parenttile_id->str();
  s.provisionaledits = t.provisionaledits;
  s.sortorder = t.sortorder;
  std::vector<json::Member> members;
  members.reserve(t.data.members().size());
  for (const DataText& d : t.data.members())
    members.push_back(json::Member{std::string(d.key), values.value_from(d.entry)});
  s.data = json::Object::from_sorted_members(std::move(members));
  return s;
}

// The resource instance of a bare resource's tree: what create_static_resource
// makes around its tiles, from the tiles the descriptors read.
StaticResourceMetadata bare_metadata(const TextResource& bare, std::string resource_id, const PreparedGraph& graph) {
  std::vector<graph::StaticTile> read;
  for (const TextTile& t : *bare.tiles)
    if (graph.descriptors().reads(t.nodegroup_id)) read.push_back(static_tile(t, bare.values));
  return create_static_resource(std::move(resource_id), bare.resourceinstance.graph_id, std::move(read), graph)
      .resourceinstance;
}

// A plain or bare resource read from its text: the same record, ids and
// graph the value reading would take. Tiles keep their data as text.
struct ReadText {
  std::optional<TextResource> resource;
  bool bare = false;
  std::optional<std::string> given_id;  // a bare resource's own id
};

// `repeats`, when given, learns what the reading that took the text found
// repeated.
ReadText read_resource_text(const TilesCall& call, json::RepeatedKey* repeats) {
  const std::size_t depth = single(call) ? 0 : 1;
  ReadText out;
  // A text without the key "resourceinstance" written plainly is not read
  // as a plain resource first (which would read it whole to fail at its
  // end); one that has the key in escaped form is refused by the bare
  // reading too, and read as a value.
  constexpr std::string_view kKey = "\"resourceinstance\"";
  if (memmem(call.text.data(), call.text.size(), kKey.data(), kKey.size())) {
    out.resource = read_text_resource(call.text, depth, repeats);
    if (out.resource) return out;
  }
  if (std::optional<BareTextResource> bare = read_bare_text_resource(call.text, depth, repeats)) {
    out.resource = std::move(bare->resource);
    out.bare = true;
    out.given_id = std::move(bare->given_id);
  }
  return out;
}

// The element of a resource read straight from its text, converted as far as
// it goes without Python objects; none when it is left to the value reading:
// a text of another form, a graph without indices (which the value reading
// reports), and a bare resource over a graph without a tree plan. A graph
// without a tree plan reads the tiles again for the pseudo cache.
std::optional<ResourceElement> text_element(const TilesCall& call) {
  json::RepeatedKey repeats;
  ReadText read = read_resource_text(call, call.strict ? &repeats : nullptr);
  if (!read.resource) return std::nullopt;
  // Strict, a key repeated in the text (of which the reading kept the last) fails.
  if (repeats.key) return failed_call(call, repeats.message("resource"));
  std::optional<TextResource>& plain = read.resource;
  const std::string& graph_id = plain->resourceinstance.graph_id;
  RegisteredPrepared found = registered_prepared(graph_id, call.with_binding);
  if (!found.graph) return unregistered_graph(call, graph_id);
  if (!plain->tiles) return failed_call(call, "Resource has no tiles");
  if (!PreparedGraph::has_indices(*found.graph)) return std::nullopt;
  ResourceElement out;
  out.kind = ResourceElement::Kind::Rooted;
  out.graph = std::move(found.prepared);
  out.binding = std::move(found.binding);
  // Strict, a resource holding a value its tree would not show fails: the
  // walk that records the program marks what it reads of `tiles`, and the
  // first value it leaves unread is the failure.
  const bool strict = call.strict;
  ReadMarks marks;
  ReadMarks* const marking = strict ? &marks : nullptr;
  const auto unread = [&](const auto& tiles) {
    return strict ? first_unread_value(tiles, marks, *out.graph, plain->resourceinstance.resourceinstanceid)
                  : std::nullopt;
  };
  if (const TreePlan* plan = out.graph->tree_plan()) {
    if (read.bare)
      plain->resourceinstance =
          bare_metadata(*plain, resource_id_or_new(read.given_id ? &*read.given_id : nullptr), *out.graph);
    out.table.emplace(tile_table(std::move(*plain->tiles), *plan, std::move(plain->values), std::move(plain->members)));
    out.program.emplace(tree_program(*out.table, *out.graph, plain->resourceinstance,
                                     plain->resourceinstance.resourceinstanceid, graph_id, marking));
    if (std::optional<std::string> message = unread(out.table->tiles)) return failed_call(call, *message);
    out.meta = std::move(plain->resourceinstance);
    return out;
  }
  if (read.bare) return std::nullopt;
  if (std::optional<StaticResource> tiles = read_plain_resource(call.text, single(call) ? 0 : 1);
      tiles && tiles->tiles) {
    out.rooted.emplace(rooted_pseudo_cache(std::move(*tiles->tiles), *out.graph, strict));
    // The tree's objects are made later, on the calling thread, from the
    // program.
    out.program.emplace(tree_program(*out.rooted, *out.graph, plain->resourceinstance, marking));
    if (std::optional<std::string> message = unread(out.rooted->in_order)) return failed_call(call, *message);
    out.meta = std::move(plain->resourceinstance);
    return out;
  }
  return std::nullopt;
}

}  // namespace

ResourceElement tiles_to_tree_call(const TilesCall& call) {
  if (std::optional<ResourceElement> read = text_element(call)) return std::move(*read);
  json::RepeatedKey repeats;
  json::RepeatedKey* noted = call.strict ? &repeats : nullptr;
  auto value = single(call) ? json::parse(call.text, noted) : json::parse_array_element(call.text, noted);
  if (value && repeats.key) return failed_call(call, repeats.message("resource"));
  if (value) return value_element(*value, call);
  // A batch reads its whole text again for the reader's message.
  if (!single(call)) return ResourceElement();
  return failed_call(call, "Failed to parse resource: " + value.error());
}

ResourceElement convert_resource_text(std::string_view element, std::size_t index, bool strict) {
  return tiles_to_tree_call(TilesCall{element, TilesCaller::BatchElement, index, strict});
}

namespace {
struct FlatTreeTag;
// The run of the element being flattened, before it is copied out.
using FlatTreeBlock = util::ThreadBlock<FlatTreeTag, std::string, util::spare_cap::kFlatTree>;
}  // namespace

void flatten_tree(ResourceElement& e, util::RunMemory& memory) {
  if (e.kind != ResourceElement::Kind::Rooted || !e.program || !e.table) return;
  std::string& scratch = FlatTreeBlock::get();
  scratch.clear();
  std::size_t containers = 0;
  const bool written = flat_tree(*e.program, e.table->values, scratch, containers);
  if (written) {
    e.flat = memory.keep(scratch);
    e.flat_nodes = e.program->nodes.size();
    e.flat_containers = containers;
    e.program.reset();
    e.table.reset();
    e.meta = StaticResourceMetadata();
  }
  FlatTreeBlock::hold_to_cap(scratch);
}

void flatten_resource(TreeElement& e, const PreparedGraph& graph, util::RunMemory& memory) {
  if (e.kind != TreeElement::Kind::Converted || !e.form) return;
  std::string& scratch = FlatTreeBlock::get();
  scratch.clear();
  ResourceRunCounts counts;
  if (write_resource_run(*e.form, graph, scratch, counts)) {
    e.flat = memory.keep(scratch);
    e.flat_counts = counts;
    if (const std::string* slug = resource_slug(e.form->resource)) e.flat_slug = *slug;
    e.form.reset();
  }
  FlatTreeBlock::hold_to_cap(scratch);
}

}  // namespace brintel::resources
