# Packs the Windows release (cmake -P, from WindowsZip.cmake): the programs and the library
# stripped of their symbols (and signed when SIGN is set), config.ini as it is, the readme and
# the licence with CR LF line ends, all in the folder FOLDER of the zip ZIP.
include(${CMAKE_CURRENT_LIST_DIR}/WindowsStage.cmake)
set(stage ${WORK}/${FOLDER})
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${stage})
vbl_stage_stripped(${stage} ${STRIP} ${GUI} ${CLI} ${DLL})
vbl_sign_files(${stage}/VarnBootLoader.exe ${stage}/VarnBootLoaderCli.exe
               ${stage}/Varn.BootLoaderSrc.dll)
vbl_stage_texts(${stage} ${CONFIG} ${README} ${LICENSE})
file(REMOVE ${ZIP})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip ${FOLDER}
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot write ${ZIP}")
endif()
