# `cmake --install BUILD --prefix PREFIX` keeps every file under PREFIX, config.ini in
# PREFIX/etc/varn-bootloader. Run with -DBUILD=... -DWORK=...; the install goes through
# DESTDIR=WORK/stage, so that a file that escapes the prefix lands in the stage, not in /etc.
set(prefix ${WORK}/prefix)
set(stage ${WORK}/stage)
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${stage}
                        ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the install failed:\n${output}")
endif()
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${stage} ${stage}/*)
set(outside "")
foreach(path IN LISTS installed)
  string(FIND "/${path}" "${prefix}/" at)
  if(NOT at EQUAL 0)
    string(APPEND outside " /${path}")
  endif()
endforeach()
if(outside)
  message(FATAL_ERROR "installed outside the prefix ${prefix}:${outside}")
endif()
foreach(path etc/varn-bootloader/config.ini lib/udev/rules.d/70-varn-bootloader.rules
             lib/systemd/system/varn-bootloader-station.service lib/sysusers.d/varn-bootloader.conf)
  if(NOT EXISTS ${stage}${prefix}/${path})
    message(FATAL_ERROR "no ${path} under the prefix")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
