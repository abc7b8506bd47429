// ELF dump: symbol tables (or the ULX collector in -t mode) and the GNU symbol-version tables.
#include "driver/handler.hpp"
#include "elf_dump_parts.hpp"
#include "driver/option_switches.hpp"
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <unordered_set>
#include "support/line_text.hpp"
#include "support/printable.hpp"

namespace {

// ULX recogniser of import stubs; kept for the whole run.
int ulx_state = 0;
// Holds the name seen in state 1 until the matching "#<DLL>" name arrives. It is meaningful only
// while ulx_state is 2, and like the state it carries over from one symbol table to the next.
std::string ulx_captured;

// Known bindings come back as string literals padded to six characters so the columns line up. Any
// other value is formatted into buf, so the result may point there and lasts only until the caller
// reuses buf. For example, 13 gives "BIND=D".
const char *bind_text(uint8_t bind, char *buf, size_t size)
{
  switch ( bind )
  {
    case 0:
      return "LOCAL ";
    case 1:
      return "GLOBAL";
    case 2:
      return "WEAK  ";
    case 10:
      return "UNIQUE";
    default:
      format_bounded(buf, size, "BIND=%X", bind);
      return buf;
  }
}

const char *type_text(const elf_reader_t &r, uint8_t type, char *buf, size_t size)
{
  switch ( type )
  {
    case 0:
      return "NOTYPE ";
    case 1:
      return "OBJECT ";
    case 2:
      return "FUNC   ";
    case 3:
      return "SECTION";
    case 4:
      return "FILE   ";
    case 5:
      return "COMMON ";
    case 6:
      return "TLS    ";
    case 10:
      // Value 10 lies in the range reserved for the operating system, so its meaning depends on
      // the OS ABI byte: it is shown as an indirect function only when that byte is 3.
      return r.ei_osabi() == 3 ? "IFUNC  " : "LOOS   ";
    case 12:
      return "HIOS   ";
    case 13:
      return "LOPROC ";
    case 15:
      return "HIPROC ";
    default:
      format_bounded(buf, size, "?TYPE=%X", type);
      return buf;
  }
}

// Splits the byte into the visibility, held in the low two bits, and whatever flags remain above
// them. A value of 2 gives " HIDDEN"; a value of 0x10 gives an empty visibility followed by "
// 00000010". The result may point into buf, as with bind_text.
const char *other_text(const elf_reader_t &r, uint8_t other, char *buf, size_t size)
{
  static const char *const vis[] = {"", "INTERNAL", " HIDDEN", "PROTECTED"};
  if ( other == 0 )
    return "       ";
  const char *v = vis[other & 3];
  uint8_t rest = other & ~3u;
  if ( rest == 0 )
    return v;
  if ( r.e_machine == 8 )
  {
    // The tests run from the widest bit pattern to the narrowest, and the first match wins. 0xF0
    // also contains the 0x20 bit, so testing PIC earlier would mislabel MIPS16; likewise 0xA0 has
    // to reach the MICROMIPS test before the PIC one.
    const char *m = nullptr;
    if ( (other & 0xF0) == 0xF0 )
      m = "MIPS16";
    else if ( (other & 0xC0) == 0x80 )
      m = "MICROMIPS";
    else if ( other & 0x08 )
      m = "PLT";
    else if ( other & 0x20 )
      m = "PIC";
    else if ( rest == 4 )
      m = "OPTIONAL";
    // A MIPS value that matches none of the patterns, such as 0x10, falls through to the
    // hexadecimal form below, so unknown flags still show up in the listing.
    if ( m != nullptr )
    {
      format_bounded(buf, size, "%s %s", v, m);
      return buf;
    }
  }
  format_bounded(buf, size, "%s %08X", v, static_cast<unsigned>(rest));
  return buf;
}

// Reserved indexes with a fixed meaning are named first, and 0xFF01 to 0xFF04 only for MIPS. What
// is left is printed as a section number when one is known, or else as the raw index between
// asterisks.
const char *section_text(const elf_reader_t &r, const elf_symbol_t &s, char *buf, size_t size)
{
  const bool mips = r.e_machine == 8;
  switch ( s.st_shndx )
  {
    case 0:
      return " UNDEF";
    case 0xFF00:
      return mips ? "MIPS_ACOMMON" : "LOPROC";
    case 0xFF01:
      if ( mips )
        return "MIPS_TEXT";
      break;
    case 0xFF02:
      if ( mips )
        return "MIPS_DATA";
      break;
    case 0xFF03:
      if ( mips )
        return "MIPS_SCOMMON";
      break;
    case 0xFF04:
      if ( mips )
        return "MIPS_SUNDEFINED";
      break;
    case 0xFF1F:
      return "HIPROC";
    case 0xFFF1:
      return "   ABS";
    case 0xFFF2:
      return "COMMON";
    default:
      break;
  }
  // The second half of the test lets in symbols whose st_shndx is reserved but whose real section
  // number was resolved separately. Eleven bytes are the minimum because a 32-bit number can take
  // ten digits plus the NUL.
  if ( (s.st_shndx <= 0xFEFF || s.section != 0) && size >= 11 )
  {
    // "%6u" by hand: the common case of every defined symbol
    char *p = buf + 10;
    *p = '\0';
    // Digits are written backwards from buf + 9, then spaces fill down to buf + 4, which gives at
    // least six characters. For 12, the digits land in buf[8] and buf[9] and four spaces precede
    // them. Numbers of more than six digits simply start earlier. The do loop makes 0 print one
    // digit.
    uint32_t v = s.section;
    do
    {
      *--p = char('0' + v % 10);
      v /= 10;
    } while ( v != 0 );
    while ( p > buf + 4 )
      *--p = ' ';
    return p;
  }
  // The first branch gives the same text as the hand-written path when the buffer is too small for
  // it. The second handles reserved indexes without a name or a resolved section, so 0xFF20
  // appears as "*FF20*".
  if ( s.st_shndx <= 0xFEFF || s.section != 0 )
    format_bounded(buf, size, "%6u", s.section);
  else
    format_bounded(buf, size, "*%04X*", s.st_shndx);
  return buf;
}

bool is_ident_char(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_hex_char(char c) { return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9'); }

// Recognises an import stub from three names in sequence: "theImportedSymbol" (state 0 to 1), then
// the imported name itself (1 to 2), then a "#<DLL>" name that supplies the library and ordinal (2
// to 0). It therefore depends on being called in symbol table order. While state 2 waits,
// unrelated names still pass through as ordinary symbols.
void ulx_filter(const char *dll, const char *name, uint64_t index)
{
  size_t len = strlen(name);
  if ( len == 0 )
    return; // nothing to import under an empty name
  // These names are dropped before the state is looked at, so one of them sitting between the
  // parts of a stub neither advances nor breaks the sequence.
  if ( (len == 2 && name[0] == '$') || strcmp(name, ".directive") == 0 || strcmp(name, "StubCode") == 0 )
    return;
  if ( ulx_state == 0 && strcmp(name, "theImportedSymbol") == 0 )
  {
    ulx_state = 1;
    return;
  }
  if ( ulx_state == 1 )
  {
    ulx_captured = name;
    ulx_state = 2;
    return;
  }
  if ( ulx_state == 2 && strncmp(name, "#<DLL>", 6) == 0 )
  {
    // The library name is the run of identifier characters at the front, and the ordinal is the
    // run of hexadecimal digits at the back. "#<DLL>KERNEL32.5F" gives library "KERNEL32" and
    // ordinal 0x5F, because the dot stops both scans.
    const char *rest = name + 6;
    size_t dl = 0;
    while ( is_ident_char(rest[dl]) )
      dl++;
    size_t rl = strlen(rest), hx = 0;
    while ( hx < rl && is_hex_char(rest[rl - 1 - hx]) )
      hx++;
    // At least one digit is needed for an ordinal, and eight are the most that fit the 32-bit
    // value it is converted to.
    if ( hx > 0 && hx <= 8 )
    {
      std::string d(rest, dl);
      uint32_t ord = static_cast<uint32_t>(strtoul(rest + rl - hx, nullptr, 16));
      out_ulx_symbol(d.c_str(), ulx_captured.c_str(), static_cast<int32_t>(ord), true);
      ulx_state = 0;
      return;
    }
    print_stdout("Unsupported name: %s\n", printable(rest).c_str());
  }
  if ( strncmp(name, "\"_._.", 5) == 0 )
    return;
  // An ordinary symbol is reported under the name derived from the input file, with its position
  // in the symbol table as the number.
  out_ulx_symbol(dll, name, static_cast<int32_t>(index), true);
}

// ---------------------------------------------------------------------------------------------
// Version maps

struct verdaux_rec_t {
  // Relative to the start of the version table, so the printers add the table's sh_offset to read
  // the record again.
  uint64_t offset;
  // Index into version_maps_t::names.
  size_t name;
};
struct verdef_rec_t {
  uint64_t offset;
  uint16_t flags, ndx;
  std::vector<verdaux_rec_t> aux;
};
struct verneed_rec_t {
  uint64_t offset;
  // Index into version_maps_t::files.
  size_t file;
  std::vector<verdaux_rec_t> aux;
};
// What load_versions gathers for the three printers. Records refer to strings by index rather than
// by pointer, because the vectors grow during loading and growth would invalidate pointers into
// them.
struct version_maps_t {
  std::vector<verdef_rec_t> verdef;
  std::vector<verneed_rec_t> verneed;
  // One entry per symbol, in symbol order: the position here is the symbol's index.
  std::vector<uint16_t> versym;
  std::vector<std::string> files, names;
  // From version index, without the hidden bit, to a pair of indexes: first into files, second
  // into names.
  std::map<uint16_t, std::pair<size_t, size_t>> map;
};

// Returns true on success, the reverse of read_field, where 0 means success. It leaves the input
// just past the field, so callers fetch the following fields with plain read_field calls in record
// order. The bound is written as a subtraction so that base plus pos cannot overflow the signed
// file offset.
bool read_at(elf_reader_t &r, uint64_t pos, void *dst, int width)
{
  if ( pos > static_cast<uint64_t>(INT64_MAX) - r.base ||
       linput_seek(r.li, static_cast<int64_t>(r.base + pos), SEEK_SET) < 0 )
    return false;
  return read_field(r, dst, width, true) == 0;
}

// The text is copied into a std::string, so the result does not depend on the local str_t, which
// ends with the call.
std::string dyn_string(elf_reader_t &r, uint64_t index)
{
  str_t s;
  array_scope_t<char> s_owner(s);
  strtab_string(r, s, r.dynamic_strings, index);
  std::string out = str_cstr(s);
  return out;
}

// Walks the needed versions, then the defined ones, then the per-symbol table. A failed read ends
// the current walk but keeps the records already gathered. Where both tables use the same version
// index, the definition replaces the earlier mapping because it is stored later.
void load_versions(version_maps_t &vm, elf_reader_t &r, const elf_dyn_categories_t &cats)
{
  linput_pos_saver_t keep(r.li);
  elf_section_t t;
  int kind;
  version_table_from_category(t, &kind, r, role_verneed, cats, dyncat_verneed);
  if ( kind != 0 )
  {
    // Offsets already visited. A next field of 0 leaves entry unchanged, so the insert fails and
    // the loop ends: this is how the last record stops the walk. It also ends chains that loop
    // back, which a size check alone would not.
    std::unordered_set<uint64_t> seen;
    uint64_t entry = 0;
    while ( entry < t.sh_size && seen.insert(entry).second )
    {
      uint16_t vn_version = 0, vn_cnt = 0;
      uint32_t vn_file = 0, vn_aux = 0, vn_next = 0;
      uint64_t p = t.sh_offset + entry;
      if ( !read_at(r, p, &vn_version, 2) || read_field(r, &vn_cnt, 2, true) || read_field(r, &vn_file, 4, true) ||
           read_field(r, &vn_aux, 4, true) || read_field(r, &vn_next, 4, true) )
        break;
      // The file index is taken before the push on the next line, so it is the slot that push
      // fills.
      verneed_rec_t rec{entry, vm.files.size(), {}};
      vm.files.push_back(dyn_string(r, vn_file));
      std::unordered_set<uint64_t> aux_seen;
      uint64_t aux = entry + vn_aux;
      // Bounded three ways: by the declared count, by the table size and by the offsets already
      // seen.
      for ( uint32_t k = 0; k < vn_cnt && aux < t.sh_size && aux_seen.insert(aux).second; k++ )
      {
        uint32_t hash = 0, name = 0, next = 0;
        uint16_t flags = 0, other = 0;
        if ( !read_at(r, t.sh_offset + aux, &hash, 4) || read_field(r, &flags, 2, true) ||
             read_field(r, &other, 2, true) || read_field(r, &name, 4, true) || read_field(r, &next, 4, true) )
          break;
        rec.aux.push_back({aux, vm.names.size()});
        vm.names.push_back(dyn_string(r, name));
        // The low 15 bits are the version index and the top bit is a flag, so 0x8002 is stored
        // under 2. Index 0 names no version and is not recorded.
        if ( other & 0x7FFF )
          vm.map[other & 0x7FFF] = {rec.file, vm.names.size() - 1};
        aux += next;
      }
      vm.verneed.push_back(std::move(rec));
      entry += vn_next;
    }
  }
  version_table_from_category(t, &kind, r, role_verdef, cats, dyncat_verdef);
  if ( kind != 0 )
  {
    std::unordered_set<uint64_t> seen;
    uint64_t entry = 0;
    while ( entry < t.sh_size && seen.insert(entry).second )
    {
      uint16_t vd_version = 0, vd_flags = 0, vd_ndx = 0, vd_cnt = 0;
      uint32_t vd_hash = 0, vd_aux = 0, vd_next = 0;
      if ( !read_at(r, t.sh_offset + entry, &vd_version, 2) || read_field(r, &vd_flags, 2, true) ||
           read_field(r, &vd_ndx, 2, true) || read_field(r, &vd_cnt, 2, true) || read_field(r, &vd_hash, 4, true) ||
           read_field(r, &vd_aux, 4, true) || read_field(r, &vd_next, 4, true) )
        break;
      verdef_rec_t rec{entry, vd_flags, vd_ndx, {}};
      std::unordered_set<uint64_t> aux_seen;
      uint64_t aux = entry + vd_aux;
      for ( uint32_t k = 0; k < vd_cnt && aux < t.sh_size && aux_seen.insert(aux).second; k++ )
      {
        uint32_t name = 0, next = 0;
        if ( !read_at(r, t.sh_offset + aux, &name, 4) || read_field(r, &next, 4, true) )
          break;
        rec.aux.push_back({aux, vm.names.size()});
        vm.names.push_back(dyn_string(r, name));
        // By default a definition is tied to the file added last; one with flag bit 0 set names
        // the file itself, so its name is added to files and used instead.
        size_t file = vm.files.empty() ? 0 : vm.files.size() - 1;
        if ( vd_flags & 1 )
        {
          vm.files.push_back(vm.names.back());
          file = vm.files.size() - 1;
        }
        // The first auxiliary record carries the version's own name; later ones name the versions
        // it inherits from, so they must not overwrite the mapping.
        if ( k == 0 && vd_ndx != 0 )
          vm.map[vd_ndx] = {file, vm.names.size() - 1};
        aux += next;
      }
      vm.verdef.push_back(std::move(rec));
      entry += vd_next;
    }
  }
  version_table_from_category(t, &kind, r, role_versym, cats, dyncat_versym);
  if ( kind != 0 && t.sh_offset <= static_cast<uint64_t>(INT64_MAX) - r.base &&
       linput_seek(r.li, static_cast<int64_t>(r.base + t.sh_offset), SEEK_SET) >= 0 )
  {
    uint64_t n = t.sh_size / 2;
    // Clips the count to what the input holds, so an oversized sh_size cannot drive the loop. With
    // sh_size 100 and 41 bytes left, 50 entries become 20.
    int64_t room = r.end - static_cast<int64_t>(r.base + t.sh_offset);
    n = std::min<uint64_t>(n, room > 0 ? static_cast<uint64_t>(room) / 2 : 0);
    std::vector<uint8_t> buf;
    uint64_t done = 0;
    while ( done < n )
    {
      // At most 65536 entries, or 128 KiB, are read at a time, so the buffer stays small whatever
      // the table size.
      size_t k = static_cast<size_t>(std::min<uint64_t>(n - done, 65536));
      buf.resize(2 * k);
      ssize_t got = linput_read(r.li, buf.data(), buf.size());
      // Only complete two-byte entries count; a lone trailing byte from a short read is dropped,
      // and the short count then ends the loop.
      size_t whole = got > 0 ? static_cast<size_t>(got) / 2 : 0;
      for ( size_t i = 0; i < whole; i++ )
      {
        uint16_t v =
            r.big_endian ? uint16_t((buf[2 * i] << 8) | buf[2 * i + 1]) : uint16_t(buf[2 * i] | (buf[2 * i + 1] << 8));
        vm.versym.push_back(v);
      }
      done += whole;
      if ( whole < k )
        break;
    }
  }
}

// Numbers are read again from the file, using the offsets kept in vm, while names come from the
// strings already loaded. A failed record read returns at once, without the count check at the
// end.
void print_verdef(elf_reader_t &r, const version_maps_t &vm, const elf_section_t &t)
{
  print_stdout("\n=============== VERDEF ===============\n");
  column_header_t h;
  h.reader = &r;
  make_column_header(&h, col_4, "version", col_4, "flags", col_4, "ndx", col_4, "cnt", col_8, "hash", col_8, "aux",
                     col_8, "next", col_8, "aux_name", col_8, "aux_next", col_end);
  print_column_header(h);
  for ( const verdef_rec_t &rec : vm.verdef )
  {
    uint16_t ver = 0, flags = 0, ndx = 0, cnt = 0;
    uint32_t hash = 0, aux = 0, next = 0;
    if ( !read_at(r, t.sh_offset + rec.offset, &ver, 2) || read_field(r, &flags, 2, true) ||
         read_field(r, &ndx, 2, true) || read_field(r, &cnt, 2, true) || read_field(r, &hash, 4, true) ||
         read_field(r, &aux, 4, true) || read_field(r, &next, 4, true) )
      return;
    print_stdout("%04X %04X %04X %04X %08X %08X %08X", ver, flags, ndx, cnt, hash, aux, next);
    // A record without auxiliary entries has nothing else to finish its row; otherwise the first
    // auxiliary entry completes it.
    if ( cnt == 0 )
      print_stdout("\n");
    bool first = true;
    for ( const verdaux_rec_t &a : rec.aux )
    {
      uint32_t name = 0, anext = 0;
      if ( !read_at(r, t.sh_offset + a.offset, &name, 4) || read_field(r, &anext, 4, true) )
        break;
      // Later auxiliary entries are indented past the record's own columns: four 4-digit and three
      // 8-digit fields with six spaces between them take 46 characters.
      if ( !first )
        print_stdout("%46s", "");
      first = false;
      print_stdout(" %08X %08X [%s]\n", name, anext, printable(vm.names[a.name].c_str()).c_str());
    }
  }
  // For version tables sh_info holds the number of records, so a difference means that the walk
  // stopped early or that the header disagrees with the chain.
  if ( t.sh_info != vm.verdef.size() )
    print_stdout("element count mismatch (should be %d, got %d)\n", static_cast<int>(t.sh_info),
                 static_cast<int>(vm.verdef.size()));
}

void print_verneed(elf_reader_t &r, const version_maps_t &vm, const elf_section_t &t)
{
  print_stdout("\n=============== VERNEED ==============\n");
  column_header_t h;
  h.reader = &r;
  make_column_header(&h, col_4, "version", col_4, "cnt", col_8, "file", col_8, "aux", col_8, "next", col_8, "aux_hash",
                     col_4, "flags", col_4, "other", col_8, "aux_name", col_8, "aux_next", col_end);
  print_column_header(h);
  for ( const verneed_rec_t &rec : vm.verneed )
  {
    uint16_t ver = 0, cnt = 0;
    uint32_t file = 0, aux = 0, next = 0;
    if ( !read_at(r, t.sh_offset + rec.offset, &ver, 2) || read_field(r, &cnt, 2, true) ||
         read_field(r, &file, 4, true) || read_field(r, &aux, 4, true) || read_field(r, &next, 4, true) )
      return;
    // The 38 blanks span the auxiliary columns. The record's fields take 36 characters, so the
    // file name's bracket lands in the same column as the version names printed below it.
    print_stdout("%04X %04X %08X %08X %08X%38s[%s]\n", ver, cnt, file, aux, next, "",
                 printable(vm.files[rec.file].c_str()).c_str());
    for ( const verdaux_rec_t &a : rec.aux )
    {
      uint32_t hash = 0, name = 0, anext = 0;
      uint16_t flags = 0, other = 0;
      if ( !read_at(r, t.sh_offset + a.offset, &hash, 4) || read_field(r, &flags, 2, true) ||
           read_field(r, &other, 2, true) || read_field(r, &name, 4, true) || read_field(r, &anext, 4, true) )
        break;
      print_stdout("%36s %08X %04X %04X %08X %08X [%s]\n", "", hash, flags, other, name, anext,
                   printable(vm.names[a.name].c_str()).c_str());
    }
  }
  if ( t.sh_info != vm.verneed.size() )
    print_stdout("element count mismatch (should be %d, got %d)\n", static_cast<int>(t.sh_info),
                 static_cast<int>(vm.verneed.size()));
}

void print_versym(elf_reader_t &r, const version_maps_t &vm, const elf_section_t &t)
{
  print_stdout("\n=============== VERSYM ===============\n");
  // Chooses the symbols that the entries are matched with: the dynamic ones (2), unless the table
  // links to the static symbol table and static symbols have been stored (1). The names come from
  // r.symbols, so the symbol tables have to be loaded before this runs.
  int kind = 2;
  if ( r.sections.sections_loaded && t.sh_link != 0 && t.sh_link == section_by_role(r.sections, role_symtab) &&
       r.symbols.static_symbol_count != 0 )
    kind = 1;
  for ( size_t i = 0; i < vm.versym.size(); i++ )
  {
    uint16_t v = vm.versym[i];
    // Indexes 0 and 1 are reserved for local and unversioned global symbols and have no version
    // name to show.
    if ( v <= 1 )
      continue;
    // The top bit marks a hidden version and is not part of the index. 0x8003 looks up 3 and
    // prints "@", while 0x0003 looks up the same version and prints "@@" for the default one. An
    // index without a mapping prints an empty version name.
    auto it = vm.map.find(v & 0x7FFF);
    const char *ver = it != vm.map.end() ? vm.names[it->second.second].c_str() : "";
    print_stdout("[% 5d] %04X %s%s%s\n", static_cast<int>(i), v, printable(symbol_name_at(i, r.symbols, kind)).c_str(),
                 (v & 0x8000) ? "@" : "@@", printable(ver).c_str());
  }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Symbol tables

uint64_t dump_symbols(const char *file_name, elf_reader_t &r, const elf_section_t &sec, const char *title, int kind)
{
  // In ULX mode the same loop runs and the symbols are still stored, but names go to ulx_filter
  // instead of being printed as a table.
  const bool ulx = opt_make_ulx != 0;
  str_t name;
  array_scope_t<char> name_owner(name);
  if ( title == nullptr )
  {
    section_name_text(r.sections, &sec, name, &title);
  }
  std::string dll;
  if ( !ulx )
  {
    print_stdout("\n");
    print_stdout("========= SYMBOLS TABLE %s ===========\n", printable(title).c_str());
    static thread_local column_header_memo_t memo;
    if ( memo.stale(r) )
      make_column_header(&memo.h, col_4, "#", col_word, "Value", col_word, "Size", col_explicit, 14, "Type",
                         col_explicit, 7, "Other", col_explicit, 6, "Section", col_explicit, 17, "Name", col_end);
    print_column_header(memo.h);
  }
  else
  {
    // The library name is the input's base name without its last extension, so "foo.1.so" becomes
    // "foo.1". It is cut at 1023 characters.
    dll = get_basename(file_name);
    size_t dot = dll.rfind('.');
    if ( dot != std::string::npos )
      dll.resize(dot);
    if ( dll.size() > 1023 )
      dll.resize(1023);
  }

  // Entries narrower than a symbol record (0 included) would let a small section claim
  // millions of overlapping symbols: such tables are read at the record size.
  uint64_t stride = sec.sh_entsize;
  if ( stride < static_cast<uint64_t>(r.sym_size) )
    stride = static_cast<uint64_t>(r.sym_size);
  uint64_t bytes = section_data_size(r.sections, sec);
  // A trailing partial record is left out by the division. With 24-byte records, an sh_entsize of
  // 0 and 96 bytes of data, the count is 4.
  uint64_t count = bytes / stride;

  // the records the table holds (its size is what the file holds) are stored: room for them at once
  r.symbols.list.reserve(r.symbols.list.size() + static_cast<size_t>(count));
  elf_sym_reader_t rd(r, sec.sh_offset, count, stride);
  const elf_symbol_t *e;
  uint64_t i = 0;
  // Two hexadecimal digits per byte: an 8-byte address is printed with 16 digits.
  const int aw = 2 * r.addr_size, ww = 2 * r.word_size;
  // Stays 0 when no sections are loaded, which makes the section-name lookup below unreachable
  // instead of indexing an empty list.
  const uint32_t nsec = r.sections.sections_loaded ? static_cast<uint32_t>(r.sections.list.size()) : 0;
  char b1[16], b2[16], b3[32], b4[16];
  str_t scratch, secname;
  array_scope_t<char> scratch_owner(scratch), secname_owner(secname);
  line_t line;
  for ( ; rd.next(&e); i++ )
  {
    elf_symbol_t &s = symbol_store_add(r, kind);
    s = *e;
    // Ordinary indexes are the section number itself. 0xFFFF says that the number did not fit in
    // 16 bits and is kept elsewhere, so it needs resolving. Other reserved values do not denote a
    // section.
    if ( s.st_shndx <= 0xFEFF )
      s.section = s.st_shndx;
    else if ( s.st_shndx == 0xFFFF )
      resolve_symbol_shndx(s, r);
    // Entry 0 is the reserved null symbol. It is stored so that positions in the store match the
    // indexes used by other tables, but it is neither listed nor filtered; it still counts in the
    // return value.
    if ( i == 0 )
      continue;
    const char *nm = nullptr;
    uint64_t ref = elf_symbol_t::npos;
    if ( s.st_name != 0 )
    {
      // When the name lies in the cached string table, ref receives its position and no copy is
      // needed; otherwise it stays npos and the text is added to the pool below.
      nm = symbol_string_fast(r, kind, s.st_name, scratch, &ref);
    }
    else if ( s.type == 3 && s.section >= 1 && s.section < nsec )
    {
      section_name_text(r.sections, &r.sections.list[s.section], secname, &nm);
    }
    // A name from the cached string table is referred to, any other is copied.
    uint64_t pos = ref != elf_symbol_t::npos ? ref
                   : nm != nullptr           ? symbol_pool_add(r.symbols, nm, strlen(nm))
                                             : elf_symbol_t::npos;
    // Finds the entry just added. Static symbols sit at the front of the list, so the newest one
    // is at static_symbol_count - 1; for other kinds it is the last element.
    elf_symbol_t &stored =
        kind == 1 ? r.symbols.list[static_cast<size_t>(r.symbols.static_symbol_count - 1)] : r.symbols.list.back();
    stored.listed_name = pos;
    if ( !ulx )
    {
      // "%4d %0*llX %0*llX %s %s %s %s %s"
      using namespace line_put;
      line.clear();
      // Room for three numbers and their separators is requested once, then filled through a raw
      // pointer. The line's length is right only after end_at is given the final position, so that
      // call must precede the appends.
      char *p = line.tail(3 * (number_room + 1));
      p = one(dec_width(p, static_cast<int>(i), 4), ' ');
      p = one(hex(p, stored.st_value, size_t(aw)), ' ');
      line.end_at(one(hex(p, stored.st_size, size_t(ww)), ' '));
      // The info byte holds the binding in its high four bits and the type in its low four: 0x12
      // prints GLOBAL and FUNC.
      line += bind_text(stored.st_info >> 4, b1, sizeof(b1));
      line += ' ';
      line += type_text(r, stored.st_info & 0xF, b2, sizeof(b2));
      line += ' ';
      line += other_text(r, stored.st_other, b3, sizeof(b3));
      line += ' ';
      line += section_text(r, stored, b4, sizeof(b4));
      line += ' ';
      line.append_text(symbol_text(r.symbols, pos));
      line += '\n';

      print_line(line);
    }
    else
    {
      ulx_filter(dll.c_str(), symbol_text(r.symbols, pos), i);
    }
  }
  // The number of entries read, including entry 0. The caller uses a total of 0 to decide whether
  // a fallback is needed.
  return i;
}

void dump_symbol_tables(const input_file_t &f, elf_reader_t &r, const elf_dyn_categories_t &cats)
{
  const elf_dyn_category_t &dsym = cats.cat[dyncat_symtab];
  uint32_t dynsym = r.sections.sections_loaded ? section_by_role(r.sections, role_dynsym) : 0;
  uint32_t symtab = r.sections.sections_loaded ? section_by_role(r.sections, role_symtab) : 0;
  // The dynamic table's location wins over the section header's. The correction is written into
  // the shared section list, so code that later uses this section sees the new offset too.
  if ( dynsym != 0 && dsym.offset != 0 )
  {
    elf_section_t &s = r.sections.list[dynsym];
    if ( s.sh_offset != 0 && s.sh_offset != static_cast<uint64_t>(dsym.offset) )
    {
      show_warning("file offsets for .dynsym and DT_SYMTAB do not match, using DT_SYMTAB!");
      s.sh_offset = static_cast<uint64_t>(dsym.offset);
    }
  }
  // Static symbols are loaded before dynamic ones, and the total tells whether either section
  // yielded anything.
  uint64_t sum = 0;
  if ( symtab != 0 )
    sum += dump_symbols(f.name, r, r.sections.list[symtab], nullptr, 1);
  if ( dynsym != 0 )
    sum += dump_symbols(f.name, r, r.sections.list[dynsym], nullptr, 2);
  elf_section_t s;
  // Reached when neither section gave an entry, for instance in a file without section headers:
  // the table is then described from the dynamic entries alone and read as dynamic symbols.
  if ( sum == 0 && dsym.offset > 0 && dsym.size != 0 && category_as_section(cats, s, dyncat_symtab) )
    dump_symbols(f.name, r, s, ".dsym", 2);
}

void dump_symbol_versions(elf_reader_t &r, const elf_dyn_categories_t &cats)
{
  // All three tables are loaded before anything is printed, because the per-symbol listing takes
  // its version names from both the definitions and the needed versions.
  version_maps_t vm;
  load_versions(vm, r, cats);
  elf_section_t t;
  linput_pos_saver_t keep(r.li);
  // The last argument selects the table: 0 for definitions, 1 for needed versions, 2 for the
  // per-symbol one. Each call describes its table in t, which the printer then uses, so each check
  // must come directly before its own printer.
  if ( check_sht_vs_dht(t, r, cats, 0) )
    print_verdef(r, vm, t);
  if ( check_sht_vs_dht(t, r, cats, 1) )
    print_verneed(r, vm, t);
  if ( check_sht_vs_dht(t, r, cats, 2) )
    print_versym(r, vm, t);
}
