// CodeView records as data: the fields a record holds, in file order, and the lines that print
// them, in print order. One printer reads every such layout, for symbols and types alike.
#pragma once
#include <cstddef>
#include <cstdint>
#include "cv_cursor.hpp"
#include "support/name_table.hpp"

// How a field is read, in the order the record holds them. Each field takes the next slot.
enum class cv_get_t : uint8_t {
  end, // no more fields
  u8,
  u16,
  u32,
  offset,   // 16 or 32 bits as the record is narrow or wide
  type,     // a type index, 32-bit in version 11 blobs
  type_v11, // the record's type index where version 11 blobs hold it (32-bit); before: 0
  type_old, // the same index where older blobs hold it (16-bit); takes no slot of its own
  numeric,  // a numeric leaf
  known,    // a numeric leaf that must be one of the known ones, or the record stops here
  name,     // a length-prefixed name
};

// How a slot is printed, each a line after its label.
enum class cv_put_t : uint8_t {
  end,        // no more lines
  hex2,       // two hex digits, then the names of its set flags if any
  hex4,       // four hex digits, then the names of its set flags if any
  hex8,       // eight hex digits
  hex_offset, // four or eight hex digits as the record is narrow or wide
  dec,        // decimal and a dot
  type_at,    // a type index as "@" and four hex digits
  type_name,  // a type index as its name
  name,       // the record's name (label nullptr: "Name")
  numeric,    // a numeric leaf
  property,   // structure properties
  attributes, // member attributes
  call_conv,  // a calling convention with its number
  reg,        // a register of the last compiled machine, one byte or a pair
  reg_byte,   // a one-byte register number with its name
  rest,       // the rest of the record as a hex dump; the record ends
};

struct cv_flags_t {
  const value_name_t *names;
  size_t count;
};

struct cv_line_t {
  cv_put_t put = cv_put_t::end;
  uint8_t slot = 0;
  const char *label = nullptr;
  const cv_flags_t *flags = nullptr; // printed after the number, the names of its set bits
};

enum : size_t { cv_max_fields = 17 };

struct cv_layout_t {
  cv_get_t gets[cv_max_fields];
  cv_line_t lines[cv_max_fields + 1];
  bool last = false; // nothing follows in the record
};

// The fields of one record as read: slot by slot.
struct cv_fields_t {
  uint32_t v[cv_max_fields] = {};
  cv_numeric_t numbers[cv_max_fields];
  char name[cv_name_size] = "";
};

// Reads the fields gets names from c; false when the record stops early (an unknown numeric
// leaf, which it reports).
bool read_cv_fields(const cv_get_t (&gets)[cv_max_fields], cv_cursor &c, bool wide, cv_fields_t &f);
// Prints count lines (or up to an end line) of fields; false when one ends the record ("rest").
bool print_cv_lines(const cv_line_t *lines, size_t count, const cv_fields_t &f, cv_cursor &c, bool wide);
// Both for a whole layout; false when the record stops or ends (a last layout ends it too).
bool print_cv_layout(const cv_layout_t &layout, cv_cursor &c, bool wide);

// A register number of machine: one byte, or a pair from 256 on.
void print_cv_register(uint32_t reg, uint8_t machine);
