// Joining the pieces of one resource (an export split into batches, the same
// resource written by several jobs) into one record, and repairing the
// duplicate tiles such joining leaves in nodegroups that hold one tile per
// parent tile.
//
// Pure over their arguments, apart from the read of the process-wide graph
// registry that batch merging makes; safe on several threads at once, each
// on its own records. Problems that do not stop the work come back as
// warning texts in the order they arose.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/static_graph.hpp"
#include "resources/records/records.hpp"

namespace brintel::resources {

struct MergeResult {
  StaticResource resource;
  std::vector<std::string> warnings;
};

struct BatchMergeResult {
  std::vector<StaticResource> resources;
  std::vector<std::string> warnings;
  std::optional<std::string> error;  // present only when strict processing stopped early
};

// Joins records of one resource id: the first record's instance metadata,
// every tile once by tile id (tiles without an id always kept), the free
// metadata with the last record winning, the first scopes, and the cache
// cells of the earliest record that has them. Tiles come out sorted by
// nodegroup id, then sort order (a missing one last), stably.
// Fails with "No resources to merge" or "Resource ID mismatch at index ...".
[[nodiscard]] std::expected<MergeResult, std::string> merge_resources(std::vector<StaticResource> resources);

// Collapses the tiles that share a nodegroup and a parent tile, for every
// nodegroup the graph knows whose cardinality is not "n", into the earliest
// of them: the kept tile gains the keys it lacks, keeps its own value on a
// conflict (a warning, or with `strict` the failure at the first conflict),
// and children of removed tiles are pointed at it when both tiles have ids.
// The graph needs its nodegroup index. On failure, data already merged into
// kept tiles stays there, and no tile has been removed or re-pointed.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> unify_cardinality_one_tiles(
    std::vector<StaticTile>& tiles, const graph::StaticGraph& graph, bool strict);

// Groups every record by resource id (output sorted by id), merges each
// group, unifies its tiles against its registered graph and, when asked,
// recomputes its descriptors. Never fails: with `strict` a unification
// conflict ends the batch, dropping that group and every later one, with
// `error` set.
// The records of batch `index` of a batch merge, its text in any of three
// layouts told by its shape: an array of resources, a business-data wrapper
// ({"business_data": {"resources": [...]}}, told by that key), or one
// resource (an object with "resourceinstance"). The failure names the batch
// and what was expected of it.
[[nodiscard]] std::expected<std::vector<StaticResource>, std::string> read_merge_batch(std::size_t index,
                                                                                       std::string_view text);

[[nodiscard]] BatchMergeResult batch_merge_resources(std::vector<std::vector<StaticResource>> resource_batches,
                                                     bool recompute_descriptors, bool strict);

}  // namespace brintel::resources
