# What `cmake --install` puts beside the door and the manual page, and the Debian package that
# `cmake --build build --target package` makes of the same files (CPack, DEB generator).
#
# The package installs under /usr: bin/kezboard, share/man/man1/kezboard.1.gz, and
# share/doc/kezboard/ with the README, the sample BBS, the copyright file and the changelog.
# The man page and the changelog are compressed in the package only (packaging/staging.cmake),
# as Debian wants them; a plain install keeps the man page as it is.

install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/sample/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/sample
        PATTERN ".git*" EXCLUDE)

set(KEZ_PACKAGE_MAINTAINER "Kez Board List maintainers <kezboard@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kezboard)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kez Software")
set(CPACK_PACKAGE_CONTACT "${KEZ_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bulletin-board door that keeps a list of other boards")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # kezboard_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KEZ_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the door links (ncursesw, tinfo, the C library) as dpkg-shlibdeps (dpkg-dev)
# finds them; without it, the same packages named without versions.
find_program(KEZ_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KEZ_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libncursesw6, libtinfo6")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The extended description (CPack puts the summary above it and a blank before each line).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Kez Board List is a door: a program that a bulletin-board system starts for
one connected caller after writing a drop file. Callers list the boards on a
shared list and add their own; the sysop turns the list into paged plain-text
and ANSI bulletins, watches the caller on a local screen or through the attach
console, chats with the caller and drops to a shell.

It reads the drop files DOOR.SYS, DOOR32.SYS, DORINFO1.DEF, CALLINFO.BBS,
SFDOORS.DAT, PCBOARD.SYS and TRITEL.SYS, and talks to the caller on standard
input and output, a socket or a serial device.")

configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
set(KEZ_PACKAGE_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(KEZ_PACKAGE_MANDIR ${CMAKE_INSTALL_MANDIR})
set(KEZ_PACKAGE_CHANGELOG ${CMAKE_BINARY_DIR}/packaging/changelog)
set(KEZ_PACKAGE_COPYRIGHT ${CMAKE_SOURCE_DIR}/packaging/copyright)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/staging.cmake)
# The staging script reads these from CPackConfig.cmake.
set(CPACK_KEZ_DOCDIR ${KEZ_PACKAGE_DOCDIR})
set(CPACK_KEZ_MANDIR ${KEZ_PACKAGE_MANDIR})
set(CPACK_KEZ_CHANGELOG ${KEZ_PACKAGE_CHANGELOG})
set(CPACK_KEZ_COPYRIGHT ${KEZ_PACKAGE_COPYRIGHT})
include(CPack)
