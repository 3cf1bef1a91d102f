# The example pictures of the gallery are not read from the embedded page: the
# page asks the path plug-in for "../public/skills/<file>" in the resource
# folder (the program's own folder), where each ".." is a folder "_up_". So they
# lie at <program folder>/_up_/public/skills/, with their reduced copies in
# "thumbs", both in the build tree and in the install.
file(GLOB VELMORA_EXAMPLE_PICTURES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/public/skills/*.jpg)
file(GLOB VELMORA_EXAMPLE_THUMBNAILS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/public/skills/thumbs/*.jpg)
set(VELMORA_RESOURCE_SKILLS _up_/public/skills)

set(velmora_copied_pictures)
foreach(picture IN LISTS VELMORA_EXAMPLE_PICTURES VELMORA_EXAMPLE_THUMBNAILS)
  file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR}/public/skills ${picture})
  set(copy ${CMAKE_BINARY_DIR}/${VELMORA_RESOURCE_SKILLS}/${name})
  add_custom_command(OUTPUT ${copy}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${picture} ${copy}
    DEPENDS ${picture} VERBATIM)
  list(APPEND velmora_copied_pictures ${copy})
endforeach()
add_custom_target(velmora_example_pictures ALL DEPENDS ${velmora_copied_pictures})
add_dependencies(velmora velmora_example_pictures)

# Installed as <prefix>/lib/velmora/velmora with its resources beside it and a
# link in <prefix>/bin (the resource folder follows the link to the program).
include(GNUInstallDirs)
set(VELMORA_INSTALL_PROGRAM_DIR ${CMAKE_INSTALL_LIBDIR}/velmora)
install(TARGETS velmora RUNTIME DESTINATION ${VELMORA_INSTALL_PROGRAM_DIR})
install(FILES ${VELMORA_EXAMPLE_PICTURES} DESTINATION ${VELMORA_INSTALL_PROGRAM_DIR}/${VELMORA_RESOURCE_SKILLS})
install(FILES ${VELMORA_EXAMPLE_THUMBNAILS} DESTINATION ${VELMORA_INSTALL_PROGRAM_DIR}/${VELMORA_RESOURCE_SKILLS}/thumbs)
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(CREATE_LINK \"../${VELMORA_INSTALL_PROGRAM_DIR}/velmora\"
       \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/velmora\" SYMBOLIC)
")
