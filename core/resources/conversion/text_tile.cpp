#include "resources/conversion/text_tile.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "graph/tile.hpp"
#include "json/record_macros.hpp"
#include "json/writer.hpp"
#include "util/huge_pages.hpp"
#include "util/same_bytes.hpp"
#include "util/spare_block.hpp"

namespace brintel::resources {

namespace {

// The tape the tile data read on this thread fill, if any.
thread_local json::ValueTape* t_tape = nullptr;
// The store the tile data read on this thread keep their members in, if any.
thread_local DataTextStore* t_store = nullptr;
// The members of the object being read, before they take their place.
using ReadingMembers = util::ThreadBlock<DataTexts, std::vector<DataText>, util::spare_cap::kTileMembers>;

}  // namespace

ValueTapeScope::ValueTapeScope(json::ValueTape& tape) : outer_(t_tape) { t_tape = &tape; }
ValueTapeScope::~ValueTapeScope() { t_tape = outer_; }

DataTextScope::DataTextScope(DataTextStore& store) : outer_(t_store) { t_store = &store; }
DataTextScope::~DataTextScope() { t_store = outer_; }

std::size_t DataTextStore::add(std::span<const DataText> members) {
  const std::size_t place = members_->size();
  members_->insert(members_->end(), members.begin(), members.end());
  return place;
}

void DataTextStore::reserve_for(std::size_t text_bytes) {
  // A member takes 46 bytes of text at the least, most of them far more;
  // room is reserved ahead for up to 32 MiB of members (past that the list
  // grows as usual).
  constexpr std::size_t kTextBytesPerMember = 128;
  constexpr std::size_t kReservedAtMost = std::size_t{32} << 20;
  util::reserve_advised(*members_, std::min(text_bytes / kTextBytesPerMember, kReservedAtMost / sizeof(DataText)));
}

const DataText* DataTexts::find(std::string_view key, const util::IdKey& id) const {
  const std::span<const DataText> members(first_, count_);
  // A tile holds a handful of members: a scan by word compares beats a
  // search.
  if (members.size() <= 16) {
    for (const DataText& m : members)
      if (util::IdKey::same(m.id, m.key, id, key)) return &m;
    return nullptr;
  }
  auto it = std::lower_bound(members.begin(), members.end(), key,
                             [](const DataText& m, std::string_view k) { return m.key < k; });
  return it != members.end() && it->key == key ? &*it : nullptr;
}

void DataTexts::read(json::Reader& r) {
  if (r.peek_ws() != '{') r.invalid_type("a map");
  own_.clear();
  decoded_.clear();
  first_ = nullptr;
  count_ = 0;
  // Read into the thread's scratch list (a nested read, which a tile's data
  // never holds, would find it in use and take one of its own).
  std::vector<DataText> nested;
  std::vector<DataText>& reading = ReadingMembers::get();
  std::vector<DataText>& members = reading.empty() ? reading : nested;
  struct Clear {
    std::vector<DataText>& m;
    ~Clear() {
      m.clear();
      ReadingMembers::hold_to_cap(m);
    }
  } const clear{members};
  const char* text = r.text().data();
  std::string scratch;
  json::ValueTape* const tape = t_tape;
  r.for_each_member([&] {
    std::string_view key = r.read_string(scratch);
    if (key.data() == scratch.data()) key = *decoded_.emplace_back(std::make_unique<std::string>(scratch));
    r.expect_colon();
    const char first = static_cast<char>(r.peek_ws());
    const std::size_t start = r.offset();
    std::uint32_t entry = 0;
    if (tape) {
      const std::size_t at = tape->start(tape->add(r));
      // Far beyond any text that fits in memory; refused rather than cut short.
      if (at > UINT32_MAX) r.fail("too many values to keep");
      entry = static_cast<std::uint32_t>(at);
    } else {
      r.check_value();
    }
    members.push_back(
        DataText{key, std::string_view(text + start, r.offset() - start), util::IdKey::of(key), entry, first});
    if (json::RepeatedKey* repeats = r.repeats()) repeats->leave_member(key);
  });
  // The order and the choice among equal keys of the value reading's object
  // (the keys are still in the caches here).
  const auto less = [](const DataText& a, const DataText& b) { return a.key < b.key; };
  bool sorted_unique = true;
  for (std::size_t i = 1; i < members.size(); ++i)
    if (!less(members[i - 1], members[i])) {
      sorted_unique = false;
      break;
    }
  if (!sorted_unique) {
    std::stable_sort(members.begin(), members.end(), less);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i + 1 < members.size() && members[i + 1].key == members[i].key) {
        if (json::RepeatedKey* repeats = r.repeats()) repeats->note(members[i].key);
        continue;
      }
      members[kept++] = members[i];
    }
    members.resize(kept);
  }
  if (members.empty()) return;
  if (t_store) {
    place_ = t_store->add(members);
  } else {
    own_.assign(members.begin(), members.end());
    first_ = own_.data();
  }
  count_ = members.size();
}

// The row of graph::StaticTile, field for field: both read the same texts.
BRINTEL_RECORD_AS(TextTile, "StaticTile", BRINTEL_DEFAULTED(data), BRINTEL_FIELD(nodegroup_id),
                  BRINTEL_FIELD(resourceinstance_id), BRINTEL_FIELD(tileid, kOmit), BRINTEL_FIELD(parenttile_id, kOmit),
                  BRINTEL_CODEC(provisionaledits, graph::ProvisionalEditsCodec, kOmit), BRINTEL_FIELD(sortorder, kOmit))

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
