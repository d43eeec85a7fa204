# vbl_require_pkg(<prefix> <pkg-config module> <Debian package> <option>): finds a library
# through pkg-config as the imported target PkgConfig::<prefix>, or stops the configure step
# with the Debian package to install and the option that does without it.
function(vbl_require_pkg prefix module debian_package option)
  find_package(PkgConfig QUIET)
  if(NOT PKG_CONFIG_FOUND)
    message(FATAL_ERROR
      "pkg-config is needed to find ${module}: install the Debian package pkg-config "
      "(or configure with -D${option}=OFF).")
  endif()
  pkg_check_modules(${prefix} QUIET IMPORTED_TARGET GLOBAL ${module})
  if(NOT ${prefix}_FOUND)
    message(FATAL_ERROR
      "${module} not found: install the Debian package ${debian_package} "
      "(sudo apt-get install ${debian_package}), or configure with -D${option}=OFF.")
  endif()
endfunction()
