# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the bytes of IN as the array NAME of a C++ source OUT, declared by HEADER:
#   cmake -DIN=file -DOUT=file.cpp -DNAME=kName -DHEADER=Name.h -P EmbedBytes.cmake
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Sixteen bytes a line, so that compilers and diff tools meet no single huge line.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUT}.new"
     "// Generated from ${NAME}'s image by cmake/EmbedBytes.cmake; not to be edited.\n"
     "#include \"${HEADER}\"\n\n"
     "extern const unsigned char ${NAME}[] = {\n    ${bytes}\n};\n"
     "extern const std::size_t ${NAME}Size = ${size};\n")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
