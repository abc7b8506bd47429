// The COFF dump and the printers it shares with the ECOFF and XCOFF listings.
#pragma once
#include <cstdint>
#include "coff_reader.hpp"

struct input_file_t;

// Owns a block from read_section_data, so that a loader failure thrown while it is in use
// does not leak it.
struct section_block_t {
  uint8_t *data;
  explicit section_block_t(uint8_t *d) : data(d) {}
  ~section_block_t() { mem_free(data); }
  section_block_t(const section_block_t &) = delete;
  section_block_t &operator=(const section_block_t &) = delete;
};

// Set by the dump: 1 when the section data are big-endian.
extern bool coff_data_big_endian;

void coff_brief(const input_file_t &f);
void coff_dump(const input_file_t &f);
void coff_reader_dump(coff_reader_t *r, const input_file_t &f);

// The value in upper-case hexadecimal, 16 digits for Alpha ECOFF and 8 otherwise; the text
// lives in a static buffer that the next call overwrites.
const char *format_coff_address(const coff_file_header &h, uint64_t value);

bool is_xcoff_magic(uint16_t magic);

// The relocation listing of one section.
void dump_coff_relocations(coff_reader_t *r, const input_file_t &f, const coff_section &s, int32_t delta);

// ECOFF symbolic information and the Alpha dynamic sections.
void dump_ecoff_symbolic(coff_reader_t *r, const input_file_t &f);
void dump_alpha_dynamic(coff_reader_t *r, const input_file_t &f);

// The XCOFF loader section, 32-bit and 64-bit layouts (data are swapped in place).
void dump_xcoff_loader(coff_reader_t *r, uint8_t *data, uint64_t size);
void dump_xcoff64_loader(coff_reader_t *r, uint8_t *data, uint64_t size);
