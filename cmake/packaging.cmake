# The Debian package, built with `cpack -G DEB` in a build tree: the "debian" install set of
# cmake/install.cmake below /usr, so the tree's own install settings (a user install into $HOME,
# say) never reach the package.
if(WIN32)
  return()
endif()

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "seqsynth")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The seqsynth developers")
set(CPACK_PACKAGE_CONTACT "seqsynth maintainers <seqsynth@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Sequencer synthesizer plug-in (VST 2, VST 3, LV2, CLAP) and render tool")
# One string: a CMake list here would reach the control file joined by ";".
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "seqsynth is a monophonic sequencer synthesizer: two oscillators play ten-step\n"
    "note sequences, and a third sequence picks the operator that combines them.\n"
    "It comes as a VST 2 plug-in (/usr/lib/vst), a VST 3 bundle (/usr/lib/vst3), an\n"
    "LV2 bundle (/usr/lib/lv2) and a CLAP plug-in (/usr/lib/clap) for Linux hosts\n"
    "such as Ardour, Bitwig Studio, REAPER and Qtractor.\n"
    "seqsynth-render loads any Linux VST 2 plug-in to show its parameters, render\n"
    "it to WAV, benchmark it or open its editor.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")

# Only the fixed-layout set, installed below the packaging prefix.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};debian;/")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The editor's "File..." asks the desktop's dialog program for a wave file.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "zenity | kdialog")
include(CPack)
