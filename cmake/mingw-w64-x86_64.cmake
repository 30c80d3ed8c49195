# Cross build for 64-bit Windows with Debian's mingw-w64 (posix thread
# model), linked statically so that kkfprime.exe runs on a bare Windows; the
# tests and every program they start run under wine (scripts/wine-run).
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KKF_CROSS_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KKF_CROSS_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KKF_CROSS_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KKF_CROSS_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KKF_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No runtime library of the compiler is needed beside the programs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# A wine prefix of the build's own, below the build tree.
find_program(KKF_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run ${CMAKE_BINARY_DIR}/wineprefix)
