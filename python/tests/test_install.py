"""`pip install ./python` into a virtual environment that sees Debian's
packages, offline, then a fresh interpreter: numcodecs finds the codec
through its entry point alone, and the package uses the library it ships."""

import os
import subprocess
import sys
import textwrap

PACKAGE_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

CHECK = textwrap.dedent("""
    import numcodecs, numpy as np
    codec = numcodecs.get_codec({"id": "kapro", "bits": 12})
    a = np.arange(-2048, 2048, dtype=np.int16).reshape(64, 64)
    assert np.array_equal(codec.decode(codec.encode(a)), a)
    import dalmer
    print(dalmer.library_path())
    print(dalmer.__file__)
""")


def test_pip_install_offline_then_get_codec(tmp_path):
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "DALMER_LIBRARY")}
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)],
                   check=True, env=env)
    python = str(venv / "bin" / "python")
    subprocess.run([python, "-m", "pip", "install", "--no-index", "--no-cache-dir", "--quiet",
                    "--disable-pip-version-check", "--root-user-action=ignore", PACKAGE_ROOT],
                   check=True, env=env, cwd=str(tmp_path))
    result = subprocess.run([python, "-c", CHECK], check=True, env=env, cwd=str(tmp_path),
                            stdout=subprocess.PIPE, universal_newlines=True)
    library, module = result.stdout.split()
    site = str(venv)
    assert module.startswith(site) and library.startswith(site)
