/*
 * Flat instructions are translated into mutations, or for the create actions into a skeleton
 * graph. to_mutation looks the action up in kActions and calls the builder found there, and a name
 * not in the table goes to extension(). The builders share a few lookups in which a value of the
 * wrong JSON kind counts as missing, so it leads to a default or an unset field and not to a type
 * error. Nothing here touches an existing graph: the builders only copy from the instruction, and
 * a branch is shared read-only.
 */
#include "graph_mutator/instructions/instructions.hpp"

#include <cstdint>
#include <limits>

#include "datatypes/datatypes.hpp"
#include "graph_mutator/instructions/skeleton.hpp"
#include "graph_mutator/widgets.hpp"
#include "json/record_macros.hpp"
#include "registry/registry.hpp"
#include "text/unicode.hpp"

namespace brintel::graph_mutator {

BRINTEL_RECORD(GraphInstruction, BRINTEL_FIELD(action), BRINTEL_FIELD(subject), BRINTEL_DEFAULTED(object),
               BRINTEL_DEFAULTED(params))

BRINTEL_RECORD(BuildRequest, BRINTEL_FIELD(instructions), BRINTEL_DEFAULTED(options))

json::Result<BuildRequest> read_build_request(std::string_view text) { return json::from_text<BuildRequest>(text); }

// A value of another kind is treated like a missing key, so a number 5 under "name" gives nothing.
// An empty text is still a text and is returned as such.
std::optional<std::string> GraphInstruction::get_str(std::string_view key) const {
  if (const json::Value* v = params.find(key))
    if (const std::string* s = v->as_string()) return *s;
  return std::nullopt;
}

// The fallback stands in for a missing or non-text value only. An empty text is kept, so an empty
// "cardinality" reaches add_node as "" and is refused there, not read as "1".
std::string GraphInstruction::get_str_or(std::string_view key, std::string_view fallback) const {
  if (auto s = get_str(key)) return std::move(*s);
  return std::string(fallback);
}

std::optional<LanguageMap> GraphInstruction::get_translatable_map(std::string_view key) const {
  const json::Value* v = params.find(key);
  const json::Object* o = v ? v->as_object() : nullptr;
  if (!o) return std::nullopt;
  LanguageMap out;
  // Entries that are not text are dropped one by one: {"en": "Site", "de": 7} gives a map with
  // "en" alone.
  for (const json::Member& m : *o)
    if (const std::string* s = m.value.as_string()) out.insert_or_assign(m.key, *s);
  // An empty map is reported as none, so that rename_graph can test for a missing name and fall
  // back to the object.
  if (out.empty()) return std::nullopt;
  return out;
}

// "load_graph" counts here although to_skeleton_graph refuses it, because its graph is fetched
// from the registry by the building function and not made from a skeleton.
bool GraphInstruction::is_create_action() const {
  return action == "create_model" || action == "create_branch" || action == "load_graph";
}

namespace {

std::unexpected<MutationError> invalid(std::string message) {
  return std::unexpected(MutationError::invalid_subgraph(std::move(message)));
}

// Instructions express "not given" as an empty text and mutations as an empty optional; this
// converts the one into the other.
std::optional<std::string> non_empty(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

// Counts only when the value is a JSON boolean.
std::optional<bool> bool_param(const json::Object& params, std::string_view key) {
  if (const json::Value* v = params.find(key))
    if (const bool* b = v->as_bool()) return *b;
  return std::nullopt;
}

// Counts only when the value is a JSON integer that fits 64 signed bits; then
// its low 32 bits are taken.
std::optional<std::int32_t> int_param(const json::Object& params, std::string_view key) {
  const json::Value* v = params.find(key);
  if (!v) return std::nullopt;
  std::int64_t i = 0;
  if (const std::uint64_t* u = v->as_u64()) {
    // Values from 2^63 upwards have no signed 64-bit form, so they count as missing and are not
    // wrapped.
    if (*u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    i = static_cast<std::int64_t>(*u);
  } else if (const std::int64_t* s = v->as_i64()) {
    i = *s;
  } else {
    return std::nullopt;
  }
  // Going through unsigned types drops the upper bits in a defined way: 7 stays 7, while
  // 4294967297 (2^32 + 1) becomes 1.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(i)));
}

// A key that is present with a JSON null yields that null as a value, which is different from a
// missing key.
std::optional<json::Value> any_param(const json::Object& params, std::string_view key) {
  if (const json::Value* v = params.find(key)) return *v;
  return std::nullopt;
}

// Shared by update_node and change_node_type. Each option that the instruction does not mention
// stays unset, so the mutation can tell "not mentioned" from an explicit false.
UpdateNodeOptions update_options(const GraphInstruction& in) {
  UpdateNodeOptions o;
  o.exportable = bool_param(in.params, "exportable");
  o.fieldname = in.get_str("fieldname");
  o.isrequired = bool_param(in.params, "isrequired");
  o.issearchable = bool_param(in.params, "issearchable");
  o.sortorder = int_param(in.params, "sortorder");
  return o;
}

using Built = std::expected<GraphMutation, MutationError>;

// The subject is the parent's alias and the object the new node's alias, which also serves as its
// name when no "name" is given. An empty subject means that no parent is named.
Built add_node(const GraphInstruction& in) {
  AddNodeParams p;
  p.parent_alias = non_empty(in.subject);
  p.alias = in.object;
  p.name = in.get_str_or("name", in.object);
  const std::string cardinality = in.get_str_or("cardinality", "1");
  // Only these exact spellings are accepted. "ONE" or "Many" is refused here, whereas
  // change_cardinality ignores case.
  if (cardinality == "1" || cardinality == "one" || cardinality == "One")
    p.cardinality = Cardinality::One;
  else if (cardinality == "n" || cardinality == "N" || cardinality == "many")
    p.cardinality = Cardinality::N;
  else
    return invalid("Invalid cardinality: " + cardinality);
  p.datatype = in.get_str_or("datatype", datatypes::name(datatypes::Builtin::Semantic));
  p.ontology_class = in.get_str_or("ontology_class", "");
  p.parent_property = in.get_str_or("parent_property", "");
  p.description = in.get_str("description");
  p.config = any_param(in.params, "config");
  p.options.exportable = bool_param(in.params, "exportable");
  p.options.isrequired = bool_param(in.params, "isrequired");
  p.options.issearchable = bool_param(in.params, "issearchable");
  p.options.sortorder = int_param(in.params, "sortorder");
  p.options.is_collector = bool_param(in.params, "is_collector");
  // The test is whether is_collector was given, not whether it is true, so an explicit false
  // survives. With cardinality "n" and no datatype, the datatype defaults to semantic and the node
  // becomes a collector; with cardinality "1" the option stays unset.
  if (!p.options.is_collector && datatypes::is_semantic(p.datatype) && p.cardinality == Cardinality::N)
    p.options.is_collector = true;
  return GraphMutation{std::move(p)};
}

Built add_nodegroup(const GraphInstruction& in) {
  AddNodegroupParams p;
  // Without an id one is made from the subject, so "site" gives "ng-site". A later instruction can
  // then name the group without the id having been written down.
  p.nodegroup_id = in.get_str_or("nodegroup_id", "ng-" + in.subject);
  p.parent_alias = non_empty(in.subject);
  const std::string c = in.get_str_or("cardinality", "n");
  // Anything other than the three spellings of one gives N without an error, and so does a missing
  // cardinality.
  p.cardinality = c == "1" || c == "one" || c == "One" ? Cardinality::One : Cardinality::N;
  return GraphMutation{std::move(p)};
}

Built add_edge(const GraphInstruction& in) {
  // The values are matched to the members by position, so this list has to follow the declaration
  // order of AddEdgeParams. Several of them are texts, and the compiler would not notice a swap.
  return GraphMutation{AddEdgeParams{in.subject, in.object, in.get_str_or("ontology_property", ""), in.get_str("name"),
                                     in.get_str("description")}};
}

Built add_card(const GraphInstruction& in) {
  AddCardParams p;
  p.nodegroup_id = in.subject;
  // The object is the card's title; an empty one is replaced so that the card still has a name.
  p.name = graph::StaticTranslatableString::from_string(in.object.empty() ? std::string("Card") : in.object);
  p.component_id = in.get_str("component_id");
  if (auto d = in.get_str("description")) p.options.description = graph::StaticTranslatableString::from_string(*d);
  p.config = any_param(in.params, "config");
  return GraphMutation{std::move(p)};
}

Built add_widget(const GraphInstruction& in) {
  AddWidgetParams p;
  p.node_id = in.subject;
  p.widget_id = in.get_str_or("widget_id", kTextWidgetId);
  p.label = in.get_str_or("label", "");
  // A missing config becomes an empty object here, while the other builders leave it unset.
  p.config = any_param(in.params, "config").value_or(json::Value(json::Object()));
  p.sortorder = int_param(in.params, "sortorder");
  p.visible = bool_param(in.params, "visible");
  return GraphMutation{std::move(p)};
}

// The common part of add_subgraph and update_subgraph. The caller passes parameters in which it
// has already set whatever only its own mutation has, and the fields that both share are filled in
// here.
template <class Params>
Built subgraph_mutation(const GraphInstruction& in, Params p) {
  // The branch is resolved first, so an instruction without a usable one ends here with the error
  // of resolve_subgraph.
  auto branch = in.resolve_subgraph();
  if (!branch) return std::unexpected(std::move(branch.error()));
  p.subgraph = std::move(*branch);
  p.target_node_id = in.subject;
  p.ontology_property = in.get_str_or("ontology_property", "");
  p.alias_suffix = in.get_str("alias_suffix");
  p.alias_prefix = in.get_str("alias_prefix");
  p.name_prefix = in.get_str("name_prefix");
  return GraphMutation{std::move(p)};
}

Built add_subgraph(const GraphInstruction& in) { return subgraph_mutation(in, AddSubgraphParams{}); }

Built update_subgraph(const GraphInstruction& in) {
  UpdateSubgraphParams p;
  // Set before the shared part runs, which knows nothing of this field. Orphans are removed only
  // on an explicit JSON true.
  p.remove_orphaned = bool_param(in.params, "remove_orphaned").value_or(false);
  return subgraph_mutation(in, std::move(p));
}

Built concept_change_collection(const GraphInstruction& in) {
  return GraphMutation{ConceptChangeCollectionParams{in.subject, in.object}};
}

// The removals name their record by the subject alone.
template <class Params>
Built by_subject(const GraphInstruction& in) {
  return GraphMutation{Params{in.subject}};
}

// Unlike in add_node, nothing falls back to the object or to a default: a parameter that is not
// given stays unset in the mutation.
Built update_node(const GraphInstruction& in) {
  return GraphMutation{UpdateNodeParams{in.subject, in.get_str("name"), in.get_str("ontology_class"),
                                        in.get_str("parent_property"), in.get_str("description"),
                                        any_param(in.params, "config"), update_options(in)}};
}

Built change_node_type(const GraphInstruction& in) {
  std::optional<std::string> datatype = in.get_str("datatype");
  // The parameter wins, and the object is consulted only when there is no text under "datatype".
  // With neither, the instruction is refused, since there is no type to change to.
  if (!datatype) datatype = non_empty(in.object);
  if (!datatype) return invalid("change_node_type requires 'datatype' param or object");
  return GraphMutation{ChangeNodeTypeParams{
      in.subject, std::move(*datatype), in.get_str("name"), in.get_str("ontology_class"), in.get_str("parent_property"),
      in.get_str("description"), any_param(in.params, "config"), update_options(in)}};
}

Built change_cardinality(const GraphInstruction& in) {
  std::optional<std::string> text = in.get_str("cardinality");
  if (!text) text = non_empty(in.object);
  if (!text) return invalid("change_cardinality requires 'cardinality' param or object (1 or n)");
  // Only the comparison uses the lower-case form, so "Many" and "ONE" are accepted. The error
  // message quotes the text as it was written.
  const std::string lower = text::to_lower(*text);
  ChangeCardinalityParams p;
  p.node_id = in.subject;
  if (lower == "1" || lower == "one")
    p.cardinality = Cardinality::One;
  else if (lower == "n" || lower == "many")
    p.cardinality = Cardinality::N;
  else
    return invalid("Invalid cardinality '" + *text + "', expected '1', 'one', 'n', or 'many'");
  return GraphMutation{std::move(p)};
}

Built rename_node(const GraphInstruction& in) {
  std::optional<std::string> alias = in.get_str("alias");
  // Having no alias is not an error: the field stays unset, and the instruction can still carry a
  // new name or description.
  if (!alias) alias = non_empty(in.object);
  return GraphMutation{RenameNodeParams{in.subject, std::move(alias), in.get_str("name"), in.get_str("description")}};
}

Built rename_graph(const GraphInstruction& in) {
  RenameGraphParams p;
  p.name = in.get_translatable_map("name");
  // "name" must be an object of languages to count. With a plain text "Sites" as the parameter and
  // "Places" as the object, the map is empty of texts and the result is {"en": "Places"}.
  if (!p.name && !in.object.empty()) p.name = LanguageMap{{"en", in.object}};
  p.description = in.get_translatable_map("description");
  p.subtitle = in.get_translatable_map("subtitle");
  p.author = in.get_str("author");
  return GraphMutation{std::move(p)};
}

// The create actions have table rows of their own so that, as later steps, they end in this error
// and do not slip through to extension() as unknown names.
Built refuse_create(const GraphInstruction& in) {
  return invalid("'" + in.action + "' creates a new graph, use build_graph_from_instructions() instead");
}

// Any other action names an extension mutation; entries of `params` replace
// the instruction's subject and object.
Built extension(const GraphInstruction& in) {
  // Subject and object go in before the parameters because the last write to a key wins: subject
  // "a" with a parameter "subject" of "b" leaves "b". Empty ones are not inserted, so their keys
  // are absent.
  json::Object ext;
  if (!in.subject.empty()) ext.insert_or_assign("subject", json::Value(in.subject));
  if (!in.object.empty()) ext.insert_or_assign("object", json::Value(in.object));
  for (const json::Member& m : in.params) ext.insert_or_assign(m.key, m.value);
  return GraphMutation{
      ExtensionMutationParams{in.action, json::Value(std::move(ext)), MutationConformance::AlwaysConformant}};
}

// The built-in actions, each with the mutation it becomes.
struct Action {
  // A view suffices because the names in the table are string literals, which live as long as the
  // program.
  std::string_view name;
  Built (*build)(const GraphInstruction&);
};
// Names are compared exactly, including case. A new built-in action needs a row here, or its
// instructions turn into extension mutations.
constexpr Action kActions[] = {
    {"add_node", add_node},
    {"add_nodegroup", add_nodegroup},
    {"add_edge", add_edge},
    {"add_card", add_card},
    {"add_widget", add_widget},
    {"add_subgraph", add_subgraph},
    {"update_subgraph", update_subgraph},
    {"concept_change_collection", concept_change_collection},
    {"delete_card", by_subject<DeleteCardParams>},
    {"delete_widget", by_subject<DeleteWidgetParams>},
    {"delete_function", by_subject<DeleteFunctionParams>},
    {"delete_node", by_subject<DeleteNodeParams>},
    {"delete_nodegroup", by_subject<DeleteNodegroupParams>},
    {"update_node", update_node},
    {"change_node_type", change_node_type},
    {"change_cardinality", change_cardinality},
    {"rename_node", rename_node},
    {"rename_graph", rename_graph},
    {"create_model", refuse_create},
    {"create_branch", refuse_create},
};

}  // namespace

// The instruction is only read, so it can be converted again or used afterwards. The search is
// linear, which is enough for a short fixed table.
std::expected<GraphMutation, MutationError> GraphInstruction::to_mutation() const {
  for (const Action& a : kActions)
    if (a.name == action) return a.build(*this);
  return extension(*this);
}

std::expected<BranchGraph, MutationError> GraphInstruction::resolve_subgraph() const {
  // The parameter takes precedence by being present. If it cannot be read as a graph, the call
  // fails and does not try the object instead.
  if (const json::Value* v = params.find("subgraph")) {
    auto g = json::from_value<graph::StaticGraph>(*v);
    if (!g) return invalid("Failed to parse subgraph: " + g.error());
    return std::make_shared<const graph::StaticGraph>(std::move(*g));
  }
  if (!object.empty()) {
    // The registry's handle is passed on as it is, so the branch is shared with the registry and
    // not copied.
    if (registry::GraphHandle g = registry::get_graph(object)) return g;
    return invalid("Branch '" + object + "' not found in graph registry");
  }
  return invalid("add_subgraph/update_subgraph requires either 'subgraph' param or a branch graph ID as object");
}

std::expected<graph::StaticGraph, MutationError> GraphInstruction::to_skeleton_graph() const {
  if (action != "create_model" && action != "create_branch")
    return invalid("'" + action + "' is not a create action, use to_mutation() instead");
  // The subject is the top node's alias and also the graph's name when no "name" is given. Only
  // "create_model" makes a resource; the check above leaves "create_branch" as the other case.
  graph::StaticGraph g =
      create_skeleton_graph(get_str_or("name", subject), subject, action == "create_model", get_str("ontology_class"));
  if (!object.empty()) {
    // A given object replaces the derived graph id in the graph, the root and the nodes alike. The
    // top node's nodeid and nodegroup keep their derived values.
    g.graphid = object;
    g.root.graph_id = object;
    for (graph::StaticNode& n : g.nodes) n.graph_id = object;
    g.invalidate_indices();  // the alias index holds copies of the nodes
    // The skeleton arrived with its indices built, so they are built again here to keep that true
    // for the caller.
    g.build_indices();
  }
  // The slug defaults to the subject in lower case, so "Heritage_Site" gives "heritage_site".
  g.slug = get_str("slug").value_or(text::to_lower(subject));
  return g;
}

}  // namespace brintel::graph_mutator
