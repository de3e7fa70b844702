// A batch keeps its lookups current from one mutation to the next and
// carries out removals lazily; whatever it does, a batch must give exactly
// what its mutations give applied one batch at a time (each of which starts
// from freshly built lookups and compacted lists). The sequences mix
// additions, renames, deletions and the mutations that edit the lists
// directly, on a graph where aliases and node ids repeat.
//
// Every batch, the whole one and each single step, starts with a rename that
// changes nothing but drops the graph's own indices: while those are built
// (until a batch's first change) a repeated alias finds the last node with
// it, afterwards the first, so without the rename a batch and its steps
// would rightly differ where aliases repeat.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graph_mutator/engine.hpp"
#include "graph_mutator_fixture.hpp"

namespace gm = brintel::graph_mutator;
namespace graph = brintel::graph;
using namespace brintel::test;

namespace {

std::string add(std::string_view alias, std::string_view parent = {}, std::string_view cardinality = "N") {
  std::string s = R"({"AddNode": {"alias": ")" + std::string(alias) + R"(", "name": "N", "cardinality": ")" +
                  std::string(cardinality) +
                  R"(", "datatype": "string", "ontology_class": "E", "parent_property": "P", "options": {})";
  if (!parent.empty()) s += R"(, "parent_alias": ")" + std::string(parent) + "\"";
  return s + "}}";
}

// An addition of a node of `datatype`; the other fields as add's.
std::string add_typed(std::string_view alias, std::string_view parent, std::string_view datatype) {
  std::string s = add(alias, parent);
  const std::string from = R"("datatype": "string")";
  return s.replace(s.find(from), from.size(), R"("datatype": ")" + std::string(datatype) + "\"");
}

std::string rename_node(std::string_view ref, std::string_view alias) {
  return R"({"RenameNode": {"node_id": ")" + std::string(ref) + R"(", "alias": ")" + std::string(alias) +
         R"(", "name": "Renamed"}})";
}

std::string del(std::string_view ref) { return R"({"DeleteNode": {"node_id": ")" + std::string(ref) + R"("}})"; }

std::string one(std::string_view ref) {
  return R"({"ChangeCardinality": {"node_id": ")" + std::string(ref) + R"(", "cardinality": "One"}})";
}

// The fixture with repeats: "dup" is the alias of d1 and of d2 (both under
// the group), and two nodes have the id "same" (aliases s1 and s2, each with
// a binding), the first with a child "under".
std::string base_with_repeats() {
  graph::StaticGraph g = read_graph(kModel);
  auto node = [&](std::string id, std::string alias, std::string nodegroup) {
    graph::StaticNode n = g.nodes[2];
    n.nodeid = id;
    n.alias = alias;
    n.nodegroup_id = nodegroup;
    g.nodes.push_back(n);
  };
  auto edge = [&](std::string id, std::string from, std::string to) {
    graph::StaticEdge e = g.edges[0];
    e.edgeid = id;
    e.domainnode_id = from;
    e.rangenode_id = to;
    g.edges.push_back(e);
  };
  node("d1", "dup", "grp");
  node("d2", "dup", "grp");
  node("same", "s1", "same");
  node("same", "s2", "same");
  node("under", "under", "same");
  graph::StaticNodegroup ng = g.nodegroups[0];
  ng.nodegroupid = "same";
  g.nodegroups.push_back(ng);
  edge("e4", "grp", "d1");
  edge("e5", "grp", "d2");
  edge("e6", "root", "same");
  edge("e7", "same", "under");
  for (const char* id : {"w-s1", "w-s2"}) {
    graph::StaticCardsXNodesXWidgets b = (*g.cards_x_nodes_x_widgets)[0];
    b.id = id;
    b.node_id = "same";
    g.cards_x_nodes_x_widgets->push_back(b);
  }
  return g.serialize();
}

constexpr const char* kCardsAndWidgets = R"({"autocreate_card": true, "autocreate_widget": true})";

// Gives the root node its own alias again.
constexpr std::string_view kDropIndices = R"({"RenameNode": {"node_id": "root", "alias": "model"}})";

}  // namespace

TEST(MutationBatchLookups, BatchEqualsOneMutationAtATime) {
  FixedStampClock clock;
  const std::string base = base_with_repeats();
  const std::vector<std::vector<std::string>> cases = {
      // A node renamed, its old alias taken again (the same derived id), then
      // deletions of each; the second deletion takes both nodes of that id.
      {add("a"), rename_node("a", "b"), one("b"), add("a"), rename_node("b", "c"), add("b", "c"), del("c"), del("a"),
       add("c", "model", "One"), rename_node("c", "a")},
      // Children of a deleted node, and an alias freed by a deletion.
      {add("p"), add("q", "p"), add("r", "q", "One"), del("p"), add("q"), rename_node("q", "p"), add("r", "p")},
      // Repeated aliases: the first with the alias is found until it loses it.
      {rename_node("dup", "x"), rename_node("dup", "y"), rename_node("x", "dup"), del("dup"), rename_node("y", "dup"),
       del("dup"), add("dup")},
      // Repeated ids: a reference by id finds the first; a deletion takes
      // every node, edge and binding of that id.
      {rename_node("s2", "t"), del("same"), add("s1", "t"), add("under", "group")},
      // Deletions interleaved with mutations that edit the lists themselves.
      {del("kind"), R"({"DeleteWidget": {"widget_mapping_id": "w-lbl"}})",
       R"({"ChangeNodeType": {"node_id": "label", "datatype": "number"}})", add("k", "group"),
       R"({"DeleteNodegroup": {"nodegroup_id": "grp"}})", add("group"), del("group"),
       R"({"DeleteCard": {"card_id": "card-grp"}})", add("g2"), one("g2")},
      {add("e"), R"({"AddCard": {"nodegroup_id": "x1", "name": {"en": "X"}, "options": {}}})",
       R"({"AddNodegroup": {"nodegroup_id": "x1", "cardinality": "n"}})", del("e"),
       R"({"AddWidgetToCard": {"node_id": "lbl", "widget_id": "W2", "label": "L", "config": {}}})",
       R"({"ChangeNodeType": {"node_id": "label", "datatype": "number"}})"},
      // A binding added to a node, the node deleted and added again without
      // one: its type may change.
      {add("a"), R"({"AddCard": {"nodegroup_id": ")" + gid("node-a") + R"(", "name": {"en": "A"}, "options": {}}})",
       R"({"AddWidgetToCard": {"node_id": ")" + gid("node-a") + R"(", "widget_id": "W", "label": "L", "config": {}}})",
       del("a"), add("a"), R"({"ChangeNodeType": {"node_id": "a", "datatype": "number"}})"},
      // A failure after deletions: the same text either way.
      {add("a"), del("a"), rename_node("label", "a"), del("a"), del("a")},
      {add("a"), add("b"), rename_node("b", "a")},
      {del("group"), one("group")},
      // Additions work out the ids of those that follow from their parents
      // as they stand: here the parent alias comes to name another node
      // (renamed away, then added anew) or none, or is first added later.
      {add("p"), add("c1", "p"), rename_node("p", "p2"), add("p", "p2", "One"), add("c2", "p"), add("c3", "p", "One"),
       del("p2"), add("c4", "p")},
      {add("c1", "later"), add("later"), add("c2", "later", "One"), add("c3", "later")},
      {add("p"), del("p"), add("p", "group", "One"), add("c", "p"), add("d", "p", "One")},
      // Datatypes with no binding, or another widget, among the additions.
      {add_typed("s", "", "semantic"), add_typed("n", "s", "number"), add("t", "n", "One"),
       add_typed("u", "t", "semantic"), add_typed("v", "", "number")},
      // More additions in a row than ids are worked out at once, in a chain.
      {add("n0"), add("n1", "n0"), add("n2", "n1", "One"), add("n3", "n2"), add("n4", "n3"), add("n5", "n4", "One"),
       add("n6", "n5"), add("n7"), add("n8", "n7"), add("n9", "n8"), add("n10"), add("n11", "n10", "One"), add("n12")},
  };
  // With cards and bindings made for new nodes, and without.
  for (std::string_view options : {std::string_view(), std::string_view(kCardsAndWidgets)})
    for (const auto& mutations : cases) {
      std::string batch(kDropIndices);
      for (const std::string& m : mutations) batch += "," + m;
      SCOPED_TRACE(batch);
      SCOPED_TRACE(options);
      graph::StaticGraph step = read_graph(base);
      std::string step_failure;
      for (const std::string& m : mutations) {
        auto r = run(step, std::string(kDropIndices) + "," + m, options);
        if (!r) {
          step_failure = r.error();
          break;
        }
        step = std::move(*r);
      }
      auto whole = run(read_graph(base), batch, options);
      if (!step_failure.empty()) {
        ASSERT_FALSE(whole);
        EXPECT_EQ(whole.error(), step_failure);
        continue;
      }
      ASSERT_TRUE(whole) << whole.error();
      EXPECT_EQ(whole->serialize(), step.serialize());
    }
}

namespace {

// What a lookup must answer for `key`: the positions, ascending, of the
// records not removed that have it.
std::vector<std::size_t> scanned(const std::vector<graph::StaticNode>& list, const std::vector<char>& removed,
                                 std::string_view key) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (!removed[i] && list[i].alias && *list[i].alias == key) out.push_back(i);
  return out;
}

}  // namespace

TEST(MutationBatchLookups, LookupAnswersAsTheScanThroughAddsAndRemovals) {
  // Many keys, some repeated, some records without one; records leave (one
  // at a time, or every record of a key at once) and join in an order that
  // makes entries move within the table as others leave. After each step
  // every key answers as the scan does.
  using Lookup = gm::PositionLookup<graph::StaticNode, &gm::working_keys::node_alias>;
  struct Case {
    std::size_t records;
    std::size_t keys;  // distinct keys among them
    std::size_t step;  // removal order: positions 0, step, 2 step, ... (mod records)
  };
  const Case cases[] = {{40, 40, 7}, {300, 300, 13}, {300, 37, 11}, {1000, 997, 31}, {64, 2, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.records << " records, " << c.keys << " keys");
    std::vector<graph::StaticNode> list;
    list.reserve(2 * c.records);  // the records must not move while indexed
    auto key_of = [&](std::size_t i) { return "k" + std::to_string((i * 7919) % c.keys); };
    for (std::size_t i = 0; i < c.records; ++i) {
      graph::StaticNode n;
      if (i % 9 != 4) n.alias = key_of(i);
      list.push_back(std::move(n));
    }
    std::vector<char> removed(2 * c.records, 0);
    Lookup lookup;
    lookup.build(list, removed);
    auto check = [&] {
      for (std::size_t k = 0; k < c.keys + 2; ++k) {
        const std::string key = "k" + std::to_string(k);
        const auto* p = lookup.find(key);
        const std::vector<std::size_t> want = scanned(list, removed, key);
        std::vector<std::size_t> got;
        if (p) {
          got.push_back(p->first);
          got.insert(got.end(), p->rest.begin(), p->rest.end());
          EXPECT_EQ(*list[p->first].alias, key);
        }
        ASSERT_EQ(got, want) << key;
      }
    };
    check();
    std::size_t at = 0;
    for (std::size_t round = 0; round < c.records; ++round) {
      at = (at + c.step) % c.records;
      if (!removed[at]) {
        lookup.remove(list, at);
        removed[at] = 1;
      }
      if (round % 5 == 2) {
        // A key taken out whole, with every position it has (or none).
        const std::string key = "k" + std::to_string((round * 31) % (c.keys + 1));
        const std::vector<std::size_t> want = scanned(list, removed, key);
        std::vector<std::size_t> taken = {99};  // emptied first
        lookup.take(key, taken);
        ASSERT_EQ(taken, want) << key;
        for (std::size_t i : taken) removed[i] = 1;
      }
      if (round % 3 == 0) {
        // A record joins with a key that may be gone meanwhile.
        graph::StaticNode n;
        n.alias = key_of(round);
        list.push_back(std::move(n));
        lookup.add(list, list.size() - 1);
      }
      if (round % 17 == 0 || round + 1 == c.records) check();
    }
  }
}
