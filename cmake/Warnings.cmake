# Warnings for every target of the project: link `vbl_warnings` privately.
add_library(vbl_warnings INTERFACE)
target_compile_options(vbl_warnings INTERFACE -Wall -Wextra)
if(VBL_WERROR)
  target_compile_options(vbl_warnings INTERFACE -Werror)
endif()
