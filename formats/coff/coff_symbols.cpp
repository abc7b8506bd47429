// COFF symbol tables (file and memory forms), string tables and section names.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include "coff_reader.hpp"

// Reads COFF symbol and string tables from a file or a memory block and answers name and
// auxiliary-entry queries from them. convert_symbols brings four on-disk layouts into one record
// form, one record per file entry, so indexes stay those of the file. A main record whose first
// four name bytes are zero holds a host-order offset in the next four, into strings or, for XCOFF
// debugger classes, debug_table. The queries read what a load left in the coff_symbol_table_t, so
// loading comes first; section_info has to exist by then too, or section_aux finds no first
// symbol.
enum symbol_layout_t { layout_coff18, layout_xcoff64, layout_bigobj20, layout_i960 };

namespace {

// layout_coff18 and layout_xcoff64 share the default. The size is both the stride through the
// entries and the way to the string table behind them, so a wrong one misplaces both.
unsigned layout_size(symbol_layout_t l)
{
  switch ( l )
  {
    case layout_bigobj20:
      return 20;
    case layout_i960:
      return 24;
    default:
      return 18;
  }
}

// Converts `count` file entries into records; auxiliary entries are copied raw.
void convert_symbols(coff_symbol_table_t *t, const uint8_t *block, uint32_t count, symbol_layout_t layout, bool swapped)
{
  unsigned es = layout_size(layout);
  t->symbols.assign(count, coff_symbol());
  std::vector<coff_section_info> *info = t->reader != nullptr ? t->reader->section_info.get() : nullptr;
  unsigned aux_left = 0;
  for ( uint32_t i = 0; i < count; i++ )
  {
    const uint8_t *e = block + size_t(i) * es;
    coff_symbol &s = t->symbols[i];
    // The zeroed name matters for layout_xcoff64, which fills only name + 4: the zero first half
    // marks the name as an offset.
    memset(&s, 0, sizeof(s));
    if ( aux_left != 0 )
    {
      // Auxiliary entries keep their file byte order. The copy takes up to 24 bytes, so
      // coff_symbol must stay at least that large and plainly copyable.
      memcpy(&s, e, es);
      aux_left--;
      continue;
    }
    switch ( layout )
    {
      case layout_coff18:
      case layout_bigobj20:
        memcpy(s.name, e, 8);
        // Only offsets are swapped, as inline names are text. The bytes 00 00 01 10 become 0x110
        // in host order, the form load_host32 reads later.
        if ( swapped && load_host32(e) == 0 )
        {
          uint32_t off = load_be32(e + 4);
          memcpy(s.name + 4, &off, 4);
        }
        s.value = load_u32(e + 8, swapped);
        if ( layout == layout_coff18 )
        {
          s.section = load_u16(e + 12, swapped);
          s.type = load_u16(e + 14, swapped);
          s.sclass = e[16];
          s.numaux = e[17];
        }
        else
        {
          s.section = load_u32(e + 12, swapped);
          s.type = load_u16(e + 16, swapped);
          s.sclass = e[18];
          s.numaux = e[19];
        }
        break;
      case layout_xcoff64: {
        s.value = load_u64(e, swapped);
        uint32_t off = load_u32(e + 8, swapped);
        memcpy(s.name + 4, &off, 4);
        s.section = load_u16(e + 12, swapped);
        s.type = load_u16(e + 14, swapped);
        s.sclass = e[16];
        s.numaux = e[17];
        break;
      }
      case layout_i960:
        memcpy(s.name, e, 8);
        // Fixed little-endian reads suffice, since load_coff_symbols picks this layout only when
        // swapped is false.
        s.value = load_le32(e + 8);
        s.section = load_le16(e + 12);
        s.type = uint16_t(load_le32(e + 16));
        s.sclass = e[20];
        s.numaux = e[21];
        break;
    }
    // With numaux 2 at entry 5, entries 6 and 7 are copied raw and 8 is the next main one. A count
    // running past the table simply ends with the loop.
    aux_left = s.numaux;
    if ( layout != layout_i960 && info != nullptr && s.section != 0 && s.section < info->size() )
    {
      coff_section_info &si = (*info)[s.section];
      // A negative value means none seen yet, so the first symbol of a section wins and later ones
      // leave it alone.
      if ( si.first_symbol < 0 )
        si.first_symbol = int64_t(i);
    }
  }
}

// True when every main record reached has an inline name.
bool all_names_inline(const coff_symbol_table_t *t)
{
  // Steps over numaux + 1 entries, because the raw bytes of an auxiliary entry would be misread as
  // a name.
  size_t n = t->symbols.size();
  for ( size_t i = 0; i < n; i += size_t(t->symbols[i].numaux) + 1 )
    if ( load_host32(t->symbols[i].name) == 0 )
      return false;
  return true;
}

bool read_coff_table(const coff_symbol_table_t *t, linput_t *li, unsigned entsize, uint32_t count,
                     std::vector<uint8_t> &out)
{
  int64_t pos = linput_tell(li);
  int64_t size = linput_size(li);
  uint64_t want = uint64_t(entsize) * count;
  // Checked before allocating, so a damaged count can't ask for more memory than the file has
  // bytes.
  if ( pos < 0 || pos > size || uint64_t(size - pos) < want )
    return false;
  out.assign(size_t(want), 0);
  ssize_t got = linput_read(li, out.data(), size_t(want));
  if ( got < 0 )
    got = 0;
  // A short read is reported but still succeeds; the missing tail stays zero from the assign.
  if ( uint64_t(got) != want && t->reader != nullptr )
    t->reader->report(coff_anomaly_short_symbol_read, uint64_t(got), want);
  return true;
}

} // namespace

bool load_coff_string_table(coff_symbol_table_t *t, linput_t *li, bool swapped)
{
  uint8_t lw[4];
  if ( linput_read(li, lw, 4) != 4 )
    return false;
  uint32_t length = load_u32(lw, swapped);
  // The length counts its own four bytes, so 4 means no strings.
  if ( length <= 4 )
    return false;
  // Back to the length word: it is kept in strings so that symbol offsets, counted from it, index
  // the buffer directly.
  int64_t pos = linput_seek(li, -4, SEEK_CUR);
  int64_t size = linput_size(li);
  if ( pos < 0 || pos > size )
    return false;
  if ( uint64_t(size - pos) < length )
  {
    // a cut table: the names it still holds are kept, the reader's owner hears of the cut
    if ( t->reader != nullptr )
      t->reader->report(coff_anomaly_string_table_truncated, length, uint64_t(size - pos) - 4);
    // For 1000 claimed and 600 bytes left, the report says 1000 and 596, and 600 bytes are read.
    length = uint32_t(size - pos);
  }
  std::vector<uint8_t> s(size_t(length) + 1, 0);
  if ( linput_read(li, s.data(), length) != ssize_t(length) )
    return false;
  s[length] = 0;
  // Swapped in only once complete, so a failure leaves t->strings as it was.
  t->strings.swap(s);
  return true;
}

bool load_coff_symbols(coff_symbol_table_t *t, linput_t *li, const coff_file_header &h, bool swapped)
{
  t->strings.clear();
  t->debug_table.clear();
  t->symbols.clear();
  if ( is_ecoff_file(h.magic, swapped) )
    return false;
  if ( h.symptr == 0 )
    return false;
  if ( linput_seek(li, int64_t(h.symptr), SEEK_SET) < 0 )
    return false;
  // a stripped object keeps the string table of its long section names there
  if ( h.nsyms == 0 )
    return load_coff_string_table(t, li, swapped);
  symbol_layout_t layout = layout_coff18;
  if ( !swapped && (h.magic == 0x0160 || h.magic == 0x0161) )
    layout = layout_i960;
  else if ( (h.kind & coff_kind_bigobj) != 0 )
    layout = layout_bigobj20;
  else if ( is_xcoff64_machine(h.magic) )
    layout = layout_xcoff64;
  std::vector<uint8_t> block;
  if ( !read_coff_table(t, li, layout_size(layout), h.nsyms, block) )
    return false;
  convert_symbols(t, block.data(), h.nsyms, layout, swapped);
  if ( all_names_inline(t) )
    return true;
  if ( linput_seek(li, int64_t(h.symptr + uint64_t(layout_size(layout)) * h.nsyms), SEEK_SET) < 0 )
    return false;
  // A failure here returns false with t->symbols already filled.
  return load_coff_string_table(t, li, swapped);
}

// The pointer leads into t->symbols and must not be used after the next load.
const coff_symbol *coff_symbols_from_file(coff_symbol_table_t *t, linput_t *li, const coff_file_header &h, bool swapped)
{
  if ( !load_coff_symbols(t, li, h, swapped) || t->symbols.empty() )
    return nullptr;
  return t->symbols.data();
}

const coff_symbol *coff_symbols_from_memory(coff_reader_t *r, const void *block, uint32_t count, size_t block_size,
                                            bool swapped)
{
  coff_symbol_table_t *t = r->symtab.get();
  uint64_t symbytes = uint64_t(count) * 18;
  // Two symbols need 36 bytes plus 4 for the string table's length word, so at least 40.
  if ( count == 0 || symbytes > 0xFFFFFFFFu || block == nullptr || block_size == 0 || symbytes > block_size ||
       block_size - symbytes < 4 )
  {
    r->report(coff_anomaly_symbol_block_overflow);
    t->strings.clear();
    return nullptr;
  }
  const uint8_t *b = static_cast<const uint8_t *>(block);
  size_t rest = block_size - size_t(symbytes);
  t->debug_table.clear();
  convert_symbols(t, b, count, layout_coff18, swapped);
  if ( all_names_inline(t) )
    return t->symbols.data();
  t->strings.clear();
  if ( rest == 4 )
    return nullptr;
  const uint8_t *st = b + symbytes;
  uint32_t length = load_u32(st, swapped);
  if ( length < 4 )
    return nullptr;
  if ( length > rest )
  {
    r->report(coff_anomaly_string_table_truncated, length, rest - 4);
    length = uint32_t(rest);
  }
  t->strings.assign(st, st + length);
  t->strings.push_back(0);
  return t->symbols.data();
}

void load_xcoff_debug_table(coff_symbol_table_t *t, linput_t *li, const std::vector<coff_section> &sections)
{
  uint16_t magic = t->reader != nullptr ? t->reader->header.magic : 0;
  if ( !is_xcoff_machine(magic) )
    return;
  t->debug_table.clear();
  for ( const coff_section &s : sections )
  {
    if ( (s.flags & 0x2000) == 0 || s.scnptr == 0 )
      continue;
    int64_t size = linput_size(li);
    if ( int64_t(s.scnptr) < 0 || s.scnptr > uint64_t(size) )
      fatal_error("%s is incorrect, maximum possible value is %u%s", "Debug table", 0u, "");
    uint64_t room = uint64_t(size) - s.scnptr;
    if ( s.size > room )
      fatal_error("%s is incorrect, maximum possible value is %u%s", "Debug table", unsigned(room), "");
    linput_seek(li, int64_t(s.scnptr), SEEK_SET);
    // Two spare zero bytes end a string that runs to the section's end.
    t->debug_table.assign(size_t(s.size) + 2, 0);
    linput_read_exact(li, t->debug_table.data(), size_t(s.size));
    return;
  }
}

char *string_at(const coff_symbol_table_t *t, char *buf, size_t bufsize, uint64_t offset)
{
  if ( bufsize == 0 )
    return buf;
  buf[0] = '\0';
  size_t n = t->strings.size();
  // Offsets 0 to 3 are the length word, and n - 1 leaves out the added NUL: with a 100-byte table
  // n is 101 and 4 to 99 are valid.
  if ( offset > 3 && n != 0 && offset < n - 1 )
  {
    const char *s = reinterpret_cast<const char *>(t->strings.data()) + offset;
    size_t len = strnlen(s, n - size_t(offset));
    if ( len > bufsize - 1 )
      len = bufsize - 1;
    memcpy(buf, s, len);
    buf[len] = '\0';
  }
  return buf;
}

namespace {

// The symbols of the XCOFF debugger storage classes, C_GSYM (0x80) to C_ESTAT (0x90): C_LSYM,
// C_PSYM, C_RSYM, C_STSYM, C_BCOMM, C_ECOMM, C_DECL, C_ENTRY, C_FUN and the others, keep
// their names in .debug: the offset leads to the string itself, which follows its length
// field and ends with a NUL (the section's end bounds it). Without .debug the name is empty.
// (The thread-local classes after them, C_GTLS and C_STTLS, are named as other symbols are.)
bool xcoff_debug_name(const coff_symbol_table_t *t, const coff_symbol &s, char *buf, size_t bufsize)
{
  // False sends the caller on to the string table; true means the name is settled, even if empty.
  if ( s.sclass < 0x80 || s.sclass > 0x90 || t->reader == nullptr || !is_xcoff_machine(t->reader->header.magic) )
    return false;
  buf[0] = '\0';
  uint64_t offset = load_host32(s.name + 4);
  size_t n = t->debug_table.size();
  if ( offset < n )
  {
    const char *p = reinterpret_cast<const char *>(t->debug_table.data()) + offset;
    size_t len = std::min(strnlen(p, n - size_t(offset)), bufsize - 1);
    memcpy(buf, p, len);
    buf[len] = '\0';
  }
  return true;
}

} // namespace

char *coff_symbol_name(const coff_symbol_table_t *t, size_t index, char *buf, ssize_t bufsize)
{
  if ( bufsize <= 0 || index >= t->symbols.size() )
    return nullptr;
  const coff_symbol &s = t->symbols[index];
  if ( load_host32(s.name) == 0 )
  {
    if ( xcoff_debug_name(t, s, buf, size_t(bufsize)) )
      return buf;
    return string_at(t, buf, size_t(bufsize), load_host32(s.name + 4));
  }
  size_t n = size_t(bufsize) - 1;
  // An eight-character name fills the field without a NUL, hence this bound besides the zero test.
  if ( n > 8 )
    n = 8;
  size_t i = 0;
  for ( ; i < n && s.name[i] != 0; i++ )
    buf[i] = char(s.name[i]);
  buf[i] = '\0';
  return buf;
}

char *coff_section_name(const coff_reader_base_t *r, const uint8_t *raw, size_t len, char *buf, size_t bufsize)
{
  if ( len >= bufsize )
    interr(20018);
  memcpy(buf, raw, len);
  buf[len] = '\0';
  if ( buf[0] == '/' )
  {
    uint64_t off = 0;
    // an offset past 9,999,999 has no room for its decimal digits: it is written as "//" and
    // base-64 digits
    if ( buf[1] == '/' )
    {
      if ( !base64_number(buf + 2, strlen(buf + 2), &off) )
        off = 0;
    }
    else
      off = uint64_t(int64_t(strtol(buf + 1, nullptr, 10)));
    // The number was parsed out of buf already, as string_at blanks buf first. Text that gives no
    // number leaves off at 0, and offsets below 4 yield an empty name.
    string_at(r->symtab.get(), buf, bufsize, off);
    return buf;
  }
  uint16_t magic = r->header.magic;
  if ( (magic == 0x00C1 || magic == 0x00C2 || magic == 0x0093) && len > 7 && load_host32(raw) == 0 )
    string_at(r->symtab.get(), buf, bufsize, load_host32(raw + 4));
  return buf;
}

// Start *counter at 0 and call until false; it moves only on success. The index must be a main
// record's, whose numaux sets the limit.
bool next_aux(const coff_symbol_table_t *t, size_t index, int *counter, uint8_t out[18])
{
  size_t n = t->symbols.size();
  if ( index >= n || *counter < 0 || *counter >= t->symbols[index].numaux )
    return false;
  size_t at = index + size_t(*counter) + 1;
  if ( at >= n )
    return false;
  memcpy(out, &t->symbols[at], 18);
  ++*counter;
  return true;
}

bool section_aux(const coff_reader_base_t *r, uint32_t section, uint8_t out[18])
{
  if ( r->section_info == nullptr || section >= r->section_info->size() )
    return false;
  int64_t first = (*r->section_info)[section].first_symbol;
  const std::vector<coff_symbol> &syms = r->symtab->symbols;
  if ( first < 0 || size_t(first) + 1 >= syms.size() )
    return false;
  const coff_symbol &s = syms[size_t(first)];
  // The auxiliary entry is handed out only if the section's first symbol has class 3, value 0 and
  // exactly one such entry; otherwise out is untouched.
  if ( s.sclass != 3 || s.value != 0 || s.numaux != 1 )
    return false;
  memcpy(out, &syms[size_t(first) + 1], 18);
  return true;
}
