#include "resources/conversion/tiles_to_tree.hpp"

#include <algorithm>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include "datatypes/datatypes.hpp"
#include "json/record_macros.hpp"
#include "resources/conversion/hidden_values.hpp"
#include "util/huge_pages.hpp"
#include "util/spare_block.hpp"
#include "util/text_map.hpp"

namespace brintel::resources {

using graph::StaticNode;
using graph::StaticTile;

namespace {

std::vector<PseudoValueCore> one(PseudoValueCore v) {
  std::vector<PseudoValueCore> out;
  out.push_back(std::move(v));
  return out;
}

// Adds one value under an alias: appended to the list already there, else
// inserted as a loaded list with `single`.
void add_value(PseudoCache& cache, std::string_view alias, PseudoValueCore value, bool single) {
  auto it = cache.find(alias);
  if (it != cache.end())
    it->second.values.push_back(std::move(value));
  else
    cache.emplace(std::string(alias),
                  PseudoListCore::from_values_with_cardinality(std::string(alias), one(std::move(value)), single));
}

// An object-form record only: the array form is left to the value reading.
template <class T>
struct ObjectOnly {
  static T read(json::Reader& r) {
    if (r.peek_ws() != '{') r.invalid_type("an object");
    return json::Codec<T>::read(r);
  }
  static T read(const json::Value& v) { return json::Codec<T>::read(v); }
  static void write(std::string& out, const T& x) { json::Codec<T>::write(out, x); }
  static json::Value to_value(const T& x) { return json::Codec<T>::to_value(x); }
};

// A text of the resource instance that no tree shows: read and checked as
// the whole record reads it (a string or null), then dropped, so that a
// tree's reading allocates nothing for it.
struct UnshownText : json::Codec<std::optional<std::string>> {
  static void read_into(json::Reader& r, std::optional<std::string>& out) {
    out.reset();
    if (r.peek_ws() == 'n') {
      r.bump();
      r.read_ident("ull");
      return;
    }
    if (r.peek_ws() != '"') r.invalid_type("a string");
    std::string scratch;  // only an escaped text is decoded into it
    r.read_string(scratch);
  }
};

// The descriptors as a tree reads them. The flat form is read as its record
// reads it. Of the language-keyed form only the texts a tree shows are kept
// ("name", "description" and "slug" of each language; a last value that is
// not a string as null, which gives no text alike), every other value
// checked as the reading of the whole object checks it, then dropped: a map
// popup, often long, is never made. Equal keys keep their last value, as an
// object read whole does, so the form found is the one it gives.
struct TreeDescriptors : json::Codec<std::optional<graph::StaticResourceDescriptors>> {
  static bool shown(std::string_view key) { return key == "name" || key == "description" || key == "slug"; }

  static void read_into(json::Reader& r, std::optional<graph::StaticResourceDescriptors>& out) {
    if (r.peek_ws() != '{') {
      out = json::Codec<std::optional<graph::StaticResourceDescriptors>>::read(r);
      return;
    }
    const std::size_t start = r.offset();
    json::Object by_language;
    std::string scratch;
    r.for_each_member([&] {
      std::string language(r.read_string(scratch));
      r.expect_colon();
      if (r.peek_ws() != '{') {
        r.skip_value();
        by_language.insert_or_assign(std::move(language), json::Value());
        return;
      }
      json::Object entry;
      r.for_each_member([&] {
        const std::string_view key = r.read_string(scratch);
        const bool kept = shown(key);
        std::string kept_key = kept ? std::string(key) : std::string();
        r.expect_colon();
        if (!kept) {
          r.skip_value();
        } else if (r.peek_ws() == '"') {
          std::string text_scratch;
          const std::string_view text = r.read_string(text_scratch);
          entry.insert_or_assign(std::move(kept_key), json::Value(std::string(text)));
        } else {
          r.skip_value();
          entry.insert_or_assign(std::move(kept_key), json::Value());
        }
      });
      by_language.insert_or_assign(std::move(language), json::Value(std::move(entry)));
    });
    if (graph::StaticResourceDescriptors::is_language_keyed(by_language)) {
      out.emplace().by_language = std::move(by_language);
      return;
    }
    // The flat form, read again from the text so that its messages keep
    // their places.
    r.seek(start);
    json::read_record(r, graph::StaticResourceDescriptors::json_record(), &out.emplace());
  }
};

// The resource instance as a tree reads it: the same keys, values and
// refusals as its own record, keeping only what the tree shows (ids, the
// descriptors' shown texts, legacy id).
struct TreeMetadata {
  static const json::RecordInfo& json_record() {
    using R [[maybe_unused]] = resources::StaticResourceMetadata;
    static const json::RecordInfo info = json::record_info(
        "StaticResourceMetadata",
        {BRINTEL_CODEC(descriptors, TreeDescriptors, kOmit), BRINTEL_FIELD(graph_id),
         BRINTEL_CODEC(name, UnshownText, kOmit), BRINTEL_FIELD(resourceinstanceid),
         BRINTEL_CODEC(publication_id, UnshownText, kOmit), BRINTEL_FIELD(principaluser_id, kOmit),
         BRINTEL_FIELD(legacyid, kOmit), BRINTEL_CODEC(graph_publication_id, UnshownText, kOmit),
         BRINTEL_CODEC(createdtime, UnshownText, kOmit), BRINTEL_CODEC(lastmodified, UnshownText, kOmit)});
    return info;
  }
  static resources::StaticResourceMetadata read(json::Reader& r) {
    if (r.peek_ws() != '{') r.invalid_type("an object");
    resources::StaticResourceMetadata out;
    json::read_record(r, json_record(), &out);
    return out;
  }
  static resources::StaticResourceMetadata read(const json::Value& v) {
    return json::Codec<resources::StaticResourceMetadata>::read(v);
  }
  static void write(std::string& out, const resources::StaticResourceMetadata& x) {
    json::Codec<resources::StaticResourceMetadata>::write(out, x);
  }
  static json::Value to_value(const resources::StaticResourceMetadata& x) {
    return json::Codec<resources::StaticResourceMetadata>::to_value(x);
  }
};

// The metadata codec of a resource whose tiles are `Tile`: text tiles are
// read for a tree, which shows part of it.
template <class Tile>
using MetadataCodec =
    std::conditional_t<std::is_same_v<Tile, TextTile>, TreeMetadata, ObjectOnly<resources::StaticResourceMetadata>>;

// The storage of the tiles of the last large resource read on this thread,
// kept for the next one: a thread that reads resource after resource fills
// the same block instead of growing a new one, page by fresh page, for each.
using SpareTiles = util::SpareBlock<std::vector<TextTile>, util::spare_cap::kTextTiles>;

// The tiles list: as the optional list's own codec reads it, the list of
// text tiles starting with the thread's kept storage.
template <class Tile>
struct TileList : json::Codec<std::optional<std::vector<Tile>>> {
  static void read_into(json::Reader& r, std::optional<std::vector<Tile>>& out) {
    if (r.peek_ws() == 'n') {
      r.bump();
      r.read_ident("ull");
      out.reset();
      return;
    }
    if constexpr (std::is_same_v<Tile, TextTile>) {
      if (!out) {
        out.emplace(SpareTiles::take());
        // Room for the tiles the text can hold, up to 64 MiB of them (past
        // that the list grows as usual): the walk reads them in the order
        // of the tree, not of the text (see util/huge_pages.hpp). A tile
        // takes some 190 bytes of text at the least, most of them far more.
        constexpr std::size_t kTextBytesPerTile = 256;
        constexpr std::size_t kReservedAtMost = std::size_t{64} << 20;
        util::reserve_advised(*out, std::min(r.text().size() / kTextBytesPerTile, kReservedAtMost / sizeof(TextTile)));
      }
    } else {
      out.emplace();
    }
    json::Codec<std::vector<Tile>>::read_into(r, *out);
  }
};

// The resource's fields as the value reading meets them, and
// "business_data" to notice an envelope; the tiles of type `Tile`.
template <class Tile>
struct PlainResource {
  resources::StaticResourceMetadata resourceinstance;
  std::optional<std::vector<Tile>> tiles;
  resources::TextMap metadata;
  std::optional<json::Value> cache;
  std::optional<json::Value> scopes;
  std::optional<bool> tiles_loaded;
  std::optional<json::Value> business_data;

  // The row written out: a record of a class template has no out-of-class
  // row of its own.
  static const json::RecordInfo& json_record() {
    using R [[maybe_unused]] = PlainResource;
    static const json::RecordInfo info = json::record_info(
        "PlainResource",
        {BRINTEL_CODEC(resourceinstance, MetadataCodec<Tile>), BRINTEL_CODEC(tiles, TileList<Tile>, kOmit),
         BRINTEL_DEFAULTED(metadata), BRINTEL_KEYED(cache, "__cache", kDefaultOmit),
         BRINTEL_KEYED(scopes, "__scopes", kDefaultOmit), BRINTEL_FIELD(tiles_loaded, kDefaultOmit),
         BRINTEL_FIELD(business_data, kDefaultOmit)});
    return info;
  }
};

// A member whose presence leaves the text to the value reading.
struct Refused : json::Codec<std::optional<json::Value>> {
  static void read_into(json::Reader& r, std::optional<json::Value>&) { r.invalid_type("no such member"); }
};

// The bare form of a resource: its ids at the top, beside its tiles, and no
// "resourceinstance" (which makes it a plain one) nor "business_data".
template <class Tile>
struct BareResource {
  std::string graph_id;
  std::optional<std::string> resourceinstanceid;
  std::optional<std::vector<Tile>> tiles;
  std::optional<json::Value> resourceinstance;
  std::optional<json::Value> business_data;

  static const json::RecordInfo& json_record() {
    using R [[maybe_unused]] = BareResource;
    static const json::RecordInfo info =
        json::record_info("BareResource", {BRINTEL_FIELD(graph_id), BRINTEL_FIELD(resourceinstanceid, kDefaultOmit),
                                           BRINTEL_CODEC(tiles, TileList<Tile>, kOmit),
                                           BRINTEL_CODEC(resourceinstance, Refused, kDefaultOmit),
                                           BRINTEL_CODEC(business_data, Refused, kDefaultOmit)});
    return info;
  }
};

// Reads the object of `text` into `out` (a new record); read in place, the
// record is not moved. False when the text is not one object the record
// reads whole; `out` then holds part of a record.
template <class Record>
bool read_object_into(std::string_view text, std::size_t outer_depth, Record& out,
                      json::RepeatedKey* repeats = nullptr) {
  if (repeats) *repeats = json::RepeatedKey();
  const json::Result<void> read = json::guard([&] {
    json::Reader r(text);
    r.report_repeats(repeats);
    // Records, their fields and skipped values count their nesting as the
    // value reading does, so a text nested deeper than it allows fails here
    // too (and is left to the value reading).
    r.enclosed_by(static_cast<int>(outer_depth));
    // Values under keys that name no field are read and dropped as the value
    // reading reads them: a text it refuses is refused here too.
    r.check_skipped_values();
    if (r.peek_ws() != '{') r.invalid_type("an object");
    json::read_record(r, Record::json_record(), &out);
    r.finish();
  });
  return static_cast<bool>(read);
}

// Reads the resource of `text` into `out` and answers whether it is a plain
// one (see read_plain_resource).
template <class Tile>
bool read_plain_into(std::string_view text, std::size_t outer_depth, PlainResource<Tile>& out,
                     json::RepeatedKey* repeats = nullptr) {
  return read_object_into(text, outer_depth, out, repeats) && !out.business_data;
}

// The resource of `text` when it is a plain one.
template <class Tile>
std::optional<PlainResource<Tile>> read_plain(std::string_view text, std::size_t outer_depth) {
  std::optional<PlainResource<Tile>> plain(std::in_place);
  if (!read_plain_into(text, outer_depth, *plain)) return std::nullopt;
  return plain;
}

}  // namespace

std::optional<StaticResource> read_plain_resource(std::string_view text, std::size_t outer_depth) {
  std::optional<PlainResource<StaticTile>> plain = read_plain<StaticTile>(text, outer_depth);
  if (!plain) return std::nullopt;
  StaticResource out;
  out.resourceinstance = std::move(plain->resourceinstance);
  out.tiles = std::move(plain->tiles);
  out.metadata = std::move(plain->metadata);
  out.cache = std::move(plain->cache);
  out.scopes = std::move(plain->scopes);
  out.tiles_loaded = plain->tiles_loaded;
  return out;
}

namespace {

// The resource of `text` read by `read` into a record of text tiles, its
// values into `out`'s tape and its data members into `out`'s store; the
// tiles then moved into `out` by `take`. None when `read` answers false.
template <class Record, class Read, class Take>
std::optional<TextResource> read_with_text_tiles(std::string_view text, Read&& read, Take&& take) {
  std::optional<TextResource> out(std::in_place);
  out->values.reserve_for(text.size());
  out->members.reserve_for(text.size());
  Record record;
  bool ok;
  {
    const ValueTapeScope reading(out->values);
    const DataTextScope keeping(out->members);
    ok = read(record);
  }
  if (!ok) return std::nullopt;
  if (record.tiles)
    for (TextTile& tile : *record.tiles) tile.data.bind(out->members);
  take(record, *out);
  return out;
}

}  // namespace

std::optional<TextResource> read_text_resource(std::string_view text, std::size_t outer_depth,
                                               json::RepeatedKey* repeats) {
  return read_with_text_tiles<PlainResource<TextTile>>(
      text, [&](PlainResource<TextTile>& r) { return read_plain_into(text, outer_depth, r, repeats); },
      [](PlainResource<TextTile>& r, TextResource& out) {
        out.resourceinstance = std::move(r.resourceinstance);
        out.tiles = std::move(r.tiles);
      });
}

std::optional<BareTextResource> read_bare_text_resource(std::string_view text, std::size_t outer_depth,
                                                        json::RepeatedKey* repeats) {
  std::optional<std::string> given_id;
  std::optional<TextResource> read = read_with_text_tiles<BareResource<TextTile>>(
      text, [&](BareResource<TextTile>& r) { return read_object_into(text, outer_depth, r, repeats); },
      [&](BareResource<TextTile>& r, TextResource& out) {
        out.resourceinstance.graph_id = std::move(r.graph_id);
        given_id = std::move(r.resourceinstanceid);
        out.tiles = r.tiles ? std::move(r.tiles) : std::optional<std::vector<TextTile>>(std::in_place);
      });
  if (!read) return std::nullopt;
  return BareTextResource{std::move(*read), std::move(given_id)};
}

namespace {

// The positions of tiles in sort order: ascending sort order, a missing one
// counting as the largest, ties in input order.
// Each tile's sort order is read once (`add`, in input order), into a block
// of their own (the tiles themselves, large and far apart in a large
// resource, are not read again). Sort orders are mostly small numbers within
// a short range: those are placed by counting (one pass, whatever the number
// of tiles); others are sorted as one word a tile (its sort order, then its
// position).
class SortOrder {
 public:
  explicit SortOrder(std::size_t tiles) { keys_.reserve(tiles); }
  // The same with the keys in `keys` (emptied first): storage the caller
  // keeps, and takes back with take_keys.
  SortOrder(std::size_t tiles, std::vector<std::uint32_t>&& keys) : keys_(std::move(keys)) {
    keys_.clear();
    keys_.reserve(tiles);
  }
  std::vector<std::uint32_t> take_keys() { return std::move(keys_); }

  void add(std::optional<std::int32_t> sortorder) {
    // The sort order's bits, flipped in the sign, order as the number does.
    const std::uint32_t key = static_cast<std::uint32_t>(sortorder.value_or(kMissingSortOrder)) ^ 0x80000000u;
    sorted_ = sorted_ && (keys_.empty() || keys_.back() <= key);
    keys_.push_back(key);
    low_ = std::min(low_, key);
    high_ = std::max(high_, key);
  }

  std::vector<std::uint32_t> order() const {
    std::vector<std::uint32_t> out;
    order_into(out);
    return out;
  }

  // The order into `order` (its storage reused).
  void order_into(std::vector<std::uint32_t>& order) const {
    const std::size_t n = keys_.size();
    order.resize(n);
    if (sorted_) {
      for (std::uint32_t i = 0; i < n; ++i) order[i] = i;
      return;
    }
    if (std::uint64_t{high_} - low_ < 4 * std::uint64_t{n} + 64) {
      // Each key's run starts after the runs of the smaller keys; positions
      // go into their runs in input order.
      std::vector<std::uint32_t> next(std::size_t{high_} - low_ + 2, 0);
      for (std::uint32_t key : keys_) ++next[key - low_ + 1];
      for (std::size_t k = 1; k < next.size(); ++k) next[k] += next[k - 1];
      for (std::uint32_t i = 0; i < n; ++i) order[next[keys_[i] - low_]++] = i;
      return;
    }
    std::vector<std::uint64_t> words(n);
    for (std::uint32_t i = 0; i < n; ++i) words[i] = std::uint64_t{keys_[i]} << 32 | i;
    std::sort(words.begin(), words.end());
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(words[i]);
  }

 private:
  std::vector<std::uint32_t> keys_;
  bool sorted_ = true;
  std::uint32_t low_ = UINT32_MAX, high_ = 0;
};

template <class Tile>
std::vector<std::uint32_t> sort_order(const std::vector<Tile>& tiles) {
  SortOrder sorting(tiles.size());
  for (const Tile& t : tiles) sorting.add(t.sortorder);
  return sorting.order();
}

// The storage of a tile table's lists and of the lists that make them, kept
// by the thread for its next table: a thread converting resource after
// resource allocates none of them.
struct TableLists {
  std::vector<std::uint32_t> order, group_start, group_tiles, tile_group, keys, present, next;
  std::vector<std::uint8_t> tile_ids, tileless;
  std::size_t held_bytes() const noexcept {
    return util::held_bytes(order) + util::held_bytes(group_start) + util::held_bytes(group_tiles) +
           util::held_bytes(tile_group) + util::held_bytes(keys) + util::held_bytes(present) + util::held_bytes(next) +
           util::held_bytes(tile_ids) + util::held_bytes(tileless);
  }
  void clear() noexcept {
    for (std::vector<std::uint32_t>* list : {&order, &group_start, &group_tiles, &tile_group, &keys, &present, &next})
      list->clear();
    tile_ids.clear();
    tileless.clear();
  }
};
using SpareLists = util::SpareBlock<TableLists, util::spare_cap::kTileTable>;

}  // namespace

TileTable::~TileTable() {
  SpareTiles::give_back(tiles);
  // Joined with the making's lists, which the thread's spare holds when the
  // table was made on this thread, so that the block stays whole.
  TableLists kept = SpareLists::take();
  kept.order = std::move(order);
  kept.group_start = std::move(group_start);
  kept.group_tiles = std::move(group_tiles);
  kept.tile_group = std::move(tile_group);
  kept.tile_ids = std::move(tile_ids);
  kept.tileless = std::move(tileless);
  SpareLists::give_back(kept);
}

TileTable tile_table(std::vector<TextTile> tiles, const resources::TreePlan& plan, json::ValueTape values,
                     DataTextStore members) {
  TileTable t(std::move(tiles), std::move(values), std::move(members));
  TableLists lists = SpareLists::take();
  t.order = std::move(lists.order);
  t.group_start = std::move(lists.group_start);
  t.group_tiles = std::move(lists.group_tiles);
  t.tile_group = std::move(lists.tile_group);
  t.tile_ids = std::move(lists.tile_ids);
  t.tileless = std::move(lists.tileless);
  // Each tile's group (a tile of a nodegroup the graph does not know gives
  // no value), counted, then the runs laid out in one block, each in sort
  // order. Each tile's sort order is taken in the same pass (one read of the
  // tiles, which in a large resource are far beyond the caches).
  SortOrder sorting(t.tiles.size(), std::move(lists.keys));
  const std::size_t groups = plan.ancestors.size();
  std::vector<std::uint32_t>& tile_group = t.tile_group;
  tile_group.assign(t.tiles.size(), TreePlan::kNone);
  t.tile_ids.resize(t.tiles.size());
  t.group_start.assign(groups + 1, 0);
  // The groups that have tiles, for the work below that only they need.
  std::vector<std::uint32_t>& present = lists.present;
  for (std::uint32_t i = 0; i < t.tiles.size(); ++i) {
    sorting.add(t.tiles[i].sortorder);
    t.tile_ids[i] = static_cast<std::uint8_t>((t.tiles[i].tileid ? TileTable::kHasTileId : 0) |
                                              (t.tiles[i].parenttile_id ? TileTable::kHasParent : 0));
    // Tiles of one nodegroup often stand together: the last one's group is
    // taken without a lookup.
    if (i > 0 && t.tiles[i].nodegroup_id == t.tiles[i - 1].nodegroup_id) {
      tile_group[i] = tile_group[i - 1];
    } else if (auto it = plan.group_index.find(std::string_view(t.tiles[i].nodegroup_id));
               it != plan.group_index.end()) {
      tile_group[i] = it->second;
    }
    if (tile_group[i] != TreePlan::kNone && t.group_start[tile_group[i] + 1]++ == 0) present.push_back(tile_group[i]);
  }
  sorting.order_into(t.order);
  lists.keys = sorting.take_keys();
  std::sort(present.begin(), present.end());
  for (std::size_t g = 0; g < groups; ++g) t.group_start[g + 1] += t.group_start[g];
  t.group_tiles.resize(t.group_start[groups]);
  {
    std::vector<std::uint32_t>& next = lists.next;
    next.assign(t.group_start.begin(), t.group_start.end() - 1);
    for (const std::uint32_t i : t.order)
      if (tile_group[i] != TreePlan::kNone) t.group_tiles[next[tile_group[i]]++] = i;
  }
  // Grouping nodes of ancestors without tiles of their own stand without a
  // tile, so that the tree reaches the tiles below them.
  t.tileless.assign(plan.alias_group.size(), 0);
  for (std::uint32_t group : present) {
    for (const resources::TreePlan::Ancestor& a : plan.ancestors[group])
      if (t.group_empty(a.group) && a.grouping != resources::TreePlan::kNone) t.tileless[a.grouping] = a.single ? 1 : 2;
  }
  // The lists only the making needed go back to the thread's spare, the
  // table's own with the table.
  SpareLists::give_back(lists);
  return t;
}

PseudoCache build_pseudo_cache_from_tiles(std::vector<StaticTile> tiles, const PreparedGraph& graph,
                                          std::vector<TileHandle>* in_order) {
  // The order is sorted by position, so the tiles themselves never move.
  const std::vector<std::uint32_t> order = sort_order(tiles);
  std::vector<TileHandle> sorted;
  sorted.reserve(tiles.size());
  if (in_order) in_order->assign(tiles.size(), nullptr);
  for (std::uint32_t position : order) {
    sorted.push_back(std::make_shared<const StaticTile>(std::move(tiles[position])));
    if (in_order) (*in_order)[position] = sorted.back();
  }
  util::ViewSet with_tiles;
  for (const TileHandle& t : sorted) with_tiles.insert(t->nodegroup_id);

  const graph::StaticGraph& g = graph.graph();
  PseudoCache cache;
  // Nodegroups whose ancestors were already walked: a walk adds nothing new
  // the second time, since it only fills aliases the cache does not hold.
  util::ViewSet walked;
  for (const TileHandle& tile : sorted) {
    const std::string& nodegroup_id = tile->nodegroup_id;
    for (const PreparedNode& n : graph.nodegroup_nodes(nodegroup_id)) {
      DataHandle data;
      if (const json::Value* v = tile->data.find(n.node->nodeid)) data = DataHandle(tile, v);
      PseudoValueCore value = PseudoValueCore::from_node_and_tile(n.node, tile, std::move(data), n.children);
      add_value(cache, *n.node->alias, std::move(value), n.single);
    }

    // Tile-less grouping nodes for ancestors without tiles of their own, so
    // the tree reaches this tile through them. A chain that loops is cut at
    // the first nodegroup seen twice.
    if (!walked.insert(nodegroup_id).second) continue;
    util::TextSet seen{nodegroup_id};
    std::string current = nodegroup_id;
    for (;;) {
      const graph::StaticNodegroup* group = g.get_nodegroup_by_id(current);
      if (!group || !group->parentnodegroup_id) break;
      const std::string parent_id(*group->parentnodegroup_id);
      if (!seen.insert(parent_id).second) break;
      if (!with_tiles.contains(parent_id)) {
        const graph::StaticNodegroup* parent = g.get_nodegroup_by_id(parent_id);
        if (!parent) break;
        const std::string_view grouping_id =
            parent->grouping_node_id ? parent->grouping_node_id->view() : std::string_view(parent_id);
        const StaticNode* grouping = graph.first_node(grouping_id);
        if (grouping && grouping->alias && !grouping->alias->empty() &&
            !cache.contains(std::string_view(*grouping->alias))) {
          const PreparedNode* indexed = graph.by_alias(*grouping->alias);
          graph::NodeHandle handle = indexed ? indexed->node : std::make_shared<const StaticNode>(*grouping);
          const bool single = graph.one_group_per_parent(parent_id);
          PseudoValueCore value =
              PseudoValueCore::from_node_and_tile(std::move(handle), nullptr, nullptr, graph.children_of(grouping_id));
          cache.emplace(grouping->alias->str(), PseudoListCore::from_values_with_cardinality(
                                                    grouping->alias->str(), one(std::move(value)), single));
        }
      }
      current = parent_id;
    }
  }
  return cache;
}

RootedCache rooted_pseudo_cache(std::vector<StaticTile> tiles, const PreparedGraph& graph, bool keep_order) {
  RootedCache out;
  out.cache = build_pseudo_cache_from_tiles(std::move(tiles), graph, keep_order ? &out.in_order : nullptr);
  const PreparedNode& root = graph.root();
  const std::string root_alias(root.node->alias.value_or(InlineText()));
  out.root = PseudoValueCore::from_node_and_tile(root.node, nullptr, nullptr, root.children);
  out.cache.insert_or_assign(root_alias, PseudoListCore::from_values_with_cardinality(root_alias, one(out.root), true));
  return out;
}

json::Result<json::Value> resource_tiles_to_tree(StaticResource resource, const PreparedGraph& graph, bool strict) {
  if (!resource.tiles) return std::unexpected(std::string("Resource has no tiles"));
  if (!PreparedGraph::has_indices(graph.graph())) return std::unexpected(std::string(PreparedGraph::kNoIndices));
  const RootedCache rooted = rooted_pseudo_cache(std::move(*resource.tiles), graph, strict);
  return rooted_tree(rooted, graph, resource.resourceinstance, strict);
}

json::Result<json::Value> rooted_tree(const RootedCache& rooted, const PreparedGraph& graph,
                                      const StaticResourceMetadata& meta, bool strict) {
  const tree_walk::RootFields fields{meta, meta.resourceinstanceid, meta.graph_id};
  if (!strict) return tree_to_json(rooted.cache, rooted.root, graph, fields);
  ReadMarks marks;
  json::Value tree = tree_to_json(rooted.cache, rooted.root, graph, fields, &marks, rooted.in_order);
  if (std::optional<std::string> unread = first_unread_value(rooted.in_order, marks, graph, meta.resourceinstanceid))
    return std::unexpected(std::move(*unread));
  return tree;
}

json::Result<json::Value> tiles_to_tree(const json::Value& input, const PreparedGraph& graph, bool strict) {
  std::vector<StaticResource> resources;
  const json::Value* listed = nullptr;
  if (const json::Value* bd = input.get("business_data"))
    if (const json::Value* r = bd->get("resources"); r && r->is_array()) listed = r;
  if (listed) {
    for (const json::Value& element : *listed->as_array()) {
      auto r = StaticResource::from_json_value(element);
      if (!r) return std::unexpected("Failed to parse resource: " + r.error());
      resources.push_back(std::move(*r));
    }
  } else {
    auto r = StaticResource::from_json_value(input);
    if (!r) return std::unexpected(std::string("Input must be BusinessDataWrapper or StaticResource"));
    resources.push_back(std::move(*r));
  }
  json::Array trees;
  trees.reserve(resources.size());
  for (StaticResource& r : resources) {
    auto tree = resource_tiles_to_tree(std::move(r), graph, strict);
    if (!tree) return std::unexpected(std::move(tree.error()));
    trees.push_back(std::move(*tree));
  }
  return json::Value(std::move(trees));
}

json::Result<json::Value> tiles_to_tree(const json::Value& input, const graph::StaticGraph& graph) {
  // A graph without indices prepares to nothing; the conversion then reports them missing.
  return tiles_to_tree(input, PreparedGraph(graph));
}

}  // namespace brintel::resources
