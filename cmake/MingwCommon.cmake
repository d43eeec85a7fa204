# mingw-w64 with posix threads (std::thread), linked so the modules need no DLL beside them.
set(CMAKE_C_COMPILER ${VBL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VBL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VBL_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VBL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
# Narrow literals in code page 936, as the Chinese texts and templates require.
set(CMAKE_CXX_FLAGS_INIT "-fexec-charset=GBK")
# Test programs run under wine64 in a prefix of this build folder (scripts/test-windows.sh
# initialises it once), through run-under-wine.sh, which runs a program once more when wine
# ended before it ran. Debian keeps the 64-bit loader out of PATH.
find_program(VBL_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib/x86_64-linux-gnu/wine NO_DEFAULT_PATH)
if(NOT VBL_WINE64)
  find_program(VBL_WINE64 NAMES wine64 wine)
endif()
if(VBL_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all
      ${CMAKE_CURRENT_LIST_DIR}/run-under-wine.sh ${VBL_WINE64})
endif()
