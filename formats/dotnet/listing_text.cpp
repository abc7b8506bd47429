// The text pieces of the declaration listing: signatures, types, constants, names and blobs.
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include "listing.hpp"
#include "signature.hpp"
#include "support/support.hpp"

cli_print_fn *cli_print = print_stdout;
cli_method_body_t *cli_method_body = nullptr;
uint32_t cli_entry_point_token = 0xFFFFFFFF;
cli_metadata_import *cli_importer = nullptr;
cli_type_names_t *cli_type_names = nullptr;
cli_assembly_import *cli_assembly_importer = nullptr;
cli_field_offset_t cli_field_offsets[cli_max_field_offsets];
uint32_t cli_field_offset_count = 0;

namespace {

// Deeper nesting than a real signature has; a hostile one stops here.
constexpr int max_format_depth = 64;

// The text of utf16_to_print, released at exit.
str_t print_buffer;
struct text_buffer_releaser_t {
  ~text_buffer_releaser_t() { array_free(print_buffer); }
} text_buffer_releaser;
// utf16_to_print's text, escaped, when it holds what a terminal must not see.
std::string escaped_print_buffer;

// Appends src at *end (the current end of the text in [dst, dst + size)), cutting it to fit.
char *cat_cut(char *dst, size_t size, char *end, const char *src)
{
  if ( size == 0 )
    return end;
  return copy_string_end(end, src, size_t(dst + size - end));
}

char *cat_fmt(char *dst, size_t size, char *end, const char *fmt, ...)
{
  char tmp[64];
  va_list va;
  va_start(va, fmt);
  vformat_bounded(tmp, sizeof(tmp), fmt, va);
  va_end(va);
  return cat_cut(dst, size, end, tmp);
}

// One more level of a signature being formatted; past the limit the cursor turns bad.
struct depth_scope_t : nesting_scope_t<int> {
  explicit depth_scope_t(cli_sig_cursor_t &c) : nesting_scope_t<int>(c.depth)
  {
    if ( c.depth > max_format_depth )
      c.bad = true;
  }
};

// Passes over one type of a signature without printing anything.
void skip_sig_type(cli_sig_cursor_t &c)
{
  depth_scope_t depth(c);
  if ( c.bad )
    return;
  uint8_t t = cursor_byte(c);
  switch ( t )
  {
    case elem_ptr:
    case elem_byref:
    case elem_szarray:
    case elem_pinned:
    case elem_sentinel:
      skip_sig_type(c);
      return;
    case elem_valuetype:
    case elem_class:
    case elem_var:
    case elem_mvar:
      cursor_compressed(c);
      return;
    case elem_cmod_reqd:
    case elem_cmod_opt:
      cursor_compressed(c);
      skip_sig_type(c);
      return;
    case elem_array: {
      skip_sig_type(c);
      cursor_compressed(c);
      for ( int part = 0; part < 2 && !c.bad; part++ )
      {
        uint32_t n = cursor_compressed(c);
        for ( uint32_t i = 0; i < n && !c.bad; i++ )
          cursor_compressed(c);
      }
    }
      return;
    case elem_genericinst: {
      cursor_byte(c);
      cursor_compressed(c);
      uint32_t n = cursor_compressed(c);
      for ( uint32_t i = 0; i < n && !c.bad; i++ )
        skip_sig_type(c);
    }
      return;
    case elem_fnptr: {
      uint8_t cc = cursor_byte(c);
      if ( (cc & 0x10) != 0 )
        cursor_compressed(c);
      uint32_t n = cursor_compressed(c);
      for ( uint32_t i = 0; i <= n && !c.bad; i++ )
        skip_sig_type(c);
    }
      return;
    default:
      return;
  }
}

// The name of a TypeDefOrRef value in signature form.
char *format_type_name(cli_sig_cursor_t &c, char *dst, size_t size, char *end)
{
  static const uint32_t bits[4] = {0x02000000, 0x01000000, 0x1B000000, 0x72000000};
  uint32_t v = cursor_compressed(c);
  if ( c.bad )
    return end;
  char name[cli_text_size];
  name[0] = '\0';
  get_type_name((v >> 2) | bits[v & 3], name);
  return cat_cut(dst, size, end, name);
}

// A custom modifier whose element type the cursor has passed: "modreq(" or "modopt(", the type
// it names and ") ".
char *format_modifier(cli_sig_cursor_t &c, uint8_t element, char *dst, size_t size, char *end)
{
  end = cat_cut(dst, size, end, element == elem_cmod_reqd ? "modreq(" : "modopt(");
  end = format_type_name(c, dst, size, end);
  return cat_cut(dst, size, end, ") ");
}

// One list of array bounds: its count, then as many numbers; false (after the line that says
// which list) when the count is past what the listing keeps.
bool read_array_bounds(cli_sig_cursor_t &c, const char *which, int (&values)[1024], uint32_t &count)
{
  count = cursor_compressed(c);
  if ( count > 1024 )
  {
    cli_print("TOO MANY ARRAY BOUNDS (%s)!!!\n", which);
    return false;
  }
  for ( uint32_t i = 0; i < count; i++ )
    values[i] = int(cursor_compressed(c));
  return true;
}

} // namespace

void print_step_error(const char *step, cli_result_t code)
{
  cli_print("\nerror in %s (code=0x%x)\n", step, uint32_t(code));
}

void check_named_step(const char *step, cli_result_t code, uint16_t *name)
{
  if ( code == cli_ok )
    return;
  print_step_error(step, code);
  name[0] = '!';
  name[1] = '!';
  name[2] = 0;
}

bool report_nil_token(uint32_t token, const char *printer, const char *word)
{
  if ( cli_token_row(token) != 0 )
    return false;
  cli_print("%s token is passed to %s!!!\n", word, printer);
  return true;
}

uint8_t cursor_byte(cli_sig_cursor_t &c)
{
  if ( c.bad || c.p == nullptr || c.p >= c.end )
  {
    c.bad = true;
    return 0;
  }
  return *c.p++;
}

bool cursor_peek(const cli_sig_cursor_t &c, uint8_t *b)
{
  if ( c.bad || c.p == nullptr || c.p >= c.end )
    return false;
  *b = *c.p;
  return true;
}

uint32_t cursor_compressed(cli_sig_cursor_t &c)
{
  if ( c.bad || c.p == nullptr || c.p >= c.end )
  {
    c.bad = true;
    return 0;
  }
  // A short form goes to the end and answers its bytes with the missing ones as 0.
  cli_compressed_t n = decode_compressed_u32(c.p, size_t(c.end - c.p));
  if ( n.status == cli_compressed_ok )
  {
    c.p += n.length;
  }
  else
  {
    c.p = c.end;
    c.bad = true;
  }
  return n.value;
}

void cli_print_text(const char *text, size_t len)
{
  if ( cli_print == print_stdout )
    print_stdout_text(text, len);
  else
    cli_print("%.*s", int(len), text);
}

void cli_print_line(line_t &line)
{
  cli_print_text(line.data(), line.size());
  line.clear();
}

void print_indented(int n, const char *text)
{
  indent(n);
  cli_print_text(text, strlen(text));
}

void indent(int n)
{
  static const char spaces[] = "                                                                "
                               "                                                                ";
  if ( n > 0 && size_t(n) * 2 < sizeof(spaces) )
    cli_print_text(spaces, size_t(n) * 2);
  else if ( n > 0 )
    cli_print("%*c", n * 2, ' ');
}

void show_cli_anomaly(const cli_anomaly_t &a)
{
  switch ( a.kind )
  {
    case cli_anomaly_column_size:
      show_msg("Invalid column size: %d.\n", int(a.first));
      break;
    case cli_anomaly_row_out_of_bounds:
      show_msg("Row out of bounds: %u (table has %u rows).\n", a.first, a.second);
      break;
    case cli_anomaly_no_such_column:
      show_msg("No such column: %d.\n", int(a.first));
      break;
    case cli_anomaly_stream_overrun:
      show_warning("AUTOHIDE REGISTRY\nStream offset overrun for stream %d (size %u, offset %u)", int(a.first),
                   a.second, a.third);
      break;
    case cli_anomaly_coded_tag:
      show_warning("Impossible to get table for coded 0x%x", a.first);
      break;
    case cli_anomaly_signature:
      show_msg("Error reading signature: %s\n", a.text != nullptr ? a.text : "");
      break;
  }
}

size_t cli_append_at(char *text, size_t size, size_t len, const char *src)
{
  if ( size == 0 )
    return len;
  size_t n = strnlen(src, size - 1 - len);
  memcpy(text + len, src, n);
  text[len + n] = '\0';
  return len + n;
}

void append_flag_words(const value_name_t *table, size_t count, uint32_t flags, char *text, size_t size)
{
  // the text is measured once, at its first word
  size_t len = size_t(-1);
  for ( size_t i = 0; i < count; i++ )
    if ( (flags & table[i].value) != 0 )
    {
      if ( size == 0 )
        return;
      if ( len == size_t(-1) )
        len = strnlen(text, size - 1);
      len = cli_append_at(text, size, len, table[i].name);
    }
}

bool append_value_word(const value_name_t *table, size_t count, uint32_t value, char *text, size_t size)
{
  const char *word = find_value_name(table, count, value);
  if ( word == nullptr )
    return false;
  cli_append(text, word, size);
  return true;
}

const char *utf16_to_print(const uint16_t *text) { return utf16_to_print(text, size_t(-1)); }

const char *utf16_to_print(const uint16_t *text, size_t count)
{
  // A text of printable ASCII up to its zero unit is its own UTF-8 and its own escape.
  if ( count == size_t(-1) && text != nullptr )
  {
    char narrow[cli_text_size];
    size_t n = 0;
    while ( n < sizeof(narrow) && uint16_t(text[n] - 0x20) < 0x5F )
    {
      narrow[n] = char(text[n]);
      n++;
    }
    if ( n < sizeof(narrow) && text[n] == 0 )
    {
      print_buffer.size = 0;
      str_append(print_buffer, narrow, n);
      return str_cstr(print_buffer);
    }
  }
  // A text with a lone surrogate prints as nothing.
  if ( !utf16_to_utf8(print_buffer, text, count == size_t(-1) ? -1 : ssize_t(count)) )
    print_buffer.size = 0;
  const char *utf8 = str_cstr(print_buffer);
  // a counted text keeps its NUL units, which the escape shows
  size_t n = count == size_t(-1) || print_buffer.size == 0 ? strlen(utf8) : print_buffer.size - 1;
  if ( is_printable_text(utf8, n) )
    return utf8;
  escaped_print_buffer.clear();
  append_printable(escaped_print_buffer, utf8, n);
  return escaped_print_buffer.c_str();
}

void utf16_to_utf8_buffer(const uint16_t *units, size_t count, char *dst, size_t size)
{
  // Units all of plain ASCII narrow one for one, without a conversion buffer; the first zero unit
  // ends the text, as it ends the converted one.
  char narrow[cli_text_size];
  if ( units != nullptr && count <= sizeof(narrow) )
  {
    uint16_t high = 0;
    bool plain = true; // printable ASCII alone, which is its own escape
    for ( size_t n = 0; n < count; n++ )
    {
      narrow[n] = char(units[n]);
      high |= units[n];
      plain &= uint16_t(units[n] - 0x20) < 0x5F;
    }
    if ( plain && count < size )
    {
      memcpy(dst, narrow, count);
      dst[count] = '\0';
      return;
    }
    if ( high < 0x80 )
    {
      escape_text(dst, size, narrow, strnlen(narrow, count));
      return;
    }
  }
  str_t tmp;
  array_scope_t<char> tmp_owner(tmp);
  if ( units != nullptr && utf16_to_utf8(tmp, units, ssize_t(count)) )
    copy_printable(dst, size, str_cstr(tmp));
  else
    copy_string(dst, "", size);
}

void copy_printable(char *dst, size_t size, const char *text) { escape_text(dst, size, text, strlen(text)); }

void print_blob_hex(const uint8_t *bytes, uint32_t length, int level)
{
  // Each line of 16 bytes is made whole, then printed.
  static const char digits[] = "0123456789ABCDEF";
  char line[16 * 3 + 4];
  size_t n = 0;
  indent(level);
  for ( uint32_t i = 0; i < length; i++ )
  {
    line[n++] = ' ';
    line[n++] = digits[bytes[i] >> 4];
    line[n++] = digits[bytes[i] & 15];
    if ( (i + 1) % 16 == 0 && i + 1 < length )
    {
      line[n++] = '\n';
      line[n] = '\0';
      cli_print_text(line, n);
      n = 0;
      indent(level);
    }
  }
  memcpy(line + n, " )\n", 4);
  cli_print_text(line, n + 3);
}

cli_result_t get_token_name(uint32_t token, char *dst, size_t size)
{
  uint16_t name[cli_text_size];
  name[0] = 0;
  uint32_t len = 0;
  cli_name_out_t out{name, cli_text_size, &len};
  cli_result_t rc;
  switch ( cli_token_table(token) )
  {
    case cli_tbl_typeref:
      rc = cli_importer->GetTypeRefProps(token, nullptr, out);
      break;
    case cli_tbl_typedef:
      rc = cli_importer->GetTypeDefProps(token, out, nullptr, nullptr);
      break;
    case cli_tbl_field:
    case cli_tbl_methoddef:
      rc = cli_importer->GetMemberProps(token, nullptr, out, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
      break;
    case cli_tbl_param:
      rc = cli_importer->GetParamProps(token, nullptr, nullptr, out, nullptr, nullptr, nullptr, nullptr);
      break;
    case cli_tbl_memberref:
      rc = cli_importer->GetMemberRefProps(token, nullptr, out, nullptr, nullptr);
      break;
    case cli_tbl_event:
      rc = cli_importer->GetEventProps(token, nullptr, out, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                       nullptr);
      break;
    case cli_tbl_property:
      rc = cli_importer->GetPropertyProps(token, nullptr, out, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, 0, nullptr);
      break;
    case cli_tbl_moduleref:
      rc = cli_importer->GetModuleRefProps(token, out);
      break;
    case cli_tbl_assemblyref:
      rc = cli_assembly_importer->GetAssemblyRefProps(token, nullptr, nullptr, out, nullptr, nullptr, nullptr, nullptr);
      break;
    default:
      cli_print("!!!UNEXPECTED TYPE %x in get_token_name()!!!\n", token);
      copy_string(dst, "", size);
      return cli_ok;
  }
  if ( rc != cli_ok )
  {
    print_step_error("get_token_name", rc);
    name[0] = '!';
    name[1] = '!';
    name[2] = 0;
  }
  utf16_to_utf8_buffer(name, len, dst, size);
  return rc;
}

cli_result_t get_valid_token_name(uint32_t token, char *dst, size_t size)
{
  if ( !cli_importer->IsValidToken(token) )
  {
    copy_string(dst, "", size);
    return cli_ok;
  }
  return get_token_name(token, dst, size);
}

cli_result_t get_type_name(uint32_t token, char (&dst)[cli_text_size])
{
  uint32_t table = cli_token_table(token);
  if ( cli_type_names == nullptr || cli_importer == nullptr || (table != cli_tbl_typedef && table != cli_tbl_typeref) )
    return get_valid_token_name(token, dst, sizeof(dst));
  std::unordered_map<uint32_t, std::string> &names = cli_type_names->names;
  if ( auto it = names.find(token); it != names.end() )
  {
    copy_string(dst, it->second.c_str(), sizeof(dst));
    return cli_ok;
  }
  const cli_metadata_tables &t = *cli_importer->tables;
  uint32_t anomalies = t.anomalies;
  cli_result_t rc = get_valid_token_name(token, dst, sizeof(dst));
  if ( rc == cli_ok && t.anomalies == anomalies )
    names.emplace(token, dst);
  return rc;
}

namespace {

// The words of a Param row's flags that precede a parameter's name.
void param_flag_words(uint32_t flags, char *prefix, size_t size)
{
  prefix[0] = '\0';
  static const value_name_t words[] = {
      {0x1, "[in] "}, {0x2, "[out] "}, {0x10, "[optional "}, {0x2000, "[hasfieldmarshal] "}};
  append_flag_words(words, flags, prefix, size);
}

// The Param row of a method's parameter (0 the return value), read for the listing: false when
// the token names no method or the method has no row of that sequence.
bool read_param_row(cli_method_params_t *rows, uint32_t sequence, uint16_t *name, uint32_t *len, uint32_t *flags,
                    uint32_t *def_type, const uint8_t **def_value)
{
  if ( rows == nullptr )
    return false;
  uint32_t param = 0;
  if ( rows->find(sequence, &param) != cli_ok || param == 0 )
    return false;
  uint32_t def_length = 0;
  cli_result_t rc = rows->props(cli_make_token(cli_tbl_param, param), cli_name_out_t{name, cli_text_size, len}, flags,
                                def_type, def_value, &def_length);
  if ( rc != cli_ok )
  {
    print_step_error("get_param_name", rc);
    name[0] = '!';
    name[1] = '!';
    name[2] = 0;
  }
  return true;
}

// The Param rows of a method token, or nothing when it names no method.
struct method_rows_t {
  std::optional<cli_method_params_t> rows;
  explicit method_rows_t(uint32_t method)
  {
    if ( method != 0 && cli_importer->IsValidToken(method) && cli_token_table(method) == cli_tbl_methoddef )
      rows.emplace(*cli_importer->tables, method);
  }
  cli_method_params_t *get() { return rows ? &*rows : nullptr; }
};

// The attribute words of a method's return value (its Param row of sequence 0), after the return
// type: " [hasfieldmarshal]" for a marshalled result; nothing without such a row.
void append_return_words(cli_method_params_t *rows, char *ret, size_t size)
{
  uint16_t name[cli_text_size];
  name[0] = 0;
  uint32_t len = 0, flags = 0, def_type = 0;
  const uint8_t *def_value = nullptr;
  if ( !read_param_row(rows, 0, name, &len, &flags, &def_type, &def_value) )
    return;
  char words[cli_text_size];
  param_flag_words(flags, words, sizeof(words));
  size_t n = strlen(words);
  if ( n == 0 )
    return;
  if ( words[n - 1] == ' ' )
    words[n - 1] = '\0';
  cli_append(ret, " ", size);
  cli_append(ret, words, size);
}

// The text of a parameter's Param row: its attribute words, its name and its default value.
char *param_name_text(cli_method_params_t *rows, uint32_t sequence, char *dst, size_t size)
{
  // The row is found by its Sequence among the method's own Param rows: a method with a
  // return-value row, or without a row for some parameter, keeps every name on its parameter.
  uint16_t name[cli_text_size];
  name[0] = 0;
  uint32_t len = 0, flags = 0, def_type = 0;
  const uint8_t *def_value = nullptr;
  if ( sequence == 0 || !read_param_row(rows, sequence, name, &len, &flags, &def_type, &def_value) )
    return nullptr;
  char prefix[cli_text_size];
  param_flag_words(flags, prefix, sizeof(prefix));
  char text[cli_text_size];
  utf16_to_utf8_buffer(name, len, text, sizeof(text));
  char *end = cat_cut(dst, size, dst, prefix);
  end = cat_cut(dst, size, end, text);
  if ( (flags & 0x1000) != 0 )
  {
    end = cat_cut(dst, size, end, " = ");
    end = format_constant(end, size - size_t(end - dst), def_type, def_value);
  }
  return end;
}

} // namespace

char *get_param_name(uint32_t method, uint32_t sequence, char *dst, size_t size)
{
  method_rows_t rows(method);
  return param_name_text(rows.get(), sequence, dst, size);
}

namespace {

// Appends a type's text; a text that filled its buffer ends with a visible mark.
void append_type_text(str_t &out, const char *text)
{
  size_t n = strlen(text);
  str_append(out, text, n);
  if ( n + 1 >= cli_text_size )
    str_append(out, "...", 3);
}

void append_text(str_t &out, const char *text) { str_append(out, text, strlen(text)); }

} // namespace

bool format_param_list(cli_sig_cursor_t &c, char *ret, size_t ret_size, str_t &params, uint32_t method)
{
  uint32_t n = cursor_compressed(c);
  size_t rlen = strnlen(ret, ret_size);
  format_type(c, ret + rlen, ret_size - rlen);
  // The method's rows are read once for its return value and all its parameters.
  method_rows_t rows(method);
  if ( method != 0 )
    append_return_words(rows.get(), ret, ret_size);
  // The list grows as it needs: a method with many parameters keeps every one of them. A
  // hostile signature (short class tokens naming long names) could make it grow far beyond any
  // real list, so past a megabyte it ends with a visible mark.
  constexpr size_t max_param_text = size_t(1) << 20;
  params.size = 0;
  array_reserve_to(params, 256); // room for a usual list at once
  append_text(params, "(");
  for ( uint32_t i = 1; i <= n && !c.bad; i++ )
  {
    if ( str_length(params) > max_param_text )
    {
      append_text(params, "...");
      break;
    }
    uint8_t b = 0;
    while ( cursor_peek(c, &b) && (b & 0x40) != 0 )
      c.p++;
    char type[cli_text_size];
    format_type(c, type, sizeof(type));
    append_type_text(params, type);
    if ( method != 0 )
    {
      char name[cli_text_size];
      // A row with an empty name (and no attribute words) names nothing either.
      if ( param_name_text(rows.get(), i, name, sizeof(name)) != nullptr && name[0] != '\0' )
      {
        append_text(params, " ");
        append_text(params, name);
      }
    }
    if ( i < n )
      append_text(params, ", ");
  }
  append_text(params, ")");
  return true;
}

bool format_signature(cli_sig_cursor_t &c, char *main, str_t &params, uint32_t method, const char *word)
{
  static const char *const kinds[12] = {"",       "cdecl",  "stdcall",   "thiscall",  "fastcall",    "vararg",
                                        ".field", ".local", ".property", "unmanaged", "genericcast", "nativevararg"};
  main[0] = '\0';
  params.size = 0;
  size_t len = 0;
  uint32_t cc = cursor_byte(c);
  if ( (cc & 0x20) != 0 )
    len = cli_append_at(main, cli_text_size, len, "hasthis ");
  if ( (cc & 0x40) != 0 )
    len = cli_append_at(main, cli_text_size, len, "explicitthis ");
  if ( (cc & 0x10) != 0 )
  {
    len = cli_append_at(main, cli_text_size, len, "generic ");
    cursor_compressed(c);
  }
  uint32_t kind = cc & 0xF;
  if ( word == nullptr )
  {
    if ( kind >= 12 )
    {
      cli_append_at(main, cli_text_size, len, "!!!UNKNOWN!!!");
      return false;
    }
    len = cli_append_at(main, cli_text_size, len, kinds[kind]);
  }
  else
  {
    len = cli_append_at(main, cli_text_size, len, word);
  }
  if ( len != 0 )
    len = cli_append_at(main, cli_text_size, len, " ");
  switch ( kind )
  {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 8:
    case 9:
      return format_param_list(c, main, cli_text_size, params, method);
    case 6:
      format_type(c, main + len, cli_text_size - len);
      return true;
    default:
      cli_append(main, "!!!UNKNOWN!!!", cli_text_size);
      return false;
  }
}

char *format_type(cli_sig_cursor_t &c, char *dst, size_t size)
{
  char *end = dst;
  if ( size == 0 )
    return end;
  *end = '\0';
  depth_scope_t depth(c);
  if ( c.bad )
    return end;
  static constexpr std::string_view simple[0x22] = {
      {},
      "void",
      "bool",
      "char",
      "int8",
      "unsigned int8",
      "int16",
      "unsigned int16",
      "int32",
      "unsigned int32",
      "int64",
      "unsigned int64",
      "float32",
      "float64",
      "class System.String",
      {},
      {},
      {},
      {},
      {},
      {},
      {},
      "typedbyref",
      {},
      "native int",
      "native unsigned int",
      {},
      {},
      "class System.Object",
      {},
      {},
      {},
      {},
      "<internal>",
  };
  uint8_t t = cursor_byte(c);
  if ( c.bad )
    return end;
  if ( t < 0x22 && !simple[t].empty() )
  {
    // the name goes in whole when it fits, as cat_cut would put it
    const std::string_view &name = simple[t];
    if ( name.size() < size_t(dst + size - end) )
    {
      memcpy(end, name.data(), name.size());
      end[name.size()] = '\0';
      return end + name.size();
    }
    return cat_cut(dst, size, end, name.data());
  }
  switch ( t )
  {
    case elem_ptr:
      end = format_type(c, end, size - size_t(end - dst));
      return cat_cut(dst, size, end, "*");
    case elem_byref:
      end = format_type(c, end, size - size_t(end - dst));
      return cat_cut(dst, size, end, "&");
    case elem_valuetype:
      end = cat_cut(dst, size, end, "value ");
      end = cat_cut(dst, size, end, "class ");
      return format_type_name(c, dst, size, end);
    case elem_class:
      end = cat_cut(dst, size, end, "class ");
      return format_type_name(c, dst, size, end);
    case elem_var:
      cursor_compressed(c);
      return cat_cut(dst, size, end, "var<u1>");
    case elem_mvar:
      cursor_compressed(c);
      return cat_cut(dst, size, end, "mvar<u1>");
    case elem_array:
      return format_array_type(c, dst, size);
    case elem_genericinst: {
      end = cat_cut(dst, size, end, "genericinst(");
      end = format_type(c, end, size - size_t(end - dst));
      uint32_t n = cursor_compressed(c);
      for ( uint32_t i = 0; i < n && !c.bad; i++ )
      {
        // Each argument shows as its element type's number; the rest of the argument is passed
        // over, so that a class or generic argument does not leave its token to be read as the
        // next type of the signature.
        const uint8_t *arg = c.p;
        uint32_t v = cursor_compressed(c);
        if ( c.bad )
          break;
        end = cat_fmt(dst, size, end, ",%d", int(v));
        c.p = arg;
        skip_sig_type(c);
      }
      return cat_cut(dst, size, end, ")");
    }
    case elem_fnptr:
      return format_fnptr_type(c, dst, size);
    case elem_szarray:
      end = format_type(c, end, size - size_t(end - dst));
      return cat_cut(dst, size, end, "[]");
    case elem_cmod_reqd:
    case elem_cmod_opt:
      end = format_modifier(c, t, dst, size, end);
      return format_type(c, end, size - size_t(end - dst));
    default:
      cli_print("UNKNOWN ELEMENT TYPE %x!!!", t);
      return end;
  }
}

char *format_local_type(cli_sig_cursor_t &c, char *dst, size_t size, bool *pinned)
{
  // A local's custom modifiers may come before its PINNED constraint (modopt(...) pinned int32&):
  // they are named here so that the constraint is not read as the local's type.
  *pinned = false;
  char *end = dst;
  if ( size == 0 )
    return end;
  *end = '\0';
  uint8_t b = 0;
  while ( cursor_peek(c, &b) )
  {
    if ( b == elem_cmod_reqd || b == elem_cmod_opt )
    {
      c.p++;
      end = format_modifier(c, b, dst, size, end);
    }
    else if ( (b & 0x40) != 0 )
    {
      if ( b == elem_pinned )
        *pinned = true;
      c.p++;
    }
    else
    {
      break;
    }
  }
  return format_type(c, end, size - size_t(end - dst));
}

char *format_array_type(cli_sig_cursor_t &c, char *dst, size_t size)
{
  char *end = format_type(c, dst, size);
  uint32_t rank = cursor_compressed(c);
  int sizes[1024], lobounds[1024];
  uint32_t nsizes = 0, nlo = 0;
  if ( !read_array_bounds(c, "sizes", sizes, nsizes) || !read_array_bounds(c, "lobounds", lobounds, nlo) )
    return end;
  end = cat_cut(dst, size, end, "[");
  char *limit = dst + size - 1;
  for ( uint32_t i = 0; i < rank && end < limit; i++ )
  {
    if ( i != 0 )
      end = cat_cut(dst, size, end, ",");
    if ( i < nsizes )
    {
      int lo = i < nlo ? lobounds[i] : 0;
      end = cat_fmt(dst, size, end, "%d..%d", lo, int(unsigned(lo) + unsigned(sizes[i]) - 1u));
    }
  }
  return cat_cut(dst, size, end, "]");
}

char *format_fnptr_type(cli_sig_cursor_t &c, char *dst, size_t size)
{
  char main[cli_text_size];
  str_t params;
  array_scope_t<char> params_owner(params);
  format_signature(c, main, params, 0, nullptr);
  char *end = cat_cut(dst, size, dst, main);
  return cat_cut(dst, size, end, str_cstr(params));
}

char *format_constant(char *dst, size_t size, uint32_t element_type, const uint8_t *value)
{
  uint8_t sig[1] = {uint8_t(element_type)};
  cli_sig_cursor_t c{sig, sig + 1};
  char *end = format_type(c, dst, size);
  end = cat_cut(dst, size, end, "(");
  int width = 0;
  switch ( element_type )
  {
    case elem_boolean:
    case elem_i1:
    case elem_u1:
      width = 1;
      break;
    case elem_char:
    case elem_i2:
    case elem_u2:
      width = 2;
      break;
    case elem_i4:
    case elem_u4:
      width = 4;
      break;
    default:
      break;
  }
  // The value lies in the metadata block; a value that would run past the block is not read.
  const cli_metadata_tables *t = cli_importer != nullptr ? cli_importer->tables : nullptr;
  bool readable =
      value != nullptr && t != nullptr && value >= t->blob && size_t(value - t->blob) + size_t(width) <= t->blob_size;
  if ( width != 0 && readable )
  {
    // I1, I2 and I4 are signed; the others (U1, U2, U4, BOOLEAN, CHAR) unsigned
    uint32_t raw = width == 1 ? value[0] : width == 2 ? load_le16(value) : load_le32(value);
    if ( element_type == elem_i1 )
      end = cat_fmt(dst, size, end, "%d", int(int8_t(raw)));
    else if ( element_type == elem_i2 )
      end = cat_fmt(dst, size, end, "%d", int(int16_t(raw)));
    else if ( element_type == elem_i4 )
      end = cat_fmt(dst, size, end, "%d", int32_t(raw));
    else
      end = cat_fmt(dst, size, end, "%u", raw);
  }
  return cat_cut(dst, size, end, ")");
}
