# Cross build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu; the
# tests and every program they start run under qemu-user.
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(KKF_CROSS_TRIPLE aarch64-linux-gnu)
set(KKF_CROSS_SYSROOT /usr/${KKF_CROSS_TRIPLE})
set(CMAKE_C_COMPILER ${KKF_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${KKF_CROSS_TRIPLE}-g++)

# Libraries and headers come from the cross sysroot only; programs from the host.
set(CMAKE_FIND_ROOT_PATH ${KKF_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# binfmt is usually not registered: every target program is started through this.
find_program(KKF_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KKF_QEMU_AARCH64} -L ${KKF_CROSS_SYSROOT})
