// The "MachO" record: thin Mach-O files, fat files and IMG4 kernel containers; the 64-bit
// and decompilability queries and the extraction of fat slices.
#include "macho_file.hpp"
#include "macho_dump.hpp"
#include "driver/services.hpp"
#include "driver/option_switches.hpp"

namespace {

bool macho_probe(const input_file_t &f);
void macho_dump(const input_file_t &f);
platform_mask_t macho_is_decompilable(const input_file_t &f, platform_mask_t wanted);
bool macho_needs_64bit(const input_file_t &f);

} // namespace

// A const object at namespace scope has internal linkage in C++, so this extern declaration is
// what lets other translation units link to the record.
extern const format_handler_t macho_handler;
const format_handler_t macho_handler = {
    "MachO", macho_probe, brief_unsupported, macho_dump, macho_is_decompilable, macho_needs_64bit, nullptr, nullptr,
};

// Written by macho_dump from the flags of the file at hand, so one file's setting does not carry
// over to the next dump.
bool macho_verbose = false;

namespace {

bool macho_probe(const input_file_t &f)
{
  macho_file_t m(f.li);
  return m.macho_open();
}

//--------------------------------------------------------------------------
int dump_fat_op(macho_file_t &m, void *) { return macho_dump_fat(m); }
int dump_thin_op(macho_file_t &m, void *) { return macho_dump_file(m); }

void macho_dump(const input_file_t &f)
{
  macho_verbose = (f.flags & input_flag_verbose) != 0;
  macho_for_each_subfile(f, dump_fat_op, dump_thin_op, opt_extract != 0 ? macho_extract_fat_slices : nullptr, nullptr);
}

} // namespace

//--------------------------------------------------------------------------
bool macho_thin_needs_64bit(macho_file_t &m)
{
  const macho_header_t &h = m.macho_header();
  if ( m.is_64 )
    return true;
  // Either of the two bits counts, so CPU_TYPE_ARM64_32 (0x200000C) answers true despite its
  // 32-bit header, while CPU_TYPE_ARM (12) answers false.
  return (h.cputype & 0x3000000) != 0;
}

namespace {

int thin_needs_64bit_op(macho_file_t &m, void *) { return macho_thin_needs_64bit(m); }

int fat_needs_64bit_op(macho_file_t &m, void *)
{
  // The first slice that can be selected settles the answer and later ones are not looked at; with
  // no selectable slice the answer is 0.
  for ( uint32_t i = 0; i < m.fat_archs.size(); i++ )
    if ( m.macho_select_subfile(i, 0, false) )
      return macho_thin_needs_64bit(m);
  return 0;
}

bool macho_needs_64bit(const input_file_t &f)
{
  return macho_for_each_subfile(f, fat_needs_64bit_op, thin_needs_64bit_op, nullptr, nullptr) != 0;
}

//--------------------------------------------------------------------------
struct cpu_platform_t {
  uint32_t cputype;
  platform_mask_t bit;
};
const cpu_platform_t cpu_platforms[] = {
    {CPU_TYPE_I386, platform_x86},   {CPU_TYPE_ARM, platform_arm},     {CPU_TYPE_POWERPC, platform_ppc},
    {CPU_TYPE_X86_64, platform_x64}, {CPU_TYPE_ARM64, platform_arm64}, {CPU_TYPE_POWERPC64, platform_ppc64},
};

platform_mask_t platform_of_cputype(uint32_t cputype)
{
  for ( const cpu_platform_t &c : cpu_platforms )
    if ( c.cputype == cputype )
      return c.bit;
  return 0;
}

} // namespace

// Returns the wanted platforms the selected slice can serve, or 0. Detected protection, an
// unlisted CPU type or content starting beyond the slice each give 0, and the cheap header tests
// run before the segment map is built.
platform_mask_t macho_file_is_decompilable(macho_file_t &m, platform_mask_t wanted)
{
  protection_detector_t det;
  m.macho_walk_load_commands(det);
  if ( det.result != 0 )
    return 0;
  const macho_header_t &h = m.macho_header();
  platform_mask_t bits = platform_of_cputype(h.cputype);
  // 0xD5 clears bits 1, 3 and 5, which platform_names lists as x64, arm64 and ppc64, so a 64-bit
  // CPU type under a 32-bit header ends with no platform.
  if ( !m.is_64 )
    bits &= 0xD5;
  bits &= wanted;
  if ( bits == 0 )
    return 0;
  // The loops below read segments, sections and segment_first_section directly, so the map has to
  // exist first.
  m.ensure_map();
  for ( size_t i = 0; i < m.segments.size(); i++ )
  {
    const macho_segment_t &s = m.segments[i];
    // Empty segments and those whose end wraps past 2^64 are passed over here, whereas a wrapping
    // section further down rejects the whole file.
    if ( s.vmsize == 0 || s.vmaddr + s.vmsize < s.vmaddr )
      continue;
    if ( macho_name_equals(s.segname, "__LINKEDIT") || strncmp(s.segname, "__CTF", 5) == 0 )
      continue;
    if ( h.filetype != MH_OBJECT )
    {
      // Only the start is tested: fileoff 0x4000 in a slice of 0x4000 bytes fails, 0x3FFF passes
      // whatever the filesize. Segments without file bytes are exempt.
      if ( s.filesize != 0 && s.fileoff >= m.slice_size )
        return 0;
      continue;
    }
    size_t first = m.segment_first_section[i];
    // Sections of all segments share one vector. With first 3 and nsects 2 this visits 3 and 4;
    // the size test stops a count larger than what was stored.
    for ( size_t j = first; j < m.sections.size() && j - first < s.nsects; j++ )
    {
      const macho_section_t &sec = m.sections[j];
      if ( sec.size == 0 )
        continue;
      uint64_t len = std::min(sec.size, s.vmsize);
      if ( sec.addr + len < sec.addr )
        return 0;
      // The low byte of flags is the section type. Types 1 and 18 are zero-fill, plain and
      // thread-local, and occupy no file bytes, so their offset is not checked.
      uint32_t type = sec.flags & 0xFF;
      if ( type != 1 && type != 18 && sec.offset >= m.slice_size )
        return 0;
    }
  }
  return bits;
}

namespace {

// Indexed by bit number, so the order must follow the platform mask bits; the 9 in the loop and in
// the shift below must match the length.
const char *const platform_names[] = {"x86", "x64", "arm", "arm64", "ppc", "ppc64", "mips", "mips64", "arc"};

// Mask 0x5 gives "x86,arm"; any bit from 9 up adds a single "?" without a comma, so 0x201 gives
// "x86?".
std::string platform_names_text(platform_mask_t bits)
{
  std::string s;
  for ( int i = 0; i < 9; i++ )
  {
    if ( (bits & (1u << i)) == 0 )
      continue;
    if ( !s.empty() )
      s += ',';
    s += platform_names[i];
  }
  if ( (bits >> 9) != 0 )
    s += '?';
  return s;
}

} // namespace

platform_mask_t macho_fat_is_decompilable(macho_file_t &m, platform_mask_t wanted)
{
  if ( m.fat_archs.empty() )
    return 0;
  platform_mask_t answer = 0;
  for ( uint32_t i = 0; i < m.fat_count && i < m.fat_archs.size(); i++ )
  {
    macho_fat_arch_t a;
    m.macho_get_fat_arch(i, &a);
    if ( !m.macho_select_subfile(i, 0, false) )
      continue;
    platform_mask_t bits = macho_file_is_decompilable(m, wanted);
    if ( bits == 0 )
      continue;
    // Tests the shared text rather than the loop index, so skipped slices leave no stray comma.
    if ( str_length(decompilable_details) != 0 )
      str_cat_sprintf(decompilable_details, ",");
    str_cat_sprintf(decompilable_details, "%s@%u:%u", platform_names_text(bits).c_str(), a.offset, a.size);
    answer |= bits;
  }
  return answer;
}

namespace {

int thin_decompilable_op(macho_file_t &m, void *arg)
{
  return int(macho_file_is_decompilable(m, *static_cast<platform_mask_t *>(arg)));
}

int fat_decompilable_op(macho_file_t &m, void *arg)
{
  return int(macho_fat_is_decompilable(m, *static_cast<platform_mask_t *>(arg)));
}

platform_mask_t macho_is_decompilable(const input_file_t &f, platform_mask_t wanted)
{
  return platform_mask_t(macho_for_each_subfile(f, fat_decompilable_op, thin_decompilable_op, nullptr, &wanted));
}

} // namespace

//--------------------------------------------------------------------------
int macho_extract_fat_slices(macho_file_t &m, const input_file_t &f)
{
  if ( m.fat_archs.empty() )
    return 0;
  // Slices are written as file_0, file_1 and so on in fat table order, without being selected or
  // parsed first, so their content does not matter.
  for ( size_t i = 0; i < m.fat_count && i < m.fat_archs.size(); i++ )
  {
    macho_fat_arch_t a;
    m.macho_get_fat_arch(uint32_t(i), &a);
    input_pos_saver_t saver(f);
    input_file_t slice;
    slice.li = f.li;
    slice.name = "";
    slice.flags = 0;
    slice.base = a.offset;
    slice.size = a.size;
    char name[1024];
    format_bounded(name, sizeof(name), "file_%zu", i);
    // copied in pieces: a slice of any size is never held whole
    write_member_from_input(name, name, slice, f.base + a.offset, a.size);
  }
  return 0;
}

// Mach-O files carry no time stamps that a rebuild changes: nothing is blanked.
bool macho_normalise_for_compare(linput_t *, bytevec_t &) { return true; }

//--------------------------------------------------------------------------
namespace {

struct proc_family_t {
  uint32_t cputype;
  int family;
  bool is_64;
};
// CPU_TYPE_I386 and CPU_TYPE_X86_64 share family 0, and the two ARM widths share 13; only the flag
// tells them apart.
const proc_family_t proc_families[] = {
    {CPU_TYPE_MC680x0, 7, false}, {CPU_TYPE_I386, 0, false},       {CPU_TYPE_MIPS, 12, false},
    {CPU_TYPE_HPPA, 25, false},   {CPU_TYPE_ARM, 13, false},       {CPU_TYPE_SPARC, 23, false},
    {CPU_TYPE_I860, 2, false},    {CPU_TYPE_POWERPC, 15, false},   {CPU_TYPE_X86_64, 0, true},
    {CPU_TYPE_ARM64, 13, true},   {CPU_TYPE_POWERPC64, 15, false}, {CPU_TYPE_ARM64_32, 13, false},
};

} // namespace

// The subtype is ignored and is_64 may be null. A CPU type without a row, such as CPU_TYPE_VEO,
// gives 255 and clears the flag, so the caller's variable is set on both paths.
int cputype_to_proc_family(uint32_t cputype, uint32_t, bool *is_64)
{
  for ( const proc_family_t &p : proc_families )
  {
    if ( p.cputype == cputype )
    {
      if ( is_64 != nullptr )
        *is_64 = p.is_64;
      return p.family;
    }
  }
  if ( is_64 != nullptr )
    *is_64 = false;
  return 255;
}
