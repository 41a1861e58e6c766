# Shared part of the toolchain files: the distribution's cross compiler for
# CROSS_TRIPLET, the multiarch development packages, and tests and test
# discovery under qemu-user (CROSS_QEMU). QEMU_LD_PREFIX stays unset, so qemu
# finds the target's loader and libraries where multiarch puts them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_LIBRARY_ARCHITECTURE ${CROSS_TRIPLET})

set(CMAKE_C_COMPILER ${CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${CROSS_TRIPLET}-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CROSS_QEMU})

# Only the target's libraries and packages; the build machine's programs.
set(CMAKE_FIND_ROOT_PATH /usr/${CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
