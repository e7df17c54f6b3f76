# Cross toolchain: 64-bit Windows (x86-64) with Debian's mingw-w64, posix
# thread model. Builds vo.exe and libvo.dll with the C and C++ runtimes linked
# in, so they import only system DLLs. The player plug-in stays 32-bit (its
# host is) and is not built here.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(MINGW_TRIPLE x86_64-w64-mingw32)
# Name the -posix compilers: with both thread models installed the unsuffixed
# alternative points at -win32, which has no std::thread in GCC 12.
set(CMAKE_C_COMPILER   /usr/bin/${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER /usr/bin/${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  /usr/bin/${MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The same IEEE doubles as on Linux and in the 32-bit build (SSE2 is the
# x86-64 default): no fused multiply-add, so the coded bytes are the same.
set(CMAKE_C_FLAGS_INIT   "-ffp-contract=off")
set(CMAKE_CXX_FLAGS_INIT "-ffp-contract=off")
# No mingw runtime DLLs beside the binaries: libgcc, libstdc++ and winpthread
# linked in (-static-libgcc -static-libstdc++ would still import winpthread).
set(CMAKE_EXE_LINKER_FLAGS_INIT    "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
# Release binaries are stripped.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT    "-s")
set(CMAKE_SHARED_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_MODULE_LINKER_FLAGS_RELEASE_INIT "-s")
# Tests whose command is a built program run under Wine (64-bit loader).
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/wine)
