/*
 * host.c - a small C program built against the installed libDalmer: it
 * compresses a ramp of 12-bit samples, decodes the stream back, and checks
 * that the library it runs on is the one its header describes.
 * Prints "host: ok VERSION" and exits 0 when all is well.
 */
#include <dalmer.h>
#include <stdio.h>
#include <string.h>

enum { samples = 1000 };

int main(void) {
  static uint8_t raw[2 * samples], back[2 * samples];
  static uint8_t coded[KAPRO_COMPRESS_BOUND(12, 16, 100, samples)];
  for (int i = 0; i < samples; ++i) {
    raw[2 * i] = (uint8_t)((i * 3 % 4096) >> 8);
    raw[2 * i + 1] = (uint8_t)(i * 3 % 4096);
  }
  const int64_t n = kapro_compress_memory(KAPRO_MSB_FIRST | KAPRO_PREDICTIVE, 12, 16, 100, raw,
                                          samples, coded, (int64_t)sizeof coded);
  if (n <= 0) {
    fprintf(stderr, "host: compress gave %lld\n", (long long)n);
    return 1;
  }
  const int64_t bytes = kapro_uncompress_memory(0, 12, 16, 100, coded, n, back, samples);
  if (bytes != (int64_t)sizeof raw || memcmp(raw, back, sizeof raw) != 0) {
    fprintf(stderr, "host: decode gave %lld bytes, not the samples coded\n", (long long)bytes);
    return 1;
  }
  if (dalmer_version() != DALMER_VERSION_NUMBER) {
    fprintf(stderr, "host: library version %u, header %u\n", (unsigned)dalmer_version(),
            (unsigned)DALMER_VERSION_NUMBER);
    return 1;
  }
  printf("host: ok %s\n", DALMER_VERSION_STRING);
  return 0;
}
