// Extension datatype handlers registered by native packages through C
// records: the process-wide table of their function pointers, the core
// handler that calls them, the reference-data callbacks handed to marker
// resolvers, the pass that coerces converted resources through them, and the
// Python functions that register, query and call them.
//
// Nothing here but the Python functions touches a Python object, so the
// table, the callbacks and the coercion pass may be used on worker threads.
// Handler functions are called with a snapshot of the table held, never with
// a lock held, so a handler that registers another cannot deadlock.
#pragma once

#include <Python.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "brintel_extension.h"
#include "graph/static_graph.hpp"
#include "json/value.hpp"
#include "rdm/rdm_cache.hpp"
#include "resources/records/records.hpp"

namespace brintel::python::extension_handlers {

// The six function pointers of one handler; an optional one is null when absent.
struct RegisteredHandler {
  CoerceFn coerce_fn = nullptr;
  FreeCoerceResultFn free_fn = nullptr;
  RenderDisplayFn render_display_fn = nullptr;
  FreeRenderDisplayResultFn free_display_fn = nullptr;
  ResolveMarkersFn resolve_markers_fn = nullptr;
  FreeResolveMarkersResultFn free_resolve_markers_fn = nullptr;

  bool can_render_display() const { return render_display_fn && free_display_fn; }
  bool can_resolve_markers() const { return resolve_markers_fn && free_resolve_markers_fn; }
};

// Datatype name (exact bytes) to handler, sorted by name.
using HandlerTable = std::map<std::string, RegisteredHandler, std::less<>>;
using HandlerTableHandle = std::shared_ptr<const HandlerTable>;

// The current table, never null. Held by a call for as long as it uses the
// handlers; a registration meanwhile publishes a new table and leaves this
// one as it is.
HandlerTableHandle handlers();

// ---- the reference-data callbacks (context: a const rdm_cache::RdmCache*) ----

bool rdm_has_collection(void* context, const uint8_t* id_ptr, size_t id_len);
bool rdm_lookup_by_id(void* context, const uint8_t* collection_ptr, size_t collection_len, const uint8_t* concept_ptr,
                      size_t concept_len, uint8_t** out_ptr, size_t* out_len);
bool rdm_lookup_by_label(void* context, const uint8_t* collection_ptr, size_t collection_len,
                         const uint8_t* label_ptr, size_t label_len, uint8_t** out_ptr, size_t* out_len);
void free_concept_json(uint8_t* ptr, size_t len);

// The concept JSON handed to a marker resolver: "alt_labels", "id",
// "narrower", "pref_label" ({"id", "value"} per language) and "scope_notes".
json::Value concept_json(const rdm_cache::RdmConcept& concept_);

// ---- coercion of converted resources ----

// Node id to its datatype, the name messages give it (its alias, else its
// id) and its configuration (absent when empty).
struct NodeInfo {
  std::string datatype;
  std::string alias;
  std::optional<json::Value> config;
};
using NodeLookup = graph::TextMap<NodeInfo>;

NodeLookup build_node_lookup(const graph::StaticGraph& graph);

// Hands each tile value of a handled datatype to its handler's coercion and,
// when the handler resolves markers and a cache is given, to its marker
// resolver; writes the results back into the tiles. A handler failure (an
// error text, or output that does not read as JSON) never becomes tile data:
// with `strict` the first one ends the pass with its message
// ("Tree {}, Node {}: ... for '<alias>' (<datatype>): ..."), otherwise the
// value is left out of the tile's data.
[[nodiscard]] std::optional<std::string> apply_extension_coercion(resources::StaticResource& resource,
                                                                  const NodeLookup& node_lookup,
                                                                  const HandlerTable& handlers,
                                                                  const rdm_cache::RdmCache* core_cache, bool strict,
                                                                  std::size_t tree_index);

// ---- Python ----

// The six module functions, in registration order.
extern PyMethodDef register_type_handler_def;
extern PyMethodDef has_type_handler_def;
extern PyMethodDef coerce_with_extension_def;
extern PyMethodDef has_display_renderer_def;
extern PyMethodDef render_display_with_extension_def;
extern PyMethodDef get_registered_extension_handlers_def;

}  // namespace brintel::python::extension_handlers
