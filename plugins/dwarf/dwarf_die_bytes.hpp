// A DIE's attributes read from the bytes of its unit section, for the printer: libdwarf hands
// out a record for every attribute and checks every value read through it, which costs more
// than printing the value. A DIE is read here only when its abbreviation was found to agree
// with libdwarf (the first DIE of each abbreviation is read both ways and compared) and every
// value of the DIE lies whole inside its unit; every other DIE is left to libdwarf, so its
// messages stay as they are.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <vector>
#include "dwarf_lib.hpp"

struct die_t;
struct dwarf_context_t;
struct cu_info_t;

struct die_bytes_abbrev_attr_t {
  uint16_t attr = 0, form = 0;
  // Written from the bytes by the printer (the others are fetched from libdwarf).
  bool printable = false;
  int64_t implicit_value = 0; // of DW_FORM_implicit_const
};

struct die_bytes_abbrev_t {
  enum : uint8_t { unchecked, agrees, libdwarf_only };
  uint16_t tag = 0;
  uint8_t state = unchecked;
  // Some attribute is fetched from libdwarf.
  bool partly_libdwarf = false;
  std::vector<die_bytes_abbrev_attr_t> attrs;
};

// One abbreviation table of .debug_abbrev, by code (codes without an entry are empty).
struct die_bytes_abbrev_table_t {
  std::vector<die_bytes_abbrev_t> by_code;
  std::vector<bool> present;
};

// The value of one attribute: numbers in u (a data form's bits zero-extended, a reference's
// offset in its unit, sdata's and an implicit constant's bits), texts, blocks and expressions as
// bytes in the section (a text's length without its NUL).
struct die_bytes_value_t {
  uint16_t attr = 0, form = 0;
  uint8_t size = 0; // of a fixed-size data form (8 for an implicit constant)
  uint64_t u = 0;
  const uint8_t *data = nullptr;
  uint64_t length = 0;
};

// What the reads of one unit need: its bytes, header facts and abbreviation table.
struct die_bytes_unit_t {
  const uint8_t *section = nullptr; // the unit section's data
  uint64_t unit_start = 0, unit_end = 0;
  uint16_t version = 0, address_size = 0, offset_size = 0;
  bool big_endian = false;
  const die_bytes_abbrev_table_t *abbrevs = nullptr;
};

// Of a context: the abbreviation tables read so far (by offset, and the version, address size
// and offset size of the units that use them: an abbreviation is compared with libdwarf for each)
// and the string sections.
struct die_bytes_context_t {
  std::map<std::tuple<uint64_t, uint16_t, uint16_t, uint16_t>, std::unique_ptr<die_bytes_abbrev_table_t>> tables;
  const uint8_t *abbrev_data = nullptr;
  uint64_t abbrev_length = 0;
  const uint8_t *str_data = nullptr, *line_str_data = nullptr;
  uint64_t str_length = 0, line_str_length = 0;
  bool usable = false;
};

// The attributes of die read from its bytes into values (in the order of its abbreviation), and
// its abbreviation; nullptr when the DIE is left to libdwarf. The printable predicate decides,
// per attribute of an abbreviation (once), whether the printer writes it from the bytes; the
// others of a DIE are fetched from libdwarf by number (an abbreviation that names an attribute
// twice is then left to libdwarf).
typedef bool die_bytes_printable_fn(uint16_t attr, uint16_t form);
const die_bytes_abbrev_t *read_die_bytes(const die_t &die, std::vector<die_bytes_value_t> &values,
                                         die_bytes_printable_fn *printable);
