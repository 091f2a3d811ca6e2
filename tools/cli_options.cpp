// cli_options.cpp - parsing kapro's arguments with getopt_long.
#include "cli_options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "file_names.h"

#ifndef KAPRO_VERSION
// Must be a string, because print_version hands it to %s.
#define KAPRO_VERSION "unknown"
#endif

namespace kapro_cli {

namespace {

// Returns false in every case, so a parser can print the message and fail in one return statement.
bool usage_error(const std::string& what) {
  std::fprintf(stderr, "kapro: %s\nTry 'kapro --help' for more information.\n", what.c_str());
  return false;
}

// The option's value, a whole number from lo to hi, into out.
template <typename T>
bool parse_integer(const std::string& option, const char* text, int64_t lo, int64_t hi, T& out) {
  // strtoll reports overflow only through errno and never clears it, so a value left by an earlier
  // call would make a good number look bad.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  // end == text catches text without digits, and *end catches trailing characters: "12k" stops at
  // the k and is refused. The range test comes before the cast, so hi must fit in T.
  if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi)
    return usage_error(option + " wants a whole number from " + std::to_string(lo) + " to " +
                       std::to_string(hi) + ", not '" + text + "'");
  out = T(v);
  return true;
}

enum LongOnly {
  // Starting at 256 keeps these codes above every option letter, so long-only options and letters
  // can share one switch in parse_options.
  kRm = 256, kLsb, kRaw, kSamples, kPgm, kBest, kProgress, kNoProgress,
};

// Several names may share a code. option_text reports the first match, so the preferred name has
// to come first: --uncompress is reported as --decompress. The row of nulls ends the table for
// both getopt_long and option_text.
const struct option kLongOptions[] = {
    {"compress", no_argument, nullptr, 'z'},
    {"decompress", no_argument, nullptr, 'd'},
    {"uncompress", no_argument, nullptr, 'd'},
    {"stdout", no_argument, nullptr, 'c'},
    {"to-stdout", no_argument, nullptr, 'c'},
    {"output", required_argument, nullptr, 'o'},
    {"keep", no_argument, nullptr, 'k'},
    {"rm", no_argument, nullptr, kRm},
    {"force", no_argument, nullptr, 'f'},
    {"test", no_argument, nullptr, 't'},
    {"list", no_argument, nullptr, 'l'},
    {"info", no_argument, nullptr, 'i'},
    {"bench", no_argument, nullptr, 'b'},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"threads", required_argument, nullptr, 'T'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"progress", no_argument, nullptr, kProgress},
    {"no-progress", no_argument, nullptr, kNoProgress},
    {"bits", required_argument, nullptr, 'n'},
    {"block", required_argument, nullptr, 'j'},
    {"scanline", required_argument, nullptr, 's'},
    {"msb", no_argument, nullptr, 'm'},
    {"lsb", no_argument, nullptr, kLsb},
    {"predictive", no_argument, nullptr, 'p'},
    {"entropy-only", no_argument, nullptr, 'e'},
    {"raw", no_argument, nullptr, kRaw},
    {"samples", required_argument, nullptr, kSamples},
    {"pgm", no_argument, nullptr, kPgm},
    {"best", no_argument, nullptr, kBest},
    {nullptr, 0, nullptr, 0},
};
// A leading ':' makes a missing value ':' rather than '?'; '+' is not used,
// so options may follow the file names, as with gzip.
const char kShortOptions[] = ":zdcko:ftlibqvT:hVn:j:s:mpe";

const char* mode_letter(Mode m) {
  switch (m) {
    case Mode::compress: return "-z";
    case Mode::decompress: return "-d";
    case Mode::test: return "-t";
    case Mode::list: return "-l";
    case Mode::bench: return "-b";
    default: return "";
  }
}

// The option's long name, for messages.
std::string option_text(int c) {
  // A short option is reported by its long name too, so a bad value for -n is blamed on --bits.
  for (const struct option* o = kLongOptions; o->name; ++o)
    if (o->val == c) return std::string("--") + o->name;
  return std::string("-") + char(c);
}

// The option that getopt_long refused: a long one as written (up to any
// "="), a short one by its letter.  An option that lacks its value ends its
// argument, so that argument is the option; an unknown short option may sit
// inside a bundle, and only an unknown long one leaves optopt 0.
std::string offending_option(char** argv, bool lacks_value) {
  // This is the refused argument only when getopt_long has moved past it. For an unknown letter
  // inside a bundle optind has not moved yet, so the short branch below relies on optopt instead.
  const char* arg = argv[optind - 1];
  const bool is_long = lacks_value ? std::strncmp(arg, "--", 2) == 0 : optopt == 0;
  // For "--colour=red" this gives "--colour".
  if (is_long) return std::string(arg, std::strcspn(arg, "="));
  return std::string("-") + char(optopt);
}

// Strips the folder, so that a call by full path still matches the program names that
// parse_options compares.
std::string program_base(const char* argv0) {
  const char* slash = std::strrchr(argv0, '/');
  return slash ? slash + 1 : argv0;
}

}  // namespace

// A mode option beats the program's name, which beats the file's suffix. The suffix is judged for
// each input, so one command line can compress some files and decompress others. Standard input
// has no name to judge by and is compressed unless one of the first two says otherwise.
Mode mode_for(const Options& o, const std::string& input) {
  if (o.mode != Mode::by_name) return o.mode;
  if (o.program_mode != Mode::by_name) return o.program_mode;
  return input != "-" && has_kapro_suffix(input) ? Mode::decompress : Mode::compress;
}

// Works in three steps: the option loop fills o and checks each value alone, the operands become
// inputs, and then the combinations are checked. The last step has to wait because options may
// come in any order, so --raw can follow the --scanline that it permits.
bool parse_options(int argc, char** argv, Options& o) {
  const std::string program = argc > 0 ? program_base(argv[0]) : std::string("kapro");
  if (program == "unkapro") o.program_mode = Mode::decompress;
  if (program == "kaprocat") {
    o.program_mode = Mode::decompress;
    o.program_stdout = true;
  }

  bool have_output = false, stdout_given = false, rm_given = false;
  // getopt_long stays silent, so that errors are reported once, through usage_error.
  opterr = 0;
  // optind is a global of the C library; this starts the scan at the first argument after the
  // program's name.
  optind = 1;
  for (;;) {
    int long_index = -1;
    const int c = getopt_long(argc, argv, kShortOptions, kLongOptions, &long_index);
    if (c == -1) break;
    const std::string opt = option_text(c);
    // Giving the same mode twice is accepted, as in -l -i, since both mean list. Two different
    // modes fail, and the message names them in the order given.
    const auto set_mode = [&](Mode m) {
      if (o.mode != Mode::by_name && o.mode != m)
        return usage_error(std::string("choose one of -z, -d, -t, -l and -b, not both ") +
                           mode_letter(o.mode) + " and " + mode_letter(m));
      o.mode = m;
      return true;
    };
    switch (c) {
      case 'z': if (!set_mode(Mode::compress)) return false; break;
      case 'd': if (!set_mode(Mode::decompress)) return false; break;
      case 't': if (!set_mode(Mode::test)) return false; break;
      case 'l':
      case 'i': if (!set_mode(Mode::list)) return false; break;
      case 'b': if (!set_mode(Mode::bench)) return false; break;
      // stdout_given records an explicit -c apart from to_stdout, which the name kaprocat can also
      // set. The checks below test only the explicit one, so kaprocat -t and kaprocat -o FILE are
      // not refused.
      case 'c': o.to_stdout = stdout_given = true; break;
      case 'o':
        if (!*optarg) return usage_error("-o wants a file name");
        o.output = optarg;
        have_output = true;
        break;
      // Of -k and --rm the later one decides remove_input, but rm_given stays set once --rm was
      // seen.
      case 'k': o.remove_input = false; break;
      case kRm: o.remove_input = rm_given = true; break;
      case 'f': o.force = true; break;
      // -q and -v cancel each other, so the last one wins.
      case 'q': o.quiet = true; o.verbose = false; break;
      case 'v': o.verbose = true; o.quiet = false; break;
      // 0 is let through here and replaced by the processor count after the loop.
      case 'T': if (!parse_integer(opt, optarg, 0, 256, o.threads)) return false; break;
      // Returns before the operands are read and the combinations checked, so -h and -V succeed
      // even beside options that would clash; inputs gets no entry from this call.
      case 'h': o.help = true; return true;
      case 'V': o.version = true; return true;
      case kProgress: o.progress = 1; break;
      case kNoProgress: o.progress = 0; break;
      // The range is wider than what is supported; 33 to 63 are refused after the loop with a
      // message that explains byte planes.
      case 'n': if (!parse_integer(opt, optarg, 1, 64, o.bits)) return false; break;
      case 'j': if (!parse_integer(opt, optarg, 2, 64, o.block)) return false; break;
      // The tighter limit of 16384 depends on --raw, which may not have been seen yet, so it is
      // tested after the loop.
      case 's': if (!parse_integer(opt, optarg, 1, INT32_MAX, o.scanline)) return false; break;
      // 0 and 1 are both real choices here; the -l check below takes a negative value as not
      // given.
      case 'm': o.msb_first = 1; break;
      case kLsb: o.msb_first = 0; break;
      case 'p': o.predictive = 1; break;
      case 'e': o.predictive = 0; break;
      case kRaw: o.raw = true; break;
      // Dividing by 8 keeps the byte count of N samples within int64_t even at 8 bytes a sample.
      case kSamples: if (!parse_integer(opt, optarg, 0, INT64_MAX / 8, o.samples)) return false; break;
      case kPgm: o.pgm = true; break;
      case kBest: o.best = true; break;
      // getopt_long returns ':' for a missing value because kShortOptions starts with a colon;
      // optarg is not usable in this case.
      case ':':
        return usage_error("option needs a value: " + offending_option(argv, true));
      default:
        return usage_error("unknown option: " + offending_option(argv, false));
    }
  }
  // getopt_long has moved the file names behind the options, so they run from optind to the end
  // even if the two were mixed.
  for (int i = optind; i < argc; ++i) {
    if (!*argv[i]) return usage_error("empty file name");
    o.inputs.push_back(argv[i]);
  }
  // From here on inputs is never empty, and "-" stands for standard input, so a bare call goes
  // through the same checks as one with names.
  if (o.inputs.empty()) o.inputs.push_back("-");
  // hardware_concurrency may return 0 when the count is unknown; max keeps at least one thread.
  if (o.threads == 0) o.threads = int(std::max(1u, std::thread::hardware_concurrency()));
  // Has to follow the loop: an explicit -o overrides the standard output that the program's name
  // implies.
  if (o.program_stdout && !have_output) o.to_stdout = true;

  // What goes with what.
  bool any_compress = false, any_decode = false;
  // Without a mode option the inputs can differ in mode, so the checks ask whether any input is
  // compressed or decoded. Bench counts as compressing and test as decoding; list counts as
  // neither.
  for (const std::string& f : o.inputs) {
    const Mode m = mode_for(o, f);
    any_compress |= m == Mode::compress || m == Mode::bench;
    any_decode |= m == Mode::decompress || m == Mode::test;
  }
  // Only the mode given by option, which stays by_name when there was none. The checks that use m
  // are about -t, -l and -b, which neither a program name nor a suffix can select.
  const Mode m = o.mode;
  if (have_output && stdout_given) return usage_error("choose -c or -o, not both");
  if (have_output && o.inputs.size() > 1)
    return usage_error("-o names the output of one input; with several, each gets its own name");
  // With one input the raw stream simply ends where the output ends, so only several inputs are
  // refused.
  if (o.raw && o.to_stdout && o.inputs.size() > 1 && any_compress)
    return usage_error("--raw streams one after another on standard output could not be told "
                       "apart; give each input its own output");
  if ((m == Mode::test || m == Mode::list || m == Mode::bench) && (have_output || stdout_given))
    return usage_error(std::string(mode_letter(m)) + " writes no output; leave out -c and -o");
  if ((m == Mode::test || m == Mode::list || m == Mode::bench) && rm_given)
    return usage_error(std::string("--rm goes with -z and -d, not ") + mode_letter(m));
  if (m == Mode::list && (o.has_coding_parameters() || o.raw || o.msb_first >= 0 ||
                          o.samples >= 0 || o.pgm || o.best))
    return usage_error("-l reads the header of each stream and takes no coding options");
  // One decoded input is enough to accept --samples, while for --best, next, one decoded input is
  // enough to refuse it.
  if (o.samples >= 0 && !any_decode) return usage_error("--samples goes with -d and -t");
  if (o.best && (any_decode || m == Mode::bench)) return usage_error("--best goes with -z");
  // Holds for the whole command: one FILE.kapro among files to compress is enough to refuse these
  // options.
  if (any_decode && !o.raw && o.has_coding_parameters())
    return usage_error(
        "the stream header gives --bits, --block, --scanline and the mode; give them only with --raw");
  // A negative value means that --bits was not given. 31 and 32 pass, while 40 is refused.
  if (o.bits >= 0 && !(o.bits <= 31 || o.bits == 32 || o.bits == 64))
    return usage_error("--bits must be from 1 to 31, or 32 or 64 (byte planes), not " +
                       std::to_string(o.bits));
  // parse_integer has already held the value to 2 to 64, so only odd sizes are left to refuse: 15
  // fails, 16 passes.
  if (o.block >= 0 && o.block % 2 != 0)
    return usage_error("--block must be even, from 2 to 64, not " + std::to_string(o.block));
  // The default scanline of 128 * J cannot reach this limit: the largest block gives 128 * 64 =
  // 8192.
  if (o.scanline > 16384 && !o.raw)
    return usage_error("a --scanline above 16384 needs --raw: a stream header states at most 16384");
  // A raw stream has no header to state the width, so there is nothing to fall back on. The block
  // size and scanline are not demanded here because they have defaults.
  if (any_decode && o.raw && o.bits < 0)
    return usage_error("decoding a --raw stream needs its sample width: --bits BITS");
  return true;
}

// The text repeats option names, defaults and limits that kLongOptions and parse_options enforce,
// such as 2 to 64 for --block and 16384 for --scanline, so a change there needs the same change
// here. It goes to standard output because help was asked for; usage errors go to standard error.
void print_help() {
  std::fputs(
      "Usage: kapro [OPTION]... [FILE]...\n"
      "Compress or decompress FILEs of samples with the adaptive Rice coder of\n"
      "libDalmer, like gzip and zstd: FILE becomes FILE.kapro and FILE.kapro\n"
      "becomes FILE again; with no FILE, or when FILE is -, standard input goes\n"
      "to standard output.  With no mode option a FILE ending in .kapro is\n"
      "decompressed and any other is compressed.  unkapro is kapro -d, kaprocat\n"
      "is kapro -dc.\n"
      "\n"
      "Modes:\n"
      "  -z, --compress        compress\n"
      "  -d, --decompress      decompress\n"
      "  -t, --test            decompress and check, write nothing\n"
      "  -l, --list            list the header and sizes of each stream (-lv: every\n"
      "                        field of each header)\n"
      "  -i, --info            the same as -l\n"
      "  -b, --bench           measure ratio and speeds of each block size (or of\n"
      "                        --block J), on each FILE\n"
      "\n"
      "Files:\n"
      "  -c, --stdout          write to standard output; keep the inputs\n"
      "  -o, --output FILE     write to FILE (one input only; - is standard output)\n"
      "  -k, --keep            keep the input files (the default)\n"
      "      --rm              remove each input once its output is complete\n"
      "  -f, --force           overwrite existing files; read from and write coded\n"
      "                        data to a terminal\n"
      "  -T, --threads N       work on N files at once (0: one per processor)\n"
      "  -q, --quiet           no notes and no progress line\n"
      "  -v, --verbose         a summary of each file: sizes, ratio, speed, parameters\n"
      "      --progress        show the progress line even when standard error is\n"
      "                        not a terminal\n"
      "      --no-progress     never show it\n"
      "  -h, --help            show this help\n"
      "  -V, --version         show the version\n"
      "\n"
      "Samples are unsigned integers one after another: 1 byte each up to 8 bits,\n"
      "2 bytes up to 16, 4 bytes up to 31; 32- and 64-bit samples are 4- and 8-byte\n"
      "values coded as byte planes (byte j of each sample is plane j).\n"
      "\n"
      "Coding (-z; with -d and -t only for --raw streams):\n"
      "  -n, --bits BITS       sample width: 1 to 31, or 32 or 64; without it, 8 or\n"
      "                        16 bits (and the byte order), whichever codes a sample\n"
      "                        of the input smaller -- the file decodes back exactly\n"
      "                        either way\n"
      "  -j, --block J         samples per block: even, 2 to 64 (default 16)\n"
      "  -s, --scanline S      samples per scanline: up to 16384, any with --raw\n"
      "                        (default 128 * J, the longest reference interval)\n"
      "  -m, --msb             samples most significant byte first (default)\n"
      "      --lsb             samples least significant byte first\n"
      "                        (with -d: the order written; default the header's)\n"
      "  -p, --predictive      unit-delay prediction (default)\n"
      "  -e, --entropy-only    no prediction: code the samples themselves\n"
      "      --best            try every block size and both modes on a sample of\n"
      "                        the input and keep the smallest\n"
      "      --raw             no header: the stream is only the coded blocks, and\n"
      "                        decoding needs the same options (and --samples)\n"
      "      --samples N       -d, -t: write the first N samples (a stream without a\n"
      "                        count otherwise gives all it holds; for 32- and 64-bit\n"
      "                        samples without a count N must be the exact count)\n"
      "      --pgm             -z: the input is a binary PGM image (its maxval gives\n"
      "                        the sample width, its width the scanline); -d: write\n"
      "                        a PGM image, one scanline per row.  Implied by a\n"
      "                        name ending in .pgm\n"
      "\n"
      "Files are coded and decoded in pieces, in memory that does not grow with\n"
      "them (a PGM image being decoded is held whole; 32- and 64-bit samples and\n"
      "inputs from pipes pass through a scratch file in $TMPDIR).  Output appears\n"
      "under its name only when all went well: it is written to a temporary file\n"
      "in the same folder and renamed at the end, and removed on any error or\n"
      "signal; standard output has what was decoded before an error.  Streams written one after another (kapro -c a b) decode one after\n"
      "another.  A stream that kapro writes always decodes back exactly with\n"
      "kapro -d; what could not (32- and 64-bit samples beyond 2^30 - 1 plane\n"
      "samples, other samples beyond that count that do not end with a reference\n"
      "interval) is refused when compressing, and a decode that cannot give exactly\n"
      "the samples asked for fails.\n"
      "\n"
      "Exit status: 0 when all went well, 1 when any file failed, 2 for a usage\n"
      "error.\n",
      stdout);
}

void print_version() { std::printf("kapro (libDalmer) %s\n", KAPRO_VERSION); }

}  // namespace kapro_cli
