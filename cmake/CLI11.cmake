# CLI11, header-only, reads torva-update's command line. Its headers are copied into the
# build tree and used from there, so that a cross build (mingw-w64) takes CLI11 from the
# host's /usr/include without taking the host's C library headers with it.
if(NOT TARGET torva_cli11)
  find_path(TORVA_CLI11_INCLUDE_DIR CLI/CLI.hpp NO_CMAKE_FIND_ROOT_PATH REQUIRED
            DOC "Directory holding CLI11's CLI/CLI.hpp (Debian: libcli11-dev)")
  file(COPY ${TORVA_CLI11_INCLUDE_DIR}/CLI DESTINATION ${CMAKE_BINARY_DIR}/cli11)
  add_library(torva_cli11 INTERFACE)
  target_include_directories(torva_cli11 SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/cli11)
endif()
