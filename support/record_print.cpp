/*
 * Turns binary record fields and named values into text through print_stdout, with the tables and
 * formats supplied by the caller and no state kept between calls.
 */
#include "support/record_print.hpp"
#include "support/messages.hpp"
#include "support/text.hpp"

uint32_t record_field_value(const uint8_t *record, const record_field_t &field, bool big_endian)
{
  return uint32_t(load_uint(record + field.offset, field.width, big_endian));
}

void print_record_fields(const uint8_t *record, const record_field_t *fields, size_t count, bool big_endian)
{
  for ( size_t i = 0; i < count; i++ )
  {
    uint32_t value = record_field_value(record, fields[i], big_endian);
    // The value is passed twice since a line may hold two conversions; printf formatting ignores a
    // surplus argument.
    print_stdout(fields[i].line, value, value);
  }
}

void print_value_name(const value_name_t *table, size_t count, uint32_t value, const char *fallback)
{
  const char *name = find_value_name(table, count, value);
  if ( name != nullptr )
    print_stdout("%s", name);
  else
    print_stdout(fallback, value, value);
}

void print_table_heading(const char *title, const char *columns, const char *rule)
{
  print_stdout("\n%s\n\n%s\n%s\n", title, columns, rule);
}
