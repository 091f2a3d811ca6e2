"""The ctypes binding against the C header it mirrors, and the package's
decoding against the library's other entry point on the bundled sample."""

import ctypes
import os
import re

import numpy as np
import pytest

import dalmer
from dalmer import _library

CHECKOUT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
with open(os.path.join(CHECKOUT, "include", "dalmer.h"), encoding="utf-8") as _f:
    HEADER = re.sub(r"/\*.*?\*/", "", _f.read(), flags=re.S)

C_TYPES = {"int32_t": ctypes.c_int32, "uint32_t": ctypes.c_uint32,
           "int64_t": ctypes.c_int64, "size_t": ctypes.c_size_t}


def test_status_codes_flags_and_orders_match_the_header():
    enum = re.search(r"typedef enum dalmer_status \{(.*?)\}", HEADER, re.S).group(1)
    codes = {name: int(value) for name, value in
             re.findall(r"DALMER_(?:ERROR_)?(\w+)\s*=\s*(\d+)", enum)}
    assert codes == _library.STATUS
    defines = dict(re.findall(r"#define DALMER_(\w+)\s+(0x[0-9a-fA-F]+|\d+)u?\b", HEADER))
    for name in ("RAW", "PREDICTIVE", "MSB_FIRST", "STOP_AFTER_PREFIX", "ORDER_STREAM",
                 "ORDER_MSB_FIRST", "ORDER_LSB_FIRST", "ORDER_NATIVE"):
        assert int(defines[name], 0) == getattr(_library, name), name


@pytest.mark.parametrize("c_name,structure", [
    ("dalmer_stream_info", _library.StreamInfoStruct),
    ("dalmer_decode_params", _library.DecodeParams),
    ("dalmer_decode_result", _library.DecodeResult),
    ("dalmer_encode_params", _library.EncodeParams),
])
def test_structures_match_the_header(c_name, structure):
    body = re.search(r"typedef struct %s \{(.*?)\}" % c_name, HEADER, re.S).group(1)
    fields = [(name, C_TYPES[c_type]) for c_type, name in re.findall(r"(\w+)\s+(\w+);", body)]
    assert fields == [(name, c_type) for name, c_type in structure._fields_]


def test_every_status_has_a_text():
    texts = {code: dalmer.status_text(code) for code in _library.STATUS.values()}
    assert all(texts.values()) and len(set(texts.values())) == len(texts)


def test_the_bundled_sample_decodes_as_the_compatibility_entry_point_does():
    with open(os.path.join(CHECKOUT, "examples", "gradient_256x64.kapro"), "rb") as f:
        data = f.read()
    header = dalmer.info(data)
    lib = ctypes.CDLL(dalmer.library_path())
    lib.kapro_uncompress_memory.restype = ctypes.c_int64
    lib.kapro_uncompress_memory.argtypes = [
        ctypes.c_uint32, ctypes.c_int32, ctypes.c_int32, ctypes.c_int32,
        ctypes.c_char_p, ctypes.c_int64, ctypes.c_void_p, ctypes.c_int64]
    expected = np.zeros(header.samples, dtype=">u2" if header.msb_first else "<u2")
    written = lib.kapro_uncompress_memory(0, 16, 16, 256, data, len(data),
                                          expected.ctypes.data, expected.size)
    assert written == expected.nbytes
    back = dalmer.decompress(data)
    assert back.dtype == np.uint16 and np.array_equal(back, expected)
