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
