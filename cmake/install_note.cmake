# Part of `cmake --install`: a module installed where its format's hosts do not look is pointed
# out, with the two ways to fix it. Set before it runs: SEQSYNTH_NOTE_FORMAT (CLAP),
# SEQSYNTH_NOTE_DIR (as configured: below the prefix or absolute), SEQSYNTH_NOTE_USER_DIR (the
# folder's name in a home, .clap), SEQSYNTH_NOTE_SYSTEM_DIR and SEQSYNTH_NOTE_VARIABLE (the environment variable that adds
# folders).
set(dir "${SEQSYNTH_NOTE_DIR}")
if(NOT IS_ABSOLUTE "${dir}")
  set(dir "${CMAKE_INSTALL_PREFIX}/${dir}")
endif()
get_filename_component(dir "${dir}" ABSOLUTE)
get_filename_component(name "${dir}" NAME)
set(user_dir "$ENV{HOME}/${SEQSYNTH_NOTE_USER_DIR}")
# Any ~/.clap counts: the install may run for another user, or with sudo.
if(NOT name STREQUAL SEQSYNTH_NOTE_USER_DIR AND NOT dir STREQUAL SEQSYNTH_NOTE_SYSTEM_DIR)
  message(STATUS "Note: ${SEQSYNTH_NOTE_FORMAT} hosts do not look in ${dir}. Add it to "
                 "${SEQSYNTH_NOTE_VARIABLE} (export ${SEQSYNTH_NOTE_VARIABLE}=${dir}), or configure with "
                 "-DSEQSYNTH_${SEQSYNTH_NOTE_FORMAT}_DIR=${SEQSYNTH_NOTE_SYSTEM_DIR} (or ${user_dir} for you alone) "
                 "and install again")
endif()
