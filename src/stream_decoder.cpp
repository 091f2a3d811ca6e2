// stream_decoder.cpp - the stream decoder (being written).
#include <dalmer.h>

extern "C" {
DALMER_API dalmer_stream_decoder* dalmer_stream_decoder_new(void) { return nullptr; }
DALMER_API void dalmer_stream_decoder_free(dalmer_stream_decoder*) {}
DALMER_API int dalmer_stream_decoder_reset(dalmer_stream_decoder*, const dalmer_decode_params*) {
  return DALMER_ERROR_INVALID_ARGUMENT;
}
DALMER_API int dalmer_stream_decode(dalmer_stream_decoder*, dalmer_in_buffer*, dalmer_out_buffer*, int) {
  return DALMER_ERROR_INVALID_ARGUMENT;
}
DALMER_API int dalmer_stream_decoder_result(const dalmer_stream_decoder*, dalmer_decode_result*) {
  return DALMER_ERROR_INVALID_ARGUMENT;
}
}
