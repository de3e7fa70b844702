/*
 * brintel extension interface: the C records through which native extension
 * packages add datatypes (and describe mutations) to the brintel module, and
 * the release functions the module exports for result records.
 *
 * This is a wire format between separately built libraries (C layout,
 * x86-64, 8-byte pointers and sizes): field order, widths and offsets are
 * part of the contract and are checked below.
 *
 * Conventions
 * - A text or JSON document is a (pointer, length) pair of UTF-8 bytes, not
 *   NUL-terminated. An absent buffer is a null pointer with length 0.
 * - All function pointers use the C calling convention.
 * - Who releases what: whoever builds a result record allocates its buffers
 *   and supplies the function that releases them. The receiver copies what it
 *   needs and then calls that function exactly once per record.
 *   - Records a package returns from its functions (CoerceResult,
 *     RenderDisplayResult, ResolveMarkersResult, MutationResult and mutation
 *     output buffers) are released by the module through the release function
 *     the package names next to the function that made them (`free_fn`,
 *     `free_display_fn`, `free_resolve_markers_fn`, `free_result_fn`,
 *     `free_output_fn`).
 *   - Concept texts the module's lookup callbacks hand to a marker resolver
 *     are released by the package through the release callback passed along
 *     with them.
 * - The module's release functions. A package may allocate its result buffers
 *   with malloc, each of exactly its recorded length, and name the module's
 *   release function of that record kind as its own. The module exports them
 *   with C linkage and calls none of them itself; a package finds them with
 *   dlsym on the loaded module, for example
 *       void *module = dlopen(path_of_brintel_module, RTLD_NOW | RTLD_NOLOAD);
 *       brintel_free_coerce_result_fn release =
 *           (brintel_free_coerce_result_fn)dlsym(module, "brintel_free_coerce_result");
 *   (the path is `brintel.__file__` in Python). Each frees a buffer only when
 *   its pointer is not null and its length is greater than 0. A zero-length
 *   buffer is never freed, so an empty text must not be a malloc'd block:
 *   point it at a static byte instead (or use null when the text is absent).
 *   They accept records with null pointers silently; they cannot detect a
 *   buffer that was not allocated with malloc, nor a record released twice.
 */
#ifndef BRINTEL_EXTENSION_H
#define BRINTEL_EXTENSION_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- result records ---- */

/* The result of coercing one value. `resolved_ptr` may point to the same
 * buffer as `json_ptr`; `error_ptr` is null when coercion succeeded. */
typedef struct CoerceResult {
  uint8_t *json_ptr; /* JSON text of the tile data */
  size_t json_len;
  uint8_t *resolved_ptr; /* JSON text of the display value */
  size_t resolved_len;
  uint8_t *error_ptr; /* error message */
  size_t error_len;
} CoerceResult;

/* Display text of a tile value: `display_ptr` null when there is none,
 * `error_ptr` null on success. */
typedef struct RenderDisplayResult {
  uint8_t *display_ptr;
  size_t display_len;
  uint8_t *error_ptr;
  size_t error_len;
} RenderDisplayResult;

/* Tile data with its markers resolved; `modified` is true when anything was
 * resolved, `error_ptr` null on success. */
typedef struct ResolveMarkersResult {
  uint8_t *json_ptr;
  size_t json_len;
  bool modified;
  uint8_t *error_ptr;
  size_t error_len;
} ResolveMarkersResult;

/* The outcome of one extension mutation; `error_ptr` null on success. */
typedef struct MutationResult {
  bool success;
  uint8_t *error_ptr;
  size_t error_len;
} MutationResult;

/* How far a mutation keeps a graph conformant (32 bits). */
typedef enum MutationConformanceLevel {
  AlwaysConformant = 0,
  BranchConformant = 1,
  ModelConformant = 2,
  NonConformant = 3
} MutationConformanceLevel;

/* ---- function types ---- */

/* Coerces the value given as JSON text, with the node configuration as JSON
 * text (the text "null" when there is none). */
typedef CoerceResult (*CoerceFn)(const uint8_t *value_ptr, size_t value_len, const uint8_t *config_ptr,
                                 size_t config_len);
typedef void (*FreeCoerceResultFn)(CoerceResult result);

/* Renders display text for tile data given as JSON text, in a language. */
typedef RenderDisplayResult (*RenderDisplayFn)(const uint8_t *tile_data_ptr, size_t tile_data_len,
                                               const uint8_t *language_ptr, size_t language_len);
typedef void (*FreeRenderDisplayResultFn)(RenderDisplayResult result);

/* Callbacks the module hands to a marker resolver, with `context` to pass
 * back (null when the host has no reference-data cache). */
/* Whether the host knows the reference-data collection. */
typedef bool (*HasCollectionFn)(void *context, const uint8_t *collection_id_ptr, size_t collection_id_len);
/* Finds a concept of a collection by id (or by label); on true the concept is
 * written as JSON text into a host-allocated buffer through the two
 * out-parameters, to be released with the ReleaseConceptJsonFn passed along. */
typedef bool (*LookupConceptFn)(void *context, const uint8_t *collection_id_ptr, size_t collection_id_len,
                                const uint8_t *key_ptr, size_t key_len, uint8_t **out_ptr, size_t *out_len);
typedef void (*ReleaseConceptJsonFn)(uint8_t *ptr, size_t len);

/* Resolves markers in tile data given as JSON text. What the second text
 * holds depends on the caller:
 * - when the module resolves one value for Python or for descriptor display,
 *   it is the language code (such as "en");
 * - when the module coerces the values of a converted tree (json_tree_to_tiles
 *   and the batch conversions), it is the node's configuration as compact JSON
 *   text ("null" for a node without configuration), so that the resolver can
 *   find the node's collection. */
typedef ResolveMarkersResult (*ResolveMarkersFn)(const uint8_t *tile_data_ptr, size_t tile_data_len,
                                                 const uint8_t *language_ptr, size_t language_len,
                                                 HasCollectionFn has_collection, LookupConceptFn lookup_by_id,
                                                 LookupConceptFn lookup_by_label,
                                                 ReleaseConceptJsonFn release_concept_json, void *context);
typedef void (*FreeResolveMarkersResultFn)(ResolveMarkersResult result);

/* Applies a mutation to the graph JSON with the parameters JSON; on success
 * the whole mutated graph is written into a buffer through the
 * out-parameters, released with the record's `free_output_fn`. */
typedef MutationResult (*MutationHandlerFn)(const uint8_t *graph_ptr, size_t graph_len, const uint8_t *params_ptr,
                                            size_t params_len, uint8_t **out_ptr, size_t *out_len);
typedef void (*FreeMutationResultFn)(MutationResult result);
typedef void (*FreeMutationOutputFn)(uint8_t *ptr, size_t len);

/* ---- description records ---- */

/* The name of the capsule that carries a TypeHandlerInfo to
 * `brintel.register_type_handler`; a capsule of any other name is refused. */
#define BRINTEL_TYPE_HANDLER_CAPSULE_NAME "brintel.TypeHandlerInfo"

/* One extension datatype, handed to the module inside a Python capsule. The
 * name is copied at registration; the function pointers must stay callable
 * for the life of the process and may be called from several threads at
 * once. Optional functions are null when absent. */
typedef struct TypeHandlerInfo {
  const uint8_t *type_name_ptr; /* the datatype name */
  size_t type_name_len;
  CoerceFn coerce_fn;
  FreeCoerceResultFn free_fn;
  RenderDisplayFn render_display_fn;         /* optional */
  FreeRenderDisplayResultFn free_display_fn; /* optional */
  ResolveMarkersFn resolve_markers_fn;       /* optional */
  FreeResolveMarkersResultFn free_resolve_markers_fn; /* optional */
  void *user_data; /* carried for the package; the module passes it nowhere */
} TypeHandlerInfo;

/* One extension mutation. */
typedef struct MutationHandlerInfo {
  const uint8_t *mutation_name_ptr;
  size_t mutation_name_len;
  MutationHandlerFn handler_fn;
  FreeMutationResultFn free_result_fn;
  FreeMutationOutputFn free_output_fn;
  MutationConformanceLevel conformance;
  void *user_data;
} MutationHandlerInfo;

/* ---- the module's exported release functions ---- */

/* Frees `json`, `resolved` unless it is the same buffer as `json`, and `error`. */
void brintel_free_coerce_result(CoerceResult result);
/* Frees `display` and `error`. */
void brintel_free_render_display_result(RenderDisplayResult result);
/* Frees `json` and `error`. */
void brintel_free_resolve_markers_result(ResolveMarkersResult result);
/* Frees `error`. */
void brintel_free_mutation_result(MutationResult result);
/* Frees one mutation output buffer. */
void brintel_free_mutation_output(uint8_t *ptr, size_t len);

/* Their types, for looking them up with dlsym. */
typedef void (*brintel_free_coerce_result_fn)(CoerceResult);
typedef void (*brintel_free_render_display_result_fn)(RenderDisplayResult);
typedef void (*brintel_free_resolve_markers_result_fn)(ResolveMarkersResult);
typedef void (*brintel_free_mutation_result_fn)(MutationResult);
typedef void (*brintel_free_mutation_output_fn)(uint8_t *, size_t);

/* ---- layout checks ---- */

#ifdef __cplusplus
#define BRINTEL_LAYOUT_ASSERT(cond, what) static_assert(cond, what)
#else
#define BRINTEL_LAYOUT_ASSERT(cond, what) _Static_assert(cond, what)
#endif

BRINTEL_LAYOUT_ASSERT(sizeof(void *) == 8 && sizeof(size_t) == 8, "64-bit pointers and sizes");
BRINTEL_LAYOUT_ASSERT(sizeof(bool) == 1, "one-byte booleans");

BRINTEL_LAYOUT_ASSERT(sizeof(CoerceResult) == 48, "CoerceResult size");
BRINTEL_LAYOUT_ASSERT(offsetof(CoerceResult, json_ptr) == 0, "CoerceResult.json_ptr");
BRINTEL_LAYOUT_ASSERT(offsetof(CoerceResult, json_len) == 8, "CoerceResult.json_len");
BRINTEL_LAYOUT_ASSERT(offsetof(CoerceResult, resolved_ptr) == 16, "CoerceResult.resolved_ptr");
BRINTEL_LAYOUT_ASSERT(offsetof(CoerceResult, resolved_len) == 24, "CoerceResult.resolved_len");
BRINTEL_LAYOUT_ASSERT(offsetof(CoerceResult, error_ptr) == 32, "CoerceResult.error_ptr");
BRINTEL_LAYOUT_ASSERT(offsetof(CoerceResult, error_len) == 40, "CoerceResult.error_len");

BRINTEL_LAYOUT_ASSERT(sizeof(RenderDisplayResult) == 32, "RenderDisplayResult size");
BRINTEL_LAYOUT_ASSERT(offsetof(RenderDisplayResult, display_ptr) == 0, "RenderDisplayResult.display_ptr");
BRINTEL_LAYOUT_ASSERT(offsetof(RenderDisplayResult, display_len) == 8, "RenderDisplayResult.display_len");
BRINTEL_LAYOUT_ASSERT(offsetof(RenderDisplayResult, error_ptr) == 16, "RenderDisplayResult.error_ptr");
BRINTEL_LAYOUT_ASSERT(offsetof(RenderDisplayResult, error_len) == 24, "RenderDisplayResult.error_len");

BRINTEL_LAYOUT_ASSERT(sizeof(ResolveMarkersResult) == 40, "ResolveMarkersResult size");
BRINTEL_LAYOUT_ASSERT(offsetof(ResolveMarkersResult, json_ptr) == 0, "ResolveMarkersResult.json_ptr");
BRINTEL_LAYOUT_ASSERT(offsetof(ResolveMarkersResult, json_len) == 8, "ResolveMarkersResult.json_len");
BRINTEL_LAYOUT_ASSERT(offsetof(ResolveMarkersResult, modified) == 16, "ResolveMarkersResult.modified");
BRINTEL_LAYOUT_ASSERT(offsetof(ResolveMarkersResult, error_ptr) == 24, "ResolveMarkersResult.error_ptr");
BRINTEL_LAYOUT_ASSERT(offsetof(ResolveMarkersResult, error_len) == 32, "ResolveMarkersResult.error_len");

BRINTEL_LAYOUT_ASSERT(sizeof(MutationResult) == 24, "MutationResult size");
BRINTEL_LAYOUT_ASSERT(offsetof(MutationResult, success) == 0, "MutationResult.success");
BRINTEL_LAYOUT_ASSERT(offsetof(MutationResult, error_ptr) == 8, "MutationResult.error_ptr");
BRINTEL_LAYOUT_ASSERT(offsetof(MutationResult, error_len) == 16, "MutationResult.error_len");

BRINTEL_LAYOUT_ASSERT(sizeof(MutationConformanceLevel) == 4, "MutationConformanceLevel is 32 bits");

BRINTEL_LAYOUT_ASSERT(sizeof(TypeHandlerInfo) == 72, "TypeHandlerInfo size");
BRINTEL_LAYOUT_ASSERT(offsetof(TypeHandlerInfo, type_name_ptr) == 0, "TypeHandlerInfo.type_name_ptr");
BRINTEL_LAYOUT_ASSERT(offsetof(TypeHandlerInfo, type_name_len) == 8, "TypeHandlerInfo.type_name_len");
BRINTEL_LAYOUT_ASSERT(offsetof(TypeHandlerInfo, coerce_fn) == 16, "TypeHandlerInfo.coerce_fn");
BRINTEL_LAYOUT_ASSERT(offsetof(TypeHandlerInfo, free_fn) == 24, "TypeHandlerInfo.free_fn");
BRINTEL_LAYOUT_ASSERT(offsetof(TypeHandlerInfo, render_display_fn) == 32, "TypeHandlerInfo.render_display_fn");
BRINTEL_LAYOUT_ASSERT(offsetof(TypeHandlerInfo, free_display_fn) == 40, "TypeHandlerInfo.free_display_fn");
BRINTEL_LAYOUT_ASSERT(offsetof(TypeHandlerInfo, resolve_markers_fn) == 48, "TypeHandlerInfo.resolve_markers_fn");
BRINTEL_LAYOUT_ASSERT(offsetof(TypeHandlerInfo, free_resolve_markers_fn) == 56,
                      "TypeHandlerInfo.free_resolve_markers_fn");
BRINTEL_LAYOUT_ASSERT(offsetof(TypeHandlerInfo, user_data) == 64, "TypeHandlerInfo.user_data");

BRINTEL_LAYOUT_ASSERT(sizeof(MutationHandlerInfo) == 56, "MutationHandlerInfo size");
BRINTEL_LAYOUT_ASSERT(offsetof(MutationHandlerInfo, mutation_name_ptr) == 0, "MutationHandlerInfo.mutation_name_ptr");
BRINTEL_LAYOUT_ASSERT(offsetof(MutationHandlerInfo, mutation_name_len) == 8, "MutationHandlerInfo.mutation_name_len");
BRINTEL_LAYOUT_ASSERT(offsetof(MutationHandlerInfo, handler_fn) == 16, "MutationHandlerInfo.handler_fn");
BRINTEL_LAYOUT_ASSERT(offsetof(MutationHandlerInfo, free_result_fn) == 24, "MutationHandlerInfo.free_result_fn");
BRINTEL_LAYOUT_ASSERT(offsetof(MutationHandlerInfo, free_output_fn) == 32, "MutationHandlerInfo.free_output_fn");
BRINTEL_LAYOUT_ASSERT(offsetof(MutationHandlerInfo, conformance) == 40, "MutationHandlerInfo.conformance");
BRINTEL_LAYOUT_ASSERT(offsetof(MutationHandlerInfo, user_data) == 48, "MutationHandlerInfo.user_data");

#undef BRINTEL_LAYOUT_ASSERT

#ifdef __cplusplus
}
#endif

#endif /* BRINTEL_EXTENSION_H */
