// Places in a list by an id text (a tile's id, or its parent tile's id):
// one block, however many places, in buckets by a hash of the id's whole
// text (as many buckets as ids, or more). A bucket lists the distinct ids
// that fall in it, each with its places in one ascending run: a lookup reads
// a few ids of one bucket, however many places share an id, and ids are told
// apart without reading their texts again, which lie all over a large
// resource, even where they share long beginnings. Made in two passes over
// the ids, with no sort. The ids' texts must outlive the index unchanged.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "util/seeded_hash.hpp"

namespace brintel::resources {

class IdIndex {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  // An id at a place, with its hash.
  struct Keyed {
    std::uint64_t hash;  // util::hash_text of the key
    std::string_view key;
    std::uint32_t place;
  };
  static Keyed keyed(std::string_view key, std::uint32_t place) { return Keyed{util::hash_text(key), key, place}; }

  // Made of ids given in ascending places.
  void build(const std::vector<Keyed>& keyed) {
    mask_ = std::bit_ceil(std::max<std::size_t>(keyed.size(), 1)) - 1;
    heads_.assign(mask_ + 1, kNone);
    keys_.clear();
    std::vector<std::uint32_t> key_of(keyed.size());
    for (std::size_t i = 0; i < keyed.size(); ++i) {
      const Keyed& k = keyed[i];
      std::uint32_t& head = heads_[k.hash & mask_];
      std::uint32_t at = head;
      while (at != kNone && !(keys_[at].hash == k.hash && keys_[at].key == k.key)) at = keys_[at].next;
      if (at == kNone) {
        at = static_cast<std::uint32_t>(keys_.size());
        keys_.push_back(Key{k.hash, k.key, head, 0, 0});
        head = at;
      }
      ++keys_[at].count;
      key_of[i] = at;
    }
    std::uint32_t end = 0;
    for (Key& key : keys_) {
      key.first = end;
      end += key.count;
      key.count = 0;
    }
    // In the order given (ascending places), so each key's run ascends.
    places_.resize(keyed.size());
    for (std::size_t i = 0; i < keyed.size(); ++i) {
      Key& key = keys_[key_of[i]];
      places_[key.first + key.count++] = keyed[i].place;
    }
  }

  // The number of id `key` (of hash `hash`) among the index's distinct ids,
  // 0 .. key_count() - 1 (so that what a caller keeps per id can be a
  // vector), or kNone when no place has it.
  std::uint32_t key_of(std::uint64_t hash, std::string_view key) const {
    if (heads_.empty()) return kNone;
    for (std::uint32_t at = heads_[hash & mask_]; at != kNone; at = keys_[at].next)
      if (keys_[at].hash == hash && keys_[at].key == key) return at;
    return kNone;
  }
  std::size_t key_count() const { return keys_.size(); }
  // The places of the id numbered `at` (none for kNone), ascending.
  std::span<const std::uint32_t> places(std::uint32_t at) const {
    if (at == kNone) return {};
    return std::span<const std::uint32_t>(places_).subspan(keys_[at].first, keys_[at].count);
  }

  // The places of id `key` (of hash `hash`), ascending.
  std::span<const std::uint32_t> find(std::uint64_t hash, std::string_view key) const {
    return places(key_of(hash, key));
  }
  std::span<const std::uint32_t> find(std::string_view key) const { return find(util::hash_text(key), key); }

  // Calls f(hash, key, places) for each distinct id.
  template <class F>
  void each(F&& f) const {
    for (const Key& k : keys_) f(k.hash, k.key, std::span<const std::uint32_t>(places_).subspan(k.first, k.count));
  }

 private:
  struct Key {
    std::uint64_t hash;
    std::string_view key;
    std::uint32_t next;   // the next key of the bucket, kNone at its end
    std::uint32_t first;  // its places are places_[first, first + count)
    std::uint32_t count;
  };
  std::uint64_t mask_ = 0;
  std::vector<std::uint32_t> heads_;  // bucket -> its first key, kNone when empty
  std::vector<Key> keys_;
  std::vector<std::uint32_t> places_;
};

}  // namespace brintel::resources
