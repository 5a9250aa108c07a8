# Cross-build for 32-bit Windows (i686) with Debian's MinGW-w64.
#
# 32-bit because J2534 interface libraries on Windows are 32-bit DLLs and a
# process can only load libraries of its own width.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

# The posix thread model: its libstdc++ has std::thread and std::mutex, which
# the win32 model of GCC 12 lacks. winpthread is linked statically (below).
set(KESTRUNE_MINGW_PREFIX i686-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${KESTRUNE_MINGW_PREFIX}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${KESTRUNE_MINGW_PREFIX}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${KESTRUNE_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KESTRUNE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The log must read byte for byte as on Linux (glibc, x86-64):
# - MinGW's own printf and strtod family instead of msvcrt's, which prints
#   infinity as "1.#INF00" and rounds 0.125 to "0.13";
# - SSE2 double arithmetic instead of the x87's 80-bit registers, whose extra
#   range and precision change results (1e300 * 1e10 / 1e10 is not inf there).
set(KESTRUNE_MINGW_FLAGS "-D__USE_MINGW_ANSI_STDIO=1 -msse2 -mfpmath=sse")
set(CMAKE_C_FLAGS_INIT "${KESTRUNE_MINGW_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${KESTRUNE_MINGW_FLAGS}")

# Nothing but system DLLs beside the program and the libraries it loads:
# libgcc, libstdc++ and winpthread are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
