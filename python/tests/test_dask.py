"""A Zarr store written in parallel by Dask worker processes with the codec,
read back and reduced on the same cluster: the results are NumPy's, to the
bit.

The workers import dalmer from this checkout (conftest.py puts it on their
PYTHONPATH).  Zarr looks codecs up in numcodecs' registry when a worker
unpickles an array; an installed package is found there through its entry
point, one on the path only once imported, hence the preload (as
`dask worker --preload dalmer` does on a real cluster)."""

import dask.array as da
import numpy as np
import pytest
from distributed import Client, LocalCluster

import dalmer
from data import array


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
    store = str(tmp_path / "field.zarr")
    x = da.from_array(original, chunks=(64, 100))
    x.to_zarr(store, compressor=dalmer.Kapro(bits=bits))   # runs on the workers

    y = da.from_zarr(store)
    assert y.chunks == x.chunks
    total, low, high, column_max = client.compute(
        [y.astype(np.int64).sum() if dtype != "f4" else y.view(np.uint32).astype(np.int64).sum(),
         y.min(), y.max(), y.max(axis=0)], sync=True)
    wide = original.view(np.uint32) if dtype == "f4" else original
    assert total == wide.astype(np.int64).sum()
    assert (np.asarray(low).tobytes(), np.asarray(high).tobytes()) == \
        (original.min().tobytes(), original.max().tobytes())
    assert np.asarray(column_max).tobytes() == original.max(axis=0).tobytes()
    assert client.compute(y, sync=True).tobytes() == original.tobytes()
