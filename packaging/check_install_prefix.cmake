# Run first by `cmake --install`, before anything is copied: the menu entry holds the program's
# installed path unquoted in Exec, and a path with blanks or shell characters would need quoting
# rules of its own, so such a prefix is refused while the prefix is still untouched.
# Set by the install rules: VELTRANE_BINDIR (relative to the prefix, or absolute).
if(IS_ABSOLUTE "${VELTRANE_BINDIR}")
    set(_veltrane_exec "${VELTRANE_BINDIR}/veltrane-ilvex")
else()
    set(_veltrane_exec "${CMAKE_INSTALL_PREFIX}/${VELTRANE_BINDIR}/veltrane-ilvex")
endif()
if(NOT _veltrane_exec MATCHES "^[A-Za-z0-9/._+@=,-]+$")
    message(FATAL_ERROR "Cannot install to '${CMAKE_INSTALL_PREFIX}': the menu entry could not "
        "start '${_veltrane_exec}'. Choose an install prefix made of letters, digits and "
        "/ . _ + @ = , -")
endif()
