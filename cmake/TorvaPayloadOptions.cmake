# The payload options of a build. Without release files the build carries the generator's
# stand-ins (TORVA_MCU_VERSION may still set their M version). Release files come as a set of
# three, TORVA_MCU_IMAGE_FILE, TORVA_MCU_CHECKSUM_FILE and TORVA_OTA_PACKAGE_FILE, together
# with TORVA_MCU_VERSION, the M version of that image: it sets the update threshold and the
# file version text, so it has no default. The generator checks the version's value and the
# files' contents; this checks what it can only check here, before the build starts.
#
# torva_payload_generator_arguments(OUT_ARGS OUT_FILES): OUT_ARGS gets the generator's
# arguments after its output directory, OUT_FILES the release files (empty for stand-ins).
function(torva_payload_generator_arguments out_args out_files)
  set(_files ${TORVA_MCU_IMAGE_FILE} ${TORVA_MCU_CHECKSUM_FILE} ${TORVA_OTA_PACKAGE_FILE})
  list(LENGTH _files _count)
  if(_count EQUAL 0)
    message(STATUS "Payloads: deterministic stand-ins")
    set(${out_args} ${TORVA_MCU_VERSION} PARENT_SCOPE)
    set(${out_files} "" PARENT_SCOPE)
    return()
  endif()
  if(NOT _count EQUAL 3)
    message(FATAL_ERROR "Release payloads come as a set: give all three of TORVA_MCU_IMAGE_FILE, "
                        "TORVA_MCU_CHECKSUM_FILE and TORVA_OTA_PACKAGE_FILE, or none of them "
                        "for the stand-ins")
  endif()
  foreach(_file ${_files})
    if(NOT EXISTS ${_file} OR IS_DIRECTORY ${_file})
      message(FATAL_ERROR "Release payload file '${_file}' does not exist")
    endif()
  endforeach()
  if("${TORVA_MCU_VERSION}" STREQUAL "")
    message(FATAL_ERROR "Release payloads need TORVA_MCU_VERSION, the M version of the image "
                        "(for example -DTORVA_MCU_VERSION=0x0115): it sets the update "
                        "threshold and the file version text, so it has no default")
  endif()
  message(STATUS "Payloads: release files ${_files}, M version ${TORVA_MCU_VERSION}")
  set(${out_args} ${TORVA_MCU_VERSION} ${_files} PARENT_SCOPE)
  set(${out_files} ${_files} PARENT_SCOPE)
endfunction()
