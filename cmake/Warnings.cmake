# SPDX-License-Identifier: GPL-3.0-or-later
# Warnings for the project's own targets; third-party headers are included as system headers.
function(kadrimo_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
        -Wnon-virtual-dtor -Woverloaded-virtual -Wnull-dereference -Wformat=2)
    if(KADRIMO_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # The sanitizers' instrumentation makes GCC's flow analysis report uninitialised reads
        # inside the standard library's headers that cannot happen.
        target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
    endif()
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        # GCC 12 at -O3 reports overlapping copies inside std::string's own operator+ and
        # append, inlined into code that has none: a false positive that GCC 13 no longer gives.
        target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-Wno-restrict>)
    endif()
    if(KADRIMO_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
option(KADRIMO_WERROR "Treat warnings as errors" OFF)
