// The PE image view: header reader, section map and RVA translation.
#include "pe_image.hpp"
#include <algorithm>
#include <cstring>
#include <memory>
#include <cstdio>
#include "dos_header.hpp"
#include "support/support.hpp"
#include "formats/coff/coff_machines.hpp"

namespace {

// Clearing the lowest set bit leaves zero for a power of two. Zero itself also passes.
bool is_power_of_two(uint32_t v) { return (v & (v - 1)) == 0; }

} // namespace

// Loops because one linput_read may deliver less than asked. End of file and a read error both end
// the loop, so callers compare the answer with count to detect a short read.
size_t pe_read_some(linput_t *li, void *buf, size_t count)
{
  size_t got = 0;
  while ( got < count )
  {
    ssize_t n = linput_read(li, static_cast<uint8_t *>(buf) + got, count - got);
    if ( n <= 0 )
      break;
    got += size_t(n);
  }
  return got;
}

size_t pe_read_at(linput_t *li, uint64_t off, void *buf, size_t count)
{
  if ( linput_seek(li, int64_t(off), SEEK_SET) != int64_t(off) )
    return 0;
  return pe_read_some(li, buf, count);
}

// Adding align - 1 before the division carries any remainder into the next multiple: 0x1234 with
// align 0x200 becomes 0x1433, and then 0x1400.
uint64_t pe_round_up(uint64_t v, uint64_t align)
{
  if ( align == 0 )
    return v;
  return (v + align - 1) / align * align;
}

pe_image_t::~pe_image_t() { array_free(section_map); }

// Reads from the raw copy of the headers, because nt_headers has no room for the wide fields. An
// offset whose eight bytes would not fit answers 0.
uint64_t pe_image_t::raw_u64(size_t off) const
{
  uint64_t v = 0;
  if ( off + 8 <= sizeof(raw_nt_headers) )
    std::memcpy(&v, raw_nt_headers + off, 8);
  return v;
}

// Tries the terse header first, then follows the DOS header to the NT headers, or takes them at
// offset 0 when there is no DOS magic. An unknown optional-header magic answers false only at the
// end, with the headers, notes and image_base already filled in; the earlier false returns leave
// them incomplete.
bool pe_image_t::read_pe_header(linput_t *li, bool fix_directories)
{
  header_notes = pe_header_notes_t();
  std::memset(dos_header, 0, sizeof(dos_header));
  std::memset(&nt_headers, 0, sizeof(nt_headers));
  image_base = 0;
  nt_offset = 0;
  if ( linput_seek(li, 0, SEEK_SET) != 0 )
    return false;
  if ( pe_read_some(li, dos_header, sizeof(dos_header_t)) != sizeof(dos_header_t) )
    return false;

  if ( dos_header[0] == 'V' && dos_header[1] == 'Z' )
  {
    // A terse image: its 40-byte header stands at the start and is viewed as PE headers.
    if ( linput_seek(li, 0, SEEK_SET) != 0 || pe_read_some(li, dos_header, sizeof(te_header_t)) != sizeof(te_header_t) )
      return false;
    std::memset(raw_nt_headers, 0, sizeof(raw_nt_headers));
    const te_header_t &te = te_header();
    nt_headers.signature = te_sig_vz;
    nt_headers.file.machine = te.machine;
    nt_headers.file.number_of_sections = te.number_of_sections;
    // The terse header carries no optional-header magic, so the machine decides between the 32-bit
    // and 64-bit forms.
    bool wide = coff_machine_has(te.machine, coff_machine_wide_image);
    nt_headers.magic = wide ? pe_magic64 : pe_magic32;
    nt_headers.address_of_entry_point = te.address_of_entry_point;
    nt_headers.base_of_code = te.base_of_code;
    if ( wide )
    {
      // The split follows the PE32+ layout, low half first: 0x180000000 gives base_of_data
      // 0x80000000 and image_base 1.
      nt_headers.base_of_data = uint32_t(te.image_base);
      nt_headers.image_base = uint32_t(te.image_base >> 32);
      image_base = te.image_base;
    }
    else
    {
      nt_headers.image_base = uint32_t(te.image_base);
      image_base = nt_headers.image_base;
    }
    // With alignment 1 the rounding in build_section_map leaves section sizes and ends exact.
    nt_headers.section_alignment = 1;
    nt_headers.file_alignment = 1;
    // Gives the file position of base_of_code once the stripped bytes are replaced by the 40-byte
    // header: 0x260 - 0x1B8 + 0x28 = 0xD0. build_section_map shifts section offsets by the same
    // difference.
    nt_headers.size_of_headers = te.base_of_code - te.stripped_size + uint32_t(sizeof(te_header_t));
    nt_headers.subsystem = te.subsystem;
    nt_headers.dirs[pe_dir_basereloc] = te.basereloc;
    nt_headers.dirs[pe_dir_debug] = te.debug;
    return true;
  }

  if ( is_dos_magic(dos_header) )
  {
    uint8_t b[4];
    if ( linput_seek(li, dos_new_header_offset_pos, SEEK_SET) != dos_new_header_offset_pos ||
         pe_read_some(li, b, 4) != 4 )
      return false;
    nt_offset = load_host32(b);
  }

  // Cleared first, so that fields past the end of a short file read as zero.
  std::memset(raw_nt_headers, 0, sizeof(raw_nt_headers));
  if ( linput_seek(li, int64_t(nt_offset), SEEK_SET) != int64_t(nt_offset) )
    return false;
  size_t got = pe_read_some(li, raw_nt_headers, sizeof(raw_nt_headers));
  // The subsystem field starts at offset 92, so 93 bytes reach its first byte. Headers that end
  // later than that are accepted.
  if ( got < 93 )
    return false;
  uint32_t sig = load_host32(raw_nt_headers);
  if ( sig != pe_sig_pe && sig != pe_sig_bpe && sig != pe_sig_pl )
    return false;

  uint16_t magic = load_host16(raw_nt_headers + 24);
  bool standard = true;
  size_t full = pe_nt_headers32_size;
  if ( magic == pe_magic64 )
  {
    full = pe_nt_headers64_size;
    // Everything up to DllCharacteristics keeps its place; the 64-bit image base fills the
    // BaseOfData and ImageBase words.
    std::memcpy(&nt_headers, raw_nt_headers, 24 + 72);
    nt_headers.size_of_stack_reserve = uint32_t(raw_u64(pe64_stack_reserve_off));
    nt_headers.size_of_stack_commit = uint32_t(raw_u64(pe64_stack_commit_off));
    nt_headers.size_of_heap_reserve = uint32_t(raw_u64(pe64_heap_reserve_off));
    nt_headers.size_of_heap_commit = uint32_t(raw_u64(pe64_heap_commit_off));
    nt_headers.loader_flags = load_host32(raw_nt_headers + pe64_loader_flags_off);
    nt_headers.number_of_rva_and_sizes = load_host32(raw_nt_headers + pe64_loader_flags_off + 4);
    std::memcpy(nt_headers.dirs, raw_nt_headers + pe64_loader_flags_off + 8, sizeof(nt_headers.dirs));
  }
  else
  {
    // A magic of 0 is taken as PE32 without a note. Any other unknown value is also read in the
    // PE32 layout, but is noted and turns the answer false.
    if ( magic != pe_magic32 && magic != pe_magic_rom && magic != 0 )
    {
      standard = false;
      header_notes.nonstandard_magic = true;
      header_notes.magic = magic;
    }
    std::memcpy(&nt_headers, raw_nt_headers, sizeof(nt_headers));
  }

  {
    uint32_t sa = nt_headers.section_alignment, fa = nt_headers.file_alignment;
    header_notes.section_alignment = sa;
    header_notes.file_alignment = fa;
    header_notes.image_size = nt_headers.size_of_image;
    // These findings are only recorded; they do not change the answer. Section alignment 0x200
    // with file alignment 0x1000 is noted, the reverse is not.
    header_notes.bad_alignment = !is_efi() && (sa < fa || !is_power_of_two(sa) || !is_power_of_two(fa));
    header_notes.bad_image_size =
        nt_headers.size_of_image > 0x77000000 || nt_headers.size_of_image < nt_headers.size_of_headers;
  }

  if ( fix_directories )
  {
    uint32_t n = nt_headers.number_of_rva_and_sizes;
    // Clears the entries the header does not declare: a count of 10 clears 10 to 15. A count of 0
    // or above 15 clears nothing here.
    if ( n >= 1 && n <= 15 )
      std::memset(&nt_headers.dirs[n], 0, (pe_dir_count - n) * sizeof(pe_data_dir_t));
    // An optional header that ends inside the directory array leaves the rest to the section table.
    size_t end = size_t(nt_headers.file.size_of_optional_header) + 24;
    if ( std::max<size_t>(end, 128) < full && end >= full - 128 )
    {
      header_notes.directories_covered = true;
      // Rounds up so that a partly covered entry is cleared too. For PE32, an optional header of
      // 208 bytes ends at 232, and (248 - 232 + 7) / 8 = 2 clears entries 14 and 15.
      size_t lost = (full - end + 7) / 8;
      std::memset(&nt_headers.dirs[pe_dir_count - lost], 0, lost * sizeof(pe_data_dir_t));
    }
  }

  if ( magic == pe_magic64 )
  {
    uint64_t ib;
    std::memcpy(&ib, reinterpret_cast<const uint8_t *>(&nt_headers) + 48, 8);
    image_base = ib;
  }
  else
  {
    image_base = nt_headers.image_base;
  }
  return standard;
}

// Entries are pushed in table order, and find_entry searches backwards, so a later section wins
// where two overlap. A visitor that stops the walk still gets true, with a map that ends at the
// section it stopped on.
bool pe_image_t::build_section_map(linput_t *li, int64_t offset, uint32_t count, pe_section_visitor_t *visitor)
{
  section_map.size = 0;
  if ( offset < 0 )
    offset = linput_tell(li);
  int64_t fsize = linput_size(li);
  // An offset outside the file leaves room for no header at all.
  check_count(li, &count, sizeof(pe_section_header_t), "Number of sections", offset, -1);

  const bool te = is_te();
  const bool efi = is_efi();
  const uint32_t sa = nt_headers.section_alignment, fa = nt_headers.file_alignment;
  // Flat means that file offsets equal RVAs. Equal alignments below 4096 are the first condition;
  // one section with differing addresses or too little raw data rules it out.
  bool flat = sa == fa && sa < 4096;

  mem_owner_t<pe_section_header_t> owner;
  pe_section_header_t *headers = nullptr;
  if ( count != 0 )
  {
    if ( linput_seek(li, offset, SEEK_SET) != offset )
      return false;
    size_t bytes = size_t(count) * sizeof(pe_section_header_t);
    owner.reset(static_cast<pe_section_header_t *>(alloc_or_throw(bytes)));
    headers = owner.get();
    if ( pe_read_some(li, headers, bytes) != bytes )
      return false;
  }
  for ( uint32_t i = 0; i < count; i++ )
    if ( headers[i].pointer_to_raw_data != headers[i].virtual_address ||
         headers[i].size_of_raw_data < headers[i].virtual_size )
      flat = false;

  // Raw pointers are rounded down, normally to 512 bytes, so 0x410 becomes 0x400. EFI and terse
  // images keep theirs exact.
  uint32_t mask = (efi || te) ? 0xFFFFFFFFu : flat ? uint32_t(0u - fa) : 0xFFFFFE00u;
  const uint64_t end_align = (sa != 4096 && fa != 0) ? fa : 512;
  // Section headers still count from the start of the unstripped image. With 0x1B8 bytes stripped
  // the shift is -0x190, and pointer 0x260 becomes 0xD0.
  const int64_t te_shift = te ? int64_t(sizeof(te_header_t)) - te_header().stripped_size : 0;
  uint64_t te_image_size = 0;
  bool stopped = false;
  for ( uint32_t i = 0; i < count; i++ )
  {
    const pe_section_header_t &sh = headers[i];
    rva_map_entry_t e;
    e.start = sh.virtual_address;
    uint64_t vsize = sh.virtual_size != 0 ? sh.virtual_size : sh.size_of_raw_data;
    if ( sa != 0 )
      vsize = pe_round_up(vsize, sa);
    // File data beyond the rounded virtual size is not counted: virtual size 0x1234 with alignment
    // 0x1000 limits raw size 0x3000 to 0x2000.
    e.size = std::min<uint64_t>(sh.size_of_raw_data, vsize);
    e.end = e.start + e.size;
    if ( !efi )
      e.end = pe_round_up(e.end, end_align);
    e.file_offset = uint64_t(int64_t(sh.pointer_to_raw_data & mask) + te_shift);
    array_push(section_map, e);
    if ( te )
      te_image_size = std::max<uint64_t>(te_image_size, uint64_t(sh.virtual_address) + sh.virtual_size);
    if ( visitor != nullptr && visitor->visit(sh) != 0 )
    {
      stopped = true;
      break;
    }
  }
  // The terse header has no image size, so the highest section end among those visited stands in,
  // capped to 32 bits.
  if ( te )
    nt_headers.size_of_image = uint32_t(std::min<uint64_t>(te_image_size, 0xFFFFFFFFu));
  if ( stopped )
    return true;

  if ( count == 0 || flat )
  {
    // The headers and anything no section claims map to themselves in a flat image.
    rva_map_entry_t h;
    h.start = 0;
    h.end = nt_headers.size_of_image;
    if ( !efi )
      h.end = pe_round_up(h.end, end_align);
    h.file_offset = 0;
    h.size = uint64_t(fsize < 0 ? 0 : fsize);
    array_push(section_map, h);
    // The push only makes room; the entries then move up so that this one comes first. Being
    // searched last, it never hides a section.
    std::memmove(section_map.data + 1, section_map.data, (section_map.size - 1) * sizeof(rva_map_entry_t));
    section_map.data[0] = h;
  }
  return true;
}

const rva_map_entry_t *pe_image_t::find_entry(uint64_t rva, uint64_t *next_start) const
{
  uint64_t next = ~uint64_t(0);
  const rva_map_entry_t *found = nullptr;
  for ( size_t i = section_map.size; i-- > 0; )
  {
    const rva_map_entry_t &e = section_map.data[i];
    if ( e.start <= rva && rva < e.end )
    {
      found = &e;
      break;
    }
    // Entries passed over here would win over the one found later. With [0x1000, 0x3000) followed
    // by [0x2000, 0x2800), RVA 0x1800 finds the first and next is 0x2000.
    if ( rva < e.start && e.start < e.end )
      next = std::min(next, e.start);
  }
  if ( next_start != nullptr )
    *next_start = next;
  return found;
}

bool pe_image_t::map_rva(uint64_t rva, uint64_t *offset) const
{
  const rva_map_entry_t *e = find_entry(rva);
  if ( e == nullptr )
    return false;
  *offset = e->file_offset + (rva - e->start);
  return true;
}

// The stream moves either way: without a translation the RVA itself is used as the file position,
// and false tells the caller so.
bool pe_image_t::seek_rva(linput_t *li, uint64_t rva)
{
  uint64_t off;
  if ( map_rva(rva, &off) && off != ~uint64_t(0) )
  {
    linput_seek(li, int64_t(off), SEEK_SET);
    return true;
  }
  linput_seek(li, int64_t(rva), SEEK_SET);
  return false;
}

void pe_loader_t::release_ordinals() { ordinal_table.reset(); }

bool pe_loader_t::locate_rva(uint64_t rva, uint64_t *offset, uint64_t *run) const
{
  bool found = false;
  uint64_t o = 0, n = 0;
  uint64_t next = 0;
  const rva_map_entry_t *e = find_entry(rva, &next);
  if ( e != nullptr )
  {
    // Offsets are cut to 32 bits, and the all-ones value counts as no translation.
    o = uint32_t(e->file_offset + (rva - e->start));
    found = o != 0xFFFFFFFFu;
    // The entry holds until a later one takes over; the offset is kept in 32 bits, so the run
    // also ends where it would wrap.
    n = std::min(std::min(e->end, next) - rva, uint64_t(0xFFFFFFFFu - o));
  }
  const uint64_t headers_end = nt_offset + nt_headers.size_of_headers;
  if ( !found && rva < headers_end && rva != 0xFFFFFFFFu )
  {
    // The headers map to themselves up to the next RVA that an entry covers.
    o = rva;
    found = true;
    // If an entry covers rva but gave the all-ones offset, the next RVA goes through that entry
    // again, so the run is a single byte.
    n = e != nullptr ? 1 : std::min(headers_end, next) - rva;
  }
  if ( !found || o >= input->size )
    return false;
  *offset = o;
  // Clipped to the end of the input; on success the run is at least 1.
  if ( run != nullptr )
    *run = std::min(n, input->size - o);
  return true;
}
