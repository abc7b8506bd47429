// Pieces of the ULX writer that the tests reach.
#pragma once
#include <string>

// The file name for a DLL's ULX file; false when the name is refused.
bool ulx_file_name(const char *dll, std::string &out);
