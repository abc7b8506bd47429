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
  // Of DW_FORM_implicit_const: the place of its value in the table's list.
  uint16_t implicit_index = 0;
  // Written from the bytes by the printer (the others are fetched from libdwarf).
  bool printable = false;
};

// The attributes of one abbreviation: a part of its table's list.
struct die_bytes_attr_span_t {
  die_bytes_abbrev_attr_t *first = nullptr;
  uint16_t count = 0;
  size_t size() const { return count; }
  die_bytes_abbrev_attr_t *begin() const { return first; }
  die_bytes_abbrev_attr_t *end() const { return first + count; }
  die_bytes_abbrev_attr_t &operator[](size_t i) const { return first[i]; }
};

struct die_bytes_abbrev_t {
  enum : uint8_t { unchecked, agrees, libdwarf_only };
  die_bytes_attr_span_t attrs;
  uint32_t attrs_at = 0; // the place of the first attribute in the table's list
  uint16_t tag = 0;
  // The size of the attribute values when no form has a size of its own (-1: some has), and
  // where DW_AT_sibling lies among them (-1: none, or not at a fixed place); at most 256
  // attributes of 8 bytes.
  int16_t fixed_size = -1, sibling_at = -1;
  uint8_t state = unchecked;
  bool has_children : 1 = false;
  bool has_sibling : 1 = false;
  // The printer's flags of the attributes are set; some attribute is fetched from libdwarf.
  bool printable_known : 1 = false;
  bool partly_libdwarf : 1 = false;
  // The printer takes the whole DIE from libdwarf (it names an attribute fetched by number twice).
  bool printed_by_libdwarf : 1 = false;
};

// One abbreviation table of .debug_abbrev, by code (codes without an entry are empty).
struct die_bytes_abbrev_table_t {
  std::vector<die_bytes_abbrev_t> by_code;
  std::vector<bool> present;
  std::vector<die_bytes_abbrev_attr_t> attr_list;
  std::vector<int64_t> implicit_values;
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

// An abbreviation table by its offset and the version, address size and offset size of the
// units that use it (an abbreviation is compared with libdwarf for each).
typedef std::tuple<uint64_t, uint16_t, uint16_t, uint16_t> die_bytes_table_key_t;

// What the reads of one unit need: its bytes, header facts and abbreviation table.
struct die_bytes_unit_t {
  die_bytes_table_key_t key;
  // The table as read in this generation of the context's tables.
  uint32_t generation = 0;
  const uint8_t *section = nullptr; // the unit section's data
  uint64_t unit_start = 0, unit_end = 0;
  uint64_t dies_start = 0; // the offset of the unit's first DIE (past its header)
  uint16_t version = 0, address_size = 0, offset_size = 0;
  bool big_endian = false, is_info = false;
  const die_bytes_abbrev_table_t *abbrevs = nullptr;
  const struct die_bytes_context_t *strings = nullptr;
};

// Of a context: the abbreviation tables of the unit at hand, what libdwarf said of the
// abbreviations of the tables let go (their states by code), and the string sections.
struct die_bytes_context_t {
  std::map<die_bytes_table_key_t, std::unique_ptr<die_bytes_abbrev_table_t>> tables;
  std::map<die_bytes_table_key_t, std::vector<uint8_t>> saved_states;
  uint32_t generation = 0; // counts the times the tables were let go
  const uint8_t *abbrev_data = nullptr;
  uint64_t abbrev_length = 0;
  const uint8_t *str_data = nullptr, *line_str_data = nullptr;
  uint64_t str_length = 0, line_str_length = 0;
  bool usable = false;
};

// The attributes of die read from its bytes into values (in the order of its abbreviation), and
// its abbreviation; nullptr when the DIE is left to libdwarf. For the printer (read_die_bytes)
// the printable predicate decides,
// per attribute of an abbreviation (once), whether the printer writes it from the bytes; the
// others of a DIE are fetched from libdwarf by number (an abbreviation that names an attribute
// twice is then left to libdwarf).
const die_bytes_abbrev_t *read_die_values(const die_t &die, std::vector<die_bytes_value_t> &values);
typedef bool die_bytes_printable_fn(uint16_t attr, uint16_t form);
const die_bytes_abbrev_t *read_die_bytes(const die_t &die, std::vector<die_bytes_value_t> &values,
                                         die_bytes_printable_fn *printable);

// The steps of a walk through the bytes of the unit of cu: the first child of die, or the next
// sibling (as the registering walk found it). 1: found (out holds it, as a DIE found in the
// bytes), 0: there is none, -1: the bytes do not tell for certain (the walk asks libdwarf). When
// the answer is the entry that ends the DIE's level, *level_end is the offset past it.
int die_bytes_first_child(const die_t &die, die_t &out, const die_t &cu, uint64_t *level_end);
int die_bytes_next_sibling(const die_t &die, die_t &out, const die_t &cu, uint64_t *level_end);
