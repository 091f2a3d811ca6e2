"""libDalmer through ctypes: its host interface, and nothing else.

ctypes releases the GIL around every call into a CDLL, so threads decode
and encode in parallel; the library keeps no state between calls.  Each
decode borrows a context from a pool (one per thread at the most busy
moment, each a few tens of KB) and gives it back.

The constants and structures below mirror include/dalmer.h; the tests
compare them with the header.
"""

import collections
import ctypes
import threading

from . import _finder

# Status codes (enum dalmer_status).
STATUS = {
    "OK": 0,
    "INVALID_ARGUMENT": 1,
    "OUT_OF_MEMORY": 2,
    "OUTPUT_TOO_SMALL": 3,
    "HEADER_TRUNCATED": 10,
    "HEADER_FORMAT": 11,
    "HEADER_SIZE_FORMAT": 12,
    "HEADER_MODE": 13,
    "HEADER_WIDTH": 14,
    "BITS_PER_PIXEL": 20,
    "PIXELS_PER_BLOCK": 21,
    "PIXELS_PER_SCANLINE": 22,
    "RUN_PAST_SCANLINE": 30,
    "READ_PAST_END": 31,
    "STREAM_TOO_SHORT": 32,
    "PLANE_COUNT_UNKNOWN": 33,
    "SAMPLE_TOO_LARGE": 40,
    "SAMPLE_COUNT": 41,
}
STATUS_NAMES = {code: name for name, code in STATUS.items()}

# Flags of the decode and encode parameters, and byte orders.
RAW = 0x01
PREDICTIVE = 0x02
MSB_FIRST = 0x04
STOP_AFTER_PREFIX = 0x08
ORDER_STREAM = 0
ORDER_MSB_FIRST = 1
ORDER_LSB_FIRST = 2
ORDER_NATIVE = 3

FORMS = {0: None, 1: "short", 2: "long", 3: "extended"}


class StreamInfoStruct(ctypes.Structure):
    _fields_ = [
        ("header_form", ctypes.c_int32),
        ("header_bytes", ctypes.c_int32),
        ("bits_per_pixel", ctypes.c_int32),
        ("pixels_per_block", ctypes.c_int32),
        ("pixels_per_scanline", ctypes.c_int32),
        ("mode", ctypes.c_int32),
        ("msb_first", ctypes.c_int32),
        ("planes", ctypes.c_int32),
        ("sample_bytes", ctypes.c_int32),
        ("reserved", ctypes.c_int32),
        ("coded_samples", ctypes.c_int64),
        ("samples", ctypes.c_int64),
        ("output_bytes", ctypes.c_int64),
    ]


class DecodeParams(ctypes.Structure):
    _fields_ = [
        ("flags", ctypes.c_uint32),
        ("bits_per_pixel", ctypes.c_int32),
        ("pixels_per_block", ctypes.c_int32),
        ("pixels_per_scanline", ctypes.c_int32),
        ("output_order", ctypes.c_int32),
        ("sample_count", ctypes.c_int64),
        ("prefix", ctypes.c_int64),
    ]


class DecodeResult(ctypes.Structure):
    _fields_ = [
        ("bytes_read", ctypes.c_size_t),
        ("bytes_written", ctypes.c_size_t),
        ("samples_written", ctypes.c_int64),
        ("error_bit", ctypes.c_int64),
        ("pixels_per_reference", ctypes.c_int32),
        ("blocks_per_reference", ctypes.c_int32),
        ("pixels_to_process", ctypes.c_int32),
        ("output_buffer_full", ctypes.c_int32),
    ]


class EncodeParams(ctypes.Structure):
    _fields_ = [
        ("flags", ctypes.c_uint32),
        ("bits_per_pixel", ctypes.c_int32),
        ("pixels_per_block", ctypes.c_int32),
        ("pixels_per_scanline", ctypes.c_int32),
        ("input_order", ctypes.c_int32),
    ]


_c_void_p, _c_size_t, _c_int = ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int
_PROTOTYPES = {
    "dalmer_status_text": (ctypes.c_char_p, [_c_int]),
    "dalmer_get_stream_info": (_c_int, [_c_void_p, _c_size_t, ctypes.POINTER(StreamInfoStruct)]),
    "dalmer_decoder_new": (_c_void_p, []),
    "dalmer_decoder_free": (None, [_c_void_p]),
    "dalmer_decode": (_c_int, [_c_void_p, ctypes.POINTER(DecodeParams), _c_void_p, _c_size_t,
                               _c_void_p, _c_size_t, ctypes.POINTER(DecodeResult)]),
    "dalmer_encode": (_c_int, [ctypes.POINTER(EncodeParams), _c_void_p, _c_size_t,
                               _c_void_p, _c_size_t, ctypes.POINTER(_c_size_t)]),
    "dalmer_encode_bound": (_c_size_t, [ctypes.POINTER(EncodeParams), _c_size_t]),
}


class DalmerError(ValueError):
    """An error of libDalmer, or of data this package cannot read.

    code    the library's status code (dalmer_status), or None for a fault
            of the frame that the package puts before the stream
    name    the code's name without its prefix ("READ_PAST_END"), or None
    text    the library's text for the code (dalmer_status_text), or the
            package's for a frame fault
    str(error) says what happened, with the text.
    """

    def __init__(self, code, text, message=None):
        self.code = code
        self.name = STATUS_NAMES.get(code) if code is not None else None
        self.text = text
        super().__init__(message or text)


_lock = threading.Lock()
_lib = None
_path = None


def _load():
    global _lib, _path
    with _lock:
        if _lib is not None:
            return _lib
        reasons = []
        for how, name in _finder.candidates():
            try:
                lib = ctypes.CDLL(name)
            except OSError as error:
                reasons.append("%s (%s): %s" % (name, how, error))
                continue
            missing = [f for f in _PROTOTYPES if not hasattr(lib, f)]
            if missing:
                reasons.append("%s (%s): lacks %s (a libDalmer without the host interface)"
                               % (name, how, ", ".join(missing)))
                continue
            for function, (restype, argtypes) in _PROTOTYPES.items():
                getattr(lib, function).restype = restype
                getattr(lib, function).argtypes = argtypes
            _lib, _path = lib, _library_file(lib, name)
            return _lib
        raise OSError("libDalmer was not found; tried:\n  " + "\n  ".join(reasons) +
                      "\nInstall it (cmake --install), install this package with "
                      "`pip install ./python` from the checkout, or name the file in "
                      "DALMER_LIBRARY.")


def _library_file(lib, name):
    """The file the loader took (name may be a bare soname)."""
    try:
        with open("/proc/self/maps", encoding="utf-8") as maps:
            address = ctypes.cast(lib.dalmer_status_text, ctypes.c_void_p).value
            for line in maps:
                fields = line.split()
                low, high = (int(x, 16) for x in fields[0].split("-"))
                if low <= address < high and len(fields) >= 6:
                    return fields[5]
    except (OSError, ValueError):
        pass
    return name


def library_path():
    """The libDalmer file in use (loaded on the first call)."""
    _load()
    return _path


def status_code(name):
    """The status code of a name such as "READ_PAST_END"."""
    return STATUS[name]


def status_text(code):
    """The library's constant text for a status code."""
    return _load().dalmer_status_text(code).decode("utf-8", "replace")


def _error(code, message=None):
    text = status_text(code)
    return DalmerError(code, text, "%s: %s" % (message, text) if message else text)


def _pointer(array):
    return array.ctypes.data if array.size else None


# ---- header query ----

class StreamInfo:
    """What the bytes hold, from the frame and the stream header alone.

    From the frame (None for a bare stream):
        dtype, shape, frame_bytes (0 without a frame)
    From the stream header:
        bits            the coded width: 1 to 32, or 32 and 64 for byte planes
                        (with a frame, its width; else the header's, and the
                        plane mark's for byte planes)
        block           samples per block J
        scanline        samples per scanline
        predictive      unit-delay prediction
        msb_first       the header's byte-order bit
        planes          0, or 4 and 8 for 32- and 64-bit byte planes
        header_form     "short", "long" or "extended"
        header_bytes    the header's length
        samples         the values the stream holds, or None when the header
                        declares no count and there is no frame
        output_bytes    the bytes decompress returns, or None when unknown
    """

    __slots__ = ("dtype", "shape", "frame_bytes", "bits", "block", "scanline", "predictive",
                 "msb_first", "planes", "header_form", "header_bytes", "samples",
                 "output_bytes")

    def __repr__(self):
        return "StreamInfo(%s)" % ", ".join("%s=%r" % (k, getattr(self, k))
                                            for k in self.__slots__)

    @classmethod
    def from_header(cls, header, frame):
        info = cls()
        info.dtype = frame.dtype if frame is not None else None
        info.shape = frame.shape if frame is not None else None
        info.frame_bytes = frame.length if frame is not None else 0
        info.planes = header.planes
        if frame is not None:
            info.bits = frame.bits
        else:
            info.bits = 8 * header.planes if header.planes else header.bits_per_pixel
        info.block = header.pixels_per_block
        info.scanline = header.pixels_per_scanline
        info.predictive = header.mode == 1
        info.msb_first = bool(header.msb_first)
        info.header_form = FORMS.get(header.header_form)
        info.header_bytes = header.header_bytes
        if frame is not None:
            info.samples = frame.count
            info.output_bytes = frame.count * frame.dtype.itemsize
        else:
            info.samples = header.samples if header.samples >= 0 else None
            info.output_bytes = header.output_bytes if header.output_bytes >= 0 else None
        return info


def stream_info(stream):
    """The header of the stream in a uint8 array (a StreamInfoStruct)."""
    lib = _load()
    header = StreamInfoStruct()
    status = lib.dalmer_get_stream_info(_pointer(stream), stream.size, ctypes.byref(header))
    if status != STATUS["OK"]:
        raise _error(status, "stream header")
    return header


# ---- decoding ----

class _Decoder:
    """A decoding context, freed with the object."""

    __slots__ = ("handle", "_free")

    def __init__(self, lib):
        self.handle = lib.dalmer_decoder_new()
        self._free = lib.dalmer_decoder_free
        if not self.handle:
            raise MemoryError("dalmer_decoder_new: out of memory")

    def __del__(self):
        if self.handle:
            self._free(self.handle)
            self.handle = None


_decoders = collections.deque()   # idle contexts; append and pop are atomic


def decode(stream, samples, bits, count):
    """Decodes exactly count samples of the stream (a uint8 array) into
    samples (a C-contiguous array of the output container), in the host's
    byte order.  bits: 32 or 64 for byte planes, else 0 (as the header says).
    """
    lib = _load()
    params = DecodeParams(flags=0, bits_per_pixel=bits, pixels_per_block=0,
                          pixels_per_scanline=0, output_order=ORDER_NATIVE,
                          sample_count=count, prefix=-1)
    result = DecodeResult()
    try:
        decoder = _decoders.pop()
    except IndexError:
        decoder = _Decoder(lib)
    try:
        status = lib.dalmer_decode(decoder.handle, ctypes.byref(params), _pointer(stream),
                                   stream.size, _pointer(samples), samples.nbytes,
                                   ctypes.byref(result))
    finally:
        _decoders.append(decoder)
    if status != STATUS["OK"]:
        where = " at bit %d" % result.error_bit if result.error_bit >= 0 else ""
        raise _error(status, "decoding%s" % where)
    if result.samples_written != count:
        raise DalmerError(STATUS["STREAM_TOO_SHORT"], status_text(STATUS["STREAM_TOO_SHORT"]),
                          "decoding gave %d of %d samples" % (result.samples_written, count))
    return result


# ---- encoding ----

def _encode_params(bits, block, scanline, predictive, order):
    return EncodeParams(flags=PREDICTIVE if predictive else 0, bits_per_pixel=bits,
                        pixels_per_block=block, pixels_per_scanline=scanline,
                        input_order=order)


def encode_bound(bits, block, scanline, count, predictive):
    """The most bytes a stream of count samples can take (header included)."""
    lib = _load()
    params = _encode_params(bits, block, scanline, predictive, ORDER_NATIVE)
    bound = lib.dalmer_encode_bound(ctypes.byref(params), count)
    if bound == 0:
        raise DalmerError(STATUS["INVALID_ARGUMENT"], status_text(STATUS["INVALID_ARGUMENT"]),
                          "bits=%d, block=%d, scanline=%d: refused by the encoder"
                          % (bits, block, scanline))
    return bound


def encode(samples, bits, block, scanline, predictive, order, out):
    """Codes samples (a C-contiguous array of the input container, in byte
    order `order`) into out (a uint8 array); returns the stream's length."""
    lib = _load()
    params = _encode_params(bits, block, scanline, predictive, order)
    written = ctypes.c_size_t(0)
    status = lib.dalmer_encode(ctypes.byref(params), _pointer(samples), samples.size,
                               _pointer(out), out.size, ctypes.byref(written))
    if status != STATUS["OK"]:
        raise _error(status, "encoding")
    return written.value


def order_of(array):
    """The byte order code of an array's values."""
    order = array.dtype.byteorder
    if order in ("=", "|") or array.dtype.isnative:
        return ORDER_NATIVE
    return ORDER_MSB_FIRST if order == ">" else ORDER_LSB_FIRST
