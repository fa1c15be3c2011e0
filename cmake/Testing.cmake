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

# Every test has a time limit, so that a hang fails fast instead of using up
# the run's time. Test executables take the longer one (sanitizer builds are
# slow); single program runs take the shorter one.
set(ORVEL_TEST_TIMEOUT 300 CACHE STRING "Time limit of a test executable, in seconds")
set(ORVEL_RUN_TIMEOUT 60 CACHE STRING "Time limit of a single program run, in seconds")

# orvel_test_limits(TIMEOUT seconds NAMES name...): the time limit of tests
# added with add_test.
function(orvel_test_limits)
  cmake_parse_arguments(ARG "" "TIMEOUT" "NAMES" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT ${ORVEL_RUN_TIMEOUT})
  endif()
  set_tests_properties(${ARG_NAMES} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()

# The ThreadSanitizer set: the lock-free pieces, the engine's background lines,
# the COM layer and the editor host's threads. Its tests carry the label
# "tsan", by which the native-tsan test preset picks them; in that build every
# one of them must exist (orvel_check_test_sets).
set(ORVEL_TSAN_TESTS orvel-utils-tests orvel-core-tests brindamor-engine-tests orvel-vst3-shim-tests
                     orvel-imgui-tests orvel-canvas-tests orvel-gui-tests)

# orvel_test(name SOURCES ... DEPS ... [DISPLAY])
# DISPLAY: the test opens windows or a GPU device. Under Wine every program runs
# on the Wine session's one Xvfb display (cmake/wine-session.sh); such tests
# run alone (RUN_SERIAL) so that no other window takes focus or input.
function(orvel_test name)
  cmake_parse_arguments(ARG "DISPLAY" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  orvel_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ORVEL_TEST_TIMEOUT})
  if(ARG_DISPLAY)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
  if(name IN_LIST ORVEL_TSAN_TESTS)
    set_property(TEST ${name} APPEND PROPERTY LABELS tsan)
    set_property(GLOBAL APPEND PROPERTY ORVEL_TSAN_TESTS_ADDED ${name})
  endif()
endfunction()

# Stops the configuration when a named set would run empty: in the
# ThreadSanitizer build, a test of ORVEL_TSAN_TESTS that no orvel_test added.
# Called once every test is added.
function(orvel_check_test_sets)
  if(NOT ORVEL_SANITIZE_THREAD)
    return()
  endif()
  get_property(added GLOBAL PROPERTY ORVEL_TSAN_TESTS_ADDED)
  foreach(name IN LISTS ORVEL_TSAN_TESTS)
    if(NOT name IN_LIST added)
      message(FATAL_ERROR "The ThreadSanitizer test set names ${name}, but no such test is added")
    endif()
  endforeach()
endfunction()

# orvel_teardown_tests(PREFIX BUNDLE OUT_VAR RUN_HOST...): the host's teardown
# replay of a bundle's editor, one test per way of tearing down and the normal
# one 20 times in one process (tests PREFIX-teardown-<variant>, listed in
# OUT_VAR). The editor opens and draws, then everything goes at once from the
# host window's WM_CLOSE and the module is freed, as a DAW closing a project
# does; the render thread must have been seen while drawing for its absence
# afterwards to count. RUN_HOST runs orvel-host through expect_run.cmake.
function(orvel_teardown_tests prefix bundle out_var)
  set(tests)
  foreach(variant normal no-removed instance-first frame-in-flight no-exit-dll repeat)
    if(variant STREQUAL "repeat")
      set(args "--repeat|20")
      set(passed "normal passed 20 of 20")
    else()
      set(args "--variant|${variant}")
      set(passed "${variant} passed 1 of 1")
    endif()
    add_test(NAME ${prefix}-teardown-${variant}
      COMMAND ${ARGN} "-DARGS=teardown|${bundle}|${args}" -DEXIT_CODE=0
              "-DSTDOUT=render threads [1-9][0-9]* while drawing, 0 once closed, 0 after.*teardown: ${passed}"
              -P "${PROJECT_SOURCE_DIR}/tools/orvel-host/tests/expect_run.cmake")
    list(APPEND tests ${prefix}-teardown-${variant})
  endforeach()
  set(${out_var} ${tests} PARENT_SCOPE)
endfunction()
