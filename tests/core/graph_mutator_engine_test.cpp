// The mutation batch engine: copies, the first-failure rule, stamps,
// deterministic ids, node references and extension mutations.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "graph_mutator/engine.hpp"
#include "graph_mutator/extension_registry.hpp"
#include "graph_mutator_fixture.hpp"
#include "json/writer.hpp"
#include "registry/registry.hpp"
#include "text/identifiers.hpp"

namespace gm = brintel::graph_mutator;
namespace graph = brintel::graph;
namespace json = brintel::json;
namespace registry = brintel::registry;
using namespace brintel::test;

namespace {

constexpr const char* kAddA =
    R"({"AddNode": {"alias": "a", "name": "A", "cardinality": "N", "datatype": "string", "ontology_class": "E1",
                    "parent_property": "P1", "options": {}}})";

std::string add_node(std::string_view alias, std::string_view parent = {}, std::string_view datatype = "number") {
  std::string s = R"({"AddNode": {"alias": ")" + std::string(alias) + R"(", "name": "N", "cardinality": "One", )" +
                  R"("datatype": ")" + std::string(datatype) + R"(", "ontology_class": "E",
                    "parent_property": "P", "options": {})";
  if (!parent.empty()) s += R"(, "parent_alias": ")" + std::string(parent) + "\"";
  return s + "}}";
}

// An extension that runs a function on the working graph.
struct FnHandler : gm::ExtensionMutationHandler {
  std::function<gm::MutationResult(graph::StaticGraph&, const json::Value&)> fn;
  explicit FnHandler(decltype(fn) f) : fn(std::move(f)) {}
  gm::MutationResult apply(graph::StaticGraph& g, const json::Value& params, const gm::MutatorOptions&) override {
    return fn(g, params);
  }
  gm::MutationConformance conformance() const override { return gm::MutationConformance::AlwaysConformant; }
  std::string description() const override { return "test"; }
};

}  // namespace

TEST(MutationEngine, EmptyBatchOnlyStamps) {
  FixedStampClock clock;
  const graph::StaticGraph g = read_graph(kModel);
  graph::StaticGraph expected = g.clone();
  gm::stamp_publication(expected);
  auto r = gm::apply_mutations_from_json(g, R"({"mutations": []})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->serialize_value(), expected.serialize_value());
  EXPECT_TRUE(r->node_by_alias());  // indices built
}

TEST(MutationEngine, FirstFailureEndsTheBatch) {
  const graph::StaticGraph g = read_graph(kModel);
  const json::Value before = g.serialize_value();
  // The third fails; the fourth would fail with another text.
  auto r = run(g, std::string(kAddA) + "," + add_node("b") + "," + add_node("a") + "," +
                      R"({"DeleteNode": {"node_id": "nowhere"}})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Alias already exists: a");
  EXPECT_EQ(g.serialize_value(), before);
  EXPECT_EQ(g.find_node_by_alias("a"), nullptr);
}

TEST(MutationEngine, SameBatchSameRecords) {
  FixedStampClock clock;
  const std::string batch = std::string(kAddA) + "," + add_node("b", "a") +
                            R"(, {"AddEdge": {"from_node_id": "x", "to_node_id": "y", "ontology_property": "P"}})";
  const graph::StaticGraph first = applied(batch, "{}");
  const graph::StaticGraph second = applied(batch, "{}");
  EXPECT_EQ(first.serialize(), second.serialize());
  EXPECT_EQ(first.nodes.back().nodeid, gid("node-b"));
}

TEST(MutationEngine, NodeReferences) {
  // "kind" carries as alias the id of the label node: by alias it wins.
  std::string base(kModel);
  base.replace(base.find(R"("alias": "kind")"), 15, R"("alias": "lbl")");
  struct Case {
    const char* name;
    std::string batch;
    const char* renamed_id;  // the node whose name became "X"
  };
  const Case cases[] = {
      {"alias wins over id", R"({"RenameNode": {"node_id": "lbl", "name": "X"}})", "kind"},
      {"id when no alias matches", R"({"RenameNode": {"node_id": "grp", "name": "X"}})", "grp"},
      {"a node added earlier", add_node("fresh") + R"(, {"RenameNode": {"node_id": "fresh", "name": "X"}})", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    graph::StaticGraph g = applied(c.batch, {}, base);
    const std::string id = c.renamed_id ? c.renamed_id : gid("node-fresh");
    auto it = std::find_if(g.nodes.begin(), g.nodes.end(), [](const auto& n) { return n.name == "X"; });
    ASSERT_NE(it, g.nodes.end());
    EXPECT_EQ(it->nodeid, id);
  }
}

TEST(MutationEngine, Refusals) {
  struct Case {
    const char* name;
    std::string request;
    std::string message;  // the whole text, or its start when ending in "..."
  };
  const Case cases[] = {
      {"create graph", request(add_node("a") + R"(, {"CreateGraph": {"name": "N", "is_resource": true,
          "root_alias": "r", "root_ontology_class": "E"}})"),
       "CreateGraph cannot be used as a regular mutation. Use apply_mutations_create_from_json instead."},
      {"extension without registry", request(R"({"Extension": {"name": "pkg.x", "params": {}}})"),
       "Extension mutation 'pkg.x' used but no registry provided"},
      {"not JSON", "x", "Failed to parse mutations JSON: expected value at line 1 column 1"},
      {"no mutations", "{}", "Failed to parse mutations JSON: missing field `mutations` at line 1 column 2"},
      {"AddNode without options",
       request(R"({"AddNode": {"alias": "a", "name": "A", "cardinality": "N", "datatype": "string",
                  "ontology_class": "E1", "parent_property": "P1"}})"),
       "Failed to parse mutations JSON: missing field `options`..."},
  };
  const graph::StaticGraph g = read_graph(kModel);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = gm::apply_mutations_from_json(g, c.request);
    ASSERT_FALSE(r);
    if (c.message.ends_with("..."))
      EXPECT_TRUE(r.error().starts_with(c.message.substr(0, c.message.size() - 3))) << r.error();
    else
      EXPECT_EQ(r.error(), c.message);
  }
}

TEST(MutationEngine, ExtensionMutations) {
  gm::ExtensionMutationRegistry registry;
  registry.register_handler("rename", std::make_shared<FnHandler>([](graph::StaticGraph& g, const json::Value& p) {
                              g.name = graph::StaticTranslatableString::from_string(*p.as_string());
                              return gm::MutationResult{};
                            }));
  registry.register_handler("fail", std::make_shared<FnHandler>([](graph::StaticGraph& g, const json::Value&) {
                              g.nodes.clear();
                              return gm::MutationResult(std::unexpected(gm::MutationError::other("handler says no")));
                            }));
  // Reverses the node list in place, leaving the graph's indices as they were.
  registry.register_handler("reverse", std::make_shared<FnHandler>([](graph::StaticGraph& g, const json::Value&) {
                              std::reverse(g.nodes.begin(), g.nodes.end());
                              return gm::MutationResult{};
                            }));
  const graph::StaticGraph g = read_graph(kModel);
  auto with = [&](std::string mutations) {
    return gm::apply_mutations_from_json_with_extensions(g, request(mutations), &registry);
  };

  auto renamed = with(R"({"Extension": {"name": "rename", "params": "New", "conformance": "NonConformant"}})");
  ASSERT_TRUE(renamed) << renamed.error();
  EXPECT_EQ(renamed->name.get("en"), "New");

  auto failed = with(add_node("a") + R"(, {"Extension": {"name": "fail", "params": null}})");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "handler says no");
  EXPECT_EQ(g.nodes.size(), 4u);

  auto unknown = with(R"({"Extension": {"name": "Rename", "params": "New"}})");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Extension mutation not found: Rename");

  // After the handler moved the nodes, a lookup by alias finds the node that
  // holds the alias now, not the one at its old place.
  auto moved = with(R"({"Extension": {"name": "reverse", "params": null}},
                       {"RenameNode": {"node_id": "label", "name": "X"}})");
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(moved->find_node_by_alias("label")->name, "X");
  EXPECT_EQ(moved->find_node_by_alias("group")->name, "Group");
}

TEST(MutationEngine, IdsFollowTheGraphIdChangedMidBatch) {
  // A handler gives the graph another id between additions: the additions
  // after it make their ids in the new id's group, though those before it
  // worked out ahead ids for them in the old one. The batch gives what its
  // two halves give with the id changed between them.
  FixedStampClock clock;
  gm::ExtensionMutationRegistry registry;
  registry.register_handler("regraph", std::make_shared<FnHandler>([](graph::StaticGraph& g, const json::Value& p) {
                              g.graphid = *p.as_string();
                              return gm::MutationResult{};
                            }));
  const graph::StaticGraph g = read_graph(kModel);
  const std::string before = add_node("a") + "," + add_node("b", "a");
  const std::string after = add_node("c") + "," + add_node("d", "c") + "," + add_node("e", "a") + "," + add_node("f");
  for (const char* options : {"", R"({"autocreate_card": true, "autocreate_widget": true})"}) {
    SCOPED_TRACE(options);
    auto first = gm::apply_mutations_from_json_with_extensions(g, request(before, options), &registry);
    ASSERT_TRUE(first) << first.error();
    first->graphid = "H";
    auto halves = gm::apply_mutations_from_json(*first, request(after, options));
    ASSERT_TRUE(halves) << halves.error();
    auto whole = gm::apply_mutations_from_json_with_extensions(
        g, request(before + R"(, {"Extension": {"name": "regraph", "params": "H"}}, )" + after, options), &registry);
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_EQ(whole->serialize(), halves->serialize());
    EXPECT_EQ(whole->find_node_by_alias("c")->nodeid,
              brintel::text::generate_uuid_v5("graph", std::string_view("H"), "node-c"));
  }
}

TEST(MutationEngine, BindingsToAWidgetWithAnEmptyIdGetTheirOwnIds) {
  // A registered widget may have an empty id. Each node bound to it gets
  // the binding id it gets when added alone, also in a batch long enough
  // for ids to be worked out ahead for several additions at once.
  FixedStampClock clock;
  ASSERT_TRUE(
      registry::register_widget(registry::RegisteredWidget::new_("", "wt-empty-id-widget", "wt-empty-id", "{}")));
  ASSERT_TRUE(registry::register_widget_for_datatype("wt-empty-id", "wt-empty-id-widget"));
  const graph::StaticGraph g = read_graph(kModel);
  const std::string options = R"({"autocreate_card": true, "autocreate_widget": true})";
  std::string batch;
  graph::StaticGraph one_by_one = g;
  // Bound to it and to another widget in turn, the turn flipped halfway:
  // a slot of ids worked out ahead then serves the other kind next time.
  for (int i = 0; i < 12; ++i) {
    const bool empty_id = (i % 2 == 1) == (i < 6);
    const std::string addition = add_node("e" + std::to_string(i), {}, empty_id ? "wt-empty-id" : "string");
    batch += (i ? "," : "") + addition;
    auto step = gm::apply_mutations_from_json(one_by_one, request(addition, options));
    ASSERT_TRUE(step) << step.error();
    one_by_one = std::move(*step);
  }
  auto whole = gm::apply_mutations_from_json(g, request(batch, options));
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(whole->serialize(), one_by_one.serialize());
  ASSERT_TRUE(whole->cards_x_nodes_x_widgets);
  for (const graph::StaticNode& node : whole->nodes) {
    if (node.datatype != "wt-empty-id") continue;
    const auto& bindings = *whole->cards_x_nodes_x_widgets;
    auto b = std::find_if(bindings.begin(), bindings.end(), [&](const auto& x) { return x.node_id == node.nodeid; });
    ASSERT_NE(b, bindings.end()) << node.nodeid.str();
    EXPECT_EQ(b->id,
              brintel::text::generate_uuid_v5("graph", std::string_view(g.graphid), "cxnxw-" + node.nodeid.str() + "-"))
        << node.nodeid.str();
  }
}

TEST(MutationEngine, BatchesOnOneThreadStayApart) {
  // Batches one after another on a thread (a large one, one whose request
  // fails to read halfway, a small one, batches after a result's list room
  // was kept for the thread) and a batch run by an extension handler in the
  // middle of another: each gives what it gives alone.
  FixedStampClock clock;
  const graph::StaticGraph g = read_graph(kModel);
  const std::string small = add_node("s") + "," + add_node("t", "s");
  auto alone = run(g, small);
  ASSERT_TRUE(alone) << alone.error();

  std::string large;
  for (int i = 0; i < 300; ++i) large += (i ? "," : "") + add_node("n" + std::to_string(i));
  auto big = run(g, large);
  ASSERT_TRUE(big) << big.error();
  EXPECT_EQ(big->nodes.back().alias, "n299");
  const std::string big_text = big->serialize();
  const std::size_t big_nodes = big->nodes.size();
  gm::keep_list_room(*big);
  EXPECT_TRUE(big->nodes.empty() && big->edges.empty() && big->nodegroups.empty());
  auto broken = run(g, add_node("x") + R"(, {"AddNode": 5}, )" + add_node("y"));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().rfind("Failed to parse mutations JSON: invalid type: integer `5`", 0), 0u) << broken.error();
  auto again = run(g, small);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->serialize(), alone->serialize());
  gm::keep_list_room(*again);
  auto big_again = run(g, large);
  ASSERT_TRUE(big_again) << big_again.error();
  EXPECT_EQ(big_again->serialize(), big_text);
  gm::keep_list_room(*big_again);

  gm::ExtensionMutationRegistry registry;
  registry.register_handler("nested", std::make_shared<FnHandler>([&](graph::StaticGraph& outer, const json::Value&) {
                              auto inner = run(g, large);
                              if (!inner)
                                return gm::MutationResult(std::unexpected(gm::MutationError::other(inner.error())));
                              outer.name = graph::StaticTranslatableString::from_string(
                                  inner->nodes.back().alias->str() + " " + std::to_string(inner->nodes.size()));
                              gm::keep_list_room(*inner);
                              return gm::MutationResult{};
                            }));
  auto nested = gm::apply_mutations_from_json_with_extensions(
      g, request(add_node("s") + R"(, {"Extension": {"name": "nested", "params": null}}, )" + add_node("t", "s")),
      &registry);
  ASSERT_TRUE(nested) << nested.error();
  EXPECT_EQ(nested->name.get("en"), "n299 " + std::to_string(big_nodes));
  nested->name = alone->name;
  EXPECT_EQ(nested->serialize(), alone->serialize());
  auto after_nested = run(g, large);
  ASSERT_TRUE(after_nested) << after_nested.error();
  EXPECT_EQ(after_nested->serialize(), big_text);
}

TEST(MutationEngine, GraphsReadIntoKeptRoomReadAsAlone) {
  // After a large batch's list room was kept, a graph read for the next
  // batch holds what a plain read gives, and a text that does not read gives
  // the plain read's message: a graph, an envelope, a graph without the
  // optional lists, and faults in the first and in a later record.
  FixedStampClock clock;
  std::string large;
  for (int i = 0; i < 50; ++i) large += (i ? "," : "") + add_node("n" + std::to_string(i));
  const std::string envelope = R"({"graph": [)" + std::string(kModel) + "]}";
  const std::string texts[] = {
      std::string(kModel),
      envelope,
      R"({"graphid": "G", "name": {"en": "M"}, "nodes": [], "root": {"nodeid": "r", "name": "R", "datatype": "semantic", "graph_id": "G"}})",
      // two nodes with one alias
      R"({"graphid": "G", "name": {"en": "M"}, "nodes": [)"
      R"({"nodeid": "a", "name": "A", "alias": "dup", "datatype": "semantic", "graph_id": "G"},)"
      R"({"nodeid": "b", "name": "B", "alias": "dup", "datatype": "string", "graph_id": "G"}],)"
      R"("root": {"nodeid": "a", "name": "A", "datatype": "semantic", "graph_id": "G"}})",
      // card and binding lists null, empty, and one of them faulty
      R"({"graphid": "G", "name": {"en": "M"}, "nodes": [], "cards": null, "cards_x_nodes_x_widgets": [],)"
      R"("root": {"nodeid": "r", "name": "R", "datatype": "semantic", "graph_id": "G"}})",
      R"({"graphid": "G", "name": {"en": "M"}, "nodes": [], "cards": [], "cards_x_nodes_x_widgets": null,)"
      R"("root": {"nodeid": "r", "name": "R", "datatype": "semantic", "graph_id": "G"}})",
      R"({"graphid": "G", "name": {"en": "M"}, "nodes": [], "cards": {},)"
      R"("root": {"nodeid": "r", "name": "R", "datatype": "semantic", "graph_id": "G"}})",
      R"({"graphid": "G", "name": {"en": "M"}, "nodes": [{"nodeid": 1}], "root": {}})",
      R"({"graph": [{"graphid": "G", "name": {"en": "M"}, "nodes": [], "edges": [{"edgeid": "e"}, 7]}]})",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 60));
    auto big = run(read_graph(kModel), large);
    ASSERT_TRUE(big) << big.error();
    gm::keep_list_room(*big);
    const auto plain = graph::StaticGraph::from_json_string(text);
    const auto kept = gm::read_batch_graph(text);
    ASSERT_EQ(kept.has_value(), plain.has_value());
    if (!plain) {
      EXPECT_EQ(kept.error(), plain.error());
      continue;
    }
    EXPECT_EQ(kept->serialize(), plain->serialize());
    // A batch asks the graph for nodes by alias: the same node as the plain
    // read's, by its place.
    for (const graph::StaticNode& n : plain->nodes) {
      if (!n.alias) continue;
      const graph::StaticNode* want = plain->get_node_by_alias(*n.alias);
      const graph::StaticNode* got = kept->get_node_by_alias(*n.alias);
      ASSERT_TRUE(want && got) << *n.alias;
      EXPECT_EQ(got - kept->nodes.data(), want - plain->nodes.data()) << *n.alias;
    }
  }
}

TEST(MutationEngine, LookupsKeptFromALargerBatchHoldNothingOfIt) {
  // A thread keeps its lookup tables from batch to batch. After a batch that
  // added, renamed and deleted many nodes, each batch below gives what it
  // gives on a thread of its own: an alias the larger batch used is free
  // again, and a node it added is not found.
  FixedStampClock clock;
  const graph::StaticGraph g = read_graph(kModel);
  std::string large;
  for (int i = 0; i < 200; ++i) large += (i ? "," : "") + add_node("n" + std::to_string(i));
  large += R"(, {"RenameNode": {"node_id": "n7", "alias": "m7", "name": "M"}}, {"DeleteNode": {"node_id": "n8"}})";
  const std::string batches[] = {
      add_node("n1") + "," + add_node("n2", "n1"),
      add_node("m7") + "," + add_node("n7", "m7"),
      add_node("s") + R"(, {"DeleteNode": {"node_id": "n3"}})",
      add_node("s") + R"(, {"RenameNode": {"node_id": "n5", "alias": "x", "name": "X"}})",
      add_node("s") +
          R"(, {"RenameNode": {"node_id": "s", "alias": "n9", "name": "S"}}, {"DeleteNode": {"node_id": "n9"}})",
  };
  auto text = [](const gm::GraphResult& r) { return r ? r->serialize() : "error: " + r.error(); };
  for (const std::string& batch : batches) {
    SCOPED_TRACE(batch);
    std::string alone;
    std::thread([&] { alone = text(run(g, batch)); }).join();
    auto big = run(g, large);
    ASSERT_TRUE(big) << big.error();
    gm::keep_list_room(*big);
    EXPECT_EQ(text(run(g, batch)), alone);
  }
}

TEST(MutationEngine, RemovalsAtTheEndAndInTheMiddle) {
  // Branches removed at the end of the lists and before records added later,
  // in every order, then more additions, renames and lookups: the lists end
  // as if each removal had been carried out at once. Each list is given by
  // the aliases of the nodes its records name.
  FixedStampClock clock;
  struct Case {
    const char* name;
    std::string batch;
    std::vector<std::string> nodes, edges, nodegroups, cards, bindings;
  };
  const std::string options = R"({"autocreate_card": true, "autocreate_widget": true})";
  auto del = [](std::string_view alias) { return R"({"DeleteNode": {"node_id": ")" + std::string(alias) + R"("}})"; };
  const Case cases[] = {
      {"the last branch, then one before it that is last by then",
       add_node("a") + "," + add_node("b", "a") + "," + add_node("c") + "," + del("b") + "," + add_node("d") + "," +
           del("d") + "," + del("c") + "," + add_node("e") + R"(, {"RenameNode": {"node_id": "e", "alias": "f"}}, )" +
           add_node("g", "f"),
       {"model", "group", "label", "kind", "a", "f", "g"},
       {"model>group", "group>label", "group>kind", "model>a", "model>f", "f>g"},
       {"group", "a", "f"},
       {"group", "a", "f"},
       {"label", "a", "f", "g"}},
      {"a node read with the graph, then additions",
       del("label") + "," + add_node("h") + "," + add_node("i") + "," + del("i") + "," + add_node("j", "h"),
       {"model", "group", "kind", "h", "j"},
       {"model>group", "group>kind", "model>h", "h>j"},
       {"group", "h"},
       {"group", "h"},
       {"h", "j"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run(read_graph(kModel), c.batch, options);
    ASSERT_TRUE(r) << r.error();
    std::map<std::string, std::string> alias;
    for (const auto& n : r->nodes) alias[n.nodeid.str()] = n.alias ? n.alias->str() : "?";
    auto name = [&](std::string_view id) {
      auto it = alias.find(std::string(id));
      return it == alias.end() ? "missing " + std::string(id) : it->second;
    };
    std::vector<std::string> nodes, edges, nodegroups, cards, bindings;
    for (const auto& n : r->nodes) nodes.push_back(name(n.nodeid));
    for (const auto& e : r->edges) edges.push_back(name(e.domainnode_id) + ">" + name(e.rangenode_id));
    for (const auto& ng : r->nodegroups) nodegroups.push_back(name(ng.nodegroupid));
    for (const auto& card : *r->cards) cards.push_back(name(card.nodegroup_id));
    for (const auto& b : *r->cards_x_nodes_x_widgets) bindings.push_back(name(b.node_id));
    EXPECT_EQ(nodes, c.nodes);
    EXPECT_EQ(edges, c.edges);
    EXPECT_EQ(nodegroups, c.nodegroups);
    EXPECT_EQ(cards, c.cards);
    EXPECT_EQ(bindings, c.bindings);
  }
}

TEST(MutationEngine, LookupsFollowRemovalsAndRenames) {
  struct Case {
    const char* name;
    std::string batch;
    std::string message;  // empty: the batch succeeds
  };
  const Case cases[] = {
      {"a deleted alias can be added again", R"({"DeleteNode": {"node_id": "label"}}, )" + add_node("label"), ""},
      {"a deleted alias is gone", R"({"DeleteNode": {"node_id": "group"}}, {"UpdateNode": {"node_id": "kind"}})",
       "Node not found: kind"},
      {"an old alias is free after a rename",
       R"({"RenameNode": {"node_id": "label", "alias": "title"}}, )" + add_node("label", "title"), ""},
      {"the new alias is found", R"({"RenameNode": {"node_id": "label", "alias": "title"}}, )" + add_node("title"),
       "Alias already exists: title"},
      {"the renamed graph's root alias",
       R"({"RenameGraph": {"name": {"en": "Big Model"}}}, {"UpdateNode": {"node_id": "model"}})",
       "Node not found: model"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure(c.batch), c.message);
  }
}

TEST(MutationEngine, AbsentListsStayAbsent) {
  // A graph without card, binding and function lists: only an appended
  // record makes one.
  std::string bare(kModel);
  bare.erase(bare.find(R"(,
  "cards")"),
             std::string::npos);
  bare += "}";
  const graph::StaticGraph plain = applied(add_node("b") + "," + kAddA, {}, bare);
  EXPECT_FALSE(plain.cards || plain.cards_x_nodes_x_widgets || plain.functions_x_graphs);
  const graph::StaticGraph carded = applied(add_node("a"), R"({"autocreate_widget": false})", bare);
  ASSERT_TRUE(carded.cards);
  EXPECT_EQ(carded.cards->size(), 1u);
  EXPECT_FALSE(carded.cards_x_nodes_x_widgets);
}
