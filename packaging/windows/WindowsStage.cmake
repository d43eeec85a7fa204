# What the zip and the installer share (included by MakeZip.cmake and MakeMsi.cmake, cmake -P):
# the files of the Windows release laid out in one folder.

# Copies BINARIES into STAGE stripped of their symbols (STRIP: the toolchain's strip).
function(vbl_stage_stripped stage strip)
  foreach(binary IN LISTS ARGN)
    get_filename_component(name ${binary} NAME)
    execute_process(COMMAND ${strip} --strip-unneeded -o ${stage}/${name} ${binary}
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "cannot strip ${binary}")
    endif()
  endforeach()
endfunction()

# config.ini as it is, the readme and the licence as README.txt and LICENSE.txt with CR LF
# line ends.
function(vbl_stage_texts stage config readme license)
  configure_file(${config} ${stage}/config.ini COPYONLY)
  foreach(pair IN ITEMS "${readme}=README.txt" "${license}=LICENSE.txt")
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 source)
    list(GET pair 1 name)
    file(READ ${source} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${stage}/${name} "${text}")
  endforeach()
endfunction()

# Signs FILES in place with sign.sh when SIGN (its path) is set, with the digest SIGN_DIGEST
# and the timestamp server SIGN_TIMESTAMP.
function(vbl_sign_files)
  if(NOT SIGN)
    return()
  endif()
  set(options --digest ${SIGN_DIGEST})
  if(SIGN_TIMESTAMP)
    list(APPEND options --timestamp ${SIGN_TIMESTAMP})
  endif()
  execute_process(COMMAND ${SIGN} ${options} ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "signing failed: ${ARGN}")
  endif()
endfunction()
