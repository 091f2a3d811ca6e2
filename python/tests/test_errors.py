"""What is refused, and how: values too wide for `bits`, arguments out of
range, corrupt and truncated data.  Errors are exceptions, never a crash,
never wrong data passed off as right, and nothing is printed."""

import numpy as np
import pytest

import dalmer
from data import array, bits_equal


@pytest.mark.parametrize("values,dtype,bits,where,expected", [
    ([0, 4095, 4096], "u2", 12, "(2,)", "0..4095"),
    ([[1, 2], [3, 1 << 20]], "u4", 20, "(1, 1)", "0..1048575"),
    ([0, -2049, 5], "i2", 12, "(1,)", "-2048..2047"),
    ([2048], "i2", 12, "(0,)", "-2048..2047"),
    ([7, 1 << 40], "u8", 31, "(1,)", "0..2147483647"),
    ([-(1 << 31) - 1], "i8", 32, "(0,)", "-2147483648..2147483647"),
    ([2], "?", 1, None, None),                  # bool: only 0 and 1, always fits
])
def test_values_too_wide_for_bits(values, dtype, bits, where, expected):
    a = np.array(values, dtype=dtype)
    if where is None:
        assert bits_equal(dalmer.decompress(dalmer.compress(a, bits=bits)), a)
        return
    with pytest.raises(dalmer.DalmerError) as caught:
        dalmer.compress(a, bits=bits)
    message = str(caught.value)
    assert "index %s" % where in message and expected in message and "bits=%d" % bits in message


@pytest.mark.parametrize("kwargs,error,match", [
    (dict(bits=0), ValueError, "bits=0"),
    (dict(bits=17), ValueError, "bits=17 is not possible for uint16"),
    (dict(bits=32.0), TypeError, "integer"),
    (dict(block=15), ValueError, "even"),
    (dict(block=66), ValueError, "even"),
    (dict(block=0), ValueError, "even"),
    (dict(scanline=0), ValueError, "scanline"),
    (dict(scanline=16385), ValueError, "scanline"),
])
def test_arguments_out_of_range(kwargs, error, match):
    with pytest.raises(error, match=match):
        dalmer.compress(np.zeros(100, np.uint16), **kwargs)


@pytest.mark.parametrize("a,bits,match", [
    (np.zeros(4, np.complex64), None, "not complex64"),
    (np.zeros(4, "U3"), None, "not <U3"),
    (np.zeros(4, np.float32), 16, "float32 data is coded with bits=32 only"),
    (np.zeros(4, np.uint32), 33, "allowed are 1..31, 32"),
    (np.zeros(4, np.int64), 40, "allowed are 1..31, 32, 64"),
])
def test_types_and_widths_refused(a, bits, match):
    with pytest.raises((TypeError, ValueError), match=match):
        dalmer.compress(a, bits=bits)


def _chunk():
    # Every option of the coder shows up: flat runs (zero blocks), small and
    # large differences, noise.
    a = array("i2", 16, (24, 256))
    a[5:9] = 0
    a[12] = np.random.default_rng(3).integers(-30000, 30000, 256)
    return a, dalmer.compress(a)


def test_every_truncation_raises():
    # The frame states the stream's length, so every cut is found, also one
    # that the decoder alone would fill with zero bits.
    _, data = _chunk()
    for length in range(len(data)):
        with pytest.raises(dalmer.DalmerError):
            dalmer.decompress(data[:length])
    with pytest.raises(dalmer.DalmerError, match="1 bytes follow the stream"):
        dalmer.decompress(data + b"\0")


def test_cut_bare_streams_raise_or_decode_within_bounds():
    # Without a frame only the decoder judges: an exception, or the samples
    # the header declares, never a crash.
    a, _ = _chunk()
    data = dalmer.compress(a, frame=False)
    failed = 0
    for length in range(len(data)):
        try:
            back = dalmer.decompress(data[:length])
        except dalmer.DalmerError:
            failed += 1
            continue
        assert back.dtype == np.uint16 and back.shape == (a.size,)
    assert failed >= len(data) - 8


def test_corrupt_streams_raise_or_decode_within_bounds(capfd):
    # Rice codes carry no checksum, so a changed bit may decode to other
    # values; what matters is an exception or an array of the stated type
    # and size, never a crash, a hang or output beyond the array.
    a, data = _chunk()
    rng = np.random.default_rng(1234)
    frame_bytes = dalmer.info(data).frame_bytes
    failed = 0
    for trial in range(400):
        corrupt = bytearray(data)
        for position in rng.integers(frame_bytes, len(data), 1 + trial % 4):
            corrupt[position] ^= 1 << int(rng.integers(8))
        try:
            back = dalmer.decompress(bytes(corrupt))
        except dalmer.DalmerError as error:
            failed += 1
            assert isinstance(error.code, int) and error.text
            continue
        assert back.dtype == a.dtype and back.shape == a.shape
    assert failed > 0
    assert capfd.readouterr() == ("", "")


@pytest.mark.parametrize("edit,match", [
    (lambda d: b"", "stream header|no data|header"),
    (lambda d: b"\x1c", "frame truncated"),
    (lambda d: d[:1] + b"\x07" + d[2:], "frame version 7"),
    (lambda d: d[:2] + b"<c8" + d[5:], "unknown array type"),
    (lambda d: d[:5] + b"\x0c" + d[6:], "bits=12"),           # frame width is not the stream's
    (lambda d: d[:7] + b"\x19" + d[8:], "samples"),           # 25 rows, the stream has 24
    (lambda d: d[:6] + b"\x7f" + d[7:], "dimensions"),
    (lambda d: b"\x00\x00\x00\x00", None),                    # no stream header form
])
def test_corrupt_frames_and_headers(edit, match):
    _, data = _chunk()
    with pytest.raises(dalmer.DalmerError, match=match):
        dalmer.decompress(edit(data))


def test_errors_carry_the_library_code_and_text():
    with pytest.raises(dalmer.DalmerError) as caught:
        dalmer.decompress(b"\x00\x00\x00\x00")
    error = caught.value
    assert error.code == dalmer.status_code("HEADER_FORMAT") and error.text
    assert error.text == dalmer.status_text(error.code)
    assert error.text in str(error)
