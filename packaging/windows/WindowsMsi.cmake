# The Windows installer, made by every Windows build beside the zip when msitools is present:
# VarnBootLoader-<version>-win32.msi (i686) or -win64.msi (x86_64) in the build folder. With
# VBL_SIGN the programs, the library and the installer are signed (WindowsSigning.cmake).
if(NOT TARGET VarnBootLoader OR NOT TARGET VarnBootLoaderCli OR NOT TARGET VarnImageInfo
   OR NOT TARGET vbl_make_app_icon)
  return()
endif()
find_program(VBL_WIXL wixl)
find_program(VBL_MSIBUILD msibuild)
if(NOT VBL_WIXL OR NOT VBL_MSIBUILD)
  message(WARNING "wixl or msibuild not found: no Windows installer "
                  "(Debian packages wixl and msitools)")
  return()
endif()

# The installer's removal step for config.ini carries the shipped file to compare with.
set(shipped_config ${CMAKE_SOURCE_DIR}/config.ini)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${shipped_config})
file(READ ${shipped_config} config_hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " config_bytes "${config_hex}")
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/generated/ShippedConfig.h
     CONTENT "// The config.ini the installer ships, byte by byte.\n#pragma once\n\
constexpr unsigned char kShippedConfig[] = {@config_bytes@};\n" @ONLY)
add_executable(RemoveUneditedConfig WIN32 windows/RemoveUneditedConfig.cpp)
target_include_directories(RemoveUneditedConfig PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
target_link_libraries(RemoveUneditedConfig PRIVATE shell32 vbl_warnings)

# The icon of the shortcut and of "Apps and features", drawn as the program's own (a copy of the
# whole program would do, at the size of the program).
set(msi_icon ${CMAKE_CURRENT_BINARY_DIR}/VarnBootLoader.ico)
add_custom_command(
  OUTPUT ${msi_icon}
  COMMAND vbl_make_app_icon ${msi_icon}
  DEPENDS vbl_make_app_icon
  COMMENT "Drawing the installer's icon"
  VERBATIM)

set(msi_file ${CMAKE_BINARY_DIR}/VarnBootLoader-${PROJECT_VERSION}-${zip_arch}.msi)
if(zip_arch STREQUAL win64)
  set(msi_arch x64)
else()
  set(msi_arch x86)
endif()
add_custom_command(
  OUTPUT ${msi_file}
  COMMAND ${CMAKE_COMMAND} -DSTRIP=${CMAKE_STRIP} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/msi
          -DVERSION=${PROJECT_VERSION} -DARCH=${msi_arch} -DMSI=${msi_file}
          -DGUI=$<TARGET_FILE:VarnBootLoader> -DCLI=$<TARGET_FILE:VarnBootLoaderCli>
          -DDLL=$<TARGET_FILE:VarnBootLoaderSrc> -DINFO=$<TARGET_FILE:VarnImageInfo>
          -DHELPER=$<TARGET_FILE:RemoveUneditedConfig> -DICON=${msi_icon}
          -DCONFIG=${shipped_config}
          -DREADME=${CMAKE_CURRENT_BINARY_DIR}/README.txt -DLICENSE=${CMAKE_SOURCE_DIR}/LICENSE
          ${vbl_sign_args} -P ${CMAKE_CURRENT_SOURCE_DIR}/windows/MakeMsi.cmake
  DEPENDS VarnBootLoader VarnBootLoaderCli VarnBootLoaderSrc VarnImageInfo RemoveUneditedConfig
          ${msi_icon}
          ${CMAKE_CURRENT_SOURCE_DIR}/windows/MakeMsi.cmake
          ${CMAKE_CURRENT_SOURCE_DIR}/windows/PackMsi.cmake
          ${CMAKE_CURRENT_SOURCE_DIR}/windows/WindowsStage.cmake
          ${CMAKE_CURRENT_SOURCE_DIR}/windows/VarnBootLoader.wxs
          ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${shipped_config} ${CMAKE_SOURCE_DIR}/LICENSE
  COMMENT "Building the installer VarnBootLoader-${PROJECT_VERSION}-${zip_arch}.msi"
  VERBATIM)
add_custom_target(windows_msi ALL DEPENDS ${msi_file})
