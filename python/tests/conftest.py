"""The tests import the package from this checkout (python/), and so do the
processes they start: Dask's workers and the interpreters of the install
test.  The library is the one DALMER_LIBRARY names (python/test.sh sets it
to the build tree's) or what dalmer's own search finds."""

import os
import sys

PACKAGE_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
if PACKAGE_ROOT not in sys.path:
    sys.path.insert(0, PACKAGE_ROOT)
os.environ["PYTHONPATH"] = os.pathsep.join(
    p for p in (PACKAGE_ROOT, os.environ.get("PYTHONPATH")) if p)
# Dask's worker processes log every preload at INFO.
os.environ.setdefault("DASK_LOGGING__DISTRIBUTED", "warning")
