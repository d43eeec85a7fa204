# vbl_debian_copyright(<licence file> <output>): the Debian copyright file (machine-readable
# format) with the licence's permission text.
function(vbl_debian_copyright licence output)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${licence})
  file(READ ${licence} text)
  # The permission text follows the copyright line; each of its lines is indented by one
  # blank and an empty line is written as " .".
  string(REGEX REPLACE "^.*Copyright[^\n]*\n" "" text "${text}")
  string(STRIP "${text}" text)
  string(REPLACE "\n\n" "\n.\n" text "${text}")
  string(REPLACE "\n" "\n " text "${text}")
  file(WRITE ${output}
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: VarnBootLoader\n"
    "\n"
    "Files: *\n"
    "Copyright: 2026 The VarnBootLoader developers\n"
    "License: MIT\n"
    "\n"
    "License: MIT\n"
    " ${text}\n")
endfunction()
