# Debian package: seqsynth.so into /usr/lib/vst, seqsynth-render into /usr/bin.
# Included at the end of the top-level CMakeLists.txt; build with `cpack -G DEB` in the build tree.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "seqsynth")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "seqsynth")
set(CPACK_PACKAGE_CONTACT "seqsynth maintainers <seqsynth@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Monophonic sequencer synthesizer as a Linux VST 2 plug-in, with a command-line host")
set(CPACK_PACKAGE_DESCRIPTION
    "seqsynth.so is a VST 2 plug-in for Linux hosts such as Ardour, installed into /usr/lib/vst.\n"
    "seqsynth-render loads any Linux VST 2 plug-in to show its parameters, render it to WAV,\n"
    "benchmark it or open its editor.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
if(IS_ABSOLUTE "${SEQSYNTH_VST_DIR}")
  message(WARNING "SEQSYNTH_VST_DIR is absolute (${SEQSYNTH_VST_DIR}); the package needs a relative "
                  "one such as lib/vst")
endif()
include(CPack)
