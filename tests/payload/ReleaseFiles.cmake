# Runs the payload generator on release files, and the build's payload option check. Inputs:
# GENERATOR, CARRIED (the payload files the build linked in, used here as good release
# files), WORK (a scratch directory), OPTIONS_MODULE and OPTIONS_CASE (the option check and a
# script that runs it).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(_image ${CARRIED}/mcu_image.bin)
set(_checksums ${CARRIED}/mcu_page_checksums.bin)
set(_package ${CARRIED}/ota_package.bin)

execute_process(COMMAND ${GENERATOR} ${WORK}/good 0x0115 ${_image} ${_checksums} ${_package}
                RESULT_VARIABLE _result ERROR_VARIABLE _error)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "good release files were refused: ${_error}")
endif()
foreach(_file mcu_image.bin mcu_page_checksums.bin ota_package.bin PayloadConstants.h)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${CARRIED}/${_file} ${WORK}/good/${_file}
                  RESULT_VARIABLE _differs)
  if(_differs)
    message(FATAL_ERROR "${_file} from the release files differs from the one linked in")
  endif()
endforeach()

# One byte more than the header's total length, as an over-long download would leave it.
file(COPY_FILE ${_package} ${WORK}/long_package.bin)
file(APPEND ${WORK}/long_package.bin "x")
execute_process(COMMAND ${GENERATOR} ${WORK}/bad 0x0115 ${_image} ${_checksums}
                        ${WORK}/long_package.bin
                RESULT_VARIABLE _result ERROR_VARIABLE _error)
if(_result EQUAL 0)
  message(FATAL_ERROR "a package longer than its header states was accepted")
endif()
if(NOT _error MATCHES "total length of 1854464 bytes but the file has 1854465")
  message(FATAL_ERROR "unclear refusal: ${_error}")
endif()
if(EXISTS ${WORK}/bad)
  message(FATAL_ERROR "a refused package still left payload files behind")
endif()

execute_process(COMMAND ${GENERATOR} ${WORK}/bad 0x10000 ${_image} ${_checksums} ${_package}
                RESULT_VARIABLE _result ERROR_VARIABLE _error)
if(_result EQUAL 0 OR NOT _error MATCHES "M version '0x10000'")
  message(FATAL_ERROR "an M version beyond 16 bits was not refused clearly: ${_error}")
endif()
# Release files without the M version: the generator refuses them, and so does the configure.
execute_process(COMMAND ${GENERATOR} ${WORK}/bad ${_image} ${_checksums} ${_package}
                RESULT_VARIABLE _result ERROR_VARIABLE _error)
if(_result EQUAL 0 OR NOT _error MATCHES "release files come with the M version")
  message(FATAL_ERROR "release files without an M version were not refused clearly: ${_error}")
endif()
set(_release_options -DTORVA_MCU_IMAGE_FILE=${_image} -DTORVA_MCU_CHECKSUM_FILE=${_checksums}
                     -DTORVA_OTA_PACKAGE_FILE=${_package} -DMODULE=${OPTIONS_MODULE})
execute_process(COMMAND ${CMAKE_COMMAND} ${_release_options} -P ${OPTIONS_CASE}
                RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _error)
if(_result EQUAL 0 OR NOT _error MATCHES "Release payloads need TORVA_MCU_VERSION")
  message(FATAL_ERROR "the configure took release files without an M version: ${_output}${_error}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} ${_release_options} -DTORVA_MCU_VERSION=0x0116
                        -P ${OPTIONS_CASE}
                RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _error)
if(NOT _result EQUAL 0 OR NOT _output MATCHES "arguments: 0x0116;${_image};")
  message(FATAL_ERROR "the configure refused complete release options: ${_output}${_error}")
endif()
message(STATUS "release files: good ones carried unchanged, bad ones refused")
