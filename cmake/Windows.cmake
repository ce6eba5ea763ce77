# Windows builds (mingw-w64 cross build): programs run under Wine.

# torva_wine_runner(OUTPUT PREFIX): writes OUTPUT, a script that runs Windows programs of this
# build under Wine in the Wine prefix PREFIX (wine-run.in).
function(torva_wine_runner output prefix)
  set(TORVA_WINE_PREFIX ${prefix})
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/wine-run.in ${output} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
endfunction()

# Tests and any other program of this build run through the Wine runner, in a Wine prefix
# that lives in the build tree and nowhere else.
set(TORVA_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(TORVA_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
torva_wine_runner(${TORVA_WINE_RUN} ${TORVA_WINE_PREFIX})
set(CMAKE_CROSSCOMPILING_EMULATOR ${TORVA_WINE_RUN})

# Programs import system DLLs only: libraries found for the cross build are the static ones.
set(ZLIB_USE_STATIC_LIBS ON)

# torva_version_resource(TARGET DESCRIPTION): gives the program TARGET a version record that
# Explorer's properties and the installer show, with the project's version (VersionInfo.rc.in).
function(torva_version_resource target description)
  set(TORVA_RC_TARGET ${target})
  set(TORVA_RC_FILE ${target}.exe)
  set(TORVA_RC_DESCRIPTION ${description})
  set(_rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/VersionInfo.rc.in ${_rc} @ONLY)
  target_sources(${target} PRIVATE ${_rc})
endfunction()
