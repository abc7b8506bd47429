// Symbol-table listings: symbols, module table, table of contents, reference table and
// the indirect symbols of pointer and stub sections; and a dyld cache's local symbols.
#include <algorithm>
#include "macho_dump.hpp"
#include "support/fixed_text.hpp"
#include "support/line_text.hpp"
#include "support/listing_bound.hpp"
#include "support/name_table.hpp"
#include "support/printable.hpp"

namespace {

// Debugging symbols are looked up by their whole n_type byte. A new entry has to go in at its
// place by value, or the assertion below stops the build.
constexpr value_name_t stab_names[] = {
    {0x20, "GSYM"},    {0x22, "FNAME"},  {0x24, "FUN"},   {0x26, "STSYM"}, {0x28, "LCSYM"}, {0x2E, "BNSYM"},
    {0x30, "PC"},      {0x32, "AST"},    {0x40, "RSYM"},  {0x44, "SLINE"}, {0x4E, "ENSYM"}, {0x60, "SSYM"},
    {0x64, "SO"},      {0x66, "OSO"},    {0x80, "LSYM"},  {0x82, "BINCL"}, {0x84, "SOL"},   {0x86, "PARAMS"},
    {0x88, "VERSION"}, {0x8A, "OLEVEL"}, {0xA0, "PSYM"},  {0xA2, "EINCL"}, {0xA4, "ENTRY"}, {0xC0, "LBRAC"},
    {0xC2, "EXCL"},    {0xE0, "RBRAC"},  {0xE2, "BCOMM"}, {0xE4, "ECOMM"}, {0xE8, "ECOML"}, {0xFE, "LENG"},
};
static_assert(table_sorted_by_value(stab_names));
// The keys are n_type masked with 0x0E, so the private and external bits must be removed before
// the lookup.
constexpr value_name_t type_names[] = {{0, "UNDF"}, {2, "ABS"}, {0xA, "INDR"}, {0xC, "PBUD"}, {0xE, "SECT"}};
static_assert(table_sorted_by_value(type_names));
// Indexed by the low three bits of n_desc without a range check, so all eight slots have to exist.
const char *const reference_types[8] = {
    "UNDEFINED_NON_LAZY",         "UNDEFINED_LAZY",         "DEFINED",   "PRIVATE_DEFINED",
    "PRIVATE_UNDEFINED_NON_LAZY", "PRIVATE_UNDEFINED_LAZY", "REFTYPE_6", "REFTYPE_7",
};
// Indexed by the top byte of a reference table entry. The strings bring their own newline, and the
// fallback for a larger value prints one too.
const char *const reference_flags[6] = {
    "undefined [non-lazy]\n",         "undefined [lazy]\n",         "defined\n", "private defined\n",
    "private undefined [non-lazy]\n", "private undefined [lazy]\n",
};

// The index must be below strings.size(); there is no check here, and the callers make it first
// because they print different texts when it fails.
const char *string_at(const std::vector<uint8_t> &strings, uint32_t index)
{
  return reinterpret_cast<const char *>(&strings[index]);
}

// Turns a library ordinal, the high byte of n_desc, into text. The special values are tested
// before the range, so 0xFE and 0xFF never reach the list. Ordinary ordinals count from 1: 2 reads
// dylibs[1] and gives the last part of its path.
std::string library_text(uint32_t ordinal, const std::vector<std::string> &dylibs)
{
  if ( ordinal == 0xFE )
    return "flat-namespace";
  if ( ordinal == 0xFF )
    return "main-executable";
  if ( ordinal == 0 )
    return "this-image";
  if ( ordinal > dylibs.size() )
    return "<dylib ordinal out of range>";
  const std::string &path = dylibs[ordinal - 1];
  return path.empty() ? std::string() : std::string(get_basename(path.c_str()));
}

} // namespace

void print_macho_symbols(const std::vector<macho_symbol_t> &syms, const std::vector<uint8_t> &strings,
                         const std::vector<std::string> &dylibs, bool object)
{
  print_stdout("\n\nSymbol table (%zu entries)\n", syms.size());
  print_stdout("(D-debugging stab, P-private external, E-external\n");
  print_stdout(" #    Value Sec DPE Desc Type     Name\n");
  print_stdout("--- -------- -- --- ---- ---- ---------------\n");
  // Declared outside the loop body's branches because name may point into it until the line has
  // been printed.
  char bad_name[32];
  std::string line;
  for ( size_t i = 0; i < syms.size(); i++ )
  {
    const macho_symbol_t &s = syms[i];
    const char *name;
    if ( s.n_strx < strings.size() )
    {
      name = string_at(strings, s.n_strx);
    }
    else
    {
      format_bounded(bad_name, sizeof(bad_name), "0x%08X!!!", s.n_strx);
      name = bad_name;
    }
    // If one of the top three bits is set, the whole byte is a debugging code, so the kind taken
    // from its middle bits is ignored. That is why the branches below test stab before kind.
    bool stab = (s.n_type & 0xE0) != 0;
    char d = stab ? '+' : ' ';
    char p = (s.n_type & 0x10) != 0 ? '+' : ' ';
    char e = (s.n_type & 0x01) != 0 ? '+' : ' ';
    uint32_t kind = s.n_type & 0x0E;
    const char *type = stab ? find_value_name(stab_names, s.n_type, "") : find_value_name(type_names, kind, "");
    // For an indirect symbol the value is not an address but the string table offset of the name
    // it stands for, hence the arrow and the decimal number.
    if ( !stab && kind == 0xA )
      print_stdout("%3d ->%6lld %2d %c%c%c %04X %4s %s\n", int(i), (long long)s.n_value, s.n_sect, d, p, e, s.n_desc,
                   type, printable(name).c_str());
    else if ( object && !stab && kind == 0 && e == '+' && s.n_value != 0 )
    {
      // a common symbol: the value is its size, bits 8-11 of n_desc the alignment
      unsigned align = (s.n_desc >> 8) & 0xF;
      print_stdout("%3d %08llX %2d %c%c%c %04X %4s %s [common", int(i), (unsigned long long)s.n_value, s.n_sect, d, p,
                   e, s.n_desc, type, printable(name).c_str());
      // With n_desc 0x0300 the alignment is 3 and prints as 2^3; a zero field means none was given
      // and is left out.
      if ( align != 0 )
        print_stdout(" (alignment 2^%u)", align);
      print_stdout("]\n");
    }
    else if ( !stab && (kind == 0 || kind == 0xC) )
      print_stdout("%3d %08llX %2d %c%c%c %04X %4s %s [%s from %s]\n", int(i), (unsigned long long)s.n_value, s.n_sect,
                   d, p, e, s.n_desc, type, printable(name).c_str(), reference_types[s.n_desc & 7],
                   printable(library_text(s.n_desc >> 8, dylibs)).c_str());
    else
    {
      // the common line, one per defined symbol, is built by hand
      line.clear();
      // The fields and widths built here have to match the format strings of the branches above,
      // or the columns of one listing would drift apart.
      append_signed_width(line, int(i), 3);
      line += ' ';
      append_hex(line, s.n_value, 8, true);
      line += ' ';
      append_signed_width(line, s.n_sect, 2);
      line += ' ';
      line += d;
      line += p;
      line += e;
      line += ' ';
      append_hex(line, s.n_desc, 4, true);
      line += ' ';
      size_t type_length = strlen(type);
      // Does by hand what %4s does above: ABS gets one blank in front, and BINCL, already longer,
      // is written whole. The lengths are unsigned, so the subtraction needs this test.
      if ( type_length < 4 )
        line.append(4 - type_length, ' ');
      line.append(type, type_length);
      line += ' ';
      append_printable(line, name, strlen(name));
      line += '\n';
      print_line(line);
    }
  }
}

void dump_module_table(macho_file_t &m, const std::vector<uint8_t> &strings)
{
  const std::vector<macho_module_t> &mods = m.macho_module_table();
  print_stdout("\n\nModule table (%zu entries)\n", mods.size());
  for ( size_t i = 0; i < mods.size(); i++ )
  {
    const macho_module_t &md = mods[i];
    print_stdout("module %zu\n", i);
    if ( md.module_name < strings.size() )
      print_stdout("    module_name = %s\n", printable(string_at(strings, md.module_name)).c_str());
    else
      print_stdout("    module_name = %u (past end of string table)\n", md.module_name);
    print_stdout("     iextdefsym = %u\n", md.iextdefsym);
    print_stdout("     nextdefsym = %u\n", md.nextdefsym);
    print_stdout("        irefsym = %u\n", md.irefsym);
    print_stdout("        nrefsym = %u\n", md.nrefsym);
    print_stdout("      ilocalsym = %u\n", md.ilocalsym);
    print_stdout("      nlocalsym = %u\n", md.nlocalsym);
    print_stdout("        iextrel = %u\n", md.iextrel);
    print_stdout("        nextrel = %u\n", md.nextrel);
    // Two 16-bit numbers share each of these words, the init part in the low half and the term
    // part in the high half: 0x00020005 prints as 5 2.
    print_stdout("    iinit_iterm = %u %u\n", md.iinit_iterm & 0xFFFF, md.iinit_iterm >> 16);
    print_stdout("    ninit_nterm = %u %u\n", md.ninit_nterm & 0xFFFF, md.ninit_nterm >> 16);
    if ( m.is_64 )
      print_stdout("      objc_addr = 0x%llx\n", (unsigned long long)md.objc_module_info_addr);
    else
      print_stdout("      objc_addr = 0x%x\n", uint32_t(md.objc_module_info_addr));
    print_stdout("      objc_size = %u\n", md.objc_module_info_size);
  }
}

// Prints a module name and a symbol name per entry. Both go through two indexes, into a table and
// then into the strings, and a bad one is reported in place of the name. The module half leaves
// the line open; each path of the symbol half ends it.
void dump_toc(macho_file_t &m, const std::vector<macho_symbol_t> &syms, const std::vector<uint8_t> &strings)
{
  const std::vector<macho_toc_entry_t> &toc = m.macho_toc();
  const std::vector<macho_module_t> &mods = m.macho_module_table();
  print_stdout("\n\nTable of contents (%zu entries)\n", toc.size());
  print_stdout("module name                      symbol name\n");
  for ( const macho_toc_entry_t &t : toc )
  {
    if ( t.module_index < mods.size() )
    {
      uint32_t name = mods[t.module_index].module_name;
      if ( name < strings.size() )
        print_stdout("%-32s ", printable(string_at(strings, name)).c_str());
      else
        print_stdout("%-32u (string index past the end of string table) ", t.module_index);
    }
    else
    {
      print_stdout("%-32u (past the end of the module table) ", t.module_index);
    }
    if ( t.symbol_index < syms.size() )
    {
      const macho_symbol_t &s = syms[t.symbol_index];
      // An entry whose symbol lacks the external bit is still listed, marked as private.
      if ( s.n_strx < strings.size() )
        print_stdout("%s%s", printable(string_at(strings, s.n_strx)).c_str(),
                     (s.n_type & 1) != 0 ? "\n" : " [private]\n");
      else
        print_stdout("%u (string index past the end of the string table)\n", t.symbol_index);
    }
    else
    {
      print_stdout("%u (past the end of the symbol table)\n", t.symbol_index);
    }
  }
}

void dump_reference_table(macho_file_t &m, const std::vector<macho_symbol_t> &syms, const std::vector<uint8_t> &strings)
{
  const std::vector<uint32_t> &refs = m.macho_reference_table();
  const std::vector<macho_module_t> &mods = m.macho_module_table();
  print_stdout("\n\nReference table (%zu entries)\n", refs.size());
  uint64_t n = refs.size();
  // The modules of a library share the table out among them; damaged ones may all name the same
  // entries, so the entries shown stop at twice the table's size (plus 1024)
  uint64_t budget = 2 * n + 1024;
  for ( const macho_module_t &md : mods )
  {
    if ( md.module_name < strings.size() )
      print_stdout("    module %s", printable(string_at(strings, md.module_name)).c_str());
    else
      print_stdout("    module %u (past end of string table)", md.module_name);
    // This test must come before the subtraction that works out count, which would wrap for a
    // start beyond the table. A start equal to n passes and gives a count of 0.
    if ( md.irefsym > n )
    {
      print_stdout(" %u entries, at index %u (past end of reference table)\n", md.nrefsym, md.irefsym);
      continue;
    }
    if ( uint64_t(md.irefsym) + md.nrefsym > n )
      print_stdout(" %u entries (extends past the end of the reference table), at index %u\n", md.nrefsym, md.irefsym);
    else
      print_stdout(" %u entries, at index %u\n", md.nrefsym, md.irefsym);
    // Clips the module's range to the table: with n = 10, irefsym 8 and nrefsym 5 it is min(10,
    // 13) - 8 = 2. The sum is made in 64 bits because the two 32-bit fields could overflow.
    uint64_t count = std::min<uint64_t>(n, uint64_t(md.irefsym) + md.nrefsym) - md.irefsym;
    uint64_t shown = std::min(count, budget);
    // The budget is shared by all modules, so a late module can get fewer lines than it has, or
    // none; the rest is given as a number below.
    budget -= shown;
    for ( uint64_t j = md.irefsym; j < md.irefsym + shown; j++ )
    {
      // An entry packs a symbol index into its low 24 bits and the flags into the top 8:
      // 0x02000007 is symbol 7, "defined".
      uint32_t isym = refs[j] & 0xFFFFFF, flags = refs[j] >> 24;
      if ( isym < syms.size() )
      {
        if ( syms[isym].n_strx < strings.size() )
          print_stdout("\t%s ", printable(string_at(strings, syms[isym].n_strx)).c_str());
        else
          print_stdout("\t%u (string index past the end of the string table) ", isym);
      }
      else
      {
        print_stdout("\t%u (past the end of the symbol table) ", isym);
      }
      if ( flags < std::size(reference_flags) )
        print_stdout("%s", reference_flags[flags]);
      else
        print_stdout("%u\n", flags);
    }
    if ( shown < count )
    {
      print_stdout("\t");
      print_entries_not_shown(count - shown);
      print_stdout("\n");
    }
  }
}

// Lists the slots of pointer and stub sections with the symbol bound to each. The table is loaded
// into the caller's vector, which remains filled on return.
void dump_indirect_symbols(macho_file_t &m, const std::vector<macho_symbol_t> &syms,
                           const std::vector<uint8_t> &strings, std::vector<uint32_t> &indirect)
{
  m.macho_load_indirect_symbols(indirect);
  uint64_t n = indirect.size();
  uint32_t psize = m.is_64 ? 8 : 4;
  for ( const macho_section_t &s : m.sections )
  {
    uint32_t type = s.flags & 0xFF;
    uint32_t esize;
    // Types 6 and 7 are the non-lazy and lazy symbol pointer sections, whose slots are one pointer
    // wide. Type 8 holds stubs, whose size differs by CPU and is read from reserved2.
    if ( type == 6 || type == 7 )
    {
      esize = psize;
    }
    else if ( type == 8 )
    {
      if ( s.reserved2 == 0 )
      {
        print_stdout("Can't print indirect symbols for (%s,%s) (size of stubs in reserved2 field is zero)\n",
                     printable_field(s.segname, 16).c_str(), printable_field(s.sectname, 16).c_str());
        continue;
      }
      esize = s.reserved2;
    }
    else
    {
      continue;
    }
    // esize cannot be 0 here: it is 4, 8 or a reserved2 that was just tested. A partial slot at
    // the end of the section is not counted.
    uint64_t count = s.size / esize;
    uint64_t first = s.reserved1;
    print_stdout("\n\nIndirect symbols for (%s,%s) %zu entries", printable_field(s.segname, 16).c_str(),
                 printable_field(s.sectname, 16).c_str(), size_t(count));
    if ( first != 0 && first >= n )
      print_stdout(
          " (entries start past the end of the indirect symbol table) (reserved1 field greater than the table size)");
    else if ( first != 0 && first + count > n )
      print_stdout(" (entries extends past the end of the indirect symbol table)");
    print_stdout("\naddress    index");
    print_stdout(" name\n");
    // Slot k belongs to table entry reserved1 + k. With address 0x1000, 8-byte slots and reserved1
    // = 4, slot 2 is at 0x1010 and uses entry 6. The second condition ends the list where the
    // table ends.
    for ( uint64_t k = 0; k < count && first + k < n; k++ )
    {
      uint64_t addr = s.addr + k * esize;
      if ( m.is_64 )
        print_stdout("0x%016llx ", (unsigned long long)addr);
      else
        print_stdout("0x%08x ", uint32_t(addr));
      uint32_t v = indirect[first + k];
      // The two top bits mark slots without a symbol, separately or together, so these values must
      // be handled before v is used as an index.
      if ( v == 0x80000000 )
        print_stdout("LOCAL\n");
      else if ( v == 0x40000000 )
        print_stdout("ABSOLUTE\n");
      else if ( v == 0xC0000000 )
        print_stdout("LOCAL ABSOLUTE\n");
      else
      {
        print_stdout("%5u ", v);
        if ( v < syms.size() && syms[v].n_strx < strings.size() )
          print_stdout("%s\n", printable(string_at(strings, syms[v].n_strx)).c_str());
        else
          print_stdout("?\n");
      }
    }
  }
}

// Reads the local symbols block of a dyld cache in steps: its six-word header, the per-image
// entries, then the symbols and strings, which are printed by print_macho_symbols.
void dump_cache_local_symbols(linput_t *li, uint64_t offset, uint64_t size, bool is_64, bool swapped)
{
  print_stdout("\nlocal symbols offset: 0x%08llX (%lld bytes)\n", (unsigned long long)offset, (long long)size);
  if ( offset == 0 || size == 0 )
    return;
  if ( !seek_or_report(li, offset) )
    return;
  // Three pairs of offset and count: symbols, strings, entries. The offsets are relative to the
  // start of this block, so offset is added to each before reading.
  uint32_t h[6];
  if ( linput_read(li, h, sizeof(h)) != ssize_t(sizeof(h)) )
  {
    print_stdout("Read error.\n");
    return;
  }
  print_stdout("\tnlist offset:   0x%08X, count: %d\n", h[0], int(h[1]));
  print_stdout("\tstrings offset: 0x%08X, size:  %d\n", h[2], int(h[3]));
  print_stdout("\tentries offset: 0x%08X, count: %d\n", h[4], int(h[5]));
  uint64_t pos = offset + h[4];
  if ( !seek_or_report(li, pos) )
    return;
  uint64_t count = h[5];
  std::vector<uint8_t> raw;
  // An entry is three 32-bit words, hence 12 bytes. count is passed by address, and the size is
  // compared with its value after the call, so the loop below stays inside raw.
  if ( !load_table(macho_show_problem, raw, li, int64_t(pos), &count, 12, -1, "local symbols entries") ||
       raw.size() < count * 12 )
  {
    print_stdout("Read error.\n");
    return;
  }
  print_stdout("\nentry dylib_offset nlist_start nlist_count\n");
  print_stdout("\n----- ------------ ----------- -----------\n");
  for ( uint64_t i = 0; i < count; i++ )
  {
    uint32_t e[3];
    // Copied out because a byte buffer does not promise the alignment of a 32-bit word at each
    // entry.
    memcpy(e, &raw[i * 12], 12);
    print_stdout("%5d:     %08X       %3d          %3d\n", int(i), e[0], int(e[1]), int(e[2]));
  }
  std::vector<macho_symbol_t> syms;
  std::vector<uint8_t> strings;
  load_symbols_from(macho_show_problem, syms, li, offset + h[0], 0, h[1], is_64, swapped);
  load_string_table_from(macho_show_problem, strings, li, offset + h[2], h[3]);
  // There is no library list here, so an undefined symbol with an ordinary ordinal shows the
  // out-of-range text.
  print_macho_symbols(syms, strings, {});
}
