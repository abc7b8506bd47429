// The base-relocation blocks of a PE or TE image.
#include <algorithm>
#include <cstring>
#include "support/support.hpp"
#include "driver/handler.hpp"
#include "pe_parts.hpp"
#include "formats/coff/coff_machines.hpp"
#include "driver/option_switches.hpp"

namespace {

// Entry type names that mean the same on every machine; the rest depend on the machine.
const char *const common_fixup_names[16] = {
    " ABS\n", " HIGH\n", " LOW\n",   " HIGHLOW\n",  nullptr, nullptr, " SECTION\n", nullptr,
    nullptr,  nullptr,   " DIR64\n", " HIGH3ADJ\n", nullptr, nullptr, nullptr,      nullptr,
};

const char *fixup_type_name(unsigned type, uint16_t machine)
{
  if ( const char *name = common_fixup_names[type & 15] )
    return name;
  coff_machine_family_t family = coff_machine_family(machine);
  if ( family == coff_family_mips )
  {
    if ( type == 5 )
      return " MIPS_JMPADDR\n";
    if ( type == 9 )
      return " MIPS_JMPADDR16\n";
  }
  else if ( family == coff_family_arm )
  {
    if ( type == 5 )
      return " ARM_MOV32A\n";
    if ( type == 7 )
      return " ARM_MOV32T\n";
  }
  else if ( family == coff_family_ia64 )
  {
    if ( type == 9 )
      return " IA64_IMM64\n";
  }
  return nullptr;
}

// Reads the little-endian u16 entries of the table in blocks; a read that comes up short ends
// the run the way an exact read does.
class entry_reader_t {
public:
  explicit entry_reader_t(const input_file_t &f) : f_(f) {}
  uint16_t next(int64_t bytes_left)
  {
    if ( pos_ == len_ )
    {
      size_t want = size_t(std::clamp<int64_t>(bytes_left, 2, int64_t(sizeof(buf_))));
      want &= ~size_t(1);
      ssize_t n = linput_read(f_.li, buf_, want);
      pos_ = 0;
      len_ = n > 0 ? size_t(n) & ~size_t(1) : 0;
      if ( len_ == 0 )
      {
        // Past the end: let the exact read report it (what was read stays consumed).
        if ( n == 1 )
          linput_seek(f_.li, -1, SEEK_CUR);
        uint16_t v;
        read_exact(f_, &v, 2);
        return v;
      }
      if ( size_t(n) != len_ )
        linput_seek(f_.li, -1, SEEK_CUR);
    }
    uint16_t v;
    std::memcpy(&v, buf_ + pos_, 2);
    pos_ += 2;
    return v;
  }
  // Gives back what was read ahead, so the stream stands right after the last entry used.
  void sync()
  {
    if ( pos_ < len_ )
      linput_seek(f_.li, -int64_t(len_ - pos_), SEEK_CUR);
    pos_ = len_ = 0;
  }

private:
  const input_file_t &f_;
  uint8_t buf_[4096];
  size_t pos_ = 0, len_ = 0;
};

} // namespace

void dump_fixups(pe_loader_t &ld)
{
  const pe_data_dir_t dir = ld.nt_headers.dirs[pe_dir_basereloc];
  if ( opt_no_fixups || dir.rva == 0 || dir.size == 0 )
    return;
  print_stdout("\tFIXUP TABLE\n\n");
  int64_t remaining = int32_t(dir.size);
  if ( !ld.translate_rva(dir.rva) || remaining <= 0 )
    return;
  const input_file_t &f = *ld.input;
  const uint16_t machine = ld.nt_headers.file.machine;
  entry_reader_t entries(f);
  while ( remaining > 0 )
  {
    uint32_t block[2];
    read_exact(f, block, sizeof(block));
    if ( block[1] == 0 )
      break;
    print_stdout("Page at %08X\n", block[0]);
    int64_t used = std::min<int64_t>(remaining, block[1]);
    int64_t left = used - 8;
    while ( left > 0 )
    {
      uint16_t e = entries.next(left);
      unsigned type = e >> 12;
      print_stdout("\t%04X ", e & 0xFFF);
      if ( type == 4 )
      {
        uint16_t param = entries.next(left - 2);
        print_stdout(" HIGHADJUST (%04X)\n", param);
        left -= 4;
        continue;
      }
      if ( const char *name = fixup_type_name(type, machine) )
        print_stdout("%s", name);
      else
        print_stdout(" ? UNKNOWN %04X\n", type << 12);
      left -= 2;
    }
    entries.sync();
    remaining -= used;
  }
}
