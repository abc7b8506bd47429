// Mach-O containers: thin images, fat files and IMG4 kernel containers, and the selection
// of one slice with its header and load commands.
#include "macho_file.hpp"
#include "formats/misc/archive/ar.hpp"

namespace {

// Recognises the container at the start of an input and narrows it down to one image with its load
// commands indexed. macho_open comes first: it accepts a thin image, reads a fat table or moves
// base to the payload of an IMG4 kernel. macho_select_subfile then drops the old slice's state,
// lets macho_subfile_kind and macho_seek_subfile position the input, and reads header and commands
// into command_buffer, which macho_index_load_commands checks and indexes. These steps share the
// read position of li, so their order matters. macho_for_each_subfile wraps the sequence for
// callers with callbacks.
bool is_macho_magic(uint32_t v) { return v == MH_MAGIC || v == MH_CIGAM || v == MH_MAGIC_64 || v == MH_CIGAM_64; }

} // namespace

void report_to(macho_reporter_t *reporter, bool warning, const char *fmt, ...)
{
  // A null reporter means silence, so callers can report without testing for one.
  if ( reporter == nullptr )
    return;
  va_list va;
  va_start(va, fmt);
  reporter(warning, fmt, va);
  va_end(va);
}

void macho_file_t::report_bad_count(const char *name, uint64_t was, uint64_t now) const
{
  warn_bad_count(reporter, name, was, now);
}

bool macho_file_t::macho_open()
{
  if ( linput_seek(li, base, SEEK_SET) != int64_t(base) )
    return false;
  uint8_t buf[4];
  if ( linput_read(li, buf, 4) != 4 )
    return false;
  // Read in host order, so a magic of the other byte order shows up as its CIGAM form. Fat headers
  // are big-endian, and a little-endian host therefore sees FAT_CIGAM.
  uint32_t v = load_host32(buf);
  if ( v == FAT_MAGIC || v == FAT_CIGAM )
    return macho_read_fat_header();
  if ( is_macho_magic(v) )
    return true;
  return detect_img4_kernel();
}

// fat_archs is emptied first and filled only after all entries have passed, so a failure never
// leaves a partial table.
bool macho_file_t::macho_read_fat_header()
{
  fat_archs.clear();
  if ( linput_seek(li, base, SEEK_SET) != int64_t(base) )
    return false;
  uint8_t hdr[8];
  if ( linput_read(li, hdr, 8) != 8 )
    return false;
  fat_magic = load_host32(hdr);
  fat_count = load_host32(hdr + 4);
  bool swap;
  if ( fat_magic == FAT_CIGAM )
  {
    fat_magic = FAT_MAGIC;
    fat_count = swap32(fat_count);
    swap = true;
  }
  else if ( fat_magic == FAT_MAGIC )
  {
    swap = false;
  }
  else
  {
    return false;
  }
  // The limit also bounds the allocation: 16 entries make a table that ends at 8 + 20 * 16 = 328
  // bytes.
  if ( fat_count > 16 )
    return false;
  int64_t size = linput_size(li);
  uint64_t table_end = 8 + 20ULL * fat_count;
  if ( int64_t(table_end) >= size )
    return false;
  std::vector<uint8_t> raw(20 * fat_count);
  if ( fat_count != 0 && linput_read(li, raw.data(), raw.size()) != ssize_t(raw.size()) )
    return false;
  std::vector<macho_fat_arch_t> archs(fat_count);
  for ( uint32_t i = 0; i < fat_count; i++ )
  {
    uint32_t w[5];
    memcpy(w, &raw[20 * i], 20);
    if ( swap )
      for ( uint32_t &x : w )
        x = swap32(x);
    macho_fat_arch_t &a = archs[i];
    a = {w[0], w[1], w[2], w[3], w[4]};
    // A slice must be larger than the 28-byte 32-bit Mach header and smaller than the whole file.
    if ( a.size <= 28 || int64_t(a.size) >= size )
      return false;
    // Slice data may not overlap the table; with two entries the lowest valid offset is 48.
    if ( a.offset < table_end )
      return false;
    // Added in 64 bits, since offset 0xFFFFF000 plus size 0x2000 would wrap to a small number in
    // 32.
    if ( uint64_t(a.offset) + a.size > uint64_t(size) )
      return false;
  }
  fat_archs = std::move(archs);
  return true;
}

bool macho_file_t::macho_get_fat_arch(uint32_t index, macho_fat_arch_t *out) const
{
  if ( index >= fat_archs.size() )
  {
    *out = {};
    return false;
  }
  *out = fat_archs[index];
  return true;
}

// Sets slice_offset and slice_size and leaves the input at the slice start. An input_size of 0
// means the real size is looked up. Without a fat table, index 0 stands for the whole input and
// other indexes fail.
bool macho_file_t::macho_seek_subfile(uint32_t index, int64_t input_size)
{
  if ( input_size == 0 )
    input_size = linput_size(li);
  if ( input_size <= 0 )
    return false;
  if ( index == 0 && fat_archs.empty() )
  {
    slice_offset = 0;
    slice_size = input_size;
  }
  else
  {
    if ( index >= fat_archs.size() )
      return false;
    slice_offset = fat_archs[index].offset;
    slice_size = fat_archs[index].size;
    if ( slice_offset >= uint64_t(input_size) )
    {
      report(false, "Fat subfile %u is outside the file\n", index);
      return false;
    }
    if ( slice_offset + slice_size > uint64_t(input_size) )
    {
      report(false, "Fat subfile %u is truncated\n", index);
      // A slice that runs over the end is reported and cut, not refused: in a file of 0x5000
      // bytes, offset 0x4000 with size 0x2000 leaves 0x1000.
      slice_size = linput_size(li) - slice_offset;
    }
  }
  // slice_offset is relative to base, which is the payload position in an IMG4 file.
  int64_t pos = base + slice_offset;
  return linput_seek(li, pos, SEEK_SET) == pos;
}

macho_slice_kind_t macho_file_t::macho_subfile_kind(uint32_t index, int64_t input_size)
{
  if ( !macho_seek_subfile(index, input_size) )
    return slice_other;
  int64_t start = base + slice_offset;
  uint8_t buf[4];
  ssize_t got = linput_read(li, buf, 4);
  // Goes back before the length test, so the position is restored after a short read too.
  // macho_select_subfile depends on this, as it reads the header without seeking.
  linput_seek(li, start, SEEK_SET);
  if ( got != 4 )
    return slice_other;
  uint32_t v = load_host32(buf);
  if ( v == MH_MAGIC || v == MH_CIGAM )
    return slice_macho32;
  if ( v == MH_MAGIC_64 || v == MH_CIGAM_64 )
    return slice_macho64;
  // Four bytes are only half of the archive signature, so is_ar_archive decides. It may move the
  // input, hence the second seek.
  if ( memcmp(buf, "!<ar", 4) == 0 )
  {
    bool ar = is_ar_archive(li, start, false);
    linput_seek(li, start, SEEK_SET);
    return ar ? slice_ar : slice_other;
  }
  // Told apart from slice_other so that a caller can recognise a compressed payload;
  // macho_select_subfile refuses both.
  if ( memcmp(buf, "comp", 4) == 0 || memcmp(buf, "bvx2", 4) == 0 )
    return slice_compressed;
  return slice_other;
}

bool macho_file_t::macho_select_subfile(uint32_t index, int64_t input_size, bool quiet)
{
  // Everything derived from the previous slice goes before the new one is examined, so a failed
  // selection can't leave old tables behind. commands points into command_buffer, so the two must
  // be cleared together.
  command_buffer.clear();
  commands.clear();
  segments.clear();
  sections.clear();
  segment_first_section.clear();
  dylib_names.clear();
  module_table.clear();
  toc.clear();
  reference_table.clear();
  lookup_symbols.clear();
  lookup_strings.clear();
  lookup_loaded = false;
  map_built = false;
  image_base = ~0ULL;
  lowest_address = ~0ULL;

  macho_slice_kind_t kind = macho_subfile_kind(index, input_size);
  uint32_t hsize;
  switch ( kind )
  {
    case slice_macho32:
      is_64 = false;
      hsize = 28;
      break;
    case slice_macho64:
      is_64 = true;
      hsize = 32;
      break;
    case slice_other:
    case slice_ar:
    case slice_compressed:
      return false;
    default:
      interr(20026);
  }
  uint8_t hdr[32] = {};
  if ( linput_read(li, hdr, hsize) != ssize_t(hsize) )
    return false;
  uint32_t w[8] = {};
  memcpy(w, hdr, hsize);
  // The 32-bit header has seven words; the eighth exists only in the 64-bit form.
  if ( !is_64 )
    w[7] = 0;
  // Must be decided before the loop below, which turns w[0] into the native magic. From then on
  // header.magic is MH_MAGIC or MH_MAGIC_64 for either byte order.
  swapped = w[0] == MH_CIGAM || w[0] == MH_CIGAM_64;
  if ( swapped )
    for ( uint32_t &x : w )
      x = swap32(x);
  header = {w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]};
  // Tested before the buffer is sized, so a huge sizeofcmds can't ask for more memory than the
  // slice has bytes.
  if ( slice_size < uint64_t(hsize) + header.sizeofcmds )
    return false;
  // The header stays in front in its file byte order, so an offset in the buffer equals the offset
  // in the slice.
  command_buffer.assign(hdr, hdr + hsize);
  command_buffer.resize(size_t(hsize) + header.sizeofcmds);
  if ( header.sizeofcmds != 0 &&
       linput_read(li, command_buffer.data() + hsize, header.sizeofcmds) != ssize_t(header.sizeofcmds) )
  {
    command_buffer.clear();
    return false;
  }
  return macho_index_load_commands(quiet);
}

// Stores pointers into command_buffer, which must not be resized while they are in use. An image
// with no load commands gives false.
bool macho_file_t::macho_index_load_commands(bool quiet)
{
  commands.clear();
  size_t hsize = header_size();
  size_t end = command_buffer.size();
  size_t p = hsize;
  if ( p >= end && header.ncmds != 0 )
  {
    if ( !quiet )
      report(true, "Inconsistent mh.ncmds %u", header.ncmds);
    return false;
  }
  for ( uint32_t k = 0; k < header.ncmds && p < end; k++ )
  {
    load_command_t lc = {};
    // With fewer than 8 bytes left lc stays zero, and the zero-size test below catches it.
    if ( end - p >= 8 )
      memcpy(&lc, &command_buffer[p], 8);
    if ( swapped )
      swap_load_command_header(lc);
    const char *problem = nullptr;
    if ( lc.cmdsize % 4 != 0 )
      problem = "load command %u size not a multiple of 4\n";
    else if ( uint64_t(p) + lc.cmdsize > end )
      problem = "load command %u extends past end of load commands\n";
    else if ( uint32_t(p + lc.cmdsize) < uint32_t(p) )
      problem = "load command %u: cmdsize overflow";
    else if ( lc.cmdsize == 0 )
      problem = "load command %u size zero (can't advance to next load commands)";
    if ( problem != nullptr )
    {
      if ( !quiet )
        report(true, problem, k);
      // One bad command discards the whole list, so users never see a partial one.
      commands.clear();
      map_built = false;
      return false;
    }
    commands.push_back(&command_buffer[p]);
    p += lc.cmdsize;
  }
  // Left-over bytes only cause a warning: with sizeofcmds 0x200 and commands filling 0x1F8, the
  // list is kept.
  if ( p != end && !quiet )
    report(true, "Inconsistent mh.sizeofcmds");
  map_built = false;
  return !commands.empty();
}

const macho_header_t &macho_file_t::macho_header() const
{
  // Catches a missing selection, not a failed one; callers must test the result of
  // macho_select_subfile.
  if ( slice_offset == ~0ULL )
    interr(20005);
  return header;
}

//--------------------------------------------------------------------------
// IMG4 containers (DER).
bool asn1_read_header(asn1_header_t &out, linput_t *li)
{
  uint8_t b[2];
  if ( linput_read(li, b, 2) != 2 )
    return false;
  // The low five bits are the tag: 0x30 splits into tag 16, constructed, class 0, which is a
  // SEQUENCE. Tag 31 announces a multi-byte tag and is refused.
  out.tag = b[0] & 0x1F;
  if ( out.tag == 31 )
    return false;
  out.constructed = (b[0] >> 5) & 1;
  out.cls = b[0] >> 6;
  if ( b[1] < 0x80 )
  {
    out.length = b[1];
    out.length_bytes = 1;
    out.total = b[1] + 2;
  }
  else
  {
    // In the long form the low bits count the length bytes: 82 01 00 means two bytes, length 256
    // and total 260. A count of 0, the indefinite form, is refused.
    uint32_t n = b[1] & 0x7F;
    if ( n < 1 || n > 4 )
      return false;
    uint8_t lb[4];
    if ( linput_read(li, lb, n) != ssize_t(n) )
      return false;
    uint32_t len = 0;
    for ( uint32_t i = 0; i < n; i++ )
      len = (len << 8) | lb[i];
    uint64_t total = uint64_t(len) + n + 2;
    if ( total > 0xFFFFFFFFULL )
      return false;
    out.length = len;
    out.length_bytes = uint8_t(n);
    out.total = uint32_t(total);
  }
  // An element without content counts as a failure, so an empty string is rejected too.
  return out.length != 0;
}

// Returns the size including the header, or -1, and leaves the input at the first child element.
int64_t asn1_read_sequence_header(asn1_header_t &out, linput_t *li)
{
  if ( !asn1_read_header(out, li) || out.cls != 0 || !out.constructed || out.tag != 16 )
    return -1;
  return out.total;
}

int64_t asn1_read_ia5_string(std::string &out, const macho_file_t &m)
{
  linput_t *li = m.li;
  asn1_header_t h;
  if ( !asn1_read_header(h, li) || h.cls != 0 || h.constructed || h.tag != 22 )
    return -1;
  uint32_t len = h.length;
  // The declared length is cut to what the file can hold before memory is allocated. The returned
  // total still comes from the element header.
  if ( !fit_count_to_file(li, &len, 1) )
    m.report_bad_count("Number of ASN1 string bytes", h.length, len);
  out.assign(len, '\0');
  if ( len != 0 && linput_read(li, out.data(), len) != ssize_t(len) )
    return -1;
  return h.total;
}

int64_t asn1_expect_ia5_string(const macho_file_t &m, const char *text)
{
  std::string s;
  int64_t total = asn1_read_ia5_string(s, m);
  if ( total < 0 || s != text )
    return -1;
  return total;
}

bool macho_file_t::detect_img4_kernel()
{
  if ( linput_seek(li, base, SEEK_SET) != int64_t(base) )
    return false;
  int64_t size = linput_size(li);
  asn1_header_t outer;
  int64_t outer_total = asn1_read_sequence_header(outer, li);
  // The outer SEQUENCE has to span the input exactly, so trailing bytes rule the format out.
  if ( outer_total < 0 || outer_total != size )
    return false;
  std::string first;
  if ( asn1_read_ia5_string(first, *this) < 0 )
    return false;
  uint64_t container;
  if ( first == "IMG4" )
  {
    asn1_header_t inner;
    int64_t t2 = asn1_read_sequence_header(inner, li);
    if ( t2 < 0 )
      return false;
    uint64_t sum = uint64_t(t2) + outer.length_bytes + 8;
    if ( sum > 0xFFFFFFFFULL || sum > uint64_t(outer_total) )
      return false;
    if ( asn1_expect_ia5_string(*this, "IM4P") < 0 )
      return false;
    container = t2;
  }
  else if ( first == "IM4P" )
  {
    container = outer_total;
  }
  else
  {
    return false;
  }
  if ( asn1_expect_ia5_string(*this, "krnl") < 0 )
    return false;
  std::string desc;
  int64_t d = asn1_read_ia5_string(desc, *this);
  if ( d < 0 )
    return false;
  asn1_header_t payload;
  if ( !asn1_read_header(payload, li) || payload.cls != 0 || payload.constructed || payload.tag != 4 )
    return false;
  // 12 covers the strings "IM4P" and "krnl", each with tag, length and four characters; d is the
  // description.
  if ( uint64_t(d) + 12 + payload.total > container )
    return false;
  // Taken before the next read, as the payload starts here. That read merely proves that four
  // bytes exist; macho_subfile_kind judges them later.
  int64_t pos = linput_tell(li);
  uint8_t magic[4];
  if ( linput_read(li, magic, 4) != 4 )
    return false;
  base = pos;
  return true;
}

//--------------------------------------------------------------------------
int macho_for_each_subfile(const input_file_t &f, macho_slice_op_t *fat_op, macho_slice_op_t *thin_op,
                           macho_extract_op_t *extract_op, void *arg)
{
  macho_file_t m(f.li);
  if ( !m.macho_open() )
    return 0;
  // thin_op receives a selected slice, whereas fat_op and extract_op get only the table and must
  // select for themselves. A result of 0 can come from a callback as well as from a failed open.
  if ( m.fat_archs.empty() )
    return m.macho_select_subfile(0, 0, false) ? thin_op(m, arg) : 0;
  if ( extract_op != nullptr )
    return extract_op(m, f);
  return fat_op(m, arg);
}
