#include "resources/registry/stored_resource.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "json/record.hpp"
#include "util/interrupt.hpp"

namespace brintel::resources {

// ---- ids ----

namespace {

using util::position_index_detail::Slot;
using util::position_index_detail::Slots;

// The process's seeded hash: data keys and ids come from the input.
std::uint64_t id_hash(std::string_view s) { return util::hash_text(s); }

}  // namespace

std::uint32_t IdTable::intern(std::string_view text) {
  const std::uint64_t h = id_hash(text);
  Slot* slot = index_.probe(h, [&](std::uint32_t id) { return same_text(texts_[id], text); });
  if (slot && slot->value != util::position_index_detail::kFree) return slot->value;
  if (texts_.size() >= kNone - 1) json::throw_error("too many distinct ids");
  const auto id = static_cast<std::uint32_t>(texts_.size());
  texts_.emplace_back(text);
  // The table stays at most half full.
  if (!slot || texts_.size() * 2 > index_.slots().size())
    grow();
  else
    Slots::claim(*slot, h, id);
  return id;
}

void IdTable::grow() {
  Slots index(std::max<std::size_t>(16, texts_.size() * 2));
  for (std::size_t id = 0; id < texts_.size(); ++id) {
    const std::uint64_t h = id_hash(texts_[id]);
    Slots::claim(*index.probe(h, [](std::uint32_t) { return false; }), h, static_cast<std::uint32_t>(id));
  }
  index_ = std::move(index);
}

std::uint32_t IdTable::find(std::string_view text) const {
  const Slot* slot = index_.probe(id_hash(text), [&](std::uint32_t id) { return same_text(texts_[id], text); });
  return slot && slot->value != util::position_index_detail::kFree ? slot->value : kNone;
}

// ---- the stored form ----

namespace {

template <class T>
T load(const char* at) {
  T out;
  std::memcpy(&out, at, sizeof(T));
  return out;
}

std::uint32_t narrow(std::size_t n) {
  if (n > std::numeric_limits<std::uint32_t>::max()) json::throw_error("resource text too large to store");
  return static_cast<std::uint32_t>(n);
}

// A block of bytes grown at its end. A large block grows and shrinks in place
// or by remapping (realloc), so filling it copies each byte once.
class Buffer {
 public:
  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() { std::free(data_); }

  std::size_t size() const { return size_; }
  const char* data() const { return data_; }
  void reserve(std::size_t n) {
    if (n > capacity_) resize_block(n);
  }
  // Room for `n` more bytes at the end, to be written before the next call.
  char* extend(std::size_t n) {
    if (capacity_ - size_ < n) resize_block(std::max(size_ + n, capacity_ + capacity_ / 2 + 4096));
    char* out = data_ + size_;
    size_ += n;
    return out;
  }
  void append(const void* bytes, std::size_t n) {
    if (n) std::memcpy(extend(n), bytes, n);
  }
  // Gives back the room not used.
  void shrink() {
    if (size_ && size_ < capacity_) resize_block(size_);
  }

 private:
  void resize_block(std::size_t n) {
    void* p = std::realloc(data_, n);
    if (!p) throw std::bad_alloc();
    data_ = static_cast<char*>(p);
    capacity_ = n;
  }

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// What the resources read from one text share.
struct SharedBlocks {
  KeptText kept;  // the caller's text, when some resource uses it
  Buffer texts;   // the texts not kept
  Buffer tables;  // every resource's header, tiles and values
};

}  // namespace

StoredResource::Header StoredResource::header() const {
  if (!tables_) return Header{IdTable::kNone, 0, 0, 0, 0, 0};
  return load<Header>(tables_);
}

std::string_view StoredResource::text() const { return std::string_view(text_, header().text_length); }

std::string_view StoredResource::metadata_text() const {
  const Header h = header();
  return text().substr(h.metadata_offset, h.metadata_length);
}

StoredResource::Tile StoredResource::tile(std::size_t i) const {
  return load<Tile>(tables_ + sizeof(Header) + i * sizeof(Tile));
}

StoredResource::Value StoredResource::value(std::size_t i) const {
  return load<Value>(tables_ + sizeof(Header) + header().tiles * sizeof(Tile) + i * sizeof(Value));
}

std::size_t StoredResource::bytes() const {
  if (!tables_) return 0;
  const Header h = header();
  return h.text_length + sizeof(Header) + std::size_t{h.tiles} * sizeof(Tile) + std::size_t{h.values} * sizeof(Value);
}

void move_to_one_block(std::span<StoredResource* const> resources) {
  auto blocks = std::make_shared<SharedBlocks>();
  std::size_t texts = 0;
  std::size_t tables = 0;
  for (const StoredResource* r : resources) {
    const std::size_t text = r->header().text_length;
    texts += text;
    tables += r->bytes() - text;
  }
  blocks->texts.reserve(texts);
  blocks->tables.reserve(tables);
  // Every copy is made before any resource changes, so a failure to make
  // room changes none.
  std::vector<std::pair<std::size_t, std::size_t>> at;  // each one's text and tables in the new block
  at.reserve(resources.size());
  for (const StoredResource* r : resources) {
    const std::size_t text = r->header().text_length;
    at.emplace_back(blocks->texts.size(), blocks->tables.size());
    blocks->texts.append(r->text_, text);
    blocks->tables.append(r->tables_, r->bytes() - text);
  }
  std::shared_ptr<const void> owner = blocks;
  for (std::size_t i = 0; i < resources.size(); ++i) {
    StoredResource& r = *resources[i];
    if (!r.tables_) continue;
    r.owner_ = owner;
    r.text_ = blocks->texts.data() + at[i].first;
    r.tables_ = blocks->tables.data() + at[i].second;
  }
}

json::Result<StaticResourceSummary> StoredSummary::summary() const {
  return json::from_text<StaticResourceSummary>(text());
}

StoredSummary SummaryArena::store(const StaticResourceSummary& summary, IdTable& ids) {
  scratch_.clear();
  json::write_to(scratch_, summary);
  StoredSummary out;
  out.length_ = narrow(scratch_.size());
  out.graph_ = ids.intern(summary.graph_id);
  if (scratch_.size() > kBlockRoom / 4) {
    // A large summary takes a block of its own and leaves the one being filled.
    auto own = std::make_shared<const std::string>(scratch_);
    out.text_ = own->data();
    out.owner_ = std::move(own);
    return out;
  }
  if (!block_ || block_->capacity() - block_->size() < scratch_.size()) {
    auto next = std::make_shared<std::string>();
    next->reserve(kBlockRoom);
    block_ = std::move(next);
  }
  // Within the room reserved: the texts stored before do not move.
  out.text_ = block_->data() + block_->size();
  block_->append(scratch_);
  out.owner_ = block_;
  return out;
}

StoredSummary SummaryArena::store(StaticResourceSummary&& summary, IdTable& ids, std::string& id) {
  StoredSummary stored = store(summary, ids);
  id = std::move(summary.resourceinstanceid);
  return stored;
}

void SummaryArena::move_to_one_block(std::span<StoredSummary* const> summaries) {
  std::size_t bytes = 0;
  for (const StoredSummary* s : summaries) bytes += s->length_;
  auto block = std::make_shared<std::string>();
  block->reserve(bytes);
  for (const StoredSummary* s : summaries) block->append(s->text_, s->length_);
  std::shared_ptr<const void> owner = block;
  const char* at = block->data();
  for (StoredSummary* s : summaries) {
    s->owner_ = owner;
    s->text_ = at;
    at += s->length_;
  }
}

std::optional<std::string_view> StoredResource::find_value(std::size_t i, std::uint32_t node) const {
  const Tile t = tile(i);
  for (std::uint32_t k = 0; k < t.count; ++k) {
    const Value v = value(t.first + k);
    if (v.node == node) return value_text(v);
  }
  return std::nullopt;
}

json::Result<StaticResource> StoredResource::record() const { return json::from_text<StaticResource>(text()); }

json::Result<StaticResourceMetadata> StoredResource::metadata() const {
  return json::from_text<StaticResourceMetadata>(metadata_text());
}

// ---- reading ----

namespace {

using json::Reader;

using ReadText = void (*)(Reader&, void*);

}  // namespace

// Reads resources with the record descriptions of StaticResource and
// StaticTile, their fields read into a scratch record as those records read
// them, except the tiles (read one by one into the table), the tile data
// (checked, its values' places kept) and the instance metadata (its place
// kept too).
class ResourceScanner {
 public:
  ResourceScanner(IdTable& ids, bool store, KeptText kept = {}, SummaryArena* summaries = nullptr)
      : ids_(ids), store_(store), kept_(std::move(kept)), summaries_(summaries) {
    if (store_) blocks_ = std::make_shared<SharedBlocks>();
  }

  void reserve_texts(std::size_t n) { blocks_->texts.reserve(n); }

  // Gives the resources read (in order, `out` as read) their compact forms,
  // which share the blocks written while reading.
  void place(ScannedResources& out) {
    if (!store_) return;
    blocks_->texts.shrink();
    blocks_->tables.shrink();
    if (std::any_of(pending_.begin(), pending_.end(), [](const Pending& p) { return p.kept; }))
      blocks_->kept = std::move(kept_);
    std::shared_ptr<const void> owner = std::move(blocks_);
    const auto& blocks = *static_cast<const SharedBlocks*>(owner.get());
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      StoredResource& s = out[i].stored.emplace();
      s.owner_ = owner;
      s.text_ = pending_[i].kept ? pending_[i].kept : blocks.texts.data() + pending_[i].text_at;
      s.tables_ = blocks.tables.data() + pending_[i].tables_at;
    }
  }

  // Reads the parts of a resource that make its summary from a text read
  // before; the rest is passed over.
  static StaticResource read_summary_parts(Reader& r) {
    StaticResource out;
    json::read_record(r, summary_info(), &out);
    return out;
  }

  // Reads one resource at the reader's place.
  ScannedResource read(Reader& r) {
    r.peek_ws();
    base_ = r.offset();
    r.forget_whitespace();
    shell_ = StaticResource();
    tiles_.clear();
    values_.clear();
    metadata_start_ = metadata_end_ = base_;
    json::read_record(r, resource_info(), this);
    ScannedResource out;
    if (!store_) {
      out.cache = std::move(shell_.cache);
      out.summary = summaries_->store(std::move(shell_).to_summary(), ids_, out.id);
      return out;
    }
    std::string_view text = r.text().substr(base_, r.offset() - base_);
    const bool spaced = r.passed_whitespace();
    if (spaced) text = compact(text);
    keep(text, !spaced && kept_, shell_.resourceinstance.graph_id);
    // The stored text holds the rest: only the id and the cache leave, and
    // the scratch record is freed while still hot, on the next read.
    out.id = std::move(shell_.resourceinstance.resourceinstanceid);
    out.cache = std::move(shell_.cache);
    return out;
  }

 private:
  // Each field's own reader, looked up once.
  template <std::size_t I>
  static void resource_field(Reader& r, void* o) {
    static const ReadText read = StaticResource::json_record().fields[I].read_text;
    read(r, &static_cast<ResourceScanner*>(o)->shell_);
  }
  template <std::size_t I>
  static void tile_field(Reader& r, void* o) {
    static const ReadText read = graph::StaticTile::json_record().fields[I].read_text;
    read(r, &static_cast<ResourceScanner*>(o)->tile_);
  }

  // A copy of `original` whose fields read through `forward` (field i through
  // forward[i]), with the fields named in `own` read by their own readers.
  template <std::size_t N>
  static json::RecordInfo mirror(const json::RecordInfo& original, const std::array<ReadText, N>& forward,
                                 std::initializer_list<std::pair<std::string_view, ReadText>> own) {
    std::vector<json::FieldInfo> fields = original.fields;
    if (fields.size() > N) json::throw_error("record has more fields than expected");
    for (std::size_t i = 0; i < fields.size(); ++i) fields[i].read_text = forward[i];
    for (const auto& [key, reader] : own)
      for (json::FieldInfo& f : fields)
        if (f.key == key) f.read_text = reader;
    return json::record_info(original.type_name, std::move(fields));
  }

  template <std::size_t... I>
  static std::array<ReadText, sizeof...(I)> resource_forwards(std::index_sequence<I...>) {
    return {&resource_field<I>...};
  }
  template <std::size_t... I>
  static std::array<ReadText, sizeof...(I)> tile_forwards(std::index_sequence<I...>) {
    return {&tile_field<I>...};
  }

  static const json::RecordInfo& resource_info() {
    static const json::RecordInfo info =
        mirror(StaticResource::json_record(), resource_forwards(std::make_index_sequence<8>()),
               {{"resourceinstance", &read_metadata}, {"tiles", &read_tiles}});
    return info;
  }
  // StaticResource as read straight into itself, but for the parts a summary
  // does not show, which are skipped.
  static const json::RecordInfo& summary_info() {
    static const json::RecordInfo info = [] {
      std::vector<json::FieldInfo> fields = StaticResource::json_record().fields;
      for (json::FieldInfo& f : fields)
        if (f.key == "tiles" || f.key == "__cache" || f.key == "__scopes")
          f.read_text = [](Reader& r, void*) { r.skip_value(); };
      return json::record_info(StaticResource::json_record().type_name, std::move(fields));
    }();
    return info;
  }
  static const json::RecordInfo& tile_info() {
    static const json::RecordInfo info =
        mirror(graph::StaticTile::json_record(), tile_forwards(std::make_index_sequence<8>()), {{"data", &read_data}});
    return info;
  }

  static void read_metadata(Reader& r, void* o) {
    auto* s = static_cast<ResourceScanner*>(o);
    r.peek_ws();
    s->metadata_start_ = r.offset();
    s->shell_.resourceinstance = json::read<StaticResourceMetadata>(r);
    s->metadata_end_ = r.offset();
  }

  // As an optional list of tiles reads.
  static void read_tiles(Reader& r, void* o) {
    auto* s = static_cast<ResourceScanner*>(o);
    s->tiles_.clear();
    s->values_.clear();
    const int c = r.peek_ws();
    if (c == 'n') {
      r.bump();
      r.read_ident("ull");
      return;
    }
    if (c != '[') r.invalid_type("a sequence");
    r.for_each_element([&] { s->read_tile(r); });
  }

  void read_tile(Reader& r) {
    const std::size_t first = values_.size();
    json::read_record(r, tile_info(), this);
    if (!store_) return;
    keep_last_of_each_node(first);
    // Tiles of one nodegroup mostly hold the same first node.
    std::uint32_t* guess =
        values_.size() > first ? &guess_slot(nodegroup_after_, values_[first].node) : &empty_tile_nodegroup_;
    *guess = ids_.intern(tile_.nodegroup_id, *guess);
    tiles_.push_back({*guess, narrow(first), narrow(values_.size() - first)});
  }

  // The guess kept for what comes after id `id` (kNone: the start).
  std::uint32_t& guess_slot(std::vector<std::uint32_t>& guesses, std::uint32_t id) {
    const std::size_t at = id == IdTable::kNone ? 0 : std::size_t{id} + 1;
    if (at >= guesses.size()) guesses.resize(std::max(at + 1, ids_.size() + 1), IdTable::kNone);
    return guesses[at];
  }

  // As a JSON object of values reads (a repeated key keeps its later value).
  // The data of tiles of one kind repeats its keys in one order: each key is
  // first guessed to be the one that followed the key before it last time.
  static void read_data(Reader& r, void* o) {
    auto* s = static_cast<ResourceScanner*>(o);
    if (r.peek_ws() != '{') r.invalid_type("a map");
    std::uint32_t previous = IdTable::kNone;
    r.for_each_member([&] {
      s->scratch_.clear();
      const std::string_view key = r.read_string(s->scratch_);
      std::uint32_t node = 0;
      if (s->store_) {
        std::uint32_t& guess = s->guess_slot(s->node_after_, previous);
        node = guess = previous = s->ids_.intern(key, guess);
      }
      r.expect_colon();
      r.peek_ws();
      const std::size_t start = r.offset();
      r.check_value();
      if (s->store_) s->values_.push_back({node, narrow(start - s->base_), narrow(r.offset() - start)});
    });
  }

  // Of the values read since `first` (one tile's), keeps the last of each
  // node id, in the order read.
  void keep_last_of_each_node(std::size_t first) {
    const std::size_t n = values_.size() - first;
    if (n < 2) return;
    // Mostly the nodes are all different, which a bit per number modulo 64
    // shows at once when no two share a bit.
    std::uint64_t seen = 0;
    bool shared = false;
    for (std::size_t i = first; i < values_.size() && !shared; ++i) {
      const std::uint64_t bit = std::uint64_t{1} << (values_[i].node % 64);
      shared = seen & bit;
      seen |= bit;
    }
    if (!shared) return;
    // Scratch kept between tiles: no allocation per tile.
    std::vector<char>& dropped = dropped_;
    dropped.assign(n, 0);
    bool any = false;
    if (n <= 32) {
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n && !dropped[i]; ++j)
          if (values_[first + i].node == values_[first + j].node) dropped[i] = any = true;
    } else {
      std::vector<std::pair<std::uint32_t, std::size_t>>& order = order_;
      order.clear();
      for (std::size_t i = 0; i < n; ++i) order.emplace_back(values_[first + i].node, i);
      std::sort(order.begin(), order.end());
      for (std::size_t k = 0; k + 1 < n; ++k)
        if (order[k].first == order[k + 1].first) dropped[order[k].second] = any = true;
    }
    if (!any) return;
    std::size_t out = first;
    for (std::size_t i = 0; i < n; ++i)
      if (!dropped[i]) values_[out++] = values_[first + i];
    values_.resize(out);
  }

  // The resource's text without the whitespace between its tokens (strings
  // kept as they are), the places of its values and metadata moved to match,
  // so that what is held follows the compact size of the text. Every reader
  // of the stored text reads it as JSON, so it reads the same. The text was
  // checked: only quotes and escapes end a plain run inside a string.
  std::string_view compact(std::string_view text) {
    auto space = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
    const char* in = text.data();
    const std::size_t n = text.size();
    compact_.resize(n);
    char* out = compact_.data();
    runs_.clear();
    std::size_t i = 0;
    std::size_t w = 0;
    std::size_t removed = 0;
    while (i < n) {
      std::size_t j = i;
      if (space(in[i])) {
        while (j < n && space(in[j])) ++j;
        removed += j - i;
        runs_.emplace_back(j, removed);
        i = j;
        continue;
      }
      if (in[i] == '"') {
        for (++j;;) {
          unsigned high = 0;
          j = json::detail::find_string_stop<false>(in, j, n, high);
          if (j >= n) break;
          if (in[j] == '"') {
            ++j;
            break;
          }
          j += 2;  // an escape: the backslash and the byte after it
        }
        j = std::min(j, n);
      } else {
        while (j < n && !space(in[j]) && in[j] != '"') ++j;
      }
      std::memcpy(out + w, in + i, j - i);
      w += j - i;
      i = j;
    }
    // A place of the text moves back by the whitespace removed before it.
    auto moved = [&](std::size_t at) {
      auto after = std::upper_bound(runs_.begin(), runs_.end(), at,
                                    [](std::size_t p, const auto& run) { return p < run.first; });
      return after == runs_.begin() ? at : at - std::prev(after)->second;
    };
    for (StoredResource::Value& v : values_) {
      const std::size_t start = moved(v.offset);
      v.length = narrow(moved(v.offset + v.length) - start);
      v.offset = narrow(start);
    }
    metadata_start_ = base_ + moved(metadata_start_ - base_);
    metadata_end_ = base_ + moved(metadata_end_ - base_);
    return std::string_view(compact_.data(), w);
  }

  // Writes the resource's header and tables, and its text unless the
  // caller's text is kept, to the shared blocks; place() points at them.
  void keep(std::string_view text, bool in_place, const std::string& graph_id) {
    const StoredResource::Header h{ids_.intern(graph_id),           narrow(text.size()),
                                   narrow(metadata_start_ - base_), narrow(metadata_end_ - metadata_start_),
                                   narrow(tiles_.size()),           narrow(values_.size())};
    Pending p{in_place ? text.data() : nullptr, blocks_->texts.size(), blocks_->tables.size()};
    if (!in_place) blocks_->texts.append(text.data(), text.size());
    const std::size_t tiles = tiles_.size() * sizeof(StoredResource::Tile);
    const std::size_t values = values_.size() * sizeof(StoredResource::Value);
    char* out = blocks_->tables.extend(sizeof(h) + tiles + values);
    std::memcpy(out, &h, sizeof(h));
    if (tiles) std::memcpy(out + sizeof(h), tiles_.data(), tiles);
    if (values) std::memcpy(out + sizeof(h) + tiles, values_.data(), values);
    pending_.push_back(p);
  }

  // Where one resource's parts went.
  struct Pending {
    const char* kept;       // its text in the caller's, or null
    std::size_t text_at;    // else its text's offset in the shared texts
    std::size_t tables_at;  // its header's offset in the shared tables
  };

  IdTable& ids_;
  const bool store_;
  KeptText kept_;
  std::shared_ptr<SharedBlocks> blocks_;
  std::vector<Pending> pending_;
  // By IdTable number + 1 (0: none): the node id that followed it in tile
  // data last time, and the nodegroup of the last tile it came first in.
  std::vector<std::uint32_t> node_after_;
  std::vector<std::uint32_t> nodegroup_after_;
  std::uint32_t empty_tile_nodegroup_ = IdTable::kNone;  // the guess for a tile without data
  std::size_t base_ = 0;
  std::size_t metadata_start_ = 0;
  std::size_t metadata_end_ = 0;
  SummaryArena* summaries_;  // without store
  StaticResource shell_;
  graph::StaticTile tile_;
  std::vector<StoredResource::Tile> tiles_;
  std::vector<StoredResource::Value> values_;
  std::string scratch_;
  std::vector<char> dropped_;
  std::string compact_;
  // Runs of whitespace compact() removed: the place just past each, and the
  // bytes removed up to there.
  std::vector<std::pair<std::size_t, std::size_t>> runs_;
  std::vector<std::pair<std::uint32_t, std::size_t>> order_;
};

json::Result<StaticResourceSummary> StoredResource::summary() const {
  return json::guard([&] {
    Reader r(text());
    StaticResource parts = ResourceScanner::read_summary_parts(r);
    r.finish();
    return parts.to_summary();
  });
}

namespace {
// What reading a resource counts at an interruption point: a step per 256
// bytes of its text (a question every megabyte or so), a question at most.
constexpr std::size_t kBytesPerStep = 256;
constexpr std::size_t kMostSteps = util::InterruptCheck::kDefaultInterval;
}  // namespace

json::Result<ScannedResources> scan_resources(std::string_view text, IdTable& ids, bool store, KeptText kept,
                                              SummaryArena* summaries) {
  SummaryArena own;
  if (!summaries) summaries = &own;
  ScannedResources out;
  auto scanned = json::guard([&] {
    Reader r(text);
    if (r.peek_ws() != '[') r.invalid_type("a sequence");
    // The texts are copied unless kept: room for all of them at once.
    const bool copied = store && !kept;
    ResourceScanner scanner(ids, store, std::move(kept), summaries);
    if (copied) scanner.reserve_texts(text.size());
    r.for_each_element([&] {
      const std::size_t start = r.offset();
      out.push_back(scanner.read(r));
      // A long read stops here when its caller is interrupted.
      util::interruption_point(
          static_cast<std::uint32_t>(std::min<std::size_t>(1 + (r.offset() - start) / kBytesPerStep, kMostSteps)));
    });
    r.finish();
    scanner.place(out);
  });
  if (scanned) return out;
  out.clear();
  // The record reader gives the message; should it read the text after all,
  // its records are stored from their written form.
  auto records = json::from_text<std::vector<StaticResource>>(text);
  if (!records) return std::unexpected(std::move(records.error()));
  for (StaticResource& record : *records) {
    ScannedResource s;
    if (store) {
      auto stored = store_resource(record, ids);
      if (!stored) return std::unexpected(std::move(stored.error()));
      s.stored = std::move(*stored);
      s.id = std::move(record.resourceinstance.resourceinstanceid);
      s.cache = std::move(record.cache);
    } else {
      s.cache = std::move(record.cache);
      s.summary = summaries->store(std::move(record).to_summary(), ids, s.id);
    }
    out.push_back(std::move(s));
  }
  return out;
}

json::Result<StoredResource> store_resource(const StaticResource& resource, IdTable& ids) {
  const std::string text = json::to_text(resource);
  return json::guard([&] {
    Reader r(text);
    ResourceScanner scanner(ids, true);
    ScannedResources out;
    out.push_back(scanner.read(r));
    r.finish();
    scanner.place(out);
    return std::move(*out.front().stored);
  });
}

}  // namespace brintel::resources
