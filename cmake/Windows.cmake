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
