# A cross build runs some programs on the build machine: the payload generator at build time,
# and on Windows the emulator and the end-to-end driver in the tests. They come from a build of
# this same source tree for the build machine, made as a step of the cross build.
include(ExternalProject)

set(TORVA_HOST_DIR ${CMAKE_BINARY_DIR}/host)
set(TORVA_PAYLOAD_GEN ${TORVA_HOST_DIR}/tools/torva_payload_gen)
set(TORVA_HOST_EMULATOR ${TORVA_HOST_DIR}/emulator/torva-device-emu)
set(TORVA_HOST_WINE_DRIVER ${TORVA_HOST_DIR}/tests/wine/wine_end_to_end_test)
set(_host_programs ${TORVA_PAYLOAD_GEN})
set(_host_targets torva_payload_gen)
# The emulator and the driver serve the tests under Wine; a release or an arm64 build, whose
# tests run their own programs, builds the generator alone.
if(TORVA_BUILD_TESTS AND WIN32)
  list(APPEND _host_programs ${TORVA_HOST_EMULATOR} ${TORVA_HOST_WINE_DRIVER})
  list(APPEND _host_targets torva-device-emu wine_end_to_end_test)
endif()
set(_host_version)
if(DEFINED TORVA_MCU_VERSION)
  set(_host_version -DTORVA_MCU_VERSION:STRING=${TORVA_MCU_VERSION})
endif()

ExternalProject_Add(torva_host_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${TORVA_HOST_DIR}
  CMAKE_GENERATOR ${CMAKE_GENERATOR}
  CMAKE_CACHE_ARGS
    -DTORVA_HOST_TOOLS_ONLY:BOOL=ON
    -DCMAKE_BUILD_TYPE:STRING=Debug
    -DTORVA_WERROR:BOOL=${TORVA_WERROR}
    -DTORVA_BUILD_GUI:BOOL=OFF
    -DTORVA_BUILD_TESTS:BOOL=OFF
    -DTORVA_BUILD_BENCHMARKS:BOOL=OFF
    # The emulator checks what it is served against the package it carries itself.
    -DTORVA_MCU_IMAGE_FILE:FILEPATH=${TORVA_MCU_IMAGE_FILE}
    -DTORVA_MCU_CHECKSUM_FILE:FILEPATH=${TORVA_MCU_CHECKSUM_FILE}
    -DTORVA_OTA_PACKAGE_FILE:FILEPATH=${TORVA_OTA_PACKAGE_FILE}
    ${_host_version}
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target ${_host_targets}
  INSTALL_COMMAND ""
  # The host build follows every change of the sources; Ninja makes that cheap.
  BUILD_ALWAYS TRUE
  BUILD_BYPRODUCTS ${_host_programs})
