# Windows x64: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x64.cmake
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(KESTREL_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
