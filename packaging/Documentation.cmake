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

# Each package (named as its program, packaging/CMakeLists.txt) carries its program's manual
# page and, as Debian asks of every package, the copyright and the changelog in its own folder.
torva_compressed_document(debian/changelog.in changelog)
foreach(program ${_packages})
  torva_compressed_document(man/${program}.1.in ${program}.1)
  install(FILES ${_doc_dir}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT ${program})
  install(FILES ${_doc_dir}/changelog.gz debian/copyright
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${program} COMPONENT ${program})
endforeach()
# The station window's page, in the dialog's package with the program.
if(TARGET torva-station AND TARGET torva-updater)
  torva_compressed_document(man/torva-station.1.in torva-station.1)
  install(FILES ${_doc_dir}/torva-station.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT torva-updater)
endif()

add_custom_target(torva_documentation ALL DEPENDS ${_compressed})
