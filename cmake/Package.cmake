# The Debian package, made with CPack's DEB generator (scripts/package): the three programs, the
# firmware and demo card under share/vokrel, the desktop entry, the icon, the MIME types of tape
# files and snapshots, the manual pages, and the package's own documents. dpkg-shlibdeps works
# out what it depends on.
set(_doc ${CMAKE_BINARY_DIR}/package-doc)
file(MAKE_DIRECTORY ${_doc})
# A reproducible date: the one SOURCE_DATE_EPOCH names, else now.
string(TIMESTAMP _date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(VOKREL_MAINTAINER "Vokrel developers <maintainers@vokrel.example.org>")
file(WRITE ${_doc}/changelog
    "vokrel (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
    "  * Package made from the Vokrel source tree by scripts/package.\n\n"
    " -- ${VOKREL_MAINTAINER}  ${_date}\n")
execute_process(COMMAND gzip -9nf ${_doc}/changelog)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/package/copyright ${_doc}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vokrel)
# The programs' manual pages, compressed as Debian keeps them.
foreach(_page vokrel vokrel-headless vokrel-cpm)
    configure_file(${CMAKE_SOURCE_DIR}/docs/man/${_page}.1 ${_doc}/${_page}.1 COPYONLY)
    execute_process(COMMAND gzip -9nf ${_doc}/${_page}.1)
    install(FILES ${_doc}/${_page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vokrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vokrel developers")
set(CPACK_PACKAGE_CONTACT ${VOKREL_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "emulator of an 8-bit Z80 home computer")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Vokrel emulates a home computer built around a Z80 at 3.125 MHz with a\n"
    "6845-style CRT controller, a square-wave sound generator, a keyboard matrix\n"
    "and four expansion slots: an SD-card interface, a GameCard with a sound chip\n"
    "and a PS/2 mouse, and a ZX Spectrum card. It comes with its own firmware and\n"
    "a demo SD card.\n"
    ".\n"
    "The package holds the desktop program (Qt 6, with a Hungarian user interface),\n"
    "a headless runner for scripts and tests, and a CP/M runner for the Z80 core.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # vokrel_<version>_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own texts in Hungarian; the program runs with English ones without them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
