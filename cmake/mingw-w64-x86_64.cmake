# Cross-builds native 64-bit Windows programs with Debian's MinGW-w64 (the POSIX threading
# flavour, GCC 12, for C++20) and runs them, the tests included, under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Every executable links statically, so that none needs a DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
# Wine runs with the address space laid out as it is asked for (`setarch -R`). Debian's Wine has
# no preloader: its loader sits at 0x7d000000, and the kernel places the loader's heap anywhere
# in the gigabyte above it, which now and then covers the page that Wine must map at 0x7ffe0000
# for every Windows process ("failed to map the shared user data"). That process then never
# starts: a test ends at once with no output, or its child is refused with error 1359.
set(CMAKE_CROSSCOMPILING_EMULATOR setarch -R wine)
