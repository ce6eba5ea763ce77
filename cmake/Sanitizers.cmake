if(TORVA_SANITIZE)
  add_compile_options(-fsanitize=${TORVA_SANITIZE} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${TORVA_SANITIZE})
  if(TORVA_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

# libFuzzer's coverage in every library the fuzz targets link; the targets alone link
# libFuzzer's own main (tests/fuzz).
if(TORVA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TORVA_FUZZ needs clang (the fuzz preset uses clang++-14)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
