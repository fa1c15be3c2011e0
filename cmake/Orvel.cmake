# Project-wide conventions for the targets of this tree.

if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(ORVEL_TARGET_WINDOWS ON)
else()
  set(ORVEL_TARGET_WINDOWS OFF)
endif()

# Warnings and language settings for the project's own targets (not for
# third-party sources compiled in the build).
function(orvel_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(ORVEL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # The floating-point rules of the DSP code depend on strict IEEE semantics.
  target_compile_options(${target} PRIVATE -fno-fast-math -ffp-contract=off)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# orvel_library(name SOURCES ... [DEPS ...])
function(orvel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  orvel_target_defaults(${name})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# The audio path's libraries: optimised at -O3 in every configuration but
# Debug (the engine's benchmark runs faster at -O3 than at RelWithDebInfo's
# -O2), for the Windows DLL and the Linux module alike.
function(orvel_audio_path target)
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O3>)
endfunction()
