// A map from text keys that keeps its entries in insertion order, for tables
// whose order shows in results, with a hash index for lookups.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "util/text_map.hpp"

namespace brintel::util {

// A map from text keys that iterates in insertion order and finds keys through
// a hash index. Replacing a value keeps its place. Erasing leaves a hole that
// iteration passes over; holes are squeezed out once they outnumber the
// entries, so erasing costs constant amortised time and positions stay put
// until then.
template <class V>
class InsertionMap {
 public:
  using Entry = std::pair<std::string, V>;
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  template <bool Const>
  class Iter {
    using Slot = std::conditional_t<Const, const std::optional<Entry>, std::optional<Entry>>;

   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using reference = std::conditional_t<Const, const Entry&, Entry&>;
    using pointer = std::conditional_t<Const, const Entry*, Entry*>;

    Iter() = default;
    Iter(Slot* at, Slot* end) : at_(at), end_(end) { skip(); }
    reference operator*() const { return **at_; }
    pointer operator->() const { return &**at_; }
    Iter& operator++() {
      ++at_;
      skip();
      return *this;
    }
    Iter operator++(int) {
      Iter old = *this;
      ++*this;
      return old;
    }
    bool operator==(const Iter& o) const { return at_ == o.at_; }

   private:
    void skip() {
      while (at_ != end_ && !at_->has_value()) ++at_;
    }
    Slot* at_ = nullptr;
    Slot* end_ = nullptr;
  };
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;

  const V* find(std::string_view key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second]->second;
  }
  V* find(std::string_view key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second]->second;
  }
  bool contains(std::string_view key) const { return index_.find(key) != index_.end(); }

  // The entry's place among all places ever used (holes included); npos when
  // the key is absent. Stable until an erase squeezes the holes out.
  std::size_t position(std::string_view key) const {
    auto it = index_.find(key);
    return it == index_.end() ? npos : it->second;
  }
  // The entry at a place that `position` gave, or that holds an entry.
  Entry& at_position(std::size_t pos) { return *entries_[pos]; }
  const Entry& at_position(std::size_t pos) const { return *entries_[pos]; }
  // One past the last place used: the place of the next new key.
  std::size_t end_position() const { return entries_.size(); }

  // Stores `value` under `key`; answers the stored value and whether an
  // earlier one was replaced.
  std::pair<V*, bool> insert_or_assign(std::string key, V value) {
    auto it = index_.find(std::string_view(key));
    if (it != index_.end()) {
      entries_[it->second]->second = std::move(value);
      return {&entries_[it->second]->second, true};
    }
    V* stored = &at_position(append(std::move(key), std::move(value))).second;
    return {stored, false};
  }

  // Stores `value` under `key` and leaves in `value` what the key held, if
  // anything; answers the entry's position and whether it held a value.
  std::pair<std::size_t, bool> exchange(std::string key, V& value) {
    auto it = index_.find(std::string_view(key));
    if (it != index_.end()) {
      std::swap(entries_[it->second]->second, value);
      return {it->second, true};
    }
    return {append(std::move(key), std::move(value)), false};
  }

  // Removes every entry appended at or after `end` (an end_position() taken
  // since the last erase), as though they had never been added.
  void truncate(std::size_t end) noexcept {
    while (entries_.size() > end) {
      if (entries_.back())
        index_.erase(index_.find(std::string_view(entries_.back()->first)));
      else
        --holes_;
      entries_.pop_back();
    }
  }

  bool erase(std::string_view key) {
    auto it = index_.find(key);
    if (it == index_.end()) return false;
    entries_[it->second].reset();
    index_.erase(it);
    ++holes_;
    if (holes_ > index_.size()) squeeze();
    return true;
  }

  void clear() {
    entries_.clear();
    index_.clear();
    holes_ = 0;
  }
  void reserve(std::size_t n) {
    entries_.reserve(n);
    index_.reserve(n);
  }
  std::size_t size() const { return index_.size(); }
  bool empty() const { return index_.empty(); }

  // Entries in insertion order. Keys must not be changed through the mutable
  // form; values may.
  const_iterator begin() const { return {entries_.data(), entries_.data() + entries_.size()}; }
  const_iterator end() const { return {entries_.data() + entries_.size(), entries_.data() + entries_.size()}; }
  iterator begin() { return {entries_.data(), entries_.data() + entries_.size()}; }
  iterator end() { return {entries_.data() + entries_.size(), entries_.data() + entries_.size()}; }

 private:
  // Appends an entry under a new key; answers its position.
  std::size_t append(std::string key, V value) {
    const std::size_t pos = entries_.size();
    entries_.emplace_back(std::in_place, std::move(key), std::move(value));
    try {
      index_.emplace(entries_.back()->first, pos);
    } catch (...) {
      entries_.pop_back();
      throw;
    }
    return pos;
  }

  // Moves the entries together, in order, and renumbers the index.
  void squeeze() {
    std::size_t to = 0;
    for (std::size_t from = 0; from < entries_.size(); ++from) {
      if (!entries_[from]) continue;
      if (to != from) entries_[to] = std::move(entries_[from]);
      index_.find(std::string_view(entries_[to]->first))->second = to;
      ++to;
    }
    entries_.resize(to);
    holes_ = 0;
  }

  std::vector<std::optional<Entry>> entries_;
  TextMap<std::size_t> index_;
  std::size_t holes_ = 0;
};

}  // namespace brintel::util
