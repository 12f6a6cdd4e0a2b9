# Script mode: writes OUTPUT, a C++ source holding the bytes of INPUT.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX MATCH "^(.*)::([^:]+)$" _ "${SYMBOL}")
set(namespace ${CMAKE_MATCH_1})
set(variable ${CMAKE_MATCH_2})
file(WRITE ${OUTPUT}
"// Generated from ${INPUT}; do not edit.\n#include <string_view>\n\nnamespace ${namespace} {\nnamespace {\nconstexpr char bytes[] = {${bytes} '\\0'};\n}\nextern const std::string_view ${variable};\nconst std::string_view ${variable}{bytes, ${size}};\n}\n")
