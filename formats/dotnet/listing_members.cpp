// The member printers of the declaration listing: fields, member references, methods and
// custom attributes.
#include <cstring>
#include <iterator>
#include <string>
#include "listing.hpp"
#include "signature.hpp"
#include "support/support.hpp"

namespace {

// Scans cli_field_offsets from the start and leaves *offset untouched when the field has no entry,
// so display_field prints no bracketed offset for it.
bool find_field_offset(uint32_t field, uint32_t *offset)
{
  // The second bound keeps the scan inside the array even if the count is larger than its
  // capacity.
  for ( uint32_t i = 0; i < cli_field_offset_count && i < cli_max_field_offsets; i++ )
    if ( cli_field_offsets[i].field == field )
    {
      *offset = cli_field_offsets[i].offset;
      return true;
    }
  return false;
}

// The parameter text of the method being declared: its room is taken once for the whole listing
// (a method's text is printed before the next method is declared), and released at exit.
str_t declared_params;
// Defined after declared_params, so at exit its destructor runs before that text's own lifetime
// ends.
struct declared_params_releaser_t {
  ~declared_params_releaser_t() { array_free(declared_params); }
} declared_params_releaser;

// Indexed by the low three bits of the flags, for fields and methods alike. Each word brings its
// own leading space, and value 7 adds nothing.
const char *const access_words[8] = {" privatescope", " private",    " famandassem", " assembly",
                                     " family",       " famorassem", " public",      ""};

} // namespace

// Prints one field as offset, attributes, type, name, then constant and RVA if flagged. A failed
// GetFieldProps is reported but does not stop the line. The answer is that of the last lookup
// made: GetRVA's when flag 0x100 is set, otherwise GetFieldProps's.
cli_result_t display_field(uint32_t field)
{
  uint16_t name[cli_text_size];
  name[0] = 0;
  uint32_t flags = 0, sig_size = 0, def_type = 0, def_length = 0;
  const uint8_t *sig = nullptr, *def_value = nullptr;
  cli_result_t rc = cli_importer->GetFieldProps(field, nullptr, cli_name_out_t{name, cli_text_size, nullptr}, &flags,
                                                &sig, &sig_size, &def_type, &def_value, &def_length);
  check_named_step("display_field", rc, name);
  char attrs[cli_text_size];
  attrs[0] = '\0';
  // Flags 0x16 give index 6, " public", and the table below then adds " static" for bit 0x10, so
  // the line starts ".field public static".
  cli_append(attrs, access_words[flags & 7], sizeof(attrs));
  static const value_name_t words[] = {
      {0x10, " static"},         {0x20, " initonly"},          {0x40, " literal"},
      {0x80, " notserialized"},  {0x200, " specialname"},      {0x2000, " pinvokeimpl"},
      {0x400, " rtspecialname"}, {0x1000, " hasfieldmarshal"}, {0x100, " hasfieldrva"},
  };
  append_flag_words(words, flags, attrs, sizeof(attrs));
  char type[cli_text_size];
  type[0] = '\0';
  // The low four bits of the first byte must be 6, the mark of a field signature. With anything
  // else, or no signature, the type stays empty and the line is still printed.
  if ( sig != nullptr && sig_size > 0 && (sig[0] & 0xF) == 6 )
  {
    // The cursor starts after the mark byte but ends at the end of the whole signature, so a
    // signature of one byte gives an empty cursor, not a read past the blob.
    cli_sig_cursor_t c{sig + 1, sig + sig_size};
    format_type(c, type, sizeof(type));
  }
  char offset[32];
  offset[0] = '\0';
  uint32_t off = 0;
  // An offset of 8 becomes " [8]", placed between ".field" and the access word. An explicit offset
  // of 0 is shown too, because the test is whether an entry was found, not its value.
  if ( find_field_offset(field, &off) )
    format_bounded(offset, sizeof(offset), " [%d]", int(off));
  // The line is written as ready text; what is made of it goes out first before a step that may
  // print on its own (a constant of an unknown type, a failed RVA lookup).
  line_t line;
  line += ".field";
  line += offset;
  line += attrs;
  line += ' ';
  line += type;
  line += ' ';
  line += utf16_to_print(name);
  if ( (flags & 0x8000) != 0 )
  {
    cli_print_line(line);
    char value[cli_text_size];
    format_constant(value, sizeof(value), def_type, def_value);
    line += " = ";
    line += value;
  }
  if ( (flags & 0x100) != 0 )
  {
    cli_print_line(line);
    // Preset so that a lookup that fails without storing an RVA shows as all F digits and cannot
    // be taken for a real address of 0.
    uint32_t rva = 0xFFFFFFFF;
    rc = cli_importer->GetRVA(field, &rva, nullptr);
    if ( rc != cli_ok )
      print_step_error("display_field.rva", rc);
    line += " /* RVA=";
    append_hex(line, rva, 8, true);
    line += " */";
  }
  line += '\n';
  cli_print_line(line);
  return rc;
}

// Prints one member reference on a line of its own, indented here, unlike display_method, which
// expects its caller to have indented. A failed lookup is reported, the line is still printed, and
// the failure is answered.
cli_result_t display_memberref(uint32_t memberref, int level)
{
  uint16_t name[cli_text_size];
  name[0] = 0;
  uint32_t len = 0, sig_size = 0;
  const uint8_t *sig = nullptr;
  cli_result_t rc =
      cli_importer->GetMemberRefProps(memberref, nullptr, cli_name_out_t{name, cli_text_size, &len}, &sig, &sig_size);
  check_named_step("display_memberref", rc, name);
  char text[cli_text_size];
  utf16_to_utf8_buffer(name, len, text, sizeof(text));
  char main[cli_text_size];
  str_t params;
  // This parameter text belongs to the one call, so printing a reference leaves declared_params
  // alone.
  array_scope_t<char> params_owner(params);
  // Without a signature both ends are null, which gives an empty cursor and avoids adding a size
  // to a null pointer.
  cli_sig_cursor_t c{sig, sig != nullptr ? sig + sig_size : nullptr};
  format_signature(c, main, params, memberref, "");
  indent(level);
  cli_print(".memberref %s %s%s\n", main, text, str_cstr(params));
  return rc;
}

// Checks the token before any properties are asked for. The message for an invalid one is printed
// without indentation, and cli_nothing is answered.
cli_result_t display_memberref_token(uint32_t token, int level)
{
  if ( !cli_importer->IsValidToken(token) )
  {
    cli_print("invalid token is passed to display_memberref!!!\n");
    return cli_nothing;
  }
  return display_memberref(token, level);
}

namespace {

// The platform-invoke part of a method's attribute words.
void append_pinvoke_text(uint32_t method, const char *name_text, char *keyword)
{
  uint16_t import_name[2048];
  import_name[0] = 0;
  uint32_t mflags = 0, import_len = 0, module_ref = 0;
  cli_result_t rc =
      cli_importer->GetPinvokeMap(method, &mflags, cli_name_out_t{import_name, 2048, &import_len}, &module_ref);
  // A method flagged as platform invoke but without a mapping still gets its keyword, with a note
  // in place of the module and flags.
  if ( rc != cli_ok )
  {
    cli_append(keyword, " pinvokeimpl(/* No map */)", cli_text_size);
    return;
  }
  char module[cli_text_size];
  module[0] = '\0';
  get_valid_token_name(module_ref, module, sizeof(module));
  cli_append(keyword, " pinvokeimpl(\"", cli_text_size);
  cli_append(keyword, module, cli_text_size);
  cli_append(keyword, "\"", cli_text_size);
  char imported[cli_text_size];
  utf16_to_utf8_buffer(import_name, import_len, imported, sizeof(imported));
  // The imported name is shown only when it differs from the name being printed. That name
  // includes the "Owner::" prefix when display_method added one.
  if ( strcmp(imported, name_text) != 0 )
  {
    cli_append(keyword, " as \"", cli_text_size);
    cli_append(keyword, imported, cli_text_size);
    cli_append(keyword, "\"", cli_text_size);
  }
  // Each field of the mapping flags is one choice: its mask and the words of its values.
  static constexpr value_name_t no_mangle[] = {{0x1, " nomangle"}};
  static constexpr value_name_t char_sets[] = {{2, " ansi"}, {4, " unicode"}, {6, " autochar"}};
  static_assert(table_sorted_by_value(char_sets));
  static constexpr value_name_t best_fit[] = {{0x10, "bestbit: enabled"}, {0x20, "bestbit: disabled"}};
  static_assert(table_sorted_by_value(best_fit));
  static constexpr value_name_t throw_on_unmappable[] = {{0x1000, "throwonunmappablechar: enabled"},
                                                         {0x2000, "throwonunmappablechar: disabled"}};
  static_assert(table_sorted_by_value(throw_on_unmappable));
  static constexpr value_name_t last_error[] = {{0x40, " lasterr"}};
  static constexpr value_name_t conventions[] = {
      {0x100, " winapi"}, {0x200, " cdecl"}, {0x300, " stdcall"}, {0x400, " thiscall"}, {0x500, " fastcall"}};
  static_assert(table_sorted_by_value(conventions));
  // The masked value is compared unshifted, so the words' values must be written in the position
  // of their mask. A value with no word in its table, such as 0 under mask 0x6, adds nothing.
  struct choice_t {
    uint32_t mask;
    const value_name_t *words;
    size_t count;
  };
  // The order here is the order of printing. Flags 0x145 split into 0x1, 0x4, 0x40 and 0x100,
  // which gives " nomangle unicode lasterr winapi".
  static const choice_t choices[] = {
      {0x1, no_mangle, std::size(no_mangle)},    {0x6, char_sets, std::size(char_sets)},
      {0x30, best_fit, std::size(best_fit)},     {0x3000, throw_on_unmappable, std::size(throw_on_unmappable)},
      {0x40, last_error, std::size(last_error)}, {0x700, conventions, std::size(conventions)},
  };
  for ( const choice_t &c : choices )
    append_value_word(c.words, c.count, mflags & c.mask, keyword, cli_text_size);
  cli_append(keyword, ")", cli_text_size);
}

// The ".locals" line of a method from its local-variable signature.
void print_locals(uint32_t sig_token, int level)
{
  const uint8_t *sig = nullptr;
  uint32_t size = 0;
  cli_result_t rc = cli_importer->GetSigFromToken(sig_token, &sig, &size);
  if ( rc != cli_ok )
  {
    print_step_error("localvars", rc);
    return;
  }
  // The low four bits must be 7, the mark of a local-variable signature. Anything else prints
  // nothing at all.
  if ( sig == nullptr || size == 0 || (sig[0] & 0xF) != 7 )
    return;
  cli_sig_cursor_t c{sig + 1, sig + size};
  // The count of locals follows the mark byte in compressed form. Zero or an unreadable count
  // returns before the indentation is printed, so no stray blanks are left behind.
  uint32_t n = cursor_compressed(c);
  if ( n == 0 || c.bad )
    return;
  // Each local's text goes out as it is made, after the formatting of its type (which may print
  // on its own).
  line_t line;
  // The indentation is printed at once while the line is only buffered, so it must come before the
  // first cli_print_line in the loop.
  indent(level);
  line += ".locals (";
  for ( uint32_t i = 0; i < n; i++ )
  {
    bool pinned = false;
    char type[cli_text_size];
    cli_print_line(line);
    format_local_type(c, type, sizeof(type), &pinned);
    line += type;
    if ( pinned )
      line += " pinned";
    line += " V";
    append_signed(line, int(i));
    // A count beyond what the signature holds ends with the signature.
    if ( i + 1 < n && !c.bad )
    {
      // The nine blanks are the width of ".locals (", so the next type stands under the first one.
      // At level 2 that makes 4 + 9 = 13 blanks.
      line += ",\n";
      if ( level > 0 )
        line.append(size_t(level) * 2, ' '); // the indentation
      line += "         ";
    }
    else
    {
      break;
    }
  }
  line += ")\n";
  cli_print_line(line);
}

// The member references whose parent is the method; the first non-zero answer of their printer.
cli_result_t print_method_memberrefs(uint32_t method, int level)
{
  cli_result_t mr = cli_ok;
  if ( !cli_importer->MayHaveMemberRefs(method) )
    return mr;
  // The walk ends at the first reference whose printer does not answer cli_ok. A failing
  // enumeration is printed as an error but does not change the answer.
  walk_enumeration(
      "EnumMemberRefs",
      [method](auto e, auto tokens, auto max, auto n) {
        return cli_importer->EnumMemberRefs(e, method, tokens, max, n);
      },
      [&](uint32_t token) {
        mr = display_memberref_token(token, level + 1);
        return mr == cli_ok;
      });
  return mr;
}

} // namespace

// With no keyword this prints a full declaration with attributes and a braced body. With a keyword
// and suffix, as display_custom_attribute calls it, it prints the declaration line and member
// references only. The caller must have printed the indentation of the first line.
cli_result_t display_method(uint32_t cls, uint32_t method, int level, const char *keyword, const char *suffix)
{
  uint16_t name[cli_text_size];
  name[0] = 0;
  uint32_t owner = 0, len = 0, flags = 0, sig_size = 0, rva = 0, impl = 0;
  const uint8_t *sig = nullptr;
  cli_result_t rc = cli_importer->GetMethodProps(method, &owner, cli_name_out_t{name, cli_text_size, &len}, &flags,
                                                 &sig, &sig_size, &rva, &impl);
  check_named_step("display_method", rc, name);
  // The texts are put together with their lengths kept, cut at their size as cli_append cuts.
  char name_text[cli_text_size];
  name_text[0] = '\0';
  size_t name_len = 0;
  // The owner's name is added only when the method is listed outside its own type. Custom
  // attributes pass a cls of 0, so their constructors show as "Owner::name". If the owner's name
  // fails, the method is given up before its declaration is printed.
  if ( owner != cls )
  {
    cli_result_t nr = get_type_name(owner, name_text);
    if ( nr != cli_ok )
      return nr;
    name_len = strlen(name_text);
    if ( name_len != 0 )
      name_len = cli_append_at(name_text, sizeof(name_text), name_len, "::");
  }
  char method_name[cli_text_size];
  utf16_to_utf8_buffer(name, len, method_name, sizeof(method_name));
  cli_append_at(name_text, sizeof(name_text), name_len, method_name);

  char kw[cli_text_size];
  kw[0] = '\0';
  if ( keyword != nullptr )
  {
    cli_append_at(kw, sizeof(kw), 0, keyword);
  }
  else
  {
    size_t kw_len = cli_append_at(kw, sizeof(kw), 0, ".method");
    // Access value 7 skips the attribute words and the platform-invoke text as well as the access
    // word.
    if ( (flags & 7) != 7 )
    {
      // Flags 0x96 are 6 + 0x10 + 0x80, which gives ".method public static hidebysig".
      cli_append_at(kw, sizeof(kw), kw_len, access_words[flags & 7]);
      static const value_name_t words[] = {
          {0x10, " static"},    {0x20, " final"},        {0x40, " virtual"},
          {0x80, " hidebysig"}, {0x100, " newslot"},     {0x200, " checkaccessonoverride"},
          {0x400, " abstract"}, {0x800, " specialname"},
      };
      append_flag_words(words, flags, kw, sizeof(kw));
      static constexpr value_name_t special[] = {
          {0x1000, " rtspecialname"}, {0x4000, " hassecurity"}, {0x8000, " requiresecobject"}};
      static_assert(table_sorted_by_value(special));
      append_value_word(special, flags & 0xD000, kw, sizeof(kw));
      if ( (flags & 0x8) != 0 )
        cli_append(kw, " unmanagedexp", sizeof(kw));
      // Needs name_text complete, since the imported name is compared with it.
      if ( (flags & 0x2000) != 0 )
        append_pinvoke_text(method, name_text, kw);
    }
  }

  char impl_text[cli_text_size];
  impl_text[0] = '\0';
  static const char *const code_types[4] = {"", " native", " optil", " runtime"};
  cli_append_at(impl_text, sizeof(impl_text), 0, code_types[impl & 3]);
  static const value_name_t impl_words[] = {
      {0x4, " unmanaged"},     {0x10, " forwardref"}, {0x1000, " internalcall"},
      {0x20, " synchronized"}, {0x8, " noinlining"},  {0x40, " nooptimization"},
  };
  append_flag_words(impl_words, impl, impl_text, sizeof(impl_text));

  char main[cli_text_size];
  str_t &params = declared_params;
  cli_sig_cursor_t c{sig, sig != nullptr ? sig + sig_size : nullptr};
  format_signature(c, main, params, method, keyword != nullptr ? "instance" : nullptr);
  // the declaration line is put together once and written as ready text
  line_t line;
  line += kw;
  line += ' ';
  line += main;
  line += ' ';
  line += name_text;
  line += str_cstr(params);
  line += impl_text;
  if ( suffix != nullptr )
    line += suffix;
  line += '\n';
  // Must go out before the body and attributes are printed: an attribute whose constructor is a
  // method of this module comes back into display_method and reuses declared_params.
  cli_print_line(line);
  // Returning here also keeps an attribute's constructor from listing its own custom attributes,
  // which could otherwise lead back to the same constructor without end.
  if ( suffix != nullptr )
  {
    cli_result_t mr = print_method_memberrefs(method, level);
    return mr != cli_ok ? mr : rc;
  }
  print_indented(level, "{\n");
  if ( keyword == nullptr )
  {
    indent(level + 1);
    // The zeros are overwritten from index 9, just after "0x", highest digit first: an rva of
    // 0x2050 gives "// rva 0x00002050".
    char rva_line[] = "// rva 0x00000000\n";
    for ( int i = 0; i < 8; i++ )
      rva_line[9 + i] = "0123456789ABCDEF"[(rva >> (28 - 4 * i)) & 0xF];
    cli_print_text(rva_line, sizeof(rva_line) - 1);
  }
  if ( method == cli_entry_point_token )
  {
    print_indented(level + 1, ".entrypoint\n");
  }
  // Methods without an RVA, or with code type 1 (native), have no body to print here. The body
  // printer answers the token of the local-variable signature, and row 0 means there are no
  // locals.
  if ( rva != 0 && (impl & 3) != 1 && cli_method_body != nullptr )
  {
    uint32_t locals = cli_method_body->print(method, rva);
    if ( cli_token_row(locals) != 0 )
      print_locals(locals, level + 1);
  }
  cli_result_t r = display_custom_attributes(method, level + 1);
  // The brace is closed whatever the attributes answered, so the nesting of the listing stays
  // balanced. A failure among the member references then takes precedence over the attributes'
  // answer.
  print_indented(level, "}\n");
  cli_result_t mr = print_method_memberrefs(method, level);
  return mr != cli_ok ? mr : r;
}

// Indents before checking the token, so the message for a nil token is indented as well.
cli_result_t display_method_token(uint32_t cls, uint32_t method, int level, const char *keyword, const char *suffix)
{
  indent(level);
  if ( report_nil_token(method, "display_method") )
    return cli_nothing;
  return display_method(cls, method, level, keyword, suffix);
}

namespace {

// One custom attribute: its constructor and its value blob.
cli_result_t display_custom_attribute(uint32_t ca, int level)
{
  if ( report_nil_token(ca, "display_custom_attr") )
    return cli_nothing;
  uint32_t parent = 0, ctor = 0, size = 0;
  const uint8_t *blob = nullptr;
  cli_result_t rc = cli_importer->GetCustomAttributeProps(ca, &parent, &ctor, &blob, &size);
  if ( rc != cli_ok )
    print_step_error("display_custom_attr", rc);
  // A constructor coded with a tag that names no method is corrupt data, not a method to ask
  // about: it is reported like a row that cannot be read and the listing goes on.
  if ( cli_token_table(ctor) != cli_tbl_memberref && cli_token_table(ctor) != cli_tbl_methoddef )
  {
    print_step_error("display_custom_attr", cli_invalid_data);
    // Answering cli_ok matters, because display_custom_attributes ends its walk on any other
    // answer.
    return cli_ok;
  }
  cli_result_t pr;
  if ( cli_token_table(ctor) == cli_tbl_memberref )
    pr = display_memberref_token(ctor, level);
  else
    pr = display_method_token(0, ctor, level, ".custom", " = (");
  // The value blob is printed only after its constructor was shown without failure, as it
  // continues the text begun there.
  if ( pr == cli_ok )
    print_blob_hex(blob, size, level + 1);
  return pr;
}

} // namespace

// Answers cli_ok when there are no attributes, otherwise the answer of the last one printed. The
// first failure ends the walk, leaving the remaining attributes unprinted.
cli_result_t display_custom_attributes(uint32_t token, int level)
{
  cli_result_t rc = cli_ok;
  walk_enumeration(
      "display_custom_attributes",
      [token](auto e, auto tokens, auto max, auto n) {
        return cli_importer->EnumCustomAttributes(e, token, 0, tokens, max, n);
      },
      [&](uint32_t ca) {
        rc = display_custom_attribute(ca, level);
        return rc == cli_ok;
      });
  return rc;
}
