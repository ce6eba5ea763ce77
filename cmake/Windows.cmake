# Windows builds (mingw-w64 cross build): programs run under Wine.

# Tests and any other program of this build run through the Wine runner, in a Wine prefix
# that lives in the build tree and nowhere else.
set(TORVA_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(TORVA_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${TORVA_WINE_RUN} @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TORVA_WINE_RUN})

# Programs import system DLLs only: libraries found for the cross build are the static ones.
set(ZLIB_USE_STATIC_LIBS ON)
