// sample_order.h - the byte order of the caller's samples in the host
// interface (DALMER_ORDER_*), as "most significant byte first" or not.
#ifndef DALMER_SAMPLE_ORDER_H
#define DALMER_SAMPLE_ORDER_H

#include <dalmer.h>

#include "compiler.h"

namespace dalmer {

// Whether samples in `order` are most significant byte first, for a stream
// whose own order is stream_msb_first (DALMER_ORDER_STREAM).
inline bool order_is_msb_first(int order, bool stream_msb_first) {
  switch (order) {
    case DALMER_ORDER_MSB_FIRST: return true;
    case DALMER_ORDER_LSB_FIRST: return false;
    case DALMER_ORDER_NATIVE: return !host_is_little_endian();
    default: return stream_msb_first;
  }
}

}  // namespace dalmer

#endif
