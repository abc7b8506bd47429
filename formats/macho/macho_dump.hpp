// The Mach-O dump and its listings.
#pragma once
#include "macho_file.hpp"

// Declares the dump's entry points, two settings shared by the listings, the load-command printer
// and the listing functions. macho_dump_fat picks slices and calls macho_dump_file for each usable
// one. That function walks the load commands with a macho_lc_printer_t, then passes one pair of
// symbol and string vectors through the symbol, module, reference and relocation listings. The
// remaining listings take the macho_file_t, a raw buffer or a plain input.
extern bool macho_verbose;        // -v, set at the start of every Mach-O dump
// Written by macho_dump_file on entry, so it must not be relied on across a nested KEXT dump,
// which sets it for its own image.
extern bool thread_state_swapped; // the image being dumped has the other byte order

// Call it only after macho_select_subfile has succeeded on m; without any selection macho_header
// stops with an internal error. The result is always 0 and says nothing about damaged tables.
int macho_dump_file(macho_file_t &m);
// Needs the fat table that macho_open reads. It changes the selected slice of m as it goes, so a
// caller must select again afterwards.
int macho_dump_fat(macho_file_t &m);
// Takes the same arguments that macho_for_each_subfile hands to its extract_op.
int macho_extract_fat_slices(macho_file_t &m, const input_file_t &f);
bool macho_thin_needs_64bit(macho_file_t &m);
platform_mask_t macho_file_is_decompilable(macho_file_t &m, platform_mask_t wanted);
platform_mask_t macho_fat_is_decompilable(macho_file_t &m, platform_mask_t wanted);

// Pass the subtype without its top byte, or the lookup fails. keep_apart is for output that
// directly follows another column.
bool print_cpu_type(int32_t cputype, uint32_t subtype, bool keep_apart = false);
void print_uuid(const uint8_t *uuid);
void print_packed_version(const char *label, uint32_t version);

// The load-command listing.
struct macho_lc_printer_t : lc_visitor_t {
  // A copy, so the printer does not depend on the macho_file_t keeping its header.
  macho_header_t header;
  uint32_t command_index = 0;
  uint32_t section_index = 0;
  uint32_t segment_nsects = 0;
  // As wide as a Mach-O segment name, which has no terminator when it uses all 16 characters; read
  // it with a length limit.
  char current_segname[16] = {};
  // Starts at ~0u so that "no count yet" differs from a real count of 0.
  uint32_t nsyms = ~0u;
  // The size of the selected slice, not of the whole fat file.
  uint32_t image_size;

  macho_lc_printer_t(const macho_header_t &h, uint32_t size) : header(h), image_size(size) {}
  int visit_load_command(const load_command_t &c, raw_t raw, raw_t end) override;
  int visit_unknown_command(const load_command_t &c, raw_t raw, raw_t end) override;
  int visit_symtab(const symtab_command_t &c, raw_t raw, raw_t end) override;
  int visit_symseg(const symseg_command_t &c, raw_t raw, raw_t end) override;
  // Receives just the generic header, because a thread command holds a run of flavor, count and
  // state words of varying length.
  int visit_thread(const load_command_t &c, raw_t raw, raw_t end) override;
  int visit_fvmlib(const fvmlib_command_t &c, raw_t raw, raw_t end) override;
  int visit_ident(const load_command_t &c, raw_t raw, raw_t end) override;
  int visit_fvmfile(const fvmfile_command_t &c, raw_t raw, raw_t end) override;
  int visit_dysymtab(const dysymtab_command_t &c, raw_t raw, raw_t end) override;
  int visit_dylib(const dylib_command_t &c, raw_t raw, raw_t end) override;
  int visit_str_command(const lc_str_command_t &c, raw_t raw, raw_t end) override;
  int visit_prebound_dylib(const prebound_dylib_command_t &c, raw_t raw, raw_t end) override;
  int visit_routines(const routines_command_t &c, raw_t raw, raw_t end) override;
  int visit_twolevel_hints(const twolevel_hints_command_t &c, raw_t raw, raw_t end) override;
  int visit_prebind_cksum(const prebind_cksum_command_t &c, raw_t raw, raw_t end) override;
  int visit_routines_64(const routines_command_64_t &c, raw_t raw, raw_t end) override;
  int visit_uuid(const uuid_command_t &c, raw_t raw, raw_t end) override;
  int visit_linkedit_data(const linkedit_data_command_t &c, raw_t raw, raw_t end) override;
  int visit_encryption_info(const encryption_info_command_t &c, raw_t raw, raw_t end) override;
  int visit_encryption_info_64(const encryption_info_command_64_t &c, raw_t raw, raw_t end) override;
  int visit_dyld_info(const dyld_info_command_t &c, raw_t raw, raw_t end) override;
  int visit_version_min(const version_min_command_t &c, raw_t raw, raw_t end) override;
  int visit_build_version(const build_version_command_t &c, raw_t raw, raw_t end) override;
  // These records trail the build version command inside its cmdsize and are not load commands
  // themselves, hence a visitor of their own.
  int visit_build_tool_version(const build_tool_version_t &c, raw_t raw, raw_t end) override;
  int visit_source_version(const source_version_command_t &c, raw_t raw, raw_t end) override;
  int visit_entry_point(const entry_point_command_t &c, raw_t raw, raw_t end) override;
  int visit_fileset_entry(const fileset_entry_command_t &c, raw_t raw, raw_t end) override;
  int visit_segment(const segment_command_t &c, raw_t raw, raw_t end) override;
  int visit_segment_64(const segment_command_64_t &c, raw_t raw, raw_t end) override;
  // Section records follow their segment command, so the segment visitor has run by the time a
  // section arrives.
  int visit_section(const section_t &c, raw_t raw, raw_t end) override;
  int visit_section_64(const section_64_t &c, raw_t raw, raw_t end) override;

private:
  void past(uint64_t offset, uint64_t size = 0);
  void protections(uint32_t maxprot, uint32_t initprot, uint32_t nsects, uint32_t flags, const char *segname);
  // Takes the common macho_section_t, with is_64 telling which of the two layouts it came from.
  void section_tail(const macho_section_t &s, bool is_64);
};

// Thread states of LC_THREAD and LC_UNIXTHREAD.
void print_thread_state(const uint8_t *cursor, const uint8_t *end, uint32_t cputype);
// Gets the byte order as an argument; print_thread_state has no such parameter.
void dump_raw_state_words(const uint8_t *data, const uint8_t *end, uint32_t count, bool swapped);

// Symbol-table listings.
// In an object file (`object`) an undefined external symbol with a value is a common symbol:
// its n_desc holds the alignment, not a library ordinal.
void print_macho_symbols(const std::vector<macho_symbol_t> &syms, const std::vector<uint8_t> &strings,
                         const std::vector<std::string> &dylibs, bool object = false);
void dump_module_table(macho_file_t &m, const std::vector<uint8_t> &strings);
void dump_toc(macho_file_t &m, const std::vector<macho_symbol_t> &syms, const std::vector<uint8_t> &strings);
void dump_reference_table(macho_file_t &m, const std::vector<macho_symbol_t> &syms,
                          const std::vector<uint8_t> &strings);
// The indirect vector is passed by non-const reference; macho_dump_file hands it over empty.
void dump_indirect_symbols(macho_file_t &m, const std::vector<macho_symbol_t> &syms,
                           const std::vector<uint8_t> &strings, std::vector<uint32_t> &indirect);
// Works on a plain input with explicit offset, width and byte order, so no slice has to be
// selected.
void dump_cache_local_symbols(linput_t *li, uint64_t offset, uint64_t size, bool is_64, bool swapped);
// Seeks li to off for a cache listing; says "Error seeking to" and answers false when it cannot.
bool seek_or_report(linput_t *li, uint64_t off);

// Relocations, split segment info, function starts.
void dump_macho_relocations(macho_file_t &m, const std::vector<macho_symbol_t> &syms,
                            const std::vector<uint8_t> &strings);
void dump_split_seg_info(macho_file_t &m);
// Function starts are stored as LEB128 differences, so each address depends on those before it.
void dump_function_starts(macho_file_t &m);
bool print_bad_leb128(const uint8_t *pos, const uint8_t *end);

// Compressed dyld information, chained fixups, unwind information.
void dump_all_dyld_info(macho_file_t &m);
void dump_chained_fixups(macho_file_t &m);
uint64_t chained_fixup_delta(uint64_t value, uint32_t pointer_format);
// Gets the bytes of __TEXT,__unwind_info; macho_dump_file skips the call when that section can't
// be read.
void print_unwind_info(const uint8_t *data, size_t size);
