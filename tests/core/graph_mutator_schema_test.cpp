// The mutation schema document.
#include <gtest/gtest.h>

#include <string>

#include "graph_mutator/schema.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "json_test_util.hpp"

namespace json = brintel::json;

namespace {

// The seven definitions, written out from their description.
constexpr const char* kExpected = R"js({
  "MutationRequest": {
    "description": "Container for a list of mutations to apply",
    "properties": {
      "mutations": {"type": "array", "items": {"$ref": "#/GraphMutation"}},
      "options": {"$ref": "#/MutationRequestOptions"}
    }
  },
  "MutationRequestOptions": {
    "properties": {
      "autocreate_card": {"type": "boolean", "default": true},
      "autocreate_widget": {"type": "boolean", "default": true}
    }
  },
  "GraphMutation": {
    "oneOf": [
      {"AddNode": {"$ref": "#/AddNodeParams"}},
      {"AddNodegroup": {"$ref": "#/AddNodegroupParams"}},
      {"AddEdge": {"$ref": "#/AddEdgeParams"}},
      {"AddCard": {"$ref": "#/AddCardParams"}},
      {"AddWidgetToCard": {"$ref": "#/AddWidgetParams"}},
      {"CreateGraph": {"$ref": "#/CreateGraphParams"}}
    ]
  },
  "CreateGraphParams": {
    "required": ["name", "is_resource", "root_alias", "root_ontology_class"],
    "properties": {
      "name": {"type": "string", "description": "Name for the graph"},
      "is_resource": {"type": "boolean", "description": "Whether this is a resource model (true) or branch (false)"},
      "root_alias": {"type": "string", "description": "Alias for the root node"},
      "root_ontology_class": {"type": "string", "description": "Ontology class URI for the root node"},
      "graph_id": {"type": "string", "nullable": true, "description": "Optional custom graph ID"},
      "author": {"type": "string", "nullable": true, "description": "Optional author"},
      "description": {"type": "string", "nullable": true, "description": "Optional description"}
    }
  },
  "AddNodeParams": {
    "required": ["alias", "name", "cardinality", "datatype", "ontology_class", "parent_property"],
    "properties": {
      "parent_alias": {"type": "string", "nullable": true},
      "alias": {"type": "string"},
      "name": {"type": "string"},
      "cardinality": {"enum": ["One", "N"]},
      "datatype": {"type": "string",
                   "examples": ["semantic", "string", "number", "date", "boolean", "concept", "concept-list"]},
      "ontology_class": {"type": "string"},
      "parent_property": {"type": "string"},
      "description": {"type": "string", "nullable": true},
      "config": {"type": "object", "nullable": true},
      "options": {"$ref": "#/NodeOptions"}
    }
  },
  "NodeOptions": {
    "properties": {
      "exportable": {"type": "boolean"},
      "fieldname": {"type": "string"},
      "hascustomalias": {"type": "boolean"},
      "is_collector": {"type": "boolean"},
      "isrequired": {"type": "boolean"},
      "issearchable": {"type": "boolean"},
      "istopnode": {"type": "boolean"},
      "sortorder": {"type": "integer"}
    }
  },
  "Cardinality": {
    "enum": ["One", "N"],
    "description": "One = single instance only, N = multiple instances allowed"
  }
})js";

}  // namespace

// Checks the document twice, as a value and as written text, so a change to the schema needs the
// expected definitions and the length below changed together. The schema's `oneOf` names six kinds
// while the request reader's error lists twenty, so a kind being accepted there does not mean that
// it appears here.
TEST(MutationSchema, IsTheFixedDocument) {
  const json::Value doc = brintel::graph_mutator::get_mutation_schema();
  // Parsing the expected text lets it be laid out with spaces and line breaks, and with its
  // definitions in a readable order, without affecting the comparison.
  auto expected = json::parse(kExpected);
  // Stops the test on a slip in the literal above, with the parser's message, because the lines
  // below dereference the result.
  ASSERT_TRUE(expected) << expected.error();
  EXPECT_EQ(doc, *expected);
  const std::string text = json::to_string(doc);
  // The length is that of the compact text, without the layout of the literal. One ASCII letter
  // added to a description would make it 2294.
  EXPECT_EQ(text.size(), 2293u);
  // The written order is not that of the literal, which starts with MutationRequest: AddNodeParams
  // comes first here, and within it `properties` comes before `required`.
  EXPECT_TRUE(text.starts_with(R"({"AddNodeParams":{"properties":{"alias":{"type":"string"})")) << text;
  EXPECT_EQ(text, json::to_string(*expected));
  // A second call must give an equal document, so building or handing out the first one may not
  // use up or alter anything the next call needs.
  EXPECT_EQ(brintel::graph_mutator::get_mutation_schema(), doc);
  // Flags are booleans, not texts.
  EXPECT_TRUE(doc.get("MutationRequestOptions")->get("properties")->get("autocreate_card")->get("default")->is_bool());
}
