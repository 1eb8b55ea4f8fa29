"""The shared library through cffi (ABI mode): the declarations of its
public headers as recorded at build time, the library file of the
installation the package was built with, or the one RETRIEVAL_LIBRARY
names."""
import os

import cffi

from . import _build

ffi = cffi.FFI()
ffi.cdef(_build.CDEF)

LIBRARY = os.environ.get("RETRIEVAL_LIBRARY") or _build.LIBRARY
try:
    lib = ffi.dlopen(LIBRARY)
except OSError as e:
    raise ImportError("retrieval: cannot load the library %s: %s (set RETRIEVAL_LIBRARY)" % (LIBRARY, e)) from e


def has(name):
    """True when the library has the function name."""
    try:
        getattr(lib, name)
        return True
    except (AttributeError, NotImplementedError):
        return False
