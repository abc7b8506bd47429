// Operations of the format families that the driver calls by name; each is defined by its
// own family, and the archive and ULX operations are declared by their rooms' headers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>
#include "handler.hpp"

#include "formats/coff/ulx.hpp"
#include "formats/misc/archive/ar.hpp"

// .NET metadata table ids for -T: a decimal, "0x" hexadecimal or table name; -1 when unknown.
int32_t parse_table_id(const char *text);
int32_t cli_first_table_id(); // 0
int32_t cli_table_count();    // 45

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
