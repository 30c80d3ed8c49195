"""Builds the package kkfprime for pip: the compiled core kkfprime._core from the program's C++ sources.

pyproject.toml names setuptools as the build backend and holds the package's
description; this file adds what needs code: the version, read from the one
place CMake sets it (project(kkfprime VERSION ...) in CMakeLists.txt), the
element data file data/chantler.dat, copied into the package, and the core,
compiled with CMake's flags and put through CMake's checks, so that its rows
are the program's bit for bit:

- every operation rounded on its own: -ffp-contract=off, -fno-fast-math;
  flags that ask for fast-math are refused, and so is a compiler that
  defines __FAST_MATH__ or evaluates wider than each operation's type;
- after the build, scripts/check-fused-multiply-add finds no fused
  multiply-add in the core outside the functions that write theirs on
  purpose (KKF_OBJDUMP names another objdump), and the core, loaded into
  this interpreter, leaves subnormals as they are.
"""
import glob
import os
import re
import shlex
import subprocess
import sys
import tempfile

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))

# CMake's flags for the library: -O2 (its Release), no assertion switched off,
# the floating-point ones, warnings. pybind11_add_module adds hidden visibility.
COMPILE_FLAGS = ["-std=c++20", "-O2", "-UNDEBUG", "-ffp-contract=off", "-fno-fast-math", "-Wall", "-Wextra",
                 "-fvisibility=hidden"]
# Clang folds operations that raise exception flags unless told not to; the program finds faults through the flags.
CLANG_FLAGS = ["-ftrapping-math"]
# The functions that write a fused multiply-add on purpose (tests/CMakeLists.txt: KKF_FUSED_MULTIPLY_ADD_FUNCTIONS).
FUSED_MULTIPLY_ADD_FUNCTIONS = ["ExactFma"]
REFUSED_FLAGS = re.compile(r"^(-ffast-math|-Ofast|-funsafe-math-optimizations|-ffp-contract=(fast|on)"
                           r"|-fno-trapping-math|-ffinite-math-only|-fassociative-math|-freciprocal-math)$")

# What CMake checks by compiling (CMakeLists.txt: KKF_NARROW_EVALUATION, KKF_NO_FAST_MATH).
COMPILE_CHECK = """
#include <cfloat>
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error kkfprime needs FLT_EVAL_METHOD == 0 (each operation rounded to its type)
#endif
#ifdef __FAST_MATH__
#error kkfprime refuses -ffast-math: it flushes subnormals and reorders operations
#endif
int kkfprime_compile_check() { return 0; }
"""

# What CMake checks by running (KKF_SUBNORMALS_KEPT), here in the interpreter that loads the core: a core
# linked with fast-math start-up code would switch on flush-to-zero for the whole process.
SUBNORMALS_KEPT_CHECK = """
import importlib.util, sys
location = importlib.util.spec_from_file_location("kkfprime._core", sys.argv[1])
core = importlib.util.module_from_spec(location)
location.loader.exec_module(core)
tiny = float.fromhex("0x1p-1070")
sys.exit(0 if tiny * 0.5 != 0.0 and tiny / 4.0 != 0.0 and core.__version__ == sys.argv[2] else 1)
"""


def cmake_version():
    """The version of project(kkfprime VERSION ...) in CMakeLists.txt."""
    with open(os.path.join(HERE, "CMakeLists.txt")) as cmake:
        found = re.search(r"^project\(kkfprime\s+VERSION\s+([0-9]+(?:\.[0-9]+)*)", cmake.read(), re.MULTILINE)
    if not found:
        sys.exit("setup.py: no project(kkfprime VERSION ...) line in CMakeLists.txt")
    return found.group(1)


def sources(pattern, *left_out):
    """The files of a glob below the source tree, relative to it, sorted, without the names left out."""
    paths = sorted(os.path.relpath(path, HERE) for path in glob.glob(os.path.join(HERE, pattern)))
    return [path for path in paths if os.path.basename(path) not in left_out]


def core_sources():
    """The library's sources as CMakeLists.txt collects them, the edge code where present, and the module."""
    other_platform = "platform_posix.cpp" if sys.platform == "win32" else "platform_win32.cpp"
    # platform_wasm.cpp is the WebAssembly build's.
    return (sources("src/textio/*.cpp", other_platform, "platform_wasm.cpp") +
            sources("src/transform/*.cpp", "main.cpp") + sources("src/edge/*.cpp") + ["src/python/module.cpp"])


def pybind11_include():
    """pybind11's headers: from its Python package where installed (pip, conda), else the system's (pybind11-dev)."""
    try:
        import pybind11
    except ImportError:
        return []
    return [pybind11.get_include()]


class CheckedBuild(build_ext):
    """build_ext with CMake's refusals before the compile and its checks of the built core after it."""

    def build_extension(self, extension):
        if "clang" in os.path.basename(self.compiler.compiler_so[0]):
            extension.extra_compile_args += CLANG_FLAGS
        command = list(self.compiler.compiler_so) + extension.extra_compile_args
        command += shlex.split(os.environ.get("CXXFLAGS", ""))
        linker = list(getattr(self.compiler, "linker_so", []) or []) + shlex.split(os.environ.get("LDFLAGS", ""))
        refused = sorted({flag for flag in command + linker if REFUSED_FLAGS.match(flag)})
        if refused:
            sys.exit(f"setup.py: kkfprime refuses {' '.join(refused)}: every f' row is defined to the last bit")
        self.compile_check(extension)
        super().build_extension(extension)
        built = self.get_ext_fullpath(extension.name)
        self.check_fused_multiply_add(built)
        self.check_subnormals_kept(built)

    def compile_check(self, extension):
        with tempfile.TemporaryDirectory(prefix="kkfprime-check-") as folder:
            probe = os.path.join(folder, "check.cpp")
            with open(probe, "w") as stream:
                stream.write(COMPILE_CHECK)
            self.compiler.compile([probe], output_dir=folder, extra_postargs=extension.extra_compile_args)

    def check_fused_multiply_add(self, built):
        objdump = os.environ.get("KKF_OBJDUMP", "objdump")
        allowed = [argument for pattern in FUSED_MULTIPLY_ADD_FUNCTIONS for argument in ("--allow", pattern)]
        checker = os.path.join(HERE, "scripts", "check-fused-multiply-add")
        done = subprocess.run([sys.executable, checker, "--objdump", objdump, *allowed, built])
        if done.returncode != 0:
            sys.exit(f"setup.py: the fused multiply-add check failed on {built}")

    def check_subnormals_kept(self, built):
        done = subprocess.run([sys.executable, "-c", SUBNORMALS_KEPT_CHECK, built, cmake_version()])
        if done.returncode != 0:
            sys.exit(f"setup.py: {built} flushes subnormals to zero or is not version {cmake_version()}")


class BuildWithData(build_py):
    """build_py that also puts the element data file (data/chantler.dat) into the package, where
    kkfprime.element_data_file finds it: the file stays in one place in the source tree."""

    DATA = os.path.join("data", "chantler.dat")

    def run(self):
        super().run()
        target = os.path.join(self.build_lib, "kkfprime", os.path.basename(self.DATA))
        self.mkpath(os.path.dirname(target))
        self.copy_file(os.path.join(HERE, self.DATA), target)

    def get_outputs(self, include_bytecode=True):
        return super().get_outputs(include_bytecode) + [
            os.path.join(self.build_lib, "kkfprime", os.path.basename(self.DATA))]


def core_extension():
    return Extension(
        "kkfprime._core",
        sources=core_sources(),
        include_dirs=["src"] + pybind11_include(),
        define_macros=[("KKF_VERSION", f'"{cmake_version()}"')],
        extra_compile_args=list(COMPILE_FLAGS),
        extra_link_args=[] if sys.platform == "win32" else ["-pthread"],
        language="c++",
    )


setup(
    version=cmake_version(),
    packages=["kkfprime"],
    package_dir={"": "python"},
    ext_modules=[core_extension()],
    cmdclass={"build_ext": CheckedBuild, "build_py": BuildWithData},
    # setuptools would build in build/, the CMake build folder of make and the README.
    options={"build": {"build_base": "build-pip"}},
)
