# Run by `cmake --install`: writes the menu entry with the program's full installed path.
# Set by the install rules: VELTRANE_DESKTOP_TEMPLATE, VELTRANE_DESKTOP_ID, VELTRANE_BINDIR,
# VELTRANE_DATAROOTDIR (each relative to the prefix, or absolute).
foreach(_var VELTRANE_BINDIR VELTRANE_DATAROOTDIR)
    if(IS_ABSOLUTE "${${_var}}")
        set(_${_var} "${${_var}}")
    else()
        set(_${_var} "${CMAKE_INSTALL_PREFIX}/${${_var}}")
    endif()
endforeach()
set(_exec "${_VELTRANE_BINDIR}/veltrane-ilvex")
# check_install_prefix.cmake has refused a path the entry cannot hold before anything was copied.
file(READ "${VELTRANE_DESKTOP_TEMPLATE}" _entry)
string(REPLACE "@VELTRANE_EXEC@" "${_exec}" _entry "${_entry}")
set(_file "$ENV{DESTDIR}${_VELTRANE_DATAROOTDIR}/applications/${VELTRANE_DESKTOP_ID}.desktop")
message(STATUS "Installing: ${_file}")
file(WRITE "${_file}" "${_entry}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_file}")
