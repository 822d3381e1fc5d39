# Shared part of the MinGW-w64 toolchain files; KVT_MINGW_TRIPLET names the target.
set(CMAKE_C_COMPILER ${KVT_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KVT_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KVT_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${KVT_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Programs that need no DLL beyond the system's: libgcc, libstdc++ and winpthreads go in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Test programs built here run under Wine on the build machine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
