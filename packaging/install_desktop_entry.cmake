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
# A path with blanks or shell characters would need quoting rules of its own in Exec; such a
# prefix is refused rather than written as an entry that starts nothing.
if(NOT _exec MATCHES "^[A-Za-z0-9/._+@=,-]+$")
    message(FATAL_ERROR "Cannot write a menu entry for '${_exec}': choose an install prefix "
        "made of letters, digits and / . _ + @ = , -")
endif()
file(READ "${VELTRANE_DESKTOP_TEMPLATE}" _entry)
string(REPLACE "@VELTRANE_EXEC@" "${_exec}" _entry "${_entry}")
set(_file "$ENV{DESTDIR}${_VELTRANE_DATAROOTDIR}/applications/${VELTRANE_DESKTOP_ID}.desktop")
message(STATUS "Installing: ${_file}")
file(WRITE "${_file}" "${_entry}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_file}")
