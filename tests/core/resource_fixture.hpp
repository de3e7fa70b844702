// A small resource model for the conversion tests, built by hand:
//
//   root (semantic, no nodegroup)
//   +- name        semantic, own node of "ng-name" (cardinality 1)
//   |  +- name_text  string
//   |  +- name_type  concept, collection "coll-types"
//   +- part        semantic, own node of "ng-part" (cardinality n)
//   |  +- part_label string
//   |  +- part_ref   resource-instance, own node of "ng-ref" (n), child of ng-part
//   +- event       semantic, own node of "ng-event" (1)
//      +- event_year number, own node of "ng-year" (n), child of ng-event
//
// Descriptor templates: name and slug "<Name Text>" on ng-name.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "graph/descriptors.hpp"
#include "graph/static_graph.hpp"
#include "json/reader.hpp"

namespace fixture {

using namespace brintel::graph;

inline const std::string kGraphId = "6f1c2d3e-0000-4000-8000-000000000001";
inline const std::string kRef = "0d2f5b9e-1111-4111-8111-111111111111";
inline const std::string kType = "7a7a7a7a-2222-4222-8222-222222222222";

inline StaticNode node(std::string id, std::string alias, std::string name, std::string datatype,
                       std::optional<std::string> nodegroup) {
  StaticNode n;
  n.nodeid = std::move(id);
  n.alias = std::move(alias);
  n.name = std::move(name);
  n.datatype = std::move(datatype);
  n.nodegroup_id = std::move(nodegroup);
  n.graph_id = kGraphId;
  return n;
}

inline StaticEdge edge(std::string from, std::string to) {
  StaticEdge e;
  e.domainnode_id = std::move(from);
  e.rangenode_id = std::move(to);
  e.edgeid = e.domainnode_id + ">" + e.rangenode_id;
  e.graph_id = kGraphId;
  return e;
}

inline StaticNodegroup nodegroup(std::string id, std::string cardinality, std::optional<std::string> parent) {
  StaticNodegroup g;
  g.nodegroupid = std::move(id);
  g.cardinality = std::move(cardinality);
  g.parentnodegroup_id = std::move(parent);
  return g;
}

inline StaticGraph graph() {
  StaticGraph g;
  g.graphid = kGraphId;
  g.root = node("r", "root", "Root", "semantic", std::nullopt);
  g.root.istopnode = true;
  StaticNode type = node("n-name-type", "name_type", "Name Type", "concept", "ng-name");
  type.config.insert_or_assign("rdmCollection", brintel::json::Value("coll-types"));
  g.nodes = {g.root,
             node("ng-name", "name", "Name", "semantic", "ng-name"),
             node("n-name-text", "name_text", "Name Text", "string", "ng-name"),
             type,
             node("ng-part", "part", "Part", "semantic", "ng-part"),
             node("n-part-label", "part_label", "Part Label", "string", "ng-part"),
             node("ng-ref", "part_ref", "Part Ref", "resource-instance", "ng-ref"),
             node("ng-event", "event", "Event", "semantic", "ng-event"),
             node("ng-year", "event_year", "Event Year", "number", "ng-year")};
  g.nodegroups = {nodegroup("ng-name", "1", std::nullopt), nodegroup("ng-part", "n", std::nullopt),
                  nodegroup("ng-ref", "n", "ng-part"), nodegroup("ng-event", "1", std::nullopt),
                  nodegroup("ng-year", "n", "ng-event")};
  g.edges = {edge("r", "ng-name"),  edge("ng-name", "n-name-text"),  edge("ng-name", "n-name-type"),
             edge("r", "ng-part"),  edge("ng-part", "n-part-label"), edge("ng-part", "ng-ref"),
             edge("r", "ng-event"), edge("ng-event", "ng-year")};
  g.build_indices();
  if (!g.set_descriptor_template("name", "<Name Text>")) return g;
  if (!g.set_descriptor_template("slug", "<Name Text>")) return g;
  return g;
}

// The resource the golden tree is read from. Tiles are out of order; the
// year tile has no parent tile and its parent nodegroup has no tile.
inline const std::string kResource = R"({"resourceinstance":{
  "descriptors":{"name":"Ann House","slug":"ann-house"},"graph_id":")" +
                                     kGraphId + R"(",
  "name":"Ann House","resourceinstanceid":"res-1","legacyid":"L-1"},
  "tiles":[
    {"tileid":"t-part-1","nodegroup_id":"ng-part","resourceinstance_id":"res-1","sortorder":1,
     "data":{"n-part-label":{"en":"B"}}},
    {"tileid":"t-name","nodegroup_id":"ng-name","resourceinstance_id":"res-1","sortorder":0,
     "data":{"n-name-text":{"en":"Ann House"},"n-name-type":")" +
                                     kType + R"("}},
    {"tileid":"t-ref","nodegroup_id":"ng-ref","resourceinstance_id":"res-1","parenttile_id":"t-part-0","sortorder":0,
     "data":{"ng-ref":[{"resourceId":")" +
                                     kRef + R"("}]}},
    {"tileid":"t-part-0","nodegroup_id":"ng-part","resourceinstance_id":"res-1","sortorder":0,
     "data":{"n-part-label":{"en":"A"}}},
    {"tileid":"t-year","nodegroup_id":"ng-year","resourceinstance_id":"res-1","sortorder":0,
     "data":{"ng-year":1999}}
  ]})";

// Its tree, written by hand from the rendering rules.
inline const std::string kTree = R"({
  "_name":"Ann House","_slug":"ann-house",
  "event":{"event_year":[1999]},
  "graph_id":")" + kGraphId + R"(",
  "legacyid":"L-1",
  "name":{"name_text":{"en":"Ann House"},"name_type":")" +
                                 kType + R"("},
  "part":[{"part_label":{"en":"A"},"part_ref":[[{"resourceId":")" +
                                 kRef + R"("}]]},{"part_label":{"en":"B"}}],
  "resourceinstanceid":"res-1"})";

inline brintel::json::Value parse(const std::string& text) {
  auto v = brintel::json::parse(text);
  return v ? *v : brintel::json::Value(text);
}

}  // namespace fixture
