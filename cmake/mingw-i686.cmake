# Cross build for 32-bit Windows, the applets' own platform, with Debian's mingw-w64
# (g++-mingw-w64-i686-posix; scripts/install-windows-deps.sh installs it):
#
#   cmake --preset windows        (or -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake)
#
# The posix flavour, because its libstdc++ has std::thread and std::mutex (over winpthread).
# Programs link everything statically, so they need no runtime DLLs beside them, neither on
# Windows nor under Wine. Test programs run under Wine when it is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(TESSALY_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TESSALY_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TESSALY_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TESSALY_MINGW_TRIPLE}-windres)

# Libraries, headers and packages come from the mingw-w64 tree only, never from the Linux system's
# /usr: a Linux header or library would compile and then fail in strange ways. Programs (wine,
# code generators) are the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${TESSALY_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread linked in: no DLLs to ship or to find at run time.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)

# add_test(NAME x COMMAND x) runs `wine x.exe`. Without Wine the tests are not registered
# (cmake/TessalyTesting.cmake says so), since the programs cannot run here.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(TESSALY_WINE NAMES wine)
  if(TESSALY_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TESSALY_WINE})
  endif()
endif()

# Doubles in SSE2 registers rather than on the x87 stack, whose 80-bit intermediates would make
# the engine's sums differ in their last bits from the 64-bit build; every processor that runs a
# current Windows has SSE2.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
