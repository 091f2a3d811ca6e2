// interval_layout.h - where a stream's decoded samples end.
//
// A scanline of S samples is cut into reference intervals of 128 blocks
// (128 * J samples), or one interval when the scanline is shorter, and one
// last shorter interval.  The encoder codes the interval that holds the last
// sample in full, so a decode that is not stopped by a sample limit gives
// the samples up to the end of that interval: the filler after the data is
// decoded too.  A stream that states no sample count therefore tells only
// in which interval its data ended.
#ifndef KAPRO_INTERVAL_LAYOUT_H
#define KAPRO_INTERVAL_LAYOUT_H

#include <algorithm>
#include <cstdint>

namespace kapro_cli {

inline int64_t interval_length(int64_t scanline, int block) {
  return std::min<int64_t>(scanline, int64_t(128) * block);
}

// The samples that a full decode of a stream of `coded` samples gives.
inline int64_t samples_held(int64_t coded, int64_t scanline, int block) {
  if (coded <= 0) return 0;
  const int64_t r = interval_length(scanline, block);
  const int64_t line = (coded - 1) / scanline, at = (coded - 1) % scanline;
  return line * scanline + std::min(scanline, (at / r + 1) * r);
}

// The fewest coded samples whose full decode gives `held` samples (held
// being the end of an interval): the first sample of the last interval, + 1.
inline int64_t fewest_coded(int64_t held, int64_t scanline, int block) {
  if (held <= 0) return 0;
  const int64_t r = interval_length(scanline, block);
  const int64_t line = (held - 1) / scanline, end = held - line * scanline;
  return line * scanline + (end - 1) / r * r + 1;
}

}  // namespace kapro_cli

#endif
