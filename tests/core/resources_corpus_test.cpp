// Every resource of the corpus business data whose graph is in the corpus
// becomes a tree, and the tree becomes tiles again.
//
// What the conversions change on purpose, and the comparison allows for:
// - a value of a node that is not in its tile's nodegroup, or has no alias,
//   is not read into the tree, and a null value renders as nothing;
// - a resource reference keeps only its "resourceId" (the resource-instance
//   coercers drop the rest of each reference object);
// - a nodegroup that has no tile but whose child nodegroup has tiles gets a
//   tile with empty data (the tree holds its grouping node as an object);
// - a resource-instance value holding more than one reference is refused by
//   the resource-instance coercer and left out (the conversion back runs
//   without strictness, so every other refusal shows as lost data).
// The modern exports (afs-demo-pkg, arches-lingo) must keep every other
// value of every tile; the old exports use nodegroups and nodes their graphs
// lack, and only have to convert.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corpus.hpp"
#include "graph/static_graph.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "registry/registry.hpp"
#include "resources/conversion/tiles_to_tree.hpp"
#include "resources/conversion/tree_to_tiles.hpp"

namespace json = brintel::json;
namespace res = brintel::resources;
using brintel::graph::StaticGraph;
using brintel::graph::StaticTile;
using brintel::resources::PreparedGraph;
using brintel::resources::StaticResource;

namespace {

bool is_modern(const std::string& file) {
  return file.starts_with("afs-demo-pkg__") || file.starts_with("arches-lingo__");
}

// A resource reference as the coercers write it: only "resourceId".
json::Value reference_ids(const json::Value& v) {
  const json::Array* refs = v.as_array();
  if (!refs) return v;
  json::Array out;
  for (const json::Value& r : *refs) {
    if (const json::Value* id = r.get("resourceId")) {
      json::Object o;
      o.insert_or_assign("resourceId", *id);
      out.push_back(json::Value(std::move(o)));
    } else {
      out.push_back(r);
    }
  }
  return json::Value(std::move(out));
}

// The resource's JSON value with its tile ids (new random ones) named by
// their first appearance.
json::Value with_named_tiles(StaticResource r) {
  std::map<std::string, std::string> names;
  auto name = [&](std::optional<std::string>& id) {
    if (id) id = names.try_emplace(*id, "T" + std::to_string(names.size())).first->second;
  };
  for (StaticTile& t : *r.tiles) {
    name(t.tileid);
    name(t.parenttile_id);
  }
  return json::to_value(r);
}

// The data a tile is expected to keep: values of nodes of its own nodegroup
// with an alias, nulls dropped, references reduced to their ids. Keyed by
// nodegroup, the data texts of its tiles in sorted order.
std::map<std::string, std::multiset<std::string>> kept_data(const std::vector<StaticTile>& tiles, const StaticGraph& g,
                                                            bool drop_empty) {
  std::map<std::string, std::multiset<std::string>> out;
  for (const StaticTile& t : tiles) {
    json::Object kept;
    for (const json::Member& m : t.data) {
      if (m.value.is_null()) continue;
      const brintel::graph::StaticNode* n = nullptr;
      for (const auto& node : g.nodes)
        if (node.nodeid == m.key) n = &node;
      if (!n || !n->alias || n->alias->empty() || n->nodegroup_id != t.nodegroup_id) continue;
      const bool reference = n->datatype == "resource-instance" || n->datatype == "resource-instance-list";
      if (n->datatype == "resource-instance" && m.value.is_array() && m.value.as_array()->size() > 1) continue;
      kept.insert_or_assign(m.key, reference ? reference_ids(m.value) : m.value);
    }
    if (drop_empty && kept.empty()) continue;
    out[t.nodegroup_id].insert(json::to_string(json::Value(std::move(kept))));
  }
  return out;
}

}  // namespace

TEST(ResourcesCorpus, EveryResourceConvertsToATreeAndBack) {
  BRINTEL_CORPUS_OR_SKIP(corpus, "arches");
  std::map<std::string, StaticGraph> graphs;
  for (const auto& p : brintel::test::files_in(corpus / "graph", ".json")) {
    auto g = StaticGraph::from_json_string(brintel::test::slurp(p));
    if (g) graphs.emplace(g->graphid, std::move(*g));
  }
  ASSERT_FALSE(graphs.empty());
  // File lists hold several files in one value; the caller says so.
  ASSERT_TRUE(brintel::registry::register_list_datatype("file-list"));

  std::size_t converted = 0, modern_resources = 0, modern_tiles = 0;
  for (const auto& p : brintel::test::files_in(corpus / "business", ".json")) {
    const std::string file = p.filename().string();
    SCOPED_TRACE(file);
    auto doc = json::parse(brintel::test::slurp(p));
    ASSERT_TRUE(doc) << doc.error();
    const json::Value* list = doc->get("business_data") ? doc->get("business_data")->get("resources") : nullptr;
    ASSERT_TRUE(list && list->is_array());
    for (const json::Value& element : *list->as_array()) {
      auto resource = StaticResource::from_json_value(element);
      ASSERT_TRUE(resource) << resource.error();
      auto g = graphs.find(resource->resourceinstance.graph_id);
      if (g == graphs.end()) continue;
      SCOPED_TRACE(resource->resourceinstance.resourceinstanceid);
      const PreparedGraph prepared(g->second);

      auto trees = res::tiles_to_tree(element, prepared);
      ASSERT_TRUE(trees) << trees.error();
      const json::Value& tree = trees->as_array()->front();
      res::TreeToTilesOptions options;
      // Datatypes without a built-in coercer ("file-list") keep their values
      // as given, as they do when an extension handles them.
      options.has_extension_handlers = true;
      auto back = res::tree_to_tiles_with_options(tree, prepared, options);
      ASSERT_TRUE(back) << back.error();
      const StaticResource& again = back->business_data.resources.front();
      // The direct walk gives what the reference walk gives, strict or not
      // (the same resource, or the same message); and so it does when it
      // reads camel-case keys, which it finds alias by alias rather than
      // member by member (the tree's keys are all aliases).
      for (auto [strict, camel] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
        res::TreeToTilesOptions direct = options, reference = options;
        direct.strict = reference.strict = strict;
        direct.from_camel = camel;
        reference.reference_walk = true;
        auto a = res::tree_to_tiles_with_options(tree, prepared, direct);
        auto b = res::tree_to_tiles_with_options(tree, prepared, reference);
        // A tree the call may spend: values moved out of it, not copied.
        auto spent = res::tree_to_tiles_with_options(json::Value(tree), prepared, direct);
        ASSERT_EQ(a.has_value(), b.has_value());
        ASSERT_EQ(spent.has_value(), b.has_value());
        if (!a) {
          EXPECT_EQ(a.error(), b.error());
          EXPECT_EQ(spent.error(), b.error());
          continue;
        }
        EXPECT_EQ(with_named_tiles(a->business_data.resources.front()),
                  with_named_tiles(b->business_data.resources.front()));
        EXPECT_EQ(with_named_tiles(spent->business_data.resources.front()),
                  with_named_tiles(b->business_data.resources.front()));
      }
      EXPECT_EQ(again.resourceinstance.resourceinstanceid, resource->resourceinstance.resourceinstanceid);
      ++converted;
      if (!is_modern(file)) continue;

      ++modern_resources;
      modern_tiles += resource->tiles->size();
      EXPECT_EQ(kept_data(*again.tiles, g->second, true), kept_data(*resource->tiles, g->second, true));
      // Tiles to tree to tiles to tree: the same tree, references aside.
      auto trees_again = res::tiles_to_tree(json::to_value(again), prepared);
      ASSERT_TRUE(trees_again) << trees_again.error();
      auto third = res::tree_to_tiles_with_options(trees_again->as_array()->front(), prepared, options);
      ASSERT_TRUE(third) << third.error();
      auto trees_third = res::tiles_to_tree(json::to_value(third->business_data.resources.front()), prepared);
      ASSERT_TRUE(trees_third) << trees_third.error();
      EXPECT_EQ(trees_third->as_array()->front(), trees_again->as_array()->front());
    }
  }
  EXPECT_GT(modern_resources, 900u);
  EXPECT_GT(modern_tiles, 4000u);
  std::cout << "converted " << converted << " resources; modern: " << modern_resources << " resources, " << modern_tiles
            << " tiles\n";
}
