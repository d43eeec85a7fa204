# vbl_host_executable(<name> SOURCES <file>...): a program that runs on the build machine
# during the build. In a cross build the target compiler's programs cannot run here, so the
# program is compiled with the build machine's own C++ compiler when CMake configures, and
# <name> is an imported executable that custom commands can use like any other.
function(vbl_host_executable name)
  cmake_parse_arguments(H "" "" "SOURCES" ${ARGN})
  if(NOT CMAKE_CROSSCOMPILING)
    add_executable(${name} ${H_SOURCES})
    target_link_libraries(${name} PRIVATE vbl_warnings)
    return()
  endif()
  find_program(VBL_HOST_CXX NAMES c++ g++ clang++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
  set(sources "")
  foreach(source IN LISTS H_SOURCES)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND sources ${path})
  endforeach()
  set(output ${CMAKE_BINARY_DIR}/host/${name})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/host)
  execute_process(
    COMMAND ${VBL_HOST_CXX} -std=c++17 -O2 -Wall -Wextra -Werror -I${CMAKE_SOURCE_DIR}
            ${sources} -o ${output}.new
    RESULT_VARIABLE result
    ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Building the host program ${name} failed:\n${errors}")
  endif()
  # An unchanged program keeps its time stamp, so its outputs are not made again.
  file(COPY_FILE ${output}.new ${output} ONLY_IF_DIFFERENT)
  # Re-run the configuration (and so this build) when a source of the program changes.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sources})
  add_executable(${name} IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${output})
endfunction()
