# Install rules, in two sets over the same targets:
#   local   what `cmake --install` puts where this tree's settings say (prefix, SEQSYNTH_*_DIR);
#   debian  the Debian package's fixed layout under /usr, whatever those settings are. It is left
#           out of a plain install and is the only set CPack installs (cmake/packaging.cmake).
# A user install:
#   -DCMAKE_INSTALL_PREFIX=$HOME/.local -DSEQSYNTH_VST_DIR=$HOME/.vst
#   -DSEQSYNTH_LV2_DIR=$HOME/.lv2 -DSEQSYNTH_CLAP_DIR=$HOME/.clap -DSEQSYNTH_VST3_DIR=$HOME/.vst3
# `cmake --build BUILD --target uninstall` removes what the last install from BUILD wrote.
include(GNUInstallDirs)
# STRING, not PATH: CMake would turn a relative PATH given with -D into one below the working
# directory, and relative means "below the prefix" here.
set(SEQSYNTH_VST_DIR "lib/vst" CACHE STRING
    "Where seqsynth.so is installed: relative to the prefix, or absolute such as $HOME/.vst")
set(SEQSYNTH_LV2_DIR "lib/lv2" CACHE STRING
    "Where the seqsynth.lv2 bundle is installed: relative to the prefix, or absolute such as $HOME/.lv2")
set(SEQSYNTH_CLAP_DIR "lib/clap" CACHE STRING
    "Where seqsynth.clap is installed: relative to the prefix, or absolute such as $HOME/.clap")
set(SEQSYNTH_VST3_DIR "lib/vst3" CACHE STRING
    "Where the seqsynth.vst3 bundle is installed: relative to the prefix, or absolute such as $HOME/.vst3")

# The file name a module target is built as, for leaving it out of a folder copied whole.
function(seqsynth_module_file_name target out_var)
  set(PREFIX ${CMAKE_SHARED_MODULE_PREFIX})
  set(OUTPUT_NAME ${target})
  set(SUFFIX ${CMAKE_SHARED_MODULE_SUFFIX})
  foreach(part PREFIX OUTPUT_NAME SUFFIX)
    get_target_property(value ${target} ${part})
    if(NOT value MATCHES "-NOTFOUND$")
      set(${part} "${value}")
    endif()
  endforeach()
  set(${out_var} ${PREFIX}${OUTPUT_NAME}${SUFFIX} PARENT_SCOPE)
endfunction()

# One set of rules: component; destinations of the tool, the VST 2 module, the LV2 bundle's
# parent folder, the CLAP module and the licence; the licence's file name there. Further
# arguments go to every rule.
function(seqsynth_install_set component bin_dir vst_dir lv2_dir clap_dir doc_dir license_name)
  set(rule_options COMPONENT ${component} ${ARGN})
  install(TARGETS seqsynth-render RUNTIME DESTINATION ${bin_dir} ${rule_options})
  if(TARGET seqsynth)
    install(TARGETS seqsynth LIBRARY DESTINATION ${vst_dir} ${rule_options})
  endif()
  if(TARGET seqsynth_lv2)
    # The bundle as the build made it (modules, TTL files, presets); the modules that are targets
    # go in as targets, so that a stripping install strips them.
    set(bundle_modules "")
    set(module_excludes "")
    foreach(module seqsynth_lv2_dsp seqsynth_lv2_ui)
      if(TARGET ${module})
        get_target_property(type ${module} TYPE)
        if(type STREQUAL "MODULE_LIBRARY" OR type STREQUAL "SHARED_LIBRARY")
          list(APPEND bundle_modules ${module})
          seqsynth_module_file_name(${module} file_name)
          list(APPEND module_excludes PATTERN ${file_name} EXCLUDE)
        endif()
      endif()
    endforeach()
    install(DIRECTORY ${CMAKE_BINARY_DIR}/seqsynth.lv2 DESTINATION ${lv2_dir} USE_SOURCE_PERMISSIONS
            ${rule_options} ${module_excludes})
    if(bundle_modules)
      install(TARGETS ${bundle_modules} LIBRARY DESTINATION ${lv2_dir}/seqsynth.lv2 ${rule_options})
    endif()
  endif()
  if(TARGET seqsynth_clap)
    install(TARGETS seqsynth_clap LIBRARY DESTINATION ${clap_dir} ${rule_options})
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${doc_dir} RENAME ${license_name}
          ${rule_options})
endfunction()

# The VST 3 bundle below `vst3_dir`: the module in the folder of its architecture. Further
# arguments go to the rule.
function(seqsynth_install_vst3 component vst3_dir)
  if(TARGET seqsynth_vst3)
    if(WIN32)
      set(architecture x86_64-win)
    else()
      set(architecture x86_64-linux)
    endif()
    install(TARGETS seqsynth_vst3 LIBRARY DESTINATION ${vst3_dir}/seqsynth.vst3/Contents/${architecture}
            COMPONENT ${component} ${ARGN})
  endif()
endfunction()

seqsynth_install_vst3(local ${SEQSYNTH_VST3_DIR})
seqsynth_install_vst3(debian lib/vst3 EXCLUDE_FROM_ALL)
seqsynth_install_set(local ${CMAKE_INSTALL_BINDIR} ${SEQSYNTH_VST_DIR} ${SEQSYNTH_LV2_DIR}
                     ${SEQSYNTH_CLAP_DIR} ${CMAKE_INSTALL_DOCDIR} LICENSE)
# Relative destinations throughout: CPack puts them below /usr.
seqsynth_install_set(debian bin lib/vst lib/lv2 lib/clap share/doc/seqsynth copyright
                     EXCLUDE_FROM_ALL)

# Where a format's hosts do not look, the install says so as it happens, and what to do
# (cmake/install_note.cmake). CLAP hosts search ~/.clap, /usr/lib/clap and CLAP_PATH, so the
# default prefix's lib/clap is not among them.
function(seqsynth_note_where_hosts_look format dir user_dir system_dir variable)
  install(CODE "set(SEQSYNTH_NOTE_FORMAT ${format})
set(SEQSYNTH_NOTE_DIR [[${dir}]])
set(SEQSYNTH_NOTE_USER_DIR ${user_dir})
set(SEQSYNTH_NOTE_SYSTEM_DIR ${system_dir})
set(SEQSYNTH_NOTE_VARIABLE ${variable})" COMPONENT local)
  install(SCRIPT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/install_note.cmake COMPONENT local)
endfunction()
if(TARGET seqsynth_clap)
  seqsynth_note_where_hosts_look(CLAP ${SEQSYNTH_CLAP_DIR} .clap /usr/lib/clap CLAP_PATH)
endif()

add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
          -P ${CMAKE_CURRENT_LIST_DIR}/install_uninstall.cmake
  COMMENT "Removing what the last cmake --install from this tree wrote" VERBATIM)
