// ELF reader: program headers, section headers with their roles, string tables.
#include "elf_reader.hpp"
#include "elf_names.hpp"
#include <algorithm>
#include <cstring>
#include <functional>

namespace {

// Each read_elf_field call moves p past the field it read, so the order of these lines is the
// layout of the header and must not change. With 8-byte word, address and offset sizes the ten
// fields take 64 bytes; with 4-byte sizes they take 40. The caller must supply that many bytes at
// p.
void decode_section(const elf_reader_t &r, const uint8_t *p, elf_section_t &s)
{
  bool sw = r.big_endian;
  s.sh_name = static_cast<uint32_t>(read_elf_field(p, 4, sw));
  s.sh_type = static_cast<uint32_t>(read_elf_field(p, 4, sw));
  s.sh_flags = read_elf_field(p, r.word_size, sw);
  s.sh_addr = read_elf_field(p, r.addr_size, sw);
  s.sh_offset = read_elf_field(p, r.offset_size, sw);
  s.sh_size = read_elf_field(p, r.word_size, sw);
  s.sh_link = static_cast<uint32_t>(read_elf_field(p, 4, sw));
  s.sh_info = static_cast<uint32_t>(read_elf_field(p, 4, sw));
  s.sh_addralign = read_elf_field(p, r.word_size, sw);
  s.sh_entsize = read_elf_field(p, r.word_size, sw);
}

void decode_segment(const elf_reader_t &r, const uint8_t *p, elf_segment_t &g)
{
  bool sw = r.big_endian;
  g.p_type = static_cast<uint32_t>(read_elf_field(p, 4, sw));
  // The two layouts differ in order as well as in width: p_flags is the second field of a 64-bit
  // entry but comes after p_memsz in a 32-bit one. An entry takes 56 bytes in the first case and
  // 32 in the second.
  if ( r.layout64 )
  {
    g.p_flags = static_cast<uint32_t>(read_elf_field(p, 4, sw));
    g.p_offset = read_elf_field(p, 8, sw);
    g.p_vaddr = read_elf_field(p, 8, sw);
    g.p_paddr = read_elf_field(p, 8, sw);
    g.p_filesz = read_elf_field(p, 8, sw);
    g.p_memsz = read_elf_field(p, 8, sw);
    g.p_align = read_elf_field(p, 8, sw);
  }
  else
  {
    g.p_offset = read_elf_field(p, 4, sw);
    g.p_vaddr = read_elf_field(p, 4, sw);
    g.p_paddr = read_elf_field(p, 4, sw);
    g.p_filesz = read_elf_field(p, 4, sw);
    g.p_memsz = read_elf_field(p, 4, sw);
    g.p_flags = static_cast<uint32_t>(read_elf_field(p, 4, sw));
    g.p_align = read_elf_field(p, 4, sw);
  }
}

// Reads size bytes at the current position; a short read reports the read error once.
bool read_block(elf_reader_t &r, void *buf, size_t size)
{
  ssize_t got = linput_read(r.li, buf, size);
  if ( got < 0 || static_cast<size_t>(got) != size )
  {
    elf_warning_args_t a;
    a.a[0] = static_cast<int64_t>(size);
    a.a[1] = -1;
    a.a[2] = linput_tell(r.li);
    r.warning_cb(r, elf_read_error, a);
    return false;
  }
  return true;
}

// Offsets in an ELF header count from the start of the object, which lies at r.base in the input.
// The limit is tested by subtraction because r.base + offset could wrap around for a huge offset
// taken from the file.
bool seek_object(elf_reader_t &r, uint64_t offset)
{
  if ( offset > static_cast<uint64_t>(INT64_MAX) - r.base )
    return false;
  return linput_seek(r.li, static_cast<int64_t>(r.base + offset), SEEK_SET) >= 0;
}

// Tells how a string table was found. A table named by sh_link replaces one recorded earlier,
// while a table found by its section name only fills a gap.
enum strtab_source_t { by_link, by_name };

// Records s as the string table behind ref. A rejected section leaves ref as it was and gives a
// notice.
void check_strtab_section(elf_reader_t &r, elf_strtab_ref_t &ref, const elf_section_t &s, strtab_source_t how)
{
  // These types (null, symbol table, RELA, dynamic, REL, dynamic symbols) have contents of their
  // own and cannot hold strings. Any other type is accepted, not just SHT_STRTAB (3).
  switch ( s.sh_type )
  {
    case 0:
    case 2:
    case 4:
    case 6:
    case 9:
    case 11: {
      str_t t;
      array_scope_t<char> t_scope(t);
      section_type_text(t, r.ei_osabi(), r.e_machine, s.sh_type);
      r.notice(elf_strtab_bad_type, 0, 0, str_cstr(t));
      return;
    }
    default:
      break;
  }
  if ( s.sh_offset == 0 )
  {
    r.notice(elf_strtab_bad_offset);
    return;
  }
  // The wording depends on the address of ref, so callers have to pass r.dynamic_strings itself
  // and not a copy.
  const char *what = &ref == &r.dynamic_strings ? "dynamic linking " : "";
  if ( ref.present() )
  {
    // The same table is often reached twice, by link and by name; an equal offset is no conflict
    // and gives no notice.
    if ( static_cast<uint64_t>(ref.offset) == s.sh_offset )
      return;
    // In both branches the notice carries the offset that stays in use. If 0x400 is recorded and
    // 0x900 turns up, a link reports 0x900 and switches to it, while a name reports 0x400 and
    // keeps it.
    if ( how == by_link )
    {
      r.notice(elf_strtab_repeated, static_cast<int64_t>(s.sh_offset), 0, what);
      ref.offset = static_cast<int64_t>(s.sh_offset);
      ref.addr = s.sh_addr;
      ref.size = s.sh_size;
    }
    else
    {
      r.notice(elf_strtab_repeated, ref.offset, 0, what);
    }
    return;
  }
  ref.offset = static_cast<int64_t>(s.sh_offset);
  ref.addr = s.sh_addr;
  ref.size = s.sh_size;
}

} // namespace

// Maps a virtual address to an offset within the object, using the first load range that covers
// it. With p_vaddr 0x1000, p_offset 0x200 and p_filesz 0x300, address 0x1234 gives 0x434. Address
// 0x1300 gives -1, as does memory beyond p_filesz that has no bytes in the file.
int64_t translate_address(const elf_reader_t &r, uint64_t addr)
{
  for ( const elf_load_range_t &lr : r.load_ranges )
    if ( lr.p_vaddr <= addr && addr - lr.p_vaddr < lr.p_filesz )
      return static_cast<int64_t>(lr.p_offset + static_cast<uint32_t>(addr - lr.p_vaddr));
  return -1;
}

// Fills r.segments, r.load_ranges and r.pht_dynamic. segments_loaded is set before the entries are
// read, so after a failure midway it is true while the remaining segments still have their default
// values; the return value tells the two cases apart.
bool read_pht(elf_reader_t &r)
{
  if ( r.e_phoff == 0 )
    return false;
  linput_pos_saver_t keep(r.li);
  if ( !seek_object(r, r.e_phoff) )
    return false;
  int64_t pos = linput_tell(r.li);
  int64_t room = linput_size(r.li) - pos;
  uint64_t stride = r.e_phentsize;
  if ( pos < 0 || room < 0 )
  {
    fatal_error("%s is incorrect, maximum possible value is %u%s", "PHT entries", 0u, "");
  }
  // The largest count that fits is reported: with 100 bytes left and a stride of 32 that is 3.
  // Testing stride first also keeps the division below from dividing by zero.
  if ( stride != 0 && static_cast<uint64_t>(r.e_phnum) * stride > static_cast<uint64_t>(room) )
    fatal_error("%s is incorrect, maximum possible value is %u%s", "PHT entries",
                static_cast<unsigned>(static_cast<uint64_t>(room) / stride), "");

  r.segments.assign(r.e_phnum, elf_segment_t());
  r.segments_loaded = true;
  r.load_ranges.clear();
  bool have_dynamic = false;
  elf_segment_t dynamic;
  // The whole table fits in the file (checked above); read it in one go when the stride is
  // the standard one, else entry by entry.
  std::vector<uint8_t> buf(static_cast<size_t>(r.phdr_size));
  for ( uint32_t i = 0; i < r.e_phnum; i++ )
  {
    // The 128-bit sum cannot wrap, so an entry offset beyond 64 bits is caught here instead of
    // turning into a small offset that looks valid.
    unsigned __int128 off = static_cast<unsigned __int128>(i) * stride + r.e_phoff;
    if ( off > UINT64_MAX || !seek_object(r, static_cast<uint64_t>(off)) )
      return false;
    if ( !read_block(r, buf.data(), buf.size()) )
      return false;
    elf_segment_t &g = r.segments[i];
    decode_segment(r, buf.data(), g);
    // PT_LOAD (1). The ranges stay in table order, and translate_address takes the first match.
    if ( g.p_type == 1 )
      r.load_ranges.push_back({g.p_offset, g.p_filesz, g.p_vaddr});
    // PT_DYNAMIC (2). If there are several, the last one counts.
    if ( g.p_type == 2 )
    {
      have_dynamic = true;
      dynamic = g;
    }
  }
  // This waits until the loop is over because translate_address needs all load ranges, and the
  // dynamic entry may stand before the load entry that covers it.
  if ( have_dynamic )
  {
    r.pht_dynamic.addr = dynamic.p_vaddr;
    r.pht_dynamic.size = std::max(dynamic.p_filesz, dynamic.p_memsz);
    r.pht_dynamic.section = -1;
    // The offset is derived from the address and not taken from p_offset, so it is -1 when no load
    // range covers the dynamic segment.
    r.pht_dynamic.offset = translate_address(r, dynamic.p_vaddr);
  }
  return true;
}

// Reads one header at the current position, so the caller has to seek first. The bytes are
// collected in buf and decode_section then applies the byte order.
bool read_section_header(elf_reader_t &r, elf_section_t &out)
{
  // 64 bytes is the largest header: four fields of 4 bytes and six of 8.
  uint8_t buf[64];
  out = elf_section_t();
  // Field by field, so that a short read reports the field that failed.
  int widths[10] = {4, 4, r.word_size, r.addr_size, r.offset_size, r.word_size, 4, 4, r.word_size, r.word_size};
  size_t at = 0;
  for ( int w : widths )
  {
    if ( read_field(r, buf + at, w, false) != 0 )
      return false;
    at += static_cast<size_t>(w);
  }
  decode_section(r, buf, out);
  return true;
}

// Reads the header in front of compressed section data from the current position and leaves the
// position just behind it. The 64-bit form has a reserved word after ch_type and takes 24 bytes;
// the 32-bit form takes 12.
bool read_chdr(elf_reader_t &r, elf_chdr_t &out)
{
  out = elf_chdr_t();
  uint64_t v = 0;
  if ( read_field(r, &out.ch_type, 4, true) != 0 )
    return false;
  if ( r.layout64 && read_field(r, &out.ch_reserved, 4, true) != 0 )
    return false;
  if ( read_field(r, &v, r.word_size, true) != 0 )
    return false;
  out.ch_size = v;
  // Cleared again because a 4-byte read need not overwrite all of v, and parts of ch_size could
  // remain in it.
  v = 0;
  if ( read_field(r, &v, r.word_size, true) != 0 )
    return false;
  out.ch_addralign = v;
  return true;
}

// The steps depend on each other: headers are read first, then symbol tables and their strings are
// taken from sh_link, then the section name table is set, and only then are sections picked by
// name. Index 0 is skipped when roles are given out, as ELF reserves that entry.
bool load_sections(elf_reader_t &r)
{
  if ( r.e_shoff == 0 )
    return false;
  linput_pos_saver_t keep(r.li);
  if ( !seek_object(r, r.e_shoff) )
    return false;
  elf_sections_t &S = r.sections;
  uint32_t count = r.real_shnum;
  S.list.assign(count, elf_section_t());
  S.sections_loaded = true;

  // Read the table in blocks: the header check made sure it lies inside the file.
  const uint64_t stride = r.e_shentsize;
  const uint32_t per_block = 1024;
  std::vector<uint8_t> buf;
  for ( uint32_t i = 0; i < count; i += per_block )
  {
    // The last block may be smaller: 2500 headers are read as 1024, 1024 and 452.
    uint32_t n = std::min(per_block, count - i);
    unsigned __int128 off = static_cast<unsigned __int128>(i) * stride + r.e_shoff;
    if ( off > UINT64_MAX || !seek_object(r, static_cast<uint64_t>(off)) )
      return false;
    // Headers that follow each other without gaps are read as one block. With a different stride
    // there is other data between them, so each header needs its own seek.
    if ( stride == static_cast<uint64_t>(r.shdr_size) || stride == 0 )
    {
      buf.resize(static_cast<size_t>(n) * r.shdr_size);
      if ( !read_block(r, buf.data(), buf.size()) )
        return false;
      for ( uint32_t k = 0; k < n; k++ )
        decode_section(r, buf.data() + static_cast<size_t>(k) * r.shdr_size, S.list[i + k]);
    }
    else
    {
      for ( uint32_t k = 0; k < n; k++ )
      {
        unsigned __int128 o = static_cast<unsigned __int128>(i + k) * stride + r.e_shoff;
        if ( o > UINT64_MAX || !seek_object(r, static_cast<uint64_t>(o)) )
          return false;
        if ( !read_section_header(r, S.list[i + k]) )
          return false;
      }
    }
  }

  for ( uint32_t i = 1; i < count; i++ )
  {
    const elf_section_t &s = S.list[i];
    // An empty section gets no role, so it cannot displace one that has contents.
    if ( s.sh_size == 0 )
      continue;
    switch ( s.sh_type )
    {
      // SHT_SYMTAB. A later table replaces an earlier one in the role, and its linked strings
      // replace the earlier strings if check_strtab_section accepts them.
      case 2:
        S.roles[role_symtab] = i;
        if ( s.sh_link < count )
          check_strtab_section(r, r.symbol_strings, S.list[s.sh_link], by_link);
        else
          r.notice(elf_symtab_bad_link, s.sh_link);
        break;
      case 11:
        S.roles[role_dynsym] = i;
        if ( s.sh_link < count )
          check_strtab_section(r, r.dynamic_strings, S.list[s.sh_link], by_link);
        else
          r.notice(elf_dynsym_bad_link, s.sh_link);
        break;
      case 6:
        if ( s.sh_link < count )
        {
          // The link of SHT_DYNAMIC should name a string table. One that names the dynamic symbols
          // (11) is passed over silently, where check_strtab_section would give a notice about the
          // type.
          if ( S.list[s.sh_link].sh_type != 11 )
            check_strtab_section(r, r.dynamic_strings, S.list[s.sh_link], by_link);
        }
        else
        {
          r.notice(elf_dynamic_bad_link, s.sh_link);
        }
        break;
      default:
        break;
    }
  }

  // Without a usable index section_names is not set here, and the name lookups below then have no
  // table to read from.
  if ( r.real_shstrndx != 0 && r.real_shstrndx < count )
  {
    const elf_section_t &n = S.list[r.real_shstrndx];
    S.section_names.offset = static_cast<int64_t>(n.sh_offset);
    S.section_names.addr = n.sh_addr;
    S.section_names.size = n.sh_size;
  }

  str_t name;
  array_scope_t<char> name_scope(name);
  for ( uint32_t i = 1; i < count; i++ )
  {
    const elf_section_t &s = S.list[i];
    if ( s.sh_size == 0 )
      continue;
    switch ( s.sh_type )
    {
      case 1:
      case 3: {
        const char *nm;
        // A failed lookup can leave a message such as "bad offset" in nm. It is replaced by an
        // empty string, which matches none of the names below.
        if ( !section_name_text(S, &s, name, &nm) )
          nm = "";
        if ( s.sh_type == 1 )
        {
          if ( strcmp(nm, ".interp") == 0 )
            S.roles[role_interp] = i;
          else if ( strcmp(nm, ".eh_frame") == 0 )
            S.roles[role_eh_frame] = i;
        }
        else if ( strcmp(nm, ".strtab") == 0 )
        {
          // This runs after the pass over the links, so a table found there has priority over the
          // one named .strtab.
          check_strtab_section(r, r.symbol_strings, s, by_name);
        }
        else if ( strcmp(nm, ".dynstr") == 0 )
        {
          check_strtab_section(r, r.dynamic_strings, s, by_name);
        }
        break;
      }
      case 0x70000001: // SHT_X86_64_UNWIND: the type clang and lld give .eh_frame on x86-64
        // The type lies in the range each processor defines for itself; on ARM the same number
        // marks an unwind index. Hence the test for e_machine 62 (x86-64) before the name is
        // looked at.
        if ( const char *nm; r.e_machine == 62 && section_name_text(S, &s, name, &nm) && strcmp(nm, ".eh_frame") == 0 )
          S.roles[role_eh_frame] = i;
        break;
      case 18:
        // SHT_SYMTAB_SHNDX (18) names its symbol table in sh_link, so the symbol table roles have
        // to be set already. A link of 0 names no section and must not match a role that is 0.
        if ( s.sh_link != 0 )
        {
          if ( s.sh_link == S.roles[role_symtab] )
            S.roles[role_symtab_shndx] = i;
          else if ( s.sh_link == S.roles[role_dynsym] )
            S.roles[role_dynsym_shndx] = i;
        }
        break;
      case 0x6FFFFFFD:
        S.roles[role_verdef] = i;
        break;
      case 0x6FFFFFFE:
        S.roles[role_verneed] = i;
        break;
      case 0x6FFFFFFF:
        S.roles[role_versym] = i;
        break;
      default:
        break;
    }
  }
  return true;
}

// Reads up to the terminating zero with no limit from a table. On failure out holds or ends with a
// message instead of a plain name, so callers that need the real text must test the result.
bool read_string_at(elf_reader_t &r, str_t &out, uint64_t offset)
{
  linput_pos_saver_t keep(r.li);
  if ( !seek_object(r, offset) )
  {
    str_sprintf(out, "bad offset %08x", static_cast<unsigned>(offset));
    return false;
  }
  str_from_cstr(out, "");
  char chunk[100];
  for ( ;; )
  {
    ssize_t got = linput_read(r.li, chunk, sizeof(chunk));
    if ( got < 0 )
    {
      str_cat_sprintf(out, "%s", "{truncated name}");
      return false;
    }
    const void *nul = memchr(chunk, 0, static_cast<size_t>(got));
    size_t take =
        nul != nullptr ? static_cast<size_t>(static_cast<const char *>(nul) - chunk) : static_cast<size_t>(got);
    if ( take > 0 )
      str_append(out, chunk, take);
    // A chunk that is not full means the end of the file; the text read so far is then accepted as
    // the string. A string of 150 characters takes two rounds, of 100 and 50.
    if ( nul != nullptr || got < static_cast<ssize_t>(sizeof(chunk)) )
      return true;
  }
}

namespace {
// Like read_string_at, but a string never runs past the end of its table.
bool read_string_bounded(elf_reader_t &r, str_t &out, uint64_t offset, uint64_t limit)
{
  // A file held in memory: the same text and the same end-of-file code as the reads below
  // (which go by chunks of 256 bytes), without them.
  size_t avail;
  // The limit is tested first so that the sum passed to linput_peek cannot overflow. avail is used
  // only when a pointer came back.
  const uint8_t *at = offset <= static_cast<uint64_t>(INT64_MAX) - r.base
                          ? linput_peek(r.li, static_cast<int64_t>(r.base + offset), &avail)
                          : nullptr;
  if ( at != nullptr && limit != 0 )
  {
    size_t span = static_cast<size_t>(std::min<uint64_t>(limit, avail));
    const void *nul = memchr(at, 0, span);
    size_t take = nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t *>(nul) - at) : span;
    // Works out how far the chunked reads would have gone: to the end of the 256-byte chunk that
    // holds the zero, but not past limit. A zero at 300 gives 512, or 400 if limit is 400. With
    // only 350 bytes available the error code is set, even though the string itself is complete.
    uint64_t read_to = nul != nullptr ? std::min<uint64_t>(take / 256 * 256 + 256, limit) : limit;
    if ( read_to > avail )
      set_error_code(3);
    str_from_cstr(out, "");
    if ( take > 0 )
      str_append(out, at, take);
    return true;
  }
  linput_pos_saver_t keep(r.li);
  if ( !seek_object(r, offset) )
  {
    str_sprintf(out, "bad offset %08x", static_cast<unsigned>(offset));
    return false;
  }
  str_from_cstr(out, "");
  char chunk[256];
  uint64_t left = limit;
  // When limit is used up without a zero, the text so far is returned as a success; the end of the
  // table ends the string.
  while ( left > 0 )
  {
    size_t want = static_cast<size_t>(std::min<uint64_t>(left, sizeof(chunk)));
    ssize_t got = linput_read(r.li, chunk, want);
    if ( got < 0 )
    {
      str_cat_sprintf(out, "%s", "{truncated name}");
      return false;
    }
    const void *nul = memchr(chunk, 0, static_cast<size_t>(got));
    size_t take =
        nul != nullptr ? static_cast<size_t>(static_cast<const char *>(nul) - chunk) : static_cast<size_t>(got);
    if ( take > 0 )
      str_append(out, chunk, take);
    if ( nul != nullptr || static_cast<size_t>(got) < want )
      return true;
    left -= static_cast<uint64_t>(got);
  }
  return true;
}
} // namespace

// On failure out receives a text to show in place of the string. For a table at 0x500 of size
// 0x40, index 0x10 reads from 0x510 and at most 0x30 bytes; index 0x40 is already outside.
bool strtab_string(elf_reader_t &r, str_t &out, const elf_strtab_ref_t &tab, uint64_t index)
{
  if ( !tab.present() )
  {
    str_from_cstr(out, "{no string table}");
    return false;
  }
  uint64_t off = static_cast<uint64_t>(tab.offset) + index;
  if ( index >= tab.size )
  {
    str_sprintf(out, "bad offset %08x", static_cast<unsigned>(off));
    return false;
  }
  return read_string_bounded(r, out, off, tab.size - index);
}

// Returns 0 on failure too, so a caller cannot tell a failed read from a stored 0.
uint32_t read_u32_at(elf_reader_t &r, uint64_t offset)
{
  linput_pos_saver_t keep(r.li);
  uint32_t v = 0;
  if ( !seek_object(r, offset) || linput_read_endian(r.li, &v, 4, r.big_endian) != 0 )
    return 0;
  return v;
}

// The mark is the last 8 bytes of the object: a 4-byte value followed by the tag "PRE ". In an
// object of 100 bytes the value is at 92 and the tag at 96. *out is written only on success.
bool read_android_prelink_base(elf_reader_t &r, uint32_t *out)
{
  linput_pos_saver_t keep(r.li);
  int64_t size = r.end - static_cast<int64_t>(r.base);
  if ( size < 8 )
    return false;
  char tag[4];
  if ( !seek_object(r, static_cast<uint64_t>(size - 4)) || linput_read(r.li, tag, 4) != 4 ||
       memcmp(tag, "PRE ", 4) != 0 )
    return false;
  uint32_t v = 0;
  if ( !seek_object(r, static_cast<uint64_t>(size - 8)) || read_field(r, &v, 4, true) != 0 )
    return false;
  *out = v;
  return true;
}

// Lowers *count to what fits between start and end, and gives a notice if it had to. A start of -1
// stands for the current position and an end of -1 for the end of the input; any other negative
// start means that nothing fits.
void check_entry_count(elf_reader_t &r, uint64_t *count, uint64_t elsize, const char *item_name, int64_t start,
                       int64_t end)
{
  linput_t *li = r.li;
  if ( start == -1 )
    start = linput_tell(li);
  if ( end == -1 )
    end = linput_size(li);
  uint64_t old = *count, fixed;
  if ( start < 0 || end - start < 0 )
  {
    fixed = 0;
  }
  else
  {
    uint64_t room = static_cast<uint64_t>(end - start);
    if ( elsize == 0 )
      return;
    // Count and element size can both come from the file, and their product may exceed 64 bits.
    // With 64 bytes of room, 10 entries of 24 bytes need 240, so the count drops to 2.
    unsigned __int128 need = static_cast<unsigned __int128>(old) * elsize;
    if ( need <= room )
      return;
    fixed = room / elsize;
  }
  // Reached with equal values only when the count was 0 already, which needs no notice.
  if ( fixed == old )
    return;
  *count = fixed;
  r.notice(elf_bad_entry_count, static_cast<int64_t>(old), static_cast<int64_t>(fixed), item_name);
}

// An entry size of 0 is taken as 1, which avoids a division by zero and makes the count a number
// of bytes. A partial entry at the end is dropped: 100 bytes with entries of 24 give 4.
void section_entry_count(elf_reader_t &r, uint64_t *count, uint64_t *entsize, const elf_section_t &s,
                         const char *item_name)
{
  *entsize = s.sh_entsize != 0 ? s.sh_entsize : 1;
  *count = s.sh_size / *entsize;
  // -2 marks an offset that does not fit; -1 would make check_entry_count use the current
  // position.
  int64_t start = s.sh_offset > static_cast<uint64_t>(INT64_MAX) ? -2 : static_cast<int64_t>(s.sh_offset);
  check_entry_count(r, count, *entsize, item_name, start, -1);
}

// Roles run from 1 to role_max; anything else is an error in the calling code, not in the file.
uint32_t section_by_role(const elf_sections_t &s, int role)
{
  if ( role < 1 || role > role_max )
    interr(20054);
  return s.roles[role];
}

// The pointer leads into s.list and is valid only until the list is filled anew. An index from the
// file may be too large and gives nullptr.
const elf_section_t *section_at(const elf_sections_t &s, uint64_t index)
{
  if ( !s.sections_loaded )
    interr(20099);
  return index < s.list.size() ? &s.list[index] : nullptr;
}

// Returns the first match in table order. An unreadable name counts as empty, so a null or empty
// name finds the first section of the type whose name is empty or cannot be read.
const elf_section_t *find_section(const elf_sections_t &s, uint32_t sh_type, const char *name)
{
  if ( !s.sections_loaded )
    interr(20099);
  if ( name == nullptr )
    name = "";
  str_t t;
  array_scope_t<char> t_scope(t);
  const elf_section_t *found = nullptr;
  for ( const elf_section_t &sec : s.list )
  {
    if ( sec.sh_type != sh_type )
      continue;
    const char *text;
    if ( !section_name_text(s, &sec, t, &text) )
      text = "";
    if ( strcmp(text, name) == 0 )
    {
      found = &sec;
      break;
    }
  }
  return found;
}

const elf_section_t *find_reloc_section_for(const elf_sections_t &s, uint32_t index, bool *is_rela)
{
  if ( !s.sections_loaded )
    interr(20099);
  if ( is_rela != nullptr )
    *is_rela = false;
  // Relocation sections that belong to no single section, as is usual for dynamic ones, have
  // sh_info 0, so a search for 0 would match them by mistake.
  if ( index == 0 )
    interr(20056);
  for ( const elf_section_t &sec : s.list )
  {
    // SHT_REL (9) or SHT_RELA (4); sh_info holds the index of the section that the relocations
    // apply to.
    if ( (sec.sh_type == 9 || sec.sh_type == 4) && sec.sh_info == index )
    {
      if ( is_rela != nullptr )
        *is_rela = sec.sh_type == 4;
      return &sec;
    }
  }
  return nullptr;
}

// Without a section or a name table out is left untouched. If the lookup itself fails, out holds
// the message from strtab_string.
bool section_name(const elf_sections_t &s, str_t &out, const elf_section_t *sec)
{
  if ( sec == nullptr || !s.section_names.present() )
    return false;
  return strtab_string(*s.reader, out, s.section_names, sec->sh_name);
}

// Avoids a copy when it can: *text points either into the input held in memory or into scratch.
// Callers must therefore finish with it before they use scratch again.
bool section_name_text(const elf_sections_t &s, const elf_section_t *sec, str_t &scratch, const char **text)
{
  *text = "";
  if ( sec == nullptr || !s.section_names.present() )
    return false;
  const elf_strtab_ref_t &tab = s.section_names;
  const elf_reader_t &r = *s.reader;
  const uint64_t index = sec->sh_name, off = static_cast<uint64_t>(tab.offset) + index;
  size_t avail;
  const uint8_t *at = index < tab.size && off <= static_cast<uint64_t>(INT64_MAX) - r.base
                          ? linput_peek(r.li, static_cast<int64_t>(r.base + off), &avail)
                          : nullptr;
  if ( at != nullptr )
  {
    // the conditions under which read_string_bounded copies the same text and reports nothing
    const uint64_t limit = tab.size - index;
    const void *nul = memchr(at, 0, static_cast<size_t>(std::min<uint64_t>(limit, avail)));
    if ( nul != nullptr )
    {
      size_t take = static_cast<size_t>(static_cast<const uint8_t *>(nul) - at);
      // Near the end of the input the slower path is taken on purpose, because it also sets the
      // error code. With the zero at 10, a limit of 1000 and 100 bytes available, 256 exceeds 100
      // and the name is copied.
      if ( std::min<uint64_t>(take / 256 * 256 + 256, limit) <= avail )
      {
        *text = reinterpret_cast<const char *>(at);
        return true;
      }
    }
  }
  str_from_cstr(scratch, "");
  bool ok = section_name(s, scratch, sec);
  *text = str_cstr(scratch);
  return ok;
}

bool linked_section_name(const elf_sections_t &s, str_t &out, uint64_t index)
{
  if ( !s.sections_loaded )
    interr(20099);
  if ( index >= s.list.size() )
    return false;
  return section_name(s, out, &s.list[index]);
}

// Cuts sh_size at the end of the object and at the start of the next section in the table. With
// offset 0x100, size 0x80 and the next section at 0x140 the result is 0x40. Pass the record from
// s.list itself, since a copy has no neighbour and loses the second limit.
uint64_t section_size_in_file(const elf_sections_t &s, const elf_section_t &sec)
{
  const elf_reader_t &r = *s.reader;
  // r.end is a position in the input while sh_offset counts from r.base, so the base is taken off
  // before they are compared.
  uint64_t bound = r.end > static_cast<int64_t>(r.base) ? static_cast<uint64_t>(r.end) - r.base : 0;
  // A record that is not one of the table's (built from the dynamic section) has no next.
  const elf_section_t *first = s.list.data(), *last = first + s.list.size();
  // std::less gives a defined order even for pointers into different objects, which a plain < does
  // not. The empty test must come first because of last - 1, and the last record is left out as it
  // has no successor.
  if ( !s.list.empty() && !std::less<const elf_section_t *>()(&sec, first) &&
       std::less<const elf_section_t *>()(&sec, last - 1) )
  {
    uint64_t next = (&sec)[1].sh_offset;
    // Sections need not be sorted by offset; a successor that starts before this one says nothing
    // about its end.
    if ( next < bound && next >= sec.sh_offset )
      bound = next;
  }
  // Also keeps the subtraction below from wrapping around.
  if ( sec.sh_offset >= bound )
    return 0;
  return std::min(sec.sh_size, bound - sec.sh_offset);
}

uint64_t section_data_size(const elf_sections_t &s, const elf_section_t &sec)
{
  // SHT_NOBITS (8), such as .bss, has a size in memory but no bytes in the file.
  return sec.sh_type == 8 ? 0 : section_size_in_file(s, sec);
}

void read_section_contents(const elf_sections_t &s, bytevec_t &out, const elf_section_t &sec)
{
  elf_reader_t &r = *s.reader;
  str_t name, item;
  array_scope_t<char> name_scope(name), item_scope(item);
  // The name serves only the notice about the size, so a failed lookup is not tested; its message
  // then appears in place of the name.
  if ( s.section_names.present() )
    strtab_string(r, name, s.section_names, sec.sh_name);
  else
    str_from_cstr(name, "?");
  str_sprintf(item, "Size of %s", str_cstr(name));
  uint64_t n = sec.sh_size;
  int64_t start = sec.sh_offset > static_cast<uint64_t>(INT64_MAX) ? -2 : static_cast<int64_t>(sec.sh_offset);
  // The size is cut down before the buffer is made, so a broken header cannot ask for more memory
  // than the input has bytes.
  check_entry_count(r, &n, 1, str_cstr(item), start, -1);
  bytevec_resize(out, static_cast<size_t>(n));
  // Cleared first so that after a failed seek or a short read the rest of out is zeros. out keeps
  // its full size in both cases, and only the short read gives a warning.
  if ( n != 0 )
    memset(out.data, 0, static_cast<size_t>(n));
  if ( n == 0 || !seek_object(r, sec.sh_offset) )
    return;
  ssize_t got = linput_read(r.li, out.data, static_cast<size_t>(n));
  if ( got < 0 || static_cast<uint64_t>(got) != n )
  {
    elf_warning_args_t a;
    a.a[0] = static_cast<int64_t>(n);
    a.a[1] = -1;
    a.a[2] = linput_tell(r.li);
    r.warning_cb(r, elf_read_error, a);
  }
}
