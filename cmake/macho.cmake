# The property list of a kernel cache is read with libxml2's pull parser. The library is loaded
# when a property list is first read (dlopen), so only its headers are needed here.
find_package(LibXml2 REQUIRED)
target_include_directories(zup_core PUBLIC ${LIBXML2_INCLUDE_DIRS})
target_link_libraries(zup_core PUBLIC ${CMAKE_DL_LIBS})
