# The Windows release zip, made by every Windows build: VarnBootLoader-<version>-win32.zip
# (i686) or -win64.zip (x86_64) in the build folder, holding one folder with the programs and
# the library (stripped), config.ini, a short readme and the licence.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(zip_arch win32)
  set(readme_arch "32-bit, i686")
else()
  set(zip_arch win64)
  set(readme_arch "64-bit, x86_64")
endif()
if(NOT TARGET VarnBootLoader OR NOT TARGET VarnBootLoaderCli)
  return()
endif()
set(zip_folder VarnBootLoader-${PROJECT_VERSION}-${zip_arch})
set(zip_file ${CMAKE_BINARY_DIR}/${zip_folder}.zip)
set(VERSION ${PROJECT_VERSION})
set(ARCH ${readme_arch})
set(MSI_ARCH ${zip_arch})
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/windows/README.txt
               ${CMAKE_CURRENT_BINARY_DIR}/README.txt @ONLY)
add_custom_command(
  OUTPUT ${zip_file}
  COMMAND ${CMAKE_COMMAND} -DSTRIP=${CMAKE_STRIP} -DZIP=${zip_file}
          -DWORK=${CMAKE_CURRENT_BINARY_DIR}/zip -DFOLDER=${zip_folder}
          -DGUI=$<TARGET_FILE:VarnBootLoader> -DCLI=$<TARGET_FILE:VarnBootLoaderCli>
          -DDLL=$<TARGET_FILE:VarnBootLoaderSrc> -DCONFIG=${CMAKE_SOURCE_DIR}/config.ini
          -DREADME=${CMAKE_CURRENT_BINARY_DIR}/README.txt -DLICENSE=${CMAKE_SOURCE_DIR}/LICENSE
          ${vbl_sign_args} -P ${CMAKE_CURRENT_SOURCE_DIR}/windows/MakeZip.cmake
  DEPENDS VarnBootLoader VarnBootLoaderCli VarnBootLoaderSrc
          ${CMAKE_CURRENT_SOURCE_DIR}/windows/MakeZip.cmake
          ${CMAKE_CURRENT_SOURCE_DIR}/windows/WindowsStage.cmake ${CMAKE_CURRENT_BINARY_DIR}/README.txt
          ${CMAKE_SOURCE_DIR}/config.ini ${CMAKE_SOURCE_DIR}/LICENSE
  COMMENT "Packing ${zip_folder}.zip"
  VERBATIM)
add_custom_target(windows_zip ALL DEPENDS ${zip_file})
