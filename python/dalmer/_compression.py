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
    state, the longest run of whole reference intervals that it can."""
    scanline = 1
    for n in reversed(shape):
        scanline *= max(int(n), 1)
        if scanline >= block:
            break
    if scanline > MAX_SCANLINE:
        interval = BLOCKS_PER_INTERVAL * block
        scanline = max(MAX_SCANLINE // interval, 1) * interval
    return scanline


def _check_block(block):
    if isinstance(block, bool) or not isinstance(block, (int, np.integer)) or \
            not 2 <= block <= 64 or block % 2:
        raise ValueError("block must be an even number from 2 to 64, not %r" % (block,))
    return int(block)


def _check_scanline(scanline):
    if isinstance(scanline, bool) or not isinstance(scanline, (int, np.integer)) or \
            not 1 <= scanline <= MAX_SCANLINE:
        raise ValueError("scanline must be a number from 1 to %d, not %r"
                         % (MAX_SCANLINE, scanline))
    return int(scanline)


def _bytes_view(data):
    """The bytes of a buffer as a 1-d uint8 array, without a copy."""
    if isinstance(data, np.ndarray):
        if not data.flags.c_contiguous:
            data = np.ascontiguousarray(data)
        return data.reshape(-1).view(np.uint8)
    return np.frombuffer(data, dtype=np.uint8)


def compress(array, bits=None, block=16, scanline=None, predictive=True, frame=True):
    """Compresses an array into bytes.

    array       anything NumPy turns into an array of unsigned or signed
                integers (1 to 8 bytes), bool, float16, float32 or float64;
                its values are coded in C order
    bits        the width of the values: by default the type's (1 for bool);
                smaller widths keep data in fewer bits (12-bit data in
                uint16), and every value must fit
    block       samples per block J: even, 2 to 64
    scanline    samples per scanline: by default the last dimension
                (see default_scanline)
    predictive  code the differences between neighbours (unit-delay
                prediction) instead of the values themselves
    frame       put the frame before the stream, so decompress gives back
                this array's type and shape; without it the result is a
                bare libDalmer stream, and decompress returns its samples
                as unsigned integers

    Signed values travel as value + 2**(bits - 1); floating-point values as
    their bit patterns, 32- and 64-bit ones in byte planes.
    """
    array = np.asarray(array)
    coding = _samples.coding_for(array.dtype, bits)
    block = _check_block(block)
    scanline = default_scanline(array.shape, block) if scanline is None \
        else _check_scanline(scanline)
    samples, msb_first = _samples.to_samples(array, coding)
    head = _frame.encode(array.dtype, coding.bits, array.shape) if frame else b""
    bound = _library.encode_bound(coding.bits, block, scanline, samples.size, predictive)
    out = np.empty(len(head) + bound, dtype=np.uint8)
    out[:len(head)] = np.frombuffer(head, dtype=np.uint8)
    try:
        written = _library.encode(samples, coding.bits, block, scanline, predictive,
                                  msb_first, out[len(head):])
    except DalmerError as error:
        if error.code == _library.status_code("SAMPLE_TOO_LARGE"):
            raise DalmerError(error.code, error.text,
                              _samples.misfit_error(coding, array, samples)) from None
        raise
    return out[:len(head) + written].tobytes()


def _stream_info_or_raise(stream):
    return _library.stream_info(stream)


def _plane_count(bits):
    return bits // 8 if bits in (32, 64) else 1


def _frame_and_stream(buffer):
    """(frame or None, the stream's bytes, its header)."""
    frame = None
    if _frame.is_framed(buffer):
        try:
            frame = _frame.decode(buffer)
        except _frame.FrameError as error:
            raise DalmerError(None, str(error), "corrupt frame: %s" % error) from None
        if frame.bits not in _samples.allowed_bits(frame.dtype.newbyteorder("=")):
            raise DalmerError(None, "bad width", "corrupt frame: %s data with bits=%d"
                              % (frame.dtype, frame.bits))
        buffer = buffer[frame.length:]
    header = _library.stream_info(buffer)
    if frame is not None:
        _check_frame_against_header(frame, header)
    return frame, buffer, header


def _check_frame_against_header(frame, header):
    planes = _plane_count(frame.bits)
    width = 8 if planes > 1 else frame.bits
    if header.bits != width:
        raise DalmerError(None, "frame and stream disagree",
                          "corrupt frame: it states %d-bit samples, the stream %d"
                          % (frame.bits, header.bits))
    if header.samples is not None and header.samples != frame.count * planes:
        raise DalmerError(None, "frame and stream disagree",
                          "corrupt frame: it states %d samples, the stream %d"
                          % (frame.count * planes, header.samples))


def _bare_stream_frame(header):
    """What a bare stream decodes to: its samples as unsigned integers."""
    if header.samples is None:
        return None
    planes = header.planes
    bits = 8 * planes if planes > 1 else header.bits
    dtype = np.dtype(_samples.Coding(np.dtype("u8"), bits).container)
    return _frame.Frame(dtype, bits, (header.samples // planes,), 0)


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
    """Decompresses what compress made (or a bare libDalmer stream).

    data    bytes, bytearray, memoryview, a NumPy array or any other buffer
    out     optional: where the decoded array's bytes go, a writable
            C-contiguous buffer of exactly that many bytes (an array of the
            same type and size, as Zarr passes); it is returned

    Returns the array compress was given (its type, shape and values), or,
    for a bare stream, its samples as a 1-d array of uint8, uint16 or uint32
    (uint32 and uint64 for 32- and 64-bit byte planes).  A bare stream that
    declares no sample count needs out (uint8 to uint32 samples as above).
    Raises DalmerError for corrupt or truncated data.
    """
    buffer = _bytes_view(data)
    frame, stream, header = _frame_and_stream(buffer)
    if frame is None:
        frame = _bare_stream_frame(header)
        if frame is None:
            if out is None:
                raise ValueError("the stream declares no sample count: pass out")
            target_bytes = _writable_bytes(out)
            bits = 8 * header.planes if header.planes > 1 else header.bits
            dtype = _samples.Coding(np.dtype("u8"), bits).container
            frame = _frame.Frame(dtype, bits, (target_bytes.size // dtype.itemsize,), 0)
    coding = _samples.coding_for(frame.dtype, frame.bits)
    if out is None:
        result = np.empty(frame.shape, dtype=frame.dtype)
        target_bytes = result.reshape(-1).view(np.uint8)
    else:
        result = out
        target_bytes = _writable_bytes(out)
    if target_bytes.size != frame.count * frame.dtype.itemsize:
        raise ValueError("out holds %d bytes; the array needs %d"
                         % (target_bytes.size, frame.count * frame.dtype.itemsize))
    target = target_bytes.view(frame.dtype.newbyteorder("="))
    _decode_into(stream, coding, target, frame.count)
    if not frame.dtype.isnative:
        target.byteswap(inplace=True)
    return result


def _decode_into(stream, coding, target, count):
    """Decodes count values into target (native byte order)."""
    if coding.in_place and coding.dtype.kind != "b":
        samples = target.view(coding.container)
    else:
        samples = np.empty(count, dtype=coding.container)
    _library.decode(stream, samples, coding.planes)
    if coding.planes and not np.little_endian:
        samples.byteswap(inplace=True)
    _samples.from_samples(samples, coding, target)


def info(data):
    """What the bytes hold, from their frame and stream header alone (no
    decoding): a StreamInfo."""
    buffer = _bytes_view(data)
    frame, _, header = _frame_and_stream(buffer)
    return _library.StreamInfo.from_header(header, frame)
