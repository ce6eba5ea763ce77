# The build's payload option check run on its own, as a configure runs it. Inputs: MODULE
# (cmake/TorvaPayloadOptions.cmake) and the TORVA_* payload variables under test.
include(${MODULE})
torva_payload_generator_arguments(_args _files)
message(STATUS "generator arguments: ${_args}")
