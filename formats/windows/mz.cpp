// The MZ handler: the old DOS executable header, its relocation table and a CodeView trailer.
#include <cstring>
#include "driver/handler.hpp"
#include "formats/codeview/codeview_api.hpp"
#include "dos_header.hpp"
#include "win16_io.hpp"
#include "driver/option_switches.hpp"

// Recognizes DOS executables and prints their header, relocation table and CodeView trailer. The
// handler table hands the probe and the dump to the driver, and both accept a file only when
// read_dos_header returns 2. The dump reads the header again for itself, so nothing is carried
// over from the probe. It then prints the header fields, checks where the relocations lie, lists
// them and leaves the trailer to the CodeView code.
bool mz_probe(const input_file_t &f);
void mz_brief(const input_file_t &f);
void mz_dump(const input_file_t &f);

// A const object at namespace scope has internal linkage by default; this extern declaration lets
// other sources link to the handler.
extern const format_handler_t mz_handler;
const format_handler_t mz_handler = {
    "MZ", mz_probe, mz_brief, mz_dump, nullptr, nullptr, nullptr, nullptr,
};

bool mz_probe(const input_file_t &f)
{
  uint8_t dos[sizeof(dos_header_t)];
  return read_dos_header(f, dos) == 2;
}

// Being called at all counts as an internal error, not as a fault of the input file.
void mz_brief(const input_file_t &) { interr(589); }

namespace {

// mz_dump relies on this not returning, as it goes on to use the header right after its checks.
[[noreturn]] void not_exe_file() { fatal_text("Not exe file\n"); }

void print_header_lines(const input_file_t &f, const dos_header_t &h)
{
  // Pages are 512 bytes, or 32 paragraphs, and a nonzero e_cblp gives the bytes used on the last
  // one. With e_cp 3, e_cparhdr 2 and e_cblp 80 this gives 94 * 16 = 1504, then 1504 + 80 - 512 =
  // 1072.
  int load_size = (int(h.e_cp) * 32 - int(h.e_cparhdr)) * 16;
  if ( h.e_cblp != 0 )
    load_size += int(h.e_cblp) - 512;
  int file_size = int(uint32_t(f.size));
  print_stdout("DOS File Size                              %04Xh  ( %5d. )\n", file_size, file_size);
  print_stdout("Load Image Size                            %04Xh  ( %5d. )\n", load_size, load_size);
  print_stdout("Relocation Table entry count               %04Xh  ( %5u. )\n", h.e_crlc, h.e_crlc);
  print_stdout("Relocation Table address                   %04Xh  ( %5u. )\n", h.e_lfarlc, h.e_lfarlc);
  print_stdout("Size of header record      (in paragraphs) %04Xh  ( %5u. )\n", h.e_cparhdr, h.e_cparhdr);
  print_stdout("Minimum Memory Requirement (in paragraphs) %04Xh  ( %5u. )\n", h.e_minalloc, h.e_minalloc);
  print_stdout("Maximum Memory Requirement (in paragraphs) %04Xh  ( %5u. )\n", h.e_maxalloc, h.e_maxalloc);
  print_stdout("File load checksum                         %04Xh  ( %5u. )\n", h.e_csum, h.e_csum);
  print_stdout("Overlay Number                             %04Xh  ( %5u. )\n", h.e_ovno, h.e_ovno);
  print_stdout("\n");
  print_stdout("Initial Stack Segment  (SS:SP)             %04X:%04X\n", h.e_ss, h.e_sp);
  print_stdout("Program Entry Point    (CS:IP)             %04X:%04X\n", h.e_cs, h.e_ip);
  print_stdout("\n");
}

// Segment:offset pairs, five to a line; the first of every five opens with a tab and closes
// its line.
void print_relocations(const input_file_t &f, const dos_header_t &h)
{
  print_stdout("Relocation Table (%d entries)\n\n", h.e_crlc);
  win16_seek(f, h.e_lfarlc);
  uint8_t block[256 * 4];
  unsigned done = 0;
  while ( done < h.e_crlc )
  {
    unsigned n = h.e_crlc - done;
    if ( n > 256 )
      n = 256;
    // What the file still holds is printed before a short table ends the run.
    ssize_t got = linput_read(f.li, block, size_t(n) * 4);
    // A failed read counts as no entries, and a trailing partial entry is dropped: 10 bytes give
    // 2.
    unsigned whole = got > 0 ? unsigned(got) / 4 : 0;
    for ( unsigned k = 0; k < whole; k++, done++ )
    {
      // The offset is stored before the segment, so bytes 00 01 34 12 print as 1234:0100.
      const uint8_t *e = block + 4 * k;
      // done runs on across blocks, so entry 256 continues the line that entry 255 left in place.
      if ( done % 5 == 0 )
        print_stdout("\t%04X:%04X\n", load_le16(e + 2), load_le16(e));
      else
        print_stdout("   %04X:%04X", load_le16(e + 2), load_le16(e));
    }
    if ( whole < n )
      linput_read_exact(f.li, block, 4 * (n - whole) + 4);
  }
  // The last index decides: 6 entries end on index 5, which closed its own line, while 7 need this
  // newline. The caller rules out a count of zero.
  if ( (h.e_crlc - 1) % 5 != 0 )
    print_stdout("\n");
}

} // namespace

void mz_dump(const input_file_t &f)
{
  dos_header_t h;
  int kind = read_dos_header(f, &h);
  // Kind 0 stops before the title is printed; other kinds except 2 stop after it.
  if ( kind == 0 )
    not_exe_file();
  print_stdout("Old Executable Header\n\n");
  if ( kind != 2 )
    not_exe_file();
  print_header_lines(f, h);
  const uint32_t header_size = uint32_t(h.e_cparhdr) * 16;
  // Only a warning, given even when opt_no_fixups hides the list. Two entries at offset 28 end at
  // 36, past a header of 2 paragraphs (32 bytes).
  if ( h.e_lfarlc > header_size || uint32_t(h.e_lfarlc) + 4u * h.e_crlc > header_size )
    print_stdout("Warning! relocations outside of the header!\n");
  if ( h.e_crlc != 0 && !opt_no_fixups )
    print_relocations(f, h);
  dump_codeview_trailer(f);
}
