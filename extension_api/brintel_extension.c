/* The release functions the module exports for result records whose buffers
 * were allocated with malloc (see brintel_extension.h). Compiled into the
 * module itself, where they are the only exported symbols besides the init
 * entry. */
#include "brintel_extension.h"

#include <stdlib.h>

#define BRINTEL_EXPORT __attribute__((visibility("default")))

/* A zero-length buffer is never freed: its pointer need not be an allocation. */
static void release(uint8_t *ptr, size_t len) {
  if (ptr != NULL && len > 0) free(ptr);
}

BRINTEL_EXPORT void brintel_free_coerce_result(CoerceResult result) {
  release(result.json_ptr, result.json_len);
  if (result.resolved_ptr != result.json_ptr) release(result.resolved_ptr, result.resolved_len);
  release(result.error_ptr, result.error_len);
}

BRINTEL_EXPORT void brintel_free_render_display_result(RenderDisplayResult result) {
  release(result.display_ptr, result.display_len);
  release(result.error_ptr, result.error_len);
}

BRINTEL_EXPORT void brintel_free_resolve_markers_result(ResolveMarkersResult result) {
  release(result.json_ptr, result.json_len);
  release(result.error_ptr, result.error_len);
}

BRINTEL_EXPORT void brintel_free_mutation_result(MutationResult result) { release(result.error_ptr, result.error_len); }

BRINTEL_EXPORT void brintel_free_mutation_output(uint8_t *ptr, size_t len) { release(ptr, len); }
