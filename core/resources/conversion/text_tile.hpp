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
#include <string>
#include <string_view>
#include <vector>

#include "json/record.hpp"
#include "json/value_tape.hpp"
#include "util/id_key.hpp"
#include "util/inline_text.hpp"

namespace brintel::resources {

// A member of a tile's data: its key (escapes decoded), its value's text
// and, when the value was read into a tape (see ValueTapeScope), its number
// there. What a lookup and the walk read of it is held here, so that they
// do not read the text again, which in a large resource lies far away.
struct DataText {
  std::string_view key;
  std::string_view value;
  // The key as an IdKey: node ids are told apart without their texts.
  util::IdKey id;
  std::uint32_t number = 0;
  char first = 0;  // the value's first byte: its kind
};

// The members of a tile's data as the value reading would keep them: sorted
// by key bytes, the last of equal keys kept.
class DataTexts {
 public:
  DataTexts() = default;
  DataTexts(DataTexts&&) noexcept = default;
  DataTexts& operator=(DataTexts&&) noexcept = default;

  // The member under `key` (whose IdKey is `id`), or null.
  const DataText* find(std::string_view key, const util::IdKey& id) const;
  const DataText* find(std::string_view key) const { return find(key, util::IdKey::of(key)); }
  const std::vector<DataText>& members() const { return members_; }

  // Reads an object member by member; fails as Codec<json::Object> fails.
  void read(json::Reader& r);

 private:
  std::vector<DataText> members_;
  // Keys whose text held escapes, decoded; each string stays where it is.
  std::vector<std::unique_ptr<std::string>> decoded_;
};

// While one lives on a thread, the tile data read on that thread read their
// values into `tape` (each member keeping its value's number) instead of only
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
  std::optional<std::vector<json::Value>> provisionaledits;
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
