// The PE image view: DOS header, NT headers in one layout, and the map from RVA to file offset.
#pragma once
#include <cstddef>
#include <cstdint>
#include "support/memory.hpp"
#include "support/input_file.hpp"

struct linput_t;
struct coff_reader_t;

struct pe_data_dir_t {
  uint32_t rva;
  uint32_t size;
};

enum : int {
  pe_dir_export = 0,
  pe_dir_import = 1,
  pe_dir_resource = 2,
  pe_dir_exception = 3,
  pe_dir_security = 4,
  pe_dir_basereloc = 5,
  pe_dir_debug = 6,
  pe_dir_description = 7,
  pe_dir_machine = 8,
  pe_dir_tls = 9,
  pe_dir_load_config = 10,
  pe_dir_bound_import = 11,
  pe_dir_iat = 12,
  pe_dir_delay_import = 13,
  pe_dir_cli = 14,
  pe_dir_reserved = 15,
  pe_dir_count = 16,
};

struct pe_file_header_t {
  uint16_t machine;
  uint16_t number_of_sections;
  uint32_t time_date_stamp;
  uint32_t pointer_to_symbol_table;
  uint32_t number_of_symbols;
  uint16_t size_of_optional_header;
  uint16_t characteristics;
};
static_assert(sizeof(pe_file_header_t) == 20);

// The NT headers in the PE32 layout with 16 data directories; PE32+ files are brought into it
// (the 64-bit image base covers base_of_data and image_base, the stack and heap sizes are cut to
// 32 bits, and loader_flags, the directory count and the directories move to their PE32 places).
struct pe_nt_headers_t {
  uint32_t signature;
  pe_file_header_t file;
  uint16_t magic;
  uint8_t major_linker_version;
  uint8_t minor_linker_version;
  uint32_t size_of_code;
  uint32_t size_of_initialized_data;
  uint32_t size_of_uninitialized_data;
  uint32_t address_of_entry_point;
  uint32_t base_of_code;
  uint32_t base_of_data;
  uint32_t image_base;
  uint32_t section_alignment;
  uint32_t file_alignment;
  uint16_t major_os_version;
  uint16_t minor_os_version;
  uint16_t major_image_version;
  uint16_t minor_image_version;
  uint16_t major_subsystem_version;
  uint16_t minor_subsystem_version;
  uint32_t win32_version_value;
  uint32_t size_of_image;
  uint32_t size_of_headers;
  uint32_t checksum;
  uint16_t subsystem;
  uint16_t dll_characteristics;
  uint32_t size_of_stack_reserve;
  uint32_t size_of_stack_commit;
  uint32_t size_of_heap_reserve;
  uint32_t size_of_heap_commit;
  uint32_t loader_flags;
  uint32_t number_of_rva_and_sizes;
  pe_data_dir_t dirs[pe_dir_count];
};
static_assert(sizeof(pe_nt_headers_t) == 248);

// Offsets inside the raw PE32+ NT headers (264 bytes) of the fields that are wider there.
enum : size_t {
  pe64_image_base_off = 24 + 24,
  pe64_stack_reserve_off = 24 + 72,
  pe64_stack_commit_off = 24 + 80,
  pe64_heap_reserve_off = 24 + 88,
  pe64_heap_commit_off = 24 + 96,
  pe64_loader_flags_off = 24 + 104,
  pe_nt_headers32_size = 248,
  pe_nt_headers64_size = 264,
};

// The terse header: it replaces the DOS stub and the NT headers of a stripped PE image.
struct te_header_t {
  uint16_t signature; // "VZ"
  uint16_t machine;
  uint8_t number_of_sections;
  uint8_t subsystem;
  uint16_t stripped_size;
  uint32_t address_of_entry_point;
  uint32_t base_of_code;
  uint64_t image_base;
  pe_data_dir_t basereloc;
  pe_data_dir_t debug;
};
static_assert(sizeof(te_header_t) == 40);

struct pe_section_header_t {
  uint8_t name[8];
  uint32_t virtual_size;
  uint32_t virtual_address;
  uint32_t size_of_raw_data;
  uint32_t pointer_to_raw_data;
  uint32_t pointer_to_relocations;
  uint32_t pointer_to_linenumbers;
  uint16_t number_of_relocations;
  uint16_t number_of_linenumbers;
  uint32_t characteristics;
};
static_assert(sizeof(pe_section_header_t) == 40);

// Signatures of the NT headers as a little-endian u32.
enum : uint32_t {
  pe_sig_pe = 0x00004550,  // "PE\0\0"
  pe_sig_bpe = 0x00455042, // "BPE\0"
  pe_sig_pl = 0x00004C50,  // "PL\0\0"
  te_sig_vz = 0x5A56,      // "VZ"
};
enum : uint16_t { pe_magic32 = 0x10B, pe_magic64 = 0x20B, pe_magic_rom = 0x107 };

// One stretch of the image: RVAs [start, end) live at file_offset; size bytes of file data.
struct rva_map_entry_t {
  uint64_t start;
  uint64_t end;
  uint64_t file_offset;
  uint64_t size;
};

// One call per section header; a non-zero answer stops the walk.
struct pe_section_visitor_t {
  virtual int visit(const pe_section_header_t &sh) = 0;
  virtual ~pe_section_visitor_t() = default;
};

// What read_pe_header found odd in the headers and went past; the printers report it
// (print_pe_header_notes).
struct pe_header_notes_t {
  bool nonstandard_magic = false;   // an optional-header magic of no known layout
  bool bad_alignment = false;       // section or file alignment unusable (not for EFI)
  bool bad_image_size = false;      // SizeOfImage too large or below SizeOfHeaders
  bool directories_covered = false; // the section table overlays the last directories
  uint16_t magic = 0;
  uint32_t section_alignment = 0, file_alignment = 0, image_size = 0;
};

struct pe_image_t {
  array_t<rva_map_entry_t> section_map; // searched from the last entry
  uint8_t dos_header[40] = {};          // DOS header (28 bytes) or the whole TE header
  pe_nt_headers_t nt_headers = {};      // normalised layout
  uint8_t raw_nt_headers[pe_nt_headers64_size] = {};
  uint64_t image_base = 0;
  uint64_t nt_offset = 0;
  pe_header_notes_t header_notes; // from the last read_pe_header

  pe_image_t() = default;
  pe_image_t(const pe_image_t &) = delete;
  pe_image_t &operator=(const pe_image_t &) = delete;
  virtual bool seek_rva(linput_t *li, uint64_t rva);
  virtual ~pe_image_t();

  bool is_te() const { return nt_headers.signature == te_sig_vz; }
  bool is_pe64() const { return nt_headers.magic == pe_magic64; }
  bool is_efi() const { return nt_headers.subsystem >= 10 && nt_headers.subsystem <= 13; }
  const te_header_t &te_header() const { return *reinterpret_cast<const te_header_t *>(dos_header); }
  uint64_t raw_u64(size_t off) const;

  // Fills the headers from the stream (offsets are absolute) and header_notes; false on a short
  // read, a missing signature or an unknown optional-header magic.
  bool read_pe_header(linput_t *li, bool fix_directories);
  // Reads count section headers at offset (-1: the current position), rebuilds section_map and
  // hands every header to the visitor. Answers false on a short read of a header.
  bool build_section_map(linput_t *li, int64_t offset, uint32_t count, pe_section_visitor_t *visitor);
  // The map entry (searched from the last) that covers rva, or nullptr. *next_start, when asked
  // for, gets the lowest start beyond rva of the non-empty entries after that one (of all of them
  // when none covers rva), or ~0: where a later entry would take over.
  const rva_map_entry_t *find_entry(uint64_t rva, uint64_t *next_start = nullptr) const;
  // The file offset of rva through the map; false when no entry covers it.
  bool map_rva(uint64_t rva, uint64_t *offset) const;
};

struct pe_loader_t : pe_image_t {
  mem_owner_t<uint16_t[]> ordinal_table; // export name ordinals, read on first use
  const input_file_t *input = nullptr;   // the file being dumped, not owned

  bool seek_rva(linput_t *li, uint64_t rva) override;
  ~pe_loader_t() override = default;

  // The offset of rva in the input (relative to its base): through the map, else inside the
  // headers; false when neither holds it or it lies past the input's end. *run, when asked for,
  // gets the number of bytes from rva on that keep the same translation inside the input.
  bool locate_rva(uint64_t rva, uint64_t *offset, uint64_t *run = nullptr) const;
  // Seeks the input to the file offset of rva; prints the "can't find translation" line and seeks
  // to base + rva when there is none (pe_loader.cpp, with the dumps).
  bool translate_rva(uint64_t rva);
  // Reads the section table and prints each section block unless quiet.
  bool read_section_table(coff_reader_t *names, int64_t offset, uint32_t count, bool quiet);
  void release_ordinals();
};

// The one loader of the PE and TE dumps.
extern pe_loader_t pe_loader;

// The printers' report of header_notes, in the order read_pe_header met them (pe_loader.cpp).
void print_pe_header_notes(const pe_image_t &img);

// Reads up to count bytes from the current position, looping over short reads; answers what came.
size_t pe_read_some(linput_t *li, void *buf, size_t count);
// The same at file offset off; nothing comes when the stream cannot seek there.
size_t pe_read_at(linput_t *li, uint64_t off, void *buf, size_t count);

// Rounds up to a multiple of align (any value, not only powers of two; 0 leaves v as it is);
// 64 bits never wrap here because both operands come from 32-bit fields.
uint64_t pe_round_up(uint64_t v, uint64_t align);
