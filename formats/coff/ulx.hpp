// ULX import-definition files: the imports collected for -t, by DLL, and their writer.
#pragma once
#include <cstddef>
#include <cstdint>

struct coff_reader_t;

// Records one imported symbol for the ULX file of `dll`; the first record of a name wins.
void out_ulx_symbol(const char *dll, const char *name, int32_t ordinal, bool no_decoration);
// Reads one old-style COFF import member (an object with an ".idata$5" section).
void parse_import_member(coff_reader_t *r, const uint8_t *bytes, size_t size);
// Writes one file per collected DLL into the current directory, empties the collection,
// answers the number of files written.
int write_ulx_files();
