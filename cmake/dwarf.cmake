# The DWARF printer loads "libdwarf.so" from the program's own directory at run time.
# The build puts one beside zup: a small library over the system's libdwarf that adds the
# entry points the installed release lacks.
find_path(ZUP_LIBDWARF_INCLUDE libdwarf/libdwarf.h REQUIRED)
find_library(ZUP_LIBDWARF_SYSTEM NAMES libdwarf.so.1 dwarf REQUIRED)
add_library(zup_libdwarf SHARED ${CMAKE_SOURCE_DIR}/plugins/dwarf/adapter/libdwarf_adapter.c)
set_target_properties(zup_libdwarf PROPERTIES
  OUTPUT_NAME dwarf
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
  NO_SONAME ON)
target_include_directories(zup_libdwarf PRIVATE ${ZUP_LIBDWARF_INCLUDE})
target_link_libraries(zup_libdwarf PRIVATE ${ZUP_LIBDWARF_SYSTEM})
target_link_options(zup_libdwarf PRIVATE -Wl,--no-as-needed)
target_include_directories(zup_core PUBLIC ${ZUP_LIBDWARF_INCLUDE})
add_dependencies(zup_core zup_libdwarf)
