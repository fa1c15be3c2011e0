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

# orvel_build_machine_program(NAME name SOURCE_DIR dir): a program the build
# runs on the build machine (the image generators), from the CMake project in
# `dir` whose executable target is `name`. A native build adds `dir` as a
# subdirectory; a cross build configures it as a project of its own with the
# build machine's compiler. The project sees ORVEL_SOURCE_ROOT (the source
# tree), ORVEL_STB_INCLUDE (a directory holding stb/) and ORVEL_WERROR.
# Sets <name>_PROGRAM (the program, for a custom command's COMMAND) and
# <name>_DEPENDS (for its DEPENDS).
function(orvel_build_machine_program)
  cmake_parse_arguments(ARG "" "NAME;SOURCE_DIR" "" ${ARGN})
  if(CMAKE_CROSSCOMPILING)
    include(ExternalProject)
    find_program(ORVEL_HOST_CXX NAMES g++ c++ REQUIRED)
    set(host_args
        -DCMAKE_CXX_COMPILER=${ORVEL_HOST_CXX} -DCMAKE_BUILD_TYPE=Release
        -DORVEL_SOURCE_ROOT=${PROJECT_SOURCE_DIR} -DORVEL_STB_INCLUDE=${ORVEL_STB_STAGE}
        -DORVEL_WERROR=${ORVEL_WERROR}
        --no-warn-unused-cli)  # not every program reads every input
    if(CCACHE_PROGRAM)
      list(APPEND host_args -DCMAKE_CXX_COMPILER_LAUNCHER=${CCACHE_PROGRAM})
    endif()
    set(binary_dir "${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}-host")
    set(program "${binary_dir}/${ARG_NAME}")
    ExternalProject_Add(${ARG_NAME}-host
      SOURCE_DIR "${ARG_SOURCE_DIR}"
      BINARY_DIR "${binary_dir}"
      CMAKE_ARGS ${host_args}
      BUILD_ALWAYS ON
      INSTALL_COMMAND ""
      BUILD_BYPRODUCTS "${program}")
    set(${ARG_NAME}_PROGRAM "${program}" PARENT_SCOPE)
    set(${ARG_NAME}_DEPENDS ${ARG_NAME}-host "${program}" PARENT_SCOPE)
  else()
    set(ORVEL_SOURCE_ROOT "${PROJECT_SOURCE_DIR}")
    set(ORVEL_STB_INCLUDE "${ORVEL_STB_STAGE}")
    add_subdirectory("${ARG_SOURCE_DIR}" "${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}")
    set(${ARG_NAME}_PROGRAM "$<TARGET_FILE:${ARG_NAME}>" PARENT_SCOPE)
    set(${ARG_NAME}_DEPENDS ${ARG_NAME} PARENT_SCOPE)
  endif()
endfunction()
