#!/usr/bin/env bash
# Makes the benchmark's data sets in a cache folder (default build-bench/data,
# which git ignores):
#   bash bench/make_datasets.sh [OUT_DIR]
#
# The recorded sets come from Debian packages, which are fetched with
# `apt-get download` and unpacked into OUT_DIR/packages; nothing is installed.
# The converter needs python3-numpy and python3-pil.  A second run reuses
# what is there; delete OUT_DIR to start over.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-build-bench/data}
mkdir -p "$out"
out=$(cd "$out" && pwd)

packages=(asterisk-core-sounds-en-wav iraf timgm6mb-soundfont python3-scipy
          python3-nibabel python3-skimage hydrogen-drumkits)

if [ -s "$out/sets.tsv" ] && [ "$out/sets.tsv" -nt "$here/make_datasets.py" ]; then
  echo "data sets are up to date in $out"
  exit 0
fi

py=/usr/bin/python3
if ! "$py" -c 'import numpy, PIL' 2>/dev/null; then
  echo "make_datasets: needs python3-numpy and python3-pil (apt-get install python3-numpy python3-pil)" >&2
  exit 1
fi

mkdir -p "$out/debs" "$out/packages"
for p in "${packages[@]}"; do
  [ -d "$out/packages/$p" ] && continue
  if ! ls "$out/debs/${p}_"*.deb >/dev/null 2>&1; then
    (cd "$out/debs" && apt-get download -q "$p") || {
      echo "make_datasets: cannot fetch $p (run apt-get update first?)" >&2
      exit 1
    }
  fi
  mkdir -p "$out/packages/$p.tmp"
  dpkg-deb -x "$out/debs/${p}_"*.deb "$out/packages/$p.tmp"
  mv "$out/packages/$p.tmp" "$out/packages/$p"
done

echo "making the data sets in $out"
"$py" "$here/make_datasets.py" "$out/packages" "$out"
