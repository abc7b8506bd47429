// The table dump (-T): every row of a chosen metadata table, one line per column, references
// with a readable text of the row they name.
#include <cstdlib>
#include <cstring>
#include "cli_services.hpp"
#include "listing.hpp"
#include "signature.hpp"
#include "driver/services.hpp"
#include "support/support.hpp"

namespace {

// Appends as much of src as fits before end, keeping one byte for the NUL. The result points at
// that NUL, so calls chain by passing it as the next dst; on a full buffer further calls add
// nothing.
char *put_text(char *dst, char *end, const char *src)
{
  if ( dst >= end )
    return dst;
  while ( dst + 1 < end && *src != '\0' )
    *dst++ = *src++;
  *dst = '\0';
  return dst;
}

// The formatted counterpart of put_text, advancing dst by the length that vformat_bounded reports.
char *put_fmt(char *dst, char *end, const char *fmt, ...)
{
  if ( dst >= end )
    return dst;
  va_list va;
  va_start(va, fmt);
  size_t n = vformat_bounded(dst, size_t(end - dst), fmt, va);
  va_end(va);
  return dst + n;
}

// The digits of "%0*X" with at least width digits, written without the formatter: a table dump
// prints millions of them. dst has room for 9 more bytes.
char *put_hex(char *dst, uint32_t value, int width)
{
  static const char digits[] = "0123456789ABCDEF";
  char tmp[8];
  int n = 0;
  // Digits come out lowest first and are copied back in reverse: 0x1A at width 4 stores 'A', '1',
  // then writes two zeros and "1A". Testing at the end of the loop gives the value 0 its one
  // digit.
  do
  {
    tmp[n++] = digits[value & 15];
    value >>= 4;
  } while ( value != 0 );
  for ( int i = n; i < width; i++ )
    *dst++ = '0';
  while ( n > 0 )
    *dst++ = tmp[--n];
  *dst = '\0';
  return dst;
}

// "%-15s: " of a column label.
void print_label(const char *label)
{
  char text[64];
  size_t n = strlen(label);
  // Up to 61 characters fit together with the colon and space; a longer label is printed directly,
  // without padding.
  if ( n > sizeof(text) - 3 )
  {
    print_stdout_text(label, n);
    print_stdout_text(": ", 2);
    return;
  }
  memcpy(text, label, n);
  while ( n < 15 )
    text[n++] = ' ';
  text[n++] = ':';
  text[n++] = ' ';
  print_stdout_text(text, n);
}

} // namespace

// Declared ahead because it and token_text call each other: a TypeSpec row holds a type tree,
// whose nodes name further rows.
char *typespec_text(char *dst, char *end, const cli_metadata_tables &t, const cli_type_node_t &n, bool with_table);

// Appends a readable text for one row; row counts from 0, while tokens count from 1. It picks the
// type name with its namespace, then the type name alone, then "Name", then the first nonzero
// string column.
char *token_text(char *dst, char *end, const cli_metadata_tables &t, uint32_t table, uint32_t row, bool with_table)
{
  // Ids past the schema, such as the 45 that fills gaps in the coded index lists, add no text.
  if ( table > 44 )
    return dst;
  const cli_table_t &tb = t.tables[table];
  // A TypeSpec row has just a signature column and no name, so its blob is decoded and the type
  // tree is printed instead.
  if ( table == cli_tbl_typespec )
  {
    uint32_t sig = 0;
    const uint8_t *p = nullptr, *e = nullptr;
    if ( !decode_row(t, &sig, tb, row, 0) || !get_blob(t, sig, &p, nullptr, &e) || p == nullptr )
      return dst;
    // The holder frees the tree on every way out, including a parse that fails halfway.
    cli_type_holder_t tree;
    // A signature that ends too early costs this reference its text, and the dump goes on.
    try
    {
      cli_signature_reader r{&t, p, e};
      if ( !parse_type(r, tree.node) )
        return dst;
    }
    catch ( const signature_read_exception_t & )
    {
      return dst;
    }
    dst = put_text(dst, end, "TypeSpec ==> ");
    return typespec_text(dst, end, t, tree.node, true);
  }
  const cli_table_desc_t *desc = tb.desc != nullptr ? tb.desc : &cli_table_schema[table];
  int ncols = cli_column_count(desc);
  uint32_t type_name = 0, type_ns = 0, name = 0, fallback = 0;
  const char *fallback_label = nullptr;
  bool checked = false;
  for ( int c = 0; c < ncols; c++ )
  {
    const char *label = c < 10 ? desc->column_names[c] : nullptr;
    if ( label == nullptr )
      continue;
    // The row is checked once, at the first labelled column. A zero reference arrives here as
    // 0xFFFFFFFF after the caller's subtraction and so ends in this warning.
    if ( !checked )
    {
      checked = true;
      if ( row >= tb.rows )
      {
        print_stdout("WARNING: Attempt reaching row %d of %d-rows table %s.", int(row), int(tb.rows), desc->name);
        return dst;
      }
    }
    uint32_t v = 0;
    if ( !decode_row(t, &v, tb, row, c) )
      continue;
    if ( strcmp(label, "TypeName") == 0 )
      type_name = v;
    else if ( strcmp(label, "TypeNamespace") == 0 )
      type_ns = v;
    else if ( strcmp(label, "Name") == 0 )
      name = v;
    else if ( desc->kinds[c] == cli_col_string && fallback == 0 )
    {
      fallback = v;
      fallback_label = label;
    }
  }
  char text[cli_text_size];
  text[0] = '\0';
  const char *label = nullptr;
  // Both parts must be nonzero to be joined, as in "System.Enum"; a type without a namespace gets
  // no leading dot.
  if ( type_name != 0 && type_ns != 0 )
  {
    copy_printable(text, sizeof(text), get_heap_string(t, type_ns));
    size_t len = strlen(text);
    copy_string(text + len, ".", sizeof(text) - len);
    len = strlen(text);
    copy_printable(text + len, sizeof(text) - len, get_heap_string(t, type_name));
    label = "TypeName.TypeNamespace";
  }
  else if ( type_name != 0 )
  {
    copy_printable(text, sizeof(text), get_heap_string(t, type_name));
    label = "TypeName";
  }
  else if ( name != 0 )
  {
    copy_printable(text, sizeof(text), get_heap_string(t, name));
    label = "Name";
  }
  else if ( fallback != 0 )
  {
    copy_printable(text, sizeof(text), get_heap_string(t, fallback));
    label = fallback_label;
  }
  // The token is rebuilt from the 0-based row: row 4 of MethodSpec (0x2B) shows as 0x2B000005.
  if ( label == nullptr || text[0] == '\0' )
    return put_fmt(dst, end, "Cannot extract human-friendly info for token 0x%08X (table %s).",
                   (row + 1) | (table << 24), desc->name);
  if ( with_table )
    return put_fmt(dst, end, "Table[\"%s\"][\"%s\"] -> %s", desc->name, label, text);
  return put_fmt(dst, end, "%s", text);
}

char *typespec_text(char *dst, char *end, const cli_metadata_tables &t, const cli_type_node_t &n, bool with_table)
{
  switch ( n.element_type )
  {
    case elem_class:
      return token_text(dst, end, t, cli_token_table(n.token), cli_token_row(n.token) - 1, with_table);
    case elem_genericinst:
      dst = token_text(dst, end, t, cli_token_table(n.token), cli_token_row(n.token) - 1, with_table);
      dst = put_text(dst, end, "<");
      // Arguments are printed without the table prefix, which keeps the list between the angle
      // brackets short.
      for ( int i = 0; i < n.count && n.arguments != nullptr; i++ )
      {
        if ( i != 0 )
          dst = put_text(dst, end, ",");
        dst = typespec_text(dst, end, t, n.arguments[i], false);
      }
      return put_text(dst, end, ">");
    case elem_string:
      return put_text(dst, end, "String");
    default:
      return put_fmt(dst, end, "{{{UNHANDLED TYPESPEC BLOB TYPE: 0x%x}}}", n.element_type);
  }
}

namespace {

// Row callback of iterate_cli_table: prints the table heading before row 0, then one line per
// column. The ud pointer must be the cli_metadata_tables that dump_cli_table passes.
int print_table_row(const cli_table_t &table, const uint32_t *values, uint32_t row, void *ud)
{
  const cli_metadata_tables &t = *static_cast<const cli_metadata_tables *>(ud);
  const cli_table_desc_t *desc = table.desc;
  // The id is the entry's distance from the start of the schema, so desc must point into
  // cli_table_schema itself and not to a copy.
  uint32_t id = uint32_t(desc - cli_table_schema);
  if ( row == 0 )
    print_stdout("Table: %s\n", desc->name);
  print_stdout("\nRow: %d   (token: 0x%08X)\n", int(row), (id << 24) | (row + 1));
  int ncols = cli_column_count(desc);
  for ( int c = 0; c < ncols; c++ )
  {
    const char *label = c < 10 ? desc->column_names[c] : nullptr;
    print_label(label != nullptr ? label : "(null)");
    char v[cli_text_size];
    v[0] = '\0';
    char *end = v + sizeof(v);
    uint8_t k = desc->kinds[c];
    uint32_t value = values[c];
    if ( k >= cli_col_u8 && k <= cli_col_string )
    {
      switch ( k )
      {
        case cli_col_u8:
          put_hex(v, value, 2);
          break;
        case cli_col_u16a:
        case cli_col_u16b:
        case cli_col_u16c:
          put_hex(v, value, 4);
          break;
        case cli_col_u32a:
        case cli_col_u32b:
          put_hex(v, value, 8);
          break;
        case cli_col_blob:
          if ( value == 0 )
          {
            copy_string(v, "None", sizeof(v));
          }
          else
          {
            const uint8_t *p = nullptr;
            uint32_t n = 0;
            if ( get_blob(t, value, &p, &n, nullptr) && p != nullptr )
            {
              char *q = put_fmt(v, end, "%u bytes: ", n);
              static const char digits[] = "0123456789ABCDEF";
              // Each step writes three characters and a NUL, hence the room check. A long blob is
              // cut after a whole byte, while the length in front still gives its full size.
              for ( uint32_t i = 0; i < n && q + 3 < end; i++ )
              {
                q[0] = digits[p[i] >> 4];
                q[1] = digits[p[i] & 15];
                q[2] = ' ';
                q[3] = '\0';
                q += 3;
              }
            }
          }
          break;
        case cli_col_string:
          copy_printable(v, sizeof(v), get_heap_string(t, value));
          break;
        default:
          break; // a GUID index or a 0x86 number: the label alone
      }
    }
    else
    {
      // References start with the raw column value, so it stays visible even when no text can be
      // found for the row.
      char *q = put_text(put_hex(v, value, 8), end, ": ");
      if ( k < cli_table_ids )
      {
        token_text(q, end, t, k, value - 1, true);
      }
      else if ( k >= cli_col_coded_first && k <= cli_col_coded_last )
      {
        // An Extends value of 0x0D has tag 1 and row 3, giving token 01000003, whose text is then
        // looked up at row index 2 of TypeRef.
        uint32_t tok = decode_coded_index(t, k, value);
        q = put_text(q, end, "Decoded ");
        // put_hex does not check for the end of the buffer and needs nine bytes, so a nearly full
        // one goes through the bounded formatter.
        q = end - q > 9 ? put_text(put_hex(q, tok, 8), end, ": ") : put_fmt(q, end, "%08X: ", tok);
        token_text(q, end, t, cli_token_table(tok), cli_token_row(tok) - 1, true);
      }
      else
      {
        put_fmt(q, end, "Unknown column type: %d", k);
      }
    }
    size_t len = strlen(v); // at most sizeof(v) - 1: the line feed takes the NUL's place
    v[len] = '\n';
    print_stdout_text(v, len + 1);
  }
  return 0;
}

} // namespace

// Accepts a decimal number, a hexadecimal one or an exact, case-sensitive table name: "27", "0x1B"
// and "TypeSpec" all give 27. Numbers are returned as parsed, and an empty or unknown name gives
// -1.
int32_t parse_table_id(const char *text)
{
  if ( text == nullptr || *text == '\0' )
    return -1;
  if ( text[0] >= '0' && text[0] <= '9' )
  {
    if ( text[1] == '\0' || text[1] != 'x' )
      return int32_t(strtol(text, nullptr, 10));
    return int32_t(strtol(text + 2, nullptr, 16));
  }
  for ( uint32_t id = 0; id < cli_table_ids; id++ )
    if ( strcmp(text, cli_table_schema[id].name) == 0 )
      return int32_t(id);
  // the usage text names the MemberRef table by its other common name
  if ( strcmp(text, "MethodRef") == 0 )
    return parse_table_id("MemberRef");
  return -1;
}

int32_t cli_first_table_id() { return 0; }

// Counts the two unused ids as well, so ids run from 0 to 44 without gaps.
int32_t cli_table_count() { return int32_t(cli_table_ids); }

void dump_cli_table(const input_file_t &, uint32_t table_id, const uint8_t *blob, size_t size, cli_print_fn *print)
{
  // The print callback and the anomaly reporter are set before parse_metadata_root so that both
  // are in place while it runs.
  cli_print = print;
  cli_metadata_tables tables;
  tables.report = show_cli_anomaly;
  parse_metadata_root(tables, blob, size);
  // print_table_row returns 0 for every row, so a nonzero result comes from the iteration itself.
  int rc = iterate_cli_table(tables, table_id, print_table_row, &tables);
  if ( rc != 0 )
    print_stdout("Could not iterate table %d. Is it present in the assembly?\n", int(table_id));
}
