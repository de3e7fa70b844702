/*
 * Keeps the request schema as one string literal and parses it afresh for each caller, so no
 * parsed copy is shared and a caller may change what it gets. The text is written by hand: nothing
 * here ties it to the parameter records, so a change to their fields has to be repeated in it. The
 * pieces are joined with nothing between them, and the js delimiter is needed because a
 * description holds a closing parenthesis followed by a quote, which would end a plain raw string.
 */
#include "graph_mutator/schema.hpp"

#include <string_view>

namespace brintel::graph_mutator {

namespace {

// The document as compact JSON text with sorted keys.
constexpr std::string_view kMutationSchema =
    R"js({"AddNodeParams":{"properties":{"alias":{"type":"string"},"cardinality":{"enum":["One","N"]},"config":{"nullable":true,)js"
    R"js("type":"object"},"datatype":{"examples":["semantic","string","number","date","boolean","concept",)js"
    R"js("concept-list"],"type":"string"},"description":{"nullable":true,"type":"string"},"name":{"type":"string"},)js"
    R"js("ontology_class":{"type":"string"},"options":{"$ref":"#/NodeOptions"},"parent_alias":{"nullable":true,)js"
    R"js("type":"string"},"parent_property":{"type":"string"}},"required":["alias","name","cardinality","datatype",)js"
    R"js("ontology_class","parent_property"]},"Cardinality":{"description":"One = single instance only, N = multiple instances allowed",)js"
    R"js("enum":["One","N"]},"CreateGraphParams":{"properties":{"author":{"description":"Optional author",)js"
    R"js("nullable":true,"type":"string"},"description":{"description":"Optional description","nullable":true,)js"
    R"js("type":"string"},"graph_id":{"description":"Optional custom graph ID","nullable":true,"type":"string"},)js"
    R"js("is_resource":{"description":"Whether this is a resource model (true) or branch (false)","type":"boolean"},)js"
    R"js("name":{"description":"Name for the graph","type":"string"},"root_alias":{"description":"Alias for the root node",)js"
    R"js("type":"string"},"root_ontology_class":{"description":"Ontology class URI for the root node","type":"string"}},)js"
    R"js("required":["name","is_resource","root_alias","root_ontology_class"]},"GraphMutation":{"oneOf":[{"AddNode":{"$ref":"#/AddNodeParams"}},)js"
    R"js({"AddNodegroup":{"$ref":"#/AddNodegroupParams"}},{"AddEdge":{"$ref":"#/AddEdgeParams"}},{"AddCard":{"$ref":"#/AddCardParams"}},)js"
    R"js({"AddWidgetToCard":{"$ref":"#/AddWidgetParams"}},{"CreateGraph":{"$ref":"#/CreateGraphParams"}}]},)js"
    R"js("MutationRequest":{"description":"Container for a list of mutations to apply","properties":{"mutations":{"items":{"$ref":"#/GraphMutation"},)js"
    R"js("type":"array"},"options":{"$ref":"#/MutationRequestOptions"}}},"MutationRequestOptions":{"properties":{"autocreate_card":{"default":true,)js"
    R"js("type":"boolean"},"autocreate_widget":{"default":true,"type":"boolean"}}},"NodeOptions":{"properties":{"exportable":{"type":"boolean"},)js"
    R"js("fieldname":{"type":"string"},"hascustomalias":{"type":"boolean"},"is_collector":{"type":"boolean"},)js"
    R"js("isrequired":{"type":"boolean"},"issearchable":{"type":"boolean"},"istopnode":{"type":"boolean"},)js"
    R"("sortorder":{"type":"integer"}}}})";

}  // namespace

// Entries point at one another by `$ref` to a top-level key, as in "#/NodeOptions", so renaming a
// key means changing its references in the text too.
json::Value get_mutation_schema() {
  // The compiler does not check the JSON inside the literal, so an edit that breaks its syntax
  // still builds, and callers then get a null value instead of an error.
  auto v = json::parse(kMutationSchema);
  return v ? std::move(*v) : json::Value();  // the literal always reads
}

}  // namespace brintel::graph_mutator
