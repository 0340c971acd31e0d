# `cmake --build BUILD --target uninstall`: removes the files the last `cmake --install` of that
# tree wrote (its install_manifest.txt), then seqsynth's own folders once they hold nothing: the
# LV2 and VST 3 bundles and the doc folder. Folders other programs share (~/.vst, lib/clap) stay.
#   cmake -DMANIFEST=BUILD/install_manifest.txt -P install_uninstall.cmake
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "nothing to uninstall: ${MANIFEST} does not exist (no cmake --install from this tree, "
                      "or it was uninstalled already)")
endif()
file(STRINGS "${MANIFEST}" installed)
set(own_folders "")
foreach(path IN LISTS installed)
  if(EXISTS "${path}" OR IS_SYMLINK "${path}")
    file(REMOVE "${path}")
    message(STATUS "Removed ${path}")
  endif()
  # One test at a time: a failed MATCHES clears what an earlier one in the same if() captured.
  foreach(own IN ITEMS "seqsynth\\.lv2" "seqsynth\\.vst3" "doc/seqsynth")
    if(path MATCHES "^(.*/${own})/")
      list(APPEND own_folders "${CMAKE_MATCH_1}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES own_folders)
foreach(folder IN LISTS own_folders)
  file(GLOB_RECURSE left LIST_DIRECTORIES false "${folder}/*")
  if(IS_DIRECTORY "${folder}" AND NOT left)
    file(REMOVE_RECURSE "${folder}")
    message(STATUS "Removed ${folder}/")
  endif()
endforeach()
# Its names are gone: a second uninstall says so instead of pretending to remove them again.
file(REMOVE "${MANIFEST}")
