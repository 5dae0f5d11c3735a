# The Windows code built for 64-bit Windows: the same sources, for running
# the Windows tests under a Wine that cannot run 32-bit programs (a kernel
# without 32-bit support).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triplet x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
