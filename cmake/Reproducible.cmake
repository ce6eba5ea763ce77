# Builds of one commit in different folders at different times give the same bytes.
#
# TORVA_SOURCE_DATE_EPOCH: the time the packages give every file they hold, from the
# environment's SOURCE_DATE_EPOCH (scripts/release sets it to the commit's time), else the
# commit's time when the source is a git checkout; empty when neither is known.
set(TORVA_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
if(TORVA_SOURCE_DATE_EPOCH STREQUAL "" AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
  find_package(Git QUIET)
  if(Git_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE TORVA_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET)
  endif()
endif()

# Paths of the source and build folders leave the objects of the optimised builds that are
# released (__FILE__, debug information); a Debug build keeps them, for the debugger to find
# the sources. The build folder's mapping comes last, so that GCC prefers it where it lies
# inside the source.
set(_released "$<AND:$<COMPILE_LANGUAGE:C,CXX,ASM>,$<NOT:$<CONFIG:Debug>>>")
add_compile_options("$<${_released}:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>"
                    "$<${_released}:-ffile-prefix-map=${CMAKE_BINARY_DIR}=build>")

if(WIN32)
  # The PE header's time stamp is otherwise the time of linking.
  add_link_options(LINKER:--no-insert-timestamp)
endif()

# TORVA_AT_SOURCE_DATE: a command prefix that runs a packing tool with SOURCE_DATE_EPOCH set,
# which `cmake -E tar` and cpack take for every time they write.
set(TORVA_AT_SOURCE_DATE)
if(NOT TORVA_SOURCE_DATE_EPOCH STREQUAL "")
  set(TORVA_AT_SOURCE_DATE ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${TORVA_SOURCE_DATE_EPOCH})
endif()
