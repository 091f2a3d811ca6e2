"""How NumPy arrays become the library's unsigned samples, and back.

The library codes unsigned samples of 1 to 31 bits, held in 1, 2 or 4 bytes
(up to 8, 16 and 31 bits), and samples of 32 and 64 bits as 4 or 8 byte
planes.  Each NumPy type maps onto that:

    unsigned integers   as they are; `bits` defaults to the type's width
    signed integers     plus 2**(bits - 1), so -2**(bits-1) .. 2**(bits-1)-1
                        becomes 0 .. 2**bits - 1 (for bits equal to the
                        type's width this flips the sign bit).  Prediction
                        errors do not change under such a shift, so signed
                        data compresses exactly as well as the same data
                        shifted into the unsigned range.
    bool                as 0 and 1; `bits` defaults to 1
    float16             its bit pattern as 16-bit samples
    float32, float64    their bit patterns as 4 or 8 byte planes

A `bits` below the type's width keeps only that many bits (12-bit data in
uint16); every value must then fit, which is checked.  For 32- and 64-bit
integers `bits` may be 1 to 31 (the samples travel as 1, 2 or 4 bytes), 32
(4 byte planes) or, for 64-bit integers, 64 (8 byte planes).

Byte planes are coded with plane 0 holding the least significant byte of
every value, on every host, so a stream means the same everywhere.
"""

import functools

import numpy as np

MAX_PLAIN_BITS = 31


class SampleTooLarge(ValueError):
    """A value does not fit the width; the message says which and where."""


class Coding:
    """How one array type travels through the library."""

    __slots__ = ("dtype", "bits", "container", "planes", "offset")

    def __init__(self, dtype, bits, planes=None):
        self.dtype = dtype          # the array's type, native byte order
        self.bits = bits            # the width given to the library
        # Byte planes for 32 and 64 bits; a bare stream may hold plain
        # 32-bit samples (which only a stream header can state).
        self.planes = bits in (32, 64) if planes is None else planes
        if bits <= 8:
            self.container = np.dtype(np.uint8)
        elif bits <= 16:
            self.container = np.dtype(np.uint16)
        elif bits <= MAX_PLAIN_BITS or bits == 32:
            self.container = np.dtype(np.uint32)
        else:
            self.container = np.dtype(np.uint64)
        self.offset = 1 << (bits - 1) if dtype.kind == "i" else 0

    @property
    def in_place(self):
        """True when the samples share the array's memory layout."""
        return self.container.itemsize == self.dtype.itemsize

    @property
    def unsigned_view(self):
        """The array's type seen as unsigned integers of its size."""
        return np.dtype("u%d" % self.dtype.itemsize)

    @property
    def limit(self):
        """Samples must be below this."""
        return 1 << self.bits


def supported_dtype(dtype):
    dtype = np.dtype(dtype)
    if dtype.kind == "b":
        return True
    return dtype.kind in "uif" and dtype.itemsize in (1, 2, 4, 8) and \
        not (dtype.kind == "f" and dtype.itemsize == 1)


def allowed_bits(dtype):
    """The widths an array of this type may be coded with."""
    width = 8 * dtype.itemsize
    if dtype.kind == "b":
        return list(range(1, 9))
    if dtype.kind == "f":
        return [width]
    allowed = list(range(1, min(width, MAX_PLAIN_BITS) + 1))
    if width >= 32:
        allowed.append(32)
    if width == 64:
        allowed.append(64)
    return allowed


def coding_for(dtype, bits=None):
    """The Coding for an array type and a requested width (None: default)."""
    if bits is not None and (isinstance(bits, (bool, np.bool_)) or
                             not isinstance(bits, (int, np.integer))):
        raise TypeError("bits must be an integer, not %r" % (bits,))
    return _coding_for(np.dtype(dtype), None if bits is None else int(bits))


@functools.lru_cache(maxsize=256)
def _coding_for(dtype, bits):
    if not supported_dtype(dtype):
        raise TypeError("dalmer codes unsigned and signed integers of 1 to 8 bytes, bool, "
                        "float16, float32 and float64, not %s" % dtype)
    dtype = dtype.newbyteorder("=")
    if bits is None:
        bits = 1 if dtype.kind == "b" else 8 * dtype.itemsize
    allowed = allowed_bits(dtype)
    if bits not in allowed:
        if dtype.kind == "f":
            raise ValueError("%s data is coded with bits=%d only" % (dtype, allowed[0]))
        plain = [b for b in allowed if b <= MAX_PLAIN_BITS]
        raise ValueError("bits=%d is not possible for %s data: allowed are 1..%d%s"
                         % (bits, dtype, max(plain),
                            "".join(", %d" % b for b in allowed if b > MAX_PLAIN_BITS)))
    return Coding(dtype, bits)


def _range_text(coding):
    if coding.dtype.kind == "i":
        return "%d..%d" % (-coding.offset, coding.offset - 1)
    return "0..%d" % (coding.limit - 1)


def _misfit_message(coding, array, flat_index):
    index = np.unravel_index(flat_index, array.shape) if array.ndim else ()
    value = array.reshape(-1)[flat_index]
    return ("value %s at index %s does not fit in bits=%d: %s data coded with %d bits "
            "must lie in %s" % (value, tuple(int(i) for i in index), coding.bits,
                                coding.dtype, coding.bits, _range_text(coding)))


def misfit_error(coding, array, samples):
    """The message for samples that do not fit the width (array: the input)."""
    flat = np.flatnonzero(samples.reshape(-1) >= coding.limit)
    return _misfit_message(coding, array, int(flat[0]) if flat.size else 0)


def to_samples(array, coding):
    """The array's values as the library's samples: a C-ordered 1-d array
    of coding.container, in the array's byte order or the host's.

    Unsigned arrays pass without a copy in either byte order, and so do the
    bit patterns of floating-point arrays in the host's; other types need
    one (the shift, a narrower container, or a byte order).  Values above
    the width are left for the library to find, except where narrowing
    would hide them, which is checked here.
    """
    flat = np.ascontiguousarray(array).reshape(-1)
    if coding.dtype.kind == "b":
        return flat.view(np.uint8)
    if coding.dtype.kind == "u" and coding.in_place:
        return flat.view(coding.container.newbyteorder(flat.dtype.byteorder))
    # Work on the unsigned view in the host's byte order.
    if not flat.dtype.isnative:
        flat = flat.astype(flat.dtype.newbyteorder("="))
    wide = flat.view(coding.unsigned_view)
    if coding.offset:
        if coding.offset == 1 << (8 * coding.dtype.itemsize - 1):
            wide = wide ^ wide.dtype.type(coding.offset)
        else:
            wide = wide + wide.dtype.type(coding.offset)   # wraps, as unsigned does
    if not coding.in_place:
        if wide.size and int(wide.max()) >= coding.limit:
            raise SampleTooLarge(misfit_error(coding, array, wide))
        wide = wide.astype(coding.container)
    return wide


def from_samples(samples, coding, out):
    """Turns decoded samples (native byte order) into the values of out, a
    C-contiguous array of coding.dtype.  samples may share out's memory."""
    if coding.dtype.kind == "b":
        values = out.view(np.uint8)
        np.minimum(samples, 1, out=values)
        return
    target = out.view(coding.unsigned_view)
    if coding.in_place:
        if samples.__array_interface__["data"][0] != target.__array_interface__["data"][0]:
            np.copyto(target, samples)
    else:
        np.copyto(target, samples, casting="unsafe")
    if coding.offset:
        if coding.offset == 1 << (8 * coding.dtype.itemsize - 1):
            np.bitwise_xor(target, target.dtype.type(coding.offset), out=target)
        else:
            np.subtract(target, target.dtype.type(coding.offset), out=target)
