# Applies VBL_SANITIZE to everything built in this tree.
if(VBL_SANITIZE)
  list(JOIN VBL_SANITIZE "," _vbl_san)
  add_compile_options(-fsanitize=${_vbl_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_vbl_san})
endif()

# Fuzzer builds: every object carries libFuzzer's coverage; the fuzz targets link its driver.
if(VBL_BUILD_FUZZERS)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
