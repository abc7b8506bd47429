// The COFF dump and the printers it shares with the ECOFF and XCOFF listings.
#pragma once
#include <cstdint>
#include <vector>
#include "coff_reader.hpp"
#include "coff_reloc_names.hpp"

struct input_file_t;

// ---------------------------------------------------------------- printers shared with other dumps

// The text of an anomaly the reader reported, as the COFF dumps show it.
void print_coff_anomaly(coff_anomaly_t code, uint64_t a, uint64_t b);
// One line per set PE characteristics bit, highest first.
void print_image_characteristics(uint16_t flags);
// The symbol table listing of the symbols already loaded in the reader's table.
void dump_coff_symbols(coff_reader_base_t *r, bool pe, bool swapped);
// ECOFF symbolic information of a MIPS debug section (the ELF dump's MIPS_DEBUG sections).
void dump_mdebug_section(linput_t *li, const coff_file_header &desc, bool big_endian);

// ---------------------------------------------------------------- the COFF dump

// Set by the dump: 1 when the section data are big-endian.
extern bool coff_data_big_endian;

void coff_brief(const input_file_t &f);
void coff_dump(const input_file_t &f);
void coff_reader_dump(coff_reader_t *r, const input_file_t &f);

// The value in upper-case hexadecimal, 16 digits for Alpha ECOFF and 8 otherwise; the text
// lives in a static buffer that the next call overwrites.
const char *format_coff_address(const coff_file_header &h, uint64_t value);
// The memory space a Zilog section's flags name, as the flags line starts it ("" for none).
const char *zilog_section_space(uint16_t magic, uint32_t flags);


// What a relocation entry keeps at its place in the section data: the addend the machine's
// evaluator reads there, or, for a pair entry, no addend of its own (its symbol index stands in).
struct coff_reloc_value_t {
  int64_t value = 0;
  bool paired = false;
};
// Bytes of the file held in memory for the evaluation: `size` bytes from file offset `start`.
struct coff_reloc_span_t {
  const uint8_t *data = nullptr;
  uint64_t start = 0;
  uint64_t size = 0;
};
// Reads the field at the place from the span where it lies inside it, else from the stream.
coff_reloc_value_t evaluate_coff_reloc(coff_reloc_eval_t eval, linput_t *li, int64_t place, bool big_endian,
                                       const coff_reloc &rel, const coff_reloc_span_t *span = nullptr);

// One window of the file held in memory, read afresh where the bytes asked for lie outside it.
struct coff_file_window_t {
  std::vector<uint8_t> data;
  uint64_t start = 0;
  uint64_t reads = 0; // windows read so far
  // True when the window holds the n bytes at pos.
  bool holds(uint64_t pos, uint64_t n) const
  {
    return pos >= start && pos - start <= data.size() && n <= data.size() - (pos - start);
  }
  // The n bytes at pos (n at most 4 KiB): from the window held, else after reading the window that
  // starts at the page of pos; nullptr when the file does not hold them all.
  const uint8_t *get(linput_t *li, int64_t file_size, uint64_t pos, uint64_t n);
};
// What the relocation listings of one file keep from section to section: a window on the
// relocation tables and one on the places they patch, so memory stays the same whatever the size
// of a section or its table.
struct coff_reloc_cache_t {
  coff_file_window_t tables, places;
};

// The relocation listing of section number `index` (from 1).
void dump_coff_relocations(coff_reader_t *r, const input_file_t &f, const coff_section &s, int32_t delta,
                           uint32_t index, coff_reloc_cache_t &cache);

// ECOFF symbolic information and the Alpha dynamic sections.
void dump_ecoff_symbolic(coff_reader_t *r, const input_file_t &f);
void dump_alpha_dynamic(coff_reader_t *r, const input_file_t &f);

// The XCOFF loader section, 32-bit and 64-bit layouts (data are swapped in place).
void dump_xcoff_loader(coff_reader_t *r, uint8_t *data, uint64_t size);
void dump_xcoff64_loader(coff_reader_t *r, uint8_t *data, uint64_t size);
