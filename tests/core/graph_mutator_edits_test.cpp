// UpdateNode, ChangeNodeType, ChangeCardinality, RenameNode and
// ConceptChangeCollection on the small fixture model.
#include <gtest/gtest.h>

#include <string>

#include "graph/nodes.hpp"
#include "graph_mutator_fixture.hpp"

namespace graph = brintel::graph;
namespace json = brintel::json;
using namespace brintel::test;

namespace {

// The node with that id after the batch.
graph::StaticNode node_after(std::string_view mutations, std::string_view id = "lbl") {
  // The node is looked up by id, so it is still found after a mutation has changed its alias. The
  // default, lbl, is the id of the node whose alias is label; the mutations below use either.
  const graph::StaticGraph g = applied(mutations);
  for (const auto& n : g.nodes)
    if (n.nodeid == id) return n;
  // FAIL() would not compile here, as it returns without a value; ADD_FAILURE records the failure
  // and lets the function return an empty node.
  ADD_FAILURE() << "no node " << id;
  return {};
}

// Comparing whole nodes as JSON also catches a change to a field that the mutation should have
// left alone.
json::Value node_json(const graph::StaticNode& n) { return json::to_value(n); }

// The label node of the fixture as JSON, with `changes` (an object) merged in.
json::Value label_with(std::string_view changes) {
  // Starting from the unedited fixture means that a case lists just the fields it expects to
  // differ.
  json::Value v = json::to_value(read_graph(kModel).nodes[2]);
  // Kept in a variable because the loop below walks members that live inside it.
  const json::Value c = *json::parse(changes);
  // The merge replaces whole members at the top level, so an expected config must be written out
  // in full, and a cleared field is given as null, not left out.
  for (const auto& m : *c.as_object()) v.as_object()->insert_or_assign(m.key, m.value);
  return v;
}

}  // namespace

TEST(NodeEdits, UpdateNode) {
  struct Case {
    const char* name;
    const char* params;
    const char* changes;  // of the label node, as JSON
  };
  // Empty strings differ by field: name and description keep an empty text, while ontology_class,
  // parent_property and fieldname are cleared to null. Config merges by key: {"a": 1, "b": 2} with
  // {"b": 3, "c": 4} gives {"a": 1, "b": 3, "c": 4}. A config that is no object is ignored without
  // an error.
  const Case cases[] = {
      {"nothing", "", "{}"},
      {"texts", R"("name": "", "ontology_class": "E55", "parent_property": "P2", "description": "")",
       R"({"name": "", "ontologyclass": "E55", "parentproperty": "P2", "description": {"en": ""}})"},
      {"empty texts clear", R"("ontology_class": "", "parent_property": "", "options": {"fieldname": ""})",
       R"({"ontologyclass": null, "parentproperty": null, "fieldname": null})"},
      {"config merges", R"("config": {"b": 3, "c": 4})", R"({"config": {"a": 1, "b": 3, "c": 4}})"},
      {"config not an object", R"("config": "x")", "{}"},
      {"options", R"("options": {"exportable": true, "isrequired": true, "issearchable": false, "sortorder": -2,
                                 "fieldname": "g"})",
       R"({"exportable": true, "isrequired": true, "issearchable": false, "sortorder": -2, "fieldname": "g"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string m = R"({"UpdateNode": {"node_id": "label")";
    // The comma is added only when parameters follow, since a trailing one would make the JSON
    // invalid.
    if (*c.params) m += std::string(", ") + c.params;
    EXPECT_EQ(node_json(node_after(m + "}}")), label_with(c.changes));
  }
  // The edge into the node keeps its property.
  EXPECT_EQ(applied(R"({"UpdateNode": {"node_id": "lbl", "parent_property": "P9"}})").edges[1].ontologyproperty, "P2");
}

TEST(NodeEdits, ChangeNodeType) {
  // The fixture binds widget w-lbl to this node, and a bound widget blocks the change of type.
  EXPECT_EQ(failure(R"({"ChangeNodeType": {"node_id": "label", "datatype": "number"}})"),
            "Node has dependent widgets, cannot change type: label");
  // With the binding deleted earlier in the same batch the change goes through. The datatype is
  // not checked against a list of known ones, and the config merges as in UpdateNode: a is
  // replaced, b stays.
  const graph::StaticNode n = node_after(R"({"DeleteWidget": {"widget_mapping_id": "w-lbl"}},
      {"ChangeNodeType": {"node_id": "label", "datatype": "no-such-type", "name": "Count", "config": {"a": 0}}})");
  EXPECT_EQ(node_json(n), label_with(R"({"datatype": "no-such-type", "name": "Count", "config": {"a": 0, "b": 2}})"));
}

TEST(NodeEdits, ChangeCardinality) {
  // Cardinality N gives x a nodegroup of its own below group. The node y that follows is added
  // under x with cardinality One and so joins the nodegroup of x.
  const std::string add_n = R"({"AddNode": {"alias": "x", "name": "X", "cardinality": "N", "datatype": "number",
      "ontology_class": "E", "parent_property": "P", "options": {}, "parent_alias": "group"}})";
  const std::string add_one = R"({"AddNode": {"alias": "y", "name": "Y", "cardinality": "One", "datatype": "number",
      "ontology_class": "E", "parent_property": "P", "options": {}, "parent_alias": "x"}})";
  // "One" and "1" are both accepted and are both stored as "1".
  const graph::StaticGraph g = applied(add_n + R"(, {"ChangeCardinality": {"node_id": "x", "cardinality": "One"}},
      {"ChangeCardinality": {"node_id": "group", "cardinality": "1"}})");
  EXPECT_EQ(g.nodegroups[0].cardinality, "1");
  EXPECT_EQ(g.nodegroups[1].cardinality, "1");

  // A nodegroup naming its grouping node explicitly.
  std::string grouped(kModel);
  // The searched text includes the closing brace, so it matches where cardinality is the last
  // member of its record; the new member goes in just before it.
  grouped.replace(grouped.find(R"("cardinality": "n"})"), 0, R"("grouping_node_id": "kind", )");
  struct Case {
    const char* name;
    std::string mutations;
    std::string base;
    std::string message;
  };
  // With no grouping node named, the node whose id equals the nodegroup's id is the grouping node,
  // so y, a mere member, is refused. Once the record names kind, kind may change the cardinality
  // and group no longer may. The case with a deletion first checks that a nodegroup added
  // afterwards is still found. Messages repeat the node as the mutation wrote it, here by alias.
  const Case cases[] = {
      {"member of another's nodegroup",
       add_n + "," + add_one + R"(, {"ChangeCardinality": {"node_id": "y", "cardinality": "N"}})", std::string(kModel),
       "Node 'y' is not the grouping node for nodegroup '" + gid("node-x") +
           "'. Only the grouping node can change cardinality."},
      {"no nodegroup", R"({"ChangeCardinality": {"node_id": "model", "cardinality": "N"}})", std::string(kModel),
       "Node 'model' has no nodegroup_id - cannot change cardinality"},
      {"a node added after a deletion", R"({"DeleteNodegroup": {"nodegroup_id": "grp"}},
           {"AddNode": {"alias": "z", "name": "Z", "cardinality": "N", "datatype": "number",
            "ontology_class": "E", "parent_property": "P", "options": {}}},
           {"ChangeCardinality": {"node_id": "z", "cardinality": "N"}})",
       std::string(kModel), ""},
      {"named grouping node", R"({"ChangeCardinality": {"node_id": "kind", "cardinality": "One"}})", grouped, ""},
      {"id no longer enough", R"({"ChangeCardinality": {"node_id": "group", "cardinality": "One"}})", grouped,
       "Node 'group' is not the grouping node for nodegroup 'grp'. Only the grouping node can change cardinality."},
      {"unknown node", R"({"ChangeCardinality": {"node_id": "zz", "cardinality": "N"}})", std::string(kModel),
       "Node not found: zz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure(c.mutations, {}, c.base), c.message);
  }
  // A node whose nodegroup record is missing.
  std::string orphan(kModel);
  const std::string grp = R"("nodegroups": [{"nodegroupid": "grp")";
  // Only the record's id changes; the nodes still point to grp, which now has no record.
  orphan.replace(orphan.find(grp), grp.size(), R"("nodegroups": [{"nodegroupid": "gone")");
  EXPECT_EQ(failure(R"({"ChangeCardinality": {"node_id": "group", "cardinality": "N"}})", {}, orphan),
            "Nodegroup not found: grp");
}

TEST(NodeEdits, RenameNode) {
  // Members given are replaced and the rest of the node stays as it was.
  EXPECT_EQ(node_json(node_after(R"({"RenameNode": {"node_id": "label", "alias": "title", "name": "Title",
                                                    "description": "D"}})")),
            label_with(R"({"alias": "title", "name": "Title", "description": {"en": "D"}})"));
  // An empty alias removes the alias, and the name, not given, is kept.
  EXPECT_EQ(node_json(node_after(R"({"RenameNode": {"node_id": "label", "alias": ""}})")),
            label_with(R"({"alias": null})"));
  // An alias must be unique among the graph's nodes, and kind belongs to another node.
  EXPECT_EQ(failure(R"({"RenameNode": {"node_id": "label", "alias": "kind"}})"), "Alias already exists: kind");
  // A node's own alias is no clash, so renaming it to what it already has succeeds.
  EXPECT_EQ(failure(R"({"RenameNode": {"node_id": "label", "alias": "label"}})"), "");
}

TEST(NodeEdits, ConceptChangeCollection) {
  // The second change replaces the collection set by the first, leaving a single rdmCollection
  // entry.
  const graph::StaticNode n = node_after(R"({"ConceptChangeCollection": {"node_id": "kind", "collection_id": "c1"}},
      {"ConceptChangeCollection": {"node_id": "kind", "collection_id": "c2"}})",
                                         "kind");
  EXPECT_EQ(n.config.value(), *json::parse(R"({"rdmCollection": "c2"})"));
  // The label node is a string, and a collection may be set only on concept and concept-list
  // nodes.
  EXPECT_EQ(failure(R"({"ConceptChangeCollection": {"node_id": "label", "collection_id": "c1"}})"),
            "Invalid datatype for node label: expected concept or concept-list, found string");
}
