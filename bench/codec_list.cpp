// codec_list.cpp - the codecs in the order the tables show them.
#include "codec.h"

namespace bench {

// Builds the list by calling the add functions in table order; those of absent libraries are
// empty, so no conditionals are needed here.
CodecList make_codecs() {
  CodecList list;
  add_memcpy(list);
  add_cfitsio(list);
  add_zstd(list);
  add_lz4(list);
  add_libdeflate(list);
  add_dalmer(list);
  return list;
}

// Tests the same macros as the codec files, so a peer is named here exactly when its add function
// is empty.
std::vector<std::string> missing_peers() {
  std::vector<std::string> missing;
#ifndef BENCH_HAVE_CFITSIO
  missing.push_back("cfitsio (libcfitsio-dev)");
#endif
#ifndef BENCH_HAVE_ZSTD
  missing.push_back("zstd (libzstd-dev)");
#endif
#ifndef BENCH_HAVE_LZ4
  missing.push_back("lz4 (liblz4-dev)");
#endif
#ifndef BENCH_HAVE_LIBDEFLATE
  missing.push_back("libdeflate (libdeflate-dev)");
#endif
  return missing;
}

}  // namespace bench
