/*
 * Keeps resources in compact stored form, reads them back on request, and derives caches and value
 * indexes from them. Inserts and merges first turn records into stored form, then put them through
 * a Changes object, which undoes its puts unless keep() is reached. keep() is also where the use
 * of blocks is counted and sparse blocks are copied out, so the counts in blocks_ and
 * sparse_waste_ follow kept changes alone. Lookups compare numbers from the id table, which the
 * stored entries hold in place of id texts. populate_caches works on the caller's resources and
 * only reads the entries.
 */
#include "resources/registry/resource_registry.hpp"

#include <algorithm>
#include <map>
#include <new>
#include <span>
#include <stdexcept>
#include <utility>

#include "datatypes/datatypes.hpp"
#include "json/writer.hpp"
#include "registry/registry.hpp"
#include "resources/descriptors/descriptor_computation.hpp"
#include "text/uuid.hpp"
#include "util/interrupt.hpp"

namespace brintel::resources {

const std::string& entry_graph_id(const ResourceEntry& entry) {
  if (const auto* full = std::get_if<StaticResource>(&entry)) return full->resourceinstance.graph_id;
  return std::get<StaticResourceSummary>(entry).graph_id;
}

std::vector<std::string> PopulateCachesResult::error_messages() const {
  std::vector<std::string> out;
  out.reserve(unknown_references.size());
  for (const UnknownReference& u : unknown_references) {
    // With alias "owner" and node id "n1" this gives node 'owner' (n1); without an alias it gives
    // node 'n1'.
    std::string node = u.node_alias ? "node '" + *u.node_alias + "' (" + u.node_id + ")" : "node '" + u.node_id + "'";
    out.push_back("Resource '" + u.source_resource_id + "': " + node + " references unknown resource '" +
                  u.referenced_id + "'");
  }
  return out;
}

// ---- entries ----

namespace {

// A stored record read back. The text was read as a record when it was
// stored, so this does not fail; should it, the failure is reported.
template <class T>
T read_back(json::Result<T>&& read) {
  if (!read) throw std::runtime_error("stored resource could not be read back: " + read.error());
  return std::move(*read);
}

}  // namespace

bool StaticResourceRegistry::has_full(std::string_view id) const {
  const StoredEntry* e = resources_.find(id);
  return e && std::holds_alternative<StoredResource>(*e);
}

std::optional<StaticResource> StaticResourceRegistry::get_full(std::string_view id) const {
  const StoredEntry* e = resources_.find(id);
  const auto* full = e ? std::get_if<StoredResource>(e) : nullptr;
  if (!full) return std::nullopt;
  return read_back(full->record());
}

std::optional<StaticResourceSummary> StaticResourceRegistry::get_summary(std::string_view id) const {
  const StoredEntry* e = resources_.find(id);
  if (!e) return std::nullopt;
  if (const auto* full = std::get_if<StoredResource>(e)) return read_back(full->summary());
  return read_back(std::get<StoredSummary>(*e).summary());
}

std::optional<ResourceEntry> StaticResourceRegistry::get(std::string_view id) const {
  const StoredEntry* e = resources_.find(id);
  if (!e) return std::nullopt;
  if (const auto* full = std::get_if<StoredResource>(e)) {
    StaticResource r;
    // Only the instance metadata is read back, which is enough for populate_caches to resolve a
    // reference; the other fields of the record keep their defaults.
    r.resourceinstance = read_back(full->metadata());
    return ResourceEntry(std::move(r));
  }
  return ResourceEntry(read_back(std::get<StoredSummary>(*e).summary()));
}

const std::string* StaticResourceRegistry::get_graph_id(std::string_view id) const {
  const StoredEntry* e = resources_.find(id);
  if (!e) return nullptr;
  // The entry holds the graph as a number and the text belongs to the id table, so the pointer
  // returned does not point into the entry.
  return &ids_.text(std::visit([](const auto& stored) { return stored.graph(); }, *e));
}

// ---- changes ----

namespace {

// The block an entry's bytes are in, and how many.
std::pair<const void*, std::size_t> block_use(const StoredEntry& entry) {
  return std::visit([](const auto& stored) { return std::pair(stored.block(), stored.bytes()); }, entry);
}

// What a merge counts at an interruption point for storing one resource.
constexpr std::uint32_t kStoreCost = 16;

// The blocks less than half used are copied out once they waste this much
// per entry: a pass over the entries then costs less than the room it frees.
constexpr std::size_t kWastePerEntry = 64;

// What a block counts toward the waste of sparse blocks: all its unused
// bytes once less than half of it is used, else none.
std::size_t sparse_waste(std::size_t stored, std::size_t held) { return held * 2 < stored ? stored - held : 0; }

}  // namespace

// The entries a merge or insert puts, undone unless kept: a replaced entry
// gets its value back, and the entries appended go.
class StaticResourceRegistry::Changes {
 public:
  explicit Changes(StaticResourceRegistry& registry) : registry_(registry), end_(registry.resources_.end_position()) {}
  ~Changes() {
    if (!kept_) undo();
  }
  Changes(const Changes&) = delete;
  Changes& operator=(const Changes&) = delete;

  void put(std::string id, StoredEntry entry) {
    // Block and size must be taken before the exchange: afterwards `entry` holds the value that
    // was replaced, and its bytes would be counted as the new ones.
    const auto [block, bytes] = block_use(entry);
    if (block) {
      // Neighbouring puts from one block share a pair: three entries of 100 bytes from one block
      // become a single pair of 300. A block met again after another one gets a second pair, which
      // count_stored simply adds.
      if (added_.empty() || added_.back().first != block) added_.emplace_back(block, 0);
      added_.back().second += bytes;
    }
    auto [position, replaced] = registry_.resources_.exchange(std::move(id), entry);
    if (replaced) replaced_.push_back({position, std::move(entry)});
  }

  // Stores a summary unless its id holds a whole record.
  void put_summary(std::string id, StoredSummary summary) {
    if (!registry_.has_full(id)) put(std::move(id), StoredEntry(std::move(summary)));
  }
  void put_summary(StaticResourceSummary summary) {
    // Checked before storing, so that a summary about to be dropped takes no room in the summary
    // blocks.
    if (registry_.has_full(summary.resourceinstanceid)) return;
    std::string id;
    StoredSummary stored = registry_.summaries_.store(std::move(summary), registry_.ids_, id);
    put(std::move(id), StoredEntry(std::move(stored)));
  }

  // Keeps the changes: counts the blocks' use, drops the replaced values and
  // copies out what sparse blocks still hold when that is due.
  void keep() noexcept {
    // Set first, so that the destructor leaves the entries alone even when the counting below runs
    // out of memory.
    kept_ = true;
    try {
      // Stored bytes are counted before dropped ones, because a batch may replace its own entries.
      // If one id comes twice in a new block, 100 bytes each time, the block is first counted as
      // 200 stored and 200 held, then drops to 100 held. In the other order the drop would find no
      // such block and be lost, leaving 200 held.
      for (const auto& [block, bytes] : added_) registry_.count_stored(block, bytes);
    } catch (const std::bad_alloc&) {
      // A block left uncounted is never copied out; nothing else changes.
    }
    const void* block = nullptr;
    std::size_t bytes = 0;
    // Sums runs of replaced values from the same block, so that each run costs one lookup. The
    // first flush passes a null block, which count_dropped ignores; the last run is flushed after
    // the loop.
    for (const Replaced& r : replaced_) {
      const auto [held_in, held] = block_use(r.value);
      if (held_in != block) {
        registry_.count_dropped(block, bytes);
        block = held_in;
        bytes = 0;
      }
      bytes += held;
    }
    registry_.count_dropped(block, bytes);
    // The replaced values go before the copying pass, so a block that nothing else holds can be
    // freed before new blocks are made.
    replaced_.clear();
    registry_.release_sparse_blocks();
  }

 private:
  void undo() noexcept {
    // Newest first, because one position may have been replaced more than once: with v0 replaced
    // by v1 and then v2, going back restores v1 and then v0. The cut comes last, since a replaced
    // entry may itself be one appended by this merge, and its position must still exist here. The
    // block counts need no undoing, as they change only in keep().
    for (auto r = replaced_.rbegin(); r != replaced_.rend(); ++r)
      std::swap(registry_.resources_.at_position(r->position).second, r->value);
    registry_.resources_.truncate(end_);
  }

  struct Replaced {
    std::size_t position;
    StoredEntry value;  // the value the entry held before
  };

  StaticResourceRegistry& registry_;
  const std::size_t end_;  // where the entries appended begin
  std::vector<Replaced> replaced_;
  std::vector<std::pair<const void*, std::size_t>> added_;  // bytes of whole resources put, by block
  bool kept_ = false;
};

void StaticResourceRegistry::count_stored(const void* block, std::size_t bytes) {
  BlockUse& use = blocks_[block];
  // Takes the block's old share out of the total and adds the new one below, which keeps
  // sparse_waste_ the sum over the blocks without a pass over them. A block with 1000 stored and
  // 300 held counts 700; after 500 more it has 1500 stored and 800 held, is at least half used,
  // and counts 0.
  sparse_waste_ -= sparse_waste(use.stored, use.held);
  use.stored += bytes;
  use.held += bytes;
  sparse_waste_ += sparse_waste(use.stored, use.held);
}

void StaticResourceRegistry::count_dropped(const void* block, std::size_t bytes) noexcept {
  // A null block, or one left uncounted when memory ran out, has nothing to correct.
  auto it = block ? blocks_.find(block) : blocks_.end();
  if (it == blocks_.end()) return;
  BlockUse& use = it->second;
  sparse_waste_ -= sparse_waste(use.stored, use.held);
  // Clamped so that the unsigned count cannot wrap below zero. With 1000 stored and 600 held,
  // dropping 200 leaves 400 held, which is less than half, so the block's share of the waste goes
  // from 0 to 600. At zero held the entry is erased, its old share having been taken out above.
  use.held -= std::min(use.held, bytes);
  if (use.held == 0)
    blocks_.erase(it);  // freed with its last resource
  else
    sparse_waste_ += sparse_waste(use.stored, use.held);
}

void StaticResourceRegistry::release_sparse_blocks() noexcept {
  // With 1000 entries nothing is copied until the waste reaches 64000 bytes. The test for zero
  // matters for an empty registry, where the limit is zero too and the second test alone would let
  // the pass run.
  if (sparse_waste_ == 0 || sparse_waste_ < kWastePerEntry * resources_.size()) return;
  try {
    std::vector<const void*> sparse;
    for (const auto& [block, use] : blocks_)
      if (sparse_waste(use.stored, use.held) > 0) sparse.push_back(block);
    // Sorted for the binary search that copy_out makes for each entry.
    std::sort(sparse.begin(), sparse.end());
    // Copies the entries of one kind held in sparse blocks into one new block
    // (all or none), which is counted in place of the blocks they leave.
    const auto copy_out = [&]<class Stored>(void (*move)(std::span<Stored* const>)) {
      std::vector<Stored*> moved;
      std::vector<const void*> left;
      std::size_t bytes = 0;
      // Collects pointers to the stored values inside the table, so the move changes them in place
      // and ids and order stay as they are. The old blocks and the byte total are noted now,
      // because after the move each value reports its new block.
      for (auto& [id, entry] : resources_)
        if (auto* stored = std::get_if<Stored>(&entry);
            stored && std::binary_search(sparse.begin(), sparse.end(), stored->block())) {
          if (left.empty() || left.back() != stored->block()) left.push_back(stored->block());
          moved.push_back(stored);
          bytes += stored->bytes();
        }
      if (moved.empty()) return;
      move(moved);
      // A block may be listed more than once when its entries lie apart in the table; the lookup
      // makes the second turn do nothing. Its waste must leave the total together with its entry,
      // or later passes would start too early.
      for (const void* block : left)
        if (auto it = blocks_.find(block); it != blocks_.end()) {
          sparse_waste_ -= sparse_waste(it->second.stored, it->second.held);
          blocks_.erase(it);
        }
      // The new block holds just the moved entries, so stored equals held and it adds nothing to
      // the waste.
      blocks_.emplace(moved.front()->block(), BlockUse{bytes, bytes});
    };
    copy_out(&move_to_one_block);
    // The block being filled may be one copied out: summaries go on in a new one.
    summaries_.seal();
    copy_out(&SummaryArena::move_to_one_block);
  } catch (const std::bad_alloc&) {
    // Nothing of that kind moved (or its new block left uncounted): the room
    // is freed on a later pass, or not at all.
  }
}

std::size_t StaticResourceRegistry::block_bytes() const {
  std::size_t out = 0;
  // Adds what was stored, not what is still held, because a block stays whole as long as one entry
  // uses it.
  for (const auto& [block, use] : blocks_) out += use.stored;
  return out;
}

void StaticResourceRegistry::insert_summary(StaticResourceSummary summary) {
  Changes changes(*this);
  changes.put_summary(std::move(summary));
  changes.keep();
}

std::expected<void, std::string> StaticResourceRegistry::insert_full(const StaticResource& resource) {
  // Stored before any change begins, so a failure returns with the entries untouched.
  auto stored = store_resource(resource, ids_);
  if (!stored) return std::unexpected(std::move(stored.error()));
  Changes changes(*this);
  changes.put(resource.resourceinstance.resourceinstanceid, StoredEntry(std::move(*stored)));
  changes.keep();
  return {};
}

std::vector<StaticResource> StaticResourceRegistry::full_records(std::uint32_t graph) const {
  std::vector<StaticResource> out;
  for (const auto& [id, entry] : resources_)
    if (const auto* full = std::get_if<StoredResource>(&entry);
        full && (graph == IdTable::kNone || full->graph() == graph))
      out.push_back(read_back(full->record()));
  return out;
}

std::vector<StaticResource> StaticResourceRegistry::iter_full() const { return full_records(IdTable::kNone); }

std::vector<StaticResource> StaticResourceRegistry::get_all_full_for_graph(std::string_view graph_id) const {
  const std::uint32_t graph = ids_.find(graph_id);
  // This return is needed: full_records takes kNone to mean every graph, so an unknown graph id
  // passed on would give all whole records instead of none.
  if (graph == IdTable::kNone) return {};
  return full_records(graph);
}

std::expected<void, std::string> StaticResourceRegistry::merge_from_resources(
    const std::vector<StaticResource>& resources, bool store_full, bool include_caches) {
  // Every record is stored first, so that a failure changes nothing.
  ScannedResources scanned;
  for (const StaticResource& r : resources) {
    // An interruption in this loop leaves with no entry put yet, so there is nothing to undo.
    util::interruption_point(kStoreCost);
    ScannedResource s;
    if (store_full) {
      auto stored = store_resource(r, ids_);
      if (!stored) return std::unexpected(std::move(stored.error()));
      s.stored = std::move(*stored);
      s.id = r.resourceinstance.resourceinstanceid;
      s.cache = r.cache;
    } else {
      s.summary = summaries_.store(r.to_summary(), ids_, s.id);
      s.cache = r.cache;
    }
    scanned.push_back(std::move(s));
  }
  merge_scanned(std::move(scanned), store_full, include_caches);
  return {};
}

std::expected<void, std::string> StaticResourceRegistry::merge_from_text(std::string_view text, bool store_full,
                                                                         bool include_caches, KeptText kept) {
  auto scanned = scan_resources(text, ids_, store_full, std::move(kept), &summaries_);
  if (!scanned) return std::unexpected(std::move(scanned.error()));
  merge_scanned(std::move(*scanned), store_full, include_caches);
  return {};
}

// `store_full` must be the value the records were scanned with, as it decides whether `stored` or
// `summary` is filled, and the one it names is read here without a check.
void StaticResourceRegistry::merge_scanned(ScannedResources&& resources, bool store_full, bool include_caches) {
  // Grown at once for a large batch (a batch smaller than what is held grows
  // the table as single inserts do).
  if (resources.size() > resources_.size()) resources_.reserve(resources_.size() + resources.size());
  Changes changes(*this);
  for (ScannedResource& r : resources) {
    // An interruption here unwinds through `changes`, whose destructor takes back what this batch
    // has put so far.
    util::interruption_point(kStoreCost);
    std::optional<RelatedCache> cache;
    // A cache that cannot be read is passed over; its resource is stored all the same.
    if (include_caches && r.cache) cache = read_related_cache(*r.cache);
    if (store_full)
      changes.put(std::move(r.id), StoredEntry(std::move(*r.stored)));
    else
      changes.put_summary(std::move(r.id), std::move(*r.summary));
    // The resource itself is in the table by now, so a cache entry that refers back to it is found
    // and skipped below.
    if (!cache) continue;
    auto add = [&](RelatedResourceEntry& e) {
      // A cached summary fills a gap but replaces nothing. If A's cache names B and B follows
      // later in the batch, B first gets the summary from the cache, and its own record then
      // replaces that in the place already taken.
      if (contains(e.id)) return;
      changes.put_summary(StaticResourceSummary::from(std::move(e)));
    };
    for (auto& [tile_id, row] : *cache)
      for (auto& [node_id, cell] : row) {
        if (auto* single = std::get_if<RelatedResourceEntry>(&cell))
          add(*single);
        else
          for (RelatedResourceEntry& e : std::get<RelatedResourceListEntry>(cell).entries) add(e);
      }
  }
  changes.keep();
}

// ---- related-resource caches ----

namespace {

const std::string* nonempty_text(const json::Value* v) {
  if (!v) return nullptr;
  const std::string* s = v->as_string();
  return s && !s->empty() ? s : nullptr;
}

// Copies the relationship properties that the node's configuration gives for
// the target graph into a reference item; finds nothing, changes nothing.
void enrich_entry_with_relationship(json::Object& item, const json::Object& config, const std::string& graph_id) {
  // An item that already has the property is left as it is, so a second run does not overwrite it.
  if (item.contains("ontologyProperty")) return;
  const json::Value* graphs = config.find("graphs");
  const json::Array* list = graphs ? graphs->as_array() : nullptr;
  if (!list) return;
  const json::Value* binding = nullptr;
  for (const json::Value& b : *list) {
    const json::Value* id = b.get("graphid");
    if (id && id->as_string() && *id->as_string() == graph_id) {
      binding = &b;
      break;
    }
  }
  if (!binding) return;
  const json::Value* use_ontology = binding->get("useOntologyRelationship");
  const bool ontology = use_ontology && use_ontology->as_bool() && *use_ontology->as_bool();
  // The flag chooses which pair of settings is read, but both pairs are written under the same two
  // names. With the flag false, a relationshipConcept of "c1" ends up in the item as
  // ontologyProperty "c1". An absent or empty setting writes nothing.
  const std::string* forward = nonempty_text(binding->get(ontology ? "ontologyProperty" : "relationshipConcept"));
  const std::string* inverse =
      nonempty_text(binding->get(ontology ? "inverseOntologyProperty" : "inverseRelationshipConcept"));
  if (forward) item.insert_or_assign("ontologyProperty", json::Value(*forward));
  if (inverse) item.insert_or_assign("inverseOntologyProperty", json::Value(*inverse));
}

// State for one populate_caches call. The class names and node configurations looked up are
// remembered across its resources, the latter by node address, so the graph must stay in place and
// unchanged while this object is in use.
class CachePopulation {
 public:
  CachePopulation(const StaticResourceRegistry& registry, bool enrich, PopulateCachesResult& result)
      : registry_(registry), enrich_(enrich), result_(result) {}

  // Fills `cache` from one resource's tiles.
  void process_resource(StaticResource& resource, const graph::StaticGraph& graph, RelatedCache& cache) {
    if (!resource.tiles) return;
    const std::string& source = resource.resourceinstance.resourceinstanceid;
    for (StaticTile& tile : *resource.tiles) {
      // A tile without id gets a new key on every call.
      std::string key = tile.tileid ? *tile.tileid : text::uuid_v4().to_string();
      for (const graph::StaticNode* node : graph.get_nodes_in_nodegroup(tile.nodegroup_id)) {
        if (!datatypes::holds_resources(node->datatype)) continue;
        // The value is taken from the tile itself, not copied, because enrichment writes into its
        // items.
        json::Value* value = tile.data.find(node->nodeid);
        if (!value) continue;
        process_value(*value, *node, key, source, cache);
      }
    }
  }

 private:
  void process_value(json::Value& value, const graph::StaticNode& node, const std::string& tile_key,
                     const std::string& source, RelatedCache& cache) {
    const bool is_list = datatypes::is(node.datatype, datatypes::Builtin::ResourceInstanceList);
    json::Array* items = value.as_array();
    // References are expected as an array even for a node that holds a single one; any other value
    // is passed over.
    if (!items) return;
    std::vector<RelatedResourceEntry> list_entries;
    for (json::Value& item : *items) {
      json::Object* object = item.as_object();
      if (!object) continue;
      const json::Value* id_value = object->find("resourceId");
      const std::string* id = id_value ? id_value->as_string() : nullptr;
      if (!id) continue;
      const std::optional<ResourceEntry> entry = registry_.get(*id);
      if (!entry) {
        // Reported once per occurrence, so an id referenced from two tiles gives two lines.
        result_.unknown_references.push_back(
            UnknownReference{source, node.nodeid.str(), std::optional<std::string>(node.alias), *id});
        continue;
      }
      const std::string& target_graph = entry_graph_id(*entry);
      RelatedResourceEntry related = RelatedResourceEntry::from_resource_entry(*entry, model_class_name(target_graph));
      // A list gathers every resolved reference; a single node has one cell, so if its value holds
      // several, the last one resolved stays.
      if (is_list)
        list_entries.push_back(std::move(related));
      else
        cache[tile_key].insert_or_assign(node.nodeid.str(), CacheEntry(std::move(related)));
      if (enrich_) enrich_entry_with_relationship(*object, config_of(node), target_graph);
    }
    // With no reference resolved no cell is made, which lets populate_caches keep the one from the
    // old cache.
    if (is_list && !list_entries.empty()) {
      RelatedResourceListEntry list{std::string(node.datatype), std::move(list_entries), {}};
      cache[tile_key].insert_or_assign(node.nodeid.str(), CacheEntry(std::move(list)));
    }
  }

  // The name of the graph registered under an id, asked once per call.
  const std::optional<std::string>& model_class_name(const std::string& graph_id) {
    auto it = class_names_.find(graph_id);
    if (it != class_names_.end()) return it->second;
    std::optional<std::string> name;
    if (registry::GraphHandle g = registry::get_graph(graph_id)) name = g->get_model_class_name();
    // A missing name is remembered as well, so an unregistered graph is asked for once. The
    // reference returned stays valid as more names are added, since map elements do not move.
    return class_names_.emplace(graph_id, std::move(name)).first->second;
  }

  // A node's config as an object, read once per call.
  const json::Object& config_of(const graph::StaticNode& node) {
    auto it = configs_.find(&node);
    if (it == configs_.end()) it = configs_.emplace(&node, node.config.object()).first;
    return it->second;
  }

  const StaticResourceRegistry& registry_;
  bool enrich_;
  std::map<const graph::StaticNode*, json::Object> configs_;
  PopulateCachesResult& result_;
  std::map<std::string, std::optional<std::string>, std::less<>> class_names_;
};

}  // namespace

std::expected<PopulateCachesResult, std::string> StaticResourceRegistry::populate_caches(
    std::vector<StaticResource>& resources, const graph::StaticGraph& graph, bool enrich_relationships, bool strict,
    bool recompute_descriptors) const {
  PopulateCachesResult result;
  CachePopulation population(*this, enrich_relationships, result);
  for (StaticResource& r : resources) {
    RelatedCache cache;
    population.process_resource(r, graph, cache);
    // Nothing resolved: the resource keeps the cache it came with.
    if (cache.empty()) continue;
    if (r.cache)
      if (std::optional<RelatedCache> old = read_related_cache(*r.cache))
        for (auto& [tile_id, row] : *old) {
          auto& target = cache[tile_id];
          // Adds an old cell only where the new cache has none. If the old row has nodes a and b
          // and the new row has b, the result has a from the old and b from the new.
          for (auto& [node_id, cell] : row) target.try_emplace(node_id, std::move(cell));
        }
    r.cache = related_cache_to_value(cache);
  }

  // Runs after all caches are filled, because the descriptors are built from the merged cache. A
  // cache that cannot be read counts as none.
  if (recompute_descriptors) {
    const DescriptorModel model = DescriptorModel::of(graph);
    for (StaticResource& r : resources) {
      std::span<const StaticTile> tiles;
      if (r.tiles) tiles = *r.tiles;
      std::optional<RelatedCache> cache;
      if (r.cache) cache = read_related_cache(*r.cache);
      std::vector<std::string> discarded;
      StaticResourceDescriptors d =
          build_descriptors_with_diagnostics(model, tiles, discarded, cache ? &*cache : nullptr);
      // The name must be copied before the descriptors are moved on the next line. An empty one
      // leaves the resource's present name.
      if (d.name && !d.name->empty()) r.resourceinstance.name = d.name;
      r.resourceinstance.descriptors = std::move(d);
    }
  }

  // Tested last, so the message lists the unknown references of all resources and not just the
  // first.
  if (strict && result.has_unknown_references()) {
    std::string message = "Unknown resource references:";
    for (const std::string& line : result.error_messages()) message += "\n" + line;
    return std::unexpected(std::move(message));
  }
  return result;
}

// ---- value indexes ----

namespace {

struct IndexedNode {
  const graph::StaticNode* node;
  const InlineText* nodegroup_id;
};

[[nodiscard]] std::expected<IndexedNode, std::string> find_indexed_node(const graph::StaticGraph& graph,
                                                                        std::string_view node_identifier) {
  for (const graph::StaticNode& n : graph.nodes) {
    // The first node in graph order that matches by alias or id is taken, even if a later one
    // matches too. The result points into the graph, which must outlive it.
    if ((n.alias && *n.alias == node_identifier) || n.nodeid == node_identifier) {
      if (!n.nodegroup_id) return std::unexpected("Node '" + std::string(node_identifier) + "' has no nodegroup_id");
      return IndexedNode{&n, &*n.nodegroup_id};
    }
  }
  return std::unexpected("Node '" + std::string(node_identifier) + "' not found in graph " + graph.graphid);
}

// Calls f(resource id, value) for every value of the node in the whole
// records of the graph, records in registry order, tiles in order. Only the
// values of the node are read from the stored texts.
template <class F>
void for_each_node_value(const StaticResourceRegistry& registry, const IdTable& ids, const graph::StaticGraph& graph,
                         const IndexedNode& node, F&& f) {
  const std::uint32_t graph_id = ids.find(graph.graphid);
  const std::uint32_t nodegroup = ids.find(node.nodegroup_id->view());
  const std::uint32_t node_id = ids.find(node.node->nodeid.view());
  // An id without a number occurs in no stored entry, so the index comes out empty rather than as
  // an error.
  if (graph_id == IdTable::kNone || nodegroup == IdTable::kNone || node_id == IdTable::kNone) return;
  for (const auto& [id, entry] : registry.entries()) {
    const auto* full = std::get_if<StoredResource>(&entry);
    if (!full || full->graph() != graph_id) continue;
    for (std::size_t i = 0, n = full->tile_count(); i < n; ++i) {
      // The nodegroup numbers are compared first, so tiles of other nodegroups are not searched
      // for the value.
      if (full->tile(i).nodegroup != nodegroup) continue;
      if (std::optional<std::string_view> text = full->find_value(i, node_id)) f(id, read_back(json::parse(*text)));
    }
  }
}

std::optional<std::string> value_key(const json::Value& v, bool flatten_localized) {
  // The string Oak gives the key "Oak" with its quotes here, and Oak without them when flattened.
  // Flattened, {"de":"Eiche","en":"Oak"} gives Oak, and with only the "de" member Eiche. A member
  // "en" that is not a string gives no key, without trying the other languages; a number such as
  // 42 gives none either.
  if (!flatten_localized) return json::to_string(v);
  if (const std::string* s = v.as_string()) return *s;
  const json::Object* o = v.as_object();
  if (!o) return std::nullopt;
  const json::Value* chosen = o->find("en");
  if (!chosen && !o->empty()) chosen = &o->begin()->value;
  if (!chosen) return std::nullopt;
  if (const std::string* s = chosen->as_string()) return *s;
  return std::nullopt;
}

// Appends `item` to the list under `key`, creating the list on first use.
template <class V, class Item>
void append_to(util::InsertionMap<std::vector<V>>& index, std::string_view key, Item&& item) {
  std::vector<V>* list = index.find(key);
  if (!list) list = index.insert_or_assign(std::string(key), {}).first;
  list->emplace_back(std::forward<Item>(item));
}

}  // namespace

std::expected<NodeValuesIndex, std::string> StaticResourceRegistry::get_node_values_index(
    const graph::StaticGraph& graph, std::string_view node_identifier) const {
  auto node = find_indexed_node(graph, node_identifier);
  if (!node) return std::unexpected(std::move(node.error()));
  NodeValuesIndex index;
  // A resource without a value for the node gets no key at all, not an empty list.
  for_each_node_value(*this, ids_, graph, *node,
                      [&](const std::string& id, const json::Value& v) { append_to(index, id, v); });
  return index;
}

std::expected<ValueToResourcesIndex, std::string> StaticResourceRegistry::get_value_to_resources_index(
    const graph::StaticGraph& graph, std::string_view node_identifier, bool flatten_localized) const {
  auto node = find_indexed_node(graph, node_identifier);
  if (!node) return std::unexpected(std::move(node.error()));
  ValueToResourcesIndex index;
  for_each_node_value(*this, ids_, graph, *node, [&](const std::string& id, const json::Value& v) {
    if (std::optional<std::string> key = value_key(v, flatten_localized)) append_to(index, *key, id);
  });
  return index;
}

}  // namespace brintel::resources
