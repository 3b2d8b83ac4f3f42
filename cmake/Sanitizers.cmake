# SPDX-License-Identifier: GPL-3.0-or-later
# Applies KADRIMO_SANITIZE to every target of the build.
if(KADRIMO_SANITIZE)
    add_compile_options(-fsanitize=${KADRIMO_SANITIZE} -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=${KADRIMO_SANITIZE})
    if(KADRIMO_SANITIZE MATCHES "undefined")
        add_compile_options(-fno-sanitize-recover=undefined)
    endif()
endif()
