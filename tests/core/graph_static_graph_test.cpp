// Graph JSON, the envelope, and the graph's indices, lookups and appends.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "graph/static_graph.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

namespace json = brintel::json;
using namespace brintel::graph;

namespace {

// 62 characters long. The expected columns in the error table count on that, as they do on the
// layout of minimal_graph.
const std::string kRoot = R"({"nodeid":"r","name":"R","datatype":"semantic","graph_id":"g"})";

// The extra text goes after the root and has to bring its own leading comma. The graph is 107
// characters long without it, so extra text starts at column 107, where the closing brace would
// stand: ,"isresource":"true" ends at 126, the column its error reports.
std::string minimal_graph(const std::string& extra = "") {
  return R"({"graphid":"g","name":"G","nodes":[],"root":)" + kRoot + extra + "}";
}

// This route accepts a bare graph or an envelope holding a list of graphs, and puts "Failed to
// parse JSON: " in front of reader errors. An envelope that reads well but is empty gets its own
// message without that prefix.
std::string from_json_string_error(const std::string& text) {
  auto g = StaticGraph::from_json_string(text);
  return g ? std::string("ok") : g.error();
}

// Reads the graph record alone, with no envelope to fall back on, so the graph's own complaint
// comes through.
std::string typed_error(const std::string& text) {
  auto g = json::from_text<StaticGraph>(text);
  return g ? std::string("ok") : g.error();
}

// Takes a nodegroup as well, since the index tests need nodes that share one, have an empty one or
// have none.
StaticNode node(std::string id, std::optional<std::string> alias, std::optional<std::string> nodegroup = {}) {
  StaticNode n;
  n.nodeid = std::move(id);
  n.name = n.nodeid;
  n.datatype = "string";
  n.alias = std::move(alias);
  n.nodegroup_id = std::move(nodegroup);
  return n;
}

StaticNodegroup ng(std::string id) {
  StaticNodegroup g;
  g.nodegroupid = std::move(id);
  return g;
}

StaticEdge edge(std::string from, std::string to) {
  StaticEdge e;
  e.domainnode_id = std::move(from);
  e.rangenode_id = std::move(to);
  return e;
}

// The texts of a range of text views.
template <class Range>
std::vector<std::string> texts(const Range& range) {
  std::vector<std::string> out;
  for (std::string_view t : range) out.emplace_back(t);
  return out;
}

}  // namespace

TEST(StaticGraphJson, FromJsonStringAndTypedReader) {
  const std::string no_root = R"({"graphid":"g","name":"G","nodes":[]})";
  const std::string node6 = R"(["n","N",null,"s",null,"g"])";
  struct Case {
    const char* what;
    std::string (*read)(const std::string&);
    std::string input;
    std::string expected;
  };
  // An envelope fails as a whole: the second graph lacks its name, so the text is refused although
  // only the first graph would be used. In array form a graph's root is at position 8. The array
  // of six reports length 8 because nodegroups and edges, at 6 and 7, may be left off; giving null
  // for nodegroups is still an error.
  const Case cases[] = {
      {"empty object", from_json_string_error, "{}", "Failed to parse JSON: missing field `graph` at line 1 column 2"},
      {"empty envelope", from_json_string_error, R"({"graph":[]})", "No graphs found in JSON"},
      {"empty envelope, array form", from_json_string_error, "[[]]", "No graphs found in JSON"},
      {"empty array", from_json_string_error, "[]",
       "Failed to parse JSON: invalid length 0, expected struct GraphWrapper with 1 element at line 1 column 2"},
      {"graph without root: the envelope speaks", from_json_string_error, no_root,
       "Failed to parse JSON: missing field `graph` at line 1 column 37"},
      {"graph without root, typed", typed_error, no_root, "missing field `root` at line 1 column 37"},
      {"graph lacks graphid and nodes", typed_error, R"({"name":"G","root":)" + kRoot + "}",
       "missing field `graphid` at line 1 column 82"},
      {"isresource as string", typed_error, minimal_graph(R"(,"isresource":"true")"),
       R"(invalid type: string "true", expected a boolean at line 1 column 126)"},
      {"jsonldcontext as object", typed_error, minimal_graph(R"(,"jsonldcontext":{})"),
       "invalid type: map, expected a string at line 1 column 123"},
      {"nodes twice", typed_error, R"({"graphid":"g","name":"G","nodes":[],"nodes":[],"root":)" + kRoot + "}",
       "duplicate field `nodes` at line 1 column 44"},
      {"second graph of an envelope invalid", from_json_string_error,
       R"({"graph":[)" + minimal_graph() + R"(,{"graphid":"h"}]})",
       "Failed to parse JSON: missing field `name` at line 1 column 133"},
      {"array of six", typed_error, R"(["g","G",null,null,null,[]])",
       "invalid length 8, expected struct StaticGraph with 35 elements at line 1 column 27"},
      {"array of nine", typed_error, R"(["g","G",null,null,null,[)" + node6 + "],[],[]," + node6 + "]", "ok"},
      {"array of nine, null nodegroups", typed_error, R"(["g","G",null,null,null,[],null,[],)" + node6 + "]",
       "invalid type: null, expected a sequence at line 1 column 31"},
      // The graph's own complaint is dropped; the envelope's is reported.
      {"trailing text", from_json_string_error, minimal_graph() + " x",
       "Failed to parse JSON: missing field `graph` at line 1 column 107"},
      {"trailing text, typed", typed_error, minimal_graph() + " x", "trailing characters at line 1 column 109"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.read(c.input), c.expected) << c.what;

  // The same graph through a parsed value, which has no envelope step and reports errors without a
  // position.
  auto v = json::parse(R"({"graphid":"g","name":"G","nodes":[],"root":)" + kRoot + "}");
  ASSERT_TRUE(v);
  EXPECT_TRUE(json::from_value<StaticGraph>(*v));
  EXPECT_EQ(json::from_value<StaticGraph>(json::Value("x")).error(),
            R"(invalid type: string "x", expected struct StaticGraph)");
}

TEST(StaticGraphJson, EnvelopeTakesTheFirstGraphWithIndices) {
  // Both graphs of this envelope are complete, so the id "g" can only come from their order. The
  // node with an alias is there to show that the indices were filled and not merely created.
  const std::string first = R"({"graphid":"g","name":"G","root":)" + kRoot +
                            R"(,"nodes":[{"nodeid":"a","name":"A","alias":"a","datatype":"s","graph_id":"g"}]})";
  const std::string second = R"({"graphid":"h","name":"H","nodes":[],"root":)" + kRoot + "}";
  auto g = StaticGraph::from_json_string(R"({"graph":[)" + first + "," + second + "]}");
  ASSERT_TRUE(g) << g.error();
  EXPECT_EQ(g->graph_id(), "g");
  ASSERT_TRUE(g->node_by_id() && g->nodes_by_alias_arc());
  EXPECT_NE(g->get_node_by_alias("a"), nullptr);
}

// Text that reads as a complete graph is taken as one, whatever "graph" member it also has. If
// that reading fails, because members are missing or graphid comes twice, the envelope is used and
// its stray members are ignored. Hence "x" for the complete outer graphs and "g" for the others.
TEST(StaticGraphJson, AnObjectThatIsBothGraphAndEnvelopeIsAGraph) {
  // Left without a closing brace, so that each row can add members after the envelope's list.
  const std::string inner = R"({"graph":[)" + minimal_graph() + "]";
  struct Case {
    std::string text;
    const char* graphid;
  };
  const Case cases[] = {
      {inner + R"(,"graphid":"x","name":"X","nodes":[],"root":)" + kRoot + "}", "x"},
      {inner + R"(,"graphid":"x"})", "g"},
      {inner + R"(,"graphid":"x","graphid":"y"})", "g"},
      {inner + "}", "g"},
      // Other members of a data package may stand before "graph".
      {R"({"business_data":{"resources":[{"x":[1,"]"]}]},"graph":[)" + minimal_graph() + "]}", "g"},
      {R"({"business_data":[],"graph":[)" + minimal_graph() + R"(],"graphid":"x","name":"X","nodes":[],"root":)" +
           kRoot + "}",
       "x"},
      {R"({"graphid":"x","name":"X","nodes":[],"root":)" + kRoot + R"(,"graph":[)" + minimal_graph() + "]}", "x"},
  };
  for (const Case& c : cases) {
    auto g = StaticGraph::from_json_string(c.text);
    ASSERT_TRUE(g) << c.text << ": " << g.error();
    EXPECT_EQ(g->graphid, c.graphid) << c.text;
    // Both routes must hand back a graph with its indices built, not just the envelope route.
    EXPECT_TRUE(g->node_by_id());
  }
}

TEST(StaticGraphJson, SharedLoadingGivesWhatPlainLoadingGives) {
  const std::string graph = R"({"graphid":"g","name":"G","root":)" + kRoot +
                            R"(,"nodes":[{"nodeid":"a","name":"A","alias":"a","datatype":"s","graph_id":"g"}]})";
  // Covers a bare graph, envelopes with one and two graphs, the array form, an object that is
  // both, and three texts that fail: one with missing members, one with an empty envelope and one
  // with trailing text.
  const std::string inputs[] = {
      graph,
      R"({"graph":[)" + graph + "]}",
      R"({"graph":[)" + graph + "," + minimal_graph() + "]}",
      "[[" + graph + "]]",  // an envelope only found by the second read
      R"({"graph":[)" + minimal_graph() + R"(],"graphid":"x","name":"X","nodes":[],"root":)" + kRoot + "}",
      "{}",
      R"({"graph":[]})",
      graph + " x",
  };
  for (const std::string& text : inputs) {
    auto plain = StaticGraph::from_json_string(text);
    auto shared = StaticGraph::shared_from_json_string(text);
    // ASSERT, because what follows dereferences both results or reads both errors, which is only
    // valid when they agree.
    ASSERT_EQ(plain.has_value(), shared.has_value()) << text;
    if (!plain) {
      EXPECT_EQ(plain.error(), shared.error()) << text;
      // Both loads failed with the same message, so there is no graph to compare; the remaining
      // inputs still run.
      continue;
    }
    ASSERT_TRUE(*shared) << text;
    EXPECT_EQ((*shared)->serialize(), plain->serialize()) << text;
    EXPECT_TRUE((*shared)->node_by_id() && (*shared)->nodes_by_alias_arc()) << text;
    // Compares found with found rather than expecting a hit, because some of these graphs have no
    // node with alias "a".
    EXPECT_EQ((*shared)->get_node_by_alias("a") != nullptr, plain->get_node_by_alias("a") != nullptr) << text;
  }
}

TEST(StaticGraphJson, WritersNullsAndOmissions) {
  // The nulls are of two kinds: author and publication are written back as null, cards and
  // spatial_views are left out. The unknown "extra" is dropped, and the absent nodegroups and
  // edges come back as empty arrays.
  auto g = json::from_text<StaticGraph>(
      minimal_graph(R"(,"cards":null,"author":null,"publication":null,"extra":{"x":1},"spatial_views":null)"));
  ASSERT_TRUE(g) << g.error();
  const std::string expected =
      R"({"graphid":"g","name":{"en":"G"},"author":null,"subtitle":null,"description":null,"nodes":[],"nodegroups":[],)"
      R"("edges":[],"root":{"nodeid":"r","name":"R","alias":null,"datatype":"semantic","nodegroup_id":null,"graph_id":"g",)"
      R"("is_collector":false,"isrequired":false,"exportable":false,"sortorder":null,"config":{},"parentproperty":null,)"
      R"("ontologyclass":null,"description":null,"fieldname":null,"hascustomalias":false,"issearchable":false,)"
      R"("istopnode":false,"sourcebranchpublication_id":null},"version":null,"iconclass":null,"color":null,)"
      R"("isresource":null,"slug":null,"is_editable":null,"ontology_id":null,"template_id":null,"deploymentdate":null,)"
      R"("deploymentfile":null,"jsonldcontext":null,"config":null,"relatable_resource_model_ids":[],"publication":null,)"
      R"("resource_2_resource_constraints":null})";
  EXPECT_EQ(g->serialize(), expected);

  // With every optional present: "graphid" first and "functions_x_graphs" last
  // in compact text; "author" first and "version" last in the value.
  auto full = json::from_text<StaticGraph>(minimal_graph(
      R"(,"author":"a","source_identifier_id":"s","is_active":true,"has_unpublished_changes":false,)"
      R"("is_copy_immutable":false,"resource_instance_lifecycle":{},"spatial_views":[],"group_permissions":1,)"
      R"("user_permissions":"u","cards":[],"cards_x_nodes_x_widgets":[],"functions_x_graphs":[],"version":"v")"));
  ASSERT_TRUE(full) << full.error();
  std::string text = full->serialize();
  // Searching backwards from position 0 can only match at the start, so this is a test of the
  // prefix.
  EXPECT_EQ(text.rfind(R"({"graphid":)", 0), 0u);
  EXPECT_TRUE(text.ends_with(R"("cards":[],"cards_x_nodes_x_widgets":[],"functions_x_graphs":[]})")) << text;
  json::Value v = full->serialize_value();
  ASSERT_TRUE(v.as_object());
  EXPECT_EQ(v.as_object()->begin()->key, "author");
  EXPECT_EQ((v.as_object()->end() - 1)->key, "version");
  EXPECT_EQ(v.as_object()->size(), 35u);
}

TEST(StaticGraphIndices, LookupsWithAndWithoutIndices) {
  StaticGraph g;
  // Two nodes share an alias and a nodegroup, one has both empty and one has neither. An index may
  // treat empty as absent where a scan finds it, and these four tell the cases apart.
  g.nodes = {node("n1", "dup", "ng1"), node("n2", "dup", "ng1"), node("n3", "", ""), node("n4", std::nullopt)};
  g.edges = {edge("n1", "n2"), edge("n1", "n2"), edge("n1", "n3")};
  g.nodegroups = {ng("ng1"), ng("ng2")};
  // The card list is itself optional and must be created before anything is pushed into it.
  g.cards.emplace();
  g.cards->push_back(StaticCard{});
  g.cards->back().cardid = "c1";
  g.cards->back().nodegroup_id = "ng1";
  // Pushing a copy of the vector's own last element is allowed even if the vector has to grow. The
  // copy keeps nodegroup ng1 and gets a new id, so two cards compete for that nodegroup and the
  // scan must return c1.
  g.cards->push_back(g.cards->back());
  g.cards->back().cardid = "c2";

  // Without indices: the index lookups answer nothing, the scans still find.
  EXPECT_EQ(g.get_node_by_alias("dup"), nullptr);
  EXPECT_EQ(g.get_nodegroup_by_id("ng1"), nullptr);
  EXPECT_FALSE(g.get_child_ids("n1"));
  EXPECT_TRUE(g.get_nodes_in_nodegroup("ng1").empty());
  EXPECT_FALSE(g.edges_map());
  EXPECT_EQ(g.nodes_by_alias_arc(), nullptr);
  EXPECT_EQ(g.find_node_by_alias("dup")->nodeid, "n1");  // earlier by scan
  EXPECT_EQ(g.find_node_by_alias("")->nodeid, "n3");
  EXPECT_EQ(g.find_card_by_nodegroup("ng1")->cardid, "c1");
  EXPECT_EQ(g.find_card_by_nodegroup("ng2"), nullptr);
  EXPECT_FALSE(g.clone().node_by_id());

  // A deep clone builds its indices even though its source has none, while the plain clone above
  // stays without them.
  StaticGraph d = g.deep_clone();
  EXPECT_TRUE(d.node_by_id() && d.node_by_alias() && d.edges_map() && d.nodes_by_nodegroup() && d.nodegroup_by_id() &&
              d.nodes_by_alias_arc());

  g.build_indices();
  EXPECT_EQ(g.get_node_by_alias("dup")->nodeid, "n2");  // later in the index
  // The find asks the index first, so its answer changes from n1 to n2 once the indices exist: the
  // scan stops at the earliest match, the index keeps the last.
  EXPECT_EQ(g.find_node_by_alias("dup")->nodeid, "n2");
  EXPECT_EQ(g.get_node_by_alias(""), nullptr);
  // The index skips empty aliases, so this hit comes from the scan that the find falls back on.
  EXPECT_EQ(g.find_node_by_alias("")->nodeid, "n3");
  ASSERT_TRUE(g.get_child_ids("n1"));
  EXPECT_EQ(texts(*g.get_child_ids("n1")), (std::vector<std::string>{"n2", "n2", "n3"}));
  // A node without outgoing edges has no entry, so the answer is nothing rather than an empty
  // list. For n1 the repeated edge is kept and n2 appears twice.
  EXPECT_FALSE(g.get_child_ids("n2"));
  auto in_ng1 = g.get_nodes_in_nodegroup("ng1");
  ASSERT_EQ(in_ng1.size(), 2u);
  EXPECT_EQ(in_ng1[0]->nodeid, "n1");
  EXPECT_TRUE(g.get_nodes_in_nodegroup("").empty());
  EXPECT_EQ(g.get_nodegroup_by_id("ng2")->nodegroupid, "ng2");
  EXPECT_EQ(g.nodes_by_alias_arc()->at("dup")->nodeid, "n2");
  EXPECT_EQ(g.node_by_id()->size(), 4u);

  // A stale position is not found.
  g.nodes.pop_back();
  g.nodes.pop_back();
  g.nodes.pop_back();
  // Three pops leave n1 alone. The index still places "dup" at position 1, past the end, and the
  // lookup answers null; it doesn't go on to n1, which has the same alias. The nodegroup list
  // holds positions 0 and 1, and just the first remains usable.
  EXPECT_EQ(g.get_node_by_alias("dup"), nullptr);
  EXPECT_EQ(g.get_nodes_in_nodegroup("ng1").size(), 1u);

  // A plain copy shares the alias handles; a deep clone has its own.
  g.build_indices();
  StaticGraph c = g.clone();
  StaticGraph dc = g.deep_clone();
  EXPECT_EQ(c.nodes_by_alias_arc()->at("dup").get(), g.nodes_by_alias_arc()->at("dup").get());
  EXPECT_NE(dc.nodes_by_alias_arc()->at("dup").get(), g.nodes_by_alias_arc()->at("dup").get());
}

TEST(StaticGraphIndices, AppendsDropExactlyTheirIndices) {
  // The order of these names is the order of the flags in each row and in the list of what is
  // present, so the three have to change together.
  enum Index { ById, ByAlias, Edges, ByNodegroup, NgById, Arc };
  struct Row {
    const char* what;
    // The lambdas capture nothing, which is what lets them convert to plain function pointers.
    void (*append)(StaticGraph&);
    std::vector<bool> kept;  // by Index
  };
  // An append drops the indices it would make incomplete instead of updating them. A new node
  // affects all six, since the edge and nodegroup indices go too; a new edge drops the edge map; a
  // new nodegroup drops the lookup by its id. Cards have no index, so adding one drops nothing.
  const Row rows[] = {
      {"push_node", [](StaticGraph& g) { g.push_node(node("x", "x")); }, {false, false, false, false, false, false}},
      {"push_edge", [](StaticGraph& g) { g.push_edge(edge("a", "b")); }, {true, true, false, true, true, true}},
      {"push_nodegroup", [](StaticGraph& g) { g.push_nodegroup(ng("ng9")); }, {true, true, true, true, false, true}},
      {"push_card", [](StaticGraph& g) { g.push_card(StaticCard{}); }, {true, true, true, true, true, true}},
      {"push_card_x_node_x_widget",
       [](StaticGraph& g) { g.push_card_x_node_x_widget(StaticCardsXNodesXWidgets{}); },
       {true, true, true, true, true, true}},
  };
  for (const Row& row : rows) {
    StaticGraph g;
    g.nodes = {node("a", "a", "ng1")};
    g.nodegroups = {ng("ng1")};
    g.build_indices();
    row.append(g);
    std::vector<bool> present = {g.node_by_id().has_value(),      g.node_by_alias().has_value(),
                                 g.edges_map().has_value(),       g.nodes_by_nodegroup().has_value(),
                                 g.nodegroup_by_id().has_value(), g.nodes_by_alias_arc() != nullptr};
    EXPECT_EQ(present, row.kept) << row.what;
  }

  StaticGraph g;
  // The first card creates the list, which a new graph doesn't have.
  g.push_card(StaticCard{});
  ASSERT_TRUE(g.cards);
  EXPECT_EQ(g.cards->size(), 1u);
  g.nodes = {node("a", "a", "ng1")};
  g.build_indices();
  g.push_nodegroup(ng("ng1"));
  // The nodegroup is in the list, but its index is gone and this lookup doesn't scan. After an
  // append the caller has to build the indices again to find it, while the nodes of ng1 can still
  // be looked up.
  EXPECT_EQ(g.get_nodegroup_by_id("ng1"), nullptr);
  EXPECT_EQ(g.get_nodes_in_nodegroup("ng1").size(), 1u);
  g.push_node(node("b", "b"));
  EXPECT_EQ(g.get_node_by_alias("a"), nullptr);
  // Unlike the index lookup just above, the find scans when there is no index, so it sees the
  // appended node at once.
  EXPECT_EQ(g.find_node_by_alias("b")->nodeid, "b");
}

// Without any translation there is no class name, not an empty one; with German alone, that text
// is used.
TEST(StaticGraphIndices, ModelClassName) {
  StaticGraph g;
  EXPECT_EQ(g.get_model_class_name(), std::nullopt);
  g.name = StaticTranslatableString::from_translations({{"de", "Haus"}});
  EXPECT_EQ(g.get_model_class_name(), "Haus");
}

TEST(StaticGraphIndices, AliasHandlesAreMadeOnFirstUseAndShared) {
  StaticGraph g;
  g.nodes = {node("n1", "dup", "ng1"), node("n2", "dup", "ng1"), node("n3", "solo"), node("n4", "")};
  // Gives the winning node some nested content, so that the comparison with its handle at the end
  // covers more than ids.
  g.nodes[1].config.insert_or_assign("k", json::Value("v"));
  g.build_indices();

  // Which graph asks first plays no part: a plain copy made before the
  // handles exist shares them with its source; a deep clone has its own.
  struct Case {
    const char* what;
    StaticGraph (*copy)(const StaticGraph&);
    bool copy_asks_first;
    bool shared;
  };
  const Case cases[] = {
      {"clone, source first", [](const StaticGraph& s) { return s.clone(); }, false, true},
      {"clone, copy first", [](const StaticGraph& s) { return s.clone(); }, true, true},
      {"copy constructor, copy first", [](const StaticGraph& s) { return StaticGraph(s); }, true, true},
      {"deep clone, source first", [](const StaticGraph& s) { return s.deep_clone(); }, false, false},
      {"deep clone, copy first", [](const StaticGraph& s) { return s.deep_clone(); }, true, false},
  };
  for (const Case& c : cases) {
    // Each case starts from its own rebuilt graph, since handles made by an earlier case would
    // spoil the question of who asks first.
    StaticGraph source = g.clone();
    source.build_indices();  // handles not yet made
    StaticGraph copy = c.copy(source);
    // The order of these two statements is the point of the case: the first call makes the
    // handles, the second must find them or, for a deep clone, make its own.
    const TextMap<NodeHandle>* first = c.copy_asks_first ? copy.nodes_by_alias_arc() : source.nodes_by_alias_arc();
    const TextMap<NodeHandle>* second = c.copy_asks_first ? source.nodes_by_alias_arc() : copy.nodes_by_alias_arc();
    ASSERT_TRUE(first && second) << c.what;
    // Compares addresses, not contents, because a deep clone holds an equal node and would pass a
    // comparison by value.
    EXPECT_EQ(first->at("dup").get() == second->at("dup").get(), c.shared) << c.what;
    EXPECT_EQ(first->at("solo")->nodeid, "n3") << c.what;
    EXPECT_EQ(second->at("dup")->nodeid, "n2") << c.what;  // the later node wins
  }

  // The handles hold copies of the nodes, alone, and outlive the graph.
  NodeHandle dup;
  {
    // Lives only inside this block. The handle taken from it is used after the graph is gone, so
    // it must keep its node alive by itself.
    StaticGraph h = g.clone();
    const TextMap<NodeHandle>* arc = h.nodes_by_alias_arc();
    ASSERT_TRUE(arc);
    EXPECT_EQ(arc->count(""), 0u);
    // "dup" and "solo". The two nodes sharing an alias make one entry, and the empty alias makes
    // none.
    EXPECT_EQ(arc->size(), 2u);
    dup = arc->at("dup");
    EXPECT_NE(dup.get(), &h.nodes[1]);
  }
  EXPECT_EQ(*dup, g.nodes[1]);

  // A copy that is changed and rebuilt leaves its source's handles alone.
  StaticGraph changed = g.clone();
  changed.nodes[1].alias = "renamed";
  // Rebuilding gives the changed graph handles of its own. There "dup" falls back to n1, because
  // n2 has moved to "renamed"; the source goes on seeing n2 under "dup".
  changed.build_indices();
  EXPECT_EQ(changed.nodes_by_alias_arc()->at("dup")->nodeid, "n1");
  EXPECT_EQ(changed.nodes_by_alias_arc()->at("renamed")->nodeid, "n2");
  EXPECT_EQ(g.nodes_by_alias_arc()->at("dup")->nodeid, "n2");
  EXPECT_EQ(g.nodes_by_alias_arc()->count("renamed"), 0u);
}

TEST(StaticGraphIndices, AliasHandlesFirstUsedFromManyThreads) {
  StaticGraph g;
  // With 200 nodes and 150 aliases, the first fifty aliases occur twice. "a7" belongs to n7 and
  // n157, and the later one must win whichever thread makes the handles.
  for (int i = 0; i < 200; ++i) g.nodes.push_back(node("n" + std::to_string(i), "a" + std::to_string(i % 150)));
  g.build_indices();
  const StaticGraph copy = g.clone();  // shares the handles still to be made
  constexpr int kThreads = 8;
  // One slot per thread, sized before the threads start, so they write to separate elements and
  // need no lock.
  std::vector<const TextMap<NodeHandle>*> seen(kThreads);
  std::vector<std::string> winner(kThreads);
  {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        // Odd threads ask the copy and even ones the source, so the race for first use also
        // crosses the two graphs that share the handles.
        const StaticGraph& mine = t % 2 ? copy : g;
        seen[t] = mine.nodes_by_alias_arc();
        winner[t] = seen[t]->at("a7")->nodeid;
      });
    // The slots are read only after every thread has been joined, which makes their writes visible
    // here.
    for (std::thread& th : threads) th.join();
  }
  for (int t = 0; t < kThreads; ++t) {
    // The same map address for all eight, from either graph: the handles were made once and
    // shared.
    EXPECT_EQ(seen[t], seen[0]) << t;
    EXPECT_EQ(winner[t], "n157") << t;
  }
}
