// The process-wide registries: graphs by id (each with its pretty JSON text
// once asked for), widgets by name, the default widget of each datatype, the
// list datatypes and the extension datatype handlers. Each table is created
// on first use behind its own readers-writer lock (the extension handlers: as
// immutable snapshots swapped under it); once a writer has failed inside
// it, writes are dropped and reads give none, false or an empty list. Every
// process-wide table is listed in the README ("Process-wide state").
// Listings come out sorted by key bytes. Lookups take views: the tables find
// keys without building a key text.
//
// Every write builds what it stores (key copy, value, map node) before it
// takes the lock: an allocation failure there throws std::bad_alloc and leaves
// the table as it was. A write answers false when the table is poisoned and
// its argument was dropped, so that a caller never reports it as stored.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.hpp"
#include "registry/extension_type_registry.hpp"

namespace brintel::graph {
struct StaticGraph;
}

namespace brintel::registry {

// A registered graph: shared, read-only, never changed in place. Holders keep
// their graph alive after the registry replaces it.
using GraphHandle = std::shared_ptr<const graph::StaticGraph>;

// What is derived from a registered graph is owned by the graph's registry
// entry, one slot per kind, made on first use and dropped with the entry when
// the graph is replaced (holders keep what they took). The entry is the one
// owner: nothing else keeps a table of graphs. Slots are type-erased because
// their makers sit above the registry:
//   Prepared  resources::PreparedGraph (core; read by any thread)
//   Labels    resources::GraphAliases, the label walks' answers under one
//             extension handler table, made from the entry's Prepared form
//             and replaced when the handler table is another (core)
//   Binding   the binding's per-graph strs (python/graph_keys.hpp), made
//             from the entry's Prepared form; it holds Python objects, so it
//             is taken, filled and let go of only under the interpreter lock,
//             and only the caller of register_graph (which holds that lock
//             when it is the binding) releases a displaced entry.
// The process-wide tables are listed in the README ("Process-wide state").
enum class Derived : std::uint8_t { Prepared, Labels, Binding };
inline constexpr std::size_t kDerivedKinds = 3;
using DerivedHandle = std::shared_ptr<const void>;

// A registered graph with the derived forms asked for (null where not made).
struct FoundGraph {
  GraphHandle graph;  // null when none is registered under the id
  std::array<DerivedHandle, kDerivedKinds> derived;
};
// One lookup: the graph of `graph_id` and the slots whose bit (1 << kind) is
// set in `wanted`.
FoundGraph find_graph(std::string_view graph_id, unsigned wanted);
inline constexpr unsigned derived_bit(Derived kind) { return 1u << static_cast<unsigned>(kind); }
// The slot of `kind` in the entry that holds `graph` (compared by address),
// or null when it is not made or `graph` is not registered any more. For the
// slots made from the Prepared form, `basis` is the Prepared form the caller
// holds: the slot is answered only while the entry's Prepared slot holds it.
DerivedHandle derived(const graph::StaticGraph& graph, Derived kind, const void* basis = nullptr);
// Stores `made` in the slot of `kind` when the entry still holds `graph` (and
// `basis` as its Prepared form, for the slots made from it) and the slot is
// empty or holds `replacing` (non-null: a value the caller found stale);
// answers what the slot holds then (the value stored first), or `made` itself
// when it could not be stored (the graph was replaced: the caller uses it
// once). Only handles are copied under the lock; a replaced value is released
// after it. `bytes` is counted in derived_bytes while the entry keeps the value.
DerivedHandle keep_derived(const graph::StaticGraph& graph, Derived kind, DerivedHandle made, std::size_t bytes,
                           const void* basis = nullptr, const void* replacing = nullptr);
// The bytes of the derived forms the entries keep (as their makers counted
// them), uncounted when an entry is replaced.
std::size_t derived_bytes();

// Stores the handle under `graph_id`, releasing an earlier graph of that id.
[[nodiscard]] bool register_graph(const std::string& graph_id, GraphHandle graph);
// Moves the graph into a new shared handle and registers it under its own
// `graphid`.
[[nodiscard]] bool register_graph_owned(graph::StaticGraph&& graph);
// What replace_graph did.
enum class Replaced : std::uint8_t { Stored, Changed, Poisoned };
// Stores `graph` under `graph_id` in place of `expected` (compared by
// handle), only while the entry still holds it: Changed, with nothing stored,
// when another graph or none is registered under the id by then (an empty
// `expected` stores only where none is registered). A caller
// that derives a graph from the registered one stores it so, and reads again
// on Changed, so that it never undoes a registration made meanwhile.
[[nodiscard]] Replaced replace_graph(const std::string& graph_id, const GraphHandle& expected, GraphHandle graph);
// The registered graph, or a null handle when there is none.
GraphHandle get_graph(std::string_view graph_id);
// The registered graph's pretty JSON text (graph::StaticGraph::write_pretty),
// or null when there is none. Written by the first call after the graph is
// registered, with no lock held, and kept beside the graph: later calls share
// that text until the graph is replaced, which releases it. Two first calls
// at once both write; the text stored first is the one kept and answered.
std::shared_ptr<const std::string> get_graph_json_text(std::string_view graph_id);
// The bytes of the texts get_graph_json_text keeps, counted when a text is
// kept and uncounted when its graph is replaced.
std::size_t graph_json_text_bytes();

struct RegisteredWidget {
  std::string id;
  std::string name;
  std::string datatype;
  json::Value default_config;

  // Any valid JSON text becomes the default configuration; text that does not
  // read as JSON gives an empty object.
  static RegisteredWidget new_(const std::string& id, const std::string& name, const std::string& datatype,
                               const std::string& default_config_json);

  bool operator==(const RegisteredWidget&) const = default;
};

// Stores the widget under its name, replacing an earlier widget of that name.
[[nodiscard]] bool register_widget(RegisteredWidget widget);
std::optional<RegisteredWidget> get_registered_widget(std::string_view name);
std::vector<std::string> registered_widgets();

// Maps a datatype to a widget name; the name need not be a registered widget.
[[nodiscard]] bool register_widget_for_datatype(const std::string& datatype, const std::string& widget_name);
std::optional<std::string> get_widget_for_datatype(std::string_view datatype);
// Every (datatype, widget name) pair.
std::vector<std::pair<std::string, std::string>> widget_mappings();

// The set starts with the built-in list datatypes (datatypes::Datatype::list:
// "concept-list", "resource-instance-list" and "domain-value-list").
[[nodiscard]] bool register_list_datatype(const std::string& datatype);
bool is_list_datatype(std::string_view datatype);
std::vector<std::string> list_datatypes();
// The list datatypes as one immutable set, shared: taken in constant time by
// a call that asks about many datatypes, and left as it is by registrations
// made meanwhile. Null when the table is poisoned.
using ListDatatypeSet = std::set<std::string, std::less<>>;
std::shared_ptr<const ListDatatypeSet> list_datatype_set();
// Whether `names`, a set list_datatype_set answered, holds `datatype`.
bool list_set_contains(const ListDatatypeSet& names, std::string_view datatype);

// Stores the handler for the datatype, replacing an earlier one; a handler
// being called keeps running on the table it was found in. The next table is
// built with no lock held: an allocation failure throws std::bad_alloc and
// leaves the handlers as they were, and nothing is ever half-written.
void register_extension_type_handler(const std::string& datatype, extension_type_registry::HandlerPtr handler);
// The table of extension datatypes as it is now: one immutable state, shared,
// that registrations made meanwhile leave as it is. Never null.
extension_type_registry::ExtensionTypes extension_types();
// Lets the datatype's handler render display text. The handler is called with
// no registry lock held, so it may itself read or register handlers.
[[nodiscard]] std::expected<std::optional<std::string>, extension_type_registry::ExtensionError>
render_extension_display(std::string_view datatype, const json::Value& tile_data, const std::string& language);

}  // namespace brintel::registry
