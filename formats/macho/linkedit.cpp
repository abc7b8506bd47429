// Tables outside the load commands (symbols, strings, dynamic-symbol tables, relocations,
// the export trie, section contents), read in host order with every count checked against
// the room the file has, and the symbol lookups built on them.
#include <algorithm>
#include "macho_file.hpp"
#include "support/fixed_text.hpp"

// The text check_count gives when a count does not fit in the stream.
void warn_bad_count(macho_reporter_t *reporter, const char *name, uint64_t was, uint64_t now)
{
  // The casts make the arguments match %llu on platforms where uint64_t is a different type.
  report_to(reporter, true, "AUTOHIDE SESSION\nHIDECANCEL\n%s %llu is incorrect, maximum possible value is %llu%s",
            name, (unsigned long long)was, (unsigned long long)now, "");
}

// Returns true when the count may stand and false when it was lowered or the range is invalid.
// With start 100, end 200 and 12-byte elements the room is 8, so a count of 10 becomes 8.
bool fit_count64(linput_t *li, uint64_t *count, uint64_t elsize, int64_t start, int64_t end)
{
  // -1 stands for the current position as start and for the stream size as end.
  if ( start == -1 )
    start = linput_tell(li);
  if ( end == -1 )
    end = linput_size(li);
  if ( start < 0 || end < start )
  {
    *count = 0;
    return false;
  }
  // Elements without a size set no limit, and the division below needs a nonzero divisor.
  if ( elsize == 0 )
    return true;
  // Dividing the room, rather than multiplying the count, keeps a huge count from overflowing.
  uint64_t room = uint64_t(end - start) / elsize;
  if ( *count > room )
  {
    *count = room;
    return false;
  }
  return true;
}

bool check_count64(macho_reporter_t *reporter, linput_t *li, uint64_t *count, uint64_t elsize, const char *name,
                   int64_t start, int64_t end)
{
  // fit_count64 overwrites the count, so the stated value is saved for the message.
  uint64_t was = *count;
  if ( fit_count64(li, count, elsize, start, end) )
    return true;
  warn_bad_count(reporter, name, was, *count);
  return false;
}

// Reads a table at pos, or at the current position when pos is -1. An excessive count is not a
// failure: it is reported, lowered through the pointer, and the shortened table is read. On a
// failed seek both out and *count keep their old values, so callers compare the two afterwards.
bool load_table(macho_reporter_t *reporter, std::vector<uint8_t> &out, linput_t *li, int64_t pos, uint64_t *count,
                size_t elsize, int64_t end, const char *name)
{
  // An empty table succeeds without touching out, which the caller must have emptied if that
  // matters.
  if ( *count == 0 )
    return true;
  if ( pos != -1 && linput_seek(li, pos, SEEK_SET) != pos )
    return false;
  int64_t start = pos != -1 ? pos : linput_tell(li);
  check_count64(reporter, li, count, elsize, name, start, end);
  size_t bytes = size_t(*count * elsize);
  // Zero-filled before the read: after a short read the result is false, but out keeps its full
  // size with zeros in the unread tail.
  out.assign(bytes, 0);
  if ( bytes == 0 )
    return true;
  return linput_read(li, out.data(), bytes) == ssize_t(bytes);
}

bool macho_file_t::macho_load_linkedit_table(std::vector<uint8_t> &out, uint32_t offset, uint64_t *count, size_t elsize,
                                             const char *name)
{
  int64_t pos = macho_linkedit_offset(offset);
  int64_t end = base + slice_offset + slice_size;
  // An offset past the slice yields an empty range, and so a count of 0, instead of an end before
  // its start.
  if ( end < pos )
    end = pos;
  // A table that ends up with no bytes counts as a failure here, so on success callers can index
  // the data.
  return load_table(reporter, out, li, pos, count, elsize, end, name) && !out.empty();
}

namespace {

//--------------------------------------------------------------------------
void convert_symbols(std::vector<macho_symbol_t> &out, const std::vector<uint8_t> &raw, uint64_t count, bool is_64,
                     bool swapped)
{
  // Entries that raw cannot fill stay zero; the loop condition stops at the last whole record.
  out.assign(count, macho_symbol_t{});
  // A record is a 4-byte name index, type and section bytes, a 2-byte descriptor and a value of 8
  // or 4 bytes. The narrow value is swapped at its own width before it is widened, so the 64-bit
  // swap further down must leave it alone.
  size_t esize = is_64 ? 16 : 12;
  for ( uint64_t i = 0; i < count && (i + 1) * esize <= raw.size(); i++ )
  {
    const uint8_t *p = &raw[i * esize];
    macho_symbol_t &s = out[i];
    memcpy(&s.n_strx, p, 4);
    s.n_type = p[4];
    s.n_sect = p[5];
    memcpy(&s.n_desc, p + 6, 2);
    if ( is_64 )
    {
      memcpy(&s.n_value, p + 8, 8);
    }
    else
    {
      uint32_t v;
      memcpy(&v, p + 8, 4);
      s.n_value = swapped ? swap32(v) : v;
    }
    if ( swapped )
    {
      s.n_strx = swap32(s.n_strx);
      s.n_desc = swap16(s.n_desc);
      if ( is_64 )
        s.n_value = swap64(s.n_value);
    }
  }
}

} // namespace

void macho_file_t::macho_load_symbols(const symtab_command_t &st, std::vector<macho_symbol_t> &out)
{
  // out is left as it was; macho_load_symbols_and_strings clears it first.
  if ( st.nsyms == 0 )
    return;
  std::vector<uint8_t> raw;
  uint64_t count = st.nsyms;
  size_t esize = is_64 ? 16 : 12;
  int64_t pos = macho_linkedit_offset(st.symoff);
  int64_t end = std::max<int64_t>(pos, base + slice_offset + slice_size);
  load_table(reporter, raw, li, pos, &count, esize, end, "symbol table size");
  // The load result is not tested. After a failed seek raw is empty while count still holds the
  // stated number, so it is brought down to the records really there.
  if ( raw.size() < count * esize )
    count = raw.size() / esize;
  convert_symbols(out, raw, count, is_64, swapped);
}

namespace {

// Gives each index below the size a terminated string, which lets the lookups use strcmp after one
// bounds check. The bytes 00 5F 61 00 62 become 00 5F 61 00 00 00.
void finish_string_table(std::vector<uint8_t> &out)
{
  // The table's own last byte becomes a NUL and one more NUL follows it.
  if ( out.empty() )
  {
    // Index 0 then still reads as an empty string.
    out.assign(2, 0);
    return;
  }
  out.back() = 0;
  out.push_back(0);
}

} // namespace

void macho_file_t::macho_load_string_table(const symtab_command_t &st, std::vector<uint8_t> &out)
{
  uint64_t count = st.strsize;
  int64_t pos = macho_linkedit_offset(st.stroff);
  int64_t end = std::max<int64_t>(pos, base + slice_offset + slice_size);
  load_table(reporter, out, li, pos, &count, 1, end, "shared strings table");
  // Runs whether or not the load worked, so the caller gets at least two bytes.
  finish_string_table(out);
}

void macho_file_t::macho_load_symbols_and_strings(std::vector<macho_symbol_t> &syms, std::vector<uint8_t> &strings)
{
  syms.clear();
  strings.clear();
  symtab_command_t st = {};
  symtab_finder_t finder(&st);
  // Zero means no LC_SYMTAB was found. Both outputs are then empty, without even the closing NULs,
  // so a name index must be checked against the size before use.
  if ( macho_walk_load_commands(finder) == 0 )
    return;
  macho_load_symbols(st, syms);
  macho_load_string_table(st, strings);
}

// pos is an absolute stream position and first an index of symbols to skip; with no slice to bound
// the table, the end of the stream is the limit.
void load_symbols_from(macho_reporter_t *reporter, std::vector<macho_symbol_t> &out, linput_t *li, uint64_t pos,
                       uint64_t first, uint32_t count, bool is_64, bool swapped)
{
  out.clear();
  if ( count == 0 )
    return;
  size_t esize = is_64 ? 16 : 12;
  uint64_t n = count;
  std::vector<uint8_t> raw;
  // Keeps first * esize far from overflow: 2^40 records of 16 bytes are 2^44 bytes.
  if ( first > (1ULL << 40) )
    return;
  load_table(reporter, raw, li, int64_t(pos + first * esize), &n, esize, -1, "symbol table size");
  if ( raw.size() < n * esize )
    n = raw.size() / esize;
  convert_symbols(out, raw, n, is_64, swapped);
}

// Like load_symbols_from, this takes an absolute position, and it terminates the table even when
// nothing could be read.
void load_string_table_from(macho_reporter_t *reporter, std::vector<uint8_t> &out, linput_t *li, uint64_t pos,
                            uint32_t size)
{
  out.clear();
  uint64_t n = size;
  load_table(reporter, out, li, int64_t(pos), &n, 1, -1, "string table size");
  finish_string_table(out);
}

//--------------------------------------------------------------------------
bool macho_file_t::find_dysymtab(dysymtab_command_t *out)
{
  *out = {};
  dysymtab_finder_t finder(out);
  return macho_walk_load_commands(finder) != 0;
}

const std::vector<macho_module_t> &macho_file_t::macho_module_table()
{
  dysymtab_command_t d;
  // The order of the tests matters: a filled cache skips the walk, and d has no value until
  // find_dysymtab has run. A table that stays empty is looked for again on the next call.
  if ( !module_table.empty() || !find_dysymtab(&d) || d.nmodtab == 0 )
    return module_table;
  // Both record forms start with 12 words; a 32-bit one adds a 13th, a 64-bit one an 8-byte
  // address.
  size_t esize = is_64 ? 56 : 52;
  uint64_t count = d.nmodtab;
  std::vector<uint8_t> raw;
  load_table(reporter, raw, li, int64_t(base + slice_offset + d.modtaboff), &count, esize, -1, "module table size");
  count = std::min<uint64_t>(count, raw.size() / esize);
  module_table.assign(count, macho_module_t{});
  for ( uint64_t i = 0; i < count; i++ )
  {
    const uint8_t *p = &raw[i * esize];
    uint32_t w[13];
    // The 48 bytes common to both forms; w[12] is set in the 32-bit branch alone.
    memcpy(w, p, 48);
    macho_module_t &m = module_table[i];
    if ( is_64 )
    {
      uint64_t addr;
      memcpy(&addr, p + 48, 8);
      if ( swapped )
      {
        for ( int k = 0; k < 12; k++ )
          w[k] = swap32(w[k]);
        addr = swap64(addr);
      }
      m = {w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11], addr};
    }
    else
    {
      memcpy(w, p, 52);
      if ( swapped )
        for ( uint32_t &x : w )
          x = swap32(x);
      // 32-bit records hold the address before the size.
      m = {w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[12], w[11]};
    }
  }
  return module_table;
}

const std::vector<macho_toc_entry_t> &macho_file_t::macho_toc()
{
  dysymtab_command_t d;
  if ( !toc.empty() || !find_dysymtab(&d) || d.ntoc == 0 )
    return toc;
  int64_t pos = base + slice_offset + d.tocoff;
  uint64_t count = d.ntoc;
  // Lowers the count silently beforehand, so load_table finds it fitting and gives no message for
  // an oversized table.
  fit_count64(li, &count, 8, pos, -1);
  std::vector<uint8_t> raw;
  uint64_t n = count;
  load_table(reporter, raw, li, pos, &n, 8, -1, "table of contents size");
  n = std::min<uint64_t>(n, raw.size() / 8);
  toc.assign(n, macho_toc_entry_t{});
  for ( uint64_t i = 0; i < n; i++ )
  {
    // An entry is two u32 values, copied as they are and then swapped one by one.
    memcpy(&toc[i], &raw[i * 8], 8);
    if ( swapped )
    {
      toc[i].symbol_index = swap32(toc[i].symbol_index);
      toc[i].module_index = swap32(toc[i].module_index);
    }
  }
  return toc;
}

const std::vector<uint32_t> &macho_file_t::macho_reference_table()
{
  dysymtab_command_t d;
  if ( !reference_table.empty() || !find_dysymtab(&d) || d.nextrefsyms == 0 )
    return reference_table;
  uint64_t count = d.nextrefsyms;
  // The slice bounds are not applied to a cache image; there the stream size, checked below, is
  // the limit.
  if ( (options & macho_option_cache_image) == 0 )
  {
    if ( d.extrefsymoff >= slice_size )
    {
      report(false, "reference table offset is past end of file\n");
      return reference_table;
    }
    // count is 64 bits wide, so the sum cannot wrap. With a slice of 0x1000 bytes, an offset of
    // 0xFF0 and 10 entries, the end would be 0x1018, so the count drops to 0x10 / 4 = 4.
    if ( d.extrefsymoff + count * 4 > slice_size )
      count = (slice_size - d.extrefsymoff) / 4;
  }
  int64_t pos = base + slice_offset + d.extrefsymoff;
  // The slice size comes from a header and may exceed the stream, so the count is fitted to the
  // real data as well.
  fit_count64(li, &count, 4, pos, -1);
  std::vector<uint8_t> raw(count * 4, 0);
  if ( linput_seek(li, pos, SEEK_SET) == pos && count != 0 )
    linput_read(li, raw.data(), raw.size());
  reference_table.assign(count, 0);
  for ( uint64_t i = 0; i < count; i++ )
  {
    uint8_t *b = &raw[i * 4];
    if ( swapped )
      std::swap(b[0], b[2]);
    memcpy(&reference_table[i], b, 4);
  }
  return reference_table;
}

// Fills out with one symbol-table index per indirect slot; macho_collect_imports finds a section's
// part of it through reserved1.
void macho_file_t::macho_load_indirect_symbols(std::vector<uint32_t> &out)
{
  out.clear();
  dysymtab_command_t d;
  if ( !find_dysymtab(&d) )
    return;
  uint64_t count = d.nindirectsyms;
  if ( (options & macho_option_cache_image) == 0 )
  {
    // Tested before the subtraction below, which would wrap if the offset lay past the slice.
    if ( d.indirectsymoff >= slice_size )
    {
      report(false, "indirect symbol table offset is past end of file\n");
      return;
    }
    if ( d.indirectsymoff + count * 4 > slice_size )
    {
      report(false, "indirect symbol table extends past end of file\n");
      count = (slice_size - d.indirectsymoff) / 4;
    }
  }
  std::vector<uint8_t> raw;
  if ( !macho_load_linkedit_table(raw, d.indirectsymoff, &count, 4, "indirect symbol table size") )
    return;
  // Sized from the bytes loaded, because the count may have been lowered on the way.
  out.assign(raw.size() / 4, 0);
  memcpy(out.data(), raw.data(), out.size() * 4);
  if ( swapped )
    for ( uint32_t &x : out )
      x = swap32(x);
}

// Reads the 8-byte records straight into out and converts them in place. A count that is too large
// is reported and cut and still succeeds; a failed seek or short read clears out and returns
// false.
bool macho_file_t::macho_load_relocations(uint32_t offset, uint32_t count, std::vector<macho_reloc_t> &out,
                                          const char *name)
{
  uint64_t n = count;
  int64_t start = base + slice_offset + offset;
  int64_t end = std::max<int64_t>(start, base + slice_offset + slice_size);
  check_count64(reporter, li, &n, 8, name, start, end);
  out.assign(n, macho_reloc_t{});
  if ( n == 0 )
    return true;
  if ( linput_seek(li, start, SEEK_SET) != start || linput_read(li, out.data(), n * 8) != ssize_t(n * 8) )
  {
    out.clear();
    return false;
  }
  if ( swapped )
  {
    for ( macho_reloc_t &r : out )
    {
      uint8_t b[8];
      memcpy(b, &r, 8);
      // The top bit of the first word marks a scattered record. It is tested on the file-order
      // bytes, where a big-endian file has it in byte 0. Scattered fields are defined by their
      // place in the word, so swapping both words is enough.
      if ( (b[0] & 0x80) != 0 )
      {
        r.word0 = swap32(r.word0);
        r.word1 = swap32(r.word1);
        continue;
      }
      r.word0 = swap32(r.word0);
      // Plain records use bit fields that sit at the other end of the word, so a swap would not
      // do. The bytes 00 00 05 D2 give symbol 5, pcrel 1, length 2, ext 1 and type 2, repacked as
      // 0x2D000005.
      uint32_t symbolnum = (uint32_t(b[4]) << 16) | (uint32_t(b[5]) << 8) | b[6];
      uint8_t f = b[7];
      uint32_t pcrel = (f >> 7) & 1, length = (f >> 5) & 3, ext = (f >> 4) & 1, type = f & 0xF;
      r.word1 = symbolnum | (pcrel << 24) | (length << 25) | (ext << 27) | (type << 28);
    }
  }
  return true;
}

//--------------------------------------------------------------------------
namespace {

// Collects library names in command order. With filter 0 the position in out is the library
// ordinal minus one, which the export and import lookups depend on.
struct dylib_name_collector_t : lc_visitor_t {
  std::vector<std::string> &out;
  uint32_t filter;
  dylib_name_collector_t(std::vector<std::string> &o, uint32_t f) : out(o), filter(f) {}
  int visit_dylib(const dylib_command_t &c, raw_t raw, raw_t end) override
  {
    uint32_t cmd;
    memcpy(&cmd, raw, 4);
    cmd = c.cmd;
    // The image's own name is not a dependency and has no ordinal; adding it would shift the
    // entries after it.
    if ( cmd == LC_ID_DYLIB )
      return 0;
    if ( filter != 0 && cmd != filter )
      return 0;
    // The name offset counts from the start of the command, so a value below 24 points into the
    // fixed part and one at or past the size points outside.
    if ( c.name <= 23 || c.name >= uint64_t(end - raw) )
    {
      // The placeholder keeps the place of this library, so later ordinals still match.
      out.emplace_back("<bad dylib name>");
      return 0;
    }
    const char *p = reinterpret_cast<const char *>(raw + c.name);
    size_t len = size_t(end - raw) - c.name;
    // Commands are padded with NULs to their aligned size; the trim drops the terminator and the
    // padding.
    while ( len > 0 && p[len - 1] == '\0' )
      len--;
    out.emplace_back(p, len);
    return 0;
  }
};

} // namespace

void macho_dylib_names(std::vector<std::string> &out, macho_file_t &file, uint32_t filter)
{
  // A filtered list is collected anew on each call and must stay out of the cache, since its
  // positions no longer match the ordinals.
  if ( filter != 0 )
  {
    std::vector<std::string> names;
    dylib_name_collector_t c(names, filter);
    file.macho_walk_load_commands(c);
    out = std::move(names);
    return;
  }
  // The complete list is stored in the file object, so repeated lookups need no further walk.
  if ( file.dylib_names.empty() )
  {
    dylib_name_collector_t c(file.dylib_names, 0);
    file.macho_walk_load_commands(c);
  }
  out = file.dylib_names;
}

//--------------------------------------------------------------------------
namespace {

// Finds the export trie during the walk and looks one name up in it; ~0ULL in result means not
// found, since 0 can be a real address.
struct export_lookup_visitor_t : lc_visitor_t {
  macho_file_t &file;
  std::string name;
  dyld_cache_t *cache;
  uint64_t result = ~0ULL;
  bool verbose;
  export_lookup_visitor_t(macho_file_t &f, const char *n, dyld_cache_t *c, bool v)
      : file(f), name(n), cache(c), verbose(v)
  {}

  int visit_dyld_info(const dyld_info_command_t &c, raw_t, raw_t) override
  {
    // This operation returns 1 on each path, so the walk ends at the first LC_DYLD_INFO or
    // LC_DYLD_INFO_ONLY.
    if ( c.export_size == 0 )
      return 1;
    std::vector<uint8_t> trie;
    uint64_t n = c.export_size;
    if ( !file.macho_load_linkedit_table(trie, c.export_off, &n, 1, "exported symbol info size") )
      return 1;
    result = search(trie);
    return 1;
  }

  // Follows the name from the root, using up a piece of it at each edge. For "_foo", a child "_f"
  // leaves "oo", a child "oo" leaves nothing, and the node reached must then carry export data.
  uint64_t search(const std::vector<uint8_t> &trie)
  {
    const uint8_t *start = trie.data();
    const uint8_t *end = start + trie.size();
    std::vector<bool> visited(trie.size(), false);
    size_t node = 0;
    const char *rest = name.c_str();
    for ( ;; )
    {
      // Child offsets come from the file and could form a loop; allowing one visit per node bounds
      // the search by the trie size.
      if ( node >= trie.size() || visited[node] )
        return ~0ULL;
      visited[node] = true;
      const uint8_t *p = start + node;
      bool ok = true;
      uint64_t tsize = read_uleb128(&p, end, &ok);
      if ( !ok )
        return ~0ULL;
      // An empty rest at a node without export data is not a match yet; the search goes on to its
      // children.
      if ( *rest == '\0' && tsize != 0 )
        return terminal(p, end);
      // Checked before p moves, so the skip over the export data stays inside the trie.
      if ( tsize > uint64_t(end - p) )
        return ~0ULL;
      p += tsize;
      if ( p >= end )
        return ~0ULL;
      uint32_t nchildren = *p++;
      bool found = false;
      for ( uint32_t i = 0; i < nchildren && p < end; i++ )
      {
        const char *label = reinterpret_cast<const char *>(p);
        size_t len = strnlen(label, end - p);
        // No NUL before the end of the trie means the label is cut off.
        if ( len == size_t(end - p) )
          return ~0ULL;
        p += len + 1;
        uint64_t off = read_uleb128(&p, end, &ok);
        if ( !ok )
          return ~0ULL;
        // A match means rest holds all len characters of the label, so moving it by len cannot
        // pass its NUL. The first matching child is taken and the search does not come back to its
        // siblings.
        if ( strncmp(rest, label, len) == 0 )
        {
          // Offsets count from the start of the trie, not from the current node.
          if ( off >= trie.size() )
            return ~0ULL;
          node = size_t(off);
          rest += len;
          found = true;
          break;
        }
      }
      if ( !found )
        return ~0ULL;
    }
  }

  // Decodes the export data at p: flags first, then an ordinal and name for a re-export, or an
  // offset for a symbol defined here.
  uint64_t terminal(const uint8_t *p, const uint8_t *end)
  {
    bool ok = true;
    uint64_t flags = read_uleb128(&p, end, &ok);
    if ( !ok )
      return ~0ULL;
    // 8 is the re-export flag: the symbol lives in another library, which can be reached through
    // the shared cache alone.
    if ( (flags & 8) != 0 )
    {
      if ( cache == nullptr )
      {
        if ( verbose )
          file.report(false, "symbol '%s' is reexported but cannot follow without the dyld cache!\n",
                      printable(name).c_str());
        return ~0ULL;
      }
      uint64_t ordinal = read_uleb128(&p, end, &ok);
      if ( !ok )
        return ~0ULL;
      size_t len = strnlen(reinterpret_cast<const char *>(p), end - p);
      std::string imported(reinterpret_cast<const char *>(p), len);
      // An empty import name means the other library exports the symbol under the same name.
      if ( imported.empty() )
        imported = name;
      std::vector<std::string> dylibs;
      macho_dylib_names(dylibs, file, 0);
      // Ordinals start at 1, so with three libraries 1 to 3 are valid and map to indexes 0 to 2.
      if ( ordinal == 0 || ordinal > dylibs.size() )
        return ~0ULL;
      const std::string &lib = dylibs[ordinal - 1];
      if ( verbose )
        file.report(false, "symbol '%s': looking up in reexported dylib '%s'\n", printable(imported).c_str(),
                    printable(lib).c_str());
      uint64_t addr = find_symbol_in_dylib(cache, lib.c_str(), imported.c_str(), verbose);
      if ( verbose )
        file.report(false, "symbol '%s' found in dylib '%s', address: 0x%08llX\n", printable(imported).c_str(),
                    printable(lib).c_str(), (unsigned long long)addr);
      return addr;
    }
    uint64_t addr = read_uleb128(&p, end, &ok);
    if ( !ok )
      return ~0ULL;
    // The trie stores an offset from the image base, so the base is added to get an address.
    return addr + file.image_base_or_zero();
  }
};

} // namespace

uint64_t macho_lookup_export(macho_file_t &file, const char *name, bool verbose, dyld_cache_t *cache)
{
  if ( name == nullptr || *name == '\0' )
    return ~0ULL;
  export_lookup_visitor_t v(file, name, cache, verbose);
  // The walk's return value tells nothing about success; the answer is in v.result.
  file.macho_walk_load_commands(v);
  return v.result;
}

// Tries the export trie first, then scans the symbol table in order and returns the first defined
// entry with exactly this name.
uint64_t macho_file_t::macho_find_symbol_address(const char *name, bool verbose, dyld_cache_t *cache)
{
  if ( name == nullptr || *name == '\0' )
    return ~0ULL;
  uint64_t addr = macho_lookup_export(*this, name, verbose, cache);
  if ( addr != ~0ULL )
    return addr;
  std::vector<macho_symbol_t> syms;
  std::vector<uint8_t> strings;
  macho_load_symbols_and_strings(syms, strings);
  for ( const macho_symbol_t &s : syms )
  {
    // Undefined entries name symbols of other images, so their value is no address in this one.
    if ( symbol_is_undefined(s) || symbol_is_prebound_undefined(s) )
      continue;
    if ( s.n_strx >= strings.size() )
      continue;
    if ( strcmp(reinterpret_cast<const char *>(&strings[s.n_strx]), name) != 0 )
      continue;
    uint64_t v = s.n_value;
    // On 32-bit ARM this descriptor bit marks a Thumb function, and the low address bit carries
    // that mode: 0x4000 is returned as 0x4001.
    if ( !is_64 && header.cputype == CPU_TYPE_ARM && (s.n_desc & 8) != 0 )
      v |= 1;
    return v;
  }
  return ~0ULL;
}

// Returns the section-defined symbol at or nearest below the address, within count entries from
// first. The result points into syms and is valid as long as that vector is not changed; null
// means none qualifies.
const macho_symbol_t *search_symbol_by_address(const std::vector<macho_symbol_t> &syms, size_t first, size_t count,
                                               uint64_t address, uint32_t section)
{
  // Comparing count with what is left after first avoids the overflow that first + count could
  // have.
  if ( count == 0 || first >= syms.size() || count > syms.size() - first )
    return nullptr;
  auto qualifies = [&](const macho_symbol_t &s) {
    return symbol_is_section_defined(s) && (section == 0 || s.n_sect == section);
  };
  // The entries are sorted by value: find the first one above the address, then walk down
  // to the nearest qualifying one; among equal values the earliest in the table wins.
  size_t lo = first, hi = first + count;
  // Entries before lo are at or below the address and those from hi on are above it, so lo ends as
  // the index of the first larger value.
  while ( lo < hi )
  {
    size_t mid = lo + (hi - lo) / 2;
    if ( syms[mid].n_value <= address )
      lo = mid + 1;
    else
      hi = mid;
  }
  const macho_symbol_t *best = nullptr;
  // With values 0x10, 0x20, 0x20, 0x30 and address 0x25, lo is 3. Index 2 becomes best, index 1
  // replaces it for its equal value, and 0x10 ends the loop. Entries that do not qualify are
  // stepped over until a best exists.
  for ( size_t i = lo; i > first; i-- )
  {
    const macho_symbol_t &s = syms[i - 1];
    if ( best != nullptr && s.n_value != best->n_value )
      break;
    if ( s.n_value <= address && qualifies(s) )
      best = &s;
  }
  return best;
}

// Pairs each symbol pointer slot with the undefined symbol bound to it. An import's ordinal refers
// to dylibs[ordinal - 1]; the return value is the number of imports.
size_t macho_file_t::macho_collect_imports(std::vector<macho_import_t> &out, std::vector<std::string> &dylibs,
                                           range_set_t &ranges, bool verbose)
{
  out.clear();
  ensure_map();
  macho_dylib_names(dylibs, *this, 0);
  std::vector<macho_symbol_t> syms;
  std::vector<uint8_t> strings;
  macho_load_symbols_and_strings(syms, strings);
  std::vector<uint32_t> indirect;
  macho_load_indirect_symbols(indirect);
  uint32_t psize = is_64 ? 8 : 4;
  for ( const macho_section_t &s : sections )
  {
    // Comes before the type test, so ranges receives each section and not just those with
    // pointers.
    range_set_add(ranges, s.addr, s.addr + s.size);
    uint32_t type = s.flags & 0xFF;
    // 6 and 7 are the non-lazy and lazy symbol pointer section types.
    if ( type != 6 && type != 7 )
      continue;
    uint64_t n = s.size / psize;
    if ( verbose )
    {
      report(false, "\n\nChecking indirect symbols for (%s,%s): %zu entries", printable_field(s.segname, 16).c_str(),
             printable_field(s.sectname, 16).c_str(), size_t(n));

      report(false, "\naddress            index name\n");
    }
    // reserved1 is where this section starts in the indirect table. With reserved1 10, address
    // 0x2000 and 8-byte pointers, k = 3 means slot 0x2018 and indirect[13]. The second test ends
    // the loop when the table is shorter than the section.
    for ( uint64_t k = 0; k < n && s.reserved1 + k < indirect.size(); k++ )
    {
      uint64_t slot = s.addr + k * psize;
      uint32_t index = indirect[s.reserved1 + k];
      if ( verbose )
      {
        if ( is_64 )
          report(false, "0x%016llx ", (unsigned long long)slot);
        else
          report(false, "0x%08x ", uint32_t(slot));
        if ( index < 0x40000000 )
          report(false, "%5u ", index);
      }
      // The two top bits of an indirect entry mark local and absolute slots, which have no symbol;
      // the limit rules those out before the index is used.
      bool counts = index <= 0x3FFFFFFF && index < syms.size() && symbol_is_undefined(syms[index]);
      uint32_t ordinal = counts ? (syms[index].n_desc >> 8) : 0;
      // The high byte of n_desc is the library ordinal. 0 is the image itself, 254 dynamic lookup
      // and 255 the main executable, so none of these names an entry in dylibs.
      if ( counts && ordinal >= 1 && ordinal <= 253 )
      {
        const macho_symbol_t &sym = syms[index];
        if ( sym.n_strx < strings.size() )
        {
          const char *nm = reinterpret_cast<const char *>(&strings[sym.n_strx]);
          out.push_back({slot, nm, ordinal});
          if ( verbose )
            report(false, "UNDF: %s from dylib %u\n", printable(nm).c_str(), ordinal);
        }
        else if ( verbose )
        {
          report(false, "?\n");
        }
      }
      else if ( verbose )
      {
        report(false, "\n");
      }
    }
  }
  return out.size();
}

// Returns false when the section, or the segment needed to place it, is not found. A shortened
// size or a failed read still returns true, with zeros in place of unread bytes.
bool macho_file_t::macho_read_section_contents(const char *segname, const char *sectname, std::vector<uint8_t> &out)
{
  macho_section_t s;
  if ( !macho_find_section(segname, sectname, &s) )
    return false;
  uint64_t pos;
  if ( header.filetype == MH_OBJECT )
  {
    // Object files keep their sections in one unnamed segment, so the section's own file offset is
    // used and no segment is looked up.
    pos = base + slice_offset + s.offset;
  }
  else
  {
    macho_segment_t seg;
    if ( !macho_find_segment(segname, &seg) )
      return false;
    // Turns the address into a file position through the segment: address 0x100004010 in a segment
    // at 0x100004000 with file offset 0x4000 lies at 0x4010 in the slice.
    pos = base + slice_offset + s.addr + seg.fileoff - seg.vmaddr;
  }
  uint64_t size = s.size;
  // The unsigned sum can wrap when the address lies below the segment; such a position gives empty
  // contents instead of a seek. The test also keeps -1 away from check_count64, which would take
  // it for the current position.
  if ( int64_t(pos) < 0 )
    size = 0;
  else
    check_count64(reporter, li, &size, 1, "section contents", int64_t(pos), -1);
  out.assign(size, 0);
  if ( size != 0 && linput_seek(li, pos, SEEK_SET) == int64_t(pos) )
    linput_read(li, out.data(), size);
  return true;
}
