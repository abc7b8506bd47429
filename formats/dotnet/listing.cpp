// The declaration listing (-C): assembly manifest, module, module references, global members,
// classes, type references, type specifications and user strings.
#include <cstring>
#include "listing.hpp"
#include "support/support.hpp"

namespace {

// The listing's import objects, published in the globals for the helpers.
struct importers_scope_t {
  // All three objects are built together, but the destructor's clearing of the globals matters as
  // much as their storage: the globals are plain pointers into this object and must not be read
  // after it is gone.
  cli_assembly_import assembly;
  cli_metadata_import metadata;
  cli_type_names_t type_names;
  // Only the type-name store is published here. The two importer globals are set by
  // print_cli_declarations, each just before the stage that needs it.
  explicit importers_scope_t(const cli_metadata_tables &t) : assembly(t), metadata(t) { cli_type_names = &type_names; }
  // Runs on a normal return and also when a throw leaves the listing, so none of the three globals
  // keeps pointing at a destroyed member.
  ~importers_scope_t()
  {
    cli_importer = nullptr;
    cli_assembly_importer = nullptr;
    cli_type_names = nullptr;
  }
  importers_scope_t(const importers_scope_t &) = delete;
  importers_scope_t &operator=(const importers_scope_t &) = delete;
};

// One assembly reference of the manifest.
bool display_assemblyref(uint32_t token)
{
  // True tells the walk to go on: in the manifest a nil token is reported and passed over, whereas
  // the nil checks in the module part end the listing.
  if ( report_nil_token(token, "display_assemblyref", "invalid") )
    return true;
  const uint8_t *rkey = nullptr, *hash = nullptr;
  uint32_t rkey_size = 0, hash_size = 0, rflags = 0, len = 0;
  uint16_t rname[cli_text_size];
  // The terminator is set before the call, so the buffer holds a valid empty text even if the step
  // fails without writing a name.
  rname[0] = 0;
  cli_assembly_metadata_t rmd = {};
  cli_result_t rr = cli_assembly_importer->GetAssemblyRefProps(
      token, &rkey, &rkey_size, cli_name_out_t{rname, cli_text_size, &len}, &rmd, &hash, &hash_size, &rflags);
  check_named_step("GetAssemblyRefProps", rr, rname);
  char text[cli_text_size];
  utf16_to_utf8_buffer(rname, len, text, sizeof(text));
  cli_print(".assembly extern %s\n", text);
  cli_print("{\n");
  if ( rkey_size != 0 )
  {
    cli_print("  .originator = (");
    print_blob_hex(rkey, rkey_size, 2);
  }
  if ( hash_size != 0 )
  {
    cli_print("  .hash = (");
    print_blob_hex(hash, hash_size, 2);
  }
  cli_print("  .ver %d:%d:%d:%d\n", rmd.major_version, rmd.minor_version, rmd.build_number, rmd.revision_number);
  cli_print("}\n");
  // A failed GetAssemblyRefProps has been reported by now, but it does not stop the remaining
  // references.
  return true;
}

// One file of the manifest.
bool display_file(uint32_t token)
{
  if ( report_nil_token(token, "display_file", "invalid") )
    return true;
  const uint8_t *hash = nullptr;
  uint32_t hash_size = 0, fflags = 0, len = 0;
  uint16_t fname[cli_text_size];
  fname[0] = 0;
  cli_result_t fr = cli_assembly_importer->GetFileProps(token, cli_name_out_t{fname, cli_text_size, &len}, &hash,
                                                        &hash_size, &fflags);
  check_named_step("display_file", fr, fname);
  char text[cli_text_size];
  utf16_to_utf8_buffer(fname, len, text, sizeof(text));
  // Bit 0x1 of the file flags marks a file without metadata, such as a resource file. The word
  // carries its own trailing space, so the name follows directly when the bit is clear.
  cli_print(".file %s%s\n", (fflags & 0x1) != 0 ? "nometadata " : "", text);
  if ( hash_size != 0 )
  {
    cli_print("  .hash = (");
    print_blob_hex(hash, hash_size, 2);
  }
  return true;
}

// Prints the manifest head from the assembly row, then walks the references and the files. It
// works through cli_assembly_importer alone, which must be set before the call. Failed steps are
// reported along the way and the result is 0 in any case, so the caller learns nothing from it.
int display_assembly()
{
  // Starts as the nil token. If GetAssemblyFromScope gives none, GetAssemblyProps is still asked
  // and reports its own result.
  uint32_t token = 0;
  cli_result_t rc = cli_assembly_importer->GetAssemblyFromScope(&token);
  if ( rc != cli_ok )
    print_step_error("display_assembly", rc);
  const uint8_t *key = nullptr;
  uint32_t key_size = 0, hash_alg = 0, flags = 0;
  uint16_t name[cli_text_size];
  name[0] = 0;
  cli_assembly_metadata_t md = {};
  rc = cli_assembly_importer->GetAssemblyProps(token, &key, &key_size, &hash_alg,
                                               cli_name_out_t{name, cli_text_size, nullptr}, &md, &flags);
  check_named_step("GetAssemblyProps", rc, name);
  char header[cli_text_size];
  // The header is built by appending, and cli_append needs a NUL-terminated text to start from, so
  // the first part is copied in. It ends with a colon, which is why the processor words have no
  // leading space, unlike the flag words after them.
  copy_string(header, ".assembly processor:", sizeof(header));
  static constexpr value_name_t processors[] = {
      {0x00, "unspecified"},     {0x10, "neutral (PE32)"},  {0x20, "x86 (PE32)"},
      {0x30, "Itanium (PE32+)"}, {0x40, "AMD X64 (PE32+)"}, {0x70, "NoPlatform"},
  };
  // Keep new entries in ascending order of value; the build stops here otherwise.
  static_assert(table_sorted_by_value(processors));
  // The mask 0x70 can give eight values and the table names six. The other two are printed as bare
  // hex: flags 0x50 give ".assembly processor:50".
  if ( !append_value_word(processors, flags & 0x70, header, sizeof(header)) )
  {
    char hex[16];
    format_bounded(hex, sizeof(hex), "%x", flags & 0x70);
    cli_append(header, hex, sizeof(header));
  }
  // The words come out in table order, not in bit order. Flags 0x8110 give "neutral (PE32)" from
  // 0x10, then " EnableJITcompileTracking" from 0x8000 and " Retargetable" from 0x100.
  static const value_name_t words[] = {
      {0x80, " propagate_PA"},
      {0x8000, " EnableJITcompileTracking"},
      {0x4000, " DisableJITcompileOptimizer"},
      {0x100, " Retargetable"},
  };
  append_flag_words(words, flags, header, sizeof(header));
  cli_print("%s %s\n", header, utf16_to_print(name));
  cli_print("{\n");
  // The cast makes the argument match %lX on platforms where uint32_t is not unsigned long.
  cli_print("  .hash algorithm 0x%08lX\n", static_cast<unsigned long>(hash_alg));
  cli_print("  .ver %d:%d:%d:%d\n", md.major_version, md.minor_version, md.build_number, md.revision_number);
  if ( key_size != 0 )
  {
    cli_print("  .originator = (\n");
    print_blob_hex(key, key_size, 2);
  }
  cli_print("}\n");

  walk_enumeration<16>(
      "EnumAssemblyRefs",
      [](auto e, auto tokens, auto max, auto n) { return cli_assembly_importer->EnumAssemblyRefs(e, tokens, max, n); },
      display_assemblyref);
  walk_enumeration<16>(
      "EnumFiles",
      [](auto e, auto tokens, auto max, auto n) { return cli_assembly_importer->EnumFiles(e, tokens, max, n); },
      display_file);
  return 0;
}

// The class's header words.
void typedef_attributes(uint32_t flags, char *text, size_t size)
{
  // Every later step appends, so the text must be a terminated empty string first. The words are
  // added in a fixed order, each with its leading space: flags 0x100101 give " public auto sealed
  // ansi beforefieldinit".
  text[0] = '\0';
  if ( (flags & 0x20) != 0 )
    cli_append(text, " interface", size);
  static const char *const visibility[8] = {
      " private",       " public",          " nested public",      " nested private",
      " nested family", " nested assembly", " nested famandassem", " nested famorassem"};
  // The mask leaves 0 to 7 and the table has eight entries, so the index cannot leave it.
  cli_append(text, visibility[flags & 7], size);
  static const char *const layout[4] = {" auto", " sequental", " explicit", ""};
  // The two layout bits shifted down by 3 give 0 to 3. With both bits set there is no layout word,
  // and the empty fourth entry only fills the table.
  if ( (flags & 0x18) != 0x18 )
    cli_append(text, layout[(flags & 0x18) >> 3], size);
  static const value_name_t words[] = {
      {0x80, " abstract"}, {0x100, " sealed"}, {0x400, " specialname"}, {0x1000, " import"}, {0x2000, " serializable"},
  };
  append_flag_words(words, flags, text, size);
  static constexpr value_name_t string_formats[] = {{0x00000, " ansi"}, {0x10000, " unicode"}, {0x20000, " autochar"}};
  static_assert(table_sorted_by_value(string_formats));
  // The table covers three of the four values of the mask. With both bits set the class has a
  // custom string format, and the bits under 0xC00000 are shown instead: flags 0x430000 give "
  // custom(400000)".
  if ( !append_value_word(string_formats, flags & 0x30000, text, size) )
  {
    char tmp[32];
    format_bounded(tmp, sizeof(tmp), " custom(%x)", flags & 0xC00000);
    cli_append(text, tmp, size);
  }
  // These words have a table of their own because they are printed after the string format.
  static const value_name_t late_words[] = {{0x100000, " beforefieldinit"}, {0x200000, " forwarder"}};
  append_flag_words(late_words, flags, text, size);
  static constexpr value_name_t special[] = {{0x800, " rtspecialname"}, {0x40000, " hassecurity"}};
  static_assert(table_sorted_by_value(special));
  append_value_word(special, flags & 0x40800, text, size);
}

// One property of the class t; false when the listing ends after it.
bool display_property(uint32_t t, uint32_t prop)
{
  uint16_t name[cli_text_size];
  name[0] = 0;
  uint32_t flags = 0, sig_size = 0, def_type = 0, def_length = 0, setter = 0, getter = 0, other_count = 0;
  uint32_t others[128];
  const uint8_t *sig = nullptr, *def_value = nullptr;
  cli_result_t rc = cli_importer->GetPropertyProps(prop, nullptr, cli_name_out_t{name, cli_text_size, nullptr}, &flags,
                                                   &sig, &sig_size, &def_type, &def_value, &def_length, &setter,
                                                   &getter, others, 128, &other_count);
  check_named_step("display_property", rc, name);
  char text[64];
  copy_string(text, ".property", sizeof(text));
  if ( (flags & 0x200) != 0 )
    cli_append(text, " specialname", sizeof(text));
  char type[cli_text_size];
  type[0] = '\0';
  // The low four bits of the first signature byte tell the kind, and 8 is a property. Higher bits
  // may be set as well: 0x28, a property with an instance receiver, also passes. For any other
  // signature the type stays empty and the line is printed without it.
  if ( sig != nullptr && sig_size > 0 && (sig[0] & 0xF) == 8 )
  {
    // format_param_list writes the property's type and its index parameters in one pass. Only the
    // type is printed; params exists to receive the rest and is freed by its scope.
    str_t params;
    array_scope_t<char> params_owner(params);
    // The cursor starts after the kind byte, at the parameter count, and ends at the end of the
    // blob.
    cli_sig_cursor_t c{sig + 1, sig + sig_size};
    format_param_list(c, type, sizeof(type), params, 0);
  }
  cli_print("%s %s %s", text, type, utf16_to_print(name));
  // 0x1000 is the flag that the property has a default value; without it the constant outputs are
  // not looked at.
  if ( (flags & 0x1000) != 0 )
  {
    char value[cli_text_size];
    format_constant(value, sizeof(value), def_type, def_value);
    cli_print(" = %s", value);
  }
  cli_print("\n");
  // The whole token is tested here but only its row below. An accessor of 0x06000000, a method
  // token with row 0, opens the block yet prints no method line.
  if ( getter != 0 || setter != 0 )
  {
    indent(1);
    cli_print("{\n");
    // From here rc is a chain: the first step that fails keeps the later ones from running. The
    // closing brace is printed in either case, so the block stays balanced even when the listing
    // ends after it.
    if ( rc == cli_ok )
    {
      rc = display_custom_attributes(prop, 1);
      if ( rc == cli_ok && cli_token_row(getter) != 0 )
        rc = display_method_token(t, getter, 2, ".get", nullptr);
      if ( rc == cli_ok && cli_token_row(setter) != 0 )
        rc = display_method_token(t, setter, 2, ".set", nullptr);
    }
    indent(1);
    cli_print("}\n");
  }
  return rc == cli_ok;
}

// One event of the class t; false when the listing ends after it.
bool display_event(uint32_t t, uint32_t ev)
{
  uint16_t name[cli_text_size];
  name[0] = 0;
  uint32_t flags = 0, type = 0, add = 0, remove = 0, fire = 0, other_count = 0;
  uint32_t others[128];
  cli_result_t rc = cli_importer->GetEventProps(ev, nullptr, cli_name_out_t{name, cli_text_size, nullptr}, &flags,
                                                &type, &add, &remove, &fire, others, 128, &other_count);
  check_named_step("display_event", rc, name);
  char text[64];
  copy_string(text, ".event", sizeof(text));
  if ( (flags & 0x200) != 0 )
    cli_append(text, " specialname", sizeof(text));
  // Both words can appear together: flags 0x600 give ".event specialname rtspecialname".
  if ( (flags & 0x400) != 0 )
    cli_append(text, " rtspecialname", sizeof(text));
  cli_print("%s %s\n", text, utf16_to_print(name));
  // The block holds the custom attributes and up to three accessor lines, in the order add,
  // remove, fire. It is opened only when at least one accessor token is nonzero.
  if ( add != 0 || remove != 0 || fire != 0 )
  {
    indent(1);
    cli_print("{\n");
    // If GetEventProps failed, the braces are printed with nothing between them and the answer is
    // false.
    if ( rc == cli_ok )
    {
      rc = display_custom_attributes(ev, 1);
      if ( rc == cli_ok && add != 0 )
        rc = display_method_token(t, add, 2, ".addon", nullptr);
      if ( rc == cli_ok && remove != 0 )
        rc = display_method_token(t, remove, 2, ".removeon", nullptr);
      if ( rc == cli_ok && fire != 0 )
        rc = display_method_token(t, fire, 2, ".fire", nullptr);
    }
    indent(1);
    cli_print("}\n");
  }
  return rc == cli_ok;
}

// The member references of a parent (0: the module) at a level; false when one of them ends the
// listing, unless what their printer answers does not count.
bool display_memberrefs_of(uint32_t parent, int level, bool answers_count = true)
{
  return walk_enumeration(
      "EnumMemberRefs",
      [parent](auto e, auto tokens, auto max, auto n) {
        return cli_importer->EnumMemberRefs(e, parent, tokens, max, n);
      },
      [level, answers_count](uint32_t mr) { return display_memberref_token(mr, level) == cli_ok || !answers_count; });
}

// One member list of a class, each member after the indent of its level; a nil token, or a member
// whose printer answers false, ends the listing (the answer is false).
template <class enumerate_t, class display_t>
bool display_member_list(const char *step, enumerate_t enumerate, int level, const char *printer, display_t display)
{
  return walk_enumeration(step, enumerate, [&](uint32_t token) {
    // The indent goes out before the token is checked, so display_property and display_event print
    // their first line without one. Adding an indent there would double it.
    indent(level);
    return !report_nil_token(token, printer) && display(token);
  });
}

// The fields of a class (0: the module's globals) at a level; false when the listing ends.
bool display_fields_of(uint32_t t, int level)
{
  return display_member_list(
      "EnumFields",
      [t](auto e, auto tokens, auto max, auto n) { return cli_importer->EnumFields(e, t, tokens, max, n); }, level,
      "display_field", [](uint32_t field) { return display_field(field) == cli_ok; });
}

// The methods of a class (0: the module's globals) at a level; false when the listing ends.
bool display_methods_of(uint32_t t, int level)
{
  // This list does not go through display_member_list, because display_method_token is handed the
  // level itself; an indent printed here would come on top of that.
  return walk_enumeration(
      "EnumMethods",
      [t](auto e, auto tokens, auto max, auto n) { return cli_importer->EnumMethods(e, t, tokens, max, n); },
      [t, level](uint32_t method) { return display_method_token(t, method, level, nullptr, nullptr) == cli_ok; });
}

// One class with its members; false when the listing ends.
bool display_typedef(uint32_t t)
{
  uint16_t name[cli_text_size];
  name[0] = 0;
  uint32_t flags = 0, base = 0;
  cli_result_t rc = cli_importer->GetTypeDefProps(t, cli_name_out_t{name, cli_text_size, nullptr}, &flags, &base);
  check_named_step("display_typedef", rc, name);
  char attrs[cli_text_size];
  typedef_attributes(flags, attrs, sizeof(attrs));
  cli_print(".class%s %s", attrs, utf16_to_print(name));
  char text[cli_text_size];
  // A base with row 0 means that the type extends nothing, as for an interface. A base whose name
  // cannot be had also just drops the "extends" part and does not end the listing.
  if ( cli_token_row(base) != 0 && get_valid_token_name(base, text, sizeof(text)) == cli_ok )
    cli_print(" extends %s", text);
  // Chooses the separator while the header line is still open: the first interface is preceded by
  // " implements", later ones by a comma, so two of them give " implements A, B".
  bool first = true;
  if ( !walk_enumeration(
           "EnumInterfaceImpls",
           [t](auto e, auto tokens, auto max, auto n) {
             return cli_importer->EnumInterfaceImpls(e, t, tokens, max, n);
           },
           [&](uint32_t ii) {
             uint32_t iface = 0;
             cli_result_t ir = cli_importer->GetInterfaceImplProps(ii, nullptr, &iface);
             if ( ir != cli_ok )
               print_step_error("display_interface", ir);
             // Unlike a base without a name, an interface without one ends the listing, before the
             // header line gets its newline. The text buffer can be reused here because the base
             // name has already been printed.
             if ( get_valid_token_name(iface, text, sizeof(text)) != cli_ok )
               return false;
             cli_print(first ? " implements" : ",");
             first = false;
             cli_print(" %s", text);
             return true;
           }) )
    return false;
  cli_print("\n");
  cli_print("{\n");
  if ( display_custom_attributes(t, 1) != cli_ok )
    return false;

  // The field offsets live in globals that hold one class at a time and must be filled before the
  // fields are printed. The count is cleared first, so a class whose layout step fails does not
  // inherit the count of the class before it.
  cli_field_offset_count = 0;
  uint32_t packing = 0, class_size = 0;
  // A result other than cli_ok is not reported: the class then simply has no .pack and .size
  // lines.
  if ( cli_importer->GetClassLayout(t, &packing, cli_field_offsets, cli_max_field_offsets, &cli_field_offset_count,
                                    &class_size) == cli_ok )
  {
    // A packing of 4 is left out of the listing, while any other value, 0 included, is printed.
    if ( packing != 4 )
    {
      indent(1);
      cli_print(".pack %ld\n", long(packing));
    }
    indent(1);
    cli_print(".size %ld\n", long(class_size));
  }

  // The short circuit matters: when the fields end the listing, the methods are not started. Each
  // false return below the opening brace leaves the class without its closing brace.
  if ( !display_fields_of(t, 1) || !display_methods_of(t, 1) )
    return false;
  // The answer is dropped on purpose of the call's last argument: member references cannot keep
  // the properties and events from being listed.
  display_memberrefs_of(t, 1, false);
  if ( !display_member_list(
           "EnumProperties",
           [t](auto e, auto tokens, auto max, auto n) { return cli_importer->EnumProperties(e, t, tokens, max, n); }, 1,
           "display_property", [t](uint32_t prop) { return display_property(t, prop); }) ||
       !display_member_list(
           "EnumEvents",
           [t](auto e, auto tokens, auto max, auto n) { return cli_importer->EnumEvents(e, t, tokens, max, n); }, 1,
           "display_event", [t](uint32_t ev) { return display_event(t, ev); }) )
    return false;
  cli_print("}\n");
  return true;
}

// One module reference with the member references whose parent it is; false when the listing
// ends after it.
bool display_moduleref(uint32_t token)
{
  if ( report_nil_token(token, "display_moduleref") )
    return false;
  uint16_t mname[cli_text_size];
  mname[0] = 0;
  cli_result_t mr = cli_importer->GetModuleRefProps(token, cli_name_out_t{mname, cli_text_size, nullptr});
  check_named_step("display_moduleref", mr, mname);
  cli_print(".module extern %s\n", utf16_to_print(mname));
  // The walk stands first so that the member references are listed even if GetModuleRefProps
  // failed; only then does that failure end the listing.
  return display_memberrefs_of(token, 1) && mr == cli_ok;
}

// One type reference with the member references whose parent it is; false when the listing ends
// after it.
bool display_typeref(uint32_t token)
{
  if ( report_nil_token(token, "display_typeref") )
    return false;
  uint32_t scope = 0;
  uint16_t tname[cli_text_size];
  tname[0] = 0;
  cli_result_t tr = cli_importer->GetTypeRefProps(token, &scope, cli_name_out_t{tname, cli_text_size, nullptr});
  check_named_step("display_typeref", tr, tname);
  char scope_name[cli_text_size];
  scope_name[0] = '\0';
  // The result is not used, so a scope without a name does not end the listing. The buffer was
  // made an empty text above for that case.
  get_valid_token_name(scope, scope_name, sizeof(scope_name));
  cli_print(".typeref %s %s\n", scope_name, utf16_to_print(tname));
  return display_memberrefs_of(token, 1) && tr == cli_ok;
}

// One TypeSpec row; false when the listing ends after it.
bool display_typespec(uint32_t token)
{
  if ( report_nil_token(token, "display_typespec") )
    return false;
  const uint8_t *sig = nullptr;
  uint32_t size = 0;
  cli_result_t sr = cli_importer->GetTypeSpecFromToken(token, &sig, &size);
  if ( sr != cli_ok )
    print_step_error("display_typespec", sr);
  char type[cli_text_size];
  type[0] = '\0';
  if ( sig != nullptr )
  {
    // A type specification's blob is a type from its first byte on, so nothing is skipped here,
    // unlike the kind byte of a property signature.
    cli_sig_cursor_t c{sig, sig + size};
    format_type(c, type, sizeof(type));
  }
  cli_print(".typespec %s\n", type);
  // The line is printed even after a failed step, with an empty type if no signature was given;
  // the failure ends the listing only afterwards.
  return sr == cli_ok;
}

// One user string, printed whole however long it is; false when the listing ends after it.
bool display_userstring(uint32_t token)
{
  if ( report_nil_token(token, "display_userstring") )
    return false;
  uint16_t text[cli_text_size];
  text[0] = 0;
  uint32_t len = 0;
  cli_result_t ur = cli_importer->GetUserString(token, text, cli_text_size, &len);
  // Only the low 16 bits are compared, so a result that carries more bits above them, such as
  // 0x00131106, counts as truncated too.
  if ( (ur & 0xFFFF) == cli_truncated )
  {
    // len is the length reported by the truncated call. It is widened before the addition, so the
    // sum does not wrap in 32 bits. One more unit is added for the terminator: 5000 units ask for
    // 10002 bytes.
    size_t bytes = (size_t(len) + 1) * 2;
    mem_owner_t<uint16_t[]> owner(static_cast<uint16_t *>(try_malloc(bytes)));
    uint16_t *whole = owner.get();
    if ( whole == nullptr )
      fatal_text("no memory for a user string (asked %d bytes)\n", int(bytes));
    uint32_t again = 0;
    // The same token is read again with room for the reported length, so any result but cli_ok
    // contradicts the first call and is raised as an internal error.
    if ( cli_importer->GetUserString(token, whole, len + 1, &again) != cli_ok )
      interr(194);
    cli_print(".string \"");
    // The string is printed through the fixed buffer in pieces, one unit of which is kept for the
    // terminator. With N = cli_text_size - 1, a length of 2N + 5 gives pieces of N, N and 5 units.
    for ( uint32_t at = 0; at < len; at += cli_text_size - 1 )
    {
      uint32_t piece = len - at < cli_text_size - 1 ? len - at : uint32_t(cli_text_size - 1);
      memcpy(text, whole + at, piece * sizeof(uint16_t));
      text[piece] = 0;
      cli_print("%s", utf16_to_print(text, piece));
    }
    cli_print("\"\n");
  }
  else
  {
    check_named_step("display_userstring", ur, text);
    // The clamp keeps the terminator written below inside the buffer, whatever length was
    // reported.
    size_t n = len < cli_text_size - 1 ? len : cli_text_size - 1;
    text[n] = 0;
    // the whole counted text, NUL units included; after a failed step the "!!" alone
    if ( ur != cli_ok )
      n = size_t(-1);
    cli_print(".string \"%s\"\n", utf16_to_print(text, n));
  }
  // A string that could not be read has been reported but does not stop the rest; only a nil token
  // ends this list.
  return true;
}

// The steps after the manifest; false when a step ended the listing.
bool display_module()
{
  uint16_t name[cli_text_size];
  name[0] = 0;
  // Zeroed so that the GUID line has defined bytes to print if GetScopeProps fails.
  uint8_t mvid[16] = {};
  cli_result_t rc = cli_importer->GetScopeProps(cli_name_out_t{name, cli_text_size, nullptr}, mvid);
  check_named_step("GetScopeProps", rc, name);
  // The first three GUID fields are stored little-endian and the last eight bytes are printed in
  // stored order. Bytes 78 56 34 12 come out as 12345678, and BC 9A after them as 9ABC.
  uint32_t g1 = load_le32(mvid);
  unsigned g2 = load_le16(mvid + 4);
  unsigned g3 = load_le16(mvid + 6);
  cli_print("//  .module %s // GUID {%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}\n", utf16_to_print(name),
            static_cast<unsigned long>(g1), g2, g3, mvid[8], mvid[9], mvid[10], mvid[11], mvid[12], mvid[13], mvid[14],
            mvid[15]);
  // The token is row 1 of table 0, the module itself. The answer is not used, so a failure among
  // these attributes does not hold back the module's parts.
  display_custom_attributes(0x00000001, 0);
  // The module's parts in listing order; a part that fails ends the listing after its lines.
  return walk_enumeration(
             "EnumModuleRefs",
             [](auto e, auto tokens, auto max, auto n) { return cli_importer->EnumModuleRefs(e, tokens, max, n); },
             display_moduleref) &&
         display_methods_of(0, 0) && display_fields_of(0, 0) && display_memberrefs_of(0, 0, false) &&
         walk_enumeration(
             "EnumTypeDefs",
             [](auto e, auto tokens, auto max, auto n) { return cli_importer->EnumTypeDefs(e, tokens, max, n); },
             [](uint32_t t) { return !report_nil_token(t, "display_typedef") && display_typedef(t); }) &&
         walk_enumeration(
             "EnumTypeRefs",
             [](auto e, auto tokens, auto max, auto n) { return cli_importer->EnumTypeRefs(e, tokens, max, n); },
             display_typeref) &&
         walk_enumeration(
             "EnumTypeSpecs",
             [](auto e, auto tokens, auto max, auto n) { return cli_importer->EnumTypeSpecs(e, tokens, max, n); },
             display_typespec) &&
         walk_enumeration(
             "EnumUserStrings",
             [](auto e, auto tokens, auto max, auto n) { return cli_importer->EnumUserStrings(e, tokens, max, n); },
             display_userstring);
}

// Runs the two stages over one set of tables, the manifest first and the module after it. Neither
// stage's answer is passed on: the result is true even when a part ended the listing early.
bool print_cli_declarations(const uint8_t *blob, size_t size)
{
  cli_metadata_tables tables;
  // Set before parsing, so that anomalies found while the tables are being read are shown as well.
  tables.report = show_cli_anomaly;
  parse_metadata_root(tables, blob, size);
  // The importers keep pointers to tables, so they must be declared after it: destruction runs in
  // reverse order and clears the globals while the tables still exist.
  importers_scope_t importers(tables);
  cli_assembly_importer = &importers.assembly;
  display_assembly();
  // Published only after the manifest is done. Code reached from display_assembly must therefore
  // not count on cli_importer.
  cli_importer = &importers.metadata;
  display_module();
  return true;
}

} // namespace

// Puts the caller's settings into the globals that the display functions read, then runs the
// listing. A call nested in another one, for instance from the print callback, would replace the
// outer call's settings.
bool print_cli_metadata(uint32_t entry_point_token, const uint8_t *blob, size_t size, cli_print_fn *print,
                        cli_method_body_t *method_body)
{
  // The entry point and the printer must be in place before the first line is printed. They are
  // not reset afterwards and keep their values until the next call.
  cli_entry_point_token = entry_point_token;
  cli_print = print;
  // The caller's method-body reader lives only as long as this call.
  struct method_body_scope_t {
    explicit method_body_scope_t(cli_method_body_t *m) { cli_method_body = m; }
    // Clears the pointer on a throw as well as on a normal return. It sets null and does not
    // restore an earlier reader.
    ~method_body_scope_t() { cli_method_body = nullptr; }
  } method_body_scope(method_body);
  return print_cli_declarations(blob, size);
}
