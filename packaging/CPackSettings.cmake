# `cpack` in a Linux build folder: varn-bootloader_<version>-1_<arch>.deb and, where rpmbuild is
# installed, varn-bootloader-<version>-1.<arch>.rpm, both from the install rules.
set(CPACK_PACKAGE_NAME varn-bootloader)
set(CPACK_PACKAGE_VENDOR "The VarnBootLoader developers")
set(CPACK_PACKAGE_CONTACT "The VarnBootLoader developers <varn-bootloader@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware updater for USB pen tablets")
set(CPACK_PACKAGE_DESCRIPTION
    "VarnBootLoader rewrites the firmware of USB pen tablets through their\n"
    "bootloader. One button finds a tablet listed in config.ini, restarts it\n"
    "into its bootloader, erases and programs its flash, checks the result and\n"
    "starts the new firmware. The console program VarnBootLoaderCli runs the\n"
    "same update for scripts and production lines. The package carries a udev\n"
    "rule that gives the user at the seat and the group varn-bootloader access\n"
    "to the listed tablets, and a systemd service (disabled) that runs a\n"
    "station updating every tablet plugged in.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# config.ini goes to an absolute folder (/etc/...): install into the staging folder through
# DESTDIR, with the build's own prefix, so that the package holds the paths the programs use.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})

set(CPACK_GENERATOR DEB)
find_program(VBL_RPMBUILD rpmbuild)
if(VBL_RPMBUILD)
  list(APPEND CPACK_GENERATOR RPM)
endif()

# Debian
set(maint_dir ${CMAKE_CURRENT_BINARY_DIR}/deb)
file(MAKE_DIRECTORY ${maint_dir})
file(WRITE ${maint_dir}/conffiles
     "${VBL_SYSTEM_CONFIG_DIR}/config.ini\n${CMAKE_INSTALL_FULL_SYSCONFDIR}/logrotate.d/varn-bootloader\n")
foreach(script postinst prerm postrm triggers)
  file(COPY ${CMAKE_CURRENT_SOURCE_DIR}/deb/${script} DESTINATION ${maint_dir})
endforeach()
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${maint_dir}/conffiles ${maint_dir}/postinst ${maint_dir}/prerm ${maint_dir}/postrm
    ${maint_dir}/triggers)

# RPM
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_RELOCATABLE OFF)
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_GROUP "Applications/System")
set(CPACK_RPM_POST_INSTALL_SCRIPT_FILE ${CMAKE_CURRENT_SOURCE_DIR}/rpm/post.sh)
set(CPACK_RPM_PRE_UNINSTALL_SCRIPT_FILE ${CMAKE_CURRENT_SOURCE_DIR}/rpm/preun.sh)
set(CPACK_RPM_POST_UNINSTALL_SCRIPT_FILE ${CMAKE_CURRENT_SOURCE_DIR}/rpm/postun.sh)
set(CPACK_RPM_USER_FILELIST "%config(noreplace) ${VBL_SYSTEM_CONFIG_DIR}/config.ini"
    "%config(noreplace) ${CMAKE_INSTALL_FULL_SYSCONFDIR}/logrotate.d/varn-bootloader")
# Folders that belong to the system (or to other packages), not to this one.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    ${CMAKE_INSTALL_FULL_SYSCONFDIR}
    ${CMAKE_INSTALL_FULL_SYSCONFDIR}/logrotate.d
    ${CMAKE_INSTALL_PREFIX}/${VBL_TMPFILES_DIR}
    ${CMAKE_INSTALL_FULL_LIBDIR}
    ${CMAKE_INSTALL_PREFIX}/lib/udev
    ${CMAKE_INSTALL_PREFIX}/${VBL_UDEV_RULES_DIR}
    ${CMAKE_INSTALL_PREFIX}/lib/systemd
    ${CMAKE_INSTALL_PREFIX}/${VBL_SYSTEMD_UNIT_DIR}
    ${CMAKE_INSTALL_PREFIX}/${VBL_SYSUSERS_DIR}
    ${CMAKE_INSTALL_FULL_MANDIR}
    ${CMAKE_INSTALL_FULL_MANDIR}/man1
    ${CMAKE_INSTALL_FULL_DATADIR}/applications
    ${CMAKE_INSTALL_FULL_DATADIR}/icons
    ${CMAKE_INSTALL_FULL_DATADIR}/icons/hicolor
    ${CMAKE_INSTALL_FULL_DATADIR}/icons/hicolor/64x64
    ${CMAKE_INSTALL_FULL_DATADIR}/icons/hicolor/64x64/apps
    ${CMAKE_INSTALL_FULL_DATADIR}/metainfo
    ${CMAKE_INSTALL_FULL_DATADIR}/doc)

include(CPack)
