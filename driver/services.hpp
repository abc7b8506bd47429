// Operations of the format families that the driver calls by name.
//
// Each one is implemented by its own family. Until a family provides it, the driver's
// library carries a weak default (driver/default_services.cpp) so that the program links
// and behaves as if the family knew nothing of the input. A family replaces a default by
// defining the function normally (a strong definition wins over the weak one).
//
// One caution with the static zup_core library: the linker only looks for the strong
// definition in an archive member it loads anyway. Define the function in the same source
// file as the family's handler record (which the registry always pulls in), or in a file
// that such a file already references; or delete the weak default when you land yours.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>
#include "handler.hpp"

// AR libraries (formats/misc/ar.cpp). ar_probe is the AR record's probe; the -u road calls
// it through the record.
bool ar_probe(const input_file_t &f);
// Reads the whole library, rewrites the name types of its short import members and writes
// the result to out. Ends the run with its own fatal message on failure.
void ar_undecorate_library(const input_file_t &f, FILE *out);

// ULX files of -t (formats/coff/ulx.cpp): writes one file per DLL collected while the last input was dumped and
// forgets the collection; answers the number of files written.
int write_ulx_files();

// .NET metadata table ids for -T: a decimal, "0x" hexadecimal or table name; -1 when unknown.
int32_t parse_table_id(const char *text);
int32_t cli_first_table_id();   // 0
int32_t cli_table_count();      // 45

// -E normalisers (PE: formats/windows/pe_queries.cpp, ELF: formats/elf/elf_handler.cpp,
// Mach-O: the Mach-O record's file): blank, inside bytes (the whole file read from offset 0), what a rebuild
// changes by itself. false when the headers cannot be read. May throw loader_failure_t.
bool pe_normalise_for_compare(linput_t *li, bytevec_t &bytes);
// The same for a PE or TE image of file_size bytes read through li, without holding it: the
// byte ranges to blank, inside the file. false when the headers cannot be read or an offset
// they give lies outside the file.
struct compare_blank_t {
  uint64_t offset, size;
};
bool pe_compare_blanks(linput_t *li, uint64_t file_size, std::vector<compare_blank_t> &blanks);
bool elf_normalise_for_compare(linput_t *li, bytevec_t &bytes);
bool macho_normalise_for_compare(linput_t *li, bytevec_t &bytes);

