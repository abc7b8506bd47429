// The COFF symbol table listing and the PE characteristics lines, shared with the PE,
// TE, DBG and CodeView dumps.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include "coff_dump.hpp"
#include "support/name_table.hpp"
#include "support/printable.hpp"

// Prints the PE characteristics flags as text and lists a COFF symbol table that has already been
// loaded. The listing walks the table from one primary symbol to the next, builds a
// `symbol_printer_t` for each well-formed one and lets its `describe` method choose the wording by
// storage class. Auxiliary records are taken in order through one shared counter, and the listing
// compares that counter with the symbol's record count afterwards to report what was left unread.
// Small helpers turn the type word and the reserved section numbers into text.
void print_image_characteristics(uint16_t flags)
{
  static const struct {
    uint16_t bit;
    const char *text;
  } lines[] = {
      {0x8000, "\tBig endian: MSB precedes LSB in memory\n"},
      {0x4000, "\tFile should be run only on a uniprocessor machine\n"},
      {0x2000, "\tDynamic Link Library (DLL)\n"},
      {0x1000, "\tSystem file\n"},
      {0x0800, "\tCopy and run from swap file if on network media\n"},
      {0x0400, "\tCopy and run from swap file if removable media\n"},
      {0x0200, "\tDebugging info stripped\n"},
      {0x0100, "\t32-bit word machine\n"},
      {0x0080, "\tLittle endian: LSB precedes MSB in memory\n"},
      {0x0040, "\t16-bit word machine\n"},
      {0x0020, "\tApp can handle > 2gb addresses\n"},
      {0x0010, "\tAggressively trim working set\n"},
      {0x0008, "\tLocal symbols stripped\n"},
      {0x0004, "\tLine numbers stripped\n"},
      {0x0002, "\tImage is executable\n"},
      {0x0001, "\tRelocation info stripped\n"},
  };
  // Lines come out in table order, from the highest bit to the lowest: 0x2102 prints the DLL line,
  // then the 32-bit line, then the executable line.
  for ( const auto &l : lines )
    if ( (flags & l.bit) != 0 )
      print_stdout("%s", l.text);
}

namespace {

// Indexed by the low four bits of a type word, so the 16 entries cover each possible index. Entry
// 0 is empty, which lets a purely derived type start from an empty text.
const char *const base_type_names[16] = {
    "",       "funcArg", "char", "short",   "int",   "long",   "float", "double",
    "struct", "union",   "enum", "enumMem", "uchar", "ushort", "uint",  "ulong",
};

// Builds the text from the inside out: the low four bits give the base name, then six 2-bit fields
// are applied from the lowest up. 0x24 gives `int()`; 0x64 has a pointer field after the function
// field and gives `int(*)`.
std::string type_text(uint16_t type)
{
  std::string t = base_type_names[type & 0xF];
  for ( int i = 0; i < 6; i++ )
  {
    // Field i sits at bits 4+2i and 5+2i, so the last one ends at bit 15. A zero field adds
    // nothing and does not end the loop, so fields above a gap still count.
    switch ( (type >> (4 + 2 * i)) & 3 )
    {
      case 2:
        t += "()";
        break;
      case 3:
        t += "[]";
        break;
      case 1:
        if ( !t.empty() && t.back() == ')' )
        {
          // A pointer after a function goes inside the parentheses: `int()` becomes `int(*)`, and
          // one more pointer makes it `int(**)`.
          t.back() = '*';
          t.push_back(')');
        }
        else if ( t.size() >= 2 && t.compare(t.size() - 2, 2, "[]") == 0 )
        {
          // A pointer after an array wraps what stands before the brackets: `char[]` becomes
          // `(char*)[]`. The result is three characters longer than the input, hence the reserve.
          std::string w;
          w.reserve(t.size() + 3);
          w.push_back('(');
          w.append(t, 0, t.size() - 2);
          w.append("*)[]");
          t.swap(w);
        }
        else
          t += "*";
        break;
      default:
        break;
    }
  }
  if ( t.size() > 1023 )
    t.resize(1023);
  return t;
}

// The word for a reserved section number (0 holds an undefined symbol), or nullptr; the
// number 0xFFFE is worded by the listing. Bigobj files number their sections in 32 bits, and
// their reserved numbers are the 32-bit -4 to -1: those are passed as 0xFFFC to 0xFFFF, any
// other number of such a file as it is (none of them reserved but 0).
uint32_t reserved_section_key(uint32_t section, bool bigobj)
{
  // An ordinary file's number is looked up unchanged, so its reserved numbers match the word table
  // only as 0xFFFC to 0xFFFF, not sign-extended to 32 bits.
  if ( !bigobj )
    return section;
  if ( section >= 0xFFFFFFFCu )
    return section & 0xFFFF;
  // A bigobj file can have a real section 65535, which would otherwise read as `abs`. Such numbers
  // become 0x10000, a key that has no word.
  return section >= 0xFFFC && section <= 0xFFFF ? 0x10000 : section;
}

// The caller passes the word for 0xFFFE because the two listings differ there: `debug` in one,
// `special` in the other. A nullptr result means an ordinary section number, and the callers then
// print their own fallback.
const char *reserved_section_word(uint32_t section, const char *fffe_word)
{
  static constexpr value_name_t words[] = {
      {0, "undefined"},
      {0xFFFC, "needs transfer vector (postload)"},
      {0xFFFD, "needs transfer vector (preload)"},
      {0xFFFF, "abs"},
  };
  // Stops the build if an entry is added out of order.
  static_assert(table_sorted_by_value(words));
  if ( section == 0xFFFE )
    return fffe_word;
  return find_value_name(words, section);
}

// The storage classes whose line is a text, perhaps with the symbol's value or class, and the
// wording of the section number; sorted by class.
enum sclass_value_t : uint8_t { sclass_no_value, sclass_unsigned, sclass_signed, sclass_class };
// Selects what follows the class text: nothing, `section_word` or `section_text`.
enum sclass_section_t : uint8_t { sclass_no_section, sclass_word, sclass_text };
struct sclass_line_t {
  uint8_t sclass;
  const char *text; // a format taking the value as the kind says
  // Must agree with the conversion in the text, since it decides the type of the argument passed
  // to the format; a text with no conversion takes `sclass_no_value`.
  sclass_value_t value;
  sclass_section_t section;
};
// Holds the classes that need no auxiliary records. Those with a case of their own in `describe`,
// such as 2, 3 or 103, are absent, and an entry added here for one of them would not be reached.
constexpr sclass_line_t sclass_lines[] = {
    {0, " null", sclass_no_value, sclass_word},
    {1, " automatic variable, offset: %08llX", sclass_unsigned, sclass_word},
    {4, " register #%lld variable", sclass_signed, sclass_word},
    {5, " external definition", sclass_no_value, sclass_word},
    {6, " label", sclass_no_value, sclass_text},
    {7, " undefined label", sclass_no_value, sclass_word},
    {8, " member of structure, offset: %08llX", sclass_unsigned, sclass_word},
    {9, " function argument, stack off: %08llX", sclass_unsigned, sclass_word},
    {11, " member of union, offset: %08llX", sclass_unsigned, sclass_word},
    {12, " union tag", sclass_no_value, sclass_word},
    {13, " type definition", sclass_no_value, sclass_word},
    {14, " undefined static", sclass_no_value, sclass_word},
    {15, " enumeration tag", sclass_no_value, sclass_word},
    {16, " member of enumeration, value %lld", sclass_signed, sclass_word},
    {17, " register #%lld parameter", sclass_signed, sclass_word},
    {18, " bit field, displacement %lld", sclass_signed, sclass_word},
    {104, " section", sclass_no_value, sclass_no_section},
    {106, " special storage class for external", sclass_no_value, sclass_text},
    {108, " Beginning of include file, offset in the file %08llX", sclass_unsigned, sclass_word},
    {109, " Ending of include file, offset in the file %08llX", sclass_unsigned, sclass_word},
    {128, " Global variable", sclass_no_value, sclass_word},
    {129, " Auto var on stack, offset %08llX", sclass_unsigned, sclass_word},
    {130, " Arg to subr on stack, offset %08llX", sclass_unsigned, sclass_word},
    {131, " Register #%lld var", sclass_signed, sclass_word},
    {132, " Arg to func in the register #%lld", sclass_signed, sclass_word},
    {133, " Statically allocated symbol, offset %08llX", sclass_unsigned, sclass_word},
    {134, " DBX: class %02X", sclass_class, sclass_word},
    {135, " Beginning of common block", sclass_no_value, sclass_word},
    {136, " Local member of common block, offset %08llX", sclass_unsigned, sclass_word},
    {137, " End of common block", sclass_no_value, sclass_word},
    {140, " Declaration of object", sclass_no_value, sclass_word},
    {141, " Alternate entry", sclass_no_value, sclass_word},
    {142, " Function or procedure, offset %08llX", sclass_unsigned, sclass_word},
    {143, " Begin static block, index of stat symbols %lld", sclass_signed, sclass_word},
    {144, " End static block", sclass_no_value, sclass_word},
    {255, " physical end of function", sclass_no_value, sclass_word},
};
// `describe_plain` finds its entry by binary search, which gives wrong answers on an unsorted
// table.
static_assert(table_sorted_by_key(sclass_lines, std::size(sclass_lines), &sclass_line_t::sclass));

// Prints the description of one primary symbol. It is made afresh for each symbol by listing the
// fields in order, so changing the field order means changing that initializer in
// `dump_coff_symbols` too. It owns nothing: the reader, the table and the symbol must outlive it.
struct symbol_printer_t {
  coff_reader_base_t *r;
  const coff_symbol_table_t *t;
  bool pe;
  // Applies just to the string offset in a file record; the other multi-byte auxiliary fields
  // follow the reader's own `swapped`.
  bool swapped_arg;
  size_t index;
  // Number of auxiliary records used up so far. `next_aux` gets its address, and
  // `dump_coff_symbols` reads it once `describe` returns.
  int counter;
  const coff_symbol *s;

  uint16_t a16(const uint8_t *p) const { return load_u16(p, r->swapped); }
  uint32_t a32(const uint8_t *p) const { return load_u32(p, r->swapped); }
  // The first derived-type field, the same bits `type_text` applies first: 1 is a pointer, 2 a
  // function, 3 an array, 0 none.
  int d1() const { return (s->type >> 4) & 3; }
  // Copies the next auxiliary record to `out`. Callers take false as no record to print and leave
  // the buffer unread.
  bool aux(uint8_t out[18]) { return next_aux(t, index, &counter, out); }
  int remaining() const { return int(s->numaux) - counter; }

  bool bigobj() const { return (r->header.kind & coff_kind_bigobj) != 0; }
  uint32_t section_key() const { return reserved_section_key(s->section, bigobj()); }

  // The meaning of the symbol's section number, in the two wordings the storage classes use;
  // they name the reserved numbers alike.
  void section_word()
  {
    // Section 0 with a nonzero value is an uninitialized item whose value is its size, so this
    // test must come before the word lookup, which would call it undefined.
    if ( s->section == 0 && s->value != 0 )
      print_stdout(" uninited, size %08llX (%lld)", (unsigned long long)s->value, (long long)s->value);
    else if ( const char *word = reserved_section_word(section_key(), "debug") )
      print_stdout(" %s", word);
    else
      print_stdout(" [*UNKNOWN STORAGE CLASS*] %d", s->sclass);
  }

  // Tests in the same order as `section_word`, but an ordinary section gives its place: section 2
  // with value 0x10 prints ` -> 2:00000010`. A bigobj number is printed unsigned because it uses
  // 32 bits.
  void section_text()
  {
    if ( s->section == 0 && s->value != 0 )
      print_stdout(" uninited, size %llXh", (unsigned long long)s->value);
    else if ( const char *word = reserved_section_word(section_key(), "special") )
      print_stdout(" %s", word);
    else if ( bigobj() )
      print_stdout(" -> %u:%08llX", unsigned(s->section), (unsigned long long)s->value);
    else
      print_stdout(" -> %d:%08llX", int(s->section), (unsigned long long)s->value);
  }

  // `external_aux` calls this when exactly one record is left, the place where the csect record is
  // expected.
  void csect_aux()
  {
    uint8_t a[18];
    while ( aux(a) )
    {
      uint32_t scnlen = a32(a);
      uint32_t parmhash = a32(a + 4);
      uint16_t snhash = a16(a + 8);
      uint8_t smtyp = a[10];
      uint8_t smclas = a[11];
      // One byte packs two fields: the low three bits are the csect type, the upper five the log2
      // of the alignment. 0x19 is type 1 with log2 3, an 8-byte alignment.
      switch ( smtyp & 7 )
      {
        case 0:
          print_stdout(" extref");
          break;
        case 1:
          print_stdout(" csect, len %08X", scnlen);
          break;
        case 2:
          // The first word changes meaning with the type: a symbol index here, a length for a
          // csect or common.
          print_stdout(" entry, symidx %d", int(scnlen));
          break;
        case 3:
          print_stdout(" common, len %08X", scnlen);
          break;
        case 4:
          print_stdout(" errmes");
          break;
        case 5:
          print_stdout(" reserved");
          break;
        default:
          print_stdout(" ??unknown csect type %02X??", smtyp);
          break;
      }
      if ( parmhash != 0 )
        print_stdout(" parm. type-check hash idx in the .typchk %u:%08X", snhash, parmhash);
      print_stdout(" log2align %d", smtyp >> 3);
      static const char *const classes[] = {
          " RO code",
          " RO constant",
          " RO debug dictionary table",
          " RW general TOC entry",
          " RW unclassified",
          " RW data",
          " RO interfile",
          " RO extended operation (psuedo-machine instruction)",
          " RO supervisor call",
          " BSS class",
          " RW descriptor csect",
          " Unnamed fortran common",
          " RO traceback index csect",
          " RO traceback table csect",
          nullptr,
          " RW TOC anchor for (TOC addressability)",
          " RW direct TOC entry",
      };
      // Class 14 has a null slot that keeps the later names at their index, so it is reported as
      // unknown, like 17 and above.
      if ( smclas < 17 && classes[smclas] != nullptr )
        print_stdout("%s", classes[smclas]);
      else
        print_stdout(" ??unknown csect st.class %02X", smclas);
    }
  }

  void function_aux()
  {
    uint8_t a[18];
    if ( aux(a) )
      print_stdout(" function symidx %d size %08X lnnumoff %08X nxtidx %d", int(a32(a)), a32(a + 4), a32(a + 8),
                   int(a32(a + 12)));
  }

  void array_aux()
  {
    uint8_t a[18];
    if ( aux(a) )
      print_stdout("array symidx %d lnno %u size %u [%u][%u][%u][%u]", int(a32(a)), a16(a + 4), a16(a + 6), a16(a + 8),
                   a16(a + 10), a16(a + 12), a16(a + 14));
  }

  void tag_aux()
  {
    uint8_t a[18];
    if ( aux(a) )
      print_stdout(" tag symidx %d size %u", int(a32(a)), a16(a + 6));
  }

  // Reached for a static symbol with no derived type, whose record is read as a section
  // definition.
  void section_aux_entry()
  {
    uint8_t a[18];
    if ( !aux(a) )
      return;
    print_stdout(" section length %08X (%d), nreloc %u nlinno %u", a32(a), int(a32(a)), a16(a + 4), a16(a + 6));
    // Section numbers start at 1. The number is checked against both the header's count and the
    // sections actually held before `sec - 1` is used as an index, which also keeps out 0.
    uint32_t sec = s->section;
    if ( pe && sec >= 1 && sec <= r->header.nsects && sec <= r->sections.size() &&
         (r->sections[sec - 1].flags & 0x1000) != 0 )
    {
      // a bigobj file keeps the high half of the associated section's number at offset 16
      uint32_t assoc = a16(a + 12);
      // Low half 0x0002 and high half 0x0001 give section 0x10002.
      if ( bigobj() )
        assoc |= uint32_t(a16(a + 16)) << 16;
      print_stdout(" [comdat: checksum %08X, assoc %d, sel %d]", a32(a + 8), int(assoc), a[14]);
    }
  }

  // A weak external's record: the symbol it stands for when nothing defines it, and how the
  // linker looks for a definition.
  void weak_external_aux()
  {
    uint8_t a[18];
    while ( aux(a) )
    {
      // A number outside the table is still printed, with `unknown` beside it.
      static constexpr value_name_t searches[] = {{1, "no library"}, {2, "library"}, {3, "alias"}};
      uint32_t how = a32(a + 4);
      const char *name = find_value_name(searches, how);
      print_stdout(" tag symidx %d characteristics %u (%s)", int(a32(a)), how, name != nullptr ? name : "unknown");
    }
  }

  void external_aux()
  {
    // Leaves the records unread for this section number, so they show up in the skipped count.
    if ( section_key() == 0xFFFE )
      return;
    while ( remaining() > 0 )
    {
      // Remembers the position so that a turn which takes no record ends the loop instead of
      // repeating forever.
      int before = counter;
      // For other files the last record of a symbol with base type 0 is the csect one, and earlier
      // ones follow the derived type. Type 0x20 with two records gives a function record, then a
      // csect record.
      if ( pe )
        function_aux(); // the records of a PE-style external symbol are function definitions
      else if ( (s->type & 0xF) == 0 && remaining() == 1 )
        csect_aux();
      else if ( d1() == 2 )
        function_aux();
      else if ( d1() == 3 )
        array_aux();
      else
        tag_aux();
      if ( counter == before )
        break;
    }
  }

  // A PE-style file writes a long name over as many auxiliary records as it needs, each of them
  // whole (18 bytes, 20 in a bigobj file); the name ends at its first NUL. The first record is
  // already taken.
  std::string pe_file_name()
  {
    size_t width = bigobj() ? 20 : 18;
    std::string text;
    // The symbol vector has one slot per record, auxiliary ones included, so record k lies at
    // `index + k + 1`. The second test keeps a large record count inside the vector.
    for ( int k = 0; k < s->numaux && index + size_t(k) + 1 < t->symbols.size(); k++ )
    {
      const char *rec = reinterpret_cast<const char *>(&t->symbols[index + size_t(k) + 1]);
      // A full record carries no NUL, so the length is bounded by the width. With 18-byte records
      // a 20-character name takes 18 from the first and 2 from the second, which ends it.
      size_t n = strnlen(rec, width);
      text.append(rec, n);
      if ( n < width )
        break;
    }
    // These records were read directly from the table, so they are marked as used here; otherwise
    // the listing would report them as skipped.
    counter = s->numaux;
    return text;
  }

  // Picks the name's source: the symbol's own name if there is no record, the record's bytes if
  // its first word is nonzero, else the string table. That word is only tested against zero, so
  // its byte order does not matter.
  void file_entry(char *name)
  {
    uint8_t a[18];
    std::string text;
    if ( !aux(a) )
      text = name;
    else if ( load_host32(a) != 0 && pe )
      text = pe_file_name();
    else if ( load_host32(a) != 0 )
    {
      // The 14-byte field may be full with no NUL, hence the extra byte.
      char buf[15];
      memcpy(buf, a, 14);
      buf[14] = '\0';
      text = buf;
    }
    else
    {
      uint32_t off = load_host32(a + 4);
      if ( swapped_arg )
        off = swap32(off);
      // gas writes the string offset of a bigobj file's name after eight zero bytes
      if ( off == 0 && bigobj() )
        off = load_host32(a + 8);
      char buf[1024];
      text = string_at(t, buf, sizeof(buf), off);
    }
    print_stdout(" file '%s', next %lld", printable(text.c_str()).c_str(), (long long)s->value);
  }

  // A storage class of the line table, or an unknown one.
  void describe_plain()
  {
    const sclass_line_t *end = sclass_lines + std::size(sclass_lines);
    const sclass_line_t *l =
        std::lower_bound(sclass_lines, end, s->sclass, [](const sclass_line_t &e, uint8_t c) { return e.sclass < c; });
    // The search yields the first entry not below the class, which may be a different one: class
    // 20 lands on 104 and must be reported as unknown.
    if ( l == end || l->sclass != s->sclass )
    {
      print_stdout(" ?? unknown storage class %02X", s->sclass);
      section_word();
      return;
    }
    switch ( l->value )
    {
      case sclass_no_value:
        print_stdout("%s", l->text);
        break;
      case sclass_unsigned:
        print_stdout(l->text, (unsigned long long)s->value);
        break;
      case sclass_signed:
        print_stdout(l->text, (long long)s->value);
        break;
      case sclass_class:
        print_stdout(l->text, s->sclass);
        break;
    }
    if ( l->section == sclass_word )
      section_word();
    else if ( l->section == sclass_text )
      section_text();
  }

  // The classes handled here read auxiliary records or depend on `pe`; the rest go to the line
  // table. The output has no newline, which `dump_coff_symbols` adds.
  void describe(char *name)
  {
    long long v = (long long)s->value;
    unsigned long long uv = (unsigned long long)s->value;
    switch ( s->sclass )
    {
      case 2:
        print_stdout(" Extern");
        section_text();
        external_aux();
        break;
      case 3:
        print_stdout(" Static");
        section_text();
        if ( d1() == 0 )
          section_aux_entry();
        else if ( d1() == 2 )
          function_aux();
        else if ( (s->type & 0xF) == 10 || (s->type & 0xF) == 12 || (s->type & 0xF) == 15 )
          tag_aux();
        else if ( d1() == 3 )
          array_aux();
        break;
      case 10:
        tag_aux();
        section_word();
        break;
      case 100:
      case 101: {
        print_stdout(" b/e %s", s->sclass == 101 ? "func" : "block");
        section_text();
        uint8_t a[18];
        // An `e` as second character, as in `.eb` or `.ef`, marks the end of a block or function.
        // The first test matters because the name buffer is reused: with an empty name, its second
        // byte may be left from an earlier symbol.
        if ( name[0] != '\0' && name[1] == 'e' )
        {
          if ( aux(a) )
            print_stdout(" end srclines %u", a16(a + 4));
        }
        else if ( aux(a) )
          print_stdout(" begin srclnno %u nxtidx %d", a16(a + 4), int(a32(a + 12)));
        break;
      }
      case 102: {
        print_stdout(" end of structure, size: %08llX (%lld)", uv, v);
        uint8_t a[18];
        if ( aux(a) )
          print_stdout(" symidx %d size %u", int(a32(a)), a16(a + 6));
        section_word();
        break;
      }
      case 103:
        file_entry(name);
        break;
      case 105:
        print_stdout(" weak external");
        if ( pe )
          weak_external_aux();
        else
          external_aux();
        section_word();
        break;
      // The same class number has two meanings, so the file kind decides the text.
      case 107:
        if ( pe )
          print_stdout(" cli token");
        else
          print_stdout(" hidden extern;");
        section_text();
        external_aux();
        break;
      case 111:
        print_stdout(" Weak");
        print_stdout(" Extern");
        section_text();
        external_aux();
        break;
      default:
        describe_plain();
        break;
    }
  }
};

} // namespace

// The meaning of `a` and `b` depends on the code: bytes read and wanted, or table length and bytes
// left. The overflow case uses neither.
void print_coff_anomaly(coff_anomaly_t code, uint64_t a, uint64_t b)
{
  // a short read and a cut string table are damage the dump goes past: the run fails
  switch ( code )
  {
    case coff_anomaly_short_symbol_read:
      warn_damaged_input("Read error (only %zu bytes of %zu could be read)", size_t(a), size_t(b));
      break;
    case coff_anomaly_symbol_block_overflow:
      print_stdout("Bad file (integer overflow)\n");
      break;
    case coff_anomaly_string_table_truncated:
      warn_damaged_input("Corrupt string table length: %d (only %d bytes left). Truncating.", int(a), int(b));
      break;
  }
}

// Needs the symbol table loaded beforehand, as `r->symtab` is used without a check.
void dump_coff_symbols(coff_reader_base_t *r, bool pe, bool swapped)
{
  const coff_symbol_table_t *t = r->symtab.get();
  size_t count = t->symbols.size();
  print_stdout("------ S Y M B O L  T A B L E -------\n");
  print_stdout("# AUX STO TYPE SEC   VALUE  NAME & DESCRIPTION (number of symbols: %u.)\n", unsigned(count));
  print_stdout("--- - -- ---- ---- -------- ----------------------------------------------\n");
  char name[1024];
  bool bigobj = (r->header.kind & coff_kind_bigobj) != 0;
  size_t b = 0;
  while ( b < count )
  {
    const coff_symbol &s = t->symbols[b];
    // the section number of a bigobj file has 32 bits (the column widens to hold it)
    int section = bigobj ? int(int32_t(s.section)) : int(int16_t(s.section));
    print_stdout("%3d %1X %02X %04X %4d %08llX", int(b), s.numaux, s.sclass, s.type, section,
                 (unsigned long long)s.value);
    if ( s.type != 0 )
      print_stdout(" [type=%s]", type_text(s.type).c_str());
    name[0] = '\0';
    coff_symbol_name(t, b, name, sizeof(name));
    // `file_entry` prints the name of a class 103 symbol itself.
    if ( s.sclass != 103 )
      print_stdout(" %s", printable(name).c_str());
    // The last auxiliary record must lie inside the table: with 10 records, symbol 8 may have one
    // but not two. A bad symbol advances by a single record, so what follows is read as symbols
    // and the loop still ends.
    if ( b + s.numaux >= count )

    {
      print_stdout("\n\tbad COFF symbol: too many aux records.\n");
      b++;
      continue;
    }
    symbol_printer_t p{r, t, pe, swapped, b, 0, &s};
    p.describe(name);
    print_stdout("\n");
    if ( p.counter < s.numaux )
      print_stdout("\t*** %d aux entries skipped ***\n", s.numaux - p.counter);
    // Steps over the symbol and its auxiliary records, whether or not they were printed.
    b += size_t(s.numaux) + 1;
  }
}
