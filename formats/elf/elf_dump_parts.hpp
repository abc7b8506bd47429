// The blocks of the ELF dump that live in files of their own, and the services of other
// families that the dump calls. elf_dump.cpp calls each block at its place in the dump order.
#pragma once
#include <cstdint>
#include "elf_reader.hpp"
#include "elf_names.hpp"
#include "elf_reloc_names.hpp"

struct input_file_t;

// Call-frame information of .eh_frame: parses the section (the eh_frame role) and prints the
// CFA block; prints nothing when the section is absent or cannot be parsed to its end.
void dump_call_frame_info(elf_reader_t &r);

// The build-attributes section found right after the sections were loaded (offset and size 0:
// none). Also runs in ULX mode.
void dump_attributes(elf_reader_t &r, uint32_t offset, uint32_t size);

// OMF comment records of a "borland.coment" section (only called when sections are loaded).
void dump_extension_records(elf_reader_t &r, const input_file_t &f);

// SHT_GROUP sections, after the symbol tables were listed (group symbols come from the store).
void dump_section_groups(elf_reader_t &r);

// MIPS_DEBUG sections, handed to dump_mdebug_section.
void dump_mips_debug_sections(elf_reader_t &r, const input_file_t &f);

// MIPS register information (segment and sections) and .MIPS.options; e_machine 8 only.
void dump_mips_sections(elf_reader_t &r);

// ---------------------------------------------------------------------------------------------
// Services of the COFF family (ULX collector, ECOFF symbolic information).

#include "formats/coff/ulx.hpp"

// ---------------------------------------------------------------------------------------------
// Shared by the dump files.

struct column_header_t {
  char line[2][1024]; // each ends with a NUL at len
  size_t len[2] = {0, 0};
  column_header_t() { line[0][0] = line[1][0] = '\0'; }
  const elf_reader_t *reader = nullptr;
};
enum column_kind_t : int {
  col_end = 0,
  col_2 = 1,
  col_4 = 2,
  col_explicit = 3,
  col_offset = 4,
  col_addr = 5,
  col_word = 6,
  col_8 = 7,
  col_3 = 8,
};
// Entries: kind, [width for col_explicit], name; ended by col_end.
void make_column_header(column_header_t *h, ...);
// Headings depend on nothing but the widths of the reader's numbers: a listing printed for
// every file keeps the heading it built last (one per thread) and builds it again only when
// the widths change.
struct column_header_memo_t {
  int addr = -1, offset = -1, word = -1;
  column_header_t h;
  // True when h is to be built (afresh, for r).
  bool stale(const elf_reader_t &r)
  {
    h.reader = &r;
    if ( r.addr_size == addr && r.offset_size == offset && r.word_size == word )
      return false;
    addr = r.addr_size;
    offset = r.offset_size;
    word = r.word_size;
    h = column_header_t();
    h.reader = &r;
    return true;
  }
};
void column_header_append(column_header_t &h, int which, const char *text);
void print_column_header(const column_header_t &h);
void dump_section_table(elf_reader_t &r);

// The dump's own blocks in their files (elf_dump_dynamic.cpp, elf_dump_symbols.cpp).
void dump_dynamic_block(elf_reader_t &r, elf_dyn_categories_t &cats);
void dump_symbol_tables(const input_file_t &f, elf_reader_t &r, const elf_dyn_categories_t &cats);
void dump_symbol_versions(elf_reader_t &r, const elf_dyn_categories_t &cats);
void dump_relocation_listings(elf_reader_t &r, const elf_dyn_categories_t &cats);
uint64_t dump_symbols(const char *file_name, elf_reader_t &r, const elf_section_t &sec, const char *title, int kind);
void dump_relocations(elf_reader_t &r, const elf_section_t &sec, int kind, bool packed);
const char *describe_dyn_tag(char *buf, size_t size, const elf_reader_t &r, uint64_t tag);
