# Read after project() in the Windows cross build (set by mingw-w64.cmake): what the Linux build
# takes from the system and Debian has no mingw package for.

# GoogleTest from Debian's source package, built with the cross compiler. The config file below
# lets the top level's find_package(GTest) find these targets.
if(NOT DEFINED SEQSYNTH_TESTS OR SEQSYNTH_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(lib gtest gtest_main gmock gmock_main)
    # Its sources are not ours to hold to our warning flags.
    target_compile_options(${lib} PRIVATE -w)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
  set(config_dir ${CMAKE_BINARY_DIR}/gtest-config)
  file(WRITE ${config_dir}/GTestConfig.cmake
       "# GTest targets are defined by the build itself (cmake/windows-build.cmake).\n")
  set(GTest_DIR ${config_dir} CACHE PATH "" FORCE)
endif()

# CLI11 and nlohmann-json are header-only: the host takes Debian's headers through a folder of
# links, so that /usr/include itself (glibc's headers) stays off the cross compiler's path.
set(header_dir ${CMAKE_BINARY_DIR}/header-libraries)
file(MAKE_DIRECTORY ${header_dir})
foreach(dir CLI nlohmann)
  if(EXISTS /usr/include/${dir} AND NOT EXISTS ${header_dir}/${dir})
    file(CREATE_LINK /usr/include/${dir} ${header_dir}/${dir} SYMBOLIC)
  endif()
endforeach()
add_library(seqsynth_header_libraries INTERFACE)
target_include_directories(seqsynth_header_libraries SYSTEM INTERFACE ${header_dir})
