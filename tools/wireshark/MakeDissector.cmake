# Writes torva.lua from torva.lua.in with the carried payloads' figures, as the build made
# them: cmake -DTEMPLATE=... -DCHECKSUMS=mcu_page_checksums.bin -DCONSTANTS=PayloadConstants.h
# -DOUTPUT=torva.lua -P MakeDissector.cmake
file(READ ${CHECKSUMS} _hex HEX)
string(LENGTH "${_hex}" _digits)
set(_entries)
math(EXPR _last "${_digits} - 8")
foreach(_at RANGE 0 ${_last} 8)
  # Each entry is a little-endian u32: its bytes in reverse make the hexadecimal number.
  set(_word "")
  foreach(_byte 6 4 2 0)
    math(EXPR _pos "${_at} + ${_byte}")
    string(SUBSTRING "${_hex}" ${_pos} 2 _pair)
    string(APPEND _word "${_pair}")
  endforeach()
  list(APPEND _entries "0x${_word}")
endforeach()
list(JOIN _entries ", " TORVA_PAGE_CHECKSUMS)

file(READ ${CONSTANTS} _constants)
string(REGEX MATCH "kOtaPackageLength = ([0-9]+)" _ "${_constants}")
set(TORVA_PACKAGE_LENGTH ${CMAKE_MATCH_1})
string(REGEX MATCH "kOtaVersionWord = (0x[0-9A-Fa-f]+)" _ "${_constants}")
set(TORVA_PACKAGE_VERSION ${CMAKE_MATCH_1})
if(NOT TORVA_PACKAGE_LENGTH OR NOT TORVA_PACKAGE_VERSION)
  message(FATAL_ERROR "${CONSTANTS} names no package length or version")
endif()
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
