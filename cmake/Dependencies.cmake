# Third-party code comes only from Debian's packages.

# fmt: header-only from Debian's libfmt-dev, for both targets. The headers are
# staged alone so that a cross build never sees the host's /usr/include.
set(ORVEL_FMT_INCLUDE_SOURCE "/usr/include/fmt" CACHE PATH "Directory holding fmt's headers")
if(NOT EXISTS "${ORVEL_FMT_INCLUDE_SOURCE}/format.h")
  message(FATAL_ERROR "fmt headers not found in ${ORVEL_FMT_INCLUDE_SOURCE}: run scripts/setup")
endif()
set(ORVEL_FMT_STAGE "${CMAKE_BINARY_DIR}/third_party/include")
file(MAKE_DIRECTORY "${ORVEL_FMT_STAGE}")
file(CREATE_LINK "${ORVEL_FMT_INCLUDE_SOURCE}" "${ORVEL_FMT_STAGE}/fmt" SYMBOLIC)
add_library(orvel-fmt INTERFACE)
target_include_directories(orvel-fmt SYSTEM INTERFACE "${ORVEL_FMT_STAGE}")
target_compile_definitions(orvel-fmt INTERFACE FMT_HEADER_ONLY=1)

# stb: Debian's libstb-dev, used header-only (the implementation of each
# header is compiled in one source file of its user), staged like fmt.
set(ORVEL_STB_INCLUDE_SOURCE "/usr/include/stb" CACHE PATH "Directory holding stb's headers")
if(NOT EXISTS "${ORVEL_STB_INCLUDE_SOURCE}/stb_image_write.h")
  message(FATAL_ERROR "stb headers not found in ${ORVEL_STB_INCLUDE_SOURCE}: run scripts/setup")
endif()
set(ORVEL_STB_STAGE "${CMAKE_BINARY_DIR}/third_party/stb/include")
file(MAKE_DIRECTORY "${ORVEL_STB_STAGE}")
file(CREATE_LINK "${ORVEL_STB_INCLUDE_SOURCE}" "${ORVEL_STB_STAGE}/stb" SYMBOLIC)
add_library(orvel-stb INTERFACE)
target_include_directories(orvel-stb SYSTEM INTERFACE "${ORVEL_STB_STAGE}")

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

# Vulkan: Debian's libvulkan-dev headers only, declarations without prototypes
# (the loader is opened at run time), staged like fmt for the cross build.
set(ORVEL_VULKAN_INCLUDE_SOURCE "/usr/include" CACHE PATH "Directory holding vulkan/ and vk_video/")
if(NOT EXISTS "${ORVEL_VULKAN_INCLUDE_SOURCE}/vulkan/vulkan_core.h")
  message(FATAL_ERROR "Vulkan headers not found in ${ORVEL_VULKAN_INCLUDE_SOURCE}/vulkan: run scripts/setup")
endif()
set(ORVEL_VULKAN_STAGE "${CMAKE_BINARY_DIR}/third_party/vulkan/include")
file(MAKE_DIRECTORY "${ORVEL_VULKAN_STAGE}")
foreach(dir vulkan vk_video)
  file(CREATE_LINK "${ORVEL_VULKAN_INCLUDE_SOURCE}/${dir}" "${ORVEL_VULKAN_STAGE}/${dir}" SYMBOLIC)
endforeach()
add_library(orvel-vulkan-headers INTERFACE)
target_include_directories(orvel-vulkan-headers SYSTEM INTERFACE "${ORVEL_VULKAN_STAGE}")
target_compile_definitions(orvel-vulkan-headers INTERFACE VK_NO_PROTOTYPES)

# glslangValidator (glslang-tools) compiles the GLSL shaders to SPIR-V at
# build time.
find_program(ORVEL_GLSLANG glslangValidator)
if(NOT ORVEL_GLSLANG)
  message(FATAL_ERROR "glslangValidator not found: run scripts/setup")
endif()

# orvel_spirv(OUT_VAR NAME name SOURCE file): a C++ header holding the SPIR-V
# words of the shader as `const uint32_t name[]`, generated into the current
# binary directory; OUT_VAR receives its path.
function(orvel_spirv out_var)
  cmake_parse_arguments(ARG "" "NAME;SOURCE" "" ${ARGN})
  get_filename_component(source "${ARG_SOURCE}" ABSOLUTE)
  set(output "${CMAKE_CURRENT_BINARY_DIR}/spirv/${ARG_NAME}.h")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/spirv"
    COMMAND "${ORVEL_GLSLANG}" -V --target-env vulkan1.0 --vn "${ARG_NAME}" -o "${output}" "${source}"
    DEPENDS "${source}"
    COMMENT "SPIR-V ${ARG_NAME}"
    VERBATIM)
  set(${out_var} "${output}" PARENT_SCOPE)
endfunction()

# orvel_embed_bytes(OUT_VAR SOURCE file NAMESPACE ns FUNCTION name): a C++
# source, generated into the current binary directory at build time, whose
# `std::span<const std::uint8_t> ns::name() noexcept` answers the file's
# bytes; OUT_VAR receives its path.
function(orvel_embed_bytes out_var)
  cmake_parse_arguments(ARG "" "SOURCE;NAMESPACE;FUNCTION" "" ${ARGN})
  get_filename_component(source "${ARG_SOURCE}" ABSOLUTE)
  set(output "${CMAKE_CURRENT_BINARY_DIR}/embedded/${ARG_FUNCTION}.cpp")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/embedded"
    COMMAND "${CMAKE_COMMAND}" -DINPUT=${source} -DOUTPUT=${output} -DNAMESPACE=${ARG_NAMESPACE}
            -DFUNCTION=${ARG_FUNCTION} -P "${PROJECT_SOURCE_DIR}/cmake/embed_bytes.cmake"
    DEPENDS "${source}" "${PROJECT_SOURCE_DIR}/cmake/embed_bytes.cmake"
    COMMENT "Embedding ${ARG_SOURCE}"
    VERBATIM)
  set(${out_var} "${output}" PARENT_SCOPE)
endfunction()

# Roboto from Debian's fonts-roboto-unhinted: the faces are embedded into the
# build from the installed files (never committed).
set(ORVEL_ROBOTO_DIR "/usr/share/fonts/truetype/roboto/unhinted" CACHE PATH "Directory holding the Roboto faces")
if(NOT EXISTS "${ORVEL_ROBOTO_DIR}/RobotoCondensed-Regular.ttf")
  message(FATAL_ERROR "Roboto fonts not found in ${ORVEL_ROBOTO_DIR} (fonts-roboto-unhinted): run scripts/setup")
endif()

# Dear ImGui 1.90.1: Debian 13's source package, fetched and unpacked by
# scripts/setup (never committed). Compiled by orvel/imgui with the
# framework's own configuration.
set(ORVEL_IMGUI_SOURCE "${PROJECT_SOURCE_DIR}/build/.deps/imgui" CACHE PATH "Unpacked Dear ImGui source tree")
if(NOT EXISTS "${ORVEL_IMGUI_SOURCE}/imgui.cpp" OR NOT EXISTS "${ORVEL_IMGUI_SOURCE}/.orvel-version")
  message(FATAL_ERROR "Dear ImGui sources not found in ${ORVEL_IMGUI_SOURCE}: run scripts/setup")
endif()
