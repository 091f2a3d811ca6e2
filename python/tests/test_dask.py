"""A Zarr store written in parallel by Dask worker processes with the codec,
read back and reduced on the same cluster, by the example's own code: the
results are NumPy's, to the bit.

The workers import dalmer from this checkout (conftest.py puts it on their
PYTHONPATH).  Zarr looks codecs up in numcodecs' registry when a worker
unpickles an array; an installed package is found there through its entry
point, one on the path only once imported, hence the preload (as
`dask worker --preload dalmer` does on a real cluster)."""

import os
import sys

import numpy as np
import pytest
from distributed import Client, LocalCluster

import dalmer
from data import array

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "examples"))
import dask_zarr  # noqa: E402  (python/examples/dask_zarr.py: the test runs the example's code)


@pytest.fixture(scope="module")
def client():
    with LocalCluster(n_workers=2, threads_per_worker=2, processes=True, preload=["dalmer"],
                      dashboard_address=None, silence_logs=40) as cluster, \
            Client(cluster) as client:
        yield client


@pytest.mark.parametrize("dtype,bits", [("u2", 12), ("i4", 24), ("f4", None)])
def test_distributed_write_read_reduce(client, tmp_path, dtype, bits):
    original = array(dtype, bits or 32, (300, 420), seed=7)
    if dtype == "f4":
        original[np.isnan(original)] = 1.5   # a NaN would make min and max NaN
    back, results = dask_zarr.write_read_reduce(
        client, original, str(tmp_path / "field.zarr"), (64, 100), dalmer.Kapro(bits=bits))
    assert back.tobytes() == original.tobytes()
    assert dask_zarr.same_bits(results, dask_zarr.reductions(original))
