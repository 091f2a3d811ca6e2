"""Many threads compressing and decompressing at once give exactly the
serial results: the library keeps no state between calls and the package
shares nothing mutable between threads."""

import os
import threading

import numpy as np

import dalmer
from data import array

THREADS = max(8, os.cpu_count() or 1)
ROUNDS = 20


def test_threads_decode_and_encode_at_once():
    kinds = [("u2", 12), ("i2", 16), ("i4", 20), ("f4", 32), ("u1", 8), ("f8", 64)]
    arrays = [array(dtype, bits, (64, 257), seed=seed)
              for seed, (dtype, bits) in enumerate(kinds * 2)]
    bits = [b for _, b in kinds * 2]
    streams = [dalmer.compress(a, bits=b) for a, b in zip(arrays, bits)]
    start = threading.Barrier(THREADS)
    failures = []

    def work(index):
        start.wait()
        rng = np.random.default_rng(index)
        for _ in range(ROUNDS):
            for i in rng.permutation(len(arrays)):
                if dalmer.decompress(streams[i]).tobytes() != arrays[i].tobytes():
                    failures.append(("decode", index, i))
                if dalmer.compress(arrays[i], bits=bits[i]) != streams[i]:
                    failures.append(("encode", index, i))

    threads = [threading.Thread(target=work, args=(t,)) for t in range(THREADS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []
