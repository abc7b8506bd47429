# The property list of a kernel cache is read with libxml2's pull parser.
find_package(LibXml2 REQUIRED)
target_link_libraries(zup_core PUBLIC LibXml2::LibXml2)
