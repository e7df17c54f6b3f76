# Cross toolchain: 64-bit Windows (x86-64) with Debian's mingw-w64, posix
# thread model. Builds vo.exe and libvo.dll with the C and C++ runtimes linked
# in, so they import only system DLLs. The player plug-in stays 32-bit (its
# host is) and is not built here.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
# The same IEEE doubles as on Linux and in the 32-bit build (SSE2 is the
# x86-64 default): no fused multiply-add, so the coded bytes are the same.
set(CMAKE_C_FLAGS_INIT   "-ffp-contract=off")
set(CMAKE_CXX_FLAGS_INIT "-ffp-contract=off")
