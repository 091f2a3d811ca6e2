// codec_cfitsio.cpp - cfitsio's Rice coder, as FITS tile compression uses
// it: block size 32, one tile per scanline (at most 8192 samples), each tile
// coded on its own and stored after its 4-byte length.
//
// 8-bit samples go through fits_rcomp_byte, 9 to 16 bits through
// fits_rcomp_short, 17 to 32 bits through fits_rcomp (int).  16-bit samples
// are offset by -32768 into the signed range on the way in and back on the
// way out, as FITS stores unsigned 16-bit images (BZERO 32768); the
// conversion runs tile by tile (in a small buffer on the way in, in place on
// the way out) and is timed with the coder.  Floats are cut into byte planes, tile by tile, and each plane is
// coded with fits_rcomp_byte, as this library codes them; the gather and
// scatter are timed too.
#include <cstring>

#include "codec.h"

#ifdef BENCH_HAVE_CFITSIO
extern "C" {
int fits_rcomp(int a[], int nx, unsigned char* c, int clen, int nblock);
int fits_rcomp_short(short a[], int nx, unsigned char* c, int clen, int nblock);
int fits_rcomp_byte(signed char a[], int nx, unsigned char* c, int clen, int nblock);
int fits_rdecomp(unsigned char* c, int clen, unsigned int array[], int nx, int nblock);
int fits_rdecomp_short(unsigned char* c, int clen, unsigned short array[], int nx,
                       int nblock);
int fits_rdecomp_byte(unsigned char* c, int clen, unsigned char array[], int nx, int nblock);
}

namespace bench {
namespace {

constexpr int kBlock = 32;
constexpr int kMaxTile = 8192;

class CfitsioCodec : public Codec {
 public:
  std::string name() const override { return "cfitsio Rice"; }
  bool supports(const SampleSet& set) const override {
    return set.is_float ? (set.bytes == 4 || set.bytes == 8) : set.bits <= 32;
  }
  bool prepare(const SampleSet& set) override {
    tile_ = set.scanline < kMaxTile ? set.scanline : kMaxTile;
    scratch_.assign(size_t(tile_) * 4, 0);
    return true;
  }
  size_t bound(const SampleSet& set) const override {
    const size_t tiles = size_t((set.samples + tile_ - 1) / tile_) * (set.is_float ? set.bytes : 1);
    const size_t unit = set.is_float ? 1 : size_t(set.bytes);
    return tiles * (4 + tile_bound(size_t(tile_) * unit));
  }

  int64_t encode(const SampleSet& set, uint8_t* out, size_t capacity) override {
    uint8_t* const start = out;
    uint8_t* const end = out + capacity;
    for (int64_t first = 0; first < set.samples; first += tile_) {
      const int n = int(set.samples - first < tile_ ? set.samples - first : tile_);
      const uint8_t* src = set.raw.data() + first * set.bytes;
      const int planes = set.is_float ? set.bytes : 1;
      for (int p = 0; p < planes; ++p) {
        if (end - out < 4) return -1;
        const int clen = int(end - out - 4 < 0x7fffffff ? end - out - 4 : 0x7fffffff);
        int size = -1;
        if (set.is_float) {
          signed char* plane = reinterpret_cast<signed char*>(scratch_.data());
          for (int i = 0; i < n; ++i) plane[i] = static_cast<signed char>(src[i * set.bytes + p]);
          size = fits_rcomp_byte(plane, n, out + 4, clen, kBlock);
        } else if (set.bytes == 1) {
          // cfitsio reads its input and leaves it unchanged.
          signed char* a = reinterpret_cast<signed char*>(const_cast<uint8_t*>(src));
          size = fits_rcomp_byte(a, n, out + 4, clen, kBlock);
        } else if (set.bytes == 2) {
          short* a = reinterpret_cast<short*>(const_cast<uint8_t*>(src));
          if (set.bits == 16) {
            const uint16_t* u = reinterpret_cast<const uint16_t*>(src);
            a = reinterpret_cast<short*>(scratch_.data());
            for (int i = 0; i < n; ++i) a[i] = short(u[i] ^ 0x8000u);
          }
          size = fits_rcomp_short(a, n, out + 4, clen, kBlock);
        } else {
          int* a = reinterpret_cast<int*>(const_cast<uint8_t*>(src));
          size = fits_rcomp(a, n, out + 4, clen, kBlock);
        }
        if (size < 0) return -1;
        const uint32_t u = uint32_t(size);
        std::memcpy(out, &u, 4);
        out += 4 + size;
      }
    }
    return int64_t(out - start);
  }

  bool decode(const SampleSet& set, const uint8_t* in, size_t size, uint8_t* out) override {
    const uint8_t* const end = in + size;
    for (int64_t first = 0; first < set.samples; first += tile_) {
      const int n = int(set.samples - first < tile_ ? set.samples - first : tile_);
      uint8_t* dst = out + first * set.bytes;
      const int planes = set.is_float ? set.bytes : 1;
      for (int p = 0; p < planes; ++p) {
        uint32_t len;
        if (end - in < 4) return false;
        std::memcpy(&len, in, 4);
        in += 4;
        if (size_t(end - in) < len) return false;
        unsigned char* c = const_cast<unsigned char*>(in);
        if (set.is_float) {
          if (fits_rdecomp_byte(c, int(len), scratch_.data(), n, kBlock) != 0) return false;
          for (int i = 0; i < n; ++i) dst[i * set.bytes + p] = scratch_[size_t(i)];
        } else if (set.bytes == 1) {
          if (fits_rdecomp_byte(c, int(len), dst, n, kBlock) != 0) return false;
        } else if (set.bytes == 2) {
          unsigned short* a = reinterpret_cast<unsigned short*>(dst);
          if (fits_rdecomp_short(c, int(len), a, n, kBlock) != 0) return false;
          if (set.bits == 16)
            for (int i = 0; i < n; ++i) a[i] = uint16_t(a[i] ^ 0x8000u);
        } else {
          unsigned int* a = reinterpret_cast<unsigned int*>(dst);
          if (fits_rdecomp(c, int(len), a, n, kBlock) != 0) return false;
        }
        in += len;
      }
    }
    return true;
  }

 private:
  static size_t tile_bound(size_t bytes) { return bytes + bytes / 8 + 64; }

  int tile_ = kMaxTile;
  std::vector<uint8_t> scratch_;
};

}  // namespace

void add_cfitsio(CodecList& list) { list.push_back(std::make_unique<CfitsioCodec>()); }

}  // namespace bench
#else
namespace bench {
void add_cfitsio(CodecList&) {}
}  // namespace bench
#endif
