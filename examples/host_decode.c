/*
 * host_decode - decode chunks on a pool of threads, as a host library does.
 *
 *   host_decode [FILE...]
 *
 * Every FILE is one chunk: a stream that starts with its header.  Without
 * files the program makes its own: sixteen chunks of a 16-bit image coded
 * with dalmer_encode, one of them cut short on purpose, and checks that
 * every whole chunk gives its samples back and that the cut one is reported.
 *
 * The pattern:
 *   - each worker thread owns one decoder context (dalmer_decoder_new);
 *   - the header query (dalmer_get_stream_info) says how many bytes a chunk
 *     decodes to, before anything is decoded;
 *   - dalmer_decode writes at most that many bytes, in the host's own byte
 *     order, and returns a status code; dalmer_status_text names it.
 * Nothing is printed by the library and nothing is shared between the
 * threads but the list of chunks.
 */
#include <dalmer.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kWorkers = 4, kMadeChunks = 16, kWidth = 256, kRowsPerChunk = 128, kCutChunk = 5 };

struct chunk {
  const char *name;
  uint8_t *coded;
  size_t coded_size;
  /* Filled in by the worker that decodes it. */
  int status;
  size_t decoded_bytes;
  uint8_t *samples;
  char error[160];
};

struct pool {
  struct chunk *chunks;
  size_t count;
  size_t next; /* the next chunk to take, under `lock` */
  pthread_mutex_t lock;
};

/* Decodes one chunk with the worker's context. */
static void decode_chunk(dalmer_decoder *decoder, struct chunk *c) {
  dalmer_stream_info info;
  int status = dalmer_get_stream_info(c->coded, c->coded_size, &info);
  if (status == DALMER_OK && info.output_bytes < 0) status = DALMER_ERROR_STREAM_TOO_SHORT;
  if (status != DALMER_OK) {
    c->status = status;
    snprintf(c->error, sizeof c->error, "header: %s", dalmer_status_text(status));
    return;
  }
  c->samples = malloc(info.output_bytes > 0 ? (size_t)info.output_bytes : 1);
  if (c->samples == NULL) {
    c->status = DALMER_ERROR_OUT_OF_MEMORY;
    snprintf(c->error, sizeof c->error, "%s", dalmer_status_text(c->status));
    return;
  }
  dalmer_decode_params params;
  dalmer_decode_params_init(&params); /* the header says how to decode */
  params.output_order = DALMER_ORDER_NATIVE; /* ready to use as uint16_t etc. */
  dalmer_decode_result result;
  c->status = dalmer_decode(decoder, &params, c->coded, c->coded_size, c->samples,
                            (size_t)info.output_bytes, &result);
  c->decoded_bytes = result.bytes_written;
  if (c->status != DALMER_OK)
    snprintf(c->error, sizeof c->error, "%s (at bit %lld; %lld samples written)",
             dalmer_status_text(c->status), (long long)result.error_bit,
             (long long)result.samples_written);
}

static void *worker(void *arg) {
  struct pool *p = arg;
  dalmer_decoder *decoder = dalmer_decoder_new();
  for (;;) {
    pthread_mutex_lock(&p->lock);
    const size_t i = p->next < p->count ? p->next++ : p->count;
    pthread_mutex_unlock(&p->lock);
    if (i == p->count) break;
    if (decoder == NULL) {
      p->chunks[i].status = DALMER_ERROR_OUT_OF_MEMORY;
      snprintf(p->chunks[i].error, sizeof p->chunks[i].error, "no decoder context");
      continue;
    }
    decode_chunk(decoder, &p->chunks[i]);
  }
  dalmer_decoder_free(decoder);
  return NULL;
}

static int read_file(const char *path, struct chunk *c) {
  FILE *f = fopen(path, "rb");
  if (f == NULL) return 0;
  fseek(f, 0, SEEK_END);
  const long size = ftell(f);
  fseek(f, 0, SEEK_SET);
  c->coded = malloc(size > 0 ? (size_t)size : 1);
  c->coded_size = size > 0 ? (size_t)size : 0;
  const int ok = c->coded != NULL && fread(c->coded, 1, c->coded_size, f) == c->coded_size;
  fclose(f);
  return ok;
}

/* Sample i of chunk k of the made-up image: a gradient with a little texture. */
static uint16_t made_sample(size_t k, size_t i) {
  const size_t x = i % kWidth, y = k * kRowsPerChunk + i / kWidth;
  return (uint16_t)(x * 97 + y * 31 + ((x * y) % 13));
}

static int make_chunks(struct chunk *chunks) {
  const size_t n = (size_t)kWidth * kRowsPerChunk;
  uint16_t *image = malloc(n * sizeof *image);
  if (image == NULL) return 0;
  const dalmer_encode_params e = {DALMER_PREDICTIVE | DALMER_MSB_FIRST, 16, 16, kWidth, DALMER_ORDER_NATIVE};
  for (size_t k = 0; k < kMadeChunks; ++k) {
    for (size_t i = 0; i < n; ++i) image[i] = made_sample(k, i);
    struct chunk *c = &chunks[k];
    c->name = "made-up chunk";
    c->coded = malloc(dalmer_encode_bound(&e, n));
    size_t written = 0;
    const int status = c->coded ? dalmer_encode(&e, image, n, c->coded, dalmer_encode_bound(&e, n), &written)
                                : DALMER_ERROR_OUT_OF_MEMORY;
    if (status != DALMER_OK) {
      fprintf(stderr, "encoding chunk %zu: %s\n", k, dalmer_status_text(status));
      free(image);
      return 0;
    }
    c->coded_size = k == kCutChunk ? written / 2 : written;
  }
  free(image);
  return 1;
}

int main(int argc, char **argv) {
  const int made = argc < 2;
  const size_t count = made ? kMadeChunks : (size_t)(argc - 1);
  struct chunk *chunks = calloc(count, sizeof *chunks);
  if (chunks == NULL) return 1;
  if (made) {
    if (!make_chunks(chunks)) return 1;
  } else {
    for (size_t i = 0; i < count; ++i) {
      chunks[i].name = argv[i + 1];
      if (!read_file(argv[i + 1], &chunks[i])) {
        perror(argv[i + 1]);
        return 1;
      }
    }
  }

  struct pool p = {chunks, count, 0, PTHREAD_MUTEX_INITIALIZER};
  pthread_t threads[kWorkers];
  for (int t = 0; t < kWorkers; ++t) pthread_create(&threads[t], NULL, worker, &p);
  for (int t = 0; t < kWorkers; ++t) pthread_join(threads[t], NULL);

  int failures = 0;
  for (size_t k = 0; k < count; ++k) {
    const struct chunk *c = &chunks[k];
    if (c->status != DALMER_OK) {
      printf("chunk %zu (%s): %s\n", k, c->name, c->error);
      /* The made-up chunk that was cut short is meant to fail. */
      if (!(made && k == kCutChunk)) ++failures;
      continue;
    }
    printf("chunk %zu (%s): %zu coded bytes -> %zu bytes\n", k, c->name, c->coded_size, c->decoded_bytes);
    if (made) {
      const uint16_t *s = (const uint16_t *)(const void *)c->samples;
      for (size_t i = 0; i < c->decoded_bytes / 2; ++i) {
        if (s[i] != made_sample(k, i)) {
          printf("chunk %zu: sample %zu is %u, not %u\n", k, i, s[i], made_sample(k, i));
          ++failures;
          break;
        }
      }
    }
  }
  if (made && chunks[kCutChunk].status == DALMER_OK) {
    printf("chunk %d was cut short but decoded without an error\n", kCutChunk);
    ++failures;
  }
  for (size_t k = 0; k < count; ++k) {
    free(chunks[k].coded);
    free(chunks[k].samples);
  }
  free(chunks);
  return failures ? 1 : 0;
}
