# Cross build for 64-bit ARM Linux (Debian: g++-aarch64-linux-gnu,
# libc6-dev-arm64-cross). Test executables run under qemu-user with the
# cross sysroot's loader and libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(PEEL_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${PEEL_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${PEEL_CROSS_TRIPLE}-g++)
set(CMAKE_OBJDUMP ${PEEL_CROSS_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${PEEL_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# add_test() and gtest_discover_tests() of a cross-built executable run it here.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/${PEEL_CROSS_TRIPLE})
