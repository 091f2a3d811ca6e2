// fuzz_differential.cpp - the library against the reference model.
//
// The same call (prefix and coded bytes as in fuzz_common.h) goes through
// kapro_uncompress_memory and dalmer_model::decode, each with its own output
// buffer of the promised size filled with the same pattern.  Both start from
// the same exported variables; afterwards the results, the printed messages,
// the whole output buffers and the four exported variables must agree.  The
// sample limit is kept to 2^16 so that the bit-by-bit model stays quick.
//
// Built as fuzz_stages (DALMER_FUZZ_STAGES), every input is stretched across
// one or two 131072-byte stages of input (fuzz_common.h).  Built as
// fuzz_portable, it links the library built without its CPU-specific
// variants; as fuzz_avx2 and fuzz_avx512 (DALMER_FUZZ_VARIANT), the library
// built to run that engine variant.
//
// With the fourth preset of the exported variables the library first decodes
// a fixed stream that leaves 8192 non-zero values in its working storage, so
// that a decode which reads storage it has not written in this call differs
// from the model the same way on every run of the input.
#include <dalmer.h>

#include <memory>

#include "fuzz_common.h"
#include "support/reference_model.h"

using namespace dalmer_fuzz;

namespace {

constexpr int64_t kLimit = int64_t(1) << 16;
#if defined(DALMER_FUZZ_STAGES)
constexpr Stretch kStretch = Stretch::kAlways;
const char kName[] = "fuzz_stages";
#elif defined(DALMER_FUZZ_PORTABLE)
constexpr Stretch kStretch = Stretch::kNever;
const char kName[] = "fuzz_portable";
#elif defined(DALMER_FUZZ_VARIANT)
constexpr Stretch kStretch = Stretch::kNever;
const char kName[] = DALMER_FUZZ_VARIANT;
#else
constexpr Stretch kStretch = Stretch::kNever;
const char kName[] = "fuzz_differential";
#endif
constexpr uint8_t kFill = 0x5A;

void dirty_working_storage(StdoutCapture& capture) {
  const std::vector<uint8_t>& stream = dirtying_stream();
  uint8_t out[4];
  capture.begin();
  const int64_t r = kapro_uncompress_memory(KAPRO_RAW, 24, 64, 8192, stream.data(),
                                            int64_t(stream.size()), out, 1);
  const std::string printed = capture.end();
  if (r != 4 || !printed.empty()) {
    std::fprintf(stderr, "%s: the dirtying stream decodes to %lld %s\n", kName, (long long)r,
                 quoted(printed).c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static StdoutCapture capture;
  Call c = decode_call(data, size, kStretch);
  const int64_t P = c.byte_planes() ? c.planes() : 1;
  const bool refused_scratch = c.byte_planes() && (c.out_pixels < 0 || c.out_pixels > kI64Max / P);
  if (c.out_pixels > kLimit && !refused_scratch) c.out_pixels = kLimit;

  std::unique_ptr<uint8_t[]> in(new uint8_t[c.in_size]);
  if (c.in_size) std::memcpy(in.get(), c.in, c.in_size);
  c.in = in.get();

  int64_t capacity = output_capacity(c);
  if (capacity < 0 || refused_scratch) capacity = 0;  // nothing is written
  std::unique_ptr<uint8_t[]> lib_out(new uint8_t[size_t(capacity)]);
  std::unique_ptr<uint8_t[]> model_out(new uint8_t[size_t(capacity)]);
  std::memset(lib_out.get(), kFill, size_t(capacity));
  std::memset(model_out.get(), kFill, size_t(capacity));

  if (c.preset == 3) dirty_working_storage(capture);
  const Exported preset = kPresets[c.preset];
  write_exported(preset);
  capture.begin();
  const int64_t result = kapro_uncompress_memory(c.mask, c.width, c.block, c.scanline, c.in,
                                                 c.in_bytes, lib_out.get(), c.out_pixels);
  const std::string printed = capture.end();
  const Exported lib_vars = read_exported();

  dalmer_model::ProcessState st;
  st.output_buffer_full = preset.buffer_full;
  st.pixels_per_reference = preset.per_reference;
  st.blocks_per_reference = preset.blocks_per_ref;
  st.pixels_to_process = preset.to_process;
  const dalmer_model::CallResult m = dalmer_model::decode(
      st, c.mask, c.width, c.block, c.scanline, c.in, c.in_bytes, model_out.get(), c.out_pixels);
  const Exported model_vars{st.output_buffer_full, st.pixels_per_reference,
                            st.blocks_per_reference, st.pixels_to_process};

  int64_t first_diff = -1;
  if (std::memcmp(lib_out.get(), model_out.get(), size_t(capacity)) != 0) {
    for (first_diff = 0; lib_out[size_t(first_diff)] == model_out[size_t(first_diff)];) ++first_diff;
  }

  if (result == m.result && printed == m.messages && first_diff < 0 && lib_vars == model_vars)
    return 0;

  std::fprintf(stderr, "%s: the library and the model disagree\n", kName);
  describe_call(c, stderr);
  std::fprintf(stderr, "result:   library %lld, model %lld\n", (long long)result, (long long)m.result);
  std::fprintf(stderr, "messages: library %s\n          model   %s\n", quoted(printed).c_str(),
               quoted(m.messages).c_str());
  std::fprintf(stderr,
               "exported (buffer_full, pixels_per_reference, blocks_per_reference, "
               "pixels_to_process):\n  library %d %d %d %d\n  model   %d %d %d %d\n",
               lib_vars.buffer_full, lib_vars.per_reference, lib_vars.blocks_per_ref,
               lib_vars.to_process, model_vars.buffer_full, model_vars.per_reference,
               model_vars.blocks_per_ref, model_vars.to_process);
  if (first_diff >= 0) {
    std::fprintf(stderr, "output differs first at byte %lld of %lld (model wrote %lld bytes):\n",
                 (long long)first_diff, (long long)capacity, (long long)m.out_bytes_written);
    for (int64_t i = first_diff; i < capacity && i < first_diff + 16; ++i)
      std::fprintf(stderr, "  [%lld] library %02x model %02x (fill %02x)\n", (long long)i,
                   lib_out[size_t(i)], model_out[size_t(i)], kFill);
  }
  std::abort();
}
