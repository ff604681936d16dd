# Writes a C++ source that holds a file's bytes as an array, with an accessor.
# Usage: cmake -DINPUT=file -DOUTPUT=file.cpp -DNAME=accessorName -P EmbedFile.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")
# Sixteen bytes per line keeps the generated source readable by compilers and people alike.
string(REGEX REPLACE "([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
get_filename_component(inputName "${INPUT}" NAME)
file(WRITE "${OUTPUT}"
"// Generated at build time from ${inputName}; do not edit.\n"
"#include \"resources/Resources.h\"\n\n"
"namespace {\n"
"alignas(8) const unsigned char kData[${size} + 1] = {\n${bytes}0x00};\n"
"} // namespace\n\n"
"namespace resources {\n"
"Resource ${NAME}()\n{\n  return {kData, ${size}};\n}\n"
"} // namespace resources\n")
