# A plug-in module as hosts load it: built into DIRECTORY as NAME, exporting only what the
# version script EXPORTS names, and linked -z nodelete, so that a host's dlclose leaves it mapped
# for what cairo, Xlib or the C++ runtime still point at (caches, handlers, thread-local
# destructors).
#
#   seqsynth_plugin_module(<target> NAME <file name> DIRECTORY <dir> EXPORTS <version script>)
function(seqsynth_plugin_module target)
  cmake_parse_arguments(arg "" "NAME;DIRECTORY;EXPORTS" "" ${ARGN})
  get_filename_component(suffix ${arg_NAME} LAST_EXT)
  get_filename_component(stem ${arg_NAME} NAME_WLE)
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${stem} SUFFIX ${suffix}
    LIBRARY_OUTPUT_DIRECTORY ${arg_DIRECTORY})
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${arg_EXPORTS} -Wl,--no-undefined -Wl,-z,nodelete)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${arg_EXPORTS})
endfunction()
