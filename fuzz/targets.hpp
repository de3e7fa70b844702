// The fuzz targets: each reads one input and answers an empty text, or what
// went wrong when the reader accepted the input but broke one of its promises
// (its output does not read back to the same thing). Crashes, leaks and
// undefined behaviour are caught by the sanitizers around the call.
//
// The libFuzzer executables (fuzz/main.cpp, through targets.cpp) and the
// replay of saved inputs in the core tests (fuzz/regressions/<target>/) both
// reach a target through kTargets.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "corpus_graphs.hpp"
#include "graph/static_graph.hpp"
#include "graph_mutator/engine.hpp"
#include "graph_mutator/instructions/csv_instructions.hpp"
#include "graph_mutator/instructions/graph_building.hpp"
#include "graph_mutator/publication.hpp"
#include "graph_mutator/written_batch.hpp"
#include "json/reader.hpp"
#include "json/record.hpp"
#include "json/value_tape.hpp"
#include "json/writer.hpp"
#include "label_resolution/label_resolution.hpp"
#include "resources/conversion/batch_conversion.hpp"
#include "resources/conversion/tiles_to_tree.hpp"
#include "resources/conversion/tree_to_tiles.hpp"
#include "resources/registry/stored_resource.hpp"
#include "skos/reader.hpp"
#include "skos/writer.hpp"
#include "type_coercion/type_coercion.hpp"

namespace brintel::fuzz {

// JSON text: what reads also writes, compact and pretty, and reads back equal.
// A list text's elements, where the batches' scan finds them
// (array_elements, which reads no value), are the list's elements, each
// element text reading as its element.
inline std::string json_reader(std::string_view input) {
  const std::optional<std::vector<std::string_view>> elements = resources::array_elements(input);
  auto value = json::parse(input);
  if (!value) return {};
  if (elements) {
    const auto* list = value->as_array();
    if (!list) return "the batch scan found elements in a text that reads as no list";
    if (elements->size() != list->size())
      return "the batch scan found " + std::to_string(elements->size()) + " elements in a list of " +
             std::to_string(list->size());
    for (std::size_t i = 0; i < list->size(); ++i) {
      auto element = json::parse((*elements)[i]);
      if (!element || !(*element == (*list)[i]))
        return "the batch scan's element " + std::to_string(i) +
               " does not read as the list's: " + std::string((*elements)[i].substr(0, 200));
    }
  }
  const std::string compact = json::to_string(*value);
  auto back = json::parse(compact);
  if (!back) return "compact output does not read back: " + back.error();
  if (!(*back == *value)) return "compact round trip changed the value";
  if (json::to_string(*back) != compact) return "compact output is not stable";
  auto pretty = json::parse(json::to_pretty_string(*value));
  if (!pretty) return "pretty output does not read back: " + pretty.error();
  if (!(*pretty == *value)) return "pretty round trip changed the value";
  return {};
}

// JSON text checked without keeping it, and read straight into its compact
// text (the stored form of configurations): the same texts accepted and
// refused as read, with the same message; the compact text is the writer's
// text of the value read.
inline std::string json_check(std::string_view input) {
  auto read = json::parse(input);
  auto checked = json::guard([&] {
    json::Reader r(input);
    r.check_value();
    r.finish();
  });
  if (read.has_value() != checked.has_value())
    return read ? "checking refused what reads: " + checked.error() : "checking accepted what does not read";
  if (!read && read.error() != checked.error()) return "checking fails with another message: " + checked.error();
  std::string compact;
  auto compacted = json::guard([&] {
    json::Reader r(input);
    r.read_compact(compact);
    r.finish();
  });
  if (read.has_value() != compacted.has_value())
    return read ? "the compact read refused what reads: " + compacted.error()
                : "the compact read accepted what does not read";
  if (!read) return read.error() == compacted.error() ? "" : "the compact read fails with another message";
  if (compact != json::to_string(*read)) return "the compact text is not the writer's text of the value";
  return {};
}

// A graph export: a graph that reads is written, reads back to the same
// text, and has a schema.
inline std::string graph_reader(std::string_view input) {
  auto graph = graph::StaticGraph::from_json_string(input);
  if (!graph) return {};
  const std::string text = graph->serialize();
  auto again = graph::StaticGraph::from_json_string(text);
  if (!again) return "written graph does not read back: " + again.error();
  if (again->serialize() != text) return "graph round trip changed the text";
  if (!graph->get_schema().is_object()) return "schema is not an object";
  return {};
}

// Graph-building instructions from CSV: no instruction that reads has an
// action that skips its row, and each goes through the mutation converter.
inline std::string csv_instructions(std::string_view input) {
  auto instructions = graph_mutator::parse_instructions_from_csv(input);
  if (!instructions) return {};
  for (const graph_mutator::GraphInstruction& in : *instructions) {
    if (in.action.empty() || in.action.starts_with('#')) return "a row that skips was kept";
    (void)in.to_mutation();
  }
  return {};
}

// Siblings in the order a written document gives them back: the writer puts
// them in id order, the reader then orders them by sort order, stably (a
// concept without one counting as 999).
inline constexpr std::int32_t kUnnumbered = 999;
inline void order_as_written(std::map<std::string, skos::SkosConcept, std::less<>>& concepts);
inline void order_as_written(std::vector<skos::SkosConcept>& siblings) {
  std::sort(siblings.begin(), siblings.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  std::stable_sort(siblings.begin(), siblings.end(), [](const auto& a, const auto& b) {
    return a.sort_order.value_or(kUnnumbered) < b.sort_order.value_or(kUnnumbered);
  });
  for (skos::SkosConcept& c : siblings)
    if (c.children) order_as_written(*c.children);
}
inline void order_as_written(std::map<std::string, skos::SkosConcept, std::less<>>& concepts) {
  for (auto& [id, c] : concepts)
    if (c.children) order_as_written(*c.children);
}

// SKOS RDF/XML: the collections of a document that reads are written, and
// the text written reads back to the same collections, siblings in the order
// the writer gives them.
inline std::string skos_reader(std::string_view input) {
  constexpr std::string_view kBase = "http://example.org/fuzz/";
  auto first = skos::parse_skos_to_collections(input, kBase);
  if (!first) return {};
  auto xml = skos::collections_to_skos_xml(*first, kBase);
  if (!xml) return "collections that read cannot be written: " + xml.error();
  auto second = skos::parse_skos_to_collections(*xml, kBase);
  if (!second) return "written SKOS does not read back: " + second.error();
  for (skos::SkosCollection& c : *first) order_as_written(c.concepts);
  if (second->size() != first->size()) return "SKOS round trip changed the number of collections";
  for (std::size_t i = 0; i < first->size(); ++i)
    if ((*second)[i] != (*first)[i])
      return "SKOS round trip changed collection " + std::to_string(i) + ":\n" +
             skos::collection_to_json((*first)[i]).substr(0, 1500) + "\n" +
             skos::collection_to_json((*second)[i]).substr(0, 1500);
  return {};
}

// The resources of a tiled input (a business-data envelope or one resource)
// as values, at most `most` of them.
inline std::vector<const json::Value*> tiled_resources(const json::Value& input, std::size_t most) {
  std::vector<const json::Value*> out;
  if (const json::Value* data = input.get("business_data")) {
    if (const json::Value* list = data->get("resources"); list && list->as_array())
      for (const json::Value& r : *list->as_array())
        if (out.size() < most) out.push_back(&r);
  } else if (input.get("resourceinstance")) {
    out.push_back(&input);
  }
  return out;
}

// The graph a tiled resource or a tree names by its graph id, else the
// stand-in.
inline const CorpusGraph& graph_named_by(const json::Value& value) {
  CorpusGraphs& graphs = corpus_graphs();
  const json::Value* id = value.get("graph_id");
  if (const json::Value* instance = value.get("resourceinstance"); instance && instance->get("graph_id"))
    id = instance->get("graph_id");
  if (id && id->as_string())
    if (const CorpusGraph* g = graphs.find(*id->as_string())) return *g;
  return graphs.stand_in();
}

// The tree reader of tree-to-tiles. A tiled input (the corpus business data
// and its mutations) is first turned into trees against the graphs its
// resources name, so that the reader meets the trees the conversion writes;
// any other JSON value is itself a tree. Each tree is converted strict and
// not: a strict conversion that succeeds also succeeds without `strict`, and
// the resources written read back to the same text.
inline std::string tree_to_tiles(std::string_view input) {
  auto value = json::parse(input);
  if (!value) return {};
  std::vector<std::pair<json::Value, const CorpusGraph*>> trees;
  if (std::vector<const json::Value*> tiled = tiled_resources(*value, 4); !tiled.empty()) {
    for (const json::Value* resource : tiled) {
      const CorpusGraph& g = graph_named_by(*resource);
      auto written = resources::tiles_to_tree(*resource, *g.prepared);
      if (!written || !written->as_array()) continue;
      for (json::Value& tree : *written->as_array()) trees.emplace_back(std::move(tree), &g);
    }
  } else {
    trees.emplace_back(std::move(*value), &graph_named_by(*value));
  }
  for (const auto& [tree, g] : trees) {
    bool strict_ok = false;
    for (const bool strict : {true, false}) {
      resources::TreeToTilesOptions options;
      options.strict = strict;
      auto out = resources::tree_to_tiles_with_options(tree, *g->prepared, options);
      if (!out) {
        if (strict_ok) return "a tree that converts strictly fails without strict: " + out.error();
        continue;
      }
      strict_ok = strict;
      const std::string text = json::to_text(*out);
      auto back = json::from_text<resources::BusinessDataWrapper>(text);
      if (!back) return "converted resources do not read back: " + back.error();
      if (json::to_text(*back) != text) return "converted resources changed on reading back";
    }
  }
  return {};
}

// The batch given back the text it wrote last, through the thread's kept
// text, against the typed road on the same text: the same text or failure.
// Stamps read a fixed clock meanwhile, so that both roads stamp alike.
inline std::string kept_batch_differs(std::string_view graph_json, std::string_view request) {
  struct FixedClock {
    static std::chrono::system_clock::time_point now() { return std::chrono::system_clock::time_point{}; }
    graph_mutator::StampClock previous = graph_mutator::set_stamp_clock(&now);
    ~FixedClock() { graph_mutator::set_stamp_clock(previous); }
  } clock;
  std::string scratch, typed;
  auto first = graph_mutator::write_batch_from_json(graph_json, request, scratch);
  if (!first) return {};
  const std::string last(first->text);
  auto kept = graph_mutator::write_batch_from_json(last, request, scratch);
  auto reference = graph_mutator::write_batch_from_json_typed(last, request, typed);
  if (kept.has_value() != reference.has_value()) return "the batch on its own output succeeds on one road only";
  if (!kept) {
    if (kept.error().message != reference.error().message) return "the batch on its own output fails otherwise";
    return {};
  }
  if (kept->text != reference->text) return "the batch on its own output writes otherwise";
  return {};
}

// Mutation requests: a request that reads and applies to a corpus graph (or,
// starting with CreateGraph, to no graph) gives a graph whose text reads back
// to the same text; given back its own output, it gives what the typed road
// gives.
inline std::string mutation_requests(std::string_view input) {
  CorpusGraphs& graphs = corpus_graphs();
  // A small resource model with cards and widgets, and the stand-in.
  const graph::StaticGraph* bases[] = {
      graphs.named("arches-lingo__arches_lingo__pkg__graphs__resource_models__digital_object_rdm_system.json")
          .graph.get(),
      graphs.stand_in().graph.get(), nullptr};
  for (const graph::StaticGraph* base : bases) {
    auto result = base ? graph_mutator::apply_mutations_from_json(*base, input)
                       : graph_mutator::apply_mutations_create_from_json(input, nullptr);
    if (!result) continue;
    const std::string text = result->serialize();
    auto again = graph::StaticGraph::from_json_string(text);
    if (!again) return "mutated graph does not read back: " + again.error();
    if (again->serialize() != text) return "mutated graph changed on reading back";
    if (std::string differs = kept_batch_differs(text, input); !differs.empty()) return differs;
  }
  return {};
}

// The fast-path resource reader of the tiles-to-tree conversion against the
// value path it stands in for: where the fast path reads a record, reading
// the text as a value and the value as a record gives the same record, and
// the tree of the record is the tree of the value. The resources of a
// business-data envelope (the corpus seeds) are tried one by one as texts.
inline std::string resource_fast_path_once(std::string_view text) {
  std::optional<resources::StaticResource> fast = resources::read_plain_resource(text);
  if (!fast) return {};
  auto value = json::parse(text);
  if (!value) return "the fast path read a text that does not parse: " + value.error();
  auto record = resources::StaticResource::from_json_value(*value);
  if (!record) return "the fast path read a resource the value path refuses: " + record.error();
  const std::string fast_text = json::to_text(*fast);
  if (fast_text != json::to_text(*record))
    return "the fast path read another record:\n" + fast_text + "\n" + json::to_text(*record);
  const CorpusGraph& g = graph_named_by(*value);
  auto by_value = resources::tiles_to_tree(*value, *g.prepared);
  auto by_record = resources::resource_tiles_to_tree(std::move(*fast), *g.prepared);
  if (by_value.has_value() != by_record.has_value())
    return "only one path converts: " + (by_value ? by_record.error() : by_value.error());
  if (!by_value) return by_value.error() == by_record.error() ? "" : "the paths fail differently";
  const json::Value* first =
      by_value->as_array() && !by_value->as_array()->empty() ? &by_value->as_array()->front() : nullptr;
  if (!first || !(*first == *by_record)) return "the paths give different trees";
  return {};
}

// The resource registry's compact form read straight from a resources text,
// against the record reader: the same texts accepted, the same message for
// those refused, and every stored resource reads back as the reader's record.
// The resources of a business-data envelope (the corpus seeds) are tried as
// a list text too. The scan runs on a copy of the text kept by the stored
// resources, and (by turns) with its resources' texts copied.
inline std::string registry_scan_once(std::string_view input) {
  resources::IdTable ids;
  auto kept = std::make_shared<const std::string>(input);
  const std::string_view text = *kept;
  auto scanned = resources::scan_resources(text, ids, true, input.size() % 2 ? resources::KeptText(kept) : nullptr);
  kept.reset();
  auto records = json::from_text<std::vector<resources::StaticResource>>(input);
  if (scanned.has_value() != records.has_value())
    return records ? "the scan refused what the record reader reads: " + scanned.error()
                   : "the scan accepted what the record reader refuses";
  if (!records) return records.error() == scanned.error() ? "" : "the scan fails with another message";
  if (scanned->size() != records->size()) return "the scan read another number of resources";
  for (std::size_t i = 0; i < records->size(); ++i) {
    const resources::ScannedResource& s = (*scanned)[i];
    if (!s.stored) return "a resource was not stored";
    auto back = s.stored->record();
    if (!back) return "a stored resource does not read back: " + back.error();
    if (!(*back == (*records)[i])) return "a stored resource reads back as another record";
    if (ids.text(s.stored->graph()) != (*records)[i].resourceinstance.graph_id) return "the graph id was not kept";
  }
  return {};
}

inline std::string registry_scan(std::string_view input) {
  std::string broken = registry_scan_once(input);
  if (!broken.empty()) return broken;
  if (auto value = json::parse(input))
    if (const json::Value* data = value->get("business_data"))
      if (const json::Value* list = data->get("resources")) return registry_scan_once(json::to_string(*list));
  return {};
}

inline std::string resource_fast_path(std::string_view input) {
  std::string broken = resource_fast_path_once(input);
  if (!broken.empty()) return broken;
  if (auto value = json::parse(input))
    for (const json::Value* resource : tiled_resources(*value, 4))
      if (std::string b = resource_fast_path_once(json::to_string(*resource)); !b.empty()) return b;
  return {};
}

// The tiles text of a conversion with each tile or resource id it made up
// (a UUID that is not in the input) named by its first appearance, so that
// two conversions of one input compare equal when they make the same ids in
// the same places.
inline std::string with_made_ids_named(std::string text, std::string_view input) {
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  auto is_uuid = [&](std::string_view u) {
    for (std::size_t k = 0; k < 36; ++k)
      if ((k == 8 || k == 13 || k == 18 || k == 23) ? u[k] != '-' : !hex(u[k])) return false;
    return true;
  };
  std::vector<std::string> made;
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::string_view rest = std::string_view(text).substr(i);
    if (rest.size() >= 36 && is_uuid(rest.substr(0, 36)) && input.find(rest.substr(0, 36)) == std::string_view::npos) {
      const std::string u(rest.substr(0, 36));
      auto it = std::find(made.begin(), made.end(), u);
      out += "<made " + std::to_string(it - made.begin()) + ">";
      if (it == made.end()) made.push_back(u);
      i += 36;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// The resource id the tree checks give the trees they convert.
inline constexpr std::string_view kTreeResourceId = "0f0f0f0f-0000-4000-8000-00000000cafe";

// The token route's resource (`converted`: through the converted form) from
// `tokens`, which it spends, against the parsed route's `by_value`: the same
// resource, or the same failure. `what` starts the message of a difference.
inline std::string token_route_agrees(std::optional<resources::TreeText>& tokens, bool converted,
                                      const resources::TreeIds& ids, const CorpusGraph& g,
                                      const resources::TreeToTilesOptions& options,
                                      const json::Result<resources::StaticResource>& by_value, std::string_view text,
                                      const std::string& what) {
  json::Result<resources::StaticResource> by_tokens;
  if (converted) {
    auto routed = resources::routed_tree_to_tiles(&*tokens, nullptr, resources::TreeIdRule{&ids, std::nullopt},
                                                  *g.prepared, options);
    if (!routed)
      by_tokens = std::unexpected(std::move(routed.error()));
    else if (auto* form = std::get_if<resources::ConvertedResource>(&routed->tiles))
      by_tokens = form->take_static_resource();
    else
      return what + "the token route gave whole resources, not the converted form";
  } else {
    by_tokens = tokens->to_resource(ids, *g.prepared, options);
  }
  tokens.reset();
  const std::string route = converted ? "the converted form" : "the resource";
  if (by_tokens.has_value() != by_value.has_value())
    return by_tokens ? what + "only the token route converts (" + route + "); the parsed route: " + by_value.error()
                     : what + "only the parsed route converts (" + route + "); the token route: " + by_tokens.error();
  if (!by_tokens) {
    if (by_tokens.error() != by_value.error())
      return what + "the routes fail differently (" + route + "):\n" + by_tokens.error() + "\n" + by_value.error();
    return {};
  }
  const std::string a = with_made_ids_named(json::to_text(*by_tokens), text);
  const std::string b = with_made_ids_named(json::to_text(*by_value), text);
  if (a != b)
    return what + "the routes give different resources (" + route + "):\n" + a.substr(0, 3000) + "\n" +
           b.substr(0, 3000);
  return {};
}

// The token reading of a tree text (read once for the walk over the graph,
// no tree built) against the route it stands in for: the text parsed, the
// ids set on the parsed object, the object converted. The same texts are
// objects, and each converts to the same resource, in both of its forms, or
// fails with the same message, strict and not.
inline std::string tree_tokens_single(std::string_view text, const CorpusGraph& g,
                                      const std::optional<json::Value>& parsed) {
  const resources::TreeIds ids{kTreeResourceId, g.graph->graph_id()};
  const bool object = parsed && parsed->is_object();
  // What the parse of the text lost to repeated keys, which strict refuses.
  json::RepeatedKey repeats;
  if (object) (void)json::parse(text, &repeats);
  for (const bool strict : {true, false}) {
    resources::TreeToTilesOptions options;
    options.strict = strict;
    json::Value tree = object ? *parsed : json::Value();
    json::Result<resources::StaticResource> by_value;
    if (object) {
      auto routed = resources::routed_tree_to_tiles(nullptr, &tree, resources::TreeIdRule{&ids, std::nullopt},
                                                    *g.prepared, options, &repeats);
      if (routed)
        by_value = std::move(routed->take_resources().business_data.resources.front());
      else
        by_value = std::unexpected(std::move(routed.error()));
    }
    for (const bool converted : {false, true}) {
      std::optional<resources::TreeText> tokens;
      tokens.emplace(text, *g.prepared, 0, nullptr, strict);
      if (tokens->is_object() != object)
        return object ? "the token reading refused an object" : "the token reading took a text that is no object";
      if (!object) return {};
      if (std::string b = token_route_agrees(tokens, converted, ids, g, options, by_value, text, ""); !b.empty())
        return b;
    }
  }
  return {};
}

// The same text as an element of a batch (one level down in its array, its
// own ids): the batch's reading of the element against the element parsed
// and converted.
inline std::string tree_tokens_element(std::string_view text, const CorpusGraph& g) {
  json::RepeatedKey repeats;
  auto parsed = json::parse_array_element(text, &repeats);
  for (const bool strict : {true, false}) {
    resources::TreeBatch batch;
    batch.graph = g.prepared.get();
    batch.graph_id = g.graph->graph_id();
    batch.options.strict = strict;
    batch.options.random_ids = !strict;
    resources::TreeElement element = resources::convert_tree_text(text, 3, batch);
    if ((element.kind == resources::TreeElement::Kind::Unreadable) != !parsed)
      return parsed ? "the batch found a readable element unreadable" : "the batch read an unreadable element";
    if (!parsed) return {};
    auto by_value = resources::convert_tree_resource(*parsed, 3, batch, &repeats);
    if ((element.kind == resources::TreeElement::Kind::Converted) != by_value.has_value())
      return by_value ? "only the parsed element converts; the batch: " + element.message
                      : "only the batch converts the element; parsed: " + by_value.error();
    if (!by_value) {
      if (element.message != by_value.error())
        return "the element fails differently:\n" + element.message + "\n" + by_value.error();
      continue;
    }
    resources::StaticResource by_batch =
        element.form ? element.form->take_static_resource() : std::move(element.resource);
    const std::string a = with_made_ids_named(json::to_text(by_batch), text);
    const std::string b = with_made_ids_named(json::to_text(*by_value), text);
    if (a != b) return "the element converts differently:\n" + a.substr(0, 3000) + "\n" + b.substr(0, 3000);
  }
  return {};
}

// A stand-in for a reference-data cache: a label that starts with a capital
// A to M is a concept of whichever collection is asked (its id made from the
// collection and the label, in capitals), any other text is none. Corpus trees then hold
// labels both found ("Feature") and not ("Point", "image/jpeg").
struct StandInConcepts {
  std::optional<std::string> lookup_by_label(std::string_view collection_id, std::string_view label) const {
    if (label.empty() || label[0] < 'A' || label[0] > 'M') return std::nullopt;
    std::uint64_t h = 1469598103934665603u;
    for (const std::string_view part : {collection_id, std::string_view("/"), label})
      for (const char c : part) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211u;
    // In capitals, so that the made ids' naming (with_made_ids_named) leaves
    // them as they are: the two routes must agree on each label's id.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string id = "0F0F0F0F-0000-4000-8000-000000000000";
    for (std::size_t k = 0; k < 12; ++k) id[24 + k] = kHex[(h >> (4 * k)) & 15];
    return id;
  }
};

// The alias map of a corpus graph's concept nodes, its filter and the
// aliases whose values the walks pass by, made once.
struct GraphLabels {
  explicit GraphLabels(const resources::PreparedGraph& graph)
      : map(label_resolution::alias_map_of(graph.collection_nodes(), [](std::string_view) { return false; })),
        filter(map),
        values(label_resolution::value_aliases_of(graph, map, [](std::string_view) { return false; })) {}
  label_resolution::AliasMap map;
  label_resolution::AliasFilter filter;
  label_resolution::ValueAliases values;
};
inline const GraphLabels& graph_labels(const CorpusGraph& g) {
  static std::map<const CorpusGraph*, std::unique_ptr<GraphLabels>> made;
  std::unique_ptr<GraphLabels>& labels = made[&g];
  if (!labels) labels = std::make_unique<GraphLabels>(*g.prepared);
  return *labels;
}

// Labels resolved as the tree's text is read, against the route they stand
// in for: the text parsed, its labels resolved (resolve_labels), the ids set,
// the tree converted. Where the reading says the labels are resolved, the
// parsed tree's resolution succeeds too (strict: every label found), and
// both routes give the same resource, in both of its forms, or fail with the
// same message, strict and not.
inline std::string tree_labels_single(std::string_view text, const CorpusGraph& g,
                                      const std::optional<json::Value>& parsed) {
  const GraphLabels& aliases = graph_labels(g);
  if (aliases.map.empty() || !parsed || !parsed->is_object()) return {};
  const resources::TreeIds ids{kTreeResourceId, g.graph->graph_id()};
  const StandInConcepts concepts;
  for (const bool strict : {true, false}) {
    const resources::TreeLabels labels{aliases.map, aliases.filter,
                                       [&](std::string_view collection_id, std::string_view label) {
                                         return concepts.lookup_by_label(collection_id, label);
                                       },
                                       strict, &aliases.values};
    resources::TreeToTilesOptions options;
    options.strict = strict;
    std::optional<json::Result<resources::StaticResource>> by_value;
    for (const bool converted : {false, true}) {
      std::optional<resources::TreeText> tokens;
      tokens.emplace(text, *g.prepared, 0, &labels);
      if (!tokens->is_object()) return "the token reading with labels refused an object";
      if (!tokens->labels_resolved()) break;
      if (!by_value) {
        auto resolved =
            label_resolution::resolve_labels(*parsed, aliases.map, concepts, strict, &aliases.filter, &aliases.values);
        if (!resolved)
          return "the reading resolved the labels, the parsed tree's resolution fails: " + resolved.error().message;
        resolved->as_object()->insert_or_assign("resourceinstanceid", json::Value(ids.resourceinstanceid));
        resolved->as_object()->insert_or_assign("graph_id", json::Value(ids.graph_id));
        by_value = resources::single_tree_to_resource(*resolved, *g.prepared, options);
      }
      if (std::string b = token_route_agrees(tokens, converted, ids, g, options, *by_value, text, "with labels ");
          !b.empty())
        return b;
    }
  }
  return {};
}

inline std::string tree_tokens_once(std::string_view text, const CorpusGraph& g) {
  const json::Result<json::Value> read = json::parse(text);
  std::optional<json::Value> parsed;
  if (read) parsed = *read;
  if (std::string broken = tree_tokens_single(text, g, parsed); !broken.empty()) return broken;
  if (std::string broken = tree_labels_single(text, g, parsed); !broken.empty()) return broken;
  return tree_tokens_element(text, g);
}

// A tiled input (the corpus business data) gives its trees, written by the
// tiles-to-tree conversion, as texts compact and pretty; any text is tried as
// a tree as it stands, against the graph it names.
inline std::string tree_tokens(std::string_view input) {
  auto value = json::parse(input);
  const CorpusGraph& named = value ? graph_named_by(*value) : corpus_graphs().stand_in();
  if (std::string broken = tree_tokens_once(input, named); !broken.empty()) return broken;
  if (!value) return {};
  for (const json::Value* resource : tiled_resources(*value, 2)) {
    const CorpusGraph& g = graph_named_by(*resource);
    auto written = resources::tiles_to_tree(*resource, *g.prepared);
    if (!written || !written->as_array()) continue;
    for (const json::Value& tree : *written->as_array()) {
      if (std::string b = tree_tokens_once(json::to_string(tree), g); !b.empty()) return b;
      if (std::string b = tree_tokens_once(json::to_pretty_string(tree), g); !b.empty()) return b;
    }
  }
  return {};
}

// The value of the tape from entry `i` on (moved past it), its members
// checked to stand in strictly ascending key order; `broken` says otherwise.
inline json::Value tape_value(const json::ValueTape& tape, std::size_t& i, std::string& broken) {
  using Kind = json::ValueTape::Entry::Kind;
  const json::ValueTape::Entry& e = tape.entry(i++);
  switch (e.kind) {
    case Kind::Null:
      return json::Value();
    case Kind::True:
      return json::Value(true);
    case Kind::False:
      return json::Value(false);
    case Kind::I64:
      return json::Value(e.i64);
    case Kind::U64:
      return json::Value(e.u64);
    case Kind::F64:
      return json::Value(e.f64);
    case Kind::String:
      return json::Value(std::string(tape.text(e)));
    case Kind::Array: {
      json::Array items;
      for (std::uint32_t k = 0; k < e.count; ++k) items.push_back(tape_value(tape, i, broken));
      return json::Value(std::move(items));
    }
    case Kind::Object: {
      json::Object members;
      std::string last;
      for (std::uint32_t k = 0; k < e.count; ++k) {
        const json::ValueTape::Entry& key = tape.entry(i++);
        if (key.kind != Kind::String) {
          broken = "an object's key is no string";
          return {};
        }
        std::string name(tape.text(key));
        if (k > 0 && !(last < name)) broken = "an object's members are not in ascending key order";
        last = name;
        members.insert_or_assign(std::move(name), tape_value(tape, i, broken));
      }
      return json::Value(std::move(members));
    }
  }
  broken = "an entry of no kind";
  return {};
}

// The ways of reading a value on a tape other than walking it, against the
// walk: `skip` passes exactly its entries, `find` gives each member's value,
// `value_from` and a copy onto another tape (`add_copy`) give the value
// itself; and where the look at it on the tape (unchanged_on_tape) says
// coercion leaves it unchanged, coercion's tile data is the value itself (the
// very input, but for the resource-instance coercers, which make their list
// anew around the references as they stand), with the pass-through flag as
// said. `value` is the value starting at entry `at`.
inline std::string tape_reads(const json::ValueTape& tape, std::size_t at, const json::Value& value) {
  using Kind = json::ValueTape::Entry::Kind;
  std::string broken;
  std::size_t past = at;
  tape_value(tape, past, broken);
  if (!broken.empty()) return broken;
  if (tape.skip(at) != past) return "skip passes another number of entries than the value holds";
  if (!(tape.value_from(at) == value)) return "value_from gives another value";
  json::ValueTape copy;
  copy.add_value(json::Value(0));
  if (const std::uint32_t n = copy.add_copy(tape, at); n != 1 || !(copy.to_value(n) == value))
    return "a copy onto another tape gives another value";
  if (tape.entry(at).kind == Kind::Object) {
    const std::string_view absent = "\x7f no such key";
    bool has_absent = false;
    for (const auto& [key, member] : *value.as_object()) {
      const std::size_t found = tape.find(at, key);
      if (found == json::ValueTape::kNoEntry) return "find misses the member " + key;
      if (!(tape.value_from(found) == member)) return "find gives another value for the member " + key;
      has_absent = has_absent || key == absent;
    }
    if (!has_absent && tape.find(at, absent) != json::ValueTape::kNoEntry)
      return "find gives a member that is not there";
  }
  static constexpr std::string_view kDatatypes[] = {"string",
                                                    "non-localized-string",
                                                    "url",
                                                    "number",
                                                    "date",
                                                    "edtf",
                                                    "boolean",
                                                    "domain-value",
                                                    "domain-value-list",
                                                    "concept",
                                                    "concept-list",
                                                    "concept-value",
                                                    "resource-instance",
                                                    "resource-instance-list",
                                                    "geojson-feature-collection",
                                                    "file-list",
                                                    "semantic",
                                                    "an-extension-type"};
  for (std::string_view datatype : kDatatypes) {
    const type_coercion::OnTape said = type_coercion::unchanged_on_tape(datatype, tape, at);
    if (said == type_coercion::OnTape::Unsure) continue;
    const type_coercion::result::GivenInputs scope;
    const type_coercion::CoercionResult coerced = type_coercion::coerce_value(datatype, value);
    const bool made_anew = datatype.starts_with("resource-instance");
    if (coerced.error || !(coerced.stored() == value) || (!made_anew && coerced.given != &value) ||
        coerced.passthrough != (said == type_coercion::OnTape::Passthrough))
      return "coercion of a " + std::string(datatype) + " value said unchanged on the tape does not hand it back";
  }
  return {};
}

// Labels resolved in a value on a tape (walk_tape, the texts changed in
// place) against the walk over the value parsed: the same value after, or,
// for a value the tape walk leaves alone, a "_value" member in it. The value
// stands under a mapped key; a short text is a label found.
inline std::string labels_on_tape(json::ValueTape& tape, std::size_t at, const json::Value& parsed) {
  static const label_resolution::AliasMap aliases = [] {
    label_resolution::AliasMap m;
    for (const char* key : {"type", "a", "", "_"}) m.insert_or_assign(key, std::string("C") + key);
    return m;
  }();
  static const label_resolution::AliasFilter filter(aliases);
  // Values passed by: the whole value under "b"; under "c", a branch with
  // a child "a", the other members of its objects and the arrays in the
  // array there.
  static const label_resolution::ValueAliases values = [] {
    const label_resolution::ValueAliases::Node nodes[] = {{"b", "string", false, false},
                                                          {"c", "file-list", true, false, {"a"}}};
    return label_resolution::ValueAliases(nodes, aliases);
  }();
  const auto lookup = [](std::string_view collection, std::string_view label) -> std::optional<std::string> {
    if (label.size() > 2) return std::nullopt;
    return std::string(collection) + ":" + std::string(label);
  };
  const std::string_view key = "type";
  const bool walked = label_resolution::detail::walk_tape(
      tape, at, aliases,
      [&](std::size_t entry, const std::string& collection) {
        const std::string label(tape.text(tape.entry(entry)));
        if (label_resolution::detail::is_uuid_text(label)) return;
        if (auto id = lookup(collection, label)) tape.set_string(entry, *id);
      },
      key, filter, &values);
  if (!walked) {
    return json::to_string(parsed).find("\"_value\":") == std::string::npos
               ? "the tape walk left alone a value without \"_value\""
               : "";
  }
  json::Value resolved = parsed;
  label_resolution::detail::walk(
      resolved, aliases,
      [&](std::string& text, const std::string& collection, std::string_view) {
        if (label_resolution::detail::is_uuid_text(text)) return;
        if (auto id = lookup(collection, text)) text = std::move(*id);
      },
      &key, &filter, &values);
  std::size_t i = at;
  std::string broken;
  const json::Value back = tape_value(tape, i, broken);
  if (!broken.empty()) return "labels resolved on the tape: " + broken;
  if (json::to_string(back) != json::to_string(resolved))
    return "labels resolved on the tape give another value: " + json::to_string(back).substr(0, 2000);
  return {};
}

// The tape of a text (the value at the start of a reader, then the end of
// the text) against the value reading: the same texts taken, the same
// message for those refused, and each value walked from the tape is the
// value read, with the same compact text, and so is the value read when it
// is added to the tape as it stands, and labels resolved on it give what
// they give in the value read (labels_on_tape). A list text's elements are
// also read in place one by one, as the batch reads them.
inline std::string value_tape(std::string_view input) {
  auto parsed = json::parse(input);
  {
    json::ValueTape tape;
    auto added = json::guard([&] {
      json::Reader r(input);
      tape.add(r);
      r.finish();
    });
    if (added.has_value() != parsed.has_value())
      return parsed ? "the tape refused what reads: " + added.error() : "the tape took what does not read";
    if (!parsed) return added.error() == parsed.error() ? "" : "the tape fails with another message: " + added.error();
    std::string broken;
    std::size_t i = tape.start(0);
    const json::Value back = tape_value(tape, i, broken);
    if (!broken.empty()) return broken;
    if (!(back == *parsed) || json::to_string(back) != json::to_string(*parsed))
      return "the tape gives another value: " + json::to_string(back).substr(0, 2000);
    // The parsed value added as it stands gives the entries its text gave.
    if (tape.add_value(*parsed) != 1) return "a value added as it stands got another number";
    i = tape.start(1);
    const json::Value again = tape_value(tape, i, broken);
    if (!broken.empty()) return "a value added as it stands: " + broken;
    if (!(again == *parsed) || json::to_string(again) != json::to_string(*parsed))
      return "a value added as it stands gives another value: " + json::to_string(again).substr(0, 2000);
    // Either way the tape gives the value back as a json::Value (as the
    // batch's converted forms read the data moved onto their tapes).
    for (std::size_t n = 0; n < 2; ++n) {
      const json::Value made = tape.to_value(n);
      if (!(made == *parsed) || json::to_string(made) != json::to_string(*parsed))
        return "the tape gives back another json::Value: " + json::to_string(made).substr(0, 2000);
    }
    if (std::string b = tape_reads(tape, tape.start(0), *parsed); !b.empty()) return b;
    if (std::string b = labels_on_tape(tape, tape.start(0), *parsed); !b.empty()) return b;
  }
  if (!parsed->as_array()) return {};
  json::ValueTape tape;
  std::vector<std::uint32_t> numbers;
  auto read = json::guard([&] {
    json::Reader r(input);
    r.peek_ws();  // the next byte is then the list's '['
    r.for_each_element([&] { numbers.push_back(tape.add(r)); });
    r.finish();
  });
  if (!read) return "the tape refused an element in place: " + read.error();
  const json::Array& items = *parsed->as_array();
  if (numbers.size() != items.size()) return "the tape read another number of elements in place";
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (numbers[k] != k) return "an element in place got another number";
    std::string broken;
    std::size_t i = tape.start(k);
    const json::Value back = tape_value(tape, i, broken);
    if (!broken.empty()) return broken;
    if (!(back == items[k]) || json::to_string(back) != json::to_string(items[k]))
      return "an element read in place gives another value: " + json::to_string(back).substr(0, 2000);
    if (std::string b = tape_reads(tape, tape.start(k), items[k]); !b.empty()) return "an element read in place: " + b;
  }
  return {};
}

struct Target {
  std::string_view name;
  std::string (*run)(std::string_view input);
};

inline constexpr Target kTargets[] = {
    {"json_reader", json_reader},
    {"graph_reader", graph_reader},
    {"csv_instructions", csv_instructions},
    {"skos_reader", skos_reader},
    {"tree_to_tiles", tree_to_tiles},
    {"mutation_requests", mutation_requests},
    {"resource_fast_path", resource_fast_path},
    {"json_check", json_check},
    {"registry_scan", registry_scan},
    {"tree_tokens", tree_tokens},
    {"value_tape", value_tape},
};

}  // namespace brintel::fuzz
