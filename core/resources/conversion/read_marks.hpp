// What one tiles-to-tree walk read of a resource's tiles: each tile it
// reached (a value of the tile rendered) and each data member whose value
// it rendered, with whether the rendering gave something (a value its
// datatype renders as nothing is not shown). The strict conversions refuse
// a resource with a non-null member no step showed. Filled by the sources of
// one walk, on one thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace brintel::resources {

class ReadMarks {
 public:
  // Room for `tiles` tiles (by their position in the resource), tile i
  // holding `members(i)` data members, none marked.
  template <class Count>
  void reset(std::size_t tiles, Count&& members) {
    tiles_.assign(tiles, 0);
    start_.resize(tiles + 1);
    start_[0] = 0;
    for (std::size_t i = 0; i < tiles; ++i) start_[i + 1] = start_[i] + static_cast<std::uint32_t>(members(i));
    members_.assign(start_[tiles], 0);
  }
  void tile(std::uint32_t i) { tiles_[i] = 1; }
  // Member `k` (in the tile's data order) of tile `i`, rendered: `shown`
  // when the rendering gave something; the tile with it. A member rendered
  // twice counts as shown when either rendering showed it.
  void member(std::uint32_t i, std::size_t k, bool shown) {
    tiles_[i] = 1;
    std::uint8_t& mark = members_[start_[i] + k];
    mark = std::max(mark, shown ? kShown : kDropped);
  }
  bool tile_read(std::size_t i) const { return tiles_[i] != 0; }
  // Whether a rendering of the member showed it.
  bool member_read(std::size_t i, std::size_t k) const { return members_[start_[i] + k] == kShown; }
  // Whether the member was rendered, always as nothing.
  bool member_dropped(std::size_t i, std::size_t k) const { return members_[start_[i] + k] == kDropped; }

 private:
  static constexpr std::uint8_t kDropped = 1, kShown = 2;
  std::vector<std::uint8_t> tiles_, members_;
  std::vector<std::uint32_t> start_;  // tile i's members start at start_[i]
};

}  // namespace brintel::resources
