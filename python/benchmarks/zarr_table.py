#!/usr/bin/python3
"""Zarr stores with the kapro codec beside numcodecs' Zstd, LZ4, Zlib and
Blosc, on the benchmark's data sets: stored size, and the time to write and
to read the whole array with Dask on all cores.  Prints Markdown tables.

    bash bench/make_datasets.sh build-bench/data       # once: the data sets
    /usr/bin/python3 python/benchmarks/zarr_table.py build-bench/data

Each set becomes an array of its scanlines (2-d) when they divide it, else
a 1-d array, in chunks of about 2**18 samples (512 KiB of 16-bit
samples, so that every core has chunks to work on); it is written with
`dask.array.to_zarr` into a directory store and read back with
`dask.array.from_zarr(...).compute()`, on Dask's threaded scheduler with one
thread per core, and the result is checked against the data.  Times are the
median of --repeat runs after one that is not counted.

Every codec appears with its numcodecs defaults, and with the setting of a
few that makes the smallest store ("best"): levels, and for Zstd, LZ4 and
Zlib a byte shuffle before them, for Blosc its compressors and shuffles; for
kapro the block sizes 8 to 64.  The best setting is picked by size on the
chunks alone, then timed like the defaults.
"""

import argparse
import os
import platform
import shutil
import statistics
import sys
import tempfile
import time

import dask
import dask.array as da
import numcodecs
import numpy as np
import zarr
from numcodecs import Blosc

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import dalmer  # noqa: E402

CHUNK_SAMPLES = 1 << 18


def read_sets(folder, names):
    sets = []
    with open(os.path.join(folder, "sets.tsv"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            name, kind, bits, size, scanline, count, source = line.rstrip("\n").split("\t")
            if names and name not in names:
                continue
            dtype = ("<u%s" if kind == "uint" else "<f%s") % size
            data = np.fromfile(os.path.join(folder, name + ".raw"), dtype=dtype)
            sets.append((name, int(bits), int(scanline), data, source))
    return sets


def shaped(data, scanline):
    if data.size % scanline == 0 and scanline <= dalmer.default_scanline((1 << 30,), 16):
        array = data.reshape(-1, scanline)
        return array, (max(1, CHUNK_SAMPLES // scanline), scanline)
    return data, (CHUNK_SAMPLES,)


def label(codec, filters):
    return ("Shuffle + " if filters else "") + repr(codec)


def candidates(dtype, bits):
    """(column, the default (codec, filters), the settings to search)."""
    width = None if dtype.kind == "f" or bits == 8 * dtype.itemsize else bits
    shuffles = [None] if dtype.itemsize == 1 else [None, [numcodecs.Shuffle(dtype.itemsize)]]
    return [
        ("kapro", (dalmer.Kapro(bits=width), None),
         [(dalmer.Kapro(bits=width, block=b), None) for b in (8, 16, 32, 64)]),
        ("Zstd", (numcodecs.Zstd(), None),
         [(numcodecs.Zstd(level=lv), f) for lv in (1, 3, 9) for f in shuffles]),
        ("LZ4", (numcodecs.LZ4(), None), [(numcodecs.LZ4(), f) for f in shuffles]),
        ("Zlib", (numcodecs.Zlib(), None),
         [(numcodecs.Zlib(level=lv), f) for lv in (1, 6, 9) for f in shuffles]),
        ("Blosc", (Blosc(), None),
         [(Blosc(cname=c, clevel=lv, shuffle=sh), None) for c in ("lz4", "zstd", "zlib")
          for lv in (5, 9) for sh in (Blosc.NOSHUFFLE, Blosc.SHUFFLE, Blosc.BITSHUFFLE)]),
    ]


def chunks_of(array, chunks):
    """The chunks along the first axis (every array here is chunked so)."""
    return [array[i:i + chunks[0]] for i in range(0, array.shape[0], chunks[0])]


def encoded_size(array, chunks, codec, filters):
    total = 0
    for chunk in chunks_of(array, chunks):
        for f in filters or ():
            chunk = f.encode(chunk)
        total += len(codec.encode(np.ascontiguousarray(chunk)))
    return total


def store_bytes(path):
    return sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(path)
               for f in fs if not f.startswith("."))


def timed_round_trip(array, chunks, codec, filters, folder, repeat):
    writes, reads = [], []
    for _ in range(repeat + 1):
        path = os.path.join(folder, "store.zarr")
        shutil.rmtree(path, ignore_errors=True)
        x = da.from_array(array, chunks=chunks)
        start = time.perf_counter()
        x.to_zarr(path, compressor=codec, filters=filters)
        writes.append(time.perf_counter() - start)
        start = time.perf_counter()
        back = da.from_zarr(path).compute()
        reads.append(time.perf_counter() - start)
        if back.tobytes() != array.tobytes():
            raise AssertionError("%r: the store does not give the data back" % codec)
    return store_bytes(path), statistics.median(writes[1:]), statistics.median(reads[1:])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("data", help="the folder bench/make_datasets.sh made")
    parser.add_argument("--sets", nargs="*", help="only these sets")
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    threads = os.cpu_count()
    dask.config.set(scheduler="threads", num_workers=threads)

    rows = []
    with tempfile.TemporaryDirectory(dir=args.data) as folder:
        for name, bits, scanline, data, source in read_sets(args.data, args.sets):
            array, chunks = shaped(data, scanline)
            row = {"name": name, "bits": bits, "dtype": array.dtype, "shape": array.shape,
                   "chunks": chunks, "raw": array.nbytes, "cells": {}}
            for column, default, search in candidates(array.dtype, bits):
                best = min(search, key=lambda cf: encoded_size(array, chunks, *cf))
                for variant, (codec, filters) in (("default", default), ("best", best)):
                    size, write, read = timed_round_trip(array, chunks, codec, filters,
                                                         folder, args.repeat)
                    row["cells"][column, variant] = (size, write, read, label(codec, filters))
                print("  %s %s done" % (name, column), file=sys.stderr)
            rows.append(row)

    columns = ["kapro", "Zstd", "LZ4", "Zlib", "Blosc"]
    print("Measured on %s, %d threads, Python %s, NumPy %s, numcodecs %s, Zarr %s, Dask %s.\n"
          % (cpu_name(), threads, platform.python_version(), np.__version__,
             numcodecs.__version__, zarr.__version__, dask.__version__))
    heads = [c + (" best" if v == "best" else "") for c in columns for v in ("default", "best")]
    for title, pick, fmt in (("Compression ratio (raw bytes / stored bytes; higher is better)",
                              lambda c, row: row["raw"] / c[0], "%.2f"),
                             ("Write time, whole array, ms", lambda c, row: 1e3 * c[1], "%.0f"),
                             ("Read time, whole array, ms", lambda c, row: 1e3 * c[2], "%.0f")):
        print("**%s**\n" % title)
        print("| set | " + " | ".join(heads) + " |")
        print("|---|" + "---:|" * len(heads))
        for row in rows:
            cells = [fmt % pick(row["cells"][c, v], row)
                     for c in columns for v in ("default", "best")]
            print("| %s | %s |" % (row["name"], " | ".join(cells)))
        print()
    print("**Settings**: the defaults are " + ", ".join(
        "%s %s" % (c, rows[0]["cells"][c, "default"][3]) for c in columns) + ".  The best:\n")
    print("| set | array, chunks | " + " | ".join(columns) + " |")
    print("|---|---|" + "---|" * len(columns))
    for row in rows:
        print("| %s | %s %s %s, %s | %s |" % (
            row["name"], row["dtype"], "x".join(map(str, row["shape"])),
            "(%d-bit)" % row["bits"], "x".join(map(str, row["chunks"])),
            " | ".join(row["cells"][c, "best"][3] for c in columns)))


def cpu_name():
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "an unknown CPU"


if __name__ == "__main__":
    main()
