// The section table of PE and TE images: one printed block per section header.
#include "pe_image.hpp"
#include "support/printable.hpp"
#include "pe_sections.hpp"
#include "support/support.hpp"
#include "formats/coff/coff_reader.hpp"

namespace {

// Prints one block of fields and decoded flags per section header. read_section_table creates a
// pe_section_printer_t for the walk and passes it to build_section_map as its visitor; visit does
// the printing. Quiet mode suppresses the output but neither the walk nor the count.
struct flag_text_t {
  uint32_t mask;
  const char *text;
};

// Section characteristics in the order they are listed.
const flag_text_t section_flag_texts[] = {
    {0x1, "\t\t  dummy: not allocated, relocated, not loaded\n"},
    {0x2, "\t\t  noload: allocated, relocated, not loaded\n"},
    {0x4, "\t\t  grouped: formed of input sections\n"},
    {0x8, "\t\t  padding: not allocated, not relocated, loaded\n"},
    {0x10, "\t\t  copy: not allocated, not relocated, loaded; reloc & lineno entries processed normally\n"},
    {0x20, "\t\t  text only\n"},
    {0x40, "\t\t  data only\n"},
    {0x80, "\t\t  bss only\n"},
    {0x100, "\t\t  Exception\n"},
    {0x200, "\t\t  Comment: not allocated, not relocated, not loaded\n"},
    {0x400, "\t\t  Overlay: not allocated, relocated, not loaded\n"},
    {0x800, "\t\t  .lib: not allocated, not relocated, not loaded\n"},
    {0x1000, "\t\t  Loader (COMDAT)\n"},
    {0x2000, "\t\t  Debug\n"},
    {0x4000, "\t\t  Type check section\n"},
    {0x8000, "\t\t  RLD and line number overflow section\n"},
    {0xF0000, "\t\t  Unknown F0000\n"},
    {0x1000000, "\t\t  Unknown 1000000\n"},
    {0x2000000, "\t\t  Discardable\n"},
    {0x4000000, "\t\t  Not cachable\n"},
    {0x8000000, "\t\t  Not pageable\n"},
    {0x10000000, "\t\t  Shareable\n"},
    {0x20000000, "\t\t  Executable\n"},
    {0x40000000, "\t\t  Readable\n"},
    {0x80000000, "\t\t  Writable\n"},
};

} // namespace

int pe_section_printer_t::visit(const pe_section_header_t &sh)
{
  // Counted ahead of the quiet test, so numbering starts at 1 and count stays right when nothing
  // is printed.
  count++;
  if ( quiet )
    return 0;
  char name[1024];
  // The name field is eight bytes and carries no NUL when full, so its length is passed
  // explicitly.
  coff_section_name(names, sh.name, 8, name, sizeof(name));
  print_stdout("SECTION %d (%-8s):\n", count, printable(name).c_str());
  print_stdout("\t\tvirtual size                  : %08X (%7d.)\n", sh.virtual_size, sh.virtual_size);
  print_stdout("\t\tvirtual address               : %08X\n", sh.virtual_address);
  print_stdout("\t\tsection size                  : %08X (%7d.)\n", sh.size_of_raw_data, sh.size_of_raw_data);
  print_stdout("\t\toffset to raw data for section: %08X\n", sh.pointer_to_raw_data);
  print_stdout("\t\toffset to relocation          : %08X\n", sh.pointer_to_relocations);
  print_stdout("\t\toffset to line numbers        : %08X\n", sh.pointer_to_linenumbers);
  print_stdout("\t\tnumber of relocation entries  : %d\n", sh.number_of_relocations);
  print_stdout("\t\tnumber of line number entries : %d\n", sh.number_of_linenumbers);
  // Bits 20 to 23 hold a code n that stands for 2 to the power n - 1. For 0x60500020 n is 5,
  // giving 1 << 4 = 16 bytes. Code 0 prints 0 and must not reach the shift, whose count would be
  // -1.
  uint32_t n = (sh.characteristics >> 20) & 0xF;
  print_stdout("\t\talignment                     : %d byte(s)\n", n == 0 ? 0 : 1 << (n - 1));
  print_stdout("\t\tFlags %08X:\n", sh.characteristics);
  if ( sh.characteristics == 0 )
    print_stdout("\t\t  regular: allocated, relocated, loaded\n");
  // Several lines may print for one value: 0x60000020 gives "text only", "Executable" and
  // "Readable". A mask of several bits, such as 0xF0000, matches when at least one of them is set.
  // The alignment bits have no row here because they are decoded above.
  for ( const flag_text_t &f : section_flag_texts )
    if ( (sh.characteristics & f.mask) != 0 )
      print_stdout("%s", f.text);
  return 0;
}

bool pe_loader_t::read_section_table(coff_reader_t *names, int64_t offset, uint32_t count, bool quiet)
{
  // A new printer for each call makes the section numbers restart at 1 with each table.
  pe_section_printer_t printer(names, quiet);
  return build_section_map(input->li, offset, count, &printer);
}
