// The PE and TE dumps' side of the image view: the remarks on the headers and the seek by
// RVA that says when an RVA has no place in the file.
#include "pe_image.hpp"
#include "support/support.hpp"

void print_pe_header_notes(const pe_image_t &img)
{
  const pe_header_notes_t &n = img.header_notes;
  if ( n.nonstandard_magic )
    show_feedback("The input file has non-standard magic number (%x)", n.magic);
  if ( n.bad_alignment )
  {
    print_stdout("Invalid file: bad alignment value specified (section alignment: %08X, file alignment: %08X)",
                 n.section_alignment, n.file_alignment);
    print_stdout("\n");
  }
  if ( n.bad_image_size )
  {
    print_stdout("Invalid file: bad ImageSize value %x", n.image_size);
    print_stdout("\n");
  }
  if ( n.directories_covered )
    show_msg("Warning: image directories are covered by the section table, some entries will be ignored\n");
}

bool pe_loader_t::seek_rva(linput_t *, uint64_t rva) { return translate_rva(rva); }

bool pe_loader_t::translate_rva(uint64_t rva)
{
  uint64_t o;
  if ( locate_rva(rva, &o) )
  {
    linput_seek(input->li, int64_t(input->base + o), SEEK_SET);
    return true;
  }
  print_stdout("**ERROR** can't find translation for %08llX\n", (unsigned long long)rva);
  linput_seek(input->li, int64_t(input->base + rva), SEEK_SET);
  return false;
}
