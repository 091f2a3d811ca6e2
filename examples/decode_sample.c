/*
 * decode_sample - decode a stream file with libDalmer and describe the result.
 *
 *   decode_sample FILE [OUT]
 *
 * The stream must start with its header and hold 16-bit samples, as the
 * bundled examples/gradient_256x64.kapro does.  Prints the result, the number
 * of samples, their range and the first few; with OUT, also writes the
 * decoded samples there as raw bytes.
 */
#include <dalmer.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s FILE [OUT]\n", argv[0]);
    return 2;
  }
  FILE *f = fopen(argv[1], "rb");
  if (!f) {
    perror(argv[1]);
    return 1;
  }
  fseek(f, 0, SEEK_END);
  long size = ftell(f);
  fseek(f, 0, SEEK_SET);
  uint8_t *in = malloc(size > 0 ? (size_t)size : 1);
  if (!in || fread(in, 1, (size_t)size, f) != (size_t)size) {
    fprintf(stderr, "%s: cannot read\n", argv[1]);
    return 1;
  }
  fclose(f);

  /* Room for up to 2^20 samples of at most 4 bytes: plenty for the sample.
     A zero-block run can stand for 4096 samples in a few bits, so a general
     host sizes the buffer from what it expects, not from the input size. */
  const int64_t capacity = 1 << 20;
  uint8_t *out = malloc((size_t)capacity * 4);
  int64_t bytes = kapro_uncompress_memory(0, 16, 16, 256, in, size, out, capacity);
  if (bytes < 0) {
    fprintf(stderr, "%s: decoding failed with %lld\n", argv[1], (long long)bytes);
    return 1;
  }
  /* A header stream carries its own parameters, byte order and mode, which
     replace the call's.  This one holds 16-bit samples, most significant
     byte first. */
  int64_t n = bytes / 2;
  unsigned lo = 65535, hi = 0;
  for (int64_t i = 0; i < n; ++i) {
    unsigned v = (unsigned)out[2 * i] << 8 | out[2 * i + 1];
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  printf("%s: %ld coded bytes -> %lld samples of 16 bits (%lld bytes), "
         "%d samples per reference interval\n",
         argv[1], size, (long long)n, (long long)bytes, pixels_per_reference);
  if (n) printf("range %u..%u; first samples:", lo, hi);
  for (int64_t i = 0; i < n && i < 8; ++i)
    printf(" %u", (unsigned)out[2 * i] << 8 | out[2 * i + 1]);
  printf("\n");
  if (argc > 2) {
    FILE *o = fopen(argv[2], "wb");
    if (!o || fwrite(out, 1, (size_t)bytes, o) != (size_t)bytes || fclose(o)) {
      perror(argv[2]);
      return 1;
    }
  }
  free(out);
  free(in);
  return 0;
}
