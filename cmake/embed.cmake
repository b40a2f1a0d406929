# cmake -DINPUT=<file> -DNAME=<name> -DOUTPUT=<source> -P embed.cmake
# Defines one of the files that loader/pack/loader_files.hpp declares.

file(READ "${INPUT}" digits HEX)
string(REGEX REPLACE "(..)" "0x\\1," bytes "${digits}")
file(WRITE "${OUTPUT}"
    "#include \"loader/pack/loader_files.hpp\"\n"
    "static constexpr uint8_t bytes[] = {${bytes}};\n"
    "constinit const host::ByteView pack::${NAME} = bytes;\n")
