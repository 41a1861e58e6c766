# The handheld package's build for 32-bit (armhf) user spaces, inside the same
# Debian 11 root as the aarch64 one (tools/port/bullseye_root.sh): that
# release's gcc 10 for arm-linux-gnueabihf and the :armhf libraries, so the
# program needs no glibc newer than the firmwares' 2.30. libstdc++ and libgcc
# are linked in, SDL2 stays the firmware's shared library.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++-10)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libstdc++ -static-libgcc")
