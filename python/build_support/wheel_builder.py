"""Build backend of the dalmer Python package (PEP 517 and PEP 660).

It needs nothing but the standard library, so that `pip install ./python`
works offline: pip has nothing to fetch for the build.

The wheel holds the `dalmer` package and, when the package sits in a
libDalmer checkout, a copy of libDalmer built from that checkout with CMake
(dalmer/libDalmer.so), which the package loads before any other.  Outside a
checkout the wheel holds Python files only and the package uses the
libDalmer that the system's loader finds.

Config settings (pip install --config-settings library=VALUE ./python):
  library=build    build libDalmer from the checkout and ship it (the default
                   in a checkout)
  library=system   ship no library; use the installed libDalmer at run time
  library=PATH     ship the given libDalmer.so
"""

import base64
import hashlib
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import zipfile

NAME = "dalmer"
SUMMARY = "Rice-coded sample data for NumPy, Zarr and Dask, over libDalmer"
REQUIRES = ["numpy"]
EXTRAS = {"zarr": ["numcodecs", "zarr"], "dask": ["numcodecs", "zarr", "dask", "distributed"]}
ENTRY_POINTS = {"numcodecs.codecs": {"kapro": "dalmer.codec:Kapro"}}
LIBRARY_NAME = "libDalmer.so"

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))  # python/
PACKAGE_DIR = os.path.join(HERE, NAME)
CHECKOUT = os.path.dirname(HERE)


def _version():
    with open(os.path.join(PACKAGE_DIR, "__init__.py"), encoding="utf-8") as f:
        match = re.search(r'^__version__ = "([^"]+)"', f.read(), re.M)
    if not match:
        raise RuntimeError("dalmer/__init__.py states no __version__")
    return match.group(1)


def _dist_info_name():
    return "%s-%s.dist-info" % (NAME, _version())


def _metadata():
    lines = ["Metadata-Version: 2.1", "Name: " + NAME, "Version: " + _version(),
             "Summary: " + SUMMARY, "Requires-Python: >=3.8"]
    lines += ["Requires-Dist: " + r for r in REQUIRES]
    for extra, requirements in EXTRAS.items():
        lines.append("Provides-Extra: " + extra)
        lines += ['Requires-Dist: %s; extra == "%s"' % (r, extra) for r in requirements]
    readme = os.path.join(HERE, "README.md")
    body = ""
    if os.path.exists(readme):
        lines.append("Description-Content-Type: text/markdown")
        with open(readme, encoding="utf-8") as f:
            body = f.read()
    return "\n".join(lines) + "\n\n" + body


def _entry_points():
    out = []
    for group, entries in ENTRY_POINTS.items():
        out.append("[%s]" % group)
        out += ["%s = %s" % item for item in entries.items()]
        out.append("")
    return "\n".join(out)


def _wheel_file(tag, purelib):
    return ("Wheel-Version: 1.0\nGenerator: dalmer wheel_builder\n"
            "Root-Is-Purelib: %s\nTag: %s\n" % ("true" if purelib else "false", tag))


def _dist_info_files(tag, purelib):
    return {
        "METADATA": _metadata(),
        "WHEEL": _wheel_file(tag, purelib),
        "entry_points.txt": _entry_points(),
        "top_level.txt": NAME + "\n",
    }


def _is_checkout():
    cmake_lists = os.path.join(CHECKOUT, "CMakeLists.txt")
    if not os.path.exists(cmake_lists):
        return False
    with open(cmake_lists, encoding="utf-8") as f:
        return re.search(r"project\(\s*Dalmer\b", f.read()) is not None


def _run(command, what):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            universal_newlines=True)
    if result.returncode != 0:
        sys.stderr.write(result.stdout)
        raise RuntimeError("%s failed (%s)" % (what, " ".join(command)))


def _build_library(work_dir):
    """Builds libDalmer from the checkout in work_dir; returns the file."""
    if shutil.which("cmake") is None:
        raise RuntimeError("building libDalmer needs CMake and a C++17 compiler; "
                           "or install with --config-settings library=system")
    build_dir = os.path.join(work_dir, "libdalmer-build")
    jobs = str(max(1, min(os.cpu_count() or 1, 8)))
    _run(["cmake", "-S", CHECKOUT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
          "-DDALMER_BUILD_TESTS=OFF"], "configuring libDalmer")
    _run(["cmake", "--build", build_dir, "--target", "Dalmer", "-j", jobs], "building libDalmer")
    return os.path.join(build_dir, "src", LIBRARY_NAME)


def _library_choice(config_settings):
    choice = (config_settings or {}).get("library")
    if choice is None:
        return "build" if _is_checkout() else "system"
    return choice


def _platform_tag():
    return re.sub(r"[^A-Za-z0-9]", "_", sysconfig.get_platform())


def _record_line(arcname, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return "%s,sha256=%s,%d" % (arcname, digest, len(data))


def _write_wheel(wheel_directory, tag, purelib, files):
    """files: list of (name in the wheel, bytes).  Returns the wheel's name."""
    dist_info = _dist_info_name()
    for name, text in _dist_info_files(tag, purelib).items():
        files.append((dist_info + "/" + name, text.encode("utf-8")))
    record_name = dist_info + "/RECORD"
    record = [_record_line(name, data) for name, data in files] + [record_name + ",,"]
    files.append((record_name, ("\n".join(record) + "\n").encode("utf-8")))
    wheel_name = "%s-%s-%s.whl" % (NAME, _version(), tag)
    with zipfile.ZipFile(os.path.join(wheel_directory, wheel_name), "w",
                         zipfile.ZIP_DEFLATED) as wheel:
        for name, data in files:
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.external_attr = (0o755 if name.endswith(".so") else 0o644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(info, data)
    return wheel_name


def _package_files():
    files = []
    for root, dirs, names in os.walk(PACKAGE_DIR):
        dirs[:] = sorted(d for d in dirs if d != "__pycache__")
        for name in sorted(names):
            if name.endswith(".py") or name == "py.typed":
                path = os.path.join(root, name)
                arcname = os.path.relpath(path, HERE).replace(os.sep, "/")
                with open(path, "rb") as f:
                    files.append((arcname, f.read()))
    return files


# ---- PEP 517 hooks ----

def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    dist_info = os.path.join(metadata_directory, _dist_info_name())
    os.makedirs(dist_info, exist_ok=True)
    choice = _library_choice(config_settings)
    purelib = choice == "system"
    tag = "py3-none-" + ("any" if purelib else _platform_tag())
    for name, text in _dist_info_files(tag, purelib).items():
        with open(os.path.join(dist_info, name), "w", encoding="utf-8") as f:
            f.write(text)
    return _dist_info_name()


prepare_metadata_for_build_editable = prepare_metadata_for_build_wheel


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    files = _package_files()
    choice = _library_choice(config_settings)
    with tempfile.TemporaryDirectory() as work_dir:
        if choice == "system":
            library = None
        elif choice == "build":
            library = _build_library(work_dir)
        else:
            library = os.path.abspath(choice)
        if library is not None:
            with open(library, "rb") as f:
                files.append((NAME + "/" + LIBRARY_NAME, f.read()))
    purelib = library is None
    tag = "py3-none-" + ("any" if purelib else _platform_tag())
    return _write_wheel(wheel_directory, tag, purelib, files)


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    # The package is imported from this directory, and finds the checkout's
    # build tree from there.
    files = [(NAME + "_editable.pth", (HERE + "\n").encode("utf-8"))]
    return _write_wheel(wheel_directory, "py3-none-any", True, files)


def build_sdist(sdist_directory, config_settings=None):
    raise RuntimeError("dalmer is installed from a libDalmer checkout: pip install ./python")
