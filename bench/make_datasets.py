#!/usr/bin/python3
"""Builds the benchmark's data sets from files that Debian packages ship.

    make_datasets.py PACKAGE_ROOT OUT_DIR

PACKAGE_ROOT holds the unpacked packages (one folder per package, as
make_datasets.sh lays them out); OUT_DIR receives one NAME.raw per set and
sets.tsv, which lists them.  Every set is unsigned samples, little-endian, in
1, 2 or 4 bytes (the container the library writes for the width), or the raw
bytes of float32 / float64 values.  The synthetic sets come from a fixed seed,
so the same script always makes the same bytes.

Recordings shorter than the few million samples a set should hold are
repeated; every copy gets its own constant offset, which leaves the
prediction errors of a Rice coder unchanged but keeps a dictionary coder from
matching one copy against another (each copy differs from the others in every
sample's low byte).
"""
import bz2
import gzip
import os
import struct
import sys

import numpy as np
from PIL import Image

TARGET = 4 << 20  # samples a repeated recording is brought up to


def riff_chunks(data):
    """(id, payload) of the top-level chunks of a RIFF file."""
    if data[:4] != b"RIFF":
        raise ValueError("not a RIFF file")
    pos = 12
    while pos + 8 <= len(data):
        cid = data[pos:pos + 4]
        size = struct.unpack_from("<I", data, pos + 4)[0]
        yield cid, data[pos + 8:pos + 8 + size], pos + 8
        pos += 8 + size + (size & 1)


def read_wav(path):
    """Signed PCM samples of a WAV file as int32, shape (frames, channels)."""
    data = open(path, "rb").read()
    fmt = pcm = None
    for cid, payload, _ in riff_chunks(data):
        if cid == b"fmt ":
            fmt = payload
        elif cid == b"data":
            pcm = payload
    tag, channels, _, _, _, bits = struct.unpack_from("<HHIIHH", fmt)
    if tag not in (1, 0xFFFE):
        raise ValueError(f"{path}: not PCM")
    width = bits // 8
    raw = np.frombuffer(pcm[:len(pcm) - len(pcm) % (width * channels)], dtype=np.uint8)
    raw = raw.reshape(-1, width)
    value = np.zeros(len(raw), dtype=np.int64)
    for b in range(width):
        value |= raw[:, b].astype(np.int64) << (8 * b)
    value = np.where(value >= 1 << (bits - 1), value - (1 << bits), value)
    return value.reshape(-1, channels).astype(np.int32), bits


def planar(frames):
    """Channels one after the other."""
    return np.concatenate([frames[:, c] for c in range(frames.shape[1])])


def repeated(samples, bits, target=TARGET):
    """The recording, copies with offsets 0, 1, 2, ... until target samples,
    and the number of copies."""
    copies = max(1, -(-target // len(samples)))
    top = int(samples.max()) + copies - 1
    if top >= 1 << bits:
        raise ValueError("offsets would leave the width")
    return np.concatenate([samples.astype(np.int64) + c for c in range(copies)]), copies


class Writer:
    def __init__(self, out):
        self.out = out
        self.rows = []

    def add(self, name, samples, bits, scanline, source, kind="uint"):
        if kind == "uint":
            samples = np.asarray(samples, dtype=np.int64)
            if samples.min() < 0 or samples.max() >= 1 << bits:
                raise ValueError(f"{name}: samples outside {bits} bits")
            dtype = "<u1" if bits <= 8 else "<u2" if bits <= 16 else "<u4"
            data = samples.astype(dtype)
        else:
            data = np.ascontiguousarray(samples)
        data.tofile(os.path.join(self.out, name + ".raw"))
        count = len(data)
        self.rows.append((name, kind, bits, data.dtype.itemsize, scanline, count, source))
        print(f"  {name}: {count} samples of {bits} bits, {source}")

    def finish(self):
        with open(os.path.join(self.out, "sets.tsv"), "w") as f:
            f.write("# name\tkind\tbits\tbytes\tscanline\tsamples\tsource\n")
            for row in self.rows:
                f.write("\t".join(str(v) for v in row) + "\n")


def speech16(root, w):
    folder = os.path.join(root, "asterisk-core-sounds-en-wav")
    paths = sorted(os.path.join(d, f) for d, _, fs in os.walk(folder) for f in fs
                   if f.endswith(".wav"))
    parts, total = [], 0
    for p in paths:
        frames, bits = read_wav(p)
        if bits != 16:
            continue
        parts.append(planar(frames))
        total += len(parts[-1])
        if total >= 6 << 20:
            break
    s = np.concatenate(parts).astype(np.int64) + 32768
    w.add("speech16", s, 16, 8192,
          "asterisk-core-sounds-en-wav: the English prompts (*.wav, 8 kHz) in name order")


def ccd16(root, w):
    path = os.path.join(root, "iraf", "usr/lib/iraf/dev/pix.pix")
    data = open(path, "rb").read()
    image = np.frombuffer(data[2048:2048 + 512 * 512 * 2], dtype=">i2").astype(np.int64)
    image = image - image.min()
    s, copies = repeated(image, 16)
    w.add("ccd16", s, 16, 512,
          f"iraf: usr/lib/iraf/dev/pix.pix (512 x 512 CCD frame of M51), {copies} copies")


def soundfont16(root, w):
    path = os.path.join(root, "timgm6mb-soundfont", "usr/share/sounds/sf2/TimGM6mb.sf2")
    data = open(path, "rb").read()
    smpl = None
    for cid, payload, _ in riff_chunks(data):
        if cid == b"LIST" and payload[:4] == b"sdta":
            pos = 4
            while pos + 8 <= len(payload):
                sid = payload[pos:pos + 4]
                size = struct.unpack_from("<I", payload, pos + 4)[0]
                if sid == b"smpl":
                    smpl = payload[pos + 8:pos + 8 + size]
                pos += 8 + size + (size & 1)
    s = np.frombuffer(smpl, dtype="<i2").astype(np.int64) + 32768
    w.add("soundfont16", s, 16, 8192,
          "timgm6mb-soundfont: usr/share/sounds/sf2/TimGM6mb.sf2 (its smpl chunk)")


def ecg11(root, w):
    path = os.path.join(root, "python3-scipy", "usr/lib/python3/dist-packages/scipy/misc/ecg.dat")
    with np.load(path) as f:
        ecg = f["ecg"].astype(np.int64)
    s, copies = repeated(ecg, 11)
    w.add("ecg11", s, 11, 8192,
          f"python3-scipy: scipy/misc/ecg.dat (MIT-BIH record 208, 360 Hz), {copies} copies")


def fmri12(root, w):
    path = os.path.join(root, "python3-nibabel",
                        "usr/lib/python3/dist-packages/nibabel/tests/data/example4d.nii.gz")
    data = gzip.open(path).read()
    offset = int(struct.unpack_from("<f", data, 108)[0])
    dims = struct.unpack_from("<8h", data, 40)
    count = int(np.prod(dims[1:dims[0] + 1]))
    volume = np.frombuffer(data, dtype="<i2", count=count, offset=offset).astype(np.int64)
    s, copies = repeated(volume, 12)
    w.add("fmri12", s, 12, int(dims[1]),
          f"python3-nibabel: nibabel/tests/data/example4d.nii.gz (128 x 96 x 24 x 2), {copies} copies")


def photo8(root, w):
    sk = os.path.join(root, "python3-skimage", "usr/lib/python3/dist-packages/skimage/data")
    face = os.path.join(root, "python3-scipy", "usr/lib/python3/dist-packages/scipy/misc/face.dat")
    images = [np.frombuffer(bz2.decompress(open(face, "rb").read()), dtype=np.uint8)
              .reshape(768, 1024, 3)]
    for f in ("astronaut.png", "coffee.png", "chelsea.png", "motorcycle_left.png",
              "motorcycle_right.png", "hubble_deep_field.jpg", "rocket.jpg"):
        images.append(np.asarray(Image.open(os.path.join(sk, f)).convert("RGB")))
    planes = [img[:, :, c].ravel() for img in images for c in range(3)]
    w.add("photo8", np.concatenate(planes), 8, 8192,
          "python3-scipy: scipy/misc/face.dat; python3-skimage: skimage/data/astronaut.png, "
          "coffee.png, chelsea.png, motorcycle_left.png, motorcycle_right.png, "
          "hubble_deep_field.jpg, rocket.jpg (RGB, one colour plane after another)")


def drums24(root, w):
    folder = os.path.join(root, "hydrogen-drumkits",
                          "usr/share/hydrogen/data/drumkits/ForzeeStereo")
    parts, total = [], 0
    for f in sorted(os.listdir(folder)):
        if not f.endswith(".wav"):
            continue
        frames, bits = read_wav(os.path.join(folder, f))
        if bits != 24:
            continue
        parts.append(planar(frames))
        total += len(parts[-1])
        if total >= 6 << 20:
            break
    s = np.concatenate(parts).astype(np.int64) + (1 << 23)
    w.add("drums24", s, 24, 8192,
          "hydrogen-drumkits: drumkits/ForzeeStereo/*.wav (24-bit, 48 kHz) in name order, "
          "channels one after the other")


def synthetic(w):
    rng = np.random.default_rng(20240611)
    h, wd = 2048, 2048
    y, x = np.mgrid[0:h, 0:wd].astype(np.float64)

    field = 30000 + 12000 * np.sin(x / 37.0) * np.cos(y / 23.0) + 3 * x
    s = np.clip(np.rint(field + rng.normal(0, 12, field.shape)), 0, 65535)
    w.add("smooth16", s.ravel(), 16, wd, "synthetic: 2-D sine field plus a ramp and noise")

    field = 8e6 + 3e6 * np.sin(x / 91.0) * np.cos(y / 57.0) + 200 * y
    s = np.clip(np.rint(field + rng.normal(0, 300, field.shape)), 0, (1 << 24) - 1)
    w.add("smooth24", s.ravel(), 24, wd, "synthetic: 2-D sine field plus a ramp and noise")

    n = h * wd
    level = np.repeat(rng.integers(900, 1100, n // 4096 + 1), 4096)[:n]
    noise = np.where(rng.random(n) < 0.03, rng.integers(-2, 3, n), 0)
    w.add("lowentropy16", level + noise, 16, 8192,
          "synthetic: steps every 4096 samples, 3% of the samples off by up to 2")

    w.add("uniform16", rng.integers(0, 65536, n), 16, 8192, "synthetic: uniform random")

    f = (np.sin(x / 61.0) * np.cos(y / 41.0) * 250.0 + 0.01 * x
         + rng.normal(0, 0.05, x.shape)).astype(np.float32)
    w.add("float32", f.ravel(), 32, wd, "synthetic: 2-D sine field plus noise, float32", "float")

    f = (np.sin(x / 61.0) * np.cos(y / 41.0) * 250.0 + 0.01 * y
         + rng.normal(0, 1e-6, x.shape)).astype(np.float64)
    w.add("float64", f[:1024].ravel(), 64, wd,
          "synthetic: 2-D sine field plus noise, float64", "float")


def main():
    root, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    w = Writer(out)
    for make in (speech16, ccd16, soundfont16, ecg11, fmri12, photo8, drums24):
        make(root, w)
    synthetic(w)
    w.finish()


if __name__ == "__main__":
    main()
