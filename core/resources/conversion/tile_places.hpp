// The places of a list's tiles by their ids: by tile id and by parent tile
// id (IdIndex), the places without a tile id and those without a parent,
// and from them the places that stand under a parent value in a tree
// (stands_under_ids, stands_under_own), ascending, found without a pass over
// the list. A place is a number the list's owner gives each tile: ascending
// places are the list's order. Both tiles-to-tree sources keep one for each
// long list of tiles they match, and the strict check one for the tiles of a
// resource by id.
//
// Made in two steps, so that the ids' texts are read only when a lookup by
// id first needs them: the places with whether they hold each id (enough for
// a parent without an id), then the ids. The ids' texts must outlive the
// index unchanged. Lookups only read: any number of threads may look up in
// one index at once.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "resources/conversion/id_index.hpp"
#include "util/seeded_hash.hpp"

namespace brintel::resources {

class TilePlaces {
 public:
  static constexpr std::uint32_t kNone = IdIndex::kNone;
  using Places = std::span<const std::uint32_t>;

  // Adds a place, after every place added before it, with whether its tile
  // has a tile id and a parent tile id.
  void add(std::uint32_t place, bool has_tile_id, bool has_parent) {
    if (!has_tile_id) no_tile_id_.push_back(place);
    if (!has_parent) no_parent_.push_back(place);
  }
  // Indexes the places' tile ids and parent tile ids, each given in
  // ascending places.
  void index_ids(const std::vector<IdIndex::Keyed>& tile_ids, const std::vector<IdIndex::Keyed>& parent_ids) {
    by_tile_id_.build(tile_ids);
    by_parent_.build(parent_ids);
    childless_ = true;
    by_parent_.each([&](std::uint64_t hash, std::string_view key, Places) {
      if (by_tile_id_.key_of(hash, key) != kNone) childless_ = false;
    });
    ids_indexed_ = true;
  }
  bool ids_indexed() const { return ids_indexed_; }

  const IdIndex& by_tile_id() const { return by_tile_id_; }
  const IdIndex& by_parent() const { return by_parent_; }
  Places no_tile_id() const { return no_tile_id_; }
  Places no_parent() const { return no_parent_; }
  // Whether no place names the tile id of a place as its parent: then a
  // parent of the list's own nodegroup has its own tile alone under it.
  bool childless() const { return childless_; }

  // A parent value as the places under it are found: its tile's id (none
  // for a parent without a tile or whose tile has no id), whether it has a
  // tile, and whether the child stands in another nodegroup than the
  // parent's (the `other_group` of stands_under_ids).
  struct Parent {
    std::optional<std::string_view> id;
    bool has_tile = false;
    bool other_group = false;
  };
  // The lists whose places stand under a parent by stands_under_ids; the
  // places of the two lists by id, with the id's number in its IdIndex
  // (kNone when none), so that a caller may keep what it finds per id. A
  // parent with an id needs the ids indexed.
  struct Under {
    Places with_id, children;  // tile id, or parent tile id, the parent's id
    std::uint32_t with_id_key = kNone, children_key = kNone;
    Places no_tile_id, no_parent;
  };
  Under under(const Parent& parent) const {
    Under out;
    if (!parent.id) {
      // Two absent ids are equal; a tile without an id is not taken for a
      // parent tile without one.
      if (!parent.has_tile) out.no_tile_id = no_tile_id_;
      out.no_parent = no_parent_;
      return out;
    }
    const std::uint64_t hash = util::hash_text(*parent.id);
    out.with_id_key = by_tile_id_.key_of(hash, *parent.id);
    out.with_id = by_tile_id_.places(out.with_id_key);
    out.children_key = by_parent_.key_of(hash, *parent.id);
    out.children = by_parent_.places(out.children_key);
    if (parent.other_group) out.no_parent = no_parent_;
    return out;
  }
  // Appends the places under a parent that `keep` accepts, ascending, each
  // once (a tile may be in several of the lists).
  template <class Keep>
  void under(const Parent& parent, std::vector<std::uint32_t>& out, Keep&& keep) const {
    const Under u = under(parent);
    unite({u.with_id, u.children, u.no_tile_id, u.no_parent}, out, keep);
  }
  // The least place under a parent, or kNone.
  std::uint32_t first_under(const Parent& parent) const {
    const Under u = under(parent);
    std::uint32_t out = kNone;
    for (const Places l : {u.with_id, u.children, u.no_tile_id, u.no_parent})
      if (!l.empty()) out = std::min(out, l.front());
    return out;
  }
  // Appends the places under a parent of the list's own nodegroup that
  // `keep` accepts, ascending (stands_under_own): its own tile's place
  // `self` (kNone when it has none here) and those that name its tile's id
  // `id` as parent. Needs the ids indexed when `id` is given.
  template <class Keep>
  void under_own(std::uint32_t self, std::optional<std::string_view> id, std::vector<std::uint32_t>& out,
                 Keep&& keep) const {
    const Places children = id ? by_parent_.find(*id) : Places();
    unite({children, self == kNone ? Places() : Places(&self, 1)}, out, keep);
  }

  // Appends the places of ascending lists (at most four) that `keep`
  // accepts, ascending, each once.
  template <class Keep>
  static void unite(std::initializer_list<Places> lists, std::vector<std::uint32_t>& out, Keep&& keep) {
    std::array<Places, 4> heads;
    std::size_t n = 0;
    for (const Places l : lists)
      if (!l.empty()) heads[n++] = l;
    if (n == 1) {
      for (const std::uint32_t place : heads[0])
        if (keep(place)) out.push_back(place);
      return;
    }
    for (;;) {
      std::uint32_t least = kNone;
      for (std::size_t k = 0; k < n; ++k)
        if (!heads[k].empty()) least = std::min(least, heads[k].front());
      if (least == kNone) return;
      for (std::size_t k = 0; k < n; ++k)
        if (!heads[k].empty() && heads[k].front() == least) heads[k] = heads[k].subspan(1);
      if (keep(least)) out.push_back(least);
    }
  }
  static bool all(std::uint32_t) { return true; }

 private:
  std::vector<std::uint32_t> no_tile_id_, no_parent_;  // ascending
  IdIndex by_tile_id_, by_parent_;
  bool ids_indexed_ = false;
  bool childless_ = true;
};

}  // namespace brintel::resources
