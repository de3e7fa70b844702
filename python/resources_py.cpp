/*
 * Offers resource merging and a semantic-child test to Python as functions over JSON text. Each
 * function takes the same path: read_args fills C++ variables from the call, the JSON is parsed
 * into records, the resources library does the work, and its outcome becomes Python objects or a
 * ValueError with the library's message. kEntries ties these functions and the group's two classes
 * to their Python names, and entries() hands that table to the module setup. A null return tells
 * the interpreter that an exception is set.
 */
#include "resources_py.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "graph/nodes.hpp"
#include "graph/static_graph.hpp"
#include "graph/tile.hpp"
#include "json/reader.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "python_json.hpp"
#include "resources/instance/instance_wrapper_core.hpp"
#include "resources/merging/merging.hpp"
#include "resources_common_py.hpp"
#include "toolkit.hpp"

namespace brintel::python::resources_py {

using resources::StaticResource;

namespace {

// ---------------------------------------------------------------------------
// Merging

constexpr Params kMergeResourcesParams{"resources_json"};

// Text that does not parse has already been raised by parse_resources, so that path only returns
// null; a refusal by the merge is raised here. Warnings do not fail the call, they travel beside
// the merged record.
PyObject* merge_resources(PyObject*, const Call& call) {
  std::string_view resources_json;
  if (!read_args(call, kMergeResourcesParams, resources_json)) return nullptr;
  std::optional<Resources> records = parse_resources(resources_json);
  if (!records) return nullptr;
  // The records are moved into the merge, so nothing after this line may read them.
  auto merged = resources::merge_resources(std::move(*records));
  if (!merged) return raise(Error::Value, merged.error());
  return json_value_result(
      object_of({{"resource", json::to_value(merged->resource)}, {"warnings", texts_value(merged->warnings)}}));
}

constexpr Params kBatchMergeResourcesParams{"batches_json", optional("recompute_descriptors", "False"),
                                            optional("strict", "True")};

PyObject* batch_merge_resources(PyObject*, const Call& call) {
  PyObject* batches_json = nullptr;
  // These initial values state the same defaults as the texts "False" and "True" in
  // kBatchMergeResourcesParams; change them together.
  bool recompute = false, strict = true;
  // The flags are read first; the batches after them, with the signal check.
  if (!read_args(call, kBatchMergeResourcesParams, batches_json, recompute, strict)) return nullptr;
  // Ctrl-C stops the reading of the batches, between batches, and the
  // merging, between resources.
  return with_signal_check([&]() -> PyObject* {
    std::vector<std::string> texts;
    // Copies each item into a std::string, so the work below does not depend on the caller's list
    // staying as it is. A lone str is refused with TypeError rather than read character by
    // character.
    if (!text_list_arg(batches_json, "batches_json", texts)) return nullptr;
    std::vector<Resources> batches;
    batches.reserve(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      util::interruption_point_now();
      auto batch = resources::read_merge_batch(i, texts[i]);
      // The first batch that cannot be read ends the call, and the batches read before it are
      // dropped unmerged.
      if (!batch) return raise(Error::Value, batch.error());
      batches.push_back(std::move(*batch));
    }
    // Destroys the copied JSON texts before the merge, so their memory is not held next to the
    // records.
    texts.clear();
    resources::BatchMergeResult result = resources::batch_merge_resources(std::move(batches), recompute, strict);
    // The result reports failure in an optional field, so test it before using the resources or
    // warnings.
    if (result.error) return raise(Error::Value, *result.error);
    return json_value_result(
        object_of({{"resources", records_value(result.resources)}, {"warnings", texts_value(result.warnings)}}));
  });
}

// ---------------------------------------------------------------------------
// matches_semantic_child

constexpr Params kMatchesSemanticChildParams{"parent_tile_id", "parent_nodegroup_id", "child_node_json", "tile_json"};

// The node is parsed before the tile, so when both texts are bad the error names the node.
PyObject* matches_semantic_child(PyObject*, const Call& call) {
  std::optional<std::string_view> parent_tile, parent_group;
  std::string_view node_json, tile_json;
  if (!read_args(call, kMatchesSemanticChildParams, parent_tile, parent_group, node_json, tile_json)) return nullptr;
  auto node = graph::StaticNode::deserialize(node_json);
  if (!node) return raise(Error::Value, "Failed to parse child node: " + node.error());
  auto tile = json::from_text<graph::StaticTile>(tile_json);
  if (!tile) return raise(Error::Value, "Failed to parse tile: " + tile.error());
  // An id that was not given stays an empty optional and does not turn into an empty text, so the
  // test can tell the two apart.
  std::optional<std::string> tile_id, group_id;
  if (parent_tile) tile_id = std::string(*parent_tile);
  if (parent_group) group_id = std::string(*parent_group);
  return bool_result(resources::matches_semantic_child(tile_id, group_id, *node, *tile));
}

// Class entries hold the getter and not the class, so the class object is first asked for when
// add_entry calls it.
const Entry kEntries[] = {
    {.type = resource_registry_type, .name = "ResourceRegistry"},
    function_entry<merge_resources, "merge_resources", kMergeResourcesParams,
                   "Merge multiple resources with the same resourceinstanceid into one.\n\n"
                   "Tiles are concatenated; a tile whose tileid was already taken is dropped\n"
                   "with a warning. Returns {\"resource\": merged resource, \"warnings\": [...]}.">(),
    function_entry<batch_merge_resources, "batch_merge_resources", kBatchMergeResourcesParams,
                   "Batch merge resources from multiple JSON strings.\n\n"
                   "Each string is one batch in one of three layouts: a JSON array of resources,\n"
                   "a business-data wrapper {\"business_data\": {\"resources\": [...]}}, or one\n"
                   "resource. Records are grouped by resourceinstanceid and merged; duplicate\n"
                   "tiles of single-cardinality nodegroups are unified against the registered\n"
                   "graph. With recompute_descriptors, descriptors are recomputed from the\n"
                   "merged tiles with graphs from the graph registry, which must be registered\n"
                   "first. Returns {\"resources\": [...], \"warnings\": [...]}.">(),
    function_entry<matches_semantic_child, "matches_semantic_child", kMatchesSemanticChildParams,
                   "Static method: Check if a tile/node matches as a semantic child.\n\n"
                   "Note: the second argument was previously named parent_node_id; pass the\n"
                   "nodegroup ID of the parent node, not its node ID.">(),
    {.type = model_wrapper_type, .name = "PyResourceModelWrapper"},
};

}  // namespace

std::span<const Entry> entries() { return kEntries; }

}  // namespace brintel::python::resources_py
