/* Compiled as C99 with -pedantic -Werror: the public header is plain C. */
#include <dalmer.h>

int64_t dalmer_header_compiles_as_c(const uint8_t *in, int64_t n, uint8_t *out) {
  const char *why = 0;
  if (!kapro_check_params(8, 16, 256, 256, &why)) return -1;
  return kapro_uncompress_memory(KAPRO_RAW, 8, 16, 256, in, n, out, 256) +
         kapro_output_buffer_full + pixels_per_reference + blocks_per_reference +
         pixels_to_process;
}
