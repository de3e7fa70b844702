#include "registry/registry.hpp"

#include <map>
#include <memory>
#include <set>
#include <utility>

#include "datatypes/datatypes.hpp"
#include "graph/static_graph.hpp"
#include "json/reader.hpp"
#include "util/locked.hpp"
#include "util/snapshot.hpp"
#include "util/spare_block.hpp"

namespace brintel::registry {

namespace {

using util::global;
using util::Locked;

// A registered graph with everything derived from it: its pretty JSON text
// once asked for and the derived slots (see Derived). All of it goes with the
// entry when the graph is replaced.
struct GraphEntry {
  GraphHandle graph;
  std::shared_ptr<const std::string> json_text;
  std::array<DerivedHandle, kDerivedKinds> derived{};
  std::array<std::size_t, kDerivedKinds> derived_bytes{};  // as the slots' makers counted them
};
struct GraphTable {
  std::map<std::string, GraphEntry, std::less<>> graphs;
  std::size_t json_text_bytes = 0;  // of the texts the entries keep
  std::size_t derived_bytes = 0;    // of the derived forms the entries keep
};
struct WidgetTable {
  std::map<std::string, RegisteredWidget, std::less<>> widgets;
};
struct WidgetMappingTable {
  std::map<std::string, std::string, std::less<>> widget_by_datatype;
};
// Starts with the built-in list datatypes. The set is replaced whole by a
// registration, never changed, so a reader may keep it past the lock.
struct ListDatatypeTable {
  static constexpr auto kBuiltin = datatypes::names_with<&datatypes::Datatype::list>();
  std::shared_ptr<const ListDatatypeSet> names =
      std::make_shared<const ListDatatypeSet>(kBuiltin.begin(), kBuiltin.end());
};

// The process-wide tables (listed in the README, "Process-wide state").
Locked<GraphTable>& graph_registry() { return global<GraphTable>(); }
Locked<WidgetTable>& widget_registry() { return global<WidgetTable>(); }
Locked<WidgetMappingTable>& widget_mapping_registry() { return global<WidgetMappingTable>(); }
Locked<ListDatatypeTable>& list_datatype_registry() { return global<ListDatatypeTable>(); }
// Handlers are called with no lock held: rendering takes the current
// snapshot and calls the handler on it, so a handler may itself read or
// register handlers, and a replaced handler lives until its last call returns.
util::Snapshot<extension_type_registry::ExtensionTypeRegistry>& extension_handler_registry() {
  return util::global_snapshot<extension_type_registry::ExtensionTypeRegistry>();
}

// Stores the graph under `key`, with `expected` (non-null) only while the
// entry holds that graph; the entry is built before the lock is taken.
Replaced store_graph(std::string key, GraphHandle graph, const GraphHandle* expected = nullptr) {
  auto entry = util::prepare_entry<decltype(GraphTable::graphs)>(std::move(key), GraphEntry{std::move(graph), nullptr});
  bool changed = false;
  // A displaced graph comes back in `entry` and is released when this function
  // returns, after the lock, so freeing a large graph holds up no reader; a
  // poisoned table, or an entry that changed, drops the new entry the same way.
  const bool written = graph_registry().write([&](GraphTable& t) {
    if (expected) {
      auto it = t.graphs.find(std::string_view(entry.key()));
      changed = (it == t.graphs.end() ? nullptr : it->second.graph.get()) != expected->get();
      if (changed) return;
    }
    util::store_entry(t.graphs, std::move(entry));
    // store_entry hands the displaced entry back in `entry`.
    if (entry.empty()) return;  // NOLINT(bugprone-use-after-move)
    if (entry.mapped().json_text) t.json_text_bytes -= entry.mapped().json_text->size();
    for (std::size_t bytes : entry.mapped().derived_bytes) t.derived_bytes -= bytes;
  });
  return !written ? Replaced::Poisoned : changed ? Replaced::Changed : Replaced::Stored;
}

std::size_t slot_of(Derived kind) { return static_cast<std::size_t>(kind); }

// The entry that holds `graph`, or null.
template <class Table>
auto* entry_of(Table& t, const graph::StaticGraph& graph) {
  auto it = t.graphs.find(std::string_view(graph.graphid));
  return it == t.graphs.end() || it->second.graph.get() != &graph ? nullptr : &it->second;
}

// Whether `basis` is what the entry's slot of `kind` is made from: the
// slots other than Prepared are made from the entry's Prepared form.
bool on_basis(const GraphEntry& e, Derived kind, const void* basis) {
  return kind == Derived::Prepared || (basis && e.derived[slot_of(Derived::Prepared)].get() == basis);
}

}  // namespace

bool register_graph(const std::string& graph_id, GraphHandle graph) {
  return store_graph(std::string(graph_id), std::move(graph)) == Replaced::Stored;
}

bool register_graph_owned(graph::StaticGraph&& graph) {
  std::string key = graph.graphid;
  return store_graph(std::move(key), std::make_shared<const graph::StaticGraph>(std::move(graph))) == Replaced::Stored;
}

Replaced replace_graph(const std::string& graph_id, const GraphHandle& expected, GraphHandle graph) {
  return store_graph(std::string(graph_id), std::move(graph), &expected);
}

GraphHandle get_graph(std::string_view graph_id) {
  return graph_registry().read(
      [&](const GraphTable& t) -> GraphHandle {
        auto it = t.graphs.find(graph_id);
        return it == t.graphs.end() ? GraphHandle() : it->second.graph;
      },
      GraphHandle());
}

FoundGraph find_graph(std::string_view graph_id, unsigned wanted) {
  return graph_registry().read(
      [&](const GraphTable& t) -> FoundGraph {
        auto it = t.graphs.find(graph_id);
        if (it == t.graphs.end()) return FoundGraph();
        FoundGraph found{it->second.graph, {}};
        for (std::size_t k = 0; k < kDerivedKinds; ++k)
          if (wanted & (1u << k)) found.derived[k] = it->second.derived[k];
        return found;
      },
      FoundGraph());
}

DerivedHandle derived(const graph::StaticGraph& graph, Derived kind, const void* basis) {
  return graph_registry().read(
      [&](const GraphTable& t) -> DerivedHandle {
        const GraphEntry* e = entry_of(t, graph);
        return e && on_basis(*e, kind, basis) ? e->derived[slot_of(kind)] : DerivedHandle();
      },
      DerivedHandle());
}

DerivedHandle keep_derived(const graph::StaticGraph& graph, Derived kind, DerivedHandle made, std::size_t bytes,
                           const void* basis, const void* replacing) {
  DerivedHandle kept, replaced;  // released after the lock, in this order
  (void)graph_registry().write([&](GraphTable& t) {
    GraphEntry* e = entry_of(t, graph);
    if (!e || !on_basis(*e, kind, basis)) return;
    const std::size_t k = slot_of(kind);
    DerivedHandle& slot = e->derived[k];
    if (!slot || (replacing && slot.get() == replacing)) {
      replaced = std::exchange(slot, made);
      t.derived_bytes = t.derived_bytes - e->derived_bytes[k] + bytes;
      e->derived_bytes[k] = bytes;
    }
    kept = slot;
  });
  return kept ? kept : made;
}

std::size_t derived_bytes() {
  return graph_registry().read([](const GraphTable& t) { return t.derived_bytes; }, std::size_t{0});
}

std::shared_ptr<const std::string> get_graph_json_text(std::string_view graph_id) {
  // Only the graph and its text are copied out: the derived slots stay where
  // their rules are kept (see Derived).
  struct Found {
    GraphHandle graph;
    std::shared_ptr<const std::string> json_text;
  };
  Found found = graph_registry().read(
      [&](const GraphTable& t) -> Found {
        auto it = t.graphs.find(graph_id);
        return it == t.graphs.end() ? Found() : Found{it->second.graph, it->second.json_text};
      },
      Found());
  if (!found.graph || found.json_text) return found.json_text;
  std::shared_ptr<const std::string> text;
  {
    // Written in the room the thread keeps for result texts, so a large
    // graph's text costs no fresh pages, then copied to its exact size.
    util::KeptBlock<std::string, util::spare_cap::kResultText> room;
    found.graph->write_pretty(*room);
    text = std::make_shared<const std::string>(*room);
  }
  // Kept unless the graph was replaced meanwhile (then the text of the graph
  // found is answered, as it stood when asked); a text another call stored
  // first is answered instead. Only handles are copied under the lock.
  std::shared_ptr<const std::string> kept;
  (void)graph_registry().write([&](GraphTable& t) {
    auto it = t.graphs.find(graph_id);
    if (it == t.graphs.end() || it->second.graph != found.graph) return;
    if (!it->second.json_text) {
      it->second.json_text = text;
      t.json_text_bytes += text->size();
    }
    kept = it->second.json_text;
  });
  return kept ? kept : text;
}

std::size_t graph_json_text_bytes() {
  return graph_registry().read([](const GraphTable& t) { return t.json_text_bytes; }, std::size_t{0});
}

RegisteredWidget RegisteredWidget::new_(const std::string& id, const std::string& name, const std::string& datatype,
                                        const std::string& default_config_json) {
  json::Result<json::Value> config = json::parse(default_config_json);
  return RegisteredWidget{id, name, datatype, config ? std::move(*config) : json::Value(json::Object())};
}

bool register_widget(RegisteredWidget widget) {
  std::string key = widget.name;
  auto entry = util::prepare_entry<decltype(WidgetTable::widgets)>(std::move(key), std::move(widget));
  return widget_registry().write([&](WidgetTable& t) { util::store_entry(t.widgets, std::move(entry)); });
}

std::optional<RegisteredWidget> get_registered_widget(std::string_view name) {
  return widget_registry().read(
      [&](const WidgetTable& t) -> std::optional<RegisteredWidget> {
        auto it = t.widgets.find(name);
        if (it == t.widgets.end()) return std::nullopt;
        return it->second;
      },
      std::optional<RegisteredWidget>());
}

std::vector<std::string> registered_widgets() {
  return widget_registry().read(
      [](const WidgetTable& t) {
        std::vector<std::string> names;
        names.reserve(t.widgets.size());
        for (const auto& [name, widget] : t.widgets) names.push_back(name);
        return names;
      },
      std::vector<std::string>());
}

bool register_widget_for_datatype(const std::string& datatype, const std::string& widget_name) {
  auto entry = util::prepare_entry<decltype(WidgetMappingTable::widget_by_datatype)>(datatype, widget_name);
  return widget_mapping_registry().write(
      [&](WidgetMappingTable& t) { util::store_entry(t.widget_by_datatype, std::move(entry)); });
}

std::optional<std::string> get_widget_for_datatype(std::string_view datatype) {
  return widget_mapping_registry().read(
      [&](const WidgetMappingTable& t) -> std::optional<std::string> {
        auto it = t.widget_by_datatype.find(datatype);
        if (it == t.widget_by_datatype.end()) return std::nullopt;
        return it->second;
      },
      std::optional<std::string>());
}

std::vector<std::pair<std::string, std::string>> widget_mappings() {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  return widget_mapping_registry().read(
      [](const WidgetMappingTable& t) { return Pairs(t.widget_by_datatype.begin(), t.widget_by_datatype.end()); },
      Pairs());
}

bool register_list_datatype(const std::string& datatype) {
  // The next set is built with no lock held; when another registration
  // published first, it is built again on that one.
  for (;;) {
    const std::shared_ptr<const ListDatatypeSet> base = list_datatype_set();
    if (!base) return false;
    if (base->contains(datatype)) return true;
    auto next = std::make_shared<ListDatatypeSet>(*base);
    next->insert(datatype);
    std::shared_ptr<const ListDatatypeSet> replaced;  // released after the lock
    bool stored = false;
    if (!list_datatype_registry().write([&](ListDatatypeTable& t) {
          if (t.names != base) return;
          replaced = std::exchange(t.names, std::move(next));
          stored = true;
        }))
      return false;
    if (stored) return true;
  }
}

std::shared_ptr<const ListDatatypeSet> list_datatype_set() {
  return list_datatype_registry().read([](const ListDatatypeTable& t) { return t.names; },
                                       std::shared_ptr<const ListDatatypeSet>());
}

bool list_set_contains(const ListDatatypeSet& names, std::string_view datatype) {
  // Every set starts as the built-in list datatypes and only grows by
  // registrations: one of that size holds them alone, which the datatypes'
  // table tells from one hashed slot rather than a walk down the tree.
  if (names.size() == ListDatatypeTable::kBuiltin.size()) {
    const datatypes::Datatype* d = datatypes::find(datatype);
    return d && d->list;
  }
  return names.contains(datatype);
}

bool is_list_datatype(std::string_view datatype) {
  const std::shared_ptr<const ListDatatypeSet> names = list_datatype_set();
  return names && list_set_contains(*names, datatype);
}

std::vector<std::string> list_datatypes() {
  const std::shared_ptr<const ListDatatypeSet> names = list_datatype_set();
  return names ? std::vector<std::string>(names->begin(), names->end()) : std::vector<std::string>();
}

void register_extension_type_handler(const std::string& datatype, extension_type_registry::HandlerPtr handler) {
  // The change may run more than once (see Snapshot::update): the handle is copied.
  extension_handler_registry().update(
      [&](extension_type_registry::ExtensionTypeRegistry& r) { r.register_(datatype, handler); });
}

extension_type_registry::ExtensionTypes extension_types() { return extension_handler_registry().get(); }

std::expected<std::optional<std::string>, extension_type_registry::ExtensionError> render_extension_display(
    std::string_view datatype, const json::Value& tile_data, const std::string& language) {
  auto table = extension_handler_registry().get();
  if (!table) return std::nullopt;
  return table->render_display(datatype, tile_data, language);
}

}  // namespace brintel::registry
