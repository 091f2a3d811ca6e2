"""Where libDalmer is looked for, in this order:

1. the file named by the environment variable DALMER_LIBRARY, when it is set
   (for tests and unusual installs; nobody needs it otherwise);
2. the package's own copy, dalmer/libDalmer.so, which `pip install ./python`
   builds from the checkout and ships in the wheel;
3. when the package is imported from a libDalmer checkout (python/dalmer
   inside the source tree), the checkout's build trees: build*/src/libDalmer.so,
   the most recently built first, leaving out sanitizer builds (their
   runtime cannot be loaded into a Python process that was not started
   with it);
4. the libDalmer that the system's loader finds (ctypes.util.find_library,
   then the plain name libDalmer.so), e.g. after `cmake --install`.
"""

import ctypes.util
import glob
import os

LIBRARY_NAME = "libDalmer.so"
ENVIRONMENT_VARIABLE = "DALMER_LIBRARY"

_PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))
_CHECKOUT = os.path.dirname(os.path.dirname(_PACKAGE_DIR))


def _is_sanitizer_build(build_dir):
    try:
        with open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8",
                  errors="replace") as f:
            cache = f.read()
    except OSError:
        return False
    return "DALMER_SANITIZE:BOOL=ON" in cache or "-fsanitize" in cache


def checkout_libraries():
    """The checkout's usable build-tree libraries, most recent first."""
    if not os.path.exists(os.path.join(_CHECKOUT, "CMakeLists.txt")) or \
            not os.path.exists(os.path.join(_CHECKOUT, "include", "dalmer.h")):
        return []
    found = []
    for path in glob.glob(os.path.join(_CHECKOUT, "build*", "src", LIBRARY_NAME)):
        build_dir = os.path.dirname(os.path.dirname(path))
        if not _is_sanitizer_build(build_dir):
            found.append(path)
    return sorted(found, key=os.path.getmtime, reverse=True)


def candidates():
    """Every place to try, in the order above, as (how it was found, name)."""
    out = []
    override = os.environ.get(ENVIRONMENT_VARIABLE)
    if override:
        # An explicit choice is the only one: falling back would hide a typo.
        return [(ENVIRONMENT_VARIABLE, override)]
    own = os.path.join(_PACKAGE_DIR, LIBRARY_NAME)
    if os.path.exists(own):
        out.append(("package", own))
    out += [("checkout", path) for path in checkout_libraries()]
    system = ctypes.util.find_library("Dalmer")
    if system:
        out.append(("system", system))
    out.append(("system", LIBRARY_NAME))
    return out
