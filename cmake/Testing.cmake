# GoogleTest compiled from Debian's sources for the target being built, and the
# helper that registers a test executable. Windows test executables run under
# Wine through CMAKE_CROSSCOMPILING_EMULATOR (cmake/wine-run.sh).

set(ORVEL_GTEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest source tree")
if(NOT EXISTS "${ORVEL_GTEST_SOURCE}/CMakeLists.txt")
  message(FATAL_ERROR "GoogleTest sources not found in ${ORVEL_GTEST_SOURCE}: run scripts/setup")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory("${ORVEL_GTEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)

if(ORVEL_TARGET_WINDOWS AND CMAKE_CROSSCOMPILING)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      "${PROJECT_SOURCE_DIR}/cmake/wine-run.sh;${CMAKE_BINARY_DIR}/wineprefix")
endif()

# orvel_test(name SOURCES ... DEPS ... [DISPLAY])
# DISPLAY: the test opens windows or a GPU device; under Wine it gets a private
# Xvfb display when none is set. All Wine programs share one wineserver, whose
# desktop needs that display: such tests run alone (RUN_SERIAL).
function(orvel_test name)
  cmake_parse_arguments(ARG "DISPLAY" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  orvel_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  if(ARG_DISPLAY)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "ORVEL_TEST_DISPLAY=1" RUN_SERIAL TRUE)
  endif()
endfunction()
