"""compress, decompress and info: NumPy arrays in, libDalmer streams out.

`compress` writes a frame (dalmer/_frame.py: the array's type, shape and
coded width) and then a libDalmer stream; `decompress` reads both and gives
back the same array, bit for bit.  It also takes a bare libDalmer stream
(what `kapro -z` writes), whose samples it returns as unsigned integers.
"""

import numpy as np

from . import _frame
from . import _library
from . import _samples
from ._library import DalmerError

# Scanlines the stream header can state, and the most blocks in a reference
# interval (each scanline is cut into intervals of at most that many blocks).
MAX_SCANLINE = 16384
BLOCKS_PER_INTERVAL = 128


def default_scanline(shape, block):
    """The scanline for an array of this shape: its last dimension; shorter
    than a block, the last dimensions together until they make one (rows of
    3 colour samples join into rows of pixels); longer than a header can
    state, the longest run of whole reference intervals (128 blocks) that
    it can."""
    scanline = 1
    for n in reversed(shape):
        scanline *= max(int(n), 1)
        if scanline >= block:
            break
    if scanline > MAX_SCANLINE:
        interval = BLOCKS_PER_INTERVAL * block
        scanline = max(MAX_SCANLINE // interval, 1) * interval
    return scanline


def _is_integer(value):
    return isinstance(value, (int, np.integer)) and not isinstance(value, (bool, np.bool_))


def check_block(block):
    if not _is_integer(block) or not 2 <= block <= 64 or block % 2:
        raise ValueError("block must be an even number from 2 to 64, not %r" % (block,))
    return int(block)


def check_scanline(scanline):
    if not _is_integer(scanline) or not 1 <= scanline <= MAX_SCANLINE:
        raise ValueError("scanline must be a number from 1 to %d, not %r"
                         % (MAX_SCANLINE, scanline))
    return int(scanline)


def _bytes_view(data):
    """The bytes of a buffer as a 1-d uint8 array, without a copy."""
    if isinstance(data, np.ndarray):
        return np.ascontiguousarray(data).reshape(-1).view(np.uint8)
    return np.frombuffer(data, dtype=np.uint8)


def _sample_too_large(message):
    code = _library.status_code("SAMPLE_TOO_LARGE")
    text = _library.status_text(code)
    return DalmerError(code, text, "%s (%s)" % (message, text))


def compress(array, bits=None, block=16, scanline=None, predictive=True, frame=True):
    """Compresses an array into bytes.

    array       anything NumPy turns into an array of unsigned or signed
                integers (1 to 8 bytes), bool, float16, float32 or float64;
                its values are coded in C order
    bits        the width of the values: by default the type's (1 for bool);
                smaller widths keep data in fewer bits (12-bit data in
                uint16), and every value must fit
    block       samples per block J: even, 2 to 64
    scanline    samples per scanline, 1 to 16384: by default the last
                dimension (see default_scanline)
    predictive  code the differences between neighbours (unit-delay
                prediction) instead of the values themselves
    frame       put the frame before the stream, so that decompress gives
                back this array's type and shape; without it the result is
                a bare libDalmer stream, whose samples decompress returns
                as unsigned integers

    Signed values travel as value + 2**(bits - 1); floating-point values as
    their bit patterns, 32- and 64-bit ones as byte planes.  Raises
    DalmerError (SAMPLE_TOO_LARGE) when a value does not fit the width.
    """
    array = np.asarray(array)
    coding = _samples.coding_for(array.dtype, bits)
    block = check_block(block)
    scanline = default_scanline(array.shape, block) if scanline is None \
        else check_scanline(scanline)
    try:
        samples = _samples.to_samples(array, coding)
    except _samples.SampleTooLarge as error:
        raise _sample_too_large(str(error)) from None
    bound = _library.encode_bound(coding.bits, block, scanline, samples.size, predictive)
    out = np.empty(bound, dtype=np.uint8)
    try:
        written = _library.encode(samples, coding.bits, block, scanline, predictive,
                                  _library.order_of(samples), out)
    except DalmerError as error:
        if error.name == "SAMPLE_TOO_LARGE":
            raise _sample_too_large(_samples.misfit_error(coding, array, samples)) from None
        raise
    head = _frame.encode(array.dtype, coding.bits, array.shape, written) if frame else b""
    return b"".join((head, out[:written]))


def _frame_and_stream(buffer):
    """(the frame or None, the stream's bytes, its header)."""
    frame = None
    if _frame.is_framed(buffer):
        try:
            frame = _frame.decode(buffer)
        except _frame.FrameError as error:
            raise DalmerError(None, str(error), "corrupt frame: %s" % error) from None
        if frame.bits not in _samples.allowed_bits(frame.dtype):
            raise DalmerError(None, "width not possible for the type",
                              "corrupt frame: %s data with bits=%d" % (frame.dtype, frame.bits))
        buffer = buffer[frame.length:]
        if buffer.size < frame.stream_bytes:
            code = _library.status_code("STREAM_TOO_SHORT")
            raise DalmerError(code, _library.status_text(code),
                              "stream cut short: %d of its %d bytes (%s)"
                              % (buffer.size, frame.stream_bytes, _library.status_text(code)))
        if buffer.size > frame.stream_bytes:
            raise DalmerError(None, "bytes after the stream",
                              "corrupt frame: %d bytes follow the stream"
                              % (buffer.size - frame.stream_bytes))
    header = _library.stream_info(buffer)
    if frame is not None:
        _check_frame_against_header(frame, header)
    return frame, buffer, header


def _check_frame_against_header(frame, header):
    planes = frame.bits // 8 if frame.bits in (32, 64) else 0
    if (header.bits_per_pixel, header.planes) != (8 if planes else frame.bits, planes):
        raise DalmerError(None, "frame and stream disagree",
                          "corrupt frame: it states bits=%d, the stream %d-bit samples%s"
                          % (frame.bits, header.bits_per_pixel,
                             " in %d planes" % header.planes if header.planes else ""))
    if header.samples >= 0 and header.samples != frame.count:
        raise DalmerError(None, "frame and stream disagree",
                          "corrupt frame: it states %d samples, the stream %d"
                          % (frame.count, header.samples))


def _bare_stream_coding(header):
    """How a bare stream's samples come out: unsigned, in their container."""
    planes = header.planes != 0
    bits = 8 * header.planes if planes else header.bits_per_pixel
    container = _samples.Coding(np.dtype(np.uint64), bits, planes).container
    return _samples.Coding(container, bits, planes)


def _writable_bytes(out):
    if isinstance(out, np.ndarray):
        if not out.flags.c_contiguous:
            raise ValueError("out must be C-contiguous")
        if not out.flags.writeable:
            raise ValueError("out must be writable")
        return out.reshape(-1).view(np.uint8)
    view = memoryview(out)
    if view.readonly:
        raise ValueError("out must be writable")
    if not view.c_contiguous:
        raise ValueError("out must be contiguous")
    return np.frombuffer(view.cast("B"), dtype=np.uint8)


def decompress(data, out=None):
    """Decompresses what compress made, or a bare libDalmer stream.

    data    bytes, bytearray, memoryview, a NumPy array or any other buffer
    out     optional: where the decoded array's bytes go, a writable
            C-contiguous buffer of exactly that many bytes (such as an array
            of the same type and size, which is what Zarr passes); it is
            returned

    Returns the array compress was given (its type, shape and values), or
    for a bare stream its samples as a 1-d array of uint8, uint16 or uint32
    (uint32 and uint64 for 32- and 64-bit byte planes).  A bare stream that
    declares no sample count needs out, and is decoded to fill it.  Raises
    DalmerError for corrupt or truncated data.
    """
    buffer = _bytes_view(data)
    frame, stream, header = _frame_and_stream(buffer)
    target_bytes = None if out is None else _writable_bytes(out)
    if frame is not None:
        coding = _samples.coding_for(frame.dtype, frame.bits)
        dtype, shape, count = frame.dtype, frame.shape, frame.count
    else:
        coding = _bare_stream_coding(header)
        dtype = coding.dtype
        if header.samples >= 0:
            count = header.samples
        elif target_bytes is not None:
            count = target_bytes.size // dtype.itemsize
        else:
            raise ValueError("the stream declares no sample count: pass out")
        shape = (count,)
    if target_bytes is None:
        result = np.empty(shape, dtype=dtype)
        target_bytes = result.reshape(-1).view(np.uint8)
    else:
        result = out
        if target_bytes.size != count * dtype.itemsize:
            raise ValueError("out holds %d bytes; the array needs %d"
                             % (target_bytes.size, count * dtype.itemsize))
    target = target_bytes.view(dtype.newbyteorder("="))
    if coding.in_place:
        samples = target.view(coding.container)
    else:
        samples = np.empty(count, dtype=coding.container)
    _library.decode(stream, samples, coding.bits if coding.planes else 0, count)
    _samples.from_samples(samples, coding, target)
    if not dtype.isnative:
        target.byteswap(inplace=True)
    return result


def info(data):
    """What the bytes hold, from their frame and stream header alone,
    without decoding: a StreamInfo."""
    frame, _, header = _frame_and_stream(_bytes_view(data))
    return _library.StreamInfo.from_header(header, frame)
