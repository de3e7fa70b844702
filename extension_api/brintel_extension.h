/*
 * brintel extension interface: the C records through which native extension
 * packages add datatypes to the brintel module, and the release functions
 * the module exports for result records. This comment is the contract.
 *
 * This is a wire format between separately built libraries (C layout,
 * x86-64, 8-byte pointers and sizes): field order, widths and offsets are
 * part of the contract and are checked below.
 *
 * Registering a datatype
 * - Fill one TypeHandlerInfo and hand it to Python in a capsule named
 *   BRINTEL_TYPE_HANDLER_CAPSULE_NAME ("brintel.TypeHandlerInfo"), whose
 *   pointer addresses that one record:
 *       PyCapsule_New(&info, BRINTEL_TYPE_HANDLER_CAPSULE_NAME, NULL)
 *   then call `brintel.register_type_handler(capsule)` once, when the
 *   package is imported.
 * - The module reads the record only during that call: it copies the name
 *   and the six function pointers, so the record and the capsule may be
 *   freed afterwards. `user_data` is never read. The functions must stay
 *   callable for the life of the process (the library is never unloaded).
 * - Refused, with nothing registered: a capsule of any other name
 *   (TypeError naming the expected name); a name that is missing, empty or
 *   not UTF-8; a record without `coerce_fn` or `free_fn`; an optional
 *   function without its release function, or a release function without
 *   its function (`render_display_fn`/`free_display_fn`,
 *   `resolve_markers_fn`/`free_resolve_markers_fn`: both or neither)
 *   (ValueError).
 * - Registering a name again replaces its handler for every later call; a
 *   conversion already running keeps the handlers it started with. Nothing
 *   unregisters a handler.
 * - Each registration writes one line to Python's sys.stderr:
 *   "Registered type handler for: <name>", followed by " (with display
 *   renderer)", " (with marker resolver)" or " (with display renderer,
 *   marker resolver)" as the optional functions are given.
 *
 * Threads
 * - `batch_trees_to_tiles` and `batch_tiles_to_trees` spread their items over
 *   the module's worker pool: one thread less than the CPUs in the process's
 *   affinity mask (read when the pool is first used, and again in a child
 *   after fork()), plus the calling thread, which takes items too. So up to
 *   that many calls of the same function run at once, on pool threads that
 *   do not hold the interpreter lock and on the calling thread, which holds
 *   it for the whole batch. Every function must be safe to call
 *   concurrently.
 * - A function must never call into Python nor take the interpreter lock:
 *   on a pool thread it would wait for the calling thread, which holds the
 *   lock until the batch is done and waits for that pool thread, and the
 *   batch would never end.
 * - Every other call (the single conversions, the iterator, the Python
 *   functions below) runs on the calling thread with the lock held.
 *
 * When each function is called
 * - coerce_fn(value, config): for every value of a node of the datatype when
 *   a nested tree becomes tiles (`json_tree_to_tiles`, `batch_trees_to_tiles`
 *   unless skip_extensions=True, `TreeToTilesIterator`), once per tile entry,
 *   after the module's own steps: in `json_tree_to_tiles` concept labels
 *   have been replaced first (below), and the module's coercion has passed
 *   the value on unchanged (the "_" or "_value" member of an object, or the
 *   value itself; a null value gets no tile entry and no call). `value` is
 *   the value as compact JSON; `config` is the node's `config` object as
 *   compact JSON with keys in ascending byte order, or the text "null" when
 *   it is empty. There is no language argument. `resolved_ptr` of the
 *   result is not used by the conversions. `brintel.coerce_with_extension
 *   (type_name, value_json, config_json=None)` calls it with the caller's
 *   texts as given ("null" for None).
 * - render_display_fn(tile_data, language): whenever the module computes a
 *   resource's descriptors (name, description, map popup, slug): in every
 *   tree-to-tiles conversion, from the values the tree gave (after the label
 *   step), before coerce_fn has run on them; when tiles without a "resourceinstance"
 *   become a tree (`tiles_to_json_tree`, `batch_tiles_to_trees`); when
 *   `ResourceRegistry.populate_caches` or `batch_merge_resources` recompute
 *   descriptors, from the stored tile data. `language` is always "en" there.
 *   `brintel.render_display_with_extension(type_name, resolved_json, lang)`
 *   calls it with the caller's texts.
 * - resolve_markers_fn(tile_data, second text, callbacks..., context): only
 *   while a converted tree's values are coerced, right after coerce_fn, on
 *   its output, and only when a global reference-data cache is set
 *   (`brintel.set_global_rdm_cache`; in `batch_trees_to_tiles` also only with
 *   resolve_markers=True, the default). A cache passed as `rdm_cache` to
 *   `json_tree_to_tiles` serves the label step only. The second text (named
 *   `language` below) is the node's configuration as given to coerce_fn, not
 *   a language. `context` addresses the module's snapshot of the global
 *   cache, taken when the conversion started; it is valid, with the
 *   callbacks, only during the call.
 * - The label step, `json_tree_to_tiles` only (never the batch or the
 *   iterator), when an `rdm_cache` is passed or a global cache is set: for a
 *   node whose datatype has a marker resolver and whose `config` names a
 *   collection under "rdmCollection" or "controlledList", each text standing
 *   under the node's alias (directly, in arrays, or as "_value") that is not
 *   a UUID is looked up as a concept label in that collection and replaced by
 *   the concept's id; a label not found stays, or fails a strict call.
 *
 * Failures
 * - A coerce_fn or resolve_markers_fn failure is an error text in the result,
 *   or output that does not read as JSON (an absent buffer, text that is not
 *   JSON or not UTF-8, or arrays and objects nested more than 128 deep;
 *   resolve_markers_fn output is read only when `modified` is true). It
 *   never becomes tile data. With strict=True (the default) the conversion
 *   fails with "Tree <i>, Node <node id>: Extension coercion failed for
 *   '<alias>' (<datatype>): <handler's text or the reader's message>" ("Marker
 *   resolution failed" for the resolver): `json_tree_to_tiles` raises it as
 *   ValueError, `batch_trees_to_tiles` as "Strict mode error: ...", the
 *   iterator reports it as its step's "error". With strict=False the value is
 *   left out of the tile data, as a value the module's own coercers refuse,
 *   and nothing is reported.
 * - A resolver result without `modified` keeps coerce_fn's output, whatever
 *   its JSON buffer holds. Valid JSON null output is stored as null.
 * - `coerce_with_extension` raises ValueError with the handler's error text,
 *   or "Failed to parse tile_data: ..." / "Failed to parse display_value:
 *   ..." when either output is not JSON. `render_display_with_extension`
 *   raises ValueError with the error text and answers "" without display
 *   text. In descriptors a renderer's error or missing text is passed over:
 *   the module renders the value itself.
 *
 * Reference-data callbacks (handed to resolve_markers_fn)
 * - has_collection(context, collection id): whether the cache holds it.
 * - lookup_by_id(context, collection id, concept id, &out, &out_len) and
 *   lookup_by_label(context, collection id, label, &out, &out_len): true with
 *   the concept written as JSON into a buffer the module allocates with
 *   exactly `out_len` bytes, which the package releases with
 *   `release_concept_json(out, out_len)` once done; false, with nothing
 *   written, when the concept is not found, a text is not UTF-8 or `context`
 *   is null. A label matches when, trimmed and lower-cased, it equals a
 *   preferred or alternative label of one concept in any language (no answer
 *   when several concepts match).
 * - The concept JSON is one compact object with its keys in this order:
 *     {"alt_labels": {"<lang>": ["<label>", ...]},
 *      "id": "<concept id>",
 *      "narrower": ["<concept id>", ...],
 *      "pref_label": {"<lang>": {"id": "<value id>", "value": "<label>"}},
 *      "scope_notes": {"<lang>": "<note>"}}
 * - The callbacks may be called from several threads at once.
 *
 * Memory
 * - A text or JSON document is a (pointer, length) pair of UTF-8 bytes, not
 *   NUL-terminated. An absent buffer is a null pointer with length 0.
 * - All function pointers use the C calling convention.
 * - Who releases what: whoever builds a result record allocates its buffers
 *   and supplies the function that releases them. The receiver copies what it
 *   needs and then calls that function exactly once per record.
 *   - Records a package returns from its functions (CoerceResult,
 *     RenderDisplayResult, ResolveMarkersResult) are released by the module
 *     through the release function the package names next to the function
 *     that made them (`free_fn`, `free_display_fn`,
 *     `free_resolve_markers_fn`), also when the result carries an error.
 *   - Concept texts the module's lookup callbacks hand to a marker resolver
 *     are released by the package through the release callback passed along
 *     with them.
 * - The module's release functions. A package may allocate its result buffers
 *   with malloc, each of exactly its recorded length, and name the module's
 *   release function of that record kind as its own. They are exported with
 *   C linkage from the module's shared object but are not link-time symbols
 *   for a package (the module is loaded by Python, not linked against): the
 *   prototypes below only declare their types, and a package finds them with
 *   dlsym on the loaded module, for example
 *       void *module = dlopen(path_of_brintel_module, RTLD_NOW | RTLD_NOLOAD);
 *       brintel_free_coerce_result_fn release =
 *           (brintel_free_coerce_result_fn)dlsym(module, "brintel_free_coerce_result");
 *   (the path is `brintel.__file__` in Python). The module calls none of them
 *   itself. Each frees a buffer only when its pointer is not null and its
 *   length is greater than 0. A zero-length buffer is never freed, so an
 *   empty text must not be a malloc'd block: point it at a static byte
 *   instead (or use null when the text is absent). They accept records with
 *   null pointers silently; they cannot detect a buffer that was not
 *   allocated with malloc, nor a record released twice.
 *
 * Mutations
 * - MutationHandlerInfo, MutationResult, MutationConformanceLevel and the
 *   two mutation release functions are published for completeness: nothing
 *   in the module accepts a MutationHandlerInfo (handing one to
 *   `register_type_handler` is refused by the capsule name).
 * - Extension mutations are Python callables, registered with
 *   `brintel.register_extension_mutation(name, handler, conformance)`.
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
  RenderDisplayFn render_display_fn;                  /* optional */
  FreeRenderDisplayResultFn free_display_fn;          /* optional */
  ResolveMarkersFn resolve_markers_fn;                /* optional */
  FreeResolveMarkersResultFn free_resolve_markers_fn; /* optional */
  void *user_data;                                    /* carried for the package; the module passes it nowhere */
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
