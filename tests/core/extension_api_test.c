/* The C records and the module's release functions, used as an extension
 * package written in C uses them: result buffers from malloc, released with
 * the exported functions. The program is linked with `free` wrapped, so each
 * release is checked against the exact buffers it must free; under
 * AddressSanitizer a leak, a double free or a free of a buffer that was never
 * allocated also fails the run. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "brintel_extension.h"

static int failures = 0;

#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                              \
    }                                                                          \
  } while (0)

/* ---- the frees the release functions make ---- */

void __real_free(void *ptr);

enum { kMaxFreed = 8 };
static void *freed[kMaxFreed];
static int freed_count = 0;

/* An empty text that is not an allocation; the release functions leave it. */
static uint8_t kEmpty[1];

void __wrap_free(void *ptr) {
  if (freed_count < kMaxFreed) freed[freed_count] = ptr;
  ++freed_count;
  if (ptr == kEmpty) return; /* reported by the check that follows */
  __real_free(ptr);
}

/* Checks that exactly the `n` given buffers were freed since the last call,
 * in that order. The pointers are only compared, never read. */
static void expect_freed(int line, int n, const void *a, const void *b, const void *c) {
  const void *want[3] = {a, b, c};
  if (freed_count != n) {
    fprintf(stderr, "line %d: %d buffer(s) freed, expected %d\n", line, freed_count, n);
    ++failures;
  } else {
    for (int i = 0; i < n; ++i)
      if (freed[i] != want[i]) {
        fprintf(stderr, "line %d: free %d released another buffer\n", line, i);
        ++failures;
      }
  }
  freed_count = 0;
}
#define EXPECT_FREED(n, a, b, c) expect_freed(__LINE__, n, a, b, c)

/* ---- a package's side ---- */

/* A text as a package hands it over: a malloc'd copy of exactly its length. */
static uint8_t *text(const char *s, size_t *len) {
  *len = strlen(s);
  uint8_t *p = (uint8_t *)malloc(*len);
  memcpy(p, s, *len);
  return p;
}

/* Coerces by copying: the tile data doubles as the display value (one
 * buffer); "true" is refused with a message. */
static CoerceResult coerce(const uint8_t *value_ptr, size_t value_len, const uint8_t *config_ptr, size_t config_len) {
  CoerceResult r;
  memset(&r, 0, sizeof r);
  (void)config_ptr;
  (void)config_len;
  if (value_len == 4 && memcmp(value_ptr, "true", 4) == 0) {
    r.error_ptr = text("booleans are refused", &r.error_len);
    return r;
  }
  r.json_ptr = (uint8_t *)malloc(value_len);
  memcpy(r.json_ptr, value_ptr, value_len);
  r.json_len = value_len;
  r.resolved_ptr = r.json_ptr;
  r.resolved_len = r.json_len;
  return r;
}

/* No display text for "null", else "Display". */
static RenderDisplayResult render(const uint8_t *tile_ptr, size_t tile_len, const uint8_t *lang_ptr, size_t lang_len) {
  RenderDisplayResult r;
  memset(&r, 0, sizeof r);
  (void)lang_ptr;
  (void)lang_len;
  if (tile_len == 4 && memcmp(tile_ptr, "null", 4) == 0) return r;
  r.display_ptr = text("Display", &r.display_len);
  return r;
}

static void release_records(void) {
  /* The handler record a package puts in its capsule, naming the module's
   * release functions as its own. */
  static const char kName[] = "test-datatype";
  TypeHandlerInfo info;
  memset(&info, 0, sizeof info);
  info.type_name_ptr = (const uint8_t *)kName;
  info.type_name_len = sizeof kName - 1;
  info.coerce_fn = coerce;
  info.free_fn = brintel_free_coerce_result;
  info.render_display_fn = render;
  info.free_display_fn = brintel_free_render_display_result;
  /* No marker resolver, so no release function for one either: the module
   * refuses a record that gives only one of the two. */

  /* Tile data and display value share one buffer: freed once. */
  CoerceResult ok = info.coerce_fn((const uint8_t *)"\"x\"", 3, (const uint8_t *)"null", 4);
  CHECK(ok.error_ptr == NULL && ok.json_ptr == ok.resolved_ptr && ok.json_len == 3);
  info.free_fn(ok);
  EXPECT_FREED(1, ok.json_ptr, NULL, NULL);

  CoerceResult refused = info.coerce_fn((const uint8_t *)"true", 4, (const uint8_t *)"null", 4);
  CHECK(refused.json_ptr == NULL && refused.error_len == strlen("booleans are refused"));
  info.free_fn(refused);
  EXPECT_FREED(1, refused.error_ptr, NULL, NULL);

  CoerceResult separate;
  separate.json_ptr = text("{\"a\":1}", &separate.json_len);
  separate.resolved_ptr = text("\"A\"", &separate.resolved_len);
  separate.error_ptr = text("partly refused", &separate.error_len);
  brintel_free_coerce_result(separate);
  EXPECT_FREED(3, separate.json_ptr, separate.resolved_ptr, separate.error_ptr);

  RenderDisplayResult shown = info.render_display_fn((const uint8_t *)"\"x\"", 3, (const uint8_t *)"en", 2);
  CHECK(shown.display_len == 7 && memcmp(shown.display_ptr, "Display", 7) == 0);
  info.free_display_fn(shown);
  EXPECT_FREED(1, shown.display_ptr, NULL, NULL);

  RenderDisplayResult failed_display;
  failed_display.display_ptr = text("partial", &failed_display.display_len);
  failed_display.error_ptr = text("no display", &failed_display.error_len);
  info.free_display_fn(failed_display);
  EXPECT_FREED(2, failed_display.display_ptr, failed_display.error_ptr, NULL);

  ResolveMarkersResult resolved;
  resolved.json_ptr = text("[1]", &resolved.json_len);
  resolved.modified = true;
  resolved.error_ptr = text("e", &resolved.error_len);
  brintel_free_resolve_markers_result(resolved);
  EXPECT_FREED(2, resolved.json_ptr, resolved.error_ptr, NULL);

  MutationResult failed;
  failed.success = false;
  failed.error_ptr = text("no such node", &failed.error_len);
  brintel_free_mutation_result(failed);
  EXPECT_FREED(1, failed.error_ptr, NULL, NULL);

  size_t out_len = 0;
  uint8_t *out = text("{\"graphid\":\"g\"}", &out_len);
  brintel_free_mutation_output(out, out_len);
  EXPECT_FREED(1, out, NULL, NULL);
}

static void release_empty_records(void) {
  /* All pointers null. */
  CoerceResult c;
  memset(&c, 0, sizeof c);
  brintel_free_coerce_result(c);
  RenderDisplayResult d;
  memset(&d, 0, sizeof d);
  brintel_free_render_display_result(d);
  RenderDisplayResult none = render((const uint8_t *)"null", 4, (const uint8_t *)"en", 2);
  CHECK(none.display_ptr == NULL && none.error_ptr == NULL);
  brintel_free_render_display_result(none);
  ResolveMarkersResult m;
  memset(&m, 0, sizeof m);
  brintel_free_resolve_markers_result(m);
  MutationResult r;
  memset(&r, 0, sizeof r);
  brintel_free_mutation_result(r);
  brintel_free_mutation_output(NULL, 0);
  brintel_free_mutation_output(NULL, 5);
  EXPECT_FREED(0, NULL, NULL, NULL);

  /* Non-null pointers of length 0 are left alone (none is an allocation). */
  CoerceResult empties = {kEmpty, 0, kEmpty, 0, kEmpty, 0};
  brintel_free_coerce_result(empties);
  RenderDisplayResult empty_display = {kEmpty, 0, kEmpty, 0};
  brintel_free_render_display_result(empty_display);
  ResolveMarkersResult empty_markers = {kEmpty, 0, false, kEmpty, 0};
  brintel_free_resolve_markers_result(empty_markers);
  MutationResult empty_error = {true, kEmpty, 0};
  brintel_free_mutation_result(empty_error);
  brintel_free_mutation_output(kEmpty, 0);
  EXPECT_FREED(0, NULL, NULL, NULL);

  /* An empty error beside a real tile buffer: only the tile buffer is freed. */
  CoerceResult mixed;
  mixed.json_ptr = text("1", &mixed.json_len);
  mixed.resolved_ptr = mixed.json_ptr;
  mixed.resolved_len = mixed.json_len;
  mixed.error_ptr = kEmpty;
  mixed.error_len = 0;
  brintel_free_coerce_result(mixed);
  EXPECT_FREED(1, mixed.json_ptr, NULL, NULL);
}

/* The capsule name is part of the wire format: packages built against an
 * older header must keep being accepted. */
static void capsule_name(void) { CHECK(strcmp(BRINTEL_TYPE_HANDLER_CAPSULE_NAME, "brintel.TypeHandlerInfo") == 0); }

int main(void) {
  capsule_name();
  release_records();
  release_empty_records();
  if (failures) {
    fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  puts("extension records released");
  return 0;
}
