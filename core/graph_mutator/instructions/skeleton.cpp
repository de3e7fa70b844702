/*
 * The new graph is first written as a JSON document and then read by the same reader as any other
 * graph, which fills in the fields left out here. Its ids are version 5 UUIDs and so depend only
 * on their inputs: the name gives the graph id, and that id with the alias gives the top node's
 * id.
 */
#include "graph_mutator/instructions/skeleton.hpp"

#include "datatypes/datatypes.hpp"
#include "text/identifiers.hpp"

namespace brintel::graph_mutator {

graph::StaticGraph create_skeleton_graph(std::string_view name, std::string_view root_alias, bool is_resource,
                                         const std::optional<std::string>& ontology_class) {
  // Equal names give equal graph ids, whatever the alias or kind of graph. Callers that need a
  // different id replace it afterwards.
  const std::string graph_id = text::generate_uuid_v5("skeleton", std::nullopt, name);
  const std::string root_id =
      text::generate_uuid_v5("graph", std::string_view(graph_id), "root-" + std::string(root_alias));

  json::Object root;
  root.insert_or_assign("nodeid", json::Value(root_id));
  root.insert_or_assign("name", json::Value(name));
  root.insert_or_assign("alias", json::Value(root_alias));
  root.insert_or_assign("datatype", json::Value(datatypes::name(datatypes::Builtin::Semantic)));
  // This field and is_collector below both follow is_resource and belong together: null and false
  // for a resource model, the node's own id and true for a branch.
  root.insert_or_assign("nodegroup_id", is_resource ? json::Value() : json::Value(root_id));
  root.insert_or_assign("graph_id", json::Value(graph_id));
  root.insert_or_assign("is_collector", json::Value(!is_resource));
  root.insert_or_assign("isrequired", json::Value(false));
  root.insert_or_assign("exportable", json::Value(true));
  root.insert_or_assign("sortorder", json::Value(0));
  root.insert_or_assign("istopnode", json::Value(true));
  root.insert_or_assign("issearchable", json::Value(true));
  root.insert_or_assign("ontologyclass", ontology_class ? json::Value(*ontology_class) : json::Value());
  // The value is used twice below, so it is copied and not moved. The graph therefore holds two
  // equal copies of its top node, and a later change of id has to reach both.
  const json::Value root_node(std::move(root));

  json::Object doc;
  json::Object graph_name;
  graph_name.insert_or_assign("en", json::Value(name));
  doc.insert_or_assign("graphid", json::Value(graph_id));
  doc.insert_or_assign("name", json::Value(std::move(graph_name)));
  doc.insert_or_assign("isresource", json::Value(is_resource));
  doc.insert_or_assign("is_editable", json::Value(true));
  doc.insert_or_assign("config", json::Value(json::Object()));
  doc.insert_or_assign("template_id", json::Value("50000000-0000-0000-0000-000000000001"));
  doc.insert_or_assign("version", json::Value("1"));
  doc.insert_or_assign("nodes", json::Value(json::Array{root_node}));
  doc.insert_or_assign("root", root_node);
  // The remaining lists are written out as empty arrays, so the reader finds them present with no
  // entries.
  for (const char* list : {"nodegroups", "edges", "cards", "cards_x_nodes_x_widgets", "functions_x_graphs"})
    doc.insert_or_assign(list, json::Value(json::Array()));

  auto g = json::from_value<graph::StaticGraph>(json::Value(std::move(doc)));
  // The document always fits the graph record; an empty graph stands in for
  // the impossible failure rather than stopping the process.
  graph::StaticGraph out = g ? std::move(*g) : graph::StaticGraph{};
  // Callers that change ids or nodes after this have to invalidate the indices, since these
  // reflect the graph as it is now.
  out.build_indices();
  return out;
}

}  // namespace brintel::graph_mutator
