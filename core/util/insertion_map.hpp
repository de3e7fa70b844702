// A map from text keys that keeps its entries in insertion order, for tables
// whose order shows in results, with a hash index for lookups.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/text_map.hpp"

namespace brintel::util {

// A map from text keys that iterates in insertion order and finds keys through
// a hash index. Replacing a value keeps its place; erasing is linear.
template <class V>
class InsertionMap {
 public:
  using Entry = std::pair<std::string, V>;

  const V* find(std::string_view key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  V* find(std::string_view key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  bool contains(std::string_view key) const { return index_.find(key) != index_.end(); }

  // Stores `value` under `key`; answers the stored value and whether an
  // earlier one was replaced.
  std::pair<V*, bool> insert_or_assign(std::string key, V value) {
    auto it = index_.find(std::string_view(key));
    if (it != index_.end()) {
      entries_[it->second].second = std::move(value);
      return {&entries_[it->second].second, true};
    }
    index_.emplace(key, entries_.size());
    entries_.emplace_back(std::move(key), std::move(value));
    return {&entries_.back().second, false};
  }

  // The position of `key` in insertion order, after appending a default
  // value under it when it is absent. Positions stay valid until an erase.
  std::size_t find_or_append(std::string_view key) {
    auto it = index_.find(key);
    if (it != index_.end()) return it->second;
    index_.emplace(std::string(key), entries_.size());
    entries_.emplace_back(std::string(key), V{});
    return entries_.size() - 1;
  }
  Entry& at_position(std::size_t pos) { return entries_[pos]; }
  const Entry& at_position(std::size_t pos) const { return entries_[pos]; }

  bool erase(std::string_view key) {
    auto it = index_.find(key);
    if (it == index_.end()) return false;
    std::size_t pos = it->second;
    index_.erase(it);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(pos));
    for (std::size_t i = pos; i < entries_.size(); ++i) index_[entries_[i].first] = i;
    return true;
  }

  void clear() {
    entries_.clear();
    index_.clear();
  }
  void reserve(std::size_t n) {
    entries_.reserve(n);
    index_.reserve(n);
  }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  // Entries in insertion order. Keys must not be changed through the mutable
  // form; values may.
  const std::vector<Entry>& entries() const { return entries_; }
  auto begin() const { return entries_.cbegin(); }
  auto end() const { return entries_.cend(); }
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
  TextMap<std::size_t> index_;
};

}  // namespace brintel::util
