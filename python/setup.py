"""Builds voaudio's extension over libvo.

The extension links the static libvo (libvo.a) that the project's own CMake
build makes, so the codec is compiled exactly as it is for the vo program and
the C library, with the same flags and per-instruction-set kernels. Unless
VO_BUILD_DIR names a CMake build directory that already holds libvo.a
(absolute, or relative to the top of the source tree), the
library is built first in build/python at the top of the source tree (CMake and
a C++17 compiler needed; no network).
"""
import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


def pybind11_include():
    try:
        import pybind11
        return pybind11.get_include()
    except ImportError:
        return "/usr/include"


class BuildWithLibvo(build_ext):
    def run(self):
        if not (ROOT / "include" / "vo" / "vo.h").is_file():
            sys.exit("voaudio must be built inside the vo source tree (python/ beside include/ and src/)")
        library = self._libvo()
        for ext in self.extensions:
            ext.extra_objects = [str(library)]
            # A new libvo.a relinks the extension even when core.cpp is as it was.
            ext.depends = [str(library), str(ROOT / "include" / "vo" / "vo.h")]
        super().run()

    def _libvo(self):
        given = os.environ.get("VO_BUILD_DIR")
        if given:
            # A relative directory is taken from the top of the source tree:
            # pip runs this script from a directory of its own choosing.
            library = (ROOT / given).resolve() / "libvo.a"
            if not library.is_file():
                sys.exit(f"VO_BUILD_DIR={given}: no libvo.a there (build the libvo_static target)")
            return library
        build = ROOT / "build" / "python"
        configure = ["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                     "-DVO_BUILD_TESTS=OFF"]
        if shutil.which("ninja") and not (build / "CMakeCache.txt").exists():
            configure += ["-G", "Ninja"]
        jobs = os.environ.get("VO_BUILD_JOBS", str(min(os.cpu_count() or 1, 6)))
        subprocess.check_call(configure)
        subprocess.check_call(["cmake", "--build", str(build), "--target", "libvo_static",
                               "--parallel", jobs])
        return build / "libvo.a"


core = Extension(
    "voaudio._core",
    sources=["ext/core.cpp"],
    include_dirs=[str(ROOT / "include")],
    language="c++",
    # pybind11's own headers are not warning-clean under the project's set.
    extra_compile_args=["-std=c++17", "-O2", "-fvisibility=hidden", "-isystem", pybind11_include(),
                        "-Wall", "-Wextra", "-Wshadow", "-Wnon-virtual-dtor",
                        "-Woverloaded-virtual"],
    extra_link_args=["-pthread"],
)

setup(ext_modules=[core], cmdclass={"build_ext": BuildWithLibvo})
