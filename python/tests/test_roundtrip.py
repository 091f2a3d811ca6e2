"""compress then decompress gives back the array, bit for bit: every type,
the widths at and between the container sizes, every kind of shape."""

import numpy as np
import pytest

import dalmer
from data import array, bits_equal

# (dtype, bits): each type at its full width, widths just inside and at the
# edges of the 1-, 2- and 4-byte containers, and the byte-plane widths.
TYPES = [
    ("u1", 8), ("u1", 1), ("u1", 5),
    ("u2", 16), ("u2", 9), ("u2", 12),
    ("u4", 32), ("u4", 17), ("u4", 24), ("u4", 31), ("u4", 8),
    ("u8", 64), ("u8", 32), ("u8", 31), ("u8", 12),
    ("i1", 8), ("i1", 3),
    ("i2", 16), ("i2", 12), ("i2", 1),
    ("i4", 32), ("i4", 31), ("i4", 20),
    ("i8", 64), ("i8", 32), ("i8", 16),
    ("?", 1), ("?", 8),
    ("f2", 16), ("f4", 32), ("f8", 64),
]


@pytest.mark.parametrize("predictive", [True, False])
@pytest.mark.parametrize("dtype,bits", TYPES)
def test_every_type_and_width(dtype, bits, predictive):
    a = array(dtype, bits, (37, 53))
    data = dalmer.compress(a, bits=bits, predictive=predictive)
    assert bits_equal(dalmer.decompress(data), a)
    assert dalmer.info(data).bits == bits


# Shapes: empty, single values, scanlines shorter than a block (joined with
# the dimension before), longer than a header can state (cut), blocks that
# end mid-scanline, and more dimensions.
SHAPES = [(0,), (0, 7), (), (1,), (7,), (3, 5), (100, 3), (4, 4, 3), (64, 100),
          (2, 3, 17), (40000,), (3, 20000), (5, 1, 1, 33)]


@pytest.mark.parametrize("shape", SHAPES)
@pytest.mark.parametrize("dtype,bits", [("u2", 16), ("i4", 20), ("f4", 32)])
def test_every_kind_of_shape(shape, dtype, bits):
    a = array(dtype, bits, shape)
    assert bits_equal(dalmer.decompress(dalmer.compress(a, bits=bits)), a)


@pytest.mark.parametrize("block", [2, 8, 10, 16, 32, 64])
@pytest.mark.parametrize("scanline", [None, 1, 5, 64, 1000, 16384])
def test_block_and_scanline_choices(block, scanline):
    a = array("u2", 14, (33, 300), seed=block)
    data = dalmer.compress(a, bits=14, block=block, scanline=scanline)
    header = dalmer.info(data)
    assert (header.block, header.scanline) == (block, scanline or 300)
    assert bits_equal(dalmer.decompress(data), a)


@pytest.mark.parametrize("shape,block,expected", [
    ((480, 640), 16, 640),
    ((480, 640, 3), 16, 1920),          # rows of pixels, not of colours
    ((10, 4, 3), 16, 120),              # 3, then 12 samples: still short of a block
    ((2, 2), 16, 4),                    # the whole array is shorter than a block
    ((1, 100000), 16, 16384),           # 8 whole intervals of 128 x 16 samples
    ((100000,), 64, 16384),
    ((50000,), 10, 15360),              # 12 intervals of 128 x 10
])
def test_default_scanline(shape, block, expected):
    assert dalmer.default_scanline(shape, block) == expected


@pytest.mark.parametrize("dtype,bits,offset", [("i1", 8, 128), ("i2", 12, 2048),
                                               ("i4", 20, 1 << 19), ("i4", 32, 1 << 31)])
def test_signed_values_travel_with_the_documented_offset(dtype, bits, offset):
    # A bare stream holds the unsigned samples: value + 2**(bits - 1).
    a = array(dtype, bits, (1000,))
    samples = dalmer.decompress(dalmer.compress(a, bits=bits, frame=False))
    assert samples.dtype.kind == "u"
    np.testing.assert_array_equal(samples.astype(np.int64), a.astype(np.int64) + offset)


@pytest.mark.parametrize("dtype", [">u2", ">i2", ">u4", ">i8", ">f4", ">f8", "<f8"])
def test_either_byte_order_in_and_out(dtype):
    a = array(np.dtype(dtype).newbyteorder("="), 8 * np.dtype(dtype).itemsize,
              (20, 30)).astype(dtype)
    back = dalmer.decompress(dalmer.compress(a))
    assert back.dtype == a.dtype and bits_equal(back, a)
    # The stream codes the values, whatever their byte order in memory.
    native = a.astype(a.dtype.newbyteorder("="))
    assert dalmer.decompress(dalmer.compress(native)).tobytes() == native.tobytes()


def test_views_are_coded_in_c_order():
    base = array("u2", 16, (60, 90))
    for view in (base[::2, 1::3], base.T, np.asfortranarray(base), base[:, ::-1]):
        assert bits_equal(dalmer.decompress(dalmer.compress(view)), np.ascontiguousarray(view))


def test_decompress_into_out():
    a = array("i2", 13, (40, 50))
    data = dalmer.compress(a, bits=13)
    out = np.empty_like(a)
    assert dalmer.decompress(data, out=out) is out and bits_equal(out, a)
    raw = bytearray(a.nbytes)      # any writable buffer takes the array's bytes
    dalmer.decompress(data, out=raw)
    assert bytes(raw) == a.tobytes()
    for wrong in (np.empty(a.size + 1, a.dtype), bytearray(a.nbytes - 1)):
        with pytest.raises(ValueError, match="out holds"):
            dalmer.decompress(data, out=wrong)
    with pytest.raises(ValueError, match="writable"):
        dalmer.decompress(data, out=bytes(a.nbytes))


def test_input_buffers_of_every_kind():
    a = array("u2", 16, (10, 10))
    data = dalmer.compress(a)
    for buffer in (data, bytearray(data), memoryview(data), np.frombuffer(data, np.uint8)):
        assert bits_equal(dalmer.decompress(buffer), a)


def test_info_reads_frame_and_header():
    a = array("i2", 12, (30, 200))
    found = dalmer.info(dalmer.compress(a, bits=12, block=32, predictive=False))
    assert (found.dtype, found.shape, found.bits) == (np.dtype("i2"), (30, 200), 12)
    assert (found.block, found.scanline, found.predictive) == (32, 200, False)
    assert found.samples == 6000 and found.output_bytes == 12000
    bare = dalmer.info(dalmer.compress(a, bits=12, frame=False))
    assert bare.dtype is None and bare.shape is None and bare.samples == 6000


def no_compression_stream(width, block, values):
    """A bare stream written out by hand: an extended-form header (mode 0,
    most significant byte first, scanline = block), a four-byte size field
    with the count, then blocks of the no-compression option: the all-ones
    option ID (5 bits above 16-bit widths) and the plain values."""
    t = 1 << 29 | 1 << 28 | (width - 1) << 19 | (block // 2 - 1) << 14 | (block - 1)
    bits = "".join("11111" + "".join(format(int(v), "0%db" % width) for v in values[b:b + block])
                   for b in range(0, len(values), block))
    bits += "0" * (-len(bits) % 8)
    return (t.to_bytes(4, "big") + (0x40 << 24 | len(values)).to_bytes(4, "big") +
            int(bits, 2).to_bytes(len(bits) // 8, "big"))


def test_bare_stream_of_plain_32_bit_samples():
    # Only a header can state plain 32-bit samples (an encoder's 32 means
    # byte planes); they come out as uint32.
    values = [0, 1, 0xFFFFFFFF, 0x80000000, 0x12345678] + list(range(27))
    back = dalmer.decompress(no_compression_stream(32, 16, values))
    assert back.dtype == np.uint32 and back.tolist() == values
