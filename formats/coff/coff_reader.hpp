// The COFF family reader: header classification, the machine table, symbols and strings,
// and the readers of optional headers, sections, relocations and line numbers.
// It never prints and reads no option switch; the printers it serves are in coff_dump.hpp.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>
#include "support/support.hpp"

struct linput_t;
struct input_file_t;

// ---------------------------------------------------------------- machine table

enum : uint8_t { coff_order_le = 0, coff_order_be = 1, coff_order_either = 255 };

struct coff_machine_row_t {
  uint16_t magic;
  uint8_t order;
  const char *name;
};
extern const coff_machine_row_t coff_machine_table[];
extern const size_t coff_machine_table_size; // 112

// The classification of machines beyond names lives in coff_machines.hpp; the reader's own
// questions are these.
bool is_pe_machine(uint16_t magic);
bool is_xcoff_machine(uint16_t magic); // 32- or 64-bit XCOFF
bool is_xcoff64_machine(uint16_t magic);
bool is_alpha_ecoff_machine(uint16_t magic);
bool is_bigobj_machine(uint16_t magic); // may take the bigobj and anonymous header forms
// Whether the magic (with the file's byte order) is one of the ECOFF machines.
bool is_ecoff_file(uint16_t magic, bool swapped);
unsigned coff_header_size(uint16_t magic);
// First row of the magic whose order is `order` or "either"; -1 when there is none.
int find_coff_machine_row(uint16_t magic, uint8_t order);
// Name of the (row+1)-th row of the magic (any order); none -> "Unknown COFF machine"
// with accept_unknown, else nullptr.
const char *coff_machine_name_by_row(uint16_t magic, int row, bool accept_unknown);

// ---------------------------------------------------------------- normalised records

enum : uint8_t {
  coff_kind_pe = 1,
  coff_kind_bigobj = 2,
  coff_kind_64bit_layout = 4,
  coff_kind_anonymous = 8,
};

struct coff_file_header {
  uint16_t magic = 0;
  uint8_t kind = 0;
  uint8_t symtab_beyond_4gb = 0;
  uint32_t nsects = 0;
  uint32_t nsyms = 0;
  uint32_t timestamp = 0;
  uint64_t symptr = 0;
  uint16_t optsize = 0;
  uint16_t flags = 0;
};

struct coff_aout_header {
  uint16_t magic = 0, vstamp = 0;
  uint64_t tsize = 0, dsize = 0, bsize = 0, entry = 0, text_start = 0, data_start = 0, bss_start = 0;
  uint32_t gprmask = 0, fprmask = 0;
  uint64_t gp_value = 0;
  uint64_t toc = 0;
  int16_t snentry = 0, sntext = 0, sndata = 0, sntoc = 0, snloader = 0, snbss = 0, algntext = 0, algndata = 0;
  char modtype[2] = {0, 0};
  uint32_t maxstack = 0;
};

struct coff_section {
  uint8_t name[16] = {};
  uint64_t paddr = 0, vaddr = 0, size = 0, scnptr = 0, relptr = 0, lnnoptr = 0;
  uint32_t nreloc = 0, nlnno = 0, flags = 0;
};

struct coff_reloc {
  uint64_t vaddr = 0;
  uint32_t symndx = 0;
  uint16_t type = 0;
  uint8_t size_minus_1 = 0;
  uint8_t flag = 0;
  uint16_t disp = 0;
  uint32_t addend = 0;
};

struct coff_line {
  uint16_t line = 0;
  uint32_t symndx = 0;
  uint64_t address = 0;
};

// One symbol-table entry; an auxiliary entry occupies a record of its own holding its raw
// file bytes (18, 20 or 24 of them), never byte-swapped at load time.
struct coff_symbol {
  uint8_t name[8];
  uint64_t value;
  uint32_t section;
  uint16_t type;
  uint8_t sclass;
  uint8_t numaux;
};
static_assert(sizeof(coff_symbol) == 24, "coff_symbol is one 24-byte record");

struct coff_section_info {
  int64_t first_symbol = -1; // index of the first symbol record of this section, -1 none
  uint64_t address = 0;
};

struct coff_reader_base_t;

// Anomalies the reader reads past; it reports them to the callback its printer installed
// (none: it says nothing) and the printer decides what to show.
enum coff_anomaly_t {
  coff_anomaly_short_symbol_read,      // a: bytes read, b: bytes wanted
  coff_anomaly_symbol_block_overflow,  // the symbols and a length word do not fit the block
  coff_anomaly_string_table_truncated, // a: length claimed, b: bytes left after the length word
};
typedef void (*coff_anomaly_cb_t)(coff_anomaly_t code, uint64_t a, uint64_t b);

struct coff_symbol_table_t {
  coff_reader_base_t *reader = nullptr;
  std::vector<uint8_t> strings;     // whole string table, length word included, plus one NUL
  std::vector<uint8_t> debug_table; // XCOFF .debug contents plus two NULs
  std::vector<coff_symbol> symbols;
};

// ---------------------------------------------------------------- the reader

struct coff_reader_base_t {
  linput_t *li = nullptr;
  int mode = 0; // forced mode 0/1/2, or the TI processor code once a TI header is seen
  int ti_row = -1;
  std::unique_ptr<coff_symbol_table_t> symtab;
  coff_file_header header;
  std::vector<coff_section> sections;
  std::unique_ptr<std::vector<coff_section_info>> section_info;
  bool swapped = false;
  coff_anomaly_cb_t anomaly_cb = nullptr;

  coff_reader_base_t();
  void report(coff_anomaly_t code, uint64_t a = 0, uint64_t b = 0) const;
  virtual ~coff_reader_base_t();
  // Address of a symbol: value + the section's address; -1 for undefined, special or unknown sections.
  virtual int64_t symbol_address(const coff_symbol &sym) const;

  coff_reader_base_t(const coff_reader_base_t &) = delete;
  coff_reader_base_t &operator=(const coff_reader_base_t &) = delete;
};

// The reader over the stream (or none) with the forced COFF mode; it reads nothing yet. It
// owns its symbol table, section records and section info and frees them when it goes out of
// scope (a thrown loader failure included); the stream stays open, it belongs to the caller.
struct coff_reader_t : coff_reader_base_t {
  explicit coff_reader_t(linput_t *input = nullptr, int forced_mode = 0);
  ~coff_reader_t() override;
};

// ---------------------------------------------------------------- classification
// Result: -1 not a header of this family, 0 little-endian section data, 1 big-endian.

int classify_coff_header(coff_reader_base_t *r, uint64_t base, bool *swapped);
int classify_file_header(coff_reader_base_t *r, uint64_t size, uint8_t raw[20], bool *swapped);
bool check_file_header(const uint8_t raw[20], uint64_t size);
int classify_xcoff64_header(coff_reader_base_t *r, uint64_t size, uint8_t raw[24], bool *swapped);
bool check_xcoff64_header(const uint8_t raw[24], uint64_t size);
uint64_t coff_section_table_offset(const coff_file_header &h);
// Section table offset for every kind (bigobj 56, anonymous 52).
uint64_t coff_any_section_table_offset(const coff_file_header &h);
// How many of the n bytes are not zero: a header of this family has at least two.
int coff_nonzero_bytes(const uint8_t *p, size_t n);

// A Windows short import object header (20 bytes) -> machine name, or none.
const char *is_short_import_object(const void *hdr20, uint64_t member_size, int row, bool accept_unknown);
// Reads 20 bytes at the current position of the reader's stream (no seek).
const char *probe_short_import(coff_reader_base_t *r, int row, uint16_t *machine);

// ---------------------------------------------------------------- symbols and strings

bool load_coff_symbols(coff_symbol_table_t *t, linput_t *li, const coff_file_header &h, bool swapped);
const coff_symbol *coff_symbols_from_file(coff_symbol_table_t *t, linput_t *li, const coff_file_header &h,
                                          bool swapped);
bool load_coff_string_table(coff_symbol_table_t *t, linput_t *li, bool swapped);
const coff_symbol *coff_symbols_from_memory(coff_reader_t *r, const void *block, uint32_t count, size_t block_size,
                                            bool swapped);
void load_xcoff_debug_table(coff_symbol_table_t *t, linput_t *li, const std::vector<coff_section> &sections);
char *string_at(const coff_symbol_table_t *t, char *buf, size_t bufsize, uint64_t offset);
char *coff_symbol_name(const coff_symbol_table_t *t, size_t index, char *buf, ssize_t bufsize);
// Section name: "/nnn" and the TI long-name form resolve through the string table.
char *coff_section_name(const coff_reader_base_t *r, const uint8_t *raw, size_t len, char *buf, size_t bufsize);
bool next_aux(const coff_symbol_table_t *t, size_t index, int *counter, uint8_t out[18]);
bool section_aux(const coff_reader_base_t *r, uint32_t section, uint8_t out[18]);

// ---------------------------------------------------------------- record readers

bool read_aout_header(linput_t *li, const coff_file_header &h, coff_aout_header *out, bool swapped);
void coff_read_section_header(linput_t *li, const coff_file_header &h, coff_section *out, bool swapped);
void read_relocs(linput_t *li, const coff_file_header &h, coff_reloc *out, size_t count, bool swapped);
// The size of one relocation entry on file (at most 16 bytes) and its reading from those bytes.
unsigned coff_reloc_entry_size(const coff_file_header &h, bool swapped);
void decode_coff_reloc(const uint8_t *entry, const coff_file_header &h, bool swapped, coff_reloc *out);
void read_line(linput_t *li, const coff_file_header &h, coff_line *out, bool swapped);
// New block of the section's size (empty when 0).
mem_block_t read_section_data(linput_t *li, const coff_section &s);
