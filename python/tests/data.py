"""Test arrays: smooth enough for prediction to matter, with the extremes of
the range in them, from a seed."""

import numpy as np


def value_range(dtype, bits):
    """The values an array of dtype may hold when coded with bits."""
    dtype = np.dtype(dtype)
    if dtype.kind == "b":
        return 0, 1
    if dtype.kind == "i":
        return -(1 << (bits - 1)), (1 << (bits - 1)) - 1
    return 0, (1 << bits) - 1


def integers(dtype, bits, shape, seed=1):
    """A random walk folded into the range, its first and last values the
    range's ends, so that both limits are coded."""
    dtype = np.dtype(dtype)
    rng = np.random.default_rng(seed)
    low, high = value_range(dtype, bits)
    count = int(np.prod(shape, dtype=np.int64))
    span = high - low + 1
    walk = np.cumsum(rng.integers(-3, 4, count))
    scale = max(span // 256, 1)
    if bits <= 32:
        values = low + np.mod(walk * scale, span)
    else:  # beyond 64-bit arithmetic: Python's integers
        values = np.array([low + int(w) * scale % span for w in walk], dtype=object)
    if count:
        values[0], values[-1] = low, high
    return values.astype(dtype).reshape(shape)


def floats(dtype, shape, seed=1):
    """A smooth field with the awkward values in it: NaN, infinities,
    negative zero, the smallest subnormal."""
    dtype = np.dtype(dtype)
    rng = np.random.default_rng(seed)
    count = int(np.prod(shape, dtype=np.int64))
    x = np.arange(count, dtype=np.float64)
    values = (100 * np.sin(x / 50) + rng.normal(0, 0.01, count)).astype(dtype)
    specials = np.array([np.nan, np.inf, -np.inf, -0.0, np.finfo(dtype).tiny / 2], dtype=dtype)
    values[:min(count, specials.size)] = specials[:count]
    return values.reshape(shape)


def array(dtype, bits, shape, seed=1):
    dtype = np.dtype(dtype)
    if dtype.kind == "f":
        return floats(dtype, shape, seed)
    if dtype.kind == "b":
        return np.random.default_rng(seed).random(shape) < 0.3
    return integers(dtype, bits, shape, seed)


def bits_equal(a, b):
    """Same type, shape and bits (NaN payloads and -0.0 included)."""
    a, b = np.asarray(a), np.asarray(b)
    if a.dtype != b.dtype or a.shape != b.shape:
        return False
    return a.tobytes() == b.tobytes()
