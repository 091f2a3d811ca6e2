// byte_planes.h - the path of 32- and 64-bit samples.
#ifndef DALMER_BYTE_PLANES_H
#define DALMER_BYTE_PLANES_H

#include <cstdint>

#include "decoder_state.h"

namespace dalmer {

// Releases the previous scratch array and allocates one of planes *
// out_pixels bytes.  False (nothing allocated) when that fails, when
// out_pixels is negative or when the size does not fit.
bool replace_scratch_array(decoder_state& s, int planes, int64_t out_pixels);

// Interleaves the planes the engine wrote into the scratch array: byte j of
// every output sample, counted from its lowest address, comes from plane j.
// `total` is the number of bytes decoded; a last incomplete sample is dropped.
void interleave_planes(const uint8_t* scratch, int64_t total, int planes, uint8_t* out);

// The host interface's byte planes, placed straight into the output by the
// exact per-plane count: coded sample t is plane t / per_plane, sample
// t % per_plane.  The engine writes each interval's bytes into
// interval_bytes and calls scatter_planes; only samples below `prefix` are
// placed, and nothing at or past out + prefix * planes is touched.
struct plane_scatter {
  uint8_t* out = nullptr;
  uint8_t* interval_bytes = nullptr;  // room for one reference interval
  int64_t per_plane = 0;              // N, the exact sample count
  int64_t prefix = 0;                 // samples to place, at most N
  int planes = 0;                     // P, 4 or 8
  bool reverse = false;               // plane j to byte P - 1 - j, not byte j
  int64_t next = 0;                   // coded samples seen so far
  int64_t bytes_written = 0;
};

// Places the `count` bytes of the interval just written to interval_bytes.
void scatter_planes(plane_scatter& p, int64_t count);

// Whole samples the scatter has completed: those whose every plane is placed.
int64_t whole_samples_placed(const plane_scatter& p);

}  // namespace dalmer

#endif
