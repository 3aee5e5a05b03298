# The msql monitor's own parts: line editing, its tables and its backslash commands. Line editing is
# libedit's when pkg-config finds it, else plain reading.
add_library(monitor STATIC ${CMAKE_SOURCE_DIR}/tools/monitor/line_editor.cpp
            ${CMAKE_SOURCE_DIR}/tools/monitor/table_printer.cpp ${CMAKE_SOURCE_DIR}/tools/monitor/meta_commands.cpp)
target_link_libraries(monitor PUBLIC toolcommon)
pkg_check_modules(LIBEDIT IMPORTED_TARGET libedit)
if(LIBEDIT_FOUND)
  target_compile_definitions(monitor PRIVATE QUELMINT_LIBEDIT)
  target_link_libraries(monitor PRIVATE PkgConfig::LIBEDIT)
else()
  message(STATUS "libedit not found: the msql monitor reads lines without editing or history")
endif()
target_link_libraries(msql PRIVATE monitor)
