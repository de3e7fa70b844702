// A tile read from JSON text that keeps its data as text: each member of
// "data" as its key and the text of its value, checked as the value reading
// checks it but never built into a JSON value. The tree of a resource is made
// straight from these texts (see tree_program.hpp), so tile values that pass
// through unchanged are read once, into the objects of the result.
//
// The views point into the text the tile was read from (keys with escapes
// into the tile's own storage): the text must outlive the tile.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/record.hpp"
#include "json/value_tape.hpp"
#include "util/id_key.hpp"
#include "util/inline_text.hpp"
#include "util/spare_block.hpp"

namespace brintel::resources {

// A member of a tile's data: its key (escapes decoded), its value's text
// and, when the value was read into a tape (see ValueTapeScope), the entry
// it starts at there. What a lookup and the walk read of it is held here, so
// that they do not read the text again, nor the tape's table of where each
// value starts: in a large resource both lie far away.
struct DataText {
  std::string_view key;
  std::string_view value;
  // The key as an IdKey: node ids are told apart without their texts.
  util::IdKey id;
  std::uint32_t entry = 0;
  char first = 0;  // the value's first byte: its kind
};

// The data members of the tiles of one resource in one block instead of a
// block a tile: they stand together, in the order the tiles were read, and
// are neither allocated nor freed one tile at a time. The block a store ends
// with is left to the next store made on the same thread (util::SpareBlock),
// so that a thread that reads resource after resource fills the same memory.
class DataTextStore {
 public:
  // Appends `members` and answers where they start. Appending moves the
  // block: members are found by their place, bound to addresses once the
  // last tile is read (DataTexts::bind).
  std::size_t add(std::span<const DataText> members);
  // Makes room for the members of about `text_bytes` bytes of resource
  // text, within what the thread keeps (see util/huge_pages.hpp: the walk
  // reads them in the order of the tree, not of the text).
  void reserve_for(std::size_t text_bytes);
  const DataText* at(std::size_t place) const { return members_->data() + place; }

 private:
  util::KeptBlock<std::vector<DataText>, util::spare_cap::kDataMembers> members_;
};

// The members of a tile's data as the value reading would keep them: sorted
// by key bytes, the last of equal keys kept.
class DataTexts {
 public:
  DataTexts() = default;
  DataTexts(DataTexts&& other) noexcept { *this = std::move(other); }
  DataTexts& operator=(DataTexts&& other) noexcept {
    own_ = std::move(other.own_);
    decoded_ = std::move(other.decoded_);
    first_ = std::exchange(other.first_, nullptr);
    count_ = std::exchange(other.count_, 0);
    place_ = other.place_;
    return *this;
  }

  // The member under `key` (whose IdKey is `id`), or null.
  const DataText* find(std::string_view key, const util::IdKey& id) const;
  const DataText* find(std::string_view key) const { return find(key, util::IdKey::of(key)); }
  std::span<const DataText> members() const { return {first_, count_}; }

  // Reads an object member by member; fails as Codec<json::Object> fails.
  // The members go into the store in scope on this thread (DataTextScope),
  // and are found once bound to it; else into storage of the tile's own.
  void read(json::Reader& r);
  // Finds the members read into `store` there (the store no longer grows).
  void bind(const DataTextStore& store) {
    if (count_ != 0 && own_.empty()) first_ = store.at(place_);
  }

 private:
  const DataText* first_ = nullptr;
  std::size_t count_ = 0;
  std::size_t place_ = 0;  // where in the store its members start
  std::vector<DataText> own_;
  // Keys whose text held escapes, decoded; each string stays where it is.
  std::vector<std::unique_ptr<std::string>> decoded_;
};

// While one lives on a thread, the tile data read on that thread keep their
// members in `store`, which must outlive the tiles read; each tile's data is
// then bound to the store (DataTexts::bind) before its members are read.
class DataTextScope {
 public:
  explicit DataTextScope(DataTextStore& store);
  ~DataTextScope();
  DataTextScope(const DataTextScope&) = delete;
  DataTextScope& operator=(const DataTextScope&) = delete;

 private:
  DataTextStore* outer_;
};

// While one lives on a thread, the tile data read on that thread read their
// values into `tape` (each member keeping the entry its value starts at) instead of only
// checking them: a value is read once, and what is made of it later reads the
// tape, not the text. The same texts are accepted and refused either way.
class ValueTapeScope {
 public:
  explicit ValueTapeScope(json::ValueTape& tape);
  ~ValueTapeScope();
  ValueTapeScope(const ValueTapeScope&) = delete;
  ValueTapeScope& operator=(const ValueTapeScope&) = delete;

 private:
  json::ValueTape* outer_;
};

// The fields of a graph::StaticTile, read by the same record.
struct TextTile {
  DataTexts data;
  InlineText nodegroup_id;
  InlineText resourceinstance_id;
  std::optional<InlineText> tileid;
  std::optional<InlineText> parenttile_id;
  std::optional<json::Value> provisionaledits;
  std::optional<std::int32_t> sortorder;

  static const json::RecordInfo& json_record();
};

}  // namespace brintel::resources

namespace brintel::json {

// Read from text only: a tile read from a JSON value has no text to keep.
template <>
struct Codec<resources::DataTexts> {
  static void read_into(Reader& r, resources::DataTexts& out) { out.read(r); }
  static resources::DataTexts read(Reader& r) {
    resources::DataTexts out;
    out.read(r);
    return out;
  }
  [[noreturn]] static resources::DataTexts read(const Value&);
  static void write(std::string& out, const resources::DataTexts& d);
  static Value to_value(const resources::DataTexts& d);
};

}  // namespace brintel::json
