// file_names.cpp - suffixes.
#include "file_names.h"

#include <strings.h>

namespace kapro_cli {

// Works on the text of a name alone and never looks at the file. The match for this suffix is
// case-sensitive, while .pgm matches in any case.
const char* const kSuffix = ".kapro";

namespace {

bool ends_with(const std::string& s, const std::string& tail, bool any_case) {
  if (s.size() < tail.size()) return false;
  const char* end = s.c_str() + s.size() - tail.size();
  return any_case ? strcasecmp(end, tail.c_str()) == 0 : tail == end;
}

}  // namespace

bool has_kapro_suffix(const std::string& path) { return ends_with(path, kSuffix, false); }

bool names_pgm_image(const std::string& path) { return ends_with(path, ".pgm", true); }

std::string compressed_name(const std::string& path) { return path + kSuffix; }

std::string decompressed_name(const std::string& path) {
  if (!has_kapro_suffix(path)) return std::string();
  std::string base = path.substr(0, path.size() - std::string(kSuffix).size());
  // ".kapro" leaves nothing and "dir/.kapro" leaves "dir/"; neither names a file, so both give "".
  if (base.empty() || base.back() == '/') return std::string();
  return base;
}

}  // namespace kapro_cli
