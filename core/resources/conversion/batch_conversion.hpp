// Batch conversions: many trees of one graph to tiled resources, or many
// tiled resources (each naming its graph) to trees, one conversion per
// element on the process-wide worker pool, outcomes in input order. The
// route of one resource to its tree (tiles_to_tree_call) serves the single
// call too.
//
// Each element's failure becomes a message carrying its position; the batch
// decides afterwards, with every element converted, whether the first message
// is raised (`strict`) or all are returned beside the results.
//
// Threading: the per-element functions run on any thread. They read the
// prepared graph, the options and the registries (through their read side)
// and own only the element they convert. The `finish` hook of a tree batch
// runs on the workers too and must be safe to call concurrently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "json/value_tape.hpp"
#include "resources/conversion/converted_resource.hpp"
#include "resources/conversion/prepared_graph.hpp"
#include "resources/conversion/resource_run.hpp"
#include "resources/conversion/tiles_to_tree.hpp"
#include "resources/conversion/tree_program.hpp"
#include "resources/conversion/tree_to_tiles.hpp"
#include "resources/records/records.hpp"
#include "util/run_memory.hpp"

namespace brintel::resources {

// One element's result: the converted value, or its message.
using Outcome = std::expected<json::Value, std::string>;

// What every tree of a batch shares. The pointers must outlive the batch.
struct TreeBatch {
  const PreparedGraph* graph = nullptr;
  std::string_view graph_id;                          // set as "graph_id" on an object tree without one
  TreeToTilesOptions options;                         // its id_key is replaced per tree by `id_keys`
  const std::vector<std::string>* id_keys = nullptr;  // one per tree, or none
  const json::Value* scopes = nullptr;                // copied into each resource, or none
  // Runs on the kept resource (extension coercion); a message fails the tree
  // with that message as it stands. Called with the tree's position.
  std::function<std::optional<std::string>(StaticResource&, std::size_t)> finish;
};

// The conversion of the tree at position `index`: its first resource, or
// "Tree {}: {}" / "Tree {}: No resources returned". `repeats`: what the
// parse of the tree's text found repeated (see routed_tree_to_tiles).
[[nodiscard]] std::expected<StaticResource, std::string> convert_tree_resource(
    json::Value tree, std::size_t index, const TreeBatch& batch, const json::RepeatedKey* repeats = nullptr);
// The same with the resource as a JSON value.
[[nodiscard]] Outcome convert_tree(json::Value tree, std::size_t index, const TreeBatch& batch,
                                   const json::RepeatedKey* repeats = nullptr);

// One tree of a batch read from its text and converted on the thread that
// calls this, which also frees the tree. The text is an element of a batch
// array (array_elements), read one level deep as it stands there, or a
// whole document of its own (an iterator's tree).
struct TreeElement {
  enum class Kind {
    Converted,   // `form`, or else `resource`, holds the tree's resource
    Failed,      // `message` holds the tree's message ("Tree {}: ...")
    Unreadable,  // the element did not read: the whole text must be read again for its message
  };
  Kind kind = Kind::Unreadable;
  // An object element read from its text, when the batch has no finish hook:
  // the resource in the converted form, scopes set.
  std::optional<ConvertedResource> form;
  StaticResource resource;
  std::string message;
  // In place of `form` once flattened (flatten_resource): the objects of the
  // resource as one run (resources/conversion/resource_run.hpp), its tile
  // count and the lists and dicts of its tile data values, and its slug.
  std::string_view flat;
  ResourceRunCounts flat_counts;
  std::optional<std::string> flat_slug;

  // The resource's own fields (its tiles aside, in the converted form).
  const StaticResource& resource_fields() const { return form ? form->resource : resource; }
};
enum class TreeTextPlace { ArrayElement, Whole };
[[nodiscard]] TreeElement convert_tree_text(std::string_view text, std::size_t index, const TreeBatch& batch,
                                            TreeTextPlace place = TreeTextPlace::ArrayElement);

// Writes the resource of a Converted element in the converted form into the
// calling thread's run memory (`flat`, valid until that thread's memory is
// reset for another batch) and lets go of the form, its slug kept,
// so that the thread that converted it reuses the form's storage at once
// and the thread making the objects reads one run of memory. A resource the
// run cannot hold (write_resource_run) keeps its form.
void flatten_resource(TreeElement& element, const PreparedGraph& graph, util::RunMemory& memory);

// The conversion of the tiled resource at position `index` to its tree, or a
// "Resource {}: ..." message. `strict`: a resource holding a value its tree
// does not show fails (see first_unread_value).
[[nodiscard]] Outcome convert_resource(const json::Value& resource, std::size_t index, bool strict = false);

// Every element converted on the worker pool; each element is moved to its
// worker and released there.
[[nodiscard]] std::vector<Outcome> convert_trees(json::Array trees, const TreeBatch& batch);
[[nodiscard]] std::vector<Outcome> convert_resources(json::Array resources, bool strict = false);

// "Duplicate slug '{}' on trees {} and {}" for each resource whose
// "resourceinstance"."descriptors"."slug" text repeats an earlier one; the
// positions are those among `resources`, the earlier one the latest seen.
std::vector<std::string> duplicate_slug_messages(std::span<const json::Value> resources);
// The same over the slugs of the resources (null: the resource has none);
// `resource_slug` gives the text the JSON form of a resource has there.
const std::string* resource_slug(const StaticResource& resource);
std::vector<std::string> duplicate_slug_messages(std::span<const std::string* const> slugs);

// The batch results as the binding returns them, or the message to raise:
// {"business_data": {"resources": [...]}, "error_count": n, "errors": [...]}
// for trees, with the duplicate-slug check unless `check_slugs` is false;
// {"count", "results", "success"} (and "error_count", "errors" after a
// lenient failure) for resources.
[[nodiscard]] std::expected<json::Value, std::string> trees_result(std::vector<Outcome> outcomes, bool strict,
                                                                   bool check_slugs);
[[nodiscard]] std::expected<json::Value, std::string> resources_result(std::vector<Outcome> outcomes, bool strict);

// Releases a batch result on the worker pool: the elements of its result
// lists are freed in parallel rather than one after another by the caller.
void release(json::Value result);

// ---- tiles batches read element by element ----

// The texts of the elements of a JSON array, found by one scan that skips
// strings and counts brackets without reading values; none when the text is
// not of that simple shape (the caller then reads it whole, which also gives
// the reader's exact error). Element texts are not checked here.
std::optional<std::vector<std::string_view>> array_elements(std::string_view text);

// One resource of a tiles batch, read from its element text and converted as
// far as it goes without Python objects. Its tile table and program point
// into the element text, which must outlive it.
struct ResourceElement {
  enum class Kind {
    Rooted,      // a plain or bare resource: its metadata, its tile table or pseudo cache, and its graph
    Converted,   // any other resource: its tree
    Failed,      // the resource's message ("Resource {}: ...")
    Unreadable,  // the element is no valid JSON here: the whole text must be read
  };
  Kind kind = Kind::Unreadable;
  StaticResourceMetadata meta;
  // The tree's program over the resource's tile table, when the graph has a
  // tree plan (the table's tape holds every tile value read, so that the
  // thread making the objects reads no text), or else over its rooted pseudo
  // cache.
  std::optional<TileTable> table;
  std::optional<TreeProgram> program;
  std::optional<RootedCache> rooted;
  std::shared_ptr<const PreparedGraph> graph;
  json::Value tree;
  std::string message;
  // Failed, in the single call: the graph the resource names is not
  // registered, and `message` is its id.
  bool unregistered = false;
  // The graph entry's Binding slot, when the call asked for it (TilesCall).
  registry::DerivedHandle binding;
  // In place of the table and program once flattened (flatten_tree): the
  // objects of the tree as one run (json/flat_objects.hpp) in the memory of
  // the thread that converted it, the program's node count, and the lists
  // and dicts of its tile values.
  std::string_view flat;
  std::size_t flat_nodes = 0;
  std::size_t flat_containers = 0;
};

// Who asks for a resource's tree.
enum class TilesCaller : std::uint8_t {
  // The single call: a whole text; its messages stand alone ("Failed to
  // parse resource: {}" for a text that does not read, "Missing graph_id in
  // resource", an unregistered graph marked as such), and a bare resource's
  // "tiles" that is not a list stands for no tiles.
  Single,
  // An element of a batch array, read one level deep in it: its messages
  // are "Resource {index}: {}", a text that does not read is left
  // Unreadable, and a bare resource's "tiles" must be a list or null.
  BatchElement,
};

struct TilesCall {
  std::string_view text;
  TilesCaller caller = TilesCaller::BatchElement;
  std::size_t index = 0;
  // A resource holding a value its tree does not show fails (see
  // first_unread_value).
  bool strict = false;
  // Also take the graph entry's Binding slot in the same registry lookup
  // (ResourceElement::binding); only a caller holding the interpreter lock
  // may ask, as the slot holds Python objects.
  bool with_binding = false;
};

// One resource's text to its tree as far as it goes without Python objects,
// the route decided here for every caller: a plain resource ({"resourceinstance",
// "tiles"}) or a bare one ({"graph_id", "resourceinstanceid", "tiles"}) is
// read straight from its text into a tile table and walked into a tree
// program (a graph without a tree plan: into a rooted pseudo cache, walked
// into one too); any other
// text is read as a value and converted to its tree (the reference, which
// the straight reading gives the same objects and messages as).
[[nodiscard]] ResourceElement tiles_to_tree_call(const TilesCall& call);

// The call for the element at position `index` of a batch array. Gives what
// `convert_resource` gives for the element's value.
[[nodiscard]] ResourceElement convert_resource_text(std::string_view element, std::size_t index, bool strict = false);

// Writes the tree of a Rooted element with a program into the calling
// thread's run memory (`flat`, valid until that memory is reset for another
// batch) and lets go of its table, program and metadata, so that the thread
// that converted it reuses their storage for its next element at once and
// the thread making the objects reads one run of memory. An element nested
// deeper than the stack has room for here keeps its program.
void flatten_tree(ResourceElement& element, util::RunMemory& memory);

}  // namespace brintel::resources
