# Where `cmake --install` and the packages put things. On Linux the default prefix is /usr, the
# one the .deb and .rpm use, so that a plain build and its packages agree on every path the
# programs carry (the system's config.ini); pass -DCMAKE_INSTALL_PREFIX=/usr/local for a local
# install.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "Install prefix" FORCE)
endif()
include(GNUInstallDirs)

# The system's configuration folder for config.ini (/etc/varn-bootloader with prefix /usr).
set(VBL_SYSTEM_CONFIG_DIR ${CMAKE_INSTALL_FULL_SYSCONFDIR}/varn-bootloader)
# udev reads its rules from lib/udev/rules.d under /usr (and /usr/local), never from the
# multiarch library folder.
set(VBL_UDEV_RULES_DIR lib/udev/rules.d)
# systemd's units and sysusers.d files, under the prefix as the udev rule is.
set(VBL_SYSTEMD_UNIT_DIR lib/systemd/system)
set(VBL_SYSUSERS_DIR lib/sysusers.d)
set(VBL_TMPFILES_DIR lib/tmpfiles.d)
