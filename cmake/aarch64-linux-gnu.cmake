# Cross build for 64-bit ARM Linux with Debian's cross toolchain (crossbuild-essential-arm64)
# and its multiarch :arm64 libraries. Used by the `arm64` preset; the programs and tests run
# under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(_triplet aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${_triplet}-g++)
set(CMAKE_ASM_COMPILER ${_triplet}-gcc)
set(CMAKE_LIBRARY_ARCHITECTURE ${_triplet})
# Debian's name for the architecture, which the package carries.
set(TORVA_DEBIAN_ARCH arm64)

# Libraries and headers from the multiarch folders (/usr/lib/aarch64-linux-gnu); pkg-config
# reads the arm64 packages' .pc files alone.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${_triplet}/pkgconfig:/usr/share/pkgconfig)

# Programs run under qemu-user with the build machine's multiarch arm64 libraries (libc6:arm64,
# libstdc++6:arm64), the same the packages depend on. Not with the cross toolchain's own
# runtime in /usr/aarch64-linux-gnu as qemu's -L prefix: there qemu 7.2 hangs in a program's
# first std::thread.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
