# GoogleTest for a cross build: Debian's googletest package ships the sources, built here
# with the cross compiler into the GTest:: targets that find_package gives a native build.
# They are third-party code, so they are built without this project's warning options.
set(TORVA_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
if(NOT EXISTS ${TORVA_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${TORVA_GOOGLETEST_SOURCE} "
                      "(Debian package googletest)")
endif()
get_directory_property(_options COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${TORVA_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${_options}")
