// cli_options.cpp - parsing kapro's arguments.
#include "cli_options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef KAPRO_VERSION
#define KAPRO_VERSION "unknown"
#endif

namespace kapro_cli {

namespace {

bool usage_error(const char* what, const char* arg = nullptr) {
  if (arg)
    std::fprintf(stderr, "kapro: %s: %s\n", what, arg);
  else
    std::fprintf(stderr, "kapro: %s\n", what);
  std::fprintf(stderr, "Try 'kapro --help' for more information.\n");
  return false;
}

bool parse_integer(const char* option, const char* text, int64_t lo, int64_t hi, int64_t& out) {
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi) {
    std::fprintf(stderr, "kapro: %s wants a whole number from %lld to %lld, not '%s'\n",
                 option, (long long)lo, (long long)hi, text);
    std::fprintf(stderr, "Try 'kapro --help' for more information.\n");
    return false;
  }
  out = v;
  return true;
}

bool set_command(Options& o, Command c, const char* flag) {
  if (o.command != Command::none && o.command != c)
    return usage_error("choose one of -c, -d and -i, not also", flag);
  o.command = c;
  return true;
}

}  // namespace

bool parse_options(int argc, char** argv, Options& o) {
  bool only_operands = false;
  bool have_input = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const auto value = [&](const char* option) -> const char* {
      if (i + 1 >= argc) {
        usage_error("option needs a value", option);
        return nullptr;
      }
      return argv[++i];
    };
    int64_t v = 0;
    if (only_operands || a[0] != '-' || std::strcmp(a, "-") == 0) {
      if (have_input) return usage_error("only one input file, not also", a);
      have_input = true;
      if (a[0] == '\0') return usage_error("empty file name");
      // "-" is standard input, unless it comes after "--".
      o.input = std::strcmp(a, "-") == 0 && !only_operands ? std::string() : std::string(a);
      continue;
    }
    if (std::strcmp(a, "--") == 0) {
      only_operands = true;
    } else if (!std::strcmp(a, "-c") || !std::strcmp(a, "--compress")) {
      if (!set_command(o, Command::compress, a)) return false;
    } else if (!std::strcmp(a, "-d") || !std::strcmp(a, "--decompress")) {
      if (!set_command(o, Command::decompress, a)) return false;
    } else if (!std::strcmp(a, "-i") || !std::strcmp(a, "--info")) {
      if (!set_command(o, Command::info, a)) return false;
    } else if (!std::strcmp(a, "-h") || !std::strcmp(a, "--help")) {
      o.command = Command::help;
      return true;
    } else if (!std::strcmp(a, "--version")) {
      o.command = Command::version;
      return true;
    } else if (!std::strcmp(a, "-o") || !std::strcmp(a, "--output")) {
      const char* f = value(a);
      if (!f) return false;
      if (!*f) return usage_error("empty file name for", a);
      o.output = std::strcmp(f, "-") == 0 ? std::string() : std::string(f);  // - : standard output
    } else if (!std::strcmp(a, "-n") || !std::strcmp(a, "--bits")) {
      const char* t = value(a);
      if (!t || !parse_integer(a, t, 1, 64, v)) return false;
      o.bits = int(v);
    } else if (!std::strcmp(a, "-j") || !std::strcmp(a, "--block")) {
      const char* t = value(a);
      if (!t || !parse_integer(a, t, 1, 64, v)) return false;
      o.block = int(v);
    } else if (!std::strcmp(a, "-s") || !std::strcmp(a, "--scanline")) {
      const char* t = value(a);
      if (!t || !parse_integer(a, t, 1, INT32_MAX, v)) return false;
      o.scanline = v;
    } else if (!std::strcmp(a, "-m") || !std::strcmp(a, "--msb")) {
      o.msb_first = 1;
    } else if (!std::strcmp(a, "-l") || !std::strcmp(a, "--lsb")) {
      o.msb_first = 0;
    } else if (!std::strcmp(a, "-p") || !std::strcmp(a, "--predictive")) {
      o.predictive = 1;
    } else if (!std::strcmp(a, "-e") || !std::strcmp(a, "--entropy-only")) {
      o.predictive = 0;
    } else if (!std::strcmp(a, "-r") || !std::strcmp(a, "--raw")) {
      o.raw = true;
    } else if (!std::strcmp(a, "--samples")) {
      const char* t = value(a);
      if (!t || !parse_integer(a, t, 0, INT64_MAX / 8, v)) return false;
      o.samples = v;
    } else if (!std::strcmp(a, "--pgm")) {
      o.pgm = true;
    } else if (!std::strcmp(a, "-v") || !std::strcmp(a, "--verbose")) {
      o.verbose = true;
    } else {
      return usage_error("unknown option", a);
    }
  }

  switch (o.command) {
    case Command::none:
      return usage_error("say what to do: -c (compress), -d (decompress) or -i (info)");
    case Command::compress:
      if (o.bits < 0) return usage_error("compressing needs the sample width: -n BITS");
      if (o.pgm) return usage_error("--pgm only goes with -d");
      if (o.samples >= 0) return usage_error("--samples only goes with -d");
      break;
    case Command::decompress:
      if (o.raw && o.bits < 0)
        return usage_error("a raw stream needs its sample width: -n BITS");
      if (!o.raw && (o.bits >= 0 || o.block >= 0 || o.scanline >= 0 || o.predictive >= 0))
        return usage_error(
            "the stream header gives -n, -j, -s, -p and -e; use them only with -r");
      break;
    case Command::info:
      if (o.bits >= 0 || o.block >= 0 || o.scanline >= 0 || o.predictive >= 0 || o.raw ||
          o.msb_first >= 0 || o.samples >= 0 || o.pgm || !o.output.empty())
        return usage_error("-i takes no other options");
      break;
    default:
      break;
  }
  return true;
}

void print_help() {
  std::fputs(
      "Usage: kapro -c -n BITS [OPTIONS] [FILE]   compress samples\n"
      "       kapro -d [OPTIONS] [FILE]           decompress a stream\n"
      "       kapro -i [FILE]                     describe a stream's header\n"
      "\n"
      "Reads FILE, or standard input when FILE is - or missing, and writes to\n"
      "standard output unless -o is given.  Samples are unsigned integers of 1\n"
      "byte (up to 8 bits), 2 bytes (up to 16) or 4 bytes (up to 31), one after\n"
      "another; 32- and 64-bit samples are 4- and 8-byte values, coded as byte\n"
      "planes.\n"
      "\n"
      "  -c, --compress        compress\n"
      "  -d, --decompress      decompress\n"
      "  -i, --info            print the header's fields and declared sample count\n"
      "  -o, --output FILE     write to FILE (written only when all went well;\n"
      "                        - is standard output)\n"
      "  -n, --bits BITS       sample width: 1 to 31, or 32 or 64\n"
      "  -j, --block J         samples per block: even, 2 to 64 (default 16)\n"
      "  -s, --scanline S      samples per scanline: 1 to 16384, any with -r\n"
      "                        (default 128 * J, the longest reference interval)\n"
      "  -m, --msb             samples most significant byte first (default)\n"
      "  -l, --lsb             samples least significant byte first\n"
      "  -p, --predictive      unit-delay prediction (default)\n"
      "  -e, --entropy-only    no prediction: code the samples themselves\n"
      "  -r, --raw             no header: the stream is only the coded blocks,\n"
      "                        and decompressing needs -n, -j, -s, -p/-e, -m/-l\n"
      "      --samples N       decompress: write N samples (a stream without a\n"
      "                        declared count otherwise gives every sample it\n"
      "                        holds, the filler of its last interval included)\n"
      "      --pgm             decompress to a PGM image (widths up to 16 bits):\n"
      "                        one scanline per row, the last row padded with 0\n"
      "  -v, --verbose         print a summary line on standard error\n"
      "  -h, --help            show this help\n"
      "      --version         show the version\n"
      "\n"
      "With -d, the header gives the parameters; -m or -l then choose the byte\n"
      "order of the samples written (default: the header's).\n"
      "\n"
      "Exit status: 0 on success, 1 when a file cannot be read or written or\n"
      "its data is not what it should be, 2 for a usage error.\n",
      stdout);
}

void print_version() { std::printf("kapro (libDalmer) %s\n", KAPRO_VERSION); }

}  // namespace kapro_cli
