# Header-only libraries of the build machine (CLI11, nlohmann/json) are copied into the build
# tree and used from there, one directory each, so that a cross build (mingw-w64) takes them
# from the host's /usr/include without taking the host's C library headers with them.
#
# torva_host_headers(TARGET HEADER): an interface target whose include directory holds the
# directory of HEADER (for example CLI/CLI.hpp brings the CLI directory).
function(torva_host_headers target header)
  if(TARGET ${target})
    return()
  endif()
  get_filename_component(_subdir ${header} DIRECTORY)
  find_path(TORVA_${target}_INCLUDE_DIR ${header} NO_CMAKE_FIND_ROOT_PATH REQUIRED
            DOC "Directory holding ${header}")
  set(_copy ${CMAKE_BINARY_DIR}/host-headers/${target})
  file(COPY ${TORVA_${target}_INCLUDE_DIR}/${_subdir} DESTINATION ${_copy})
  add_library(${target} INTERFACE)
  target_include_directories(${target} SYSTEM INTERFACE ${_copy})
endfunction()
