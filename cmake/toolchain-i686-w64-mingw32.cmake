# Cross build for 32-bit Windows with mingw-w64 (Debian: g++-mingw-w64-i686,
# mingw-w64-tools). Test executables run under wine through scripts/wine-run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(PEEL_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${PEEL_MINGW_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${PEEL_MINGW_TRIPLE}-g++)
set(CMAKE_RC_COMPILER ${PEEL_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${PEEL_MINGW_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${PEEL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No runtime DLLs of the compiler: everything it needs is linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# add_test() of a cross-built executable runs it under wine in the project's prefix.
get_filename_component(_peel_wine_run "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_peel_wine_run}")
