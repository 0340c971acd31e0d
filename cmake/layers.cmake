# Include roots per layer: a target sees the headers of its own layer and of the targets it
# links, nothing else, so an include across the dependency graph fails to compile.
#
#   seqsynth_layer_includes(TARGET <target> LAYER <dir> [PRIVATE])
#
# <dir> is a folder of the source tree such as engine, editor/gui or plugin/vst2. Headers are
# named from the tree's top ("engine/synth.h"); the root handed to the compiler holds a link to
# <dir> alone, at the same relative place.
function(seqsynth_layer_includes)
  cmake_parse_arguments(arg "PRIVATE" "TARGET;LAYER" "" ${ARGN})
  string(REPLACE "/" "_" root_name "${arg_LAYER}")
  set(root ${CMAKE_BINARY_DIR}/include-roots/${root_name})
  set(link ${root}/${arg_LAYER})
  if(NOT EXISTS ${link})
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${arg_LAYER} ${link} SYMBOLIC)
  endif()
  if(arg_PRIVATE)
    target_include_directories(${arg_TARGET} PRIVATE ${root})
  else()
    get_target_property(type ${arg_TARGET} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      target_include_directories(${arg_TARGET} INTERFACE ${root})
    else()
      target_include_directories(${arg_TARGET} PUBLIC ${root})
    endif()
  endif()
endfunction()
