#include "graph/static_graph.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "json/record_macros.hpp"

namespace brintel::graph {

namespace {

// The room for the card and binding lists of the graph being read for a
// batch on this thread (see load), or null.
thread_local GraphListRoom* t_list_room = nullptr;

// An optional list of records, read as Codec<std::optional<std::vector<T>>>
// reads it, into the room kept for it when a batch's graph is being read.
template <class T, std::vector<T> GraphListRoom::* Room>
struct RoomListCodec : json::Codec<std::optional<std::vector<T>>> {
  static void read_into(json::Reader& r, std::optional<std::vector<T>>& out) {
    if (r.peek_ws() == 'n') {
      r.bump();
      r.read_ident("ull");
      out.reset();
      return;
    }
    GraphListRoom* room = t_list_room;
    json::Codec<std::vector<T>>::read_into(r, out.emplace(room ? std::move(room->*Room) : std::vector<T>()));
  }
};
using CardListCodec = RoomListCodec<StaticCard, &GraphListRoom::cards>;
using BindingListCodec = RoomListCodec<StaticCardsXNodesXWidgets, &GraphListRoom::bindings>;

}  // namespace

BRINTEL_RECORD(StaticGraph, BRINTEL_FIELD(graphid), BRINTEL_FIELD(name), BRINTEL_DEFAULTED(author),
               BRINTEL_DEFAULTED(subtitle), BRINTEL_DEFAULTED(description), BRINTEL_FIELD(nodes),
               BRINTEL_DEFAULTED(nodegroups), BRINTEL_DEFAULTED(edges), BRINTEL_FIELD(root), BRINTEL_DEFAULTED(version),
               BRINTEL_DEFAULTED(iconclass), BRINTEL_DEFAULTED(color), BRINTEL_DEFAULTED(isresource),
               BRINTEL_DEFAULTED(slug), BRINTEL_DEFAULTED(is_editable), BRINTEL_DEFAULTED(ontology_id),
               BRINTEL_DEFAULTED(template_id), BRINTEL_DEFAULTED(deploymentdate), BRINTEL_DEFAULTED(deploymentfile),
               BRINTEL_DEFAULTED(jsonldcontext), BRINTEL_DEFAULTED(config),
               BRINTEL_DEFAULTED(relatable_resource_model_ids), BRINTEL_DEFAULTED(publication),
               BRINTEL_DEFAULTED(resource_2_resource_constraints), BRINTEL_FIELD(source_identifier_id, kDefaultOmit),
               BRINTEL_FIELD(is_active, kDefaultOmit), BRINTEL_FIELD(has_unpublished_changes, kDefaultOmit),
               BRINTEL_FIELD(is_copy_immutable, kDefaultOmit), BRINTEL_FIELD(resource_instance_lifecycle, kDefaultOmit),
               BRINTEL_FIELD(spatial_views, kDefaultOmit), BRINTEL_FIELD(group_permissions, kDefaultOmit),
               BRINTEL_FIELD(user_permissions, kDefaultOmit), BRINTEL_CODEC(cards, CardListCodec, kDefaultOmit),
               BRINTEL_CODEC(cards_x_nodes_x_widgets, BindingListCodec, kDefaultOmit),
               BRINTEL_FIELD(functions_x_graphs, kDefaultOmit))

BRINTEL_RECORD(GraphWrapper, BRINTEL_FIELD(graph))

namespace {

// Marks that a key was present; its value is skipped like an unknown key's.
struct PresenceCodec {
  static bool read(json::Reader& r) {
    r.skip_value();
    return true;
  }
  static bool read(const json::Value&) { return true; }
  static void write(std::string& out, bool b) { out.append(b ? "true" : "false"); }
  static json::Value to_value(bool b) { return json::Value(b); }
};

// The "graph" list of an export, read where its graphs go: the first
// straight into `first` (made by the caller where it will stay), any later
// one read all the same (its faults are reported) and dropped. Reads what
// the list of graphs of GraphWrapper reads, with the same messages.
struct FirstGraph {
  StaticGraph* first = nullptr;
  bool found = false;

  void read(json::Reader& r) {
    if (r.peek_ws() != '[') r.invalid_type("a sequence");
    r.for_each_element([&] {
      if (!found) {
        json::read_record(r, StaticGraph::json_record(), first);
        found = true;
      } else {
        const auto rest = std::make_unique<StaticGraph>();
        json::read_record(r, StaticGraph::json_record(), rest.get());
      }
    });
  }
};

// The field "graph" of an envelope record E (which is only ever read from text).
template <class E>
json::FieldInfo graph_list_field() {
  json::FieldInfo f;
  f.key = "graph";
  f.read_text = [](json::Reader& r, void* o) { static_cast<E*>(o)->graph.read(r); };
  return f;
}

// GraphWrapper, read into a graph made by the caller.
struct EnvelopeInto {
  FirstGraph graph;

  static const json::RecordInfo& json_record();
};
BRINTEL_RECORD_AS(EnvelopeInto, "GraphWrapper", graph_list_field<EnvelopeInto>())

// An envelope read that also notes whether the object has a "graphid" key.
// When it succeeds and there is none, reading the text as a graph must fail
// (that key is required), so the envelope's result is the final one and the
// vain first read of a whole export can be spared.
struct EnvelopeProbe {
  FirstGraph graph;
  bool has_graphid = false;

  static const json::RecordInfo& json_record();
};
BRINTEL_RECORD_AS(EnvelopeProbe, "GraphWrapper", graph_list_field<EnvelopeProbe>(),
                  BRINTEL_KEYED_CODEC(has_graphid, "graphid", PresenceCodec, kDefault))

// Whether the text is an object with a "graph" key among the members before
// the first key that a graph record has, as in exports: "graph" usually comes
// first, but data packages may put others (such as "business_data") before
// it. The members passed over are only skipped, and a plain graph stops the
// walk at its first key, so the walk costs little either way.
bool looks_like_envelope(std::string_view s) {
  const json::RecordInfo& graph_record = StaticGraph::json_record();
  auto walk = json::guard([&] {
    json::Reader r(s);
    if (r.peek_ws() != '{') return false;
    r.bump();
    std::string scratch;
    for (;;) {
      if (r.peek_ws() != '"') return false;
      const std::string_view key = r.read_string(scratch);
      if (key == "graph") return true;
      if (graph_record.lookup(key) >= 0) return false;
      r.expect_colon();
      r.skip_value();
      if (r.peek_ws() != ',') return false;
      r.bump();
    }
  });
  return walk && *walk;
}

// Where a loaded graph is put: a plain StaticGraph, or one made in a shared
// block (so that the registry keeps it where it was made). Each graph is
// read in place, and the result is returned without a move.
struct PlainGraph {
  using Out = StaticGraph;
  [[nodiscard]] static json::Result<Out> fresh() { return json::Result<Out>(std::in_place); }
  static StaticGraph& graph(Out& o) { return o; }
};
struct SharedGraph {
  using Out = std::shared_ptr<StaticGraph>;
  [[nodiscard]] static json::Result<Out> fresh() { return std::make_shared<StaticGraph>(); }
  static StaticGraph& graph(Out& o) { return *o; }
};

// Reads an envelope record E into the graph of `out` (a fresh one). False
// when the text is no such envelope, which leaves part of a graph in `out`.
// Otherwise `out` is the loaded graph, or the error of an empty envelope.
template <class E, class Place>
[[nodiscard]] bool envelope_into(std::string_view json_str, json::Result<typename Place::Out>& out,
                                 std::string* error) {
  E envelope;
  envelope.graph.first = &Place::graph(*out);
  auto read = json::from_text_into(json_str, envelope);
  if (!read) {
    if (error) *error = std::move(read.error());
    return false;
  }
  if constexpr (requires { envelope.has_graphid; })
    if (envelope.has_graphid) return false;
  if (!envelope.graph.found) out = std::unexpected(std::string("No graphs found in JSON"));
  return true;
}

// A plain graph first, read where it will stay; when that fails its message
// is dropped and the text is read again as an envelope, whose message is the
// one reported.
template <class Place>
void graph_or_envelope(std::string_view json_str, json::Result<typename Place::Out>& out) {
  if (json::from_text_into(json_str, Place::graph(*out))) return;
  out = Place::fresh();
  std::string error;
  if (!envelope_into<EnvelopeInto, Place>(json_str, out, &error))
    out = std::unexpected("Failed to parse JSON: " + error);
}

template <class Place>
[[nodiscard]] json::Result<typename Place::Out> load(std::string_view json_str, GraphListRoom* room = nullptr) {
  json::Result<typename Place::Out> out = Place::fresh();
  if (room) {
    StaticGraph& g = Place::graph(*out);
    g.nodes = std::move(room->nodes);
    g.nodegroups = std::move(room->nodegroups);
    g.edges = std::move(room->edges);
    g.nodes.clear();
    g.nodegroups.clear();
    g.edges.clear();
  }
  // The card and binding lists of the first graph read take their room.
  struct ListRoom {
    GraphListRoom* outer = std::exchange(t_list_room, nullptr);
    ~ListRoom() { t_list_room = outer; }
  } list_room;
  t_list_room = room;
  bool read = false;
  if (looks_like_envelope(json_str)) {
    read = envelope_into<EnvelopeProbe, Place>(json_str, out, nullptr);
    if (!read) out = Place::fresh();
  }
  if (!read) graph_or_envelope<Place>(json_str, out);
  if (out) {
    if (room)
      Place::graph(*out).build_alias_index();
    else
      Place::graph(*out).build_indices();
  }
  return out;
}

}  // namespace

json::Result<StaticGraph> StaticGraph::from_json_string(std::string_view json_str) {
  return load<PlainGraph>(json_str);
}

json::Result<StaticGraph> StaticGraph::from_json_string(std::string_view json_str, GraphListRoom room) {
  return load<PlainGraph>(json_str, &room);
}

json::Result<std::shared_ptr<StaticGraph>> StaticGraph::shared_from_json_string(std::string_view json_str) {
  return load<SharedGraph>(json_str);
}

std::string StaticGraph::serialize() const { return json::to_text(*this); }
json::Value StaticGraph::serialize_value() const { return json::to_value(*this); }
void StaticGraph::write_pretty(std::string& out) const { json::write_pretty_to(out, *this); }

// ---- indices ----

// The alias handles of a graph, made once, on first use. The copies of the
// nodes live in one shared block; each handle points at its node and keeps
// the block alive. A failed make publishes nothing, so a later call tries
// again.
class AliasArc {
 public:
  const TextMap<NodeHandle>& get(std::span<const StaticNode> nodes) {
    if (const TextMap<NodeHandle>* made = ready_.load(std::memory_order_acquire)) return *made;
    std::lock_guard lock(mutex_);
    if (const TextMap<NodeHandle>* made = ready_.load(std::memory_order_relaxed)) return *made;
    map_ = make(nodes);
    ready_.store(&map_, std::memory_order_release);
    return map_;
  }

 private:
  static TextMap<NodeHandle> make(std::span<const StaticNode> nodes) {
    // Of two nodes with one alias the later wins; only winners are copied.
    const util::PositionMap<StaticNode, index_keys::NodeAlias> by_alias(nodes);
    auto winner = [&](std::size_t i) {
      const std::optional<std::string_view> alias = index_keys::NodeAlias{}(nodes[i]);
      return alias && by_alias.find(nodes, *alias) == i;
    };
    auto block = std::make_shared<std::vector<StaticNode>>();
    block->reserve(by_alias.size());
    for (std::size_t i = 0; i < nodes.size(); ++i)
      if (winner(i)) block->push_back(nodes[i]);
    TextMap<NodeHandle> map;
    map.reserve(block->size());
    for (const StaticNode& n : *block) map.emplace(*n.alias, NodeHandle(block, &n));
    return map;
  }

  std::mutex mutex_;
  std::atomic<const TextMap<NodeHandle>*> ready_{nullptr};
  TextMap<NodeHandle> map_;
};

void StaticGraph::build_indices() {
  util::PositionMap<StaticNode, index_keys::NodeId> by_id(nodes);
  util::PositionMap<StaticNode, index_keys::NodeAlias> by_alias(nodes);
  util::GroupMap<StaticEdge, index_keys::EdgeDomain> children(edges);
  util::GroupMap<StaticNode, index_keys::NodeNodegroup> by_nodegroup(nodes);
  util::PositionMap<StaticNodegroup, index_keys::NodegroupId> ng_by_id(nodegroups);
  auto arc = std::make_shared<AliasArc>();

  node_by_id_ = std::move(by_id);
  node_by_alias_ = std::move(by_alias);
  edges_map_ = std::move(children);
  nodes_by_nodegroup_ = std::move(by_nodegroup);
  nodegroup_by_id_ = std::move(ng_by_id);
  nodes_by_alias_arc_ = std::move(arc);
}

void StaticGraph::build_alias_index() {
  invalidate_indices();
  node_by_alias_.emplace(nodes);
}

void StaticGraph::invalidate_indices() {
  node_by_id_.reset();
  node_by_alias_.reset();
  edges_map_.reset();
  nodes_by_nodegroup_.reset();
  nodegroup_by_id_.reset();
  nodes_by_alias_arc_.reset();
}

const TextMap<NodeHandle>* StaticGraph::nodes_by_alias_arc() const {
  return nodes_by_alias_arc_ ? &nodes_by_alias_arc_->get(nodes) : nullptr;
}

// ---- lookups ----

const StaticNode* StaticGraph::get_node_by_alias(std::string_view alias) const {
  const std::optional<NodeByAliasIndex> index = node_by_alias();
  return index ? index->element(alias) : nullptr;
}

const StaticNode* StaticGraph::find_node_by_alias(std::string_view alias) const {
  if (const StaticNode* n = get_node_by_alias(alias)) return n;
  for (const StaticNode& n : nodes)
    if (n.alias && *n.alias == alias) return &n;
  return nullptr;
}

const StaticNodegroup* StaticGraph::get_nodegroup_by_id(std::string_view nodegroup_id) const {
  const std::optional<NodegroupByIdIndex> index = nodegroup_by_id();
  return index ? index->element(nodegroup_id) : nullptr;
}

std::vector<const StaticNode*> StaticGraph::get_nodes_in_nodegroup(std::string_view nodegroup_id) const {
  std::vector<const StaticNode*> out;
  const std::optional<NodesByNodegroupIndex> index = nodes_by_nodegroup();
  if (!index) return out;
  if (const std::optional<NodesByNodegroupIndex::Group> group = index->find(nodegroup_id))
    for (std::size_t i : *group) out.push_back(&nodes[i]);
  return out;
}

std::optional<ChildIdList> StaticGraph::get_child_ids(std::string_view node_id) const {
  const std::optional<EdgesMapIndex> index = edges_map();
  if (!index) return std::nullopt;
  return index->find(node_id);
}

const StaticCard* StaticGraph::find_card_by_nodegroup(std::string_view nodegroup_id) const {
  if (!cards) return nullptr;
  for (const StaticCard& c : *cards)
    if (c.nodegroup_id == nodegroup_id) return &c;
  return nullptr;
}

std::optional<std::string> StaticGraph::get_model_class_name() const {
  std::string s = name.to_string_default();
  if (s.empty()) return std::nullopt;
  return s;
}

// ---- appends ----

void StaticGraph::push_node(StaticNode&& node) {
  nodes.push_back(std::move(node));
  invalidate_indices();
}

void StaticGraph::push_edge(StaticEdge&& edge) {
  edges.push_back(std::move(edge));
  edges_map_.reset();
}

void StaticGraph::push_nodegroup(StaticNodegroup&& nodegroup) {
  nodegroups.push_back(std::move(nodegroup));
  nodegroup_by_id_.reset();
}

void StaticGraph::push_card(StaticCard&& card) {
  if (!cards) cards.emplace();
  cards->push_back(std::move(card));
}

void StaticGraph::push_card_x_node_x_widget(StaticCardsXNodesXWidgets&& binding) {
  if (!cards_x_nodes_x_widgets) cards_x_nodes_x_widgets.emplace();
  cards_x_nodes_x_widgets->push_back(std::move(binding));
}

StaticGraph StaticGraph::deep_clone() const {
  StaticGraph g = *this;
  g.build_indices();
  return g;
}

}  // namespace brintel::graph
