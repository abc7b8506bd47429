// ROM image headers (execute in place): addresses instead of offsets, EKA1 or EKA2 layout.
#include "epoc_dump.hpp"

namespace {

// Prints the header of an image whose fields hold memory addresses, then its export table, for
// both header layouts. dump_rom_image settles the layout first, because that fixes the header size
// and where the version words start, and then reads each field by absolute offset through word_at.
// A word not whole in the buffer reads as 0, so a truncated image still prints in full. The
// position the buffer arrives with plays no part.
uint32_t word_at(const epoc_buffer_t &buf, uint64_t off)
{
  uint32_t v = 0;
  epoc_peek_u32(buf, off, &v);
  return v;
}

} // namespace

void dump_rom_image(epoc_buffer_t &buf)
{
  static const char *const common_lines[] = {
      "Uid1           : %08X\n", "Uid2           : %08X\n", "Uid3           : %08X\n", "Check          : %08X\n",
      "EntryPoint     : %08X\n", "CodeAddress    : %08X\n", "DataAddress    : %08X\n", "CodeSize       : %08X\n",
      "TextSize       : %08X\n", "DataSize       : %08X\n", "BssSize        : %08X\n", "HeapSizeMin    : %08X\n",
      "HeapSizeMax    : %08X\n", "StackSize      : %08X\n", "DllRefTable    : %08X\n",
  };
  char area[1024];
  // In the EKA2 layout offset 88 is the flags word (version_off 84 plus 4), so its bits can be
  // tested before any field is placed by layout.
  bool eka2 = (word_at(buf, 88) & 0xE0) == 0x20;
  uint32_t header_size = eka2 ? 120 : 100;
  uint32_t version_off = eka2 ? 84 : 76;
  print_stdout(eka2 ? "EPOC ROM Image EKA2 Format\n\n" : "EPOC ROM Image EKA1 Format\n\n");
  for ( size_t i = 0; i < sizeof(common_lines) / sizeof(common_lines[0]); i++ )
    print_stdout(common_lines[i], word_at(buf, 4 * i));
  int32_t export_count = int32_t(word_at(buf, 60));
  uint32_t export_dir = word_at(buf, 64);
  print_stdout("ExportDirCount : %08X (%d)\n", uint32_t(export_count), export_count);
  print_stdout("ExportDir      : %08X\n", export_dir);
  uint32_t version = word_at(buf, version_off);
  print_stdout("Version        : %d.%d.%d\n", int(int8_t(version)), int(int8_t(version >> 8)),
               int(int16_t(version >> 16)));
  uint32_t flags = word_at(buf, version_off + 4);
  print_stdout("Flags          : %08X", flags);
  print_stdout((flags & 1) != 0 ? ", DLL" : ", EXE");
  if ( (flags & 2) != 0 )
    print_stdout(", Entry points are not called");
  print_stdout("\n");
  int32_t prio = int32_t(word_at(buf, version_off + 8));
  print_stdout("Priority       : %d (%s)\n", prio, epoc_priority_name(prio, area));
  print_stdout("DataBssBase    : %08X\n", word_at(buf, version_off + 12));
  print_stdout("NextExtension  : %08X\n", word_at(buf, version_off + 16));
  print_stdout("HardwareVariant: %08X\n", word_at(buf, version_off + 20));
  if ( export_dir != 0 )
  {
    // CodeAddress belongs to the first byte after the header, so this turns an address into a file
    // offset: ExportDir 0x50000100, CodeAddress 0x50000078 and header size 0x78 give 0x100.
    int32_t pos = int32_t(export_dir + header_size - word_at(buf, 20));
    print_stdout("\nExports table, %d entries at %X\n", export_count, uint32_t(pos));
    // Entries past the end of the buffer read as 0; a count beyond one entry per byte of
    // the file cannot be meant and would only print zeros for ever.
    int64_t listed = export_count;
    if ( listed > int64_t(buf.size()) )
    {
      // The clamp counts the bytes left after the position, so it starts from 0 to measure the
      // whole file.
      buf.pos = 0;
      listed = epoc_clamp_count(buf, uint64_t(listed), 1, "Number of exports");
    }
    for ( int64_t i = 1; i <= listed; i++ )
    {
      uint32_t v = 0;
      uint64_t at = uint64_t(uint32_t(pos)) + 4 * uint64_t(i - 1);
      // A negative offset is not read at all; its entries are listed as 0.
      if ( pos >= 0 )
        epoc_peek_u32(buf, at, &v);
      print_stdout("\t%4d: %08X\n", int(i), v);
    }
  }
  if ( !eka2 )
  {
    print_stdout("CodeCheckSum   : %08X\n", word_at(buf, 68));
    print_stdout("DataCheckSum   : %08X\n", word_at(buf, 72));
  }
}
