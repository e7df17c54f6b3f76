# Cross toolchain: 32-bit Windows (i686) with Debian's mingw-w64, posix thread
# model. Builds in_vo.dll and vo.exe with the C and C++ runtimes linked in, so
# they import only system DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(MINGW_TRIPLE i686-w64-mingw32)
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
# Strict IEEE doubles as on x86-64: SSE2 arithmetic, no fused multiply-add.
set(CMAKE_C_FLAGS_INIT   "-msse2 -mfpmath=sse -ffp-contract=off")
# msvcrt's malloc, under plain operator new, gives 32-bit programs 8-byte
# alignment only, while GCC takes 16 for granted: objects holding 16-byte
# vectors then land on addresses that SSE loads fault on. -faligned-new=8
# sends every type aligned to more than 8 through the aligned operator new.
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -ffp-contract=off -faligned-new=8")
# No mingw runtime DLLs beside the binaries: libgcc, libstdc++ and winpthread
# linked in (-static-libgcc -static-libstdc++ would still import winpthread).
set(CMAKE_EXE_LINKER_FLAGS_INIT    "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
# Release binaries are stripped.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT    "-s")
set(CMAKE_SHARED_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_MODULE_LINKER_FLAGS_RELEASE_INIT "-s")
# Tests whose command is a built program run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/wine)
