# Test clients that use another driver manager: iODBC. Its library is linked by name of its
# run-time file (libiodbc.so.2), with the standard ODBC headers the build already has, so that
# iODBC's development package, which conflicts with unixODBC's, is not needed. Left out when
# iODBC is not installed; its test then skips.
find_library(IODBC_LIBRARY NAMES libiodbc.so.2 iodbc)
if(IODBC_LIBRARY)
  add_executable(iodbc_session ${CMAKE_SOURCE_DIR}/tests/odbc/clients/iodbc_session.c)
  target_include_directories(iodbc_session PRIVATE ${ODBC_INCLUDE_DIRS})
  target_link_libraries(iodbc_session PRIVATE ${IODBC_LIBRARY})
else()
  message(STATUS "iODBC (libiodbc.so.2) not found: the iODBC session test will skip")
endif()
