#!/usr/bin/python3
"""Decoding throughput of dalmer.decompress from 1, 2, 4, ... threads of one
Python process, on independent chunks of a data set: the library runs
without the GIL, so the rate should grow with the threads up to the cores.

    /usr/bin/python3 python/benchmarks/threads.py build-bench/data [--set ccd16]

Prints, for each thread count, the decoded MB/s (of output) and the ratio
to one thread; every chunk is decoded into its own preallocated array, and
each figure is the best of --repeat runs.
"""

import argparse
import os
import sys
import threading
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import dalmer  # noqa: E402


def load(folder, name):
    with open(os.path.join(folder, "sets.tsv"), encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == name:
                kind, bits, size = fields[1], int(fields[2]), fields[3]
                dtype = ("<u%s" if kind == "uint" else "<f%s") % size
                data = np.fromfile(os.path.join(folder, name + ".raw"), dtype=dtype)
                return data, None if kind == "float" or bits == 8 * int(size) else bits
    raise SystemExit("no set %r in %s" % (name, folder))


def run(streams, outs, threads):
    """Seconds to decode every stream once, split over `threads` threads."""
    barrier = threading.Barrier(threads + 1)

    def work(index):
        barrier.wait()
        for i in range(index, len(streams), threads):
            dalmer.decompress(streams[i], out=outs[i])

    pool = [threading.Thread(target=work, args=(t,)) for t in range(threads)]
    for t in pool:
        t.start()
    barrier.wait()
    start = time.perf_counter()
    for t in pool:
        t.join()
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("data", help="the folder bench/make_datasets.sh made")
    parser.add_argument("--set", default="ccd16")
    parser.add_argument("--chunk", type=int, default=1 << 18, help="samples per chunk")
    parser.add_argument("--copies", type=int, default=4, help="times the set is repeated")
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()

    data, bits = load(args.data, args.set)
    data = np.concatenate([data] * args.copies)
    chunks = [data[i:i + args.chunk] for i in range(0, data.size, args.chunk)]
    streams = [dalmer.compress(c, bits=bits) for c in chunks]
    outs = [np.empty_like(c) for c in chunks]
    cores = os.cpu_count()
    counts = sorted({1, 2, 4, 8, cores} & set(range(1, cores + 1)))
    print("%s: %d chunks of %d samples (%.0f MB), %d cores" % (
        args.set, len(chunks), args.chunk, data.nbytes / 1e6, cores))
    base = None
    for threads in counts:
        seconds = min(run(streams, outs, threads) for _ in range(args.repeat))
        rate = data.nbytes / seconds / 1e6
        base = base or rate
        print("  %2d threads: %7.0f MB/s  (%.2f x one thread)" % (threads, rate, rate / base))
    for c, o in zip(chunks, outs):
        assert o.tobytes() == c.tobytes()


if __name__ == "__main__":
    main()
