// The unit headers of the sections that libdwarf walks by unit (.debug_rnglists,
// .debug_loclists, .debug_str_offsets, .debug_addr, .debug_line), checked before the sections
// are handed to it: a length, version or offset that does not fit its section makes libdwarf
// fail in ways it does not recover from, so such a section is reported and withheld.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct dwarf_object_t;

enum dwarf_unit_section_kind_t {
  unit_section_none,
  unit_section_rnglists,
  unit_section_loclists,
  unit_section_str_offsets,
  unit_section_addr,
  unit_section_line,
};

// The kind of a section by its name (the .dwo forms included); unit_section_none for the others.
dwarf_unit_section_kind_t dwarf_unit_section_kind(const std::string &name);

struct dwarf_unit_fault_t {
  bool found = false;
  uint64_t offset = 0; // of the unit whose header does not fit
  std::string reason;
};

// Walks the units of a section's data; the first header that does not fit, or found = false.
// A run of zero bytes after the last unit is padding, except in range and location lists.
dwarf_unit_fault_t check_dwarf_unit_headers(dwarf_unit_section_kind_t kind, const uint8_t *data, size_t size,
                                            bool big_endian);

// The location list at offset of a .debug_loclists section's data (lists that the units name
// by their offset, not through an offset table, are read only when a DIE names them): the unit
// it lies in and why the list does not fit there, or found = false (also for an offset in no
// unit's lists, which libdwarf itself refuses).
dwarf_unit_fault_t check_dwarf_loclist_at(const uint8_t *data, size_t size, bool big_endian, uint64_t offset);

// Checks every such section of the object's table; a damaged one is reported (section, offset,
// reason) and withheld from libdwarf with the relocation section that applies to it.
// .debug_addr and .debug_str_offsets.dwo are checked only when the first unit of the unit
// section (.debug_info or .debug_info.dwo) is of version 5: before it they have no headers.
void withhold_damaged_unit_sections(dwarf_object_t *obj);

// libdwarf reads a unit of .debug_info only when the section holds at least this many bytes
// from the unit's start; a shorter last unit (a DWARF 3 unit of 16 bytes) would not be listed.
constexpr uint32_t libdwarf_unit_lookahead = 20;
// Gives .debug_info (and its .dwo form) the zero bytes after its last unit that libdwarf's
// look-ahead needs; a section stored compressed is left as it is.
void give_last_unit_room(dwarf_object_t *obj);
