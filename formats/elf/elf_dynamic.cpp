// ELF reader: dynamic entries and their categories, Android packed relocations, small
// relocation helpers.
#include "elf_reader.hpp"
#include <algorithm>
#include <cstring>

namespace {

// Reads an ELF file's dynamic section, sorts its entries by tag into categories of address,
// offset, size and entry size, and presents single categories as section headers. Entry sizes must
// be set before a category is turned into a section, which classify_dynamic does first. Beside
// this stands a streaming decoder for APS2 packed relocations, which refills a byte window from
// the file and keeps its running offset, info and addend in the decoder object, so that a batch
// may end in the middle of a group.
constexpr size_t aps2_window = 64 * 1024;

// Bits of a group's flags. A grouped bit means the field stands once in the group header; without
// it each entry carries its own.
enum : uint32_t {
  aps2_grouped_by_info = 1,
  aps2_grouped_by_offset_delta = 2,
  aps2_grouped_by_addend = 4,
  aps2_group_has_addend = 8,
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Android packed relocations

bool aps2_decoder_t::read_byte(uint8_t *b)
{
  if ( cursor == end )
  {
    if ( li == nullptr || left == 0 )
      return false;
    size_t n = static_cast<size_t>(std::min<uint64_t>(left, aps2_window));
    window.resize(n);
    linput_pos_saver_t keep(li);
    if ( linput_seek(li, next_pos, SEEK_SET) < 0 )
      return false;
    // A short read is accepted: next_pos and left move by got, not by n, so the next refill
    // continues at the right byte.
    ssize_t got = linput_read(li, window.data(), n);
    if ( got <= 0 )
      return false;
    next_pos += got;
    left -= static_cast<uint64_t>(got);
    cursor = window.data();
    end = cursor + got;
  }
  *b = *cursor++;
  return true;
}

// Reads a signed LEB128 number, seven bits per byte, lowest first. The bytes 80 7F give 0x3F80
// with shift 14; bit 0x40 of the last byte then fills everything above, which makes -128. On
// failure *v is left alone.
bool aps2_decoder_t::read_sleb(int64_t *v)
{
  uint64_t result = 0;
  unsigned shift = 0;
  uint8_t b;
  do
  {
    // At most ten bytes are taken: shift is 63 at the tenth and 70 after it, so an eleventh is
    // refused before an undefined shift.
    if ( shift >= 64 || !read_byte(&b) )
      return false;
    result |= static_cast<uint64_t>(b & 0x7F) << shift;
    shift += 7;
  } while ( b & 0x80 );
  if ( shift < 64 && (b & 0x40) )
    result |= ~uint64_t(0) << shift;
  *v = static_cast<int64_t>(result);
  return true;
}

// Decodes the next want entries from the state the previous call left in d. out gets want entries
// in any case; after a failed read d.ok stays false and the entries not reached keep their default
// values.
void decode_aps2_groups(aps2_decoder_t &d, std::vector<elf_rela_t> &out, uint64_t want)
{
  out.assign(static_cast<size_t>(want), elf_rela_t());
  if ( !d.started )
  {
    // The initial offset is read once per stream and is a base, not an entry: with 0x1000 and a
    // group delta of 8 the first entry is at 0x1008.
    d.started = true;
    int64_t initial;
    if ( !d.read_sleb(&initial) )
      d.ok = false;
    else
      d.offset = static_cast<uint64_t>(initial);
    d.info = 0;
    d.addend = 0;
    d.group_left = 0;
  }
  uint64_t j = 0;
  int64_t v;
  while ( d.ok && j < want )
  {
    // A group of size zero or less yields no entries; the next header is read straight after it.
    if ( d.group_left <= 0 )
    {
      int64_t size, flags;
      if ( !d.read_sleb(&size) || !d.read_sleb(&flags) )
      {
        d.ok = false;
        break;
      }
      d.group_flags = static_cast<uint32_t>(flags);
      if ( d.group_flags & aps2_grouped_by_offset_delta )
      {
        if ( !d.read_sleb(&v) )
        {
          d.ok = false;
          break;
        }
        d.group_delta = static_cast<uint64_t>(v);
      }
      if ( d.group_flags & aps2_grouped_by_info )
      {
        if ( !d.read_sleb(&v) )
        {
          d.ok = false;
          break;
        }
        d.info = static_cast<uint64_t>(v);
      }
      // The header's addend is a difference, added once to the running addend; the entries of the
      // group then share the sum.
      if ( (d.group_flags & aps2_grouped_by_addend) && (d.group_flags & aps2_group_has_addend) )
      {
        if ( !d.read_sleb(&v) )
        {
          d.ok = false;
          break;
        }
        d.addend = static_cast<int64_t>(static_cast<uint64_t>(d.addend) + static_cast<uint64_t>(v));
      }
      // A group without addends resets the running value, so differences in a later group count
      // from 0.
      if ( !(d.group_flags & aps2_group_has_addend) )
        d.addend = 0;
      d.group_left = size;
      continue;
    }
    if ( d.group_flags & aps2_grouped_by_offset_delta )
    {
      d.offset += d.group_delta;
    }
    else
    {
      if ( !d.read_sleb(&v) )
      {
        d.ok = false;
        break;
      }
      d.offset += static_cast<uint64_t>(v);
    }
    if ( !(d.group_flags & aps2_grouped_by_info) )
    {
      if ( !d.read_sleb(&v) )
      {
        d.ok = false;
        break;
      }
      d.info = static_cast<uint64_t>(v);
    }
    if ( (d.group_flags & aps2_group_has_addend) && !(d.group_flags & aps2_grouped_by_addend) )
    {
      if ( !d.read_sleb(&v) )
      {
        d.ok = false;
        break;
      }
      d.addend = static_cast<int64_t>(static_cast<uint64_t>(d.addend) + static_cast<uint64_t>(v));
    }
    d.group_left--;
    elf_rela_t &e = out[static_cast<size_t>(j++)];
    e.r_offset = d.offset;
    e.r_info = d.info;
    e.r_addend = d.addend;
  }
}

// Checks the table and leaves the decoder just behind the entry count, where decode_aps2_groups
// expects the initial offset. entry_total is used here as a length in bytes.
bool elf_packed_rela_reader_t::start()
{
  started = true;
  elf_reader_t &r = reader;
  int64_t pos = static_cast<int64_t>(r.base + table_offset);
  if ( table_offset > static_cast<uint64_t>(INT64_MAX) - r.base )
    return false;
  int64_t room = linput_size(r.li) - pos;
  uint64_t avail = room > 0 ? std::min<uint64_t>(entry_total, static_cast<uint64_t>(room)) : 0;
  // A table cut off by the end of the file is reported, but still decoded if more than 8 bytes of
  // it remain.
  if ( avail < entry_total )
  {
    r.notice(elf_packed_short, static_cast<int64_t>(avail), static_cast<int64_t>(entry_total));
    if ( avail <= 8 )
      return false;
  }
  if ( avail < 4 )
    return false;
  dec = aps2_decoder_t();
  dec.li = r.li;
  dec.next_pos = pos;
  dec.left = avail;
  uint8_t method[4];
  for ( uint8_t &b : method )
    if ( !dec.read_byte(&b) )
      return false;
  int64_t n;
  if ( !dec.read_sleb(&n) || n <= 0 || static_cast<uint64_t>(n) >= entry_total )
    return false;
  if ( memcmp(method, "APS2", 4) != 0 )
  {
    reader.notice(elf_packed_method, 0, 0, reinterpret_cast<const char *>(method));
    return false;
  }
  count = static_cast<uint64_t>(n);
  return true;
}

// For a packed table, hands out entries from a decoded batch. The pointer leads into buffer and
// holds until a later call decodes the next batch over it.
bool elf_packed_rela_reader_t::next(const elf_rela_t **out)
{
  if ( !packed )
    return elf_rela_reader_t::next(out);
  if ( !started && !start() )
    failed = true;
  if ( failed )
    return false;
  if ( batch_index < batch_count )
  {
    *out = &buffer[batch_index++];
    return true;
  }
  // handed counts entries decoded, not entries returned, so this test has to come after the
  // current batch is used up.
  if ( handed >= count )
    return false;
  uint64_t n = std::min<uint64_t>(count - handed, elf_batch_limit);
  decode_aps2_groups(dec, buffer, n);
  handed += n;
  batch_count = static_cast<uint32_t>(n);
  batch_index = 1;
  *out = &buffer[0];
  return true;
}

// ---------------------------------------------------------------------------------------------
// Dynamic entries and categories

bool read_dynamic_entries(elf_reader_t &r, std::vector<elf_dyn_t> &out, const elf_dyn_location_t &loc)
{
  if ( loc.size == 0 )
    return false;
  elf_section_t s;
  s.sh_offset = static_cast<uint64_t>(loc.offset);
  s.sh_size = loc.size;
  s.sh_entsize = static_cast<uint64_t>(r.dyn_size);
  uint64_t count, entsize;
  section_entry_count(r, &count, &entsize, s, "Dynamic info size");
  if ( count == 0 )
    return false;
  elf_dyn_reader_t rd(r, static_cast<uint64_t>(loc.offset), count, entsize);
  out.reserve(10);
  const elf_dyn_t *e;
  while ( rd.next(&e) )
  {
    // Entries are appended to what out already holds, and the terminating entry is stored as well.
    out.push_back(*e);
    if ( e->d_tag == 0 )
      break;
  }
  return true;
}

// Presets entry sizes from the reader's own structure sizes; entry-size tags met later in
// classify_dynamic replace them. Calling this before the reader knows its sizes is an internal
// error.
void set_category_entry_sizes(elf_dyn_categories_t &cats, const elf_reader_t &r)
{
  if ( r.sym_size == 0 || r.rel_size == 0 || r.rela_size == 0 )
    interr(20037);
  cats.cat[dyncat_symtab].entsize = static_cast<uint16_t>(r.sym_size);
  cats.cat[dyncat_rel].entsize = static_cast<uint16_t>(r.rel_size);
  cats.cat[dyncat_rela].entsize = static_cast<uint16_t>(r.rela_size);
}

namespace {

struct dyn_tag_role_t {
  uint64_t tag;
  int category;
  char what;
}; // a address, s size, e entsize, c count

// Must stay in ascending tag order, because find_tag_role does a binary search.
const dyn_tag_role_t dyn_tag_roles[] = {
    {2, dyncat_jmprel, 's'},  // DT_PLTRELSZ
    {4, dyncat_hash, 'a'},    // DT_HASH
    {5, dyncat_strtab, 'a'},  // DT_STRTAB
    {6, dyncat_symtab, 'a'},  // DT_SYMTAB
    {7, dyncat_rela, 'a'},    // DT_RELA
    {8, dyncat_rela, 's'},    // DT_RELASZ
    {9, dyncat_rela, 'e'},    // DT_RELAENT
    {10, dyncat_strtab, 's'}, // DT_STRSZ
    {11, dyncat_symtab, 'e'}, // DT_SYMENT
    {17, dyncat_rel, 'a'},    // DT_REL
    {18, dyncat_rel, 's'},    // DT_RELSZ
    {19, dyncat_rel, 'e'},    // DT_RELENT
    {23, dyncat_jmprel, 'a'}, // DT_JMPREL
    {25, dyncat_init_array, 'a'},
    {26, dyncat_fini_array, 'a'},
    {27, dyncat_init_array, 's'},
    {28, dyncat_fini_array, 's'},
    {32, dyncat_preinit_array, 'a'},
    {33, dyncat_preinit_array, 's'},
    {0x6000000F, dyncat_android_rel, 'a'},
    {0x60000010, dyncat_android_rel, 's'},
    {0x60000011, dyncat_android_rela, 'a'},
    {0x60000012, dyncat_android_rela, 's'},
    {0x6FFFFEF5, dyncat_gnu_hash, 'a'},
    {0x6FFFFFF0, dyncat_versym, 'a'},
    {0x6FFFFFFC, dyncat_verdef, 'a'},
    {0x6FFFFFFD, dyncat_verdef, 'c'},
    {0x6FFFFFFE, dyncat_verneed, 'a'},
    {0x6FFFFFFF, dyncat_verneed, 'c'},
};

const dyn_tag_role_t *find_tag_role(uint64_t tag)
{
  // The search yields the first tag not below the wanted one, so equality must be checked: tag 24
  // lands on 25 and gives nullptr.
  auto it = std::lower_bound(std::begin(dyn_tag_roles), std::end(dyn_tag_roles), tag,
                             [](const dyn_tag_role_t &a, uint64_t t) { return a.tag < t; });
  return it != std::end(dyn_tag_roles) && it->tag == tag ? it : nullptr;
}

} // namespace

// Later entries overwrite earlier ones with the same tag. False means the warning callback
// declined to go on, and cats is then filled only in part.
bool classify_dynamic(elf_reader_t &r, elf_dyn_categories_t &cats, const std::vector<elf_dyn_t> &entries)
{
  set_category_entry_sizes(cats, r);
  std::vector<int64_t> offsets;
  const bool android = r.e_machine == 40 || r.e_machine == 183;
  for ( const elf_dyn_t &e : entries )
  {
    if ( e.d_tag == 0 )
      break;
    // DT_PLTGOT, DT_INIT and DT_FINI fill no category, but their offsets help to bound the tables
    // that have no size tag.
    if ( e.d_tag == 3 || e.d_tag == 12 || e.d_tag == 13 )
    {
      offsets.push_back(translate_address(r, e.d_val));
      continue;
    }
    if ( e.d_tag == 20 )
    {
      // DT_PLTREL says whether the DT_JMPREL table holds DT_REL (17) or DT_RELA (7) entries. If
      // the callback accepts another value, category_as_section treats it like 17.
      cats.pltrel = static_cast<uint32_t>(e.d_val);
      if ( e.d_val != 17 && e.d_val != 7 )
      {
        elf_warning_args_t a;
        a.a[0] = static_cast<int64_t>(e.d_val);
        if ( !r.warning_cb(r, elf_bad_pltrel, a) )
          return false;
      }
      continue;
    }
    const dyn_tag_role_t *role = find_tag_role(e.d_tag);
    if ( role == nullptr )
      continue;
    if ( (role->category == dyncat_android_rel || role->category == dyncat_android_rela) && !android )
      continue;
    elf_dyn_category_t &c = cats.cat[role->category];
    switch ( role->what )
    {
      case 'a':
        c.addr = e.d_val;
        c.offset = translate_address(r, e.d_val);
        offsets.push_back(c.offset);
        break;
      case 's':
        c.size = e.d_val;
        break;
      case 'e':
        c.entsize = static_cast<uint16_t>(e.d_val);
        break;
      case 'c':
        c.count = static_cast<uint32_t>(e.d_val);
        break;
      default:
        break;
    }
  }
  // Tables without a size tag reach up to the next table the dynamic section names.
  std::vector<int64_t> sorted;
  for ( int64_t o : offsets )
    if ( o >= 0 )
      sorted.push_back(o);
  std::sort(sorted.begin(), sorted.end());
  const int inferred[] = {dyncat_symtab, dyncat_hash, dyncat_gnu_hash, dyncat_verdef, dyncat_verneed, dyncat_versym};
  for ( int k : inferred )
  {
    elf_dyn_category_t &c = cats.cat[k];
    c.size = 0;
    if ( c.offset <= 0 || sorted.empty() )
      continue;
    // Offsets equal to the table's own are passed over. With offsets 0x200, 0x300 and 0x900 the
    // table at 0x300 gets size 0x600, while one at 0x900 keeps 0. The size is an upper limit and
    // may include padding.
    auto it = std::upper_bound(sorted.begin(), sorted.end(), c.offset);
    if ( it != sorted.end() )
      c.size = static_cast<uint64_t>(*it - c.offset);
  }
  return true;
}

// An absent category gives false and leaves out untouched. A present one that the switch has no
// case for, such as dyncat_strtab or dyncat_hash, is an internal error, so callers must not ask
// for it.
bool category_as_section(const elf_dyn_categories_t &cats, elf_section_t &out, int category)
{
  if ( category < 0 || category >= dyncat_count )
    interr(20101);
  const elf_dyn_category_t &c = cats.cat[category];
  if ( !c.present() )
    return false;
  out = elf_section_t();
  out.sh_addr = c.addr;
  out.sh_offset = static_cast<uint64_t>(c.offset);
  out.sh_size = c.size;
  out.sh_info = c.count;
  switch ( category )
  {
    case dyncat_symtab:
      out.sh_type = 11;
      break;
    case dyncat_rel:
    case dyncat_android_rel:
      out.sh_type = 9;
      break;
    case dyncat_rela:
    case dyncat_android_rela:
      out.sh_type = 4;
      break;
    case dyncat_jmprel:
      out.sh_type = cats.pltrel == 7 ? 4 : 9;
      break;
    case dyncat_verdef:
      out.sh_type = 0x6FFFFFFD;
      break;
    case dyncat_verneed:
      out.sh_type = 0x6FFFFFFE;
      break;
    case dyncat_versym:
      out.sh_type = 0x6FFFFFFF;
      break;
    default:
      interr(20101);
  }
  // Packed tables have no fixed entry size. DT_JMPREL borrows its size from the rel or rela
  // category, since no tag sets its own.
  if ( category == dyncat_android_rel || category == dyncat_android_rela )
    out.sh_entsize = 0;
  else if ( out.sh_type == 11 )
    out.sh_entsize = c.entsize;
  else if ( out.sh_type == 4 )
    out.sh_entsize = cats.cat[dyncat_rela].entsize;
  else
    out.sh_entsize = cats.cat[dyncat_rel].entsize;
  return true;
}

// row must be 0, 1 or 2. The dynamic entry wins over the section header, which is used only when
// the dynamic section names no such table; if both exist with different offsets, a notice is
// given.
bool check_sht_vs_dht(elf_section_t &out, elf_reader_t &r, const elf_dyn_categories_t &cats, int row)
{
  static const struct {
    const char *sht, *dht;
    int role, category;
  } rows[] = {
      {"SHT_GNU_verdef", "DT_VERDEF", role_verdef, dyncat_verdef},
      {"SHT_GNU_verneed", "DT_VERNEED", role_verneed, dyncat_verneed},
      {"SHT_GNU_versym", "DT_VERSYM", role_versym, dyncat_versym},
  };
  const auto &w = rows[row];
  const elf_section_t *sec = nullptr;
  if ( r.sections.sections_loaded )
  {
    uint32_t idx = section_by_role(r.sections, w.role);
    if ( idx != 0 )
      sec = section_at(r.sections, idx);
  }
  if ( cats.cat[w.category].present() )
  {
    if ( sec != nullptr && sec->sh_offset != static_cast<uint64_t>(cats.cat[w.category].offset) )
      r.notice(elf_sht_dht_mismatch, 0, 0, w.sht, w.dht);
    return category_as_section(cats, out, w.category);
  }
  if ( sec == nullptr )
    return false;
  out = *sec;
  return true;
}

void version_table_from_category(elf_section_t &out, int *kind, elf_reader_t &, int, const elf_dyn_categories_t &cats,
                                 int category)
{
  *kind = category_as_section(cats, out, category) ? 2 : 0;
}

void adopt_dt_strtab(elf_reader_t &r, elf_strtab_ref_t &dynamic_strings, const elf_dyn_category_t &strtab)
{
  if ( !strtab.present() )
    return;
  if ( dynamic_strings.present() && dynamic_strings.offset != strtab.offset )
    r.notice(elf_strtab_differs, dynamic_strings.offset, strtab.offset);
  dynamic_strings.offset = strtab.offset;
  dynamic_strings.addr = strtab.addr;
  dynamic_strings.size = strtab.size;
}

// For tags whose value is an offset into the dynamic string table, such as DT_NEEDED (1) or
// DT_SONAME (14), fetches the string. r.dynamic_strings must be set beforehand.
void dyn_string_value(str_t &out, elf_reader_t &r, uint64_t d_tag, uint64_t d_val)
{
  switch ( d_tag )
  {
    case 1:
    case 14:
    case 15:
    case 29:
    case 0x6FFFFEFA:
    case 0x6FFFFEFB:
    case 0x6FFFFEFC:
    case 0x7FFFFFFD:
    case 0x7FFFFFFF:
      strtab_string(r, out, r.dynamic_strings, d_val);
      return;
    default:
      str_from_cstr(out, "");
      return;
  }
}

// In 32-bit files the type is the low byte of r_info, so 0x0507 is symbol 5 with type 7.
uint32_t reloc_type_of(const elf_reader_t &r, uint64_t r_info)
{
  if ( !r.layout64 )
    return static_cast<uint32_t>(r_info & 0xFF);
  // Little-endian 64-bit MIPS (machine 8) stores the symbol word first and the type as the very
  // last byte. Read as one number, symbol 5 with type 0x12 is 0x1200000000000005; the upper half
  // 0x12000000 swaps to 0x12.
  if ( r.e_machine == 8 && !r.big_endian )
    return swap32(static_cast<uint32_t>(r_info >> 32));
  return static_cast<uint32_t>(r_info);
}
