// MIPS register information (segment and sections) and .MIPS.options descriptors.
#include "elf_mips.hpp"
#include "elf_names.hpp"
#include "support/messages.hpp"
#include "support/text.hpp"
#include "support/printable.hpp"

namespace {

// Prints the MIPS parts of an ELF dump: the global pointer value from the register information,
// the option descriptors, and the debug sections. Register information is taken from a program
// segment as well as from sections, so the segment part works without a section table. Option
// descriptors form a chain in which each one gives its own length, and the debug sections are
// passed on to the ECOFF dump.
const char unknown_format[] = "  Unknown .MIPS.options section format\n";

} // namespace

// The walk runs over size, the declared length, while reads are checked against avail, the bytes
// at hand. A section cut short thus prints its readable descriptors and then the format message.
void print_mips_options_data(const uint8_t *data, size_t avail, uint64_t size, bool layout64, bool big_endian)
{
  uint64_t pos = 0;
  while ( pos < size )
  {
    uint64_t left = size - pos;
    // the 8-byte header: kind, size, section, info
    if ( pos + 8 > avail )
    {
      print_stdout(unknown_format);
      return;
    }
    const uint8_t *d = data + pos;
    uint8_t kind = d[0];
    uint8_t dsize = d[1];
    // A descriptor of size 0 cannot advance the walk.
    if ( kind == 0 || kind > 11 || dsize > left || dsize == 0 )
    {
      print_stdout(unknown_format);
      return;
    }
    uint32_t section = uint32_t(load_uint(d + 2, 2, big_endian));
    uint32_t info = uint32_t(load_uint(d + 4, 4, big_endian));
    const char *name = mips_option_kind_name(kind);
    if ( kind == 1 )
    {
      // Behind the 8-byte header come the register masks and then the gp value: 20 bytes of masks
      // in the 32-bit layout, 24 with padding in the 64-bit one, where gp is 8 bytes wide.
      size_t at = layout64 ? 8 + 24 : 8 + 20;
      size_t width = layout64 ? 8 : 4;
      if ( pos + at + width > avail )
      {
        print_stdout(unknown_format);
        return;
      }
      uint64_t gp = load_uint(d + at, width, big_endian);
      if ( layout64 )
        print_stdout("  %s gpval %016llX\n", name, (unsigned long long)gp);
      else
        print_stdout("  %s gpval %08X\n", name, unsigned(gp));
    }
    else
    {
      print_stdout("  %s size %d section %d info %X\n", name, int(dsize), int(section), info);
    }
    // dsize is between 1 and left here, so pos moves forward and cannot pass size.
    pos += dsize;
  }
}

// ---------------------------------------------------------------------------------------------
// The MIPS register-information and options blocks of the ELF dump

#include <vector>
#include "elf_dump_parts.hpp"
#include "elf_parts_io.hpp"

namespace {

// The gp value is the last word of the 24-byte structure, behind 20 bytes of register masks. If it
// cannot be read, just the title appears.
void print_reginfo(elf_reader_t &r, uint64_t offset, const char *title)
{
  print_stdout("\n");
  print_stdout("%s", title);
  print_stdout("\n");
  std::vector<uint8_t> data;
  if ( read_object_bytes(r, offset + 20, 4, data) == 4 )
    print_stdout("  gpval %08X\n", unsigned(load_uint(data.data(), 4, r.big_endian)));
}

} // namespace

void dump_mips_sections(elf_reader_t &r)
{
  if ( r.e_phoff != 0 && read_pht(r) )
  {
    // Only the first matching segment is printed, whereas the section loop below prints each
    // match. A size above 23 means the full structure fits.
    for ( const elf_segment_t &seg : r.segments )
      if ( seg.p_type == 0x70000000 && seg.p_filesz > 23 )
      {
        print_reginfo(r, seg.p_offset, "REGINFO PROGRAM SEGMENT\n");
        break;
      }
  }
  if ( !r.sections.sections_loaded )
    return;
  const elf_section_t *options = nullptr;
  for ( const elf_section_t &s : r.sections.list )
  {
    if ( s.sh_type == 0x70000006 && s.sh_size > 23 )
      print_reginfo(r, s.sh_offset, "REGINFO SECTION\n");
    // With several options sections the last one wins.
    if ( s.sh_type == 0x7000000D )
      options = &s;
  }
  if ( options == nullptr || options->sh_offset == 0 || options->sh_size == 0 )
    return;
  print_stdout("\n");
  print_stdout("OPTIONS SECTION\n");
  print_stdout("\n");
  std::vector<uint8_t> data;
  size_t got = read_object_bytes(r, options->sh_offset, options->sh_size, data);
  print_mips_options_data(data.data(), got, options->sh_size, r.layout64, r.big_endian);
}

// ---------------------------------------------------------------------------------------------
// MIPS debug sections, printed by the ECOFF symbolic-information dump

#include "formats/coff/coff_dump.hpp"

void dump_mips_debug_sections(elf_reader_t &r, const input_file_t &)
{
  if ( !r.sections.sections_loaded )
    return;
  const bool swapped = r.ei_data() == 2;
  str_t name;
  array_scope_t name_scope(name);
  for ( size_t i = 1; i < r.sections.list.size(); i++ )
  {
    const elf_section_t &s = r.sections.list[i];
    if ( s.sh_type != 0x70000005 )
      continue;
    if ( !section_name(r.sections, name, &s) )
      str_from_cstr(name, "");
    print_stdout("\nMIPS_DEBUG SECTION (%d) %s\n", int(i), printable(str_cstr(name)).c_str());

    // the symbolic header sits at the section's start, as in an ECOFF file
    coff_file_header desc;
    desc.magic = swapped ? 355 : 322;
    // The symbolic header's position is the section's own offset, and the magic above is chosen to
    // agree with the swapped flag passed along.
    desc.symptr = s.sh_offset;
    dump_mdebug_section(r.li, desc, swapped);
  }
}
