// The Mach-O file model: containers (thin, fat, IMG4), the selected slice, its load
// commands, the segment and section map and the linkedit table loaders. Reader code:
// nothing here prints or reads an option switch; problems and traces go to the reporter.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include "driver/handler.hpp"

// Load-command kinds.
enum : uint32_t {
  LC_REQ_DYLD = 0x80000000,
  LC_SEGMENT = 0x1,
  LC_SYMTAB = 0x2,
  LC_SYMSEG = 0x3,
  LC_THREAD = 0x4,
  LC_UNIXTHREAD = 0x5,
  LC_LOADFVMLIB = 0x6,
  LC_IDFVMLIB = 0x7,
  LC_IDENT = 0x8,
  LC_FVMFILE = 0x9,
  LC_PREPAGE = 0xA,
  LC_DYSYMTAB = 0xB,
  LC_LOAD_DYLIB = 0xC,
  LC_ID_DYLIB = 0xD,
  LC_LOAD_DYLINKER = 0xE,
  LC_ID_DYLINKER = 0xF,
  LC_PREBOUND_DYLIB = 0x10,
  LC_ROUTINES = 0x11,
  LC_SUB_FRAMEWORK = 0x12,
  LC_SUB_UMBRELLA = 0x13,
  LC_SUB_CLIENT = 0x14,
  LC_SUB_LIBRARY = 0x15,
  LC_TWOLEVEL_HINTS = 0x16,
  LC_PREBIND_CKSUM = 0x17,
  LC_LOAD_WEAK_DYLIB = 0x80000018,
  LC_SEGMENT_64 = 0x19,
  LC_ROUTINES_64 = 0x1A,
  LC_UUID = 0x1B,
  LC_RPATH = 0x8000001C,
  LC_CODE_SIGNATURE = 0x1D,
  LC_SEGMENT_SPLIT_INFO = 0x1E,
  LC_REEXPORT_DYLIB = 0x8000001F,
  LC_LAZY_LOAD_DYLIB = 0x20,
  LC_ENCRYPTION_INFO = 0x21,
  LC_DYLD_INFO = 0x22,
  LC_DYLD_INFO_ONLY = 0x80000022,
  LC_LOAD_UPWARD_DYLIB = 0x80000023,
  LC_VERSION_MIN_MACOSX = 0x24,
  LC_VERSION_MIN_IPHONEOS = 0x25,
  LC_FUNCTION_STARTS = 0x26,
  LC_DYLD_ENVIRONMENT = 0x27,
  LC_MAIN = 0x80000028,
  LC_DATA_IN_CODE = 0x29,
  LC_SOURCE_VERSION = 0x2A,
  LC_DYLIB_CODE_SIGN_DRS = 0x2B,
  LC_ENCRYPTION_INFO_64 = 0x2C,
  LC_LINKER_OPTION = 0x2D,
  LC_LINKER_OPTIMIZATION_HINT = 0x2E,
  LC_VERSION_MIN_TVOS = 0x2F,
  LC_VERSION_MIN_WATCHOS = 0x30,
  LC_NOTE = 0x31,
  LC_BUILD_VERSION = 0x32,
  LC_DYLD_EXPORTS_TRIE = 0x80000033,
  LC_DYLD_CHAINED_FIXUPS = 0x80000034,
  LC_FILESET_ENTRY = 0x80000035,
};

enum : uint32_t {
  MH_MAGIC = 0xFEEDFACE,
  MH_CIGAM = 0xCEFAEDFE,
  MH_MAGIC_64 = 0xFEEDFACF,
  MH_CIGAM_64 = 0xCFFAEDFE,
  FAT_MAGIC = 0xCAFEBABE,
  FAT_CIGAM = 0xBEBAFECA,
  MH_OBJECT = 1,
  MH_EXECUTE = 2,
  MH_DYLIB = 6,
  MH_FILESET = 12,
  CPU_TYPE_MC680x0 = 6,
  CPU_TYPE_I386 = 7,
  CPU_TYPE_X86_64 = 0x1000007,
  CPU_TYPE_MIPS = 8,
  CPU_TYPE_HPPA = 11,
  CPU_TYPE_ARM = 12,
  CPU_TYPE_ARM64 = 0x100000C,
  CPU_TYPE_ARM64_32 = 0x200000C,
  CPU_TYPE_MC88000 = 13,
  CPU_TYPE_SPARC = 14,
  CPU_TYPE_I860 = 15,
  CPU_TYPE_POWERPC = 18,
  CPU_TYPE_POWERPC64 = 0x1000012,
  CPU_TYPE_VEO = 255,
  SG_PROTECTED_VERSION_1 = 0x8,
};

// Fixed parts of the load commands, host order after the walk converted them.
struct load_command_t {
  uint32_t cmd, cmdsize;
};
struct segment_command_t {
  uint32_t cmd, cmdsize;
  char segname[16];
  uint32_t vmaddr, vmsize, fileoff, filesize, maxprot, initprot, nsects, flags;
};
// Also the 64-bit layout every segment of the map is kept in.
struct segment_command_64_t {
  uint32_t cmd, cmdsize;
  char segname[16];
  uint64_t vmaddr, vmsize, fileoff, filesize;
  uint32_t maxprot, initprot, nsects, flags;
};
struct section_t {
  char sectname[16], segname[16];
  uint32_t addr, size, offset, align, reloff, nreloc, flags, reserved1, reserved2;
};
struct section_64_t {
  char sectname[16], segname[16];
  uint64_t addr, size;
  uint32_t offset, align, reloff, nreloc, flags, reserved1, reserved2, reserved3;
};
using macho_segment_t = segment_command_64_t;
using macho_section_t = section_64_t;

// A 32-bit segment command in the 64-bit layout the segment map keeps.
inline macho_segment_t widen_segment(const segment_command_t &c)
{
  macho_segment_t s = {c.cmd,      c.cmdsize, {},         c.vmaddr, c.vmsize, c.fileoff,
                       c.filesize, c.maxprot, c.initprot, c.nsects, c.flags};
  memcpy(s.segname, c.segname, 16);
  return s;
}

// n bytes on from p, or end when fewer are left.
inline const uint8_t *skip_within(const uint8_t *p, const uint8_t *end, size_t n)
{
  return size_t(end - p) >= n ? p + n : end;
}

// A 32-bit section record in the 64-bit layout the readers keep (reserved3 stays zero).
inline macho_section_t widen_section(const section_t &c)
{
  macho_section_t s = {{},       {},       c.addr,  c.size,      c.offset,    c.align,
                       c.reloff, c.nreloc, c.flags, c.reserved1, c.reserved2, 0};
  memcpy(s.sectname, c.sectname, 16);
  memcpy(s.segname, c.segname, 16);
  return s;
}

struct symtab_command_t {
  uint32_t cmd, cmdsize, symoff, nsyms, stroff, strsize;
};
struct symseg_command_t {
  uint32_t cmd, cmdsize, offset, size;
};
struct fvmlib_command_t {
  uint32_t cmd, cmdsize, name, minor_version, header_addr;
};
struct fvmfile_command_t {
  uint32_t cmd, cmdsize, name, header_addr;
};
struct dysymtab_command_t {
  uint32_t cmd, cmdsize, ilocalsym, nlocalsym, iextdefsym, nextdefsym, iundefsym, nundefsym, tocoff, ntoc, modtaboff,
      nmodtab, extrefsymoff, nextrefsyms, indirectsymoff, nindirectsyms, extreloff, nextrel, locreloff, nlocrel;
};
struct dylib_command_t {
  uint32_t cmd, cmdsize, name, timestamp, current_version, compatibility_version;
};
// LC_LOAD_DYLINKER and friends, LC_SUB_*, LC_RPATH: one name offset.
struct lc_str_command_t {
  uint32_t cmd, cmdsize, offset;
};
struct prebound_dylib_command_t {
  uint32_t cmd, cmdsize, name, nmodules, linked_modules;
};
struct routines_command_t {
  uint32_t cmd, cmdsize, init_address, init_module, reserved1, reserved2, reserved3, reserved4, reserved5, reserved6;
};
struct routines_command_64_t {
  uint32_t cmd, cmdsize;
  uint64_t init_address, init_module, reserved1, reserved2, reserved3, reserved4, reserved5, reserved6;
};
struct twolevel_hints_command_t {
  uint32_t cmd, cmdsize, offset, nhints;
};
struct prebind_cksum_command_t {
  uint32_t cmd, cmdsize, cksum;
};
struct uuid_command_t {
  uint32_t cmd, cmdsize;
  uint8_t uuid[16];
};
struct linkedit_data_command_t {
  uint32_t cmd, cmdsize, dataoff, datasize;
};
struct encryption_info_command_t {
  uint32_t cmd, cmdsize, cryptoff, cryptsize, cryptid;
};
struct encryption_info_command_64_t {
  uint32_t cmd, cmdsize, cryptoff, cryptsize, cryptid, pad;
};
struct dyld_info_command_t {
  uint32_t cmd, cmdsize, rebase_off, rebase_size, bind_off, bind_size, weak_bind_off, weak_bind_size, lazy_bind_off,
      lazy_bind_size, export_off, export_size;
};
struct version_min_command_t {
  uint32_t cmd, cmdsize, version, sdk;
};
struct build_version_command_t {
  uint32_t cmd, cmdsize, platform, minos, sdk, ntools;
};
struct build_tool_version_t {
  uint32_t tool, version;
};
struct source_version_command_t {
  uint32_t cmd, cmdsize;
  uint64_t version;
};
struct entry_point_command_t {
  uint32_t cmd, cmdsize;
  uint64_t entryoff, stacksize;
};
struct fileset_entry_command_t {
  uint32_t cmd, cmdsize;
  uint64_t vmaddr, fileoff;
  uint32_t entry_id, reserved;
};

// The load-command visitor: one operation per command kind, each given the host-order copy
// of the fixed part, the raw bytes (command start, or first section/tool entry, or the
// entry itself) and the end of the command. 0 goes on; anything else stops the walk;
// visit_load_command may answer 2 to skip the command.
struct lc_visitor_t {
  using raw_t = const uint8_t *;
  virtual int visit_load_command(const load_command_t &, raw_t, raw_t) { return 0; }
  virtual int visit_unknown_command(const load_command_t &, raw_t, raw_t) { return 0; }
  virtual int visit_symtab(const symtab_command_t &, raw_t, raw_t) { return 0; }
  virtual int visit_symseg(const symseg_command_t &, raw_t, raw_t) { return 0; }
  virtual int visit_thread(const load_command_t &, raw_t, raw_t) { return 0; }
  virtual int visit_fvmlib(const fvmlib_command_t &, raw_t, raw_t) { return 0; }
  virtual int visit_ident(const load_command_t &, raw_t, raw_t) { return 0; }
  virtual int visit_fvmfile(const fvmfile_command_t &, raw_t, raw_t) { return 0; }
  virtual int visit_dysymtab(const dysymtab_command_t &, raw_t, raw_t) { return 0; }
  virtual int visit_dylib(const dylib_command_t &, raw_t, raw_t) { return 0; }
  // LC_LOAD_DYLINKER, LC_ID_DYLINKER, LC_SUB_*, LC_DYLD_ENVIRONMENT, LC_RPATH: c.cmd says which
  virtual int visit_str_command(const lc_str_command_t &, raw_t, raw_t) { return 0; }
  virtual int visit_prebound_dylib(const prebound_dylib_command_t &, raw_t, raw_t) { return 0; }
  virtual int visit_routines(const routines_command_t &, raw_t, raw_t) { return 0; }
  virtual int visit_twolevel_hints(const twolevel_hints_command_t &, raw_t, raw_t) { return 0; }
  virtual int visit_prebind_cksum(const prebind_cksum_command_t &, raw_t, raw_t) { return 0; }
  virtual int visit_routines_64(const routines_command_64_t &, raw_t, raw_t) { return 0; }
  virtual int visit_uuid(const uuid_command_t &, raw_t, raw_t) { return 0; }
  virtual int visit_linkedit_data(const linkedit_data_command_t &, raw_t, raw_t) { return 0; }
  virtual int visit_encryption_info(const encryption_info_command_t &, raw_t, raw_t) { return 0; }
  virtual int visit_encryption_info_64(const encryption_info_command_64_t &, raw_t, raw_t) { return 0; }
  virtual int visit_dyld_info(const dyld_info_command_t &, raw_t, raw_t) { return 0; }
  virtual int visit_version_min(const version_min_command_t &, raw_t, raw_t) { return 0; }
  virtual int visit_build_version(const build_version_command_t &, raw_t, raw_t) { return 0; }
  virtual int visit_build_tool_version(const build_tool_version_t &, raw_t, raw_t) { return 0; }
  virtual int visit_source_version(const source_version_command_t &, raw_t, raw_t) { return 0; }
  virtual int visit_entry_point(const entry_point_command_t &, raw_t, raw_t) { return 0; }
  virtual int visit_fileset_entry(const fileset_entry_command_t &, raw_t, raw_t) { return 0; }
  virtual int visit_segment(const segment_command_t &, raw_t, raw_t) { return 0; }
  virtual int visit_segment_64(const segment_command_64_t &, raw_t, raw_t) { return 0; }
  virtual int visit_section(const section_t &, raw_t, raw_t) { return 0; }
  virtual int visit_section_64(const section_64_t &, raw_t, raw_t) { return 0; }
  virtual ~lc_visitor_t() = default;
};

struct macho_fat_arch_t {
  uint32_t cputype, cpusubtype, offset, size, align;
};

struct macho_header_t {
  uint32_t magic, cputype, cpusubtype, filetype, ncmds, sizeofcmds, flags, reserved;
};

enum macho_slice_kind_t { slice_other = 0, slice_macho32 = 1, slice_macho64 = 2, slice_ar = 3, slice_compressed = 4 };

struct macho_symbol_t {
  uint32_t n_strx;
  uint8_t n_type, n_sect;
  uint16_t n_desc;
  uint64_t n_value;
};

inline bool symbol_is_section_defined(const macho_symbol_t &s) { return (s.n_type & 0xEE) == 0x0E; }
inline bool symbol_is_undefined(const macho_symbol_t &s) { return (s.n_type & 0x0E) == 0; }
inline bool symbol_is_prebound_undefined(const macho_symbol_t &s) { return (s.n_type & 0x0E) == 0x0C; }

struct macho_module_t {
  uint32_t module_name, iextdefsym, nextdefsym, irefsym, nrefsym, ilocalsym, nlocalsym, iextrel, nextrel, iinit_iterm,
      ninit_nterm, objc_module_info_size;
  uint64_t objc_module_info_addr;
};
struct macho_toc_entry_t {
  uint32_t symbol_index, module_index;
};
struct macho_reloc_t {
  uint32_t word0, word1;
};
struct macho_import_t {
  uint64_t slot;
  std::string name;
  uint32_t ordinal;
};

struct kext_entry_t {
  uint64_t kmod_info = ~0ULL, start = 0, load_address = 0, size = 0, file_offset = 0;
  std::string name;
  uint8_t uuid[16] = {};
};
struct kc_entry_t {
  std::vector<uint8_t> uuid;
  uint32_t kind = 0;
};

struct asn1_header_t {
  uint8_t tag, constructed, cls;
  uint32_t length, total;
  uint8_t length_bytes;
};

struct dyld_cache_t;

enum : uint32_t { macho_option_cache_image = 2 };

// The model reads and never prints: what it finds wrong with a container or its load commands
// goes to a reporter, as a plain line (warning false) or as a warning. macho_show_problem, with
// the printers, shows it through the dispatcher; a null reporter drops it.
typedef void macho_reporter_t(bool warning, const char *fmt, va_list va);
macho_reporter_t macho_show_problem;
void report_to(macho_reporter_t *reporter, bool warning, const char *fmt, ...);

struct macho_file_t {
  linput_t *li = nullptr;
  uint32_t fat_magic = 0;
  uint32_t fat_count = 0;
  std::vector<macho_fat_arch_t> fat_archs;
  uint64_t base = 0;
  uint64_t slice_offset = ~0ULL;
  uint64_t slice_size = 0;
  std::vector<uint8_t> command_buffer;
  bool swapped = false;
  bool is_64 = false;
  macho_header_t header = {};
  std::vector<const uint8_t *> commands;
  std::vector<macho_segment_t> segments;
  std::vector<macho_section_t> sections;
  std::vector<uint32_t> segment_first_section;
  std::vector<kext_entry_t> kexts;
  std::vector<kc_entry_t> kc_entries;
  std::vector<std::string> dylib_names;
  std::vector<macho_module_t> module_table;
  std::vector<macho_toc_entry_t> toc;
  std::vector<uint32_t> reference_table;
  bool map_built = false;
  bool kexts_found = false;
  bool kc_kind_known = false;
  int32_t kc_kind = 0;
  uint64_t image_base = ~0ULL;
  uint64_t lowest_address = ~0ULL;
  uint64_t address_bias = 0;
  uint32_t options = 0;
  // Symbols and strings kept for repeated address lookups of the selected slice.
  std::vector<macho_symbol_t> lookup_symbols;
  std::vector<uint8_t> lookup_strings;
  bool lookup_loaded = false;
  macho_reporter_t *reporter = nullptr;

  explicit macho_file_t(linput_t *stream, macho_reporter_t *r = macho_show_problem) : li(stream), reporter(r) {}
  virtual ~macho_file_t() = default;
  macho_file_t(const macho_file_t &) = delete;
  macho_file_t &operator=(const macho_file_t &) = delete;

  // containers and slices
  bool macho_open();
  bool macho_read_fat_header();
  bool macho_get_fat_arch(uint32_t index, macho_fat_arch_t *out) const;
  bool macho_seek_subfile(uint32_t index, int64_t input_size);
  macho_slice_kind_t macho_subfile_kind(uint32_t index, int64_t input_size);
  bool macho_select_subfile(uint32_t index, int64_t input_size, bool quiet);
  bool macho_index_load_commands(bool quiet);
  const macho_header_t &macho_header() const;
  bool detect_img4_kernel();
  // Says a problem through the reporter the file was opened with (none: silence).
  template <typename... args_t>
  void report(bool warning, const char *fmt, args_t... args) const
  {
    report_to(reporter, warning, fmt, args...);
  }
  void report_bad_count(const char *name, uint64_t was, uint64_t now) const;
  bool slice_selected() const { return slice_offset != ~0ULL && !command_buffer.empty(); }
  uint32_t header_size() const { return is_64 ? 32 : 28; }

  // load commands
  int macho_walk_load_commands(lc_visitor_t &visitor);

  // segment and section map
  void macho_build_segment_map();
  void ensure_map()
  {
    if ( !map_built )
      macho_build_segment_map();
  }
  const std::vector<macho_section_t> &macho_sections()
  {
    ensure_map();
    return sections;
  }
  bool macho_segment_by_index(size_t index, macho_segment_t *out);
  bool macho_section_by_number(macho_section_t *out, uint64_t number) const;
  bool macho_find_segment(const char *segname, macho_segment_t *out);
  bool macho_find_section(const char *segname, const char *sectname, macho_section_t *out);
  bool macho_find_section_in_segment(size_t segment_index, uint64_t address, macho_section_t *out);
  bool macho_find_prelink_info_section(macho_section_t *out);
  bool macho_find_prelink_text_section(macho_section_t *out);
  uint64_t macho_va_to_offset(uint64_t address);
  uint64_t macho_linkedit_offset(uint32_t offset) const { return base + slice_offset + offset; }
  uint64_t macho_read_u32_at(uint64_t address);
  uint64_t macho_read_u64_at(uint64_t address);
  uint64_t macho_read_pointer_at(uint64_t address)
  {
    return is_64 ? macho_read_u64_at(address) : macho_read_u32_at(address);
  }
  uint64_t macho_read_kmod_info_version(uint64_t address) { return macho_read_u32_at(address + (is_64 ? 8 : 4)); }
  uint64_t macho_read_kmod_address(uint64_t address)
  {
    return is_64 ? macho_read_u64_at(address + 156) : macho_read_u32_at(address + 148);
  }
  uint64_t macho_read_kmod_size(uint64_t address)
  {
    return is_64 ? macho_read_u64_at(address + 164) : macho_read_u32_at(address + 152);
  }
  char *macho_read_string_at(uint64_t address, char *buf, size_t size);
  std::string macho_read_kmod_name(uint64_t address);
  uint64_t image_base_or_zero()
  {
    ensure_map();
    return image_base == ~0ULL ? 0 : image_base;
  }

  // linkedit tables
  // count elements of elsize bytes at a file offset of the slice, clamped to the slice end;
  // true when they loaded and the table is not empty.
  bool macho_load_linkedit_table(std::vector<uint8_t> &out, uint32_t offset, uint64_t *count, size_t elsize,
                                 const char *name);
  bool macho_load_linkedit_bytes(std::vector<uint8_t> &out, uint32_t offset, uint64_t size, const char *name)
  {
    return macho_load_linkedit_table(out, offset, &size, 1, name);
  }
  void macho_load_symbols(const symtab_command_t &st, std::vector<macho_symbol_t> &out);
  void macho_load_string_table(const symtab_command_t &st, std::vector<uint8_t> &out);
  void macho_load_symbols_and_strings(std::vector<macho_symbol_t> &syms, std::vector<uint8_t> &strings);
  bool find_dysymtab(dysymtab_command_t *out);
  const std::vector<macho_module_t> &macho_module_table();
  const std::vector<macho_toc_entry_t> &macho_toc();
  const std::vector<uint32_t> &macho_reference_table();
  void macho_load_indirect_symbols(std::vector<uint32_t> &out);
  bool macho_load_relocations(uint32_t offset, uint32_t count, std::vector<macho_reloc_t> &out, const char *name);
  uint64_t macho_find_symbol_address(const char *name, bool verbose, dyld_cache_t *cache);
  size_t macho_collect_imports(std::vector<macho_import_t> &out, std::vector<std::string> &dylibs,
                               struct range_set_t &ranges, bool verbose);
  bool macho_read_section_contents(const char *segname, const char *sectname, std::vector<uint8_t> &out);
  linput_t *macho_open_kext_reader(uint64_t position);
  bool macho_symbol_for_address(std::string &name, uint64_t *displacement, uint64_t address, uint32_t section);
};

void macho_dylib_names(std::vector<std::string> &out, macho_file_t &file, uint32_t filter = 0);
uint64_t macho_lookup_export(macho_file_t &file, const char *name, bool verbose, dyld_cache_t *cache);
const macho_symbol_t *search_symbol_by_address(const std::vector<macho_symbol_t> &syms, size_t first, size_t count,
                                               uint64_t address, uint32_t section);
// The table readers below send their count warnings to reporter (nothing for nullptr).
void load_symbols_from(macho_reporter_t *reporter, std::vector<macho_symbol_t> &out, linput_t *li, uint64_t pos,
                       uint64_t first, uint32_t count, bool is_64, bool swapped);
void load_string_table_from(macho_reporter_t *reporter, std::vector<uint8_t> &out, linput_t *li, uint64_t pos,
                            uint32_t size);
bool range_fits(uint64_t start, uint64_t length, uint64_t limit);
// Reads *count elements of elsize bytes at pos (-1: the current position); the count is
// clamped, with the count warning, to what lies before end (-1: the end of the input).
bool load_table(macho_reporter_t *reporter, std::vector<uint8_t> &out, linput_t *li, int64_t pos, uint64_t *count,
                size_t elsize, int64_t end, const char *name);

// Count checks for 64-bit counts; the warning is the one of check_count.
bool fit_count64(linput_t *li, uint64_t *count, uint64_t elsize, int64_t start = -1, int64_t end = -1);
bool check_count64(macho_reporter_t *reporter, linput_t *li, uint64_t *count, uint64_t elsize, const char *name,
                   int64_t start = -1, int64_t end = -1);
void warn_bad_count(macho_reporter_t *reporter, const char *name, uint64_t was, uint64_t now);
// Formats for reporter, when there is one.

// Per-file driver of the handler's operations: a fat file goes to extract_op instead of fat_op
// when the caller gives one (the dump does when slices are to be written out).
typedef int macho_slice_op_t(macho_file_t &file, void *arg);
typedef int macho_extract_op_t(macho_file_t &file, const input_file_t &f);
int macho_for_each_subfile(const input_file_t &f, macho_slice_op_t *fat_op, macho_slice_op_t *thin_op,
                           macho_extract_op_t *extract_op, void *arg);

// DER helpers behind the IMG4 container.
bool asn1_read_header(asn1_header_t &out, linput_t *li);
int64_t asn1_read_sequence_header(asn1_header_t &out, linput_t *li);
// The string readers clamp a length the stream cannot hold and report that through m.
int64_t asn1_read_ia5_string(std::string &out, const macho_file_t &m);
int64_t asn1_expect_ia5_string(const macho_file_t &m, const char *text);

// Byte order and pointer tags.
void swap_load_command_header(load_command_t &lc);
void swap_i386_thread_state(uint32_t *words);
void swap_i386_exception_state(uint8_t *state);
void swap_i386_float_state(uint8_t *state);
uint64_t strip_pointer_tag(uint64_t v);
uint64_t untag_address(uint64_t v);


// Visitors shared by several readers.
struct protection_detector_t : lc_visitor_t {
  int result = 0;
  int visit_encryption_info(const encryption_info_command_t &c, raw_t, raw_t) override;
  int visit_encryption_info_64(const encryption_info_command_64_t &c, raw_t, raw_t) override;
  int visit_segment(const segment_command_t &c, raw_t, raw_t) override;
  int visit_segment_64(const segment_command_64_t &c, raw_t, raw_t) override;
};
struct symtab_finder_t : lc_visitor_t {
  symtab_command_t *target;
  explicit symtab_finder_t(symtab_command_t *t) : target(t) {}
  int visit_symtab(const symtab_command_t &c, raw_t, raw_t) override
  {
    *target = c;
    return 1;
  }
};
struct dysymtab_finder_t : lc_visitor_t {
  dysymtab_command_t *target;
  explicit dysymtab_finder_t(dysymtab_command_t *t) : target(t) {}
  int visit_dysymtab(const dysymtab_command_t &c, raw_t, raw_t) override
  {
    *target = c;
    return 1;
  }
};
struct linkedit_cmd_finder_t : lc_visitor_t {
  uint32_t kind;
  linkedit_data_command_t *target;
  linkedit_cmd_finder_t(uint32_t k, linkedit_data_command_t *t) : kind(k), target(t) {}
  int visit_linkedit_data(const linkedit_data_command_t &c, raw_t, raw_t) override
  {
    if ( c.cmd != kind )
      return 0;
    *target = c;
    return 1;
  }
};
struct uuid_collector_t : lc_visitor_t {
  uint8_t *target;
  bool found = false;
  explicit uuid_collector_t(uint8_t *t) : target(t) {}
  int visit_uuid(const uuid_command_t &c, raw_t, raw_t) override
  {
    memcpy(target, c.uuid, 16);
    found = true;
    return 0;
  }
};

// Compares a 16-character name field with a NUL-terminated name.
bool macho_name_equals(const char field[16], const char *name);
// Low 32 bits of a fixed-size name field, for "%.16s".
inline std::string macho_name(const char field[16]) { return std::string(field, strnlen(field, 16)); }

// Kernel caches (the kernel-cache reader); the dump's kernel-collection and KEXT lists.
void kernel_collection_kind(macho_file_t &file);
void find_prelinked_kexts(macho_file_t &file);
// The first Mach-O magic at a 4-byte step in [start, end) of the input, or end.
uint64_t scan_for_macho_header(macho_file_t &file, uint64_t start, uint64_t end);

// The dyld cache context's symbol lookup across cached images.
uint64_t find_symbol_in_dylib(dyld_cache_t *cache, const char *path, const char *symbol, bool verbose);

int cputype_to_proc_family(uint32_t cputype, uint32_t cpusubtype, bool *is_64);
