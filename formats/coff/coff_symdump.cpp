// The COFF symbol table listing and the PE characteristics lines, shared with the PE,
// TE, DBG and CodeView dumps.
#include <cstring>
#include <string>
#include "coff_dump.hpp"
#include "support/name_table.hpp"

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
  for ( const auto &l : lines )
    if ( (flags & l.bit) != 0 )
      print_stdout("%s", l.text);
}

namespace {

const char *const base_type_names[16] = {
    "",       "funcArg", "char", "short",   "int",   "long",   "float", "double",
    "struct", "union",   "enum", "enumMem", "uchar", "ushort", "uint",  "ulong",
};

std::string type_text(uint16_t type)
{
  std::string t = base_type_names[type & 0xF];
  for ( int i = 0; i < 6; i++ )
  {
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
          t.back() = '*';
          t.push_back(')');
        }
        else if ( t.size() >= 2 && t.compare(t.size() - 2, 2, "[]") == 0 )
        {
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
// number 0xFFFE is worded by the listing.
const char *reserved_section_word(uint32_t section, const char *fffe_word)
{
  static constexpr value_name_t words[] = {
      {0, "undefined"},
      {0xFFFC, "needs transfer vector (postload)"},
      {0xFFFD, "needs transfer vector (preload)"},
      {0xFFFF, "abs"},
  };
  static_assert(table_sorted_by_value(words));
  if ( section == 0xFFFE )
    return fffe_word;
  return find_value_name(words, section);
}

struct symbol_printer_t {
  coff_reader_base_t *r;
  const coff_symbol_table_t *t;
  bool pe;
  bool swapped_arg;
  size_t index;
  int counter;
  const coff_symbol *s;

  uint16_t a16(const uint8_t *p) const { return load_u16(p, r->swapped); }
  uint32_t a32(const uint8_t *p) const { return load_u32(p, r->swapped); }
  int d1() const { return (s->type >> 4) & 3; }
  bool aux(uint8_t out[18]) { return next_aux(t, index, &counter, out); }
  int remaining() const { return int(s->numaux) - counter; }

  // The meaning of the symbol's section number, in the two wordings the storage classes use;
  // they name the reserved numbers alike.
  void section_word()
  {
    if ( s->section == 0 && s->value != 0 )
      print_stdout(" uninited, size %08llX (%lld)", (unsigned long long)s->value, (long long)s->value);
    else if ( const char *word = reserved_section_word(s->section, "debug") )
      print_stdout(" %s", word);
    else
      print_stdout(" [*UNKNOWN STORAGE CLASS*] %d", s->sclass);
  }

  void section_text()
  {
    if ( s->section == 0 && s->value != 0 )
      print_stdout(" uninited, size %llXh", (unsigned long long)s->value);
    else if ( const char *word = reserved_section_word(s->section, "special") )
      print_stdout(" %s", word);
    else
      print_stdout(" -> %d:%08llX", int(s->section), (unsigned long long)s->value);
  }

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
      switch ( smtyp & 7 )
      {
        case 0:
          print_stdout(" extref");
          break;
        case 1:
          print_stdout(" csect, len %08X", scnlen);
          break;
        case 2:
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

  void section_aux_entry()
  {
    uint8_t a[18];
    if ( !aux(a) )
      return;
    print_stdout(" section length %08X (%d), nreloc %u nlinno %u", a32(a), int(a32(a)), a16(a + 4), a16(a + 6));
    uint32_t sec = s->section;
    if ( pe && sec >= 1 && sec <= r->header.nsects && sec <= r->sections.size() &&
         (r->sections[sec - 1].flags & 0x1000) != 0 )
      print_stdout(" [comdat: checksum %08X, assoc %d, sel %d]", a32(a + 8), int(a16(a + 12)), a[14]);
  }

  void external_aux()
  {
    if ( s->section == 0xFFFE )
      return;
    while ( remaining() > 0 )
    {
      int before = counter;
      if ( (s->type & 0xF) == 0 && remaining() == 1 )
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

  void file_entry(char *name)
  {
    uint8_t a[18];
    std::string text;
    if ( !aux(a) )
      text = name;
    else if ( load_host32(a) != 0 )
    {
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
      char buf[1024];
      text = string_at(t, buf, sizeof(buf), off);
    }
    print_stdout(" file '%s', next %lld", text.c_str(), (long long)s->value);
  }

  void describe(char *name)
  {
    long long v = (long long)s->value;
    unsigned long long uv = (unsigned long long)s->value;
    switch ( s->sclass )
    {
      case 0:
        print_stdout(" null");
        section_word();
        break;
      case 1:
        print_stdout(" automatic variable, offset: %08llX", uv);
        section_word();
        break;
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
      case 4:
        print_stdout(" register #%lld variable", v);
        section_word();
        break;
      case 5:
        print_stdout(" external definition");
        section_word();
        break;
      case 6:
        print_stdout(" label");
        section_text();
        break;
      case 7:
        print_stdout(" undefined label");
        section_word();
        break;
      case 8:
        print_stdout(" member of structure, offset: %08llX", uv);
        section_word();
        break;
      case 9:
        print_stdout(" function argument, stack off: %08llX", uv);
        section_word();
        break;
      case 10:
        tag_aux();
        section_word();
        break;
      case 11:
        print_stdout(" member of union, offset: %08llX", uv);
        section_word();
        break;
      case 12:
        print_stdout(" union tag");
        section_word();
        break;
      case 13:
        print_stdout(" type definition");
        section_word();
        break;
      case 14:
        print_stdout(" undefined static");
        section_word();
        break;
      case 15:
        print_stdout(" enumeration tag");
        section_word();
        break;
      case 16:
        print_stdout(" member of enumeration, value %lld", v);
        section_word();
        break;
      case 17:
        print_stdout(" register #%lld parameter", v);
        section_word();
        break;
      case 18:
        print_stdout(" bit field, displacement %lld", v);
        section_word();
        break;
      case 100:
      case 101: {
        print_stdout(" b/e %s", s->sclass == 101 ? "func" : "block");
        section_text();
        uint8_t a[18];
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
      case 104:
        print_stdout(" section");
        break;
      case 105:
        print_stdout(" weak external");
        external_aux();
        section_word();
        break;
      case 106:
        print_stdout(" special storage class for external");
        section_text();
        break;
      case 107:
        if ( pe )
          print_stdout(" cli token");
        else
          print_stdout(" hidden extern;");
        section_text();
        external_aux();
        break;
      case 108:
        print_stdout(" Beginning of include file, offset in the file %08llX", uv);
        section_word();
        break;
      case 109:
        print_stdout(" Ending of include file, offset in the file %08llX", uv);
        section_word();
        break;
      case 111:
        print_stdout(" Weak");
        print_stdout(" Extern");
        section_text();
        external_aux();
        break;
      case 128:
        print_stdout(" Global variable");
        section_word();
        break;
      case 129:
        print_stdout(" Auto var on stack, offset %08llX", uv);
        section_word();
        break;
      case 130:
        print_stdout(" Arg to subr on stack, offset %08llX", uv);
        section_word();
        break;
      case 131:
        print_stdout(" Register #%lld var", v);
        section_word();
        break;
      case 132:
        print_stdout(" Arg to func in the register #%lld", v);
        section_word();
        break;
      case 133:
        print_stdout(" Statically allocated symbol, offset %08llX", uv);
        section_word();
        break;
      case 134:
        print_stdout(" DBX: class %02X", s->sclass);
        section_word();
        break;
      case 135:
        print_stdout(" Beginning of common block");
        section_word();
        break;
      case 136:
        print_stdout(" Local member of common block, offset %08llX", uv);
        section_word();
        break;
      case 137:
        print_stdout(" End of common block");
        section_word();
        break;
      case 140:
        print_stdout(" Declaration of object");
        section_word();
        break;
      case 141:
        print_stdout(" Alternate entry");
        section_word();
        break;
      case 142:
        print_stdout(" Function or procedure, offset %08llX", uv);
        section_word();
        break;
      case 143:
        print_stdout(" Begin static block, index of stat symbols %lld", v);
        section_word();
        break;
      case 144:
        print_stdout(" End static block");
        section_word();
        break;
      case 255:
        print_stdout(" physical end of function");
        section_word();
        break;
      default:
        print_stdout(" ?? unknown storage class %02X", s->sclass);
        section_word();
        break;
    }
  }
};

} // namespace

void print_coff_anomaly(coff_anomaly_t code, uint64_t a, uint64_t b)
{
  switch ( code )
  {
    case coff_anomaly_short_symbol_read:
      show_warning("Read error (only %zu bytes of %zu could be read)", size_t(a), size_t(b));
      break;
    case coff_anomaly_symbol_block_overflow:
      print_stdout("Bad file (integer overflow)\n");
      break;
    case coff_anomaly_string_table_truncated:
      show_warning("Corrupt string table length: %d (only %d bytes left). Truncating.", int(a), int(b));
      break;
  }
}

void dump_coff_symbols(coff_reader_base_t *r, bool pe, bool swapped)
{
  const coff_symbol_table_t *t = r->symtab.get();
  size_t count = t->symbols.size();
  print_stdout("------ S Y M B O L  T A B L E -------\n");
  print_stdout("# AUX STO TYPE SEC   VALUE  NAME & DESCRIPTION (number of symbols: %u.)\n", unsigned(count));
  print_stdout("--- - -- ---- ---- -------- ----------------------------------------------\n");
  char name[1024];
  size_t b = 0;
  while ( b < count )
  {
    const coff_symbol &s = t->symbols[b];
    print_stdout("%3d %1X %02X %04X %4d %08llX", int(b), s.numaux, s.sclass, s.type, int(int16_t(s.section)),
                 (unsigned long long)s.value);
    if ( s.type != 0 )
      print_stdout(" [type=%s]", type_text(s.type).c_str());
    name[0] = '\0';
    coff_symbol_name(t, b, name, sizeof(name));
    if ( s.sclass != 103 )
      print_stdout(" %s", name);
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
    b += size_t(s.numaux) + 1;
  }
}
