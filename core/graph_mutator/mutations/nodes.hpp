// The mutations of a graph's nodes, nodegroups and edges, each with its
// parameter record (read from JSON; its row in nodes.cpp) and its apply step:
//
// - additions: AddNode (with, as needed, its nodegroup, an automatic card,
//   the edge from its parent and an automatic widget binding), AddNodegroup
//   and AddEdge. Every id they make is derived from the graph's id and the
//   parameters, so one batch always gives the same records.
// - edits of one existing node, or its nodegroup, in place: UpdateNode,
//   ChangeNodeType, ChangeCardinality, RenameNode and ConceptChangeCollection.
//   Each names its node by alias, else by id; the edges, bindings and cards
//   around it, and the graph's separate root record, stay as they are.
// - removals of a branch: DeleteNode takes a node and every node below it
//   along edges, DeleteNodegroup a nodegroup with every nodegroup below it and
//   their nodes; each with the nodegroups, cards, widget bindings and edges
//   that belong to them. Top nodes are never removed.
// Every check runs before anything changes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "graph_mutator/errors.hpp"
#include "graph_mutator/mutations/options.hpp"
#include "graph_mutator/working_graph.hpp"
#include "json/record.hpp"

namespace brintel::graph_mutator {

struct NodeOptions {
  std::optional<bool> exportable;
  std::optional<std::string> fieldname;
  std::optional<bool> hascustomalias;
  std::optional<bool> is_collector;
  std::optional<bool> isrequired;
  std::optional<bool> issearchable;
  std::optional<bool> istopnode;
  std::optional<std::int32_t> sortorder;

  static const json::RecordInfo& json_record();
  bool operator==(const NodeOptions&) const = default;
};

struct AddNodeParams {
  static constexpr std::string_view kMutationName = "AddNode";
  static constexpr RecordRoom kRoom{.nodes = 1, .nodegroups = 1, .edges = 1, .cards = 1, .bindings = 1};
  std::optional<InlineText> parent_alias;  // none: the graph's root node
  InlineText alias;
  InlineText name;
  Cardinality cardinality = Cardinality::One;
  InlineText datatype;
  InlineText ontology_class;
  InlineText parent_property;
  std::optional<std::string> description;
  std::optional<json::Value> config;
  NodeOptions options;

  static const json::RecordInfo& json_record();
  bool operator==(const AddNodeParams&) const = default;
};

struct AddNodegroupParams {
  static constexpr std::string_view kMutationName = "AddNodegroup";
  static constexpr RecordRoom kRoom{.nodegroups = 1, .cards = 1};
  std::optional<std::string> parent_alias;
  std::string nodegroup_id;
  Cardinality cardinality = Cardinality::N;

  static const json::RecordInfo& json_record();
  bool operator==(const AddNodegroupParams&) const = default;
};

struct AddEdgeParams {
  static constexpr std::string_view kMutationName = "AddEdge";
  static constexpr RecordRoom kRoom{.edges = 1};
  std::string from_node_id;
  std::string to_node_id;
  std::string ontology_property;
  std::optional<std::string> name;
  std::optional<std::string> description;

  static const json::RecordInfo& json_record();
  bool operator==(const AddEdgeParams&) const = default;
};

// New values of a node's flags; none leaves a flag as it is.
struct UpdateNodeOptions {
  std::optional<bool> exportable;
  std::optional<std::string> fieldname;
  std::optional<bool> isrequired;
  std::optional<bool> issearchable;
  std::optional<std::int32_t> sortorder;

  static const json::RecordInfo& json_record();
  bool operator==(const UpdateNodeOptions&) const = default;
};

struct UpdateNodeParams {
  static constexpr std::string_view kMutationName = "UpdateNode";
  std::string node_id;  // alias or node id
  std::optional<std::string> name;
  std::optional<std::string> ontology_class;
  std::optional<std::string> parent_property;
  std::optional<std::string> description;
  std::optional<json::Value> config;
  UpdateNodeOptions options;

  static const json::RecordInfo& json_record();
  bool operator==(const UpdateNodeParams&) const = default;
};

struct ChangeNodeTypeParams {
  static constexpr std::string_view kMutationName = "ChangeNodeType";
  std::string node_id;
  std::string datatype;
  std::optional<std::string> name;
  std::optional<std::string> ontology_class;
  std::optional<std::string> parent_property;
  std::optional<std::string> description;
  std::optional<json::Value> config;
  UpdateNodeOptions options;

  static const json::RecordInfo& json_record();
  bool operator==(const ChangeNodeTypeParams&) const = default;
};

struct ChangeCardinalityParams {
  static constexpr std::string_view kMutationName = "ChangeCardinality";
  InlineText node_id;
  Cardinality cardinality = Cardinality::N;

  static const json::RecordInfo& json_record();
  bool operator==(const ChangeCardinalityParams&) const = default;
};

struct RenameNodeParams {
  static constexpr std::string_view kMutationName = "RenameNode";
  InlineText node_id;
  std::optional<InlineText> alias;
  std::optional<InlineText> name;
  std::optional<std::string> description;

  static const json::RecordInfo& json_record();
  bool operator==(const RenameNodeParams&) const = default;
};

struct DeleteNodeParams {
  static constexpr std::string_view kMutationName = "DeleteNode";
  InlineText node_id;

  static const json::RecordInfo& json_record();
  bool operator==(const DeleteNodeParams&) const = default;
};

struct DeleteNodegroupParams {
  static constexpr std::string_view kMutationName = "DeleteNodegroup";
  std::string nodegroup_id;

  static const json::RecordInfo& json_record();
  bool operator==(const DeleteNodegroupParams&) const = default;
};

struct ConceptChangeCollectionParams {
  static constexpr std::string_view kMutationName = "ConceptChangeCollection";
  std::string node_id;
  std::string collection_id;

  static const json::RecordInfo& json_record();
  bool operator==(const ConceptChangeCollectionParams&) const = default;
};

// The ids a batch's node additions make (node, edge, card, binding), worked
// out ahead in runs of up to eight side by side: an addition that needs ids
// it has not got works out those of the next few additions with its own, as
// far as they can be told then, and each addition remembers what was worked
// out for it, with what it depended on (its parent's id, its widget's id),
// so that nothing is worked out twice and a guess that turns out wrong only
// costs a lane. One per batch; it views the batch's additions, which must
// stay where they are, unapplied, until their turn.
class AdditionIds {
 public:
  AdditionIds() = default;
  explicit AdditionIds(std::span<const AddNodeParams* const> additions) : additions_(additions) {}
  AdditionIds(const AdditionIds&) = delete;
  AdditionIds& operator=(const AdditionIds&) = delete;

  // What is known of one addition's ids; each `has_` says its id stands.
  struct Ids {
    std::size_t addition = static_cast<std::size_t>(-1);
    std::uint64_t group = 0;  // WorkingGraph::id_group() when worked out
    bool has_node = false, has_edge = false, has_card = false, has_binding = false;
    InlineText node_id;
    InlineText parent_id, edge_id;  // the edge's id from that parent
    InlineText card_id;
    InlineText widget_id, binding_id;  // the binding's id with that widget
  };
  // The ids known for addition `addition` (its place among the batch's
  // additions), in the current id group; none when it has no place.
  Ids& of(std::size_t addition, std::uint64_t group);

  // Queues the id of the key made of `parts` for the next run; `flag` is set
  // when the id is put in `out`. False when the run is full (nothing queued).
  bool queue(std::initializer_list<std::string_view> parts, InlineText& out, bool& flag);
  bool full() const { return queued_ == kLanes; }
  // Queues what can be told now of the ids of the next additions after
  // `addition`, as far as the run has room; `datatype` and `widget_id`:
  // the widget of the adding one, for those of the same datatype.
  void queue_ahead(WorkingGraph& working, std::size_t addition, std::uint64_t group, const MutatorOptions& options,
                   std::string_view datatype, std::string_view widget_id);
  // Works out the queued ids side by side.
  void run(WorkingGraph& working);

 private:
  static constexpr std::size_t kLanes = 8;
  // How many of the additions after an addition it looks at.
  static constexpr std::size_t kAhead = 4;
  std::span<const AddNodeParams* const> additions_;
  Ids ids_[kAhead + 2];
  // The run: each key's place in keys_, and where its id goes.
  std::string keys_;
  std::size_t starts_[kLanes + 1] = {};
  InlineText* outs_[kLanes] = {};
  bool* flags_[kLanes] = {};
  std::size_t queued_ = 0;
};

// ---- additions ----
[[nodiscard]] MutationResult apply(WorkingGraph& working, AddNodeParams params, const MutationContext& context);
[[nodiscard]] MutationResult apply(WorkingGraph& working, AddNodegroupParams params, const MutationContext& context);
// The node ids are taken as given, unchecked. Cannot fail.
[[nodiscard]] MutationResult apply(WorkingGraph& working, AddEdgeParams params, const MutationContext& context);

// ---- edits ----
// `lists_used` (graph_mutator/written_batch.cpp) names the record lists each
// edit below reads or changes: keep it in step with these apply steps.
[[nodiscard]] MutationResult apply(WorkingGraph& working, UpdateNodeParams params, const MutationContext& context);
// Refused while a widget binding refers to the node.
[[nodiscard]] MutationResult apply(WorkingGraph& working, ChangeNodeTypeParams params, const MutationContext& context);
// Only the nodegroup's grouping node may change its cardinality.
[[nodiscard]] MutationResult apply(WorkingGraph& working, const ChangeCardinalityParams& params,
                                   const MutationContext& context);
[[nodiscard]] MutationResult apply(WorkingGraph& working, RenameNodeParams params, const MutationContext& context);
// Points a concept or concept-list node at another collection.
[[nodiscard]] MutationResult apply(WorkingGraph& working, const ConceptChangeCollectionParams& params,
                                   const MutationContext& context);

// ---- removals ----
// The node by alias, else by id. Nodegroups go with it only where a removed
// node is their grouping node (its id is the nodegroup's id).
[[nodiscard]] MutationResult apply(WorkingGraph& working, const DeleteNodeParams& params,
                                   const MutationContext& context);
[[nodiscard]] MutationResult apply(WorkingGraph& working, const DeleteNodegroupParams& params,
                                   const MutationContext& context);

}  // namespace brintel::graph_mutator
