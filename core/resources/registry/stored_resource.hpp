// The compact form in which the resource registry keeps whole resources: the
// resource's JSON text as it was read, with a small table of where each
// tile's values stand in it, keyed by ids interned once per registry. Whole
// records are read back from the text on demand; the value indexes read only
// the values they need.
//
// The resources read from one text share two blocks: one for the texts (or
// none, when the caller's own unchanging text is kept instead of a copy) and
// one for the tables. A block is freed with the last resource that uses it.
//
// Reading a resources text straight into this form checks every byte as the
// record reader does (the same record descriptions, the same checks of every
// string and number), builds no generic value of the tile data and keeps the
// text itself; on any failure the record reader reads the whole text again
// and gives its message, so errors are the reader's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/reader.hpp"
#include "resources/records/records.hpp"
#include "util/position_index.hpp"
#include "util/same_bytes.hpp"

namespace brintel::resources {

// Texts that repeat across resources (graph ids, nodegroup ids, node ids),
// each kept once and named by a number. Numbers and texts stay valid for the
// table's life.
class IdTable {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  std::uint32_t intern(std::string_view text);
  // The same, trying `guess` (a number or kNone) first: a right guess costs
  // one comparison of the texts, no hash.
  std::uint32_t intern(std::string_view text, std::uint32_t guess) {
    if (guess != kNone && same_text(texts_[guess], text)) return guess;
    return intern(text);
  }
  std::size_t size() const { return texts_.size(); }
  // The number of a text already interned, else kNone.
  std::uint32_t find(std::string_view text) const;
  const std::string& text(std::uint32_t id) const { return texts_[id]; }

 private:
  // Rebuilds the index with room for twice the texts held.
  void grow();
  static bool same_text(std::string_view a, std::string_view b) {
    return a.size() == b.size() && util::same_bytes(a.data(), b.data(), a.size());
  }

  std::deque<std::string> texts_;
  util::position_index_detail::Slots index_;  // the texts' numbers by hash
};

// Bytes that stay unchanged while the holder lives (for instance the caller's
// immutable text object): resources read from them keep them rather than a
// copy of their text.
using KeptText = std::shared_ptr<const void>;

// One whole resource: its JSON text and the places of its parts.
class StoredResource {
 public:
  StoredResource() = default;
  StoredResource(const StoredResource&) = default;
  StoredResource& operator=(const StoredResource&) = default;
  // A moved-from resource reads as an empty one.
  StoredResource(StoredResource&& other) noexcept { *this = std::move(other); }
  StoredResource& operator=(StoredResource&& other) noexcept {
    owner_ = std::move(other.owner_);
    text_ = std::exchange(other.text_, nullptr);
    tables_ = std::exchange(other.tables_, nullptr);
    return *this;
  }

  struct Tile {
    std::uint32_t nodegroup;  // IdTable number
    std::uint32_t first;      // index of its first value
    std::uint32_t count;      // its values, one per node id (the last of a repeated key)
  };
  struct Value {
    std::uint32_t node;    // IdTable number
    std::uint32_t offset;  // of the value's text within the resource's text
    std::uint32_t length;
  };

  // The resource's whole text, as read.
  std::string_view text() const;
  // The text of its "resourceinstance" value.
  std::string_view metadata_text() const;
  std::uint32_t graph() const { return header().graph; }
  std::size_t tile_count() const { return header().tiles; }
  Tile tile(std::size_t i) const;
  Value value(std::size_t i) const;
  std::string_view value_text(const Value& v) const { return text().substr(v.offset, v.length); }
  // The text of the value of `node` in tile `i`; none when the tile has none.
  std::optional<std::string_view> find_value(std::size_t i, std::uint32_t node) const;

  // The block that holds its bytes, shared with the resources read from the
  // same text (null for an empty resource); the bytes it takes there, text
  // and tables.
  const void* block() const { return owner_.get(); }
  std::size_t bytes() const;

  // The whole record, read back from the text.
  [[nodiscard]] json::Result<StaticResource> record() const;
  // Its "resourceinstance" part only.
  [[nodiscard]] json::Result<StaticResourceMetadata> metadata() const;
  // Its summary (the tiles, cache and scopes passed over unread).
  [[nodiscard]] json::Result<StaticResourceSummary> summary() const;

 private:
  friend class ResourceScanner;
  friend void move_to_one_block(std::span<StoredResource* const> resources);
  struct Header {
    std::uint32_t graph;
    std::uint32_t text_length;
    std::uint32_t metadata_offset;
    std::uint32_t metadata_length;
    std::uint32_t tiles;
    std::uint32_t values;
  };
  Header header() const;

  std::shared_ptr<const void> owner_;  // keeps the bytes below
  const char* text_ = nullptr;
  const char* tables_ = nullptr;  // header, tiles, values
};

// A summary as the registry keeps it: the compact JSON text of the record, in
// a block shared with the summaries stored around it (SummaryArena), and the
// number of its graph id. A block is freed with the last summary that uses it.
class StoredSummary {
 public:
  std::uint32_t graph() const { return graph_; }
  std::string_view text() const { return {text_, length_}; }
  const void* block() const { return owner_.get(); }
  std::size_t bytes() const { return length_; }
  // The record, read back from the text.
  [[nodiscard]] json::Result<StaticResourceSummary> summary() const;

 private:
  friend class SummaryArena;
  std::shared_ptr<const void> owner_;  // keeps the text
  const char* text_ = nullptr;
  std::uint32_t length_ = 0;
  std::uint32_t graph_ = IdTable::kNone;
};

// Writes summaries one after another into blocks of a fixed room, so that
// many summaries take a few blocks rather than a heap record each (and a
// dozen for their texts). Copying an arena gives an empty one: two owners
// never write into one block.
class SummaryArena {
 public:
  SummaryArena() = default;
  SummaryArena(const SummaryArena&) noexcept {}
  // Seals this arena whatever the source, itself included.
  SummaryArena& operator=(const SummaryArena&) noexcept {  // NOLINT(bugprone-unhandled-self-assignment)
    seal();
    return *this;
  }
  SummaryArena(SummaryArena&&) noexcept = default;
  SummaryArena& operator=(SummaryArena&&) noexcept = default;

  // The stored form of `summary`, its graph id interned in `ids`. A failure
  // (no room) changes nothing stored before.
  [[nodiscard]] StoredSummary store(const StaticResourceSummary& summary, IdTable& ids);
  // The same, the summary's instance id then moved to `id`.
  [[nodiscard]] StoredSummary store(StaticResourceSummary&& summary, IdTable& ids, std::string& id);
  // Leaves the block being filled: the next summary starts a new one.
  void seal() noexcept { block_.reset(); }

  // Copies the texts of the summaries into one new block that they alone
  // share; a failure to make room changes none of them.
  static void move_to_one_block(std::span<StoredSummary* const> summaries);

 private:
  static constexpr std::size_t kBlockRoom = 64 * 1024;
  std::shared_ptr<std::string> block_;  // being filled, never past its room
  std::string scratch_;                 // the text being written
};

// A resource read from text: its instance id, its cache, and its compact
// form, whole with `store`, else its summary.
struct ScannedResource {
  std::string id;
  std::optional<json::Value> cache;
  std::optional<StoredResource> stored;  // with store
  std::optional<StoredSummary> summary;  // without store
};

// Resources read from one text, in order (a deque: growing it moves none).
using ScannedResources = std::deque<ScannedResource>;

// Reads a JSON array of resources. With `store` every resource gets its
// whole compact form, its ids interned in `ids`; with `kept` (holding
// `text`'s bytes) the compact forms use `text` itself where it is already
// compact, else a copy. Without `store` every resource's summary is stored
// in `summaries` (in an arena of the call's own when null), so that no
// resource read stays whole until the end. On failure the message is the
// one json::from_text<std::vector<StaticResource>> gives for the text.
[[nodiscard]] json::Result<ScannedResources> scan_resources(std::string_view text, IdTable& ids, bool store,
                                                            KeptText kept = {}, SummaryArena* summaries = nullptr);

// Copies the bytes of the resources into one new block that they alone
// share, so that the blocks they used before are freed with their last
// other user.
void move_to_one_block(std::span<StoredResource* const> resources);

// The compact form of a record (written, then read as above).
[[nodiscard]] json::Result<StoredResource> store_resource(const StaticResource& resource, IdTable& ids);

}  // namespace brintel::resources
