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

# torva_program_resources(TARGET DESCRIPTION ASSEMBLY [MANIFEST_PART FILE]): gives the program
# TARGET a version record that Explorer's properties and the installer show, with the
# project's version (VersionInfo.rc.in), and its manifest (Program.manifest.in) under the
# assembly name Zorvik.TorvaLx2.ASSEMBLY; FILE holds what a program adds to the manifest.
# Both are written into the build tree under names no source file has, so the resource
# compiler cannot take an unconfigured copy from the include path instead.
function(torva_program_resources target description assembly)
  cmake_parse_arguments(PARSE_ARGV 3 _arg "" "MANIFEST_PART" "")
  set(TORVA_RC_TARGET ${target})
  set(TORVA_RC_FILE ${target}.exe)
  set(TORVA_RC_DESCRIPTION ${description})
  set(TORVA_MANIFEST_ASSEMBLY ${assembly})
  set(TORVA_MANIFEST_DIALOG "")
  if(_arg_MANIFEST_PART)
    file(READ ${_arg_MANIFEST_PART} TORVA_MANIFEST_DIALOG)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_arg_MANIFEST_PART})
  endif()
  set(TORVA_RC_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}-generated.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/Program.manifest.in ${TORVA_RC_MANIFEST} @ONLY)
  set(_rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/VersionInfo.rc.in ${_rc} @ONLY)
  set_source_files_properties(${_rc} PROPERTIES OBJECT_DEPENDS ${TORVA_RC_MANIFEST})
  target_sources(${target} PRIVATE ${_rc})
endfunction()
