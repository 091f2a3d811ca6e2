"""The numcodecs codec: its configuration, the registry, and Zarr arrays
that use it as their compressor."""

import json

import numcodecs
import numpy as np
import pytest
import zarr

import dalmer
from data import array, bits_equal

CONFIGS = [
    {},
    {"bits": 12},
    {"bits": None, "block": 64, "scanline": 1000, "predictive": False},
    {"block": 8, "scanline": 1},
]


@pytest.mark.parametrize("config", CONFIGS)
def test_configuration_round_trips_through_json(config):
    codec = dalmer.Kapro(**config)
    text = json.dumps(codec.get_config())
    again = numcodecs.get_codec(json.loads(text))
    assert type(again) is dalmer.Kapro and again == codec
    assert again.get_config() == dict({"id": "kapro", "bits": None, "block": 16,
                                       "scanline": None, "predictive": True}, **config)


@pytest.mark.parametrize("config,match", [
    ({"bits": 0}, "bits"), ({"bits": "12"}, "bits"), ({"block": 7}, "block"),
    ({"scanline": 20000}, "scanline"), ({"predictive": 1}, "predictive"),
    ({"level": 3}, "level"),
])
def test_bad_configurations_are_refused(config, match):
    with pytest.raises((TypeError, ValueError), match=match):
        numcodecs.get_codec(dict(config, id="kapro"))


def test_registry_finds_the_codec():
    assert numcodecs.registry.codec_registry["kapro"] is dalmer.Kapro
    assert dalmer.Kapro.codec_id == "kapro"


@pytest.mark.parametrize("dtype,bits,shape,chunks", [
    ("u2", 12, (100, 130), (32, 64)),         # edge chunks along both axes
    ("i2", 16, (64, 64), (64, 64)),
    ("i4", 20, (7, 9, 300), (3, 4, 128)),
    ("f4", None, (50, 50), (20, 25)),
    ("f8", None, (1000,), (300,)),
    ("u1", 8, (30, 40, 3), (16, 16, 3)),
    (">u2", None, (40, 40), (16, 16)),        # Zarr keeps the byte order
])
def test_zarr_arrays_with_the_codec(tmp_path, dtype, bits, shape, chunks):
    a = array(np.dtype(dtype).newbyteorder("="), bits or 8 * np.dtype(dtype).itemsize,
              shape).astype(dtype)
    codec = dalmer.Kapro(bits=bits)
    z = zarr.open(str(tmp_path / "a.zarr"), mode="w", shape=shape, chunks=chunks,
                  dtype=dtype, compressor=codec)
    z[...] = a
    again = zarr.open(str(tmp_path / "a.zarr"), mode="r")
    assert again.compressor == codec
    assert bits_equal(again[...], a)                      # whole chunks, straight into place
    selection = tuple(slice(1, n - 1, 2) for n in shape)  # parts of chunks, through a copy
    assert bits_equal(again[selection], a[selection])
    with open(tmp_path / "a.zarr" / ".zarray") as f:
        assert json.load(f)["compressor"] == codec.get_config()
    chunk = (tmp_path / "a.zarr" / ".".join("0" for _ in shape)).read_bytes()
    assert dalmer.info(chunk).shape == tuple(chunks)


def test_zarr_with_a_filter_before_the_codec(tmp_path):
    # Delta hands the codec an array of the differences' type.
    a = np.cumsum(array("i2", 8, (5000,))).astype("i4")
    z = zarr.open(str(tmp_path / "d.zarr"), mode="w", shape=a.shape, chunks=(1024,),
                  dtype="i4", filters=[numcodecs.Delta("i4")], compressor=dalmer.Kapro())
    z[...] = a
    assert bits_equal(z[...], a)


def test_types_without_a_mapping_are_coded_as_bytes():
    codec = dalmer.Kapro()
    a = (np.arange(300) * (1 + 2j)).astype(np.complex64)
    out = np.empty_like(a)
    codec.decode(codec.encode(a), out=out)
    assert bits_equal(out, a)
