"""The numcodecs codec "kapro": libDalmer as a Zarr compressor.

    import zarr, dalmer
    z = zarr.open("data.zarr", mode="w", shape=(4096, 4096), chunks=(512, 512),
                  dtype="uint16", compressor=dalmer.Kapro(bits=12))

Each chunk is what dalmer.compress makes of it: a frame with the chunk's
type and shape, then a libDalmer stream, coded in C order with the last
dimension as the scanline (dalmer.default_scanline).  The configuration is
plain JSON: {"id": "kapro", "bits": 12, "block": 16, "scanline": null,
"predictive": true}.  numcodecs finds the codec through its entry point
group "numcodecs.codecs" once the package is installed, and importing
dalmer registers it as well.
"""

import numpy as np
from numcodecs.abc import Codec
from numcodecs.compat import ensure_ndarray

from . import _compression
from . import _samples


class Kapro(Codec):
    """Rice coding of integer and floating-point chunks.

    bits        the width of the values, None for the dtype's width (1 for
                bool); smaller widths need every value to fit
    block       samples per block J: even, 2 to 64
    scanline    samples per scanline, None for the chunk's last dimension
    predictive  unit-delay prediction (True) or the values as they are
    """

    codec_id = "kapro"

    def __init__(self, bits=None, block=16, scanline=None, predictive=True):
        if bits is not None:
            if isinstance(bits, bool) or not isinstance(bits, (int, np.integer)) or \
                    not 1 <= bits <= 64:
                raise ValueError("bits must be None or a width from 1 to 64, not %r" % (bits,))
            bits = int(bits)
        self.bits = bits
        self.block = _compression.check_block(block)
        self.scanline = None if scanline is None else _compression.check_scanline(scanline)
        if not isinstance(predictive, (bool, np.bool_)):
            raise ValueError("predictive must be True or False, not %r" % (predictive,))
        self.predictive = bool(predictive)

    def encode(self, buf):
        array = ensure_ndarray(buf)
        bits = self.bits
        if not _samples.supported_dtype(array.dtype):
            # Other types (complex numbers, records, text) are coded as
            # their bytes.
            array, bits = np.ascontiguousarray(array).reshape(-1).view(np.uint8), None
        return _compression.compress(array, bits=bits, block=self.block,
                                     scanline=self.scanline, predictive=self.predictive)

    def decode(self, buf, out=None):
        return _compression.decompress(buf, out=out)

    def __repr__(self):
        return "Kapro(bits=%r, block=%r, scanline=%r, predictive=%r)" % (
            self.bits, self.block, self.scanline, self.predictive)
