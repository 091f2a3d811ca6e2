// file_names.h - the names kapro derives, as gzip and zstd derive theirs.
//
//   compressing  NAME        -> NAME.kapro
//   decompress   NAME.kapro  -> NAME        (any other name: no output name)
// With no mode option, a name ending in .kapro is decompressed and any
// other is compressed; standard input is compressed.  A name ending in .pgm
// is a PGM image: read as one when compressing, written as one when it is
// the output of a decompression.
#ifndef KAPRO_FILE_NAMES_H
#define KAPRO_FILE_NAMES_H

#include <string>

namespace kapro_cli {

extern const char* const kSuffix;  // ".kapro"

bool has_kapro_suffix(const std::string& path);
bool names_pgm_image(const std::string& path);
std::string compressed_name(const std::string& path);
// The name without .kapro, or "" when it has no such suffix (or nothing
// before it).
std::string decompressed_name(const std::string& path);

}  // namespace kapro_cli

#endif
