// An in-memory index of known resources: for any resource id, a summary of
// the resource or the whole record. On top of it: filling it from resources
// and the related-resource caches they carry, filling the related-resource
// caches of resources from it, and two value indexes over the whole records
// of one graph.
//
// A plain owned value with no lock of its own: the owner calls it from one
// thread at a time. Entries iterate in the order their ids were first
// inserted (a replaced entry keeps its place), so every listing, index and
// report built from it is the same on every run.
//
// Whole resources read from one text share its blocks (see StoredResource),
// and summaries stored one after another share blocks too (SummaryArena);
// a block stays whole while any of its entries is held. The registry counts
// how much of each block its entries still use; once the blocks less than
// half used waste more than a few dozen bytes per entry, the entries still
// held in them are copied out into new blocks and the old blocks go, so what
// it takes follows what it holds, at a cost proportional to the room freed.
//
// A merge or insert that fails or is interrupted (util::Interrupted, from
// the interruption points of a long merge) leaves the entries as they were.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "graph/static_graph.hpp"
#include "json/value.hpp"
#include "resources/records/records.hpp"
#include "resources/registry/stored_resource.hpp"
#include "util/insertion_map.hpp"

namespace brintel::resources {

struct PopulateCachesResult {
  std::vector<UnknownReference> unknown_references;  // in the order found

  bool has_unknown_references() const { return !unknown_references.empty(); }
  // One line per unknown reference, in list order.
  std::vector<std::string> error_messages() const;
};

// Resource id to the values of one node in the resource's tiles, tile order.
using NodeValuesIndex = util::InsertionMap<std::vector<json::Value>>;
// Value key to the ids of the resources holding the value (a resource listed
// once per tile that holds it).
using ValueToResourcesIndex = util::InsertionMap<std::vector<std::string>>;

// A registry entry as kept: a summary or a whole resource, each in compact
// form in blocks shared with others stored with it.
using StoredEntry = std::variant<StoredSummary, StoredResource>;

class StaticResourceRegistry {
 public:
  using Entries = util::InsertionMap<StoredEntry>;

  std::size_t len() const { return resources_.size(); }
  bool is_empty() const { return resources_.empty(); }
  bool contains(std::string_view id) const { return resources_.contains(id); }
  bool has_full(std::string_view id) const;
  // The whole record, read back from its stored form; none when the id is
  // unknown or holds only a summary.
  std::optional<StaticResource> get_full(std::string_view id) const;
  // The stored summary, or the whole record summarised; none when unknown.
  std::optional<StaticResourceSummary> get_summary(std::string_view id) const;
  // The entry's graph id; null when unknown.
  const std::string* get_graph_id(std::string_view id) const;
  // The entry as a record: a summary, or a whole record with its instance
  // metadata only (no tiles, no free metadata); none when unknown.
  std::optional<ResourceEntry> get(std::string_view id) const;

  // Stores a summary unless its id holds a whole record (then it is dropped).
  void insert_summary(StaticResourceSummary summary);
  void insert(StaticResourceSummary summary) { insert_summary(std::move(summary)); }
  // Stores a whole record, replacing any entry of its id. Fails (storing
  // nothing) only when the record's text cannot be read back. For a record
  // built in code: the binding stores records from their text
  // (merge_from_resources), so only the tests call this.
  [[nodiscard]] std::expected<void, std::string> insert_full(const StaticResource& resource);

  // Every entry in insertion order.
  const Entries& entries() const { return resources_; }
  // The whole records in insertion order; summaries skipped.
  std::vector<StaticResource> iter_full() const;
  // The same, of one graph.
  std::vector<StaticResource> get_all_full_for_graph(std::string_view graph_id) const;

  // Registers each resource, in order: whole (replacing any entry) when
  // `store_full`, else its summary; with `include_caches` also a summary of
  // every related entry of its readable cache whose id has no entry yet.
  // Has interruption points between resources.
  [[nodiscard]] std::expected<void, std::string> merge_from_resources(const std::vector<StaticResource>& resources,
                                                                      bool store_full, bool include_caches);
  // The same from the text of a JSON array of resources, read straight into
  // the stored form. A text that does not read as resources changes nothing
  // and gives the reader's message. With `kept` (holding the text's bytes,
  // unchanged for its life) the stored resources use the text itself instead
  // of a copy where they can.
  [[nodiscard]] std::expected<void, std::string> merge_from_text(std::string_view text, bool store_full,
                                                                 bool include_caches, KeptText kept = {});

  // Fills the related-resource cache of each resource (changed in place) for
  // the references in its tiles that this registry resolves, reports the
  // others, optionally copies relationship properties from the node
  // configuration into the reference items and recomputes descriptors. The
  // graph needs its indices. With `strict` and an unknown reference, fails
  // with "Unknown resource references:\n..." after changing the resources
  // all the same. The registry itself is only read.
  [[nodiscard]] std::expected<PopulateCachesResult, std::string> populate_caches(std::vector<StaticResource>& resources,
                                                                                 const graph::StaticGraph& graph,
                                                                                 bool enrich_relationships, bool strict,
                                                                                 bool recompute_descriptors) const;

  // The values of one node (by alias or id) in the whole records of the graph.
  [[nodiscard]] std::expected<NodeValuesIndex, std::string> get_node_values_index(
      const graph::StaticGraph& graph, std::string_view node_identifier) const;
  // Value key to resource ids over the same values: the value's compact JSON
  // text, or with `flatten_localized` a string itself or a language object's
  // "en" (else first) member when that is a string; other values no key.
  [[nodiscard]] std::expected<ValueToResourcesIndex, std::string> get_value_to_resources_index(
      const graph::StaticGraph& graph, std::string_view node_identifier, bool flatten_localized) const;

  // The bytes of the blocks that the entries held keep alive.
  std::size_t block_bytes() const;

 private:
  class Changes;
  // Of one block: the bytes (texts and tables) of the resources stored from
  // it, and of those the bytes of the ones still held.
  struct BlockUse {
    std::size_t stored = 0;
    std::size_t held = 0;
  };

  void merge_scanned(ScannedResources&& resources, bool store_full, bool include_caches);
  // Counts `bytes` of a block as stored and held, or as no longer held.
  void count_stored(const void* block, std::size_t bytes);
  void count_dropped(const void* block, std::size_t bytes) noexcept;
  // Copies the entries held in blocks less than half used into new blocks
  // (one for whole resources, one for summaries), when those blocks waste
  // enough to pay for a pass over the entries.
  void release_sparse_blocks() noexcept;
  // Every stored whole resource (of one graph: `graph` an IdTable number,
  // IdTable::kNone for all), read back, in insertion order.
  std::vector<StaticResource> full_records(std::uint32_t graph) const;

  Entries resources_;
  IdTable ids_;
  SummaryArena summaries_;
  // By block (StoredResource::block()), for the blocks that entries use.
  std::unordered_map<const void*, BlockUse> blocks_;
  // The unused bytes of the blocks less than half used.
  std::size_t sparse_waste_ = 0;
};

// The graph id of an entry of either kind.
const std::string& entry_graph_id(const ResourceEntry& entry);

}  // namespace brintel::resources
