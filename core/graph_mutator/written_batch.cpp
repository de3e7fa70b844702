#include "graph_mutator/written_batch.hpp"

#include <array>
#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "graph/static_graph.hpp"
#include "graph_mutator/engine.hpp"
#include "json/reader.hpp"
#include "json/record.hpp"
#include "util/spare_block.hpp"
#include "util/stack_guard.hpp"

namespace brintel::graph_mutator {

namespace {

using graph::StaticGraph;
// The road taken, the text being where the caller wrote it.
using Outcome = std::expected<BatchRoad, WrittenBatchFailure>;

// The graph's record lists, in the order of their fields.
enum List : unsigned { kNodes, kNodegroups, kEdges, kCards, kBindings, kListCount };
using ListMask = unsigned;
constexpr ListMask kAllLists = (1u << kListCount) - 1;
constexpr ListMask bit(unsigned list) { return 1u << list; }

// For each field of StaticGraph's record, the list it holds, or -1.
const std::vector<int>& list_of_field() {
  static const std::vector<int> lists = [] {
    constexpr std::array<std::string_view, kListCount> keys{"nodes", "nodegroups", "edges", "cards",
                                                            "cards_x_nodes_x_widgets"};
    const json::RecordInfo& info = StaticGraph::json_record();
    std::vector<int> out(info.fields.size(), -1);
    for (unsigned l = 0; l < kListCount; ++l) out[static_cast<std::size_t>(info.lookup(keys[l]))] = static_cast<int>(l);
    return out;
  }();
  return lists;
}

// Where a list's value stands in a text; not present when the text has none.
struct Span {
  std::size_t at = 0;
  std::size_t size = 0;
  bool present = false;
};
using Spans = std::array<Span, kListCount>;

// The last text a batch wrote on this thread, up to spare_cap::kBatchOutput
// bytes with its shell.
struct KeptOutput {
  std::string text;
  // The text with every list's value written "[]": the part of it a batch
  // reads whatever its mutations.
  std::string shell;
  // Where each list's value stands in `text`, in list order (which is the
  // order of the text).
  Spans lists{};
  bool valid = false;
  // A batch is using the kept text: one run from within it on the same
  // thread takes the typed road and leaves the text alone.
  bool busy = false;

  std::size_t held_bytes() const noexcept { return text.capacity() + shell.capacity(); }
};
struct KeptOutputTag;
using Kept = util::ThreadBlock<KeptOutputTag, KeptOutput, util::spare_cap::kBatchOutput>;

// The lists the mutations read or change, as far as can be told before
// they run (from the records each kind's apply step and the WorkingGraph
// lookups it calls reach): a mutation not known to leave a list alone uses
// them all.
ListMask lists_used(const std::vector<GraphMutation>& mutations) {
  ListMask used = 0;
  for (const GraphMutation& m : mutations)
    used |= std::visit(
        [](const auto& p) -> ListMask {
          using P = record_t<std::decay_t<decltype(p)>>;
          // Refused whatever the graph holds.
          if constexpr (std::is_same_v<P, CreateGraphParams>) return 0;
          // Removes one of the graph's own function bindings.
          else if constexpr (std::is_same_v<P, DeleteFunctionParams>)
            return 0;
          // Renames the graph, its root and its top node.
          else if constexpr (std::is_same_v<P, RenameGraphParams>)
            return bit(kNodes);
          // Edit the node they name.
          else if constexpr (std::is_same_v<P, UpdateNodeParams> || std::is_same_v<P, RenameNodeParams> ||
                             std::is_same_v<P, ConceptChangeCollectionParams>)
            return bit(kNodes);
          // The node's type, refused while a widget binding names it.
          else if constexpr (std::is_same_v<P, ChangeNodeTypeParams>)
            return bit(kNodes) | bit(kBindings);
          // The cardinality of the nodegroup the node groups.
          else if constexpr (std::is_same_v<P, ChangeCardinalityParams>)
            return bit(kNodes) | bit(kNodegroups);
          // A card and its widget bindings; one widget binding.
          else if constexpr (std::is_same_v<P, DeleteCardParams>)
            return bit(kCards) | bit(kBindings);
          else if constexpr (std::is_same_v<P, DeleteWidgetParams>)
            return bit(kBindings);
          else
            return kAllLists;
        },
        m.params);
  return used;
}

// Appends `graph` as write_record writes it, except that each list in
// `copied` is copied from the text of `from`; notes in `spans` where each
// list's value stands in what was appended.
void write_graph(std::string& out, const StaticGraph& graph, ListMask copied, const KeptOutput* from, Spans& spans) {
  const std::vector<int>& lists = list_of_field();
  const std::size_t at = out.size();
  json::write_record_members(out, StaticGraph::json_record(),
                             [&](std::size_t i, const json::FieldInfo& f, const json::MemberKey& key) {
                               const int list = lists[i];
                               Span* span = list >= 0 ? &spans[static_cast<std::size_t>(list)] : nullptr;
                               if (span) *span = {};
                               if (span && (copied & bit(static_cast<unsigned>(list)))) {
                                 const Span& source = from->lists[static_cast<std::size_t>(list)];
                                 if (!source.present) return;
                                 out.append(key.text);
                                 *span = Span{out.size() - at, source.size, true};
                                 out.append(from->text, source.at, source.size);
                                 return;
                               }
                               if (f.write == json::WritePolicy::OmitWhenAbsent && f.is_absent(&graph)) return;
                               const std::size_t value_at = out.size() + key.text.size();
                               f.write_member(out, key, &graph);
                               if (span) *span = Span{value_at - at, out.size() - value_at, true};
                             });
}

// Makes `written` (with its lists where `spans` says) the thread's kept
// text by trading buffers with it, unless the kept text and its shell would
// then hold more than the kept room. Answers where the text stands.
std::string_view adopt(KeptOutput& k, std::string& written, const Spans& spans) {
  k.valid = false;
  std::swap(k.text, written);
  const std::string_view text = k.text;
  k.shell.clear();
  std::size_t from = 0;
  for (const Span& s : spans) {
    if (!s.present) continue;
    k.shell.append(text.substr(from, s.at - from));
    k.shell.append("[]");
    from = s.at + s.size;
  }
  k.shell.append(text.substr(from));
  if (k.held_bytes() > util::spare_cap::kBatchOutput) {
    std::swap(k.text, written);
    return written;
  }
  k.lists = spans;
  k.valid = true;
  return k.text;
}

[[nodiscard]] Outcome failed(std::string message) {
  return std::unexpected(WrittenBatchFailure{WrittenBatchFailure::Step::batch, std::move(message)});
}

// A batch's result written (the lists in `copied` from `from`), its list
// room then kept for the thread's next batch.
[[nodiscard]] Outcome write_result(std::string& out, GraphResult& result, ListMask copied, const KeptOutput* from,
                                   Spans& spans) {
  if (!result) return failed(std::move(result.error()));
  Outcome written = copied ? BatchRoad::kept : BatchRoad::typed;
  try {
    write_graph(out, *result, copied, from, spans);
  } catch (const util::StackExhausted& e) {
    written = std::unexpected(WrittenBatchFailure{WrittenBatchFailure::Step::write, e.what()});
  }
  keep_list_room(*result);
  return written;
}

// The typed road: the graph read whole, the batch (of the request already
// read, when given), the result written.
[[nodiscard]] Outcome typed(std::string_view graph_json, std::string_view mutations_json, std::string& out,
                            Spans& spans, std::optional<MutationRequest> request = std::nullopt) {
  auto graph = read_batch_graph(graph_json);
  if (!graph) return failed(std::move(graph.error()));
  GraphResult result =
      request
          ? apply_batch_request(std::move(*graph), std::move(*request), nullptr, ResultIndices::skip)
          : apply_mutations_from_json_with_extensions(std::move(*graph), mutations_json, nullptr, ResultIndices::skip);
  return write_result(out, result, 0, nullptr, spans);
}

// A list of records read from its value's text into `list`.
template <class T>
[[nodiscard]] bool read_list(std::string_view text, std::vector<T>& list) {
  return json::guard([&] {
           json::Reader r(text);
           json::Codec<std::vector<T>>::read_into(r, list);
           r.finish();
         })
      .has_value();
}

// The graph of the kept text with only the lists in `used` read: its shell,
// then those lists from their spans.
[[nodiscard]] std::optional<StaticGraph> read_kept(const KeptOutput& k, ListMask used) {
  auto graph = read_batch_graph(k.shell);
  if (!graph) return std::nullopt;
  StaticGraph& g = *graph;
  auto span = [&](unsigned list) {
    const Span& s = k.lists[list];
    return std::string_view(k.text).substr(s.at, s.size);
  };
  bool read = true;
  if (used & bit(kNodes)) read = read && read_list(span(kNodes), g.nodes);
  if (used & bit(kNodegroups)) read = read && read_list(span(kNodegroups), g.nodegroups);
  if (used & bit(kEdges)) read = read && read_list(span(kEdges), g.edges);
  if ((used & bit(kCards)) && g.cards) read = read && read_list(span(kCards), *g.cards);
  if ((used & bit(kBindings)) && g.cards_x_nodes_x_widgets)
    read = read && read_list(span(kBindings), *g.cards_x_nodes_x_widgets);
  if (!read) {
    keep_list_room(g);
    return std::nullopt;
  }
  if (used & bit(kNodes)) g.build_alias_index();
  return std::move(*graph);
}

// The batch on the kept text, given back: the lists its mutations leave
// alone copied from the kept text, the rest read from it.
[[nodiscard]] Outcome from_kept(const KeptOutput& k, std::string_view mutations_json, std::string& out, Spans& spans) {
  auto request = read_batch_request(mutations_json);
  if (!request) return failed("Failed to parse mutations JSON: " + request.error());
  const ListMask used = lists_used(request->mutations);
  std::optional<StaticGraph> graph;
  if (used != kAllLists) graph = read_kept(k, used);
  if (!graph) return typed(k.text, mutations_json, out, spans, std::move(*request));
  GraphResult result = apply_batch_request(std::move(*graph), std::move(*request), nullptr, ResultIndices::skip);
  return write_result(out, result, kAllLists & ~used, &k, spans);
}

}  // namespace

std::expected<WrittenBatch, WrittenBatchFailure> write_batch_from_json(std::string_view graph_json,
                                                                       std::string_view mutations_json,
                                                                       std::string& scratch) {
  KeptOutput& k = Kept::get();
  Spans spans{};
  scratch.clear();
  if (k.busy) {
    Outcome written = typed(graph_json, mutations_json, scratch, spans);
    if (!written) return std::unexpected(std::move(written.error()));
    return WrittenBatch{scratch, *written};
  }
  struct Busy {
    KeptOutput& k;
    explicit Busy(KeptOutput& kept) : k(kept) { k.busy = true; }
    ~Busy() {
      k.busy = false;
      Kept::hold_to_cap(k);
    }
  } busy(k);
  Outcome written = is_kept_batch_text(graph_json) ? from_kept(k, mutations_json, scratch, spans)
                                                   : typed(graph_json, mutations_json, scratch, spans);
  // A failed batch leaves the kept text as it was.
  if (!written) return std::unexpected(std::move(written.error()));
  return WrittenBatch{adopt(k, scratch, spans), *written};
}

std::expected<WrittenBatch, WrittenBatchFailure> write_batch_from_json_typed(std::string_view graph_json,
                                                                             std::string_view mutations_json,
                                                                             std::string& out) {
  Spans spans{};
  const std::size_t at = out.size();
  Outcome written = typed(graph_json, mutations_json, out, spans);
  if (!written) return std::unexpected(std::move(written.error()));
  return WrittenBatch{std::string_view(out).substr(at), *written};
}

bool is_kept_batch_text(std::string_view text) noexcept {
  const KeptOutput& k = Kept::get();
  return k.valid && text.size() == k.text.size() && std::memcmp(text.data(), k.text.data(), text.size()) == 0;
}

void forget_written_batch() noexcept { Kept::get().valid = false; }

}  // namespace brintel::graph_mutator
