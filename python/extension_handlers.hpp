// Extension datatype handlers registered by native packages through C
// records: reading a record from its capsule into the core's table of
// extension datatypes, the handler that calls a record's functions (the
// core's extension pass reaches it through the handler interface), the
// reference-data callbacks handed to marker resolvers, and the Python
// functions that register, query and call the handlers.
//
// The handler and the callbacks touch no Python object, so they may be called
// on worker threads. Handler functions are called with a snapshot of the
// table held, never with a lock held, so a handler that registers another
// cannot deadlock.
#pragma once

#include <Python.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "brintel_extension.h"
#include "json/value.hpp"
#include "rdm/rdm_cache.hpp"
#include "toolkit/module.hpp"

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

// ---- Python ----

// The definitions of the six module functions, added to the module in the
// order of lib.cpp's table.
std::span<const Entry> entries();

}  // namespace brintel::python::extension_handlers
