# A Debian package of the driver and tools by CPack: `cpack -G DEB` in the build directory. The
# maintainer scripts register the driver with odbcinst as "mSQL" and remove it again.
set(CPACK_PACKAGE_NAME quelmint)
if(NOT DEFINED QUELMINT_VERSION)
  set(QUELMINT_VERSION 0.1.0)
endif()
set(CPACK_PACKAGE_VERSION "${QUELMINT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Quelmint")
set(CPACK_PACKAGE_CONTACT "Quelmint maintainers <quelmint@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ODBC driver for the mSQL 2.x database")
set(CPACK_PACKAGE_DESCRIPTION "ODBC 2.x driver for mSQL 2.x for the unixODBC driver manager, with an\n embedded mSQL 2 engine, the msql monitor, msqladmin and msqldump.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/debian/postinst
    ${CMAKE_SOURCE_DIR}/packaging/debian/prerm
    ${CMAKE_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The driver manager and what the driver runs on are named outright (the PostgreSQL client library
# among them, which the engine uses for a named host); the libraries the binaries link come from
# dpkg-shlibdeps when it is at hand, else from a fixed list.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "unixodbc, odbcinst, libodbc2, libpq5")
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libsqlite3-0, libre2-9, libc6, libstdc++6, libgcc-s1, libncursesw6 | libncurses6, libedit2")
endif()

set(CPACK_GENERATOR DEB)
include(CPack)
