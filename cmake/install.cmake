# Installing like an ODBC driver on Debian: the driver in the directory unixODBC's drivers use
# (lib/<multiarch>/odbc under the prefix), the tools in bin/, the README under share/doc/quelmint and
# a driver template for odbcinst under share/quelmint, naming the driver by its installed path.
include(GNUInstallDirs)

if(CMAKE_LIBRARY_ARCHITECTURE)
  set(QUELMINT_DRIVER_DIR_DEFAULT "lib/${CMAKE_LIBRARY_ARCHITECTURE}/odbc")
else()
  set(QUELMINT_DRIVER_DIR_DEFAULT "${CMAKE_INSTALL_LIBDIR}/odbc")
endif()
set(QUELMINT_DRIVER_DIR "${QUELMINT_DRIVER_DIR_DEFAULT}" CACHE STRING
    "Where the driver is installed, relative to the install prefix")

install(TARGETS quelmint LIBRARY DESTINATION ${QUELMINT_DRIVER_DIR} COMPONENT driver)
# The terminal front end of the setup dialog lives beside the driver, where the driver looks for it;
# msqlsetup finds it there through its run path.
if(TARGET quelmint-setup)
  install(TARGETS quelmint-setup LIBRARY DESTINATION ${QUELMINT_DRIVER_DIR} COMPONENT driver)
endif()
if(TARGET msqlsetup)
  file(RELATIVE_PATH setup_rpath "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${QUELMINT_DRIVER_DIR}")
  set_target_properties(msqlsetup PROPERTIES INSTALL_RPATH "$ORIGIN/${setup_rpath}")
endif()

set(QUELMINT_INSTALLED_TOOLS msql msqladmin msqldump)
if(TARGET msqlsetup)
  list(APPEND QUELMINT_INSTALLED_TOOLS msqlsetup)
endif()
install(TARGETS ${QUELMINT_INSTALLED_TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT driver)

install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT driver)

# The template is written when installing, since only then is the final prefix known (cpack installs
# under its own packaging prefix).
install(CODE "
  set(driver \"\${CMAKE_INSTALL_PREFIX}/${QUELMINT_DRIVER_DIR}/$<TARGET_FILE_NAME:quelmint>\")
  set(template \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/quelmint/odbcinst.ini.template\")
  configure_file(\"${CMAKE_SOURCE_DIR}/packaging/odbcinst.ini.in\" \"\${template}\" @ONLY)
  message(STATUS \"Installing: \${template}\")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${template}\")
" COMPONENT driver)
