// cli_options.h - the command line of kapro.
#ifndef KAPRO_CLI_OPTIONS_H
#define KAPRO_CLI_OPTIONS_H

#include <cstdint>
#include <string>

namespace kapro_cli {

enum class Command { none, compress, decompress, info, help, version };

struct Options {
  Command command = Command::none;
  std::string input;   // empty: standard input
  std::string output;  // empty: standard output

  // Coding parameters; -1 (or unset flags) when not given.
  int bits = -1;       // -n
  int block = -1;      // -j
  int64_t scanline = -1;  // -s
  int msb_first = -1;  // -m 1, -l 0
  int predictive = -1; // -p 1, -e 0
  bool raw = false;    // -r

  int64_t samples = -1;  // --samples
  bool pgm = false;      // --pgm
  bool verbose = false;  // -v
};

// Parses argv.  On a usage error prints "kapro: ..." and a hint to standard
// error and returns false.
bool parse_options(int argc, char** argv, Options& o);

void print_help();
void print_version();

}  // namespace kapro_cli

#endif
