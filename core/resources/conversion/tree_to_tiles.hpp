// Tree to tiles: a tree keyed by node alias back to a resource with new
// tiles (coerced by datatype, with descriptors computed), and a resource made
// around bare tiles.
//
// Pure computation over their arguments, as the tiles-to-tree direction (see
// tiles_to_tree.hpp): many conversions may run at once on worker threads,
// each on its own input.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "graph/static_graph.hpp"
#include "json/reader.hpp"
#include "json/record.hpp"
#include "label_resolution/label_resolution.hpp"
#include "resources/conversion/converted_resource.hpp"
#include "resources/conversion/prepared_graph.hpp"
#include "resources/conversion/tree_tokens.hpp"
#include "resources/records/records.hpp"
#include "util/spare_block.hpp"

namespace brintel::resources {

// A resource around bare tiles, with descriptors computed from them and the
// descriptor name as its name (the resource id when there is none).
StaticResource create_static_resource(std::string resourceinstanceid, std::string graph_id,
                                      std::vector<graph::StaticTile> tiles, const graph::StaticGraph& graph);
StaticResource create_static_resource(std::string resourceinstanceid, std::string graph_id,
                                      std::vector<graph::StaticTile> tiles, const PreparedGraph& graph);

struct TreeToTilesOptions {
  bool strict = false;
  std::optional<std::string> id_key;
  bool from_camel = false;
  bool random_ids = false;
  bool has_extension_handlers = false;
  // Walk the tree into pseudo values and collect the tiles from them, the
  // route the direct walk is checked against; the same results, slower.
  bool reference_walk = false;

  // Whether a tree text is walked from its tokens (TreeText) under these
  // options: not with camel-case keys (matched on the parsed tree) nor for
  // the reference walk. Callers read a text as tokens only then, and
  // routed_tree_to_tiles walks them only then.
  bool walks_tokens() const { return !from_camel && !reference_walk; }
};

// The resource id and graph id a caller gives a tree, standing for its
// "resourceinstanceid" and "graph_id" members.
struct TreeIds {
  std::string_view resourceinstanceid;
  std::string_view graph_id;
};

// How a converted tree takes its ids. `given`: the caller's, standing for
// the tree's "resourceinstanceid" and "graph_id" members (set as those
// members of a parsed object); else the tree's own, with `absent_graph_id`,
// when given, standing for a "graph_id" member the tree lacks (set as that
// member of a parsed object).
struct TreeIdRule {
  const TreeIds* given = nullptr;
  std::optional<std::string_view> absent_graph_id;
};

// Labels to resolve in a tree while it is read, as label_resolution's
// resolve_labels resolves them in the parsed tree: each text under a key of
// `aliases` (`filter`: the map's) that is not a UUID is replaced by the id
// `lookup(collection id, text)` gives (none: the text stays). `values`,
// when given: the members passed by (label_resolution::ValueAliases).
// `keys`, when given: the answers for the graph's aliases by alias index
// (label_resolution::label_keys_of, against `aliases` and `values`), so
// that a key naming a node is not looked up.
struct TreeLabels {
  const label_resolution::AliasMap& aliases;
  const label_resolution::AliasFilter& filter;
  std::function<std::optional<std::string>(std::string_view collection_id, std::string_view label)> lookup;
  bool strict = false;
  const label_resolution::ValueAliases* values = nullptr;
  const std::vector<label_resolution::KeyAnswers>* keys = nullptr;
};

struct RoutedTiles;

// A tree's text read into the calling thread's token list for a walk over
// `graph` (no json::Value of the tree is made, only of the values the walk
// hands on), held while this lives.
class TreeText {
 public:
  // `enclosing`: the levels of nesting the text stands in (an element of a
  // batch array: 1), counted toward the nesting limit. `labels`, when given,
  // are resolved in the values as they are read (see labels_resolved).
  // `strict`: a key repeated within an object is noted for the conversion
  // to refuse (see routed_tree_to_tiles).
  TreeText(std::string_view text, const PreparedGraph& graph, int enclosing = 0, const TreeLabels* labels = nullptr,
           bool strict = false);
  TreeText(const TreeText&) = delete;
  TreeText& operator=(const TreeText&) = delete;

  // Whether the text is one JSON object: a text json::parse refuses is not
  // (parse it for the reader's exact message).
  bool is_object() const { return object_; }
  // With labels given: whether the tree now holds what resolve_labels makes
  // of the parsed tree. False when `strict` and some label was not found, or
  // when an object of the walk has a "_value" member (whose siblings the
  // parsed tree's walk passes by): the tokens are then not to be used, and
  // the parsed tree's walk gives the result (and the report).
  bool labels_resolved() const { return labels_resolved_; }
  // The resource single_tree_to_resource gives for the parsed tree with the
  // two members of `ids` set, or its error, by the route routed_tree_to_tiles
  // takes; only for an object. Once: the values read are moved into the
  // tiles.
  [[nodiscard]] json::Result<StaticResource> to_resource(const TreeIds& ids, const PreparedGraph& graph,
                                                         const TreeToTilesOptions& options) const;

 private:
  friend json::Result<RoutedTiles> routed_tree_to_tiles(const TreeText* text, json::Value* tree, const TreeIdRule& ids,
                                                        const PreparedGraph& graph, const TreeToTilesOptions& options,
                                                        const json::RepeatedKey* repeats);

  // The thread's token list while this lives (a TreeText made while another
  // holds it, none expected, starts with an empty one); the conversions
  // spend its leaves (moved into the tiles).
  mutable util::KeptBlock<TreeTokens, util::spare_cap::kTreeTokens> tokens_;
  bool object_ = false;
  bool labels_resolved_ = true;
  json::RepeatedKey repeats_;
};

// The routes from a tree to its tiles.
enum class TreeRoute : std::uint8_t {
  Tokens,     // the tree's text read into tokens (TreeText), walked directly
  Parsed,     // the parsed tree walked directly
  Reference,  // the parsed tree walked into pseudo values (reference_walk)
};

// The tiles of a tree and the route that made them.
struct RoutedTiles {
  TreeRoute route = TreeRoute::Tokens;
  // One tree walked directly (Tokens, Parsed): its tiles in the converted
  // form (see converted_resource.hpp); else (the reference walk, or an array
  // of trees) whole resources, one a tree.
  std::variant<ConvertedResource, BusinessDataWrapper> tiles;

  // The resources as whole ones (the converted form made a StaticResource),
  // moved out of this.
  BusinessDataWrapper take_resources();
};

// A tree to its tiles by the route chosen here for every caller (the single
// call, each tree of a batch or of the iterator, TreeText::to_resource):
// `text`, the tokens of one object read as its caller reads them, is walked
// when the options walk tokens (walks_tokens); else the parsed tree (`tree`,
// or the value the tokens make) is walked directly, or into pseudo values
// for the reference walk; an array of trees gives a resource an element,
// each walked so (anything else: "Input must be array of tree objects or
// single tree object"). `tree` is the caller's to spend (values may be moved
// out of it into the tiles) and is not read when `text` is given. The
// resource takes its ids by `ids`.
[[nodiscard]] json::Result<RoutedTiles> routed_tree_to_tiles(const TreeText* text, json::Value* tree,
                                                             const TreeIdRule& ids, const PreparedGraph& graph,
                                                             const TreeToTilesOptions& options,
                                                             const json::RepeatedKey* repeats = nullptr);

// One resource per tree of the input (one tree object, or an array of them).
// The forms taking the input by rvalue may move values out of it into the
// tiles instead of copying them (what is left of it is only for destroying).
[[nodiscard]] json::Result<BusinessDataWrapper> tree_to_tiles_with_options(const json::Value& json,
                                                                           const graph::StaticGraph& graph,
                                                                           const TreeToTilesOptions& options);
[[nodiscard]] json::Result<BusinessDataWrapper> tree_to_tiles_with_options(const json::Value& json,
                                                                           const PreparedGraph& graph,
                                                                           const TreeToTilesOptions& options);
[[nodiscard]] json::Result<BusinessDataWrapper> tree_to_tiles_with_options(json::Value&& json,
                                                                           const PreparedGraph& graph,
                                                                           const TreeToTilesOptions& options);
[[nodiscard]] json::Result<StaticResource> single_tree_to_resource(const json::Value& tree, const PreparedGraph& graph,
                                                                   const TreeToTilesOptions& options);
[[nodiscard]] json::Result<StaticResource> single_tree_to_resource(json::Value&& tree, const PreparedGraph& graph,
                                                                   const TreeToTilesOptions& options);

}  // namespace brintel::resources
