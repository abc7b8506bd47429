// The declaration printer's shared state and text pieces: signatures, types, constants, token
// and parameter names, name conversions and blob dumps.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include "cli_services.hpp"
#include "import.hpp"
#include "support/line_text.hpp"
#include "support/name_table.hpp"

// The globals of one listing.
extern cli_print_fn *cli_print;
extern cli_method_body_t *cli_method_body;
extern uint32_t cli_entry_point_token;
extern cli_metadata_import *cli_importer;
extern cli_assembly_import *cli_assembly_importer;
constexpr uint32_t cli_max_field_offsets = 1024;
extern cli_field_offset_t cli_field_offsets[cli_max_field_offsets];
extern uint32_t cli_field_offset_count;
// The names of TypeDef and TypeRef tokens, kept for the listing of one module: its signatures
// name the same types again and again. A name is kept only when asking for it printed nothing
// and reported no anomaly, so that the kept name stands for the whole call.
struct cli_type_names_t {
  std::unordered_map<uint32_t, std::string> names;
};
extern cli_type_names_t *cli_type_names;

// A cursor over a signature: the formatters never read at or past end. A read past it marks the
// cursor bad and answers 0; the formatters then add nothing more.
struct cli_sig_cursor_t {
  const uint8_t *p;
  const uint8_t *end;
  bool bad = false;
  int depth = 0;
};
uint8_t cursor_byte(cli_sig_cursor_t &c);
uint32_t cursor_compressed(cli_sig_cursor_t &c);
bool cursor_peek(const cli_sig_cursor_t &c, uint8_t *b);

// Prints ready text (len bytes, NUL-terminated) through the listing's print function as it is.
void cli_print_text(const char *text, size_t len);
// Prints a line made by hand (or the part of it made so far) and empties it.
void cli_print_line(line_t &line);
void indent(int n);
// A line of ready text after n levels of indentation.
void print_indented(int n, const char *text);
// Appends src to a text whose length (len, below size) the caller knows, cutting what does not fit
// as cli_append does; answers the new length.
size_t cli_append_at(char *text, size_t size, size_t len, const char *src);
// Appends, in table order, the word of every entry whose bits flags has (the words keep the
// order the listing prints them in, so the table is not sorted by value).
void append_flag_words(const value_name_t *table, size_t count, uint32_t flags, char *text, size_t size);
template <size_t N>
inline void append_flag_words(const value_name_t (&table)[N], uint32_t flags, char *text, size_t size)
{
  append_flag_words(table, N, flags, text, size);
}
// Appends the word of a table (sorted by value) for value; false, adding nothing, when it has none.
bool append_value_word(const value_name_t *table, size_t count, uint32_t value, char *text, size_t size);
template <size_t N>
inline bool append_value_word(const value_name_t (&table)[N], uint32_t value, char *text, size_t size)
{
  return append_value_word(table, N, value, text, size);
}
// The 16-bit text (ended by a zero unit) as UTF-8 for printing with "%s" (nothing for a text
// with a lone surrogate), controls and C1 controls escaped; a static buffer valid until the next
// call.
const char *utf16_to_print(const uint16_t *text);
// The same for count units, NUL units included (shown escaped).
const char *utf16_to_print(const uint16_t *text, size_t count);
// The same text into dst (at most size - 1 characters).
void utf16_to_utf8_buffer(const uint16_t *units, size_t count, char *dst, size_t size);
// A text from the file into dst (at most size - 1 characters), escaped for printing.
void copy_printable(char *dst, size_t size, const char *text);
void print_blob_hex(const uint8_t *bytes, uint32_t length, int level);
cli_result_t get_token_name(uint32_t token, char *dst, size_t size);
cli_result_t get_valid_token_name(uint32_t token, char *dst, size_t size);
char *get_param_name(uint32_t method, uint32_t sequence, char *dst, size_t size);
// The parameter text grows as it needs; the return type and the main text are cut at their size.
bool format_param_list(cli_sig_cursor_t &c, char *ret, size_t ret_size, str_t &params, uint32_t method);
bool format_signature(cli_sig_cursor_t &c, char *main, str_t &params, uint32_t method, const char *word);
char *format_type(cli_sig_cursor_t &c, char *dst, size_t size);
// One local of a local-variable signature: its custom modifiers and type, the PINNED constraint
// wherever it comes among the modifiers reported through *pinned.
char *format_local_type(cli_sig_cursor_t &c, char *dst, size_t size, bool *pinned);
char *format_array_type(cli_sig_cursor_t &c, char *dst, size_t size);
char *format_fnptr_type(cli_sig_cursor_t &c, char *dst, size_t size);
char *format_constant(char *dst, size_t size, uint32_t element_type, const uint8_t *value);

// Member printers.
cli_result_t display_field(uint32_t field);
cli_result_t display_memberref(uint32_t memberref, int level);
cli_result_t display_memberref_token(uint32_t token, int level);
cli_result_t display_method(uint32_t cls, uint32_t method, int level, const char *keyword, const char *suffix);
cli_result_t display_method_token(uint32_t cls, uint32_t method, int level, const char *keyword, const char *suffix);
cli_result_t display_custom_attributes(uint32_t token, int level);

// Shows what the metadata reader met on its way (the report function of the listing's and the
// table dump's tables).
void show_cli_anomaly(const cli_anomaly_t &anomaly);

// Reports a failing step: "\nerror in %s (code=0x%x)\n".
void print_step_error(const char *step, cli_result_t code);
// A step that was to fill a name and failed: its error, and the name shows as "!!".
void check_named_step(const char *step, cli_result_t code, uint16_t *name);
// A token of row 0 given to a printer: the line "<word> token is passed to <printer>!!!" and true.
bool report_nil_token(uint32_t token, const char *printer, const char *word = "NIL");
constexpr size_t cli_text_size = 1024;
// get_valid_token_name into a buffer of cli_text_size bytes, a TypeDef's or TypeRef's name kept
// in cli_type_names when there are any.
cli_result_t get_type_name(uint32_t token, char (&dst)[cli_text_size]);

// Walks one of the importer's enumerations batch by batch: enumerate(e, tokens, max, count) is the
// Enum call, whose failure is reported under step; visit gets each token in turn and answers false
// to end the walk. Answers false when a visit ended it.
template <uint32_t batch = 8, class enumerate_t, class visit_t>
bool walk_enumeration(const char *step, enumerate_t enumerate, visit_t visit)
{
  cli_enum_scope_t e;
  uint32_t tokens[batch];
  for ( ;; )
  {
    uint32_t n = 0;
    cli_result_t er = enumerate(&e.e, tokens, batch, &n);
    if ( er < 0 )
      print_step_error(step, er);
    if ( n == 0 )
      return true;
    for ( uint32_t i = 0; i < n; i++ )
      if ( !visit(tokens[i]) )
        return false;
  }
}
