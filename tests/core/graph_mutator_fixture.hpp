// A small resource model for the mutation tests, and a way to run a batch on
// it from the mutations' JSON.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "graph/static_graph.hpp"
#include "graph_mutator/engine.hpp"
#include "graph_mutator_test_util.hpp"

namespace brintel::test {

// Root "model" (no nodegroup) -> "group" (grouping node of nodegroup grp,
// cardinality n) -> "label" (string) and "kind" (concept), both in grp. The
// group's card has one binding, for the label; one function binding.
inline constexpr std::string_view kModel = R"({
  "graphid": "G", "name": {"en": "Model"}, "isresource": true, "slug": "model", "author": "Ann",
  "root": {"nodeid": "root", "name": "Model", "alias": "model", "datatype": "semantic", "graph_id": "G",
           "istopnode": true},
  "nodes": [
    {"nodeid": "root", "name": "Model", "alias": "model", "datatype": "semantic", "graph_id": "G", "istopnode": true},
    {"nodeid": "grp", "name": "Group", "alias": "group", "datatype": "semantic", "nodegroup_id": "grp", "graph_id": "G"},
    {"nodeid": "lbl", "name": "Label", "alias": "label", "datatype": "string", "nodegroup_id": "grp", "graph_id": "G",
     "config": {"a": 1, "b": 2}, "ontologyclass": "E41", "parentproperty": "P1", "fieldname": "f"},
    {"nodeid": "kind", "name": "Kind", "alias": "kind", "datatype": "concept", "nodegroup_id": "grp", "graph_id": "G"}
  ],
  "nodegroups": [{"nodegroupid": "grp", "cardinality": "n"}],
  "edges": [
    {"edgeid": "e1", "domainnode_id": "root", "rangenode_id": "grp", "graph_id": "G", "ontologyproperty": "P1"},
    {"edgeid": "e2", "domainnode_id": "grp", "rangenode_id": "lbl", "graph_id": "G", "ontologyproperty": "P2"},
    {"edgeid": "e3", "domainnode_id": "grp", "rangenode_id": "kind", "graph_id": "G", "ontologyproperty": "P3"}
  ],
  "cards": [{"cardid": "card-grp", "nodegroup_id": "grp", "graph_id": "G", "name": {"en": "Group"}, "active": true,
             "visible": true, "helpenabled": false, "helptext": {}, "helptitle": {}, "instructions": {},
             "constraints": []}],
  "cards_x_nodes_x_widgets": [{"id": "w-lbl", "card_id": "card-grp", "node_id": "lbl", "widget_id": "W",
                               "label": {"en": "Label"}, "config": {}}],
  "functions_x_graphs": [{"id": "f1", "function_id": "F", "graph_id": "G", "config": {}}]
})";

// The id of `key` in the fixture graph's group.
inline std::string gid(std::string_view key) { return text::generate_uuid_v5("graph", std::string_view("G"), key); }

// A request of the mutations (a JSON array's items) with the options object
// (none: the request has no options).
inline std::string request(std::string_view mutations, std::string_view options = {}) {
  std::string r = "{\"mutations\": [";
  r += mutations;
  r += "]";
  if (!options.empty()) {
    r += ", \"options\": ";
    r += options;
  }
  r += "}";
  return r;
}

inline graph_mutator::GraphResult run(const graph::StaticGraph& g, std::string_view mutations,
                                      std::string_view options = {}) {
  return graph_mutator::apply_mutations_from_json(g, request(mutations, options));
}

// Runs the batch on the fixture and expects it to succeed.
inline graph::StaticGraph applied(std::string_view mutations, std::string_view options = {},
                                  std::string_view base = kModel) {
  auto r = run(read_graph(base), mutations, options);
  EXPECT_TRUE(r) << r.error();
  return r ? std::move(*r) : graph::StaticGraph{};
}

// The batch's failure text ("" when it succeeded).
inline std::string failure(std::string_view mutations, std::string_view options = {}, std::string_view base = kModel) {
  auto r = run(read_graph(base), mutations, options);
  return r ? std::string() : r.error();
}

// `text` read as a list of T and written again, so that keys left out take
// the record's defaults exactly as the written records show them.
template <class T>
json::Value records(std::string text, std::string_view graph_id = "G") {
  auto v = json::from_value<std::vector<T>>(expected_json(std::move(text), graph_id));
  EXPECT_TRUE(v) << v.error();
  return v ? json::to_value(*v) : json::Value();
}

}  // namespace brintel::test
