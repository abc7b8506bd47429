// The ELF reader: identification, header, program and section headers, string tables,
// symbols, dynamic entries and relocations of 32- and 64-bit files of either byte order.
// It never prints on its own: anomalies go to the installed validation callback.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>
#include "support/support.hpp"

struct elf_reader_t;

// ---------------------------------------------------------------------------------------------
// Records, always in the 64-bit layout

struct elf_segment_t {
  uint32_t p_type = 0, p_flags = 0;
  uint64_t p_offset = 0, p_vaddr = 0, p_paddr = 0, p_filesz = 0, p_memsz = 0, p_align = 0;
};

struct elf_section_t {
  uint32_t sh_name = 0, sh_type = 0;
  uint64_t sh_flags = 0, sh_addr = 0, sh_offset = 0, sh_size = 0;
  uint32_t sh_link = 0, sh_info = 0;
  uint64_t sh_addralign = 0, sh_entsize = 0;
};

struct elf_chdr_t {
  uint32_t ch_type = 0, ch_reserved = 0;
  uint64_t ch_size = 0, ch_addralign = 0;
};

struct elf_load_range_t {
  uint64_t p_offset, p_filesz, p_vaddr;
};

// A string table: present when offset > 0 and size != 0.
struct elf_strtab_ref_t {
  int64_t offset = 0;
  uint64_t addr = 0, size = 0;
  bool present() const { return offset > 0 && size != 0; }
};

// Where the dynamic table lies according to PT_DYNAMIC (offset -1: no PT_LOAD maps it).
struct elf_dyn_location_t {
  int64_t offset = 0;
  uint64_t addr = 0, size = 0;
  int32_t section = 0;
};

// Section roles: the slot holds the section index, 0 = none.
enum elf_section_role_t : int {
  role_dynsym = 6,
  role_interp = 10,
  role_symtab = 14,
  role_symtab_shndx = 17,
  role_dynsym_shndx = 18,
  role_verdef = 20,
  role_verneed = 21,
  role_versym = 22,
  role_eh_frame = 25,
  role_max = 25,
};

struct elf_sections_t {
  std::vector<elf_section_t> list;
  uint32_t roles[role_max + 1] = {};
  elf_strtab_ref_t section_names;
  elf_reader_t *reader = nullptr;
  bool sections_loaded = false;
};

// One symbol. The two texts live in the store's text pool (no per-symbol allocation);
// npos means "no text yet".
struct elf_symbol_t {
  static constexpr uint64_t npos = UINT64_MAX;
  uint64_t name = npos;        // the name from the string table (fill_symbol_name)
  uint64_t listed_name = npos; // the text the symbol listing printed for it
  uint32_t st_name = 0;
  uint8_t st_info = 0, st_other = 0;
  uint16_t st_shndx = 0;
  uint64_t st_value = 0, st_size = 0;
  uint32_t section = 0; // resolved section index
  uint8_t type = 0;     // st_info & 0xF
};

// A string table kept in memory for fast name lookups: the input's own bytes where it holds the
// file in memory, else a copy.
struct elf_strtab_cache_t {
  int64_t offset = -1;
  uint64_t size = 0;
  std::vector<char> bytes;    // a copy: the table as the file holds it, plus a closing NUL
  const char *text = nullptr; // the table's bytes: the input's own, or those of the copy
  size_t held = 0;            // how many of them the file holds
  bool ok = false;
  bool pinned = false; // texts of stored symbols point into it: never replaced
};

// Symbols of the static table (kind 1) first, then the dynamic ones (kind 2). A record's
// texts are positions in the pool, or (bit 63 set) positions in a cached string table, so a
// name read from the file is never copied.
struct elf_symbol_store_t {
  std::vector<elf_symbol_t> list;
  uint64_t static_symbol_count = 0;
  std::vector<char> pool; // NUL-terminated texts of the records
  elf_strtab_cache_t strtab_cache[2];
};

// Validation codes passed to the callback, with up to three arguments each.
enum elf_validation_code_t : int {
  elf_bad_class = 1,
  elf_bad_ehsize = 2,
  elf_bad_byte_sex = 3,
  elf_bad_phentsize = 4,
  elf_bad_pht = 5,
  elf_bad_shentsize = 6,
  elf_bad_sht = 7,
  elf_bad_pltrel = 15,
  elf_bad_shstrndx = 17,
  elf_rel_with_pht = 18,
  elf_read_error = 19,
};
// Notices: the reader has already repaired or skipped what they report and goes on whatever
// the callback answers.
enum elf_notice_code_t : int {
  elf_strtab_bad_type = 30, // text[0]: the section's type
  elf_strtab_bad_offset = 31,
  elf_strtab_repeated = 32,  // text[0]: "dynamic linking " or "", a[0]: the offset in use
  elf_symtab_bad_link = 33,  // a[0]: sh_link
  elf_dynsym_bad_link = 34,  // a[0]: sh_link
  elf_dynamic_bad_link = 35, // a[0]: sh_link
  elf_bad_entry_count = 36,  // text[0]: the item, a[0]: its count, a[1]: the count that fits
  elf_bad_symbol_shndx = 37, // a[0]: the symbol's index in its table
  elf_packed_short = 38,     // a[0]: bytes in the file, a[1]: bytes the table claims
  elf_packed_method = 39,    // text[0]: the four bytes naming the packing method
  elf_sht_dht_mismatch = 40, // text[0], text[1]: the section type and the dynamic tag
  elf_strtab_differs = 41,   // a[0]: the section header's table, a[1]: DT_STRTAB's
};
inline bool is_elf_notice(int code) { return code >= elf_strtab_bad_type && code <= elf_strtab_differs; }
// The texts are valid during the callback only.
struct elf_warning_args_t {
  int64_t a[3] = {0, 0, 0};
  const char *text[2] = {nullptr, nullptr};
};
// True accepts the anomaly (repair or drop, and go on); false refuses it.
typedef bool (*elf_warning_cb_t)(elf_reader_t &r, int code, const elf_warning_args_t &args);

// Callbacks that print nothing.
bool silent_warning_cb(elf_reader_t &r, int code, const elf_warning_args_t &args);
bool accept_all_warning_cb(elf_reader_t &r, int code, const elf_warning_args_t &args);
size_t format_elf_warning(char *buf, size_t size, int code, const elf_warning_args_t &args);

// Callbacks of the printers (elf_warnings.cpp). The dump prints warnings and notices; the
// others answer like the silent callback (or as the decompilability query needs) and print
// the notices only.
bool dump_warning_cb(elf_reader_t &r, int code, const elf_warning_args_t &args);
bool notice_warning_cb(elf_reader_t &r, int code, const elf_warning_args_t &args);
bool decompile_warning_cb(elf_reader_t &r, int code, const elf_warning_args_t &args);
void print_elf_notice(int code, const elf_warning_args_t &args);

// One field of a record already in memory, in the file's byte order; p moves past it.
inline uint64_t read_elf_field(const uint8_t *&p, int width, bool big_endian)
{
  uint64_t v = load_uint(p, static_cast<size_t>(width), big_endian);
  p += width;
  return v;
}

// ---------------------------------------------------------------------------------------------
// The reader

// The reader owns everything it loads (tables, symbols, caches); the stream stays the
// caller's. A thrown loader_failure_t frees it all on the way out. The sections keep a
// pointer back to their reader, so a reader is never copied or moved.
struct elf_reader_t {
  // Passes a notice with its arguments to the callback.
  void notice(int code, int64_t a0 = 0, int64_t a1 = 0, const char *t0 = nullptr, const char *t1 = nullptr);

  explicit elf_reader_t(linput_t *input = nullptr, uint64_t object_base = 0, elf_warning_cb_t cb = silent_warning_cb);
  ~elf_reader_t() = default;
  elf_reader_t(const elf_reader_t &) = delete;
  elf_reader_t &operator=(const elf_reader_t &) = delete;

  elf_dyn_location_t pht_dynamic;
  std::vector<elf_segment_t> segments;
  bool segments_loaded = false;
  elf_sections_t sections;
  elf_symbol_store_t symbols;
  elf_strtab_ref_t symbol_strings;
  elf_strtab_ref_t dynamic_strings;

  int32_t header_size = 0, phdr_size = 0, shdr_size = 0, sym_size = 0, dyn_size = 0, rel_size = 0, rela_size = 0;
  int32_t addr_size = 0, offset_size = 0, word_size = 0, dyn_tag_size = 0;

  linput_t *li = nullptr;
  uint64_t base = 0;
  int64_t end = 0;
  elf_warning_cb_t warning_cb = silent_warning_cb;

  uint8_t ident[16] = {};
  uint16_t e_type = 0, e_machine = 0;
  uint32_t e_version = 0;
  uint64_t e_entry = 0, e_phoff = 0, e_shoff = 0;
  uint32_t e_flags = 0;
  uint16_t e_ehsize = 0, e_phentsize = 0, e_phnum = 0, e_shentsize = 0, e_shnum = 0, e_shstrndx = 0;
  uint32_t real_shnum = 0;
  uint32_t real_shstrndx = 0;

  std::vector<elf_load_range_t> load_ranges;
  bool big_endian = false;
  bool layout64 = false;
  bool machine64 = false;

  uint8_t ei_class() const { return ident[4]; }
  uint8_t ei_data() const { return ident[5]; }
  uint8_t ei_osabi() const { return ident[7]; }
  uint8_t ei_abiversion() const { return ident[8]; }
};

enum : uint8_t { EI_CLASS = 4, EI_DATA = 5, EI_VERSION = 6, EI_OSABI = 7, EI_ABIVERSION = 8 };

bool read_ident(elf_reader_t &r);
bool read_header(elf_reader_t &r);
int read_field(elf_reader_t &r, void *dst, int width, bool swap_allowed);
// Reports a short read of size bytes that stopped at the current position (elf_read_error).
void report_read_error(elf_reader_t &r, uint64_t size);
// A u32 of [*cursor, end) in the file's order, *cursor moved past it; bytes past end read as 0.
uint32_t get_u32_file_order(const uint8_t **cursor, const uint8_t *end, bool big_endian);

// Program headers, sections and string tables
bool read_pht(elf_reader_t &r);
bool read_section_header(elf_reader_t &r, elf_section_t &out);
bool read_chdr(elf_reader_t &r, elf_chdr_t &out);
bool load_sections(elf_reader_t &r);
bool read_string_at(elf_reader_t &r, str_t &out, uint64_t offset);
bool strtab_string(elf_reader_t &r, str_t &out, const elf_strtab_ref_t &tab, uint64_t index);
uint32_t read_u32_at(elf_reader_t &r, uint64_t offset);
bool read_android_prelink_base(elf_reader_t &r, uint32_t *out);
void section_entry_count(elf_reader_t &r, uint64_t *count, uint64_t *entsize, const elf_section_t &s,
                         const char *item_name);
// Clamps count so that count * elsize fits in [start, end) of the stream (-1: current position /
// stream size), with a notice naming the item when it does not.
void check_entry_count(elf_reader_t &r, uint64_t *count, uint64_t elsize, const char *item_name, int64_t start = -1,
                       int64_t end = -1);
// The address-to-offset rule of the load ranges: -1 when no PT_LOAD holds the address.
int64_t translate_address(const elf_reader_t &r, uint64_t addr);

uint32_t section_by_role(const elf_sections_t &s, int role);
const elf_section_t *section_at(const elf_sections_t &s, uint64_t index);
const elf_section_t *find_section(const elf_sections_t &s, uint32_t sh_type, const char *name);
const elf_section_t *find_reloc_section_for(const elf_sections_t &s, uint32_t index, bool *is_rela = nullptr);
bool section_name(const elf_sections_t &s, str_t &out, const elf_section_t *sec);
// The same answer with the name as a pointer: straight into the file when it lies whole in
// memory and ends inside its table, else the text section_name leaves in scratch ("" when it
// leaves none).
bool section_name_text(const elf_sections_t &s, const elf_section_t *sec, str_t &scratch, const char **text);
bool linked_section_name(const elf_sections_t &s, str_t &out, uint64_t index);
uint64_t section_size_in_file(const elf_sections_t &s, const elf_section_t &sec);
uint64_t section_data_size(const elf_sections_t &s, const elf_section_t &sec);
void read_section_contents(const elf_sections_t &s, bytevec_t &out, const elf_section_t &sec);

// ---------------------------------------------------------------------------------------------
// Symbols

int read_symbol_entry(elf_reader_t &r, elf_symbol_t &out);
bool symbol_strtab_string(elf_reader_t &r, str_t &out, int kind, uint64_t index);
elf_symbol_t &fill_symbol_name(elf_symbol_t &sym, elf_reader_t &r);
const char *symbol_text(const elf_symbol_store_t &store, uint64_t pos); // "" for npos
uint64_t symbol_pool_add(elf_symbol_store_t &store, const char *text, size_t len);
const char *symbol_name_at(uint64_t index, const elf_symbol_store_t &store, int kind);
// The symbol kind (1 = static, 2 = dynamic) of the table a section's sh_link names, for
// symbol_name_at; 0 when it names neither symbol table or that table has no symbols.
int linked_symbol_kind(const elf_reader_t &r, uint32_t sh_link);
void resolve_symbol_shndx(elf_symbol_t &sym, elf_reader_t &r);
elf_symbol_t &symbol_store_add(elf_reader_t &r, int kind);
// Name of a string-table entry, served from an in-memory copy of the table when it is small
// enough. With ref given, a text that lies in the copy also comes back as a symbol-text
// position (else *ref is npos); such positions stay valid as long as the store.
const char *symbol_string_fast(elf_reader_t &r, int kind, uint64_t index, str_t &scratch, uint64_t *ref = nullptr);

// ---------------------------------------------------------------------------------------------
// Batch entry readers

struct elf_rel_t {
  uint64_t r_offset = 0, r_info = 0;
};
struct elf_rela_t {
  uint64_t r_offset = 0, r_info = 0;
  int64_t r_addend = 0;
};
struct elf_dyn_t {
  uint64_t d_tag = 0, d_val = 0;
};

// Upper bound of entries held in memory at once, whatever the table says.
constexpr uint64_t elf_batch_limit = 8192;

template <class E>
struct elf_entry_reader_t {
  elf_reader_t &reader;
  uint64_t table_offset = 0;
  uint64_t entry_total = 0;
  uint64_t entry_size = 0;
  std::vector<E> buffer;
  uint64_t consumed = 0;
  uint32_t batch_index = 0;
  uint32_t batch_count = 0;
  elf_entry_reader_t(elf_reader_t &r, uint64_t off, uint64_t total, uint64_t esize)
      : reader(r), table_offset(off), entry_total(total), entry_size(esize)
  {}
  virtual ~elf_entry_reader_t() = default;
  // Hands out the next entry; false at the end of the table or at the first unreadable entry.
  bool next(const E **out);

protected:
  // Reads up to n entries starting at entry `consumed` into buffer; answers how many came.
  // Each kind of entry has its own (elf_symbols.cpp).
  uint64_t read_batch(uint64_t n);
};

using elf_sym_reader_t = elf_entry_reader_t<elf_symbol_t>;
using elf_rel_reader_t = elf_entry_reader_t<elf_rel_t>;
using elf_rela_reader_t = elf_entry_reader_t<elf_rela_t>;
using elf_dyn_reader_t = elf_entry_reader_t<elf_dyn_t>;

// State of the APS2 decoder (Android packed relocations). The packed bytes come from a
// window that is refilled from the stream (li null: the window holds all of them).
struct aps2_decoder_t {
  const uint8_t *cursor = nullptr, *end = nullptr;
  uint32_t group_flags = 0;
  bool ok = true;
  std::vector<uint8_t> window;
  linput_t *li = nullptr;
  int64_t next_pos = 0; // stream position of the byte after the window
  uint64_t left = 0;    // bytes still to read from the stream
  // The relocation values and the current group
  uint64_t offset = 0, info = 0;
  int64_t addend = 0;
  int64_t group_left = 0;
  uint64_t group_delta = 0;
  bool started = false;
  bool read_byte(uint8_t *b);
  bool read_sleb(int64_t *v);
};

// A RELA reader that can also decode an Android packed table; then entry_total is the
// table's size in bytes.
struct elf_packed_rela_reader_t : elf_rela_reader_t {
  bool packed = false;
  elf_packed_rela_reader_t(elf_reader_t &r, uint64_t off, uint64_t total, uint64_t esize, bool p)
      : elf_rela_reader_t(r, off, total, esize), packed(p)
  {}
  bool next(const elf_rela_t **out);

private:
  bool started = false, failed = false;
  aps2_decoder_t dec;
  uint64_t count = 0, handed = 0;
  bool start();
};
// Decodes the next `want` entries into out (zeros once the data has failed); the first
// call reads the initial offset.
void decode_aps2_groups(aps2_decoder_t &d, std::vector<elf_rela_t> &out, uint64_t want);

bool read_dyn_entry(elf_reader_t &r, elf_dyn_t &out);

// ---------------------------------------------------------------------------------------------
// Dynamic categories

struct elf_dyn_category_t {
  int64_t offset = 0;
  uint64_t addr = 0, size = 0;
  uint16_t entsize = 0;
  uint32_t count = 0;
  bool present() const { return offset > 0 && size != 0; }
};
enum : int {
  dyncat_strtab = 0,
  dyncat_symtab,
  dyncat_rel,
  dyncat_rela,
  dyncat_android_rel,
  dyncat_android_rela,
  dyncat_jmprel,
  dyncat_hash,
  dyncat_gnu_hash,
  dyncat_preinit_array,
  dyncat_init_array,
  dyncat_fini_array,
  dyncat_verdef,
  dyncat_verneed,
  dyncat_versym,
  dyncat_count,
};
struct elf_dyn_categories_t {
  elf_dyn_category_t cat[dyncat_count];
  uint32_t pltrel = 0;
};

bool read_dynamic_entries(elf_reader_t &r, std::vector<elf_dyn_t> &out, const elf_dyn_location_t &loc);
bool classify_dynamic(elf_reader_t &r, elf_dyn_categories_t &cats, const std::vector<elf_dyn_t> &entries);
void set_category_entry_sizes(elf_dyn_categories_t &cats, const elf_reader_t &r);
bool category_as_section(const elf_dyn_categories_t &cats, elf_section_t &out, int category);
bool check_sht_vs_dht(elf_section_t &out, elf_reader_t &r, const elf_dyn_categories_t &cats, int row);
void version_table_from_category(elf_section_t &out, int *kind, elf_reader_t &r, int role,
                                 const elf_dyn_categories_t &cats, int category);
void adopt_dt_strtab(elf_reader_t &r, elf_strtab_ref_t &dynamic_strings, const elf_dyn_category_t &strtab);
void dyn_string_value(str_t &out, elf_reader_t &r, uint64_t d_tag, uint64_t d_val);
uint32_t reloc_type_of(const elf_reader_t &r, uint64_t r_info);
