# SPDX-License-Identifier: GPL-3.0-or-later
# What Debian's own package builds add to every program: hardening (stack protector, checked
# buffer functions, read-only relocations bound at start-up) and, in Release builds, no build
# folder inside the programs, so that two builds in different folders give the same bytes.
# Sanitizer builds go without: the sanitizers do their own checking and want their own flags.
option(KADRIMO_HARDENING "Build with Debian's hardening flags (off in sanitizer builds)" ON)
if(KADRIMO_HARDENING AND NOT KADRIMO_SANITIZE)
    add_compile_options(-fstack-protector-strong)
    # The checked functions need the optimiser; an unoptimised build would only warn.
    add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
    add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
add_compile_options(
    $<$<CONFIG:Release,MinSizeRel>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>
    $<$<CONFIG:Release,MinSizeRel>:-ffile-prefix-map=${PROJECT_BINARY_DIR}=.>)
