# The handheld package's aarch64 build, run inside the Debian 11 root that
# tools/port/bullseye_root.sh makes: that release's gcc 10 cross compiler and
# multiarch :arm64 libraries, so the program needs no glibc newer than the
# firmwares' 2.30. libstdc++ and libgcc are linked in, as firmwares carry
# older ones; SDL2 stays a shared library, the firmware's own.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++-10)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libstdc++ -static-libgcc")
