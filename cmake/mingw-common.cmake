# The parts of the two mingw-w64 toolchains that are the same: the -posix
# compilers of MINGW_TRIPLE, the search roots, static runtimes, stripped
# release binaries and Wine to run built programs. Included by
# toolchain-mingw32.cmake and toolchain-mingw64.cmake after they set
# MINGW_TRIPLE.
set(CMAKE_SYSTEM_NAME Windows)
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
# No mingw runtime DLLs beside the binaries: libgcc, libstdc++ and winpthread
# linked in (-static-libgcc -static-libstdc++ would still import winpthread).
set(CMAKE_EXE_LINKER_FLAGS_INIT    "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
# Release binaries are stripped.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT    "-s")
set(CMAKE_SHARED_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_MODULE_LINKER_FLAGS_RELEASE_INIT "-s")
# Tests whose command is a built program run under Wine (the 64-bit build's
# programs through its 64-bit loader).
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/wine)
