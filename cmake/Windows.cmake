# Windows builds (mingw-w64 cross build): programs run under Wine, and header-only
# dependencies of the build machine made visible one directory at a time.

# Tests and any other program of this build run through the Wine runner, in a Wine prefix
# that lives in the build tree and nowhere else.
set(TORVA_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(TORVA_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${TORVA_WINE_RUN} @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TORVA_WINE_RUN})

# CLI11 is header-only and the same for every target. The cross build must not see the build
# machine's whole /usr/include (its C library headers would stand in for mingw's), so it gets
# a package of its own that holds CLI11's directory alone.
set(_cli11_headers /usr/include/CLI)
if(EXISTS ${_cli11_headers}/CLI.hpp)
  set(_cli11_package ${CMAKE_BINARY_DIR}/cross-packages/CLI11)
  file(MAKE_DIRECTORY ${_cli11_package}/include)
  file(CREATE_LINK ${_cli11_headers} ${_cli11_package}/include/CLI SYMBOLIC)
  file(WRITE ${_cli11_package}/CLI11Config.cmake
       "if(NOT TARGET CLI11::CLI11)\n"
       "  add_library(CLI11::CLI11 INTERFACE IMPORTED)\n"
       "  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES\n"
       "                        \"\${CMAKE_CURRENT_LIST_DIR}/include\")\n"
       "endif()\n")
  set(_cli11_version /usr/share/cmake/CLI11/CLI11ConfigVersion.cmake)
  if(EXISTS ${_cli11_version})
    configure_file(${_cli11_version} ${_cli11_package}/CLI11ConfigVersion.cmake COPYONLY)
  endif()
  set(CLI11_DIR ${_cli11_package} CACHE PATH "CLI11 for the cross build" FORCE)
endif()

# Programs import system DLLs only: libraries found for the cross build are the static ones.
set(ZLIB_USE_STATIC_LIBS ON)
