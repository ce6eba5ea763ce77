# Manual pages and the Debian package's own documents (copyright, changelog). Debian wants
# both compressed with gzip -9n (no name or time stamp inside, so builds are reproducible).
find_program(TORVA_GZIP gzip REQUIRED)
set(_doc_dir ${CMAKE_CURRENT_BINARY_DIR}/doc)
set(_compressed)

# Configures `source` (a .in file, @PROJECT_VERSION@ and the release date filled in) into `name` and compresses it.
function(torva_compressed_document source name)
  configure_file(${source} ${_doc_dir}/${name} @ONLY)
  add_custom_command(OUTPUT ${_doc_dir}/${name}.gz
                     COMMAND ${TORVA_GZIP} -9nkf ${_doc_dir}/${name}
                     DEPENDS ${_doc_dir}/${name} VERBATIM)
  set(_compressed ${_compressed} ${_doc_dir}/${name}.gz PARENT_SCOPE)
endfunction()

foreach(program torva-updater torva-update torva-device-emu)
  if(TARGET ${program})
    torva_compressed_document(man/${program}.1.in ${program}.1)
    install(FILES ${_doc_dir}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()

set(_package_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/torva-lx2-updater)
torva_compressed_document(debian/changelog.in changelog)
install(FILES ${_doc_dir}/changelog.gz debian/copyright DESTINATION ${_package_doc_dir})

add_custom_target(torva_documentation ALL DEPENDS ${_compressed})
