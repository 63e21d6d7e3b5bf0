# The program's version, where the program and the publishing tool read it: one small generated
# source file (ProgramVersion.cpp.in) that defines app::ProgramVersionText behind a marker the
# tool finds in the program file, and on Windows the version resource.

# Fails the configure unless VERSION is four numbers 0-65535 without leading zeros.
function(hxz_check_version version)
    set(number "(0|[1-9][0-9]?[0-9]?[0-9]?[0-9]?)")
    if(NOT version MATCHES "^${number}\\.${number}\\.${number}\\.${number}$")
        message(FATAL_ERROR "The version '${version}' is not four numbers 0-65535")
    endif()
    foreach(part ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4})
        if(part GREATER 65535)
            message(FATAL_ERROR "The version '${version}' is not four numbers 0-65535")
        endif()
    endforeach()
endfunction()

# hxz_version_source(VERSION FILE_NAME OUT): writes the version source of VERSION to
# generated/FILE_NAME in the build folder and sets OUT to its path. A program that links the
# file takes its version, not the one of hxzcore's hxzversion: the static library's member is
# linked only where nothing else defines the version.
function(hxz_version_source version file_name out)
    hxz_check_version("${version}")
    set(HXZ_VERSION_TEXT "${version}")
    set(path "${CMAKE_BINARY_DIR}/generated/${file_name}")
    configure_file("${CMAKE_SOURCE_DIR}/cmake/ProgramVersion.cpp.in" "${path}" @ONLY)
    set(${out} "${path}" PARENT_SCOPE)
endfunction()
