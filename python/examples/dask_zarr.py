#!/usr/bin/python3
"""Write a Zarr store with the kapro codec from a Dask array, in parallel,
read it back and reduce it: on a local cluster of worker processes, or on
a real one.

    python3 python/examples/dask_zarr.py                   # a LocalCluster here
    python3 python/examples/dask_zarr.py tcp://host:8786   # a running scheduler
    python3 python/examples/dask_zarr.py --store /shared/field.zarr tcp://host:8786

On a real cluster the store must be where every worker can reach it (a
shared file system, or an object store through fsspec), and every worker
must be able to import dalmer: `pip install ./python` on each (numcodecs
then finds the codec through its entry point), or, with the package only
on the workers' PYTHONPATH, `dask worker --preload dalmer ...`.
"""

import argparse
import contextlib
import os
import sys
import tempfile
import time

# Worker processes log every preload at INFO; keep them to warnings (they
# read this when they start).
os.environ.setdefault("DASK_LOGGING__DISTRIBUTED", "warning")

import dask.array as da  # noqa: E402
import numpy as np  # noqa: E402
from distributed import Client, LocalCluster  # noqa: E402

try:
    import dalmer
except ImportError:  # run from the checkout without installing
    sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    import dalmer


def field(shape, seed=0):
    """A smooth 12-bit field with noise, as an instrument might record it."""
    y, x = np.mgrid[0:shape[0], 0:shape[1]]
    rng = np.random.default_rng(seed)
    values = 2048 + 1500 * np.sin(x / 97) * np.cos(y / 61) + rng.normal(0, 4, shape)
    return np.clip(np.rint(values), 0, 4095).astype(np.uint16)


def reductions(x):
    """The reductions to compare, of a NumPy or a Dask array."""
    out = {"min": x.min(), "max": x.max(), "column max": x.max(axis=0)}
    if x.dtype.kind in "ui":
        out["sum"] = x.sum(dtype=np.int64)
    return out


def write_read_reduce(client, original, store, chunks, codec):
    """Writes original to a Zarr store at `store` through Dask on the
    client's workers, reads it back with from_zarr and reduces it there.
    Returns the array read back and the reductions' results."""
    x = da.from_array(original, chunks=chunks)
    x.to_zarr(store, compressor=codec, overwrite=True)
    y = da.from_zarr(store)
    wanted = reductions(y)
    results = client.compute(list(wanted.values()) + [y], sync=True)
    return results[-1], dict(zip(wanted, results[:-1]))


def same_bits(results, expected):
    return results.keys() == expected.keys() and all(
        np.asarray(results[k]).tobytes() == np.asarray(expected[k]).tobytes() for k in expected)


def store_bytes(store):
    return sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(store) for f in fs)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("scheduler", nargs="?", help="address of a running scheduler")
    parser.add_argument("--store", help="where to write the store (default: a temporary folder)")
    parser.add_argument("--shape", type=int, nargs=2, default=(4096, 4096))
    parser.add_argument("--workers", type=int, default=4, help="local worker processes")
    args = parser.parse_args()

    original = field(tuple(args.shape))
    codec = dalmer.Kapro(bits=12)
    with tempfile.TemporaryDirectory() as scratch, contextlib.ExitStack() as stack:
        store = args.store or os.path.join(scratch, "field.zarr")
        if args.scheduler:
            client = stack.enter_context(Client(args.scheduler))
        else:
            cluster = stack.enter_context(LocalCluster(
                n_workers=args.workers, threads_per_worker=2, processes=True,
                dashboard_address=None, preload=["dalmer"]))
            client = stack.enter_context(Client(cluster))
        start = time.perf_counter()
        back, results = write_read_reduce(client, original, store, (512, 512), codec)
        seconds = time.perf_counter() - start
        exact = back.tobytes() == original.tobytes() and \
            same_bits(results, reductions(original))
        stored = store_bytes(store)
        print("%d x %d uint16 (12-bit): %.1f MB raw, %.1f MB in the store (ratio %.2f); "
              "written, read and reduced in %.2f s; %s"
              % (original.shape + (original.nbytes / 1e6, stored / 1e6, original.nbytes / stored,
                                   seconds, "results equal NumPy's, bit for bit" if exact
                                   else "MISMATCH")))
    return 0 if exact else 1


if __name__ == "__main__":
    sys.exit(main())
