# Windows x86 (32-bit), the primary target: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x86.cmake
set(CMAKE_SYSTEM_PROCESSOR x86)
set(KESTREL_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
