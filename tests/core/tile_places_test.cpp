// The places that stand under a parent, found through the index, against the
// rule itself (stands_under_ids, stands_under_own) applied to every tile.
#include "resources/conversion/tile_places.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "resources/conversion/prepared_graph.hpp"

using brintel::resources::IdIndex;
using brintel::resources::TilePlaces;

namespace {

using Id = std::optional<std::string>;
// Both ids are optional because the rule treats a missing id as a case of its own. The tiles are
// handed to stands_under_own as they are, so it reads these two members directly.
struct Tile {
  Id tileid, parenttile_id;
};
using Places = std::vector<std::uint32_t>;

// Builds the index in two steps: add() records for each place, in rising order, only whether the
// tile has an id and a parent id, and index_ids() then receives the ids themselves, keyed with
// their places.
TilePlaces index_of(const std::vector<Tile>& tiles) {
  TilePlaces out;
  std::vector<IdIndex::Keyed> tile_ids, parent_ids;
  for (std::uint32_t place = 0; place < tiles.size(); ++place) {
    const Tile& t = tiles[place];
    out.add(place, t.tileid.has_value(), t.parenttile_id.has_value());
    // A missing id leaves no key, only the flag given to add(). A tile {none, a} at place 3 gives
    // add(3, false, true) and a single key, among the parent ids.
    if (t.tileid) tile_ids.push_back(IdIndex::keyed(*t.tileid, place));
    if (t.parenttile_id) parent_ids.push_back(IdIndex::keyed(*t.parenttile_id, place));
  }
  out.index_ids(tile_ids, parent_ids);
  return out;
}

TilePlaces::Parent parent(const Id& id, bool has_tile, bool other_group) {
  // The view borrows the text of `id`, so the string must live as long as the Parent made from it.
  return TilePlaces::Parent{id ? std::optional<std::string_view>(*id) : std::nullopt, has_tile, other_group};
}

Places under(const TilePlaces& index, const TilePlaces::Parent& p) {
  Places out;
  index.under(p, out, TilePlaces::all);
  return out;
}

// Every parent and every own parent of `tiles`, through the index and by the rule.
void expect_rule(const std::vector<Tile>& tiles, const std::vector<Id>& parent_ids) {
  const TilePlaces index = index_of(tiles);
  for (const Id& id : parent_ids)
    for (const bool has_tile : {false, true})
      for (const bool other_group : {false, true}) {
        SCOPED_TRACE(id.value_or("(none)") + (has_tile ? " with a tile" : "") + (other_group ? " other group" : ""));
        Places want;
        // Places are gathered in rising order, each at most once, so the comparisons below also
        // hold the index to that order and to no duplicates.
        for (std::uint32_t place = 0; place < tiles.size(); ++place)
          if (brintel::resources::stands_under_ids(tiles[place].tileid, tiles[place].parenttile_id, id, other_group,
                                                   has_tile))
            want.push_back(place);
        const TilePlaces::Parent p = parent(id, has_tile, other_group);
        EXPECT_EQ(under(index, p), want);
        EXPECT_EQ(index.first_under(p), want.empty() ? TilePlaces::kNone : want.front());
      }
  // childless() may say no where every own parent stands alone (a tile
  // naming its own id as parent), never yes where one does not.
  bool childless = true;
  for (std::uint32_t self = 0; self < tiles.size(); ++self) {
    Places want;
    for (std::uint32_t place = 0; place < tiles.size(); ++place)
      if (brintel::resources::stands_under_own(tiles[place], tiles[self])) want.push_back(place);
    if (want != Places{self}) childless = false;
    Places got;
    const Id& id = tiles[self].tileid;
    index.under_own(self, id ? std::optional<std::string_view>(*id) : std::nullopt, got, TilePlaces::all);
    EXPECT_EQ(got, want) << "own parent " << self;
  }
  // With no tiles the loop never runs and `childless` stays true, so either answer passes.
  EXPECT_TRUE(!index.childless() || childless);
}

}  // namespace

TEST(TilePlaces, UnderAParentByTheRule) {
  const Id none, a = "a", b = "b", c = "c";
  const struct {
    const char* name;
    std::vector<Tile> tiles;
  } cases[] = {
      {"one id shared by many tiles, some its children", {{a, none}, {a, b}, {b, a}, {a, none}, {c, a}, {b, none}}},
      {"a tile naming itself as parent", {{a, a}, {b, a}, {a, none}, {c, c}}},
      {"no ids at all", {{none, none}, {none, none}, {none, none}}},
      {"orphans beside children", {{none, none}, {b, none}, {c, a}, {none, a}, {a, none}}},
      {"empty", {}},
  };
  for (const auto& c_ : cases) {
    SCOPED_TRACE(c_.name);
    // "absent" is the id of no tile and the parent of none, so it tries a lookup that misses;
    // `none` tries a parent without an id.
    expect_rule(c_.tiles, {none, a, b, c, Id("absent")});
  }
}

TEST(TilePlaces, AgreesWithTheRuleOnGeneratedTiles) {
  // The fixed seed gives the same tiles on each run, so a failing round can be repeated.
  std::mt19937 random(11);
  const std::vector<Id> ids = {std::nullopt, "a", "b", "c", "d", "e"};
  for (int round = 0; round < 40; ++round) {
    std::vector<Tile> tiles(random() % 60);
    // Six choices for up to 59 tiles make shared ids, missing ids and tiles naming themselves as
    // parent common. The braces fix the order of the two draws.
    for (Tile& t : tiles) t = Tile{ids[random() % ids.size()], ids[random() % ids.size()]};
    expect_rule(tiles, ids);
  }
}

TEST(TilePlaces, FiltersAndUnitesOnce) {
  const Id a = "a";
  // The index points into the tiles' ids: they outlive it.
  const std::vector<Tile> tiles{{a, a}, {a, std::nullopt}, {std::nullopt, a}, {a, a}};
  const TilePlaces index = index_of(tiles);
  Places got;
  // Places 0 and 3 carry "a" both as their own id and as their parent's, so they match on two
  // counts yet must come out once. The filter turns away place 1.
  index.under(parent(a, true, true), got, [](std::uint32_t place) { return place != 1; });
  EXPECT_EQ(got, (Places{0, 2, 3}));
  // Without the ids indexed, a parent without an id is found all the same.
  TilePlaces unhashed;
  unhashed.add(0, true, false);
  unhashed.add(1, false, true);
  unhashed.add(2, false, false);
  EXPECT_EQ(under(unhashed, parent(std::nullopt, false, false)), (Places{0, 1, 2}));
  // With a tile on the parent's side, place 1 drops out, as it is the one that names a parent;
  // places 0 and 2 name none and stay.
  EXPECT_EQ(under(unhashed, parent(std::nullopt, true, false)), (Places{0, 2}));
  EXPECT_EQ(unhashed.first_under(parent(std::nullopt, true, false)), 0u);
}
