# Cross toolchain: 32-bit Windows (i686) with Debian's mingw-w64, posix thread
# model. Builds in_vo.dll and vo.exe with the C and C++ runtimes linked in, so
# they import only system DLLs.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
# Strict IEEE doubles as on x86-64: SSE2 arithmetic, no fused multiply-add.
set(CMAKE_C_FLAGS_INIT   "-msse2 -mfpmath=sse -ffp-contract=off")
# msvcrt's malloc, under plain operator new, gives 32-bit programs 8-byte
# alignment only, while GCC takes 16 for granted: objects holding 16-byte
# vectors then land on addresses that SSE loads fault on. -faligned-new=8
# sends every type aligned to more than 8 through the aligned operator new.
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -ffp-contract=off -faligned-new=8")
