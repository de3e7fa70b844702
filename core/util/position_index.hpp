// Lookup indices over a list whose elements carry their own key texts. An
// index stores positions only and reads the keys from the list at lookup time,
// so building one copies no text and costs a few allocations, not one per
// entry.
//
//   PositionMap  key -> position; of two elements with one key the later wins.
//   GroupMap     key -> the positions of every element with that key, in list
//                order (repeats kept).
//
// `KeyOf` is a stateless callable `const T& -> std::optional<std::string_view>`
// giving an element's key; no key leaves the element out of the index.
//
// Every lookup takes the list and checks each stored position against it: a
// position past the end, or an element whose key is not the one looked up,
// is not found. An index that outlived a change of its list therefore answers
// less, never a wrong element. An index is plain data: a copy holds the same
// positions, which then refer to whatever list it is used with. Any number of
// threads may read one index at once.
//
// The views (PositionMapView, GroupMapView) bind an index to a list; a view
// and what it hands out stay valid while neither the index nor the list changes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "util/seeded_hash.hpp"

namespace brintel::util {

namespace position_index_detail {

inline constexpr std::uint32_t kFree = 0xFFFFFFFFu;

}  // namespace position_index_detail

namespace position_index_detail {

// One slot: the upper half of its key's hash and a 32-bit value (a position
// or a group number); kFree marks an empty slot.
struct Slot {
  std::uint32_t tag = 0;
  std::uint32_t value = kFree;
};

// Open addressing with linear probing over a power-of-two table that is at
// most half full, so that every probe ends at an empty slot.
class Slots {
 public:
  Slots() = default;
  explicit Slots(std::size_t entries) {
    if (entries == 0) return;
    if (entries >= kFree) throw std::length_error("list too long to index");
    slots_.resize(std::bit_ceil(entries * 2));
    mask_ = slots_.size() - 1;
  }

  // The slot of hash `h` whose value `is_key` accepts, else the empty slot
  // where the probe ends; null when the table has no slots.
  template <class IsKey>
  Slot* probe(std::uint64_t h, IsKey&& is_key) {
    return const_cast<Slot*>(std::as_const(*this).probe(h, is_key));
  }
  template <class IsKey>
  const Slot* probe(std::uint64_t h, IsKey&& is_key) const {
    if (slots_.empty()) return nullptr;
    const auto tag = static_cast<std::uint32_t>(h >> 32);
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.value == kFree || (s.tag == tag && is_key(s.value))) return &s;
    }
  }
  static void claim(Slot& s, std::uint64_t h, std::uint32_t value) {
    s.tag = static_cast<std::uint32_t>(h >> 32);
    s.value = value;
  }

  std::vector<Slot>& slots() { return slots_; }

 private:
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

// Whether the element at `p` exists and has the key `key`.
template <class T, class KeyOf>
bool keyed(std::span<const T> list, std::uint32_t p, std::string_view key) {
  if (p >= list.size()) return false;
  const std::optional<std::string_view> k = KeyOf{}(list[p]);
  return k && *k == key;
}

// An iterator over the indices [i, end) of a list that `accept(i)` keeps,
// handing out `make(i)`. `View` supplies both.
template <class View, class Value>
class FilterIterator {
 public:
  using iterator_concept = std::forward_iterator_tag;
  using iterator_category = std::input_iterator_tag;
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  using reference = Value;

  FilterIterator() = default;
  FilterIterator(const View* view, std::size_t i) : view_(view), i_(i) { skip(); }

  Value operator*() const { return view_->make(i_); }
  FilterIterator& operator++() {
    ++i_;
    skip();
    return *this;
  }
  FilterIterator operator++(int) {
    FilterIterator old = *this;
    ++*this;
    return old;
  }
  friend bool operator==(const FilterIterator& a, const FilterIterator& b) { return a.i_ == b.i_; }

 private:
  void skip() {
    while (i_ < view_->stop() && !view_->accept(i_)) ++i_;
  }
  const View* view_ = nullptr;
  std::size_t i_ = 0;
};

}  // namespace position_index_detail

template <class T, class KeyOf>
class PositionMap {
 public:
  PositionMap() = default;
  explicit PositionMap(std::span<const T> list) : slots_(list.size()) {
    using namespace position_index_detail;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::optional<std::string_view> k = KeyOf{}(list[i]);
      if (!k) continue;
      const std::uint64_t h = hash_text(*k);
      Slot* s = slots_.probe(h, [&](std::uint32_t p) { return keyed<T, KeyOf>(list, p, *k); });
      if (s->value == kFree) ++size_;
      Slots::claim(*s, h, static_cast<std::uint32_t>(i));
    }
  }

  // Entries as built.
  std::size_t size() const noexcept { return size_; }

  // The position stored under `key`, when it still holds an element with that key.
  std::optional<std::size_t> find(std::span<const T> list, std::string_view key) const {
    using namespace position_index_detail;
    const Slot* s = slots_.probe(hash_text(key), [&](std::uint32_t p) { return keyed<T, KeyOf>(list, p, key); });
    if (!s || s->value == kFree) return std::nullopt;
    return s->value;
  }

 private:
  position_index_detail::Slots slots_;
  std::size_t size_ = 0;
};

template <class T, class KeyOf>
class GroupMap {
 public:
  GroupMap() = default;
  explicit GroupMap(std::span<const T> list) : slots_(list.size()) {
    using namespace position_index_detail;
    // Pass 1: each element's group (numbered by first appearance); while
    // building, a slot holds the first position of its group.
    std::vector<std::uint32_t> group_of(list.size(), kFree);
    std::uint32_t groups = 0;
    std::size_t indexed = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::optional<std::string_view> k = KeyOf{}(list[i]);
      if (!k) continue;
      const std::uint64_t h = hash_text(*k);
      Slot* s = slots_.probe(h, [&](std::uint32_t p) { return keyed<T, KeyOf>(list, p, *k); });
      if (s->value == kFree) {
        Slots::claim(*s, h, static_cast<std::uint32_t>(i));
        group_of[i] = groups++;
      } else {
        group_of[i] = group_of[s->value];
      }
      ++indexed;
    }
    if (groups == 0) return;
    // Pass 2: the positions grouped in one array, each group in list order.
    starts_.assign(std::size_t(groups) + 1, 0);
    for (std::uint32_t g : group_of)
      if (g != kFree) ++starts_[g];
    std::uint32_t end = 0;
    for (std::uint32_t g = 0; g < groups; ++g) starts_[g] = end += starts_[g];
    starts_[groups] = end;
    positions_.resize(indexed);
    for (std::size_t i = list.size(); i-- > 0;)
      if (group_of[i] != kFree) positions_[--starts_[group_of[i]]] = static_cast<std::uint32_t>(i);
    for (Slot& s : slots_.slots())
      if (s.value != kFree) s.value = group_of[s.value];
  }

  // Keys as built.
  std::size_t size() const noexcept { return starts_.empty() ? 0 : starts_.size() - 1; }

  // The group stored under `key`, when its first element still has that key.
  std::optional<std::uint32_t> find(std::span<const T> list, std::string_view key) const {
    using namespace position_index_detail;
    const Slot* s = slots_.probe(hash_text(key),
                                 [&](std::uint32_t g) { return keyed<T, KeyOf>(list, positions_[starts_[g]], key); });
    if (!s || s->value == kFree) return std::nullopt;
    return s->value;
  }

  // The positions of group `g`, as built.
  std::span<const std::uint32_t> positions(std::uint32_t g) const {
    return std::span<const std::uint32_t>(positions_).subspan(starts_[g], starts_[g + 1] - starts_[g]);
  }

 private:
  position_index_detail::Slots slots_;
  std::vector<std::uint32_t> starts_;  // group g is positions_[starts_[g], starts_[g + 1])
  std::vector<std::uint32_t> positions_;
};

// A PositionMap bound to its list. Iteration yields (key, position) for each
// element that `find` answers with its own position, in list order.
template <class T, class KeyOf>
class PositionMapView {
 public:
  using value_type = std::pair<std::string_view, std::size_t>;
  using iterator = position_index_detail::FilterIterator<PositionMapView, value_type>;

  PositionMapView(const PositionMap<T, KeyOf>& map, std::span<const T> list) : map_(&map), list_(list) {}

  std::size_t size() const noexcept { return map_->size(); }
  std::optional<std::size_t> find(std::string_view key) const { return map_->find(list_, key); }
  // The element under `key`, or null.
  const T* element(std::string_view key) const {
    const std::optional<std::size_t> p = find(key);
    return p ? &list_[*p] : nullptr;
  }

  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, list_.size()); }

 private:
  friend iterator;
  std::size_t stop() const { return list_.size(); }
  bool accept(std::size_t i) const {
    const std::optional<std::string_view> k = KeyOf{}(list_[i]);
    return k && map_->find(list_, *k) == i;
  }
  value_type make(std::size_t i) const { return {*KeyOf{}(list_[i]), i}; }

  const PositionMap<T, KeyOf>* map_;
  std::span<const T> list_;
};

// One group of a GroupMap bound to its list: `ValueOf{}(element, position)`
// of each stored position that still holds an element with the group's key,
// in list order.
template <class T, class KeyOf, class ValueOf>
class GroupView {
 public:
  using value_type = decltype(ValueOf{}(std::declval<const T&>(), std::size_t{}));
  using iterator = position_index_detail::FilterIterator<GroupView, value_type>;

  GroupView(std::span<const std::uint32_t> positions, std::span<const T> list, std::string_view key)
      : positions_(positions), list_(list), key_(key) {}

  std::string_view key() const noexcept { return key_; }
  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, positions_.size()); }

 private:
  friend iterator;
  std::size_t stop() const { return positions_.size(); }
  bool accept(std::size_t i) const { return position_index_detail::keyed<T, KeyOf>(list_, positions_[i], key_); }
  value_type make(std::size_t i) const { return ValueOf{}(list_[positions_[i]], positions_[i]); }

  std::span<const std::uint32_t> positions_;
  std::span<const T> list_;
  std::string_view key_;  // the text of the group's first element
};

// A GroupMap bound to its list. Iteration yields (key, group) for each group
// that `find` answers, in the order of the groups' first elements.
template <class T, class KeyOf, class ValueOf>
class GroupMapView {
 public:
  using Group = GroupView<T, KeyOf, ValueOf>;
  using value_type = std::pair<std::string_view, Group>;
  using iterator = position_index_detail::FilterIterator<GroupMapView, value_type>;

  GroupMapView(const GroupMap<T, KeyOf>& map, std::span<const T> list) : map_(&map), list_(list) {}

  std::size_t size() const noexcept { return map_->size(); }
  std::optional<Group> find(std::string_view key) const {
    const std::optional<std::uint32_t> g = map_->find(list_, key);
    if (!g) return std::nullopt;
    return group(*g);
  }

  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, map_->size()); }

 private:
  friend iterator;
  // The group's key is read from its first element, which lives in the list
  // (never from a caller's text, which may be gone before the group is read).
  Group group(std::uint32_t g) const {
    std::span<const std::uint32_t> ps = map_->positions(g);
    return Group(ps, list_, *KeyOf{}(list_[ps.front()]));
  }
  std::size_t stop() const { return map_->size(); }
  bool accept(std::size_t g) const {
    std::span<const std::uint32_t> ps = map_->positions(static_cast<std::uint32_t>(g));
    if (ps.front() >= list_.size()) return false;
    const std::optional<std::string_view> k = KeyOf{}(list_[ps.front()]);
    return k && map_->find(list_, *k) == g;
  }
  value_type make(std::size_t g) const {
    Group grp = group(static_cast<std::uint32_t>(g));
    return {grp.key(), grp};
  }

  const GroupMap<T, KeyOf>* map_;
  std::span<const T> list_;
};

}  // namespace brintel::util
