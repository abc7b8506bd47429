// The NE header and the name tables of the NE dump.
#pragma once
#include <cstdint>
#include "support/input_file.hpp"

constexpr unsigned ne_header_size = 64;

// The 64-byte NE header; table offsets count from the header unless named a file offset.
struct ne_header_t {
  uint16_t magic;
  uint8_t linker_version, linker_revision;
  uint16_t entry_table, entry_table_length;
  uint32_t crc;
  uint16_t flags, auto_data_segment, heap_size, stack_size;
  uint16_t ip, cs, sp, ss;
  uint16_t segment_count, module_ref_count, nonresident_size;
  uint16_t segment_table, resource_table, resident_names, module_refs, imported_names;
  uint32_t nonresident_names; // file offset
  uint16_t movable_entry_count, alignment_shift, resource_segment_count;
  uint8_t target_os, other_flags;
  uint16_t gangload_start, gangload_length, min_code_swap;
  uint8_t windows_minor, windows_major;
};

// Fills h from the 64 raw header bytes.
void ne_parse_header(const uint8_t *raw, ne_header_t *h);
// One Pascal string at the current position into a 256-byte buffer; nullptr for length 0.
const char *ne_read_name(const input_file_t &f, char *buf256);

// nullptr for a code without a name.
const char *ne_target_os_name(uint32_t os);
const char *ne_resource_type_name(uint32_t type); // types with the top bit set
const char *ne_source_type_name(uint32_t type);   // relocation source types, padded
const char *ne_os_fixup_name(uint32_t kind);      // floating-point fixups
bool ne_tables_sorted();
