#include "resources/conversion/text_tile.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "json/record_macros.hpp"
#include "json/writer.hpp"
#include "util/same_bytes.hpp"

namespace brintel::resources {

namespace {

// The tape the tile data read on this thread fill, if any.
thread_local json::ValueTape* t_tape = nullptr;

}  // namespace

ValueTapeScope::ValueTapeScope(json::ValueTape& tape) : outer_(t_tape) { t_tape = &tape; }
ValueTapeScope::~ValueTapeScope() { t_tape = outer_; }

const DataText* DataTexts::find(std::string_view key, const util::IdKey& id) const {
  // A tile holds a handful of members: a scan by word compares beats a
  // search.
  if (members_.size() <= 16) {
    for (const DataText& m : members_)
      if (util::IdKey::same(m.id, m.key, id, key)) return &m;
    return nullptr;
  }
  auto it = std::lower_bound(members_.begin(), members_.end(), key,
                             [](const DataText& m, std::string_view k) { return m.key < k; });
  return it != members_.end() && it->key == key ? &*it : nullptr;
}

void DataTexts::read(json::Reader& r) {
  if (r.peek_ws() != '{') r.invalid_type("a map");
  members_.clear();
  decoded_.clear();
  // Tiles hold a handful of values: one block for the common case instead
  // of a block per doubling.
  members_.reserve(8);
  const char* text = r.text().data();
  std::string scratch;
  json::ValueTape* const tape = t_tape;
  r.for_each_member([&] {
    std::string_view key = r.read_string(scratch);
    if (key.data() == scratch.data()) key = *decoded_.emplace_back(std::make_unique<std::string>(scratch));
    r.expect_colon();
    const char first = static_cast<char>(r.peek_ws());
    const std::size_t start = r.offset();
    std::uint32_t number = 0;
    if (tape)
      number = tape->add(r);
    else
      r.check_value();
    members_.push_back(
        DataText{key, std::string_view(text + start, r.offset() - start), util::IdKey::of(key), number, first});
  });
  // The order and the choice among equal keys of the value reading's object
  // (the keys are still in the caches here).
  const auto less = [](const DataText& a, const DataText& b) { return a.key < b.key; };
  bool sorted_unique = true;
  for (std::size_t i = 1; i < members_.size(); ++i)
    if (!less(members_[i - 1], members_[i])) {
      sorted_unique = false;
      break;
    }
  if (sorted_unique) return;
  std::stable_sort(members_.begin(), members_.end(), less);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < members_.size(); ++i) {
    if (i + 1 < members_.size() && members_[i + 1].key == members_[i].key) continue;
    members_[kept++] = members_[i];
  }
  members_.resize(kept);
}

// The row of graph::StaticTile, field for field: both read the same texts.
BRINTEL_RECORD_AS(TextTile, "StaticTile", BRINTEL_DEFAULTED(data), BRINTEL_FIELD(nodegroup_id),
                  BRINTEL_FIELD(resourceinstance_id), BRINTEL_FIELD(tileid, kOmit), BRINTEL_FIELD(parenttile_id, kOmit),
                  BRINTEL_FIELD(provisionaledits, kOmit), BRINTEL_FIELD(sortorder, kOmit))

}  // namespace brintel::resources

namespace brintel::json {

resources::DataTexts Codec<resources::DataTexts>::read(const Value&) {
  throw_error("tile data kept as text is read from text only");
}

json::Value Codec<resources::DataTexts>::to_value(const resources::DataTexts& d) {
  std::vector<Member> members;
  members.reserve(d.members().size());
  for (const resources::DataText& m : d.members()) {
    auto v = parse(m.value);
    members.push_back(Member{std::string(m.key), v ? std::move(*v) : Value()});
  }
  return Value(Object::from_sorted_members(std::move(members)));
}

void Codec<resources::DataTexts>::write(std::string& out, const resources::DataTexts& d) {
  json::write(out, to_value(d));
}

}  // namespace brintel::json
