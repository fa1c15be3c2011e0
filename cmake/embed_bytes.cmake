# Turns a file into a C++ source holding its bytes, returned by a function.
# cmake -DINPUT=file -DOUTPUT=source.cpp -DNAMESPACE=ns -DFUNCTION=name -P embed_bytes.cmake
# The function is `std::span<const std::uint8_t> ns::name() noexcept`.
file(READ "${INPUT}" hex HEX)
if(hex STREQUAL "")
  message(FATAL_ERROR "${INPUT} is empty")
endif()
# 16 bytes a line, then every byte as a literal.
string(REGEX REPLACE "(................................)" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated at build time from ${INPUT}; not part of the source tree.\n"
  "#include <cstdint>\n#include <span>\n\n"
  "namespace {\nalignas(16) const std::uint8_t kBytes[] = {\n${bytes}\n};\n}  // namespace\n\n"
  "namespace ${NAMESPACE} {\nstd::span<const std::uint8_t> ${FUNCTION}() noexcept { return kBytes; }\n}  // namespace ${NAMESPACE}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
