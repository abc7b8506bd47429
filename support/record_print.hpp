// Printing records from tables: header dumps as {offset, width, line} rows printed by one loop,
// a name looked up in a name table with a fallback text for values it lacks, and table headings.
#pragma once
#include <cstddef>
#include <cstdint>
#include "support/name_table.hpp"

// One line of a record dump: the unsigned field of width bytes (1, 2 or 4) at offset, printed
// through line, a format whose conversions (one or two) all take that value.
struct record_field_t {
  uint16_t offset;
  uint8_t width;
  const char *line;
};

// The value of a field of record in the given byte order.
uint32_t record_field_value(const uint8_t *record, const record_field_t &field, bool big_endian);

// Prints the line of every field, in table order.
void print_record_fields(const uint8_t *record, const record_field_t *fields, size_t count, bool big_endian);

template <size_t N>
inline void print_record_fields(const uint8_t *record, const record_field_t (&fields)[N], bool big_endian)
{
  print_record_fields(record, fields, N, big_endian);
}

// Prints the name of value, or value through fallback (a format whose conversions, one or two,
// all take that unsigned value) when the table has none.
void print_value_name(const value_name_t *table, size_t count, uint32_t value, const char *fallback);

template <size_t N>
inline void print_value_name(const value_name_t (&table)[N], uint32_t value, const char *fallback)
{
  print_value_name(table, N, value, fallback);
}

// A table's heading: the title between blank lines, the column names and the rule under them.
void print_table_heading(const char *title, const char *columns, const char *rule);
