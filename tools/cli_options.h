// cli_options.h - the command line of kapro.
//
// The conventions are gzip's and zstd's: bundled short options (-dc),
// attached values (-n16, --bits=16), "--" before names that start with -,
// and several FILEs, each to its own output.  The program's name picks the
// default mode: unkapro decompresses, kaprocat decompresses to standard
// output.
#ifndef KAPRO_CLI_OPTIONS_H
#define KAPRO_CLI_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

namespace kapro_cli {

enum class Mode { by_name, compress, decompress, test, list, bench };

struct Options {
  Mode mode = Mode::by_name;
  Mode program_mode = Mode::by_name;  // from the program's name
  bool program_stdout = false;        // kaprocat
  bool help = false, version = false;
  std::vector<std::string> inputs;  // "-": standard input; none given: {"-"}
  std::string output;               // -o; "-" is standard output
  bool to_stdout = false;           // -c
  bool remove_input = false;        // --rm (-k, the default, clears it)
  bool force = false, quiet = false, verbose = false;
  int progress = -1;  // --progress 1, --no-progress 0, else only on a terminal
  int threads = 1;    // -T; 0 is one per processor

  // Coding parameters; -1 when not given.
  int bits = -1;
  int block = -1;
  int64_t scanline = -1;
  int msb_first = -1;
  int predictive = -1;
  bool raw = false;
  int64_t samples = -1;  // --samples
  bool pgm = false;
  bool best = false;

  bool has_coding_parameters() const {
    return bits >= 0 || block >= 0 || scanline >= 0 || predictive >= 0;
  }
};

// Parses argv.  On a usage error prints "kapro: ..." and a hint to standard
// error and returns false.
bool parse_options(int argc, char** argv, Options& o);

// The mode of one input: the option's, else from the program's or the
// file's name.
Mode mode_for(const Options& o, const std::string& input);

// Both print to standard output; the caller checks that it was written.
void print_help();
void print_version();

}  // namespace kapro_cli

#endif
