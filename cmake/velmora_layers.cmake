# Each library shows the code that links it only its own folder. Its include
# root is a folder of the build tree holding one link, named as the code
# includes it ("shell", "commands/picture"), to the library's source folder:
# a header of a layer the library does not link is not found, so a wrong
# include fails to build instead of holding by discipline alone.
#
#   velmora_include_root(<target> <folder, relative to the source tree> <include name>)
function(velmora_include_root target folder name)
  set(root ${CMAKE_BINARY_DIR}/include-roots/${target})
  get_filename_component(parent ${root}/${name} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${root}/${name})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${name} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
