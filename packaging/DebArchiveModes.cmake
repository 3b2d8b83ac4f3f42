# SPDX-License-Identifier: GPL-3.0-or-later
# Run by CPack after it made the package. CPack's ar archive takes its members' modes from the
# files it wrote, so the builder's umask would show in the package; GNU ar's deterministic mode
# writes every member as root's, mode 0644, dated 0, whoever built it.
find_program(ar ar REQUIRED)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "\\.deb$")
        continue()
    endif()
    set(members "${package}.members")
    file(REMOVE_RECURSE "${members}")
    file(MAKE_DIRECTORY "${members}")
    execute_process(COMMAND "${ar}" x "${package}" WORKING_DIRECTORY "${members}"
                    COMMAND_ERROR_IS_FATAL ANY)
    # dpkg wants debian-binary first, then the control archive, then the data.
    file(GLOB control RELATIVE "${members}" "${members}/control.tar*")
    file(GLOB data RELATIVE "${members}" "${members}/data.tar*")
    file(REMOVE "${package}")
    execute_process(COMMAND "${ar}" Drc "${package}" debian-binary ${control} ${data}
                    WORKING_DIRECTORY "${members}" COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${members}")
endforeach()
