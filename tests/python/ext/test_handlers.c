/* A small extension package for the tests: datatype handlers built from the
 * C records, which count every result they make and every result released,
 * and a marker resolver that looks labels up through the host's callbacks.
 *
 * Behaviour by input (value texts are JSON):
 *   coerce: "\"bad\"" fails with "refused: bad"; "\"garbage\"" answers text
 *   that is not JSON; "\"badutf8\"" a JSON string holding a byte that is not
 *   UTF-8; "\"deep\"" arrays nested deeper than JSON input may nest;
 *   "\"nothing\"" no buffer at all; "\"both\"" an error and output;
 *   "\"slow\"" after test_slow_off_thread(), sleeps 30 ms first on any
 *   thread but the one that called it (a worker the system set aside);
 *   anything else {"v": value, "c": config} as tile data and display value
 *   (one shared buffer).
 *   render_display: "display:<tile data>", or an error for "\"err\"".
 *   resolve_markers: remembers its second text; tile data holding
 *   {"label": L, "collection": C} is answered with {"concept": <concept JSON
 *   of L in C>} when the host finds it; data holding the text "fail" with an
 *   error, the text "unmodified" with JSON but without the modified flag, the
 *   text "unreadable" with text that is not JSON and the modified flag;
 *   anything else unchanged (not modified). */
#define _POSIX_C_SOURCE 200809L
#include <pthread.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "brintel_extension.h"

static atomic_long made_results;
static atomic_long released_results;
static atomic_long coerce_calls;
static atomic_int slow_set;
static pthread_t fast_thread;
static char last_second_text[256];
static size_t last_second_len;
static FreeCoerceResultFn module_coerce_release;

long test_made(void) { return atomic_load(&made_results); }
long test_released(void) { return atomic_load(&released_results); }
const char *test_last_second_text(void) {
  last_second_text[last_second_len < sizeof last_second_text ? last_second_len : sizeof last_second_text - 1] = 0;
  return last_second_text;
}
long test_coerce_calls(void) { return atomic_load(&coerce_calls); }
void test_slow_off_thread(void) {
  fast_thread = pthread_self();
  atomic_store(&slow_set, 1);
}
void test_reset(void) {
  atomic_store(&coerce_calls, 0);
  atomic_store(&slow_set, 0);
  atomic_store(&made_results, 0);
  atomic_store(&released_results, 0);
  last_second_len = 0;
}
void test_set_module_release(FreeCoerceResultFn release) { module_coerce_release = release; }

static uint8_t *copy_text(const char *a, size_t an, const char *b, size_t bn, const char *c, size_t cn, size_t *len) {
  *len = an + bn + cn;
  uint8_t *out = malloc(*len ? *len : 1);
  memcpy(out, a, an);
  memcpy(out + an, b, bn);
  memcpy(out + an + bn, c, cn);
  return out;
}

static int equals(const uint8_t *p, size_t n, const char *text) { return n == strlen(text) && memcmp(p, text, n) == 0; }

static int contains(const uint8_t *p, size_t n, const char *text) {
  size_t k = strlen(text);
  for (size_t i = 0; i + k <= n; ++i)
    if (memcmp(p + i, text, k) == 0) return 1;
  return 0;
}

static CoerceResult coerce(const uint8_t *value, size_t value_len, const uint8_t *config, size_t config_len) {
  CoerceResult r = {0};
  atomic_fetch_add(&made_results, 1);
  atomic_fetch_add(&coerce_calls, 1);
  if (atomic_load(&slow_set) && equals(value, value_len, "\"slow\"") && !pthread_equal(pthread_self(), fast_thread)) {
    struct timespec pause = {0, 30 * 1000 * 1000};
    nanosleep(&pause, NULL);
  }
  if (equals(value, value_len, "\"bad\"") || equals(value, value_len, "\"both\"")) {
    r.error_ptr = copy_text("refused: ", 9, (const char *)value + 1, value_len - 2, "", 0, &r.error_len);
  }
  if (equals(value, value_len, "\"bad\"")) return r;
  if (equals(value, value_len, "\"garbage\"")) {
    r.json_ptr = copy_text("{not json", 9, "", 0, "", 0, &r.json_len);
    return r;
  }
  if (equals(value, value_len, "\"badutf8\"")) {
    r.json_ptr = copy_text("\"\xff\"", 3, "", 0, "", 0, &r.json_len);
    r.resolved_ptr = r.json_ptr;
    r.resolved_len = r.json_len;
    return r;
  }
  if (equals(value, value_len, "\"deep\"")) {
    char deep[400];
    memset(deep, '[', 200);
    memset(deep + 200, ']', 200);
    r.json_ptr = copy_text(deep, sizeof deep, "", 0, "", 0, &r.json_len);
    r.resolved_ptr = r.json_ptr;
    r.resolved_len = r.json_len;
    return r;
  }
  if (equals(value, value_len, "\"nothing\"")) return r;
  size_t len;
  uint8_t *head = copy_text("{\"c\":", 5, (const char *)config, config_len, ",\"v\":", 5, &len);
  r.json_ptr = copy_text((const char *)head, len, (const char *)value, value_len, "}", 1, &r.json_len);
  free(head);
  r.resolved_ptr = r.json_ptr;
  r.resolved_len = r.json_len;
  return r;
}

static void free_coerce(CoerceResult r) {
  atomic_fetch_add(&released_results, 1);
  free(r.json_ptr);
  free(r.error_ptr);
}

static void free_coerce_through_module(CoerceResult r) {
  atomic_fetch_add(&released_results, 1);
  module_coerce_release(r);
}

static RenderDisplayResult render(const uint8_t *tile, size_t tile_len, const uint8_t *lang, size_t lang_len) {
  (void)lang;
  (void)lang_len;
  RenderDisplayResult r = {0};
  atomic_fetch_add(&made_results, 1);
  if (equals(tile, tile_len, "\"err\""))
    r.error_ptr = copy_text("cannot render", 13, "", 0, "", 0, &r.error_len);
  else
    r.display_ptr = copy_text("display:", 8, (const char *)tile, tile_len, "", 0, &r.display_len);
  return r;
}

static void free_render(RenderDisplayResult r) {
  atomic_fetch_add(&released_results, 1);
  free(r.display_ptr);
  free(r.error_ptr);
}

/* The text of a JSON string member `"key":"..."` (no escapes), or null. */
static const uint8_t *member(const uint8_t *p, size_t n, const char *key, size_t *len) {
  size_t k = strlen(key);
  for (size_t i = 0; i + k + 4 <= n; ++i) {
    if (p[i] == '"' && memcmp(p + i + 1, key, k) == 0 && p[i + k + 1] == '"' && p[i + k + 2] == ':' &&
        p[i + k + 3] == '"') {
      size_t start = i + k + 4, end = start;
      while (end < n && p[end] != '"') ++end;
      *len = end - start;
      return p + start;
    }
  }
  return NULL;
}

static ResolveMarkersResult resolve(const uint8_t *tile, size_t tile_len, const uint8_t *second, size_t second_len,
                                    HasCollectionFn has_collection, LookupConceptFn lookup_by_id,
                                    LookupConceptFn lookup_by_label, ReleaseConceptJsonFn release, void *context) {
  (void)lookup_by_id;
  ResolveMarkersResult r = {0};
  atomic_fetch_add(&made_results, 1);
  last_second_len = second_len < sizeof last_second_text ? second_len : sizeof last_second_text - 1;
  memcpy(last_second_text, second, last_second_len);
  if (contains(tile, tile_len, "\"fail\"")) {
    r.error_ptr = copy_text("cannot resolve", 14, "", 0, "", 0, &r.error_len);
    return r;
  }
  if (contains(tile, tile_len, "\"unreadable\"")) {
    r.json_ptr = copy_text("{oops", 5, "", 0, "", 0, &r.json_len);
    r.modified = true;
    return r;
  }
  if (contains(tile, tile_len, "\"unmodified\"")) {
    r.json_ptr = copy_text("\"ignored\"", 9, "", 0, "", 0, &r.json_len);
    return r;
  }
  size_t label_len, collection_len;
  const uint8_t *label = member(tile, tile_len, "label", &label_len);
  const uint8_t *collection = member(tile, tile_len, "collection", &collection_len);
  if (!label || !collection || !has_collection(context, collection, collection_len)) return r;
  uint8_t *concept = NULL;
  size_t concept_len = 0;
  if (!lookup_by_label(context, collection, collection_len, label, label_len, &concept, &concept_len)) return r;
  r.json_ptr = copy_text("{\"concept\":", 11, (const char *)concept, concept_len, "}", 1, &r.json_len);
  r.modified = true;
  release(concept, concept_len);
  return r;
}

static void free_resolve(ResolveMarkersResult r) {
  atomic_fetch_add(&released_results, 1);
  free(r.json_ptr);
  free(r.error_ptr);
}

static TypeHandlerInfo full = {
    (const uint8_t *)"test-full", 9, coerce, free_coerce, render, free_render, resolve, free_resolve, NULL};
static TypeHandlerInfo coerce_only = {
    (const uint8_t *)"test-coerce", 11, coerce, free_coerce, NULL, NULL, NULL, NULL, NULL};
static TypeHandlerInfo display_without_release = {
    (const uint8_t *)"test-half", 9, coerce, free_coerce, render, NULL, NULL, NULL, NULL};
static TypeHandlerInfo through_module = {
    (const uint8_t *)"test-module", 11, coerce, free_coerce_through_module, NULL, NULL, NULL, NULL, NULL};
static TypeHandlerInfo unnamed = {NULL, 0, coerce, free_coerce, NULL, NULL, resolve, free_resolve, NULL};
static TypeHandlerInfo empty_name = {(const uint8_t *)"", 0, coerce, free_coerce, NULL, NULL, NULL, NULL, NULL};
static TypeHandlerInfo length_without_name = {NULL, 4, coerce, free_coerce, NULL, NULL, NULL, NULL, NULL};
static TypeHandlerInfo undecodable_name = {
    (const uint8_t *)"test-\xff", 6, coerce, free_coerce, NULL, NULL, NULL, NULL, NULL};
static TypeHandlerInfo resolver_without_release = {
    (const uint8_t *)"test-half-resolver", 18, coerce, free_coerce, NULL, NULL, resolve, NULL, NULL};
static TypeHandlerInfo display_release_alone = {
    (const uint8_t *)"test-half-release", 17, coerce, free_coerce, NULL, free_render, NULL, NULL, NULL};
static TypeHandlerInfo coerce_without_release = {
    (const uint8_t *)"test-no-release", 15, coerce, NULL, NULL, NULL, NULL, NULL, NULL};
/* A mutation record, which is no datatype handler. */
static MutationResult mutate(const uint8_t *graph, size_t graph_len, const uint8_t *params, size_t params_len,
                             uint8_t **out_ptr, size_t *out_len) {
  (void)params;
  (void)params_len;
  MutationResult r = {true, NULL, 0};
  *out_ptr = copy_text((const char *)graph, graph_len, "", 0, "", 0, out_len);
  return r;
}
static void free_mutation_result(MutationResult r) { free(r.error_ptr); }
static void free_mutation_output(uint8_t *ptr, size_t len) {
  (void)len;
  free(ptr);
}
static MutationHandlerInfo mutation = {
    (const uint8_t *)"test.mutation", 13, mutate, free_mutation_result, free_mutation_output, AlwaysConformant, NULL};
static TypeHandlerInfo no_coerce = {(const uint8_t *)"test-broken", 11, NULL, NULL, NULL, NULL, NULL, NULL, NULL};

TypeHandlerInfo *test_info(const char *which) {
  if (strcmp(which, "full") == 0) return &full;
  if (strcmp(which, "coerce") == 0) return &coerce_only;
  if (strcmp(which, "half") == 0) return &display_without_release;
  if (strcmp(which, "module") == 0) return &through_module;
  if (strcmp(which, "unnamed") == 0) return &unnamed;
  if (strcmp(which, "broken") == 0) return &no_coerce;
  if (strcmp(which, "empty-name") == 0) return &empty_name;
  if (strcmp(which, "length-without-name") == 0) return &length_without_name;
  if (strcmp(which, "undecodable-name") == 0) return &undecodable_name;
  if (strcmp(which, "half-resolver") == 0) return &resolver_without_release;
  if (strcmp(which, "half-release") == 0) return &display_release_alone;
  if (strcmp(which, "no-release") == 0) return &coerce_without_release;
  return NULL;
}

void *test_mutation_info(void) { return &mutation; }
