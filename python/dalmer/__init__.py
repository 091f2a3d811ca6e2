"""dalmer: Rice-coded sample data for NumPy, Zarr and Dask, over libDalmer.

    import numpy as np, dalmer
    data = dalmer.compress(np.arange(1000, dtype=np.int16), bits=12)
    back = dalmer.decompress(data)          # the same int16 array
    dalmer.info(data)                       # width, block, scanline, ...

    import zarr
    z = zarr.zeros((4096, 4096), chunks=(512, 512), dtype="uint16",
                   compressor=dalmer.Kapro(bits=12))

Every library call runs without the GIL (through ctypes), so threads decode
in parallel.  Errors of the library raise DalmerError, which carries its
status code and text; nothing is printed.  See README.md for the formats,
the search for libDalmer and Dask.
"""

__version__ = "0.1.0"

from ._compression import compress, decompress, info, default_scanline  # noqa: E402
from ._library import DalmerError, StreamInfo, library_path, status_code, status_text  # noqa: E402

__all__ = ["compress", "decompress", "info", "default_scanline", "DalmerError",
           "StreamInfo", "library_path", "status_code", "status_text", "Kapro"]

try:
    from .codec import Kapro  # noqa: E402
except ImportError:  # numcodecs is not installed: the codec is not needed
    __all__.remove("Kapro")
else:
    import numcodecs as _numcodecs
    _numcodecs.register_codec(Kapro)
