// The segment and section map of the selected slice (always in the 64-bit layout) and the
// reads at virtual addresses built on it.
#include "macho_file.hpp"

namespace {

// Each new section is compared with the earlier ones; a hostile file with hundreds of
// thousands of sections would make that quadratic, so the comparisons have a budget.
const uint64_t intersection_budget = 1ULL << 24;

// Fills the model's own vectors through references while the load commands are walked. It relies
// on a segment being visited before its sections, since add_segment records where the next section
// will be stored.
struct segment_map_builder_t : lc_visitor_t {
  std::vector<macho_section_t> &sections;
  std::vector<macho_segment_t> &segments;
  // Runs parallel to segments: entry i is the index in sections where segment i's own sections
  // begin.
  std::vector<uint32_t> &first_section;
  const macho_file_t &model;
  uint64_t bias;
  bool is_64;
  int32_t sections_left = 0;
  // Shared by all sections of one walk. 2^24 comparisons cover about 5,793 sections checked
  // against one another; once they are spent, sections are added unchecked.
  uint64_t budget = intersection_budget;

  segment_map_builder_t(macho_file_t &m)
      : sections(m.sections), segments(m.segments), first_section(m.segment_first_section), model(m),
        bias(m.address_bias), is_64(m.is_64)
  {}

  // The bias is added to the stored copy here, and to section addresses in add_section, so the two
  // stay comparable.
  void add_segment(const macho_segment_t &s)
  {
    segments.push_back(s);
    segments.back().vmaddr += bias;
    first_section.push_back(uint32_t(sections.size()));
    sections_left = int32_t(s.nsects);
  }

  int visit_segment_64(const segment_command_64_t &c, raw_t, raw_t) override
  {
    if ( !is_64 )
    {
      model.report(true, "Found a 64-bit segment in 32-bit program, ignoring it");
      return 0;
    }
    add_segment(c);
    return 0;
  }

  int visit_segment(const segment_command_t &c, raw_t, raw_t) override
  {
    if ( is_64 )
    {
      model.report(true, "Found a 32-bit segment in 64-bit program, ignoring it");
      return 0;
    }
    add_segment(widen_segment(c));
    return 0;
  }

  void add_section(macho_section_t s)
  {
    s.addr += bias;
    sections_left--;
    if ( sections_left > 0 && !segments.empty() && segments.back().vmsize != 0 && !sections.empty() )
    {
      uint64_t end = s.addr + s.size;
      for ( const macho_section_t &e : sections )
      {
        if ( budget == 0 )
          break;
        budget--;
        uint64_t eend = e.addr + e.size;
        // A hit needs the new start or the new end strictly inside an existing section. Against
        // 0x1000-0x1100, a section at 0x1080-0x1180 hits, while one at 0x1100-0x1200 merely
        // adjoins it and passes.
        bool hit = (e.addr < s.addr && s.addr < eend) || (e.addr < end && end < eend);
        if ( hit )
        {
          model.report(true, "Section 0x%llX of size %llX intersects with existing section(0x%llX, size %llX). Skipped",
                       (unsigned long long)s.addr, (unsigned long long)s.size, (unsigned long long)e.addr,
                       (unsigned long long)e.size);
          return;
        }
      }
    }
    sections.push_back(s);
  }

  int visit_section_64(const section_64_t &c, raw_t, raw_t) override
  {
    add_section(c);
    return 0;
  }

  int visit_section(const section_t &c, raw_t, raw_t) override
  {
    add_section(widen_section(c));
    return 0;
  }
};

} // namespace

// The three vectors are cleared together because segment_first_section holds indexes into
// sections, one per segment.
void macho_file_t::macho_build_segment_map()
{
  sections.clear();
  segments.clear();
  segment_first_section.clear();
  segment_map_builder_t builder(*this);
  macho_walk_load_commands(builder);
  map_built = true;
  // In this mode the __TEXT section offsets are made relative to the start of __TEXT: with fileoff
  // 0x5000, a section at 0x6000 moves to 0x1000. This has to run before the loop below, which
  // finds the image base by a segment whose fileoff is 0.
  if ( (options & macho_option_cache_image) != 0 && !segments.empty() &&
       macho_name_equals(segments[0].segname, "__TEXT") && segments[0].fileoff != 0 )
  {
    uint32_t f = uint32_t(segments[0].fileoff);
    for ( macho_section_t &s : sections )
      if ( macho_name_equals(s.segname, "__TEXT") )
        s.offset -= f;
    segments[0].fileoff = 0;
  }
  for ( const macho_segment_t &s : segments )
  {
    // ~0 means not set yet, so an existing base is kept and the first match wins. The filesize
    // test passes over segments without file data, such as __PAGEZERO, whose fileoff is 0 as well.
    if ( image_base == ~0ULL && s.fileoff == 0 && s.filesize != 0 )
      image_base = s.vmaddr;
    if ( s.vmaddr < lowest_address )
      lowest_address = s.vmaddr;
  }
}

bool macho_file_t::macho_segment_by_index(size_t index, macho_segment_t *out)
{
  ensure_map();
  if ( index >= segments.size() )
    return false;
  if ( out != nullptr )
    *out = segments[index];
  return true;
}

// Numbers count from 1, as in symbol and relocation entries. Being const, this does not build the
// map; the caller must have done so. On failure *out is left zeroed.
bool macho_file_t::macho_section_by_number(macho_section_t *out, uint64_t number) const
{
  *out = {};
  if ( number == 0 )
  {
    // Copies the six letters without a terminator; the zeroing above supplies it.
    memcpy(out->segname, "__TEXT", 6);
    return true;
  }
  if ( number - 1 >= sections.size() )
    return false;
  *out = sections[number - 1];
  return true;
}

bool macho_file_t::macho_find_segment(const char *segname, macho_segment_t *out)
{
  ensure_map();
  for ( const macho_segment_t &s : segments )
  {
    if ( macho_name_equals(s.segname, segname) )
    {
      if ( out != nullptr )
        *out = s;
      return true;
    }
  }
  return false;
}

// Looks through the sections of each segment with this name, so a second segment of the same name
// is still searched when the first lacks the section. A null out makes it a plain existence test.
bool macho_file_t::macho_find_section(const char *segname, const char *sectname, macho_section_t *out)
{
  ensure_map();
  for ( size_t i = 0; i < segments.size(); i++ )
  {
    if ( !macho_name_equals(segments[i].segname, segname) )
      continue;
    size_t first = segment_first_section[i];
    for ( size_t j = first; j < sections.size() && j - first < segments[i].nsects; j++ )
    {
      if ( macho_name_equals(sections[j].sectname, sectname) )
      {
        if ( out != nullptr )
          *out = sections[j];
        return true;
      }
    }
  }
  return false;
}

bool macho_file_t::macho_find_section_in_segment(size_t segment_index, uint64_t address, macho_section_t *out)
{
  ensure_map();
  if ( segment_index >= segments.size() )
    return false;
  size_t first = segment_first_section[segment_index];
  for ( size_t j = first; j < sections.size() && j - first < segments[segment_index].nsects; j++ )
  {
    const macho_section_t &s = sections[j];
    // Subtracting instead of computing addr + size keeps the test right for a section that ends at
    // the top of the address space.
    if ( s.addr <= address && address - s.addr < s.size )
    {
      if ( out != nullptr )
        *out = s;
      return true;
    }
  }
  return false;
}

bool macho_file_t::macho_find_prelink_info_section(macho_section_t *out)
{
  return macho_find_section("__PRELINK_INFO", "__info", out) || macho_find_section("__PRELINK", "__info", out);
}

bool macho_file_t::macho_find_prelink_text_section(macho_section_t *out)
{
  return macho_find_section("__PRELINK_TEXT", "__text", out) || macho_find_section("__PRELINK", "__text", out);
}

// Gives an absolute position in the input, not one within the slice. With vmaddr 0x1000 and
// fileoff 0x400, address 0x1010 maps to base + slice_offset + 0x410. An address outside the
// segments gives ~0.
uint64_t macho_file_t::macho_va_to_offset(uint64_t address)
{
  ensure_map();
  for ( const macho_segment_t &s : segments )
    if ( s.vmaddr <= address && address - s.vmaddr < s.vmsize )
      return base + slice_offset + s.fileoff + (address - s.vmaddr);
  return ~0ULL;
}

namespace {

// The value of type T at file offset off, or ~0 when off is none (~0) or the file ends first.
template <typename T>
uint64_t read_value_at(linput_t *li, uint64_t off)
{
  if ( off == ~0ULL || linput_seek(li, off, SEEK_SET) != int64_t(off) )
    return ~0ULL;
  T v;
  if ( linput_read(li, &v, sizeof(v)) != ssize_t(sizeof(v)) )
    return ~0ULL;
  return v;
}

} // namespace

// The result is wider than the value so that ~0 can mean failure: a stored 0xFFFFFFFF comes back
// as 0x00000000FFFFFFFF.
uint64_t macho_file_t::macho_read_u32_at(uint64_t address)
{
  return read_value_at<uint32_t>(li, macho_va_to_offset(address));
}

uint64_t macho_file_t::macho_read_u64_at(uint64_t address)
{
  return read_value_at<uint64_t>(li, macho_va_to_offset(address));
}

// When the address has no file offset the buffer is left as it was, so the caller should fill it
// beforehand, as macho_read_kmod_name does.
char *macho_file_t::macho_read_string_at(uint64_t address, char *buf, size_t size)
{
  uint64_t off = macho_va_to_offset(address);
  if ( off != ~0ULL && linput_seek(li, off, SEEK_SET) == int64_t(off) )
    linput_read_cstr(li, -1, buf, size);
  return buf;
}

std::string macho_file_t::macho_read_kmod_name(uint64_t address)
{
  char buf[65] = {};
  // The name in a kmod_info follows a pointer and two 32-bit fields: 8 + 4 + 4 = 16 bytes, or 4 +
  // 4 + 4 = 12 in 32-bit images. It is 64 bytes long, and the buffer has one more for the
  // terminator.
  macho_read_string_at(address + (is_64 ? 16 : 12), buf, sizeof(buf));
  return buf;
}

bool range_fits(uint64_t start, uint64_t length, uint64_t limit)
{
  // The sum may wrap: 0xFFFFFFFFFFFFFFF0 + 0x20 gives 0x10, which is below start and is refused.
  // An empty range at the limit fits.
  uint64_t end = start + length;
  return end >= start && end <= limit;
}
