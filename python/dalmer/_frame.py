"""The frame that `compress` puts before a libDalmer stream.

A libDalmer stream states the sample width and (usually) the sample count,
but not whether the samples were signed, floating point or how the array was
shaped.  The frame records that, so that `decompress` gives back the array
that was compressed:

    byte 0      0x1C, the frame mark.  A stream header never starts with a
                byte whose three top bits are clear, so a frame and a bare
                stream are told apart by their first byte.
    byte 1      frame version, 1
    bytes 2-4   the array's type as NumPy writes it (ASCII): byte order
                '<', '>' or '|', kind 'u', 'i', 'f' or 'b', item size 1, 2,
                4 or 8; e.g. "<i2", "|u1", ">f8"
    byte 5      the coded width in bits: 1 to 31, or 32 and 64 for byte planes
    byte 6      the number of dimensions, 0 to 64
    then        each dimension as an unsigned LEB128 number (7 bits a byte,
                least significant group first, high bit set on all but the
                last byte)
    then        the stream's length in bytes, as an LEB128 number
    then        the libDalmer stream: its header and the coded samples

The length makes a cut stream an error even where the decoder would read
the missing bits as zeros (its end-of-input rule lets the last bits of a
stream run into zero padding) and give wrong values for the last ones.
"""

import numpy as np

MARK = 0x1C
VERSION = 1
_MAX_DIMENSIONS = 64
_HEAD = 7
_TYPES = {order + kind for order in "<>" for kind in
          ("u2", "u4", "u8", "i2", "i4", "i8", "f2", "f4", "f8")} | {"|u1", "|i1", "|b1"}


class FrameError(ValueError):
    """A frame that cannot be read; the caller raises it with its context."""


class Frame:
    __slots__ = ("dtype", "bits", "shape", "stream_bytes", "length")

    def __init__(self, dtype, bits, shape, stream_bytes, length):
        self.dtype = dtype                # numpy dtype, in the array's byte order
        self.bits = bits                  # coded width
        self.shape = shape                # tuple of ints
        self.stream_bytes = stream_bytes  # the stream's length
        self.length = length              # the frame's length: where the stream starts

    @property
    def count(self):
        count = 1
        for n in self.shape:
            count *= n
        return count


def is_framed(data):
    """data: a uint8 array.  True when it starts with the frame mark."""
    return data.size > 0 and int(data[0]) == MARK


def _leb128(n):
    out = bytearray()
    while True:
        byte = n & 0x7F
        n >>= 7
        if n:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def encode(dtype, bits, shape, stream_bytes):
    """The frame's bytes for an array of this dtype and shape."""
    head = bytes([MARK, VERSION]) + dtype.str.encode("ascii") + bytes([bits, len(shape)])
    return head + b"".join(_leb128(int(n)) for n in shape) + _leb128(stream_bytes)


def decode(data):
    """Reads the frame at the start of data (a uint8 array)."""
    if data.size < _HEAD:
        raise FrameError("frame truncated: %d bytes" % data.size)
    head = bytes(data[:_HEAD])
    if head[0] != MARK:
        raise FrameError("no frame mark")
    if head[1] != VERSION:
        raise FrameError("frame version %d is not known (this package reads %d)"
                         % (head[1], VERSION))
    type_text = head[2:5].decode("ascii", "replace")
    if type_text not in _TYPES:
        raise FrameError("frame states an unknown array type %r" % type_text)
    bits, ndim = head[5], head[6]
    if ndim > _MAX_DIMENSIONS:
        raise FrameError("frame states %d dimensions" % ndim)
    position = _HEAD
    shape = []
    for _ in range(ndim):
        n, position = _read_leb128(data, position, "shape")
        shape.append(n)
    stream_bytes, position = _read_leb128(data, position, "stream length")
    return Frame(np.dtype(type_text), bits, tuple(shape), stream_bytes, position)


def _read_leb128(data, position, what):
    n, shift = 0, 0
    while True:
        if position >= data.size:
            raise FrameError("frame truncated in its %s" % what)
        byte = int(data[position])
        position += 1
        n |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            return n, position
        if shift > 63:
            raise FrameError("frame states a %s too large" % what)
