# Builds the installer (cmake -P, from WindowsMsi.cmake): stages the programs, the library and
# VarnImageInfo stripped (and signed when SIGN is set), the removal helper, config.ini, the
# readme, the licence and the icon ICON in WORK, packs MSI from them (PackMsi.cmake), and signs it.
include(${CMAKE_CURRENT_LIST_DIR}/WindowsStage.cmake)
set(STAGE ${WORK})
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE})
vbl_stage_stripped(${STAGE} ${STRIP} ${GUI} ${CLI} ${DLL} ${INFO} ${HELPER})
vbl_sign_files(${STAGE}/VarnBootLoader.exe ${STAGE}/VarnBootLoaderCli.exe
               ${STAGE}/Varn.BootLoaderSrc.dll ${STAGE}/VarnImageInfo.exe
               ${STAGE}/RemoveUneditedConfig.exe)
vbl_stage_texts(${STAGE} ${CONFIG} ${README} ${LICENSE})
configure_file(${ICON} ${STAGE}/VarnBootLoader.ico COPYONLY)
include(${CMAKE_CURRENT_LIST_DIR}/PackMsi.cmake)
vbl_sign_files(${MSI})
