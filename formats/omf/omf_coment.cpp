// The body of a COMENT record: translator names, memory models, default libraries, the
// import/export extensions, weak externals and the debug and browser classes of several tools.
#include "omf_dump.hpp"
#include "support/printable.hpp"
#include "support/record_print.hpp"

namespace {

// The keys are the ASCII characters found in the record, not numbers: the digit '3' selects the
// 80386.
const value_name_t processors[] = {
    {'0', "8086 "},  {'1', "80186 "}, {'2', "80286 "}, {'3', "80386 "}, {'7', "80786(DMD) "},
    {'A', "68000 "}, {'B', "68010 "}, {'C', "68020 "}, {'D', "68030 "},
};
const value_name_t memory_models[] = {
    {'c', "Compact "}, {'f', "Flat "},       {'h', "Huge "},  {'l', "Large "},
    {'m', "Medium "},  {'n', "WinNT(DMD) "}, {'s', "Small "},
};
const value_name_t processor_options[] = {
    {'O', "opt "}, {'c', "fp:call_emu "}, {'e', "fp:emu_inline "}, {'p', "use_fp "}};
// Two signature letters are packed into one key with the first in the high byte, so "CV" is
// 0x4356. print_debug_style builds its lookup value in the same order.
const value_name_t debug_styles[] = {{('C' << 8) | 'V', "CodeView"},
                                     {('D' << 8) | 'X', "AIX"},
                                     {('H' << 8) | 'L', "IBM PM"},
                                     {('T' << 8) | 'D', "Turbo Debugger"}};
const value_name_t languages[] = {{0, "unspecified"}, {1, "C"},        {2, "Pascal"},
                                  {3, "Basic"},       {4, "Assembly"}, {5, "C++"}};
// Has exactly eight entries, so the index m & 7 used for class 0xEA cannot leave the array.
const char *const model_names[8] = {"tiny", "small", "medium", "compact", "large", "huge", "386small", "386medium"};
// Codes missing here, such as 1, print as "unkreg01" through omf_print_return_register.
const value_name_t return_registers[] = {{0, "in AX"}, {2, "in DX"}, {3, "in BX"}, {6, "in SI"}, {7, "in DI"}};
// Keyed by the kind without its top bit, which print_struct_members uses as the end mark.
// Bitfields, kinds 1 to 16, are handled in code and have no entries.
const value_name_t member_kinds[] = {
    {0x00, "Name:        "},    {0x40, "New offset:  "},         {0x48, "Member func: "}, {0x49, "Destructor:  "},
    {0x4A, "Constructor: "},    {0x4B, "Static member func:  "}, {0x4C, "Virt.  func: "}, {0x50, "Conversion:  "},
    {0x60, "Static member:  "}, {0x70, "Struct name: "},
};
const value_name_t linker_directives[] = {
    {'P', "pure virtual function table lazy EXTDEF"},
    {'R', "virtual function reference"},
    {'U', "Far Call Optimization Unsafe (Last FIXUPP)"},
    {'V', "virtual function table lazy EXTDEF"},
};
// Indexed directly by the subtype; print_delphi does so only for 0 to 3.
const char *const delphi_subtypes[4] = {
    "EXTDEF description",
    "Browser information (old)",
    "Name information (old)",
    "'hint' to previous IMPDEF",
};

// The classes whose whole body is one fixed text.
const value_name_t fixed_classes[] = {
    {0x9E, "DOSSEG"},
    {0xA2, "LINK second pass marker"},
    {0xA6, "INCERR"},
    {0xB0, "IBM OMF386"},
    {0xB1, "IBM OMF386. record order"},
    {0xFD, "disassembler directives: (not implemented in zup)"},
};
// The classes whose rest is text printed in one format.
const value_name_t rest_text_classes[] = {
    {0x9F, "default library %s"}, {0xDA, "Comment: '%s'"},   {0xDB, "Compiler: '%s'"},
    {0xDC, "Date Stamp: '%s'"},   {0xDF, "User info: '%s'"},
};

// Frees its string when the scope ends. This matters because a short comment leaves the printers
// by an exception, and the destructor still runs during unwinding.
struct text_t {
  str_t s{};
  ~text_t() { array_free(s); }
  const char *c() const { return str_cstr(s); }
};

// The returned pointer belongs to t, so t has to live until the text has been printed.
const char *rest_as_text(omf_record &r, text_t &t)
{
  omf_copy_bytes(r, -1, t.s);
  return t.c();
}

uint16_t get_u16(omf_record &r) { return uint16_t(omf_get_value(r, false)); }

// Reads the packed DOS time word first, then the date word. Time 0x6C8F is 13:36:30, since seconds
// are stored in units of two, and date 0x1E65 is day 5, month 3, year 15 + 80 = 95.
void print_dos_time(omf_record &r)
{
  uint16_t time = get_u16(r);
  uint16_t date = get_u16(r);
  print_stdout("%02d.%02d.%02d %02d:%02d:%02d", date & 0x1F, (date >> 5) & 0xF, (date >> 9) + 80, time >> 11,
               (time >> 5) & 0x3F, (time & 0x1F) * 2);
}


// The name of a code letter, or the fallback with the letter (escaped) and its value.
template <size_t N>
void print_code_name(const value_name_t (&table)[N], uint8_t code, const char *fallback)
{
  if ( const char *name = find_value_name(table, code) )
  {
    print_stdout("%s", name);
    return;
  }
  // The letter has no terminator, so it is passed with an explicit length of 1. The fallback is a
  // printf format and must take a string first and then the numeric code.
  const char letter = char(code);
  print_stdout(fallback, printable(&letter, 1).c_str(), code);
}

// Reads a processor letter, a model letter and then option letters. A zero byte at any of these
// places ends the list. The bytes "3fO" print "80386 Flat opt ".
void print_processor_parameters(omf_record &r)
{
  uint8_t cpu = omf_get_byte(r);
  if ( cpu == 0 )
    return;
  print_code_name(processors, cpu, "[CPU code %s(%02X)] ");
  uint8_t model = omf_get_byte(r);
  if ( model == 0 )
    return;
  print_code_name(memory_models, model, "[memory model %s (%02X)] ");
  while ( omf_bytes_left(r) != 0 )
  {
    uint8_t opt = omf_get_byte(r);
    if ( opt == 0 )
      return;
    print_value_name(processor_options, opt, "[opt %02X] \n");
  }
}

// The layout is a flag byte, the exported name, the internal name and, with bit 0x80, an ordinal.
// A flag byte of 0xC3 means an ordinal follows, the name is resident and there are 3 parameters.
void print_expdef(omf_record &r)
{
  uint8_t x = omf_get_byte(r);
  // Both names are copied into strings of their own, so the first does not depend on its pointer
  // surviving the second read.
  text_t exported, internal;
  str_from_cstr(exported.s, omf_get_name(r));
  str_from_cstr(internal.s, omf_get_name(r));
  print_stdout("EXPDEF ");
  if ( x & 0x40 )
    print_stdout("Resident ");
  if ( x & 0x20 )
    print_stdout("No Data ");
  if ( x & 0x1F )
    print_stdout("Number of parameters: %d ", x & 0x1F);
  print_stdout("%-20s ", printable(exported.c()).c_str());
  // An empty internal name means that it equals the exported one, so that one is shown instead.
  print_stdout(" (internal: %s)", printable(*internal.c() ? internal.c() : exported.c()).c_str());
  // The ordinal comes after both names in the record, so this read has to stay behind theirs.
  if ( x & 0x80 )
    print_stdout(" ord=%u.", get_u16(r));
}

void print_extension(omf_record &r)
{
  uint8_t subtype = omf_get_byte(r);
  switch ( subtype )
  {
    case 1:
      omf_print_impdef(r);
      break;
    case 2:
      print_expdef(r);
      break;
    case 3: {
      // The deltas are signed: a stored 0xFFFF is shown as -1.
      int16_t ext = int16_t(get_u16(r));
      int16_t lin = int16_t(get_u16(r));
      print_stdout("INCDEF extdef_delta=%d linnum_delta=%d", ext, lin);
      break;
    }
    case 4:
      print_stdout("protected memory library");
      break;
    case 5: {
      uint8_t flags = omf_get_byte(r);
      uint8_t pcode = omf_get_byte(r);
      uint8_t cv = omf_get_byte(r);
      print_stdout("LNKDIR ");
      if ( flags & 1 )
        print_stdout("For new exe ");
      if ( flags & 2 )
        print_stdout("Omit $PUBLICS ");
      if ( flags & 4 )
        print_stdout("Run MPC ");
      print_stdout("P-code interpreter version: %d, CodeView version: %d\n", pcode, cv);
      break;
    }
    case 6:
      print_stdout("big-endian");
      break;
    case 7:
      print_stdout("PRECOMP");
      break;
    default:
      print_stdout("Unrecognized OMF COMENT extension %02X!", subtype);
      break;
  }
}

// The signature is optional. With fewer than three bytes left, only the style is named and nothing
// more is read.
void print_debug_style(omf_record &r)
{
  print_stdout("MS style OMF");
  if ( omf_bytes_left(r) < 3 )
    return;
  uint8_t version = omf_get_byte(r);
  uint8_t a = omf_get_byte(r);
  uint8_t b = omf_get_byte(r);
  // The two letters are looked up only for version 1. The bytes 1, 'C', 'V' give 0x4356 and print
  // CodeView; another version prints Unknown whatever the letters are.
  const char *name = version == 1 ? find_value_name(debug_styles, (a << 8) | b) : nullptr;
  print_stdout(" Debug info type  : %s", name != nullptr ? name : "Unknown");
}

// Each member is a kind byte, data that depends on the kind, a name and a type index. The list
// ends with the record or after a member whose kind has bit 0x80 set: 0xC8 is a member function
// (0x48) and the last entry.
void print_struct_members(omf_record &r)
{
  print_stdout("Struct members:\n");
  while ( omf_bytes_left(r) != 0 )
  {
    print_stdout("\t\t\t");
    uint8_t k = omf_get_byte(r);
    unsigned kind = k & 0x7F;
    const char *name = find_value_name(member_kinds, kind);
    if ( kind >= 1 && kind <= 16 )
    {
      print_stdout("Bitfield %2d: ", k);
    }
    else if ( kind == 0x40 )
    {
      // This kind carries a skipped byte and a wide offset before its name. It is tested ahead of
      // the table lookup, because its table entry alone would print the label without reading
      // those bytes.
      omf_get_byte(r);
      print_stdout("New offset:  %08X", omf_get_value(r, true));
    }
    else if ( name != nullptr )
    {
      print_stdout("%s", name);
    }
    else
    {
      print_stdout("??????? %02X:  ", k);
    }
    const char *member = omf_get_name(r);
    text_t keep;
    // The name is copied before the type index is read, so printing it does not rely on the
    // pointer staying valid across another read.
    str_from_cstr(keep.s, member);
    uint16_t type = omf_get_index(r);
    print_stdout("%s, type=%04X\n", printable(keep.c()).c_str(), type);
    // Tested at the end so that the last member is still printed in full.
    if ( k & 0x80 )
      break;
  }
}

void print_local_definitions(omf_record &r)
{
  // An entry needs at least a name, a type index and a class byte; one or two bytes left at the
  // end are not treated as another entry.
  while ( omf_bytes_left(r) >= 3 )
  {
    text_t name;
    str_from_cstr(name.s, omf_get_name(r));
    uint16_t type = omf_get_index(r);
    uint8_t c = omf_get_byte(r);
    print_stdout("local definition, type=%02X (class=%02X), name='%s' is ", type, c, printable(name.c()).c_str());
    // Each class has its own payload, and the file index after the switch is read from wherever
    // the case stops. A case must therefore consume exactly its own bytes, or the index and the
    // entries after it are misread.
    switch ( c )
    {
      case 0: {
        uint16_t a = omf_get_index(r);
        uint16_t b = omf_get_index(r);
        uint16_t w = get_u16(r);
        print_stdout("static Index: %02X, Index: %02X, Word: %04X", a & 0xFF, b & 0xFF, w);
        break;
      }
      case 2:
      case 3:
      case 10:
        print_stdout("[BP+%04X]", get_u16(r));
        break;
      case 6:
        print_stdout("typedef");
        break;
      case 7:
        print_stdout("class");
        break;
      case 8: {
        // One byte is skipped before the range and another before the register, which keeps the
        // reads in step with the layout.
        omf_get_byte(r);
        uint16_t from = get_u16(r);
        uint16_t to = get_u16(r);
        print_stdout("opt. live range [%04X,%04X] ", from, to);
        omf_get_byte(r);
        omf_print_return_register(omf_get_byte(r));
        break;
      }
      case 12:
        omf_print_return_register(omf_get_byte(r));
        break;
      default:
        print_stdout("UNKNOWN(%02X)", c);
        break;
    }
    print_stdout(" fileindex=%02X", omf_get_byte(r));
    print_stdout("\n\t\t      ");
  }
}

void print_delphi(omf_record &r)
{
  print_stdout("DELPHI: ");
  uint8_t s = omf_get_byte(r);
  text_t t;
  switch ( s )
  {
    case 0:
    case 1:
    case 2:
    case 3:
      print_stdout("%s", delphi_subtypes[s]);
      break;
    case 4:
      print_stdout("Describe extern '%s'", printable(omf_get_name(r)).c_str());
      break;
    case 5:
      print_stdout("Describe debug type '%s'", printable(omf_get_name(r)).c_str());
      break;
    case 6:
      print_stdout("Set PCH file '%s'", printable(omf_get_name(r)).c_str());
      break;
    case 7:
      print_stdout("Describe external debug type %s", printable(omf_get_name(r)).c_str());
      break;
    case 8:
      print_stdout("#pragma link \"%s\"", printable(omf_get_text(r, t.s)).c_str());
      break;
    case 9:
      print_stdout("#pragma resource \"%s\"", printable(omf_get_text(r, t.s)).c_str());
      break;
    case 10:
      print_stdout("#pragma implements \"%s\"", printable(omf_get_text(r, t.s)).c_str());
      break;
    case 12:
      // A byte in front of the flag word is skipped without being shown.
      omf_get_byte(r);
      print_stdout("Package flag: 0x%04X", get_u16(r));
      break;
    // Subtypes 11 and 13 share one layout, a segment index, and differ only in the "UTF8 " added
    // for 13.
    case 11:
    case 13: {
      uint16_t seg = omf_get_index(r);
      print_stdout("Segment '%s' is %sresourcestring", printable(omf_segment_name(seg)).c_str(),
                   s == 13 ? "UTF8 " : "");
      break;
    }
    default:
      print_stdout("?%02X", s);
      break;
  }
}

// The letter decides whether more data follows: D, L and O read their own fields, while the
// letters in linker_directives are complete in themselves. A letter found in neither place is
// shown in hex.
void print_linker_directive(omf_record &r)
{
  print_stdout("LNKDIR: ");
  uint8_t letter = omf_get_byte(r);
  text_t t;
  switch ( letter )
  {
    case 'D': {
      // The version bytes come before the language text, so they are read into variables first;
      // the order of evaluation of function arguments would not guarantee that order.
      uint8_t major = omf_get_byte(r);
      uint8_t minor = omf_get_byte(r);
      print_stdout("Watcom DBI: version %u.%u Language %s", major, minor, printable(omf_get_text(r, t.s)).c_str());
      break;
    }
    case 'L': {
      uint8_t priority = omf_get_byte(r);
      print_stdout("deflib (priority %u) %s", priority, printable(omf_get_text(r, t.s)).c_str());
      break;
    }
    case 'O':
      print_stdout("optimize far calls: SI(%u)", omf_get_index(r));
      break;
    default: {
      print_value_name(linker_directives, letter, "unknown (%02X)");
      break;
    }
  }
}

// Picks the layout from the class byte in three steps: fixed texts, texts that fill the rest of
// the record, then the switch. Both tables return early, so a case added below for a class listed
// in them would not be reached.
void print_class(omf_record &r, uint8_t cls)
{
  text_t t;
  if ( const char *fixed = find_value_name(fixed_classes, cls) )
  {
    print_stdout("%s", fixed);
    return;
  }
  if ( const char *fmt = find_value_name(rest_text_classes, cls) )
  {
    // The table entry is itself the printf format, so it must contain exactly one %s and no other
    // conversion.
    print_stdout(fmt, printable(rest_as_text(r, t)).c_str());
    return;
  }
  switch ( cls )
  {
    case 0x00:
      print_stdout("Translator '%s'", printable(omf_get_name(r)).c_str());
      break;
    case 0x01:
      print_stdout("Intel copyright  : '%s'", printable(omf_get_text(r, t.s)).c_str());
      break;
    // Classes 0x9B and 0x9D share one parameter layout and differ only in the heading.
    case 0x9B:
      print_stdout("Watcom parameters: ");
      print_processor_parameters(r);
      break;
    case 0x9C:
      omf_dump_rest(r, "MS-DOS version\n");
      break;
    case 0x9D:
      print_stdout("Microsoft parameters: ");
      print_processor_parameters(r);
      break;
    case 0xA0:
      print_extension(r);
      break;
    case 0xA1:
      print_debug_style(r);
      break;
    case 0xA3:
      print_stdout("LIBMOD %s", printable(omf_get_name(r)).c_str());
      break;
    case 0xA4:
      omf_dump_rest(r, "EXESTR\n");
      break;
    case 0xA7:
      print_stdout("NOPAD");
      // The payload is a plain list of segment indexes without a count, so it runs to the end of
      // the record.
      while ( omf_bytes_left(r) != 0 )
      {
        uint16_t seg = omf_get_index(r);
        print_stdout(" %s(%d)", printable(omf_segment_name(seg)).c_str(), seg);
      }
      break;
    case 0xA8:
      print_stdout("WKEXT");
      omf_print_weak_externs(r);
      break;
    case 0xA9:
      print_stdout("LZEXT");
      omf_print_weak_externs(r);
      break;
    // Unlike most classes this one has a lasting effect: it sets the shared omf_offset_mode, and
    // the value stays in force after this record.
    case 0xAA:
      print_stdout("PharLap format");
      omf_offset_mode = 2;
      break;
    case 0xDD:
      // The remaining length is checked before the byte is looked at, because this peeks into the
      // body directly instead of going through a reader. A leading 0x10 is a marker and is stepped
      // over, so it does not become part of the text.
      if ( omf_bytes_left(r) != 0 && r.body.data[r.cursor] == 0x10 )
      {
        r.cursor++;
        print_stdout("Phoenix Time Stamp: %s", printable(rest_as_text(r, t)).c_str());
      }
      else
      {
        print_stdout("Time Stamp: %s", printable(rest_as_text(r, t)).c_str());
      }
      break;
    case 0xE0: {
      uint16_t type = omf_get_index(r);
      uint8_t file = omf_get_byte(r);
      print_stdout("External Symbol Type Index: %04X, File index: %02X", type, file);
      break;
    }
    case 0xE1: {
      uint16_t type = omf_get_index(r);
      uint8_t file = omf_get_byte(r);
      uint8_t ret = omf_get_byte(r);
      print_stdout("PubSym Type=%04X,Func Ret Offset: %02X bytes,FileIndex=%02X", type, ret == 0x18 ? 2 : -1, file);
      break;
    }
    case 0xE2:
      print_struct_members(r);
      break;
    case 0xE3: {
      // each field is printed as soon as it is read, so that a short payload (nasm -g
      // leaves out the member index) shows the fields it has
      print_stdout("Type Definition,Index=%04X,", omf_get_index(r));
      const char *name = omf_get_name(r);
      // An empty name is left out of the output, but its bytes have been consumed, so the size
      // that follows is read from the right place.
      if ( *name )
        print_stdout("Name=%s,", printable(name).c_str());
      print_stdout("Size=%04X", get_u16(r));
      print_stdout(" TID=%02X", omf_get_byte(r));
      print_stdout(",memberIdx=%02X", omf_get_byte(r));
      break;
    }
    case 0xE4:
      print_stdout("ENUM member list:\n");
      // The loop is bounded by the bytes left. The 0x80 flag only adds the "(last)" mark and does
      // not stop the loop, unlike the end bit in print_struct_members.
      while ( omf_bytes_left(r) >= 3 )
      {
        uint8_t f = omf_get_byte(r);
        print_stdout("\t\t\tName: %s", printable(omf_get_name(r)).c_str());
        uint16_t value = get_u16(r);
        print_stdout(" = %04X%s\n", value, f == 0x80 ? " (last) " : "");
      }
      break;
    case 0xE5: {
      uint16_t seg = omf_get_index(r);
      uint16_t offset = get_u16(r);
      print_stdout("begin scope, Segment: %s(%d), Offset: %04X", printable(omf_segment_name(seg)).c_str(), seg, offset);
      break;
    }
    case 0xE6:
      print_local_definitions(r);
      break;
    case 0xE7:
      print_stdout("end of scope, offset: %04X", get_u16(r));
      break;
    case 0xE8: {
      uint16_t file = omf_get_index(r);
      // An index with nothing behind it continues a source file already named; otherwise the file
      // name and its DOS time stamp follow.
      if ( omf_bytes_left(r) != 0 )
      {
        print_stdout("source file %02X: %s, ", file, printable(omf_get_name(r)).c_str());
        print_dos_time(r);
      }
      else
      {
        print_stdout("source file %02X continued", file);
      }
      break;
    }
    case 0xE9:
      // An empty payload is the end mark of the dependency list. Here the time stamp comes before
      // the name, the reverse of class 0xE8.
      if ( omf_bytes_left(r) != 0 )
      {
        print_dos_time(r);
        print_stdout(" dependency file '%s'", printable(omf_get_name(r)).c_str());
      }
      else
      {
        print_stdout("end of dependencies");
      }
      break;
    case 0xEA: {
      print_stdout(" Language: ");
      uint8_t lang = omf_get_byte(r);
      print_value_name(languages, lang, "?%02X");
      // One byte holds both settings: 0x0C has low bits 4, the large model, and bit 8 set, so
      // underscores are on.
      uint8_t m = omf_get_byte(r);
      print_stdout(" Model: %s", model_names[m & 7]);
      print_stdout(" Underscores: %s", (m & 8) ? "yes" : "no");
      break;
    }
    case 0xEB: {
      print_stdout("extern symbol matched type, name=%s", printable(omf_get_name(r)).c_str());
      uint16_t type = omf_get_index(r);
      uint16_t file = omf_get_index(r);
      print_stdout(" type=%04X, fileindex=%02X", type, file);
      break;
    }
    case 0xEC: {
      print_stdout("public symbol matched type, name=%s", printable(omf_get_name(r)).c_str());
      uint16_t a = omf_get_index(r);
      uint16_t b = omf_get_index(r);
      uint8_t file = omf_get_byte(r);
      print_stdout(" type=%04X %04X,fileindex=%02X", a, b, file);
      break;
    }
    case 0xED: {
      omf_get_byte(r);
      uint16_t index = omf_get_index(r);
      uint16_t voff = get_u16(r);
      print_stdout("class description,index=%04X,virt.off=%04X", index, voff);
      uint16_t member = omf_get_index(r);
      uint8_t info = omf_get_byte(r);
      print_stdout(",memberIdx=%04X,Info=%02X\n", member, info);
      uint16_t count = omf_get_index(r);
      print_stdout("\t\t      Parent Indices (%02X):", count);
      // The count comes from the record itself, so the loop also stops when fewer than two bytes
      // remain, and an overstated count does not read past the payload.
      for ( unsigned i = 0; i < count && omf_bytes_left(r) >= 2; i++ )
        print_stdout(" %02X", get_u16(r));
      break;
    }
    case 0xEE: {
      uint16_t seg = omf_get_index(r);
      print_stdout("coverage offsets for segment %s(%d):", printable(omf_segment_name(seg)).c_str(), seg);
      // The offsets carry no count; words are read while a whole one remains, and an odd last byte
      // is ignored.
      while ( omf_bytes_left(r) >= 2 )
        print_stdout(" %04X", get_u16(r));
      break;
    }
    case 0xF8:
      print_stdout("member function '%s'", printable(omf_get_name(r)).c_str());
      break;
    case 0xF9: {
      uint8_t major = omf_get_byte(r);
      uint8_t minor = omf_get_byte(r);
      print_stdout("debug information version: %d.%d", major, minor);
      break;
    }
    case 0xFA:
      print_stdout("module optimization flags: %08X", omf_get_value(r, true));
      break;
    case 0xFB:
      print_delphi(r);
      break;
    case 0xFE:
      print_linker_directive(r);
      break;
    case 0xFF:
      print_stdout("comment (or command line): '%s'", printable(omf_get_text(r, t.s)).c_str());
      break;
    // A class without a decoder still shows its payload as a raw dump, so no data goes
    // unmentioned.
    default:
      omf_dump_rest(r, "unknown class\n");
      break;
  }
}

} // namespace

void omf_print_return_register(uint8_t code) { print_value_name(return_registers, code, "unkreg%02X"); }

// The layout is an ordinal flag, the internal name, the module name and then either an ordinal or
// an entry name. The COMENT extension with subtype 1 reaches it through print_extension.
void omf_print_impdef(omf_record &r)
{
  uint8_t by_ordinal = omf_get_byte(r);
  text_t internal, module;
  str_from_cstr(internal.s, omf_get_name(r));
  // Limits an overlong name to 1023 characters plus the terminator. The terminator is written by
  // hand because lowering the size alone would leave the C string as long as before.
  if ( internal.s.size > 1024 )
  {
    internal.s.size = 1024;
    internal.s.data[1023] = '\0';
  }
  str_from_cstr(module.s, omf_get_name(r));
  print_stdout("IMPDEF %-20s", printable(internal.c()).c_str());
  print_stdout(" %s ", printable(module.c()).c_str());
  if ( by_ordinal != 0 )
  {
    print_stdout("%u.", get_u16(r));
  }
  else
  {
    // Without an ordinal the entry name is read. An empty one means the symbol is imported under
    // its internal name, which is printed in its place.
    const char *entry = omf_get_name(r);
    print_stdout("%s", printable(*entry ? entry : internal.c()).c_str());
  }
}

// The body is a list of index pairs, the weak external and the one that resolves it. The first
// pair follows the WKEXT or LZEXT heading on the same line, and later pairs are indented below it.
void omf_print_weak_externs(omf_record &r)
{
  for ( bool first = true; omf_bytes_left(r) != 0; first = false )
  {
    uint16_t weak = omf_get_index(r);
    uint16_t resolution = omf_get_index(r);
    if ( !first )
      print_stdout("\n\t\t\t");
    print_stdout(" (%d)%-20s (%d)%s", weak, printable(omf_extname(weak)).c_str(), resolution,
                 printable(omf_extname(resolution)).c_str());
  }
}

int omf_print_coment(omf_record &r)
{
  // These two bytes are read before in_comment is set, so the tolerance for short payloads covers
  // only the part after the class byte.
  uint8_t type = omf_get_byte(r);
  uint8_t cls = omf_get_byte(r);
  print_stdout("Class: %02X ", cls);
  if ( type & 0x80 )
    print_stdout("NoPurge ");
  if ( type & 0x40 )
    print_stdout("NoList ");
  // A payload shorter than its class's layout prints the fields it holds.
  struct comment_scope_t {
    omf_record &r;
    // Ties the in_comment flag to this scope. The destructor clears it on normal return and also
    // when an exception leaves print_class, so later records are not read with the flag still set.
    explicit comment_scope_t(omf_record &rec) : r(rec) { r.in_comment = true; }
    ~comment_scope_t() { r.in_comment = false; }
  } scope(r);
  try
  {
    // Running out of bytes raises omf_short_comment_t, which is caught and dropped here. Whatever
    // was printed before stays in the output, which is why a printer should print a field before
    // it reads the next optional one. Other exceptions pass through.
    print_class(r, cls);
  }
  catch ( const omf_short_comment_t & )
  {}
  // The result is 1 whether the payload was complete or cut short.
  return 1;
}
