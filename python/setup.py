"""Builds the package `retrieval` against one installation of the library.

At build time the shared library and its C headers are found, in this order:
the environment variables RETRIEVAL_LIBRARY (the libretrieval.so file) and
RETRIEVAL_INCLUDE (the folder holding retrieval/retrieval.h); pkg-config's
`retrieval` (an installation); the source tree this folder belongs to
(build/bin and include, after `make demo` or `make test`). The library's path
and the declarations of its public headers are written into the built
package (retrieval/_build.py), so the package uses the installation it was
built with; RETRIEVAL_LIBRARY at run time overrides the library.
"""
import os
import subprocess

from setuptools import setup
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))
# The public headers the package declares to cffi, in order.
HEADERS = ["retrieval.h", "open.h", "english.h", "utf8.h", "plain.h"]


def pkg_config(variable):
    try:
        out = subprocess.run(["pkg-config", "--variable=" + variable, "retrieval"],
                             capture_output=True, text=True, check=True)
        return out.stdout.strip() or None
    except (OSError, subprocess.CalledProcessError):
        return None


def locate():
    library = os.environ.get("RETRIEVAL_LIBRARY")
    include = os.environ.get("RETRIEVAL_INCLUDE")
    if not library or not include:
        libdir, incdir = pkg_config("libdir"), pkg_config("includedir")
        tree_lib = os.path.join(HERE, "..", "build", "bin", "libretrieval.so.1")
        tree_inc = os.path.join(HERE, "..", "include")
        if libdir and incdir and os.path.exists(os.path.join(libdir, "libretrieval.so.1")):
            library = library or os.path.join(libdir, "libretrieval.so.1")
            include = include or incdir
        else:
            library = library or tree_lib
            include = include or tree_inc
    library, include = os.path.abspath(library), os.path.abspath(include)
    if not os.path.exists(library):
        raise SystemExit("retrieval: the shared library %s was not found; build the tree "
                         "(make demo) or set RETRIEVAL_LIBRARY" % library)
    if not os.path.exists(os.path.join(include, "retrieval", "retrieval.h")):
        raise SystemExit("retrieval: the headers were not found in %s; set RETRIEVAL_INCLUDE" % include)
    return library, include


class BuildWithLibrary(build_py):
    def run(self):
        super().run()
        from retrieval_cdef import declarations  # noqa: E402  (beside this file)
        library, include = locate()
        texts = []
        for name in HEADERS:
            path = os.path.join(include, "retrieval", name)
            if os.path.exists(path):
                with open(path, encoding="utf-8") as f:
                    texts.append(f.read())
        cdef = declarations("\n".join(texts))
        target = os.path.join(self.build_lib, "retrieval", "_build.py")
        with open(target, "w", encoding="utf-8") as f:
            f.write('"""Written at build time: the library and its declarations."""\n')
            f.write("LIBRARY = %r\n" % library)
            f.write("CDEF = %r\n" % cdef)


import sys  # noqa: E402
sys.path.insert(0, HERE)
setup(cmdclass={"build_py": BuildWithLibrary})
