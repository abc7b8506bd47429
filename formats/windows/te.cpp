// The TE handler: terse executables, the stripped PE form of firmware images ("VZ").
#include <cstring>
#include "driver/handler.hpp"
#include "formats/codeview/debug_directory.hpp"
#include "formats/coff/coff_machines.hpp"
#include "formats/coff/coff_reader.hpp"
#include "pe_image.hpp"
#include "pe_names.hpp"
#include "pe_parts.hpp"
#include "pe_queries.hpp"
#include "driver/option_switches.hpp"

// Recognises TE images by their "VZ" signature and dumps them through the PE loader. te_handler is
// the record that ties the probe, the dump and the shared PE queries together. te_dump first reads
// the header into pe_loader, and the header block, section walk, fixups and debug directory then
// work from that state, so the header read has to come first.
bool te_probe(const input_file_t &f);
void te_dump(const input_file_t &f);

extern const format_handler_t te_handler;
const format_handler_t te_handler = {
    "TE", te_probe, brief_unsupported, te_dump, pe_is_decompilable, pe_needs_64bit, nullptr, nullptr,
};

bool te_probe(const input_file_t &f)
{
  // The whole header must be readable: a file that ends inside it is refused even when it starts
  // with "VZ".
  uint8_t head[sizeof(te_header_t)];
  return linput_read(f.li, head, sizeof(head)) == ssize_t(sizeof(head)) && head[0] == 'V' && head[1] == 'Z';
}

namespace {

void print_te_header_block(const pe_image_t &img)
{
  const te_header_t &te = img.te_header();
  const pe_nt_headers_t &nt = img.nt_headers;
  print_stdout("TE%s Header at : %08X (%7d.)\n", nt.magic == pe_magic64 ? "+" : "", uint32_t(img.nt_offset),
               uint32_t(img.nt_offset));
  const char *mname = pe_machine_name(te.machine);
  print_stdout("Machine      : %04X - %s\n", te.machine, mname != nullptr ? mname : "Unknown");
  print_stdout("# of sections: %d.\n", te.number_of_sections);
  print_stdout("Stripped size : %04X (%d.)\n", te.stripped_size, te.stripped_size);
  print_stdout("Entry        : %08X\n", te.address_of_entry_point);
  print_stdout("TXTstart     : %08X\n", te.base_of_code);
  // The TE header itself is loaded where the stripped headers ended, less its own size.
  print_stdout("Image base   : %08llX ('VZ' load base: %08llX)\n", (unsigned long long)te.image_base,
               (unsigned long long)(te.image_base + te.stripped_size - sizeof(te_header_t)));
  print_stdout("Subsystem    : %d - ", te.subsystem);
  print_stdout("%s", pe_subsystem_name(te.subsystem));
  print_stdout("%-30s", pe_directory_name(pe_dir_basereloc));
  print_stdout("%08X %08X (%7d.)\n", te.basereloc.rva, te.basereloc.size, te.basereloc.size);
  print_stdout("%-30s", pe_directory_name(pe_dir_debug));
  print_stdout("%08X %08X (%7d.)\n", te.debug.rva, te.debug.size, te.debug.size);
  print_stdout("\n");
}

bool begins_with_vz(const input_file_t &f)
{
  uint8_t sig[2];
  // Seeks to the base itself, so the answer does not depend on where the header read left the
  // stream.
  if ( linput_seek(f.li, int64_t(f.base), SEEK_SET) < 0 || linput_read(f.li, sig, 2) != 2 )
    return false;
  return sig[0] == 'V' && sig[1] == 'Z';
}

} // namespace

void te_dump(const input_file_t &f)
{
  pe_loader.input = &f;
  // pe_loader outlives a single dump, so ordinals from an earlier input are released before the
  // new header is read.
  pe_loader.release_ordinals();
  const bool header_ok = pe_loader.read_pe_header(f.li, true);
  print_pe_header_notes(pe_loader);
  // A bad header brings a warning and does not end the dump by itself; the signature test that
  // follows decides, and opt_force_pe overrides it.
  if ( !header_ok )
    print_stdout("Warning: corrupted TE header or not a TE file\n");
  if ( !begins_with_vz(f) && !opt_force_pe )
    return;
  const bool exports_only = (f.flags & input_flag_exports_only) != 0;
  if ( !exports_only )
    print_te_header_block(pe_loader);

  coff_reader_t reader(f.li, opt_force_coff);
  // Releases the ordinals on each way out from here on, exceptions included.
  struct ordinals_guard_t {
    ~ordinals_guard_t() { pe_loader.release_ordinals(); }
  } guard;
  const te_header_t te = pe_loader.te_header();
  // The section table starts right behind the TE header. It is walked even when exports_only is
  // set, just without output, and ahead of the RVA mapping further down.
  pe_loader.read_section_table(&reader, int64_t(pe_loader.nt_offset) + int64_t(sizeof(te_header_t)),
                               te.number_of_sections, exports_only);

  const pe_data_dir_t &relocs = pe_loader.nt_headers.dirs[pe_dir_basereloc];
  if ( !opt_no_fixups && relocs.rva != 0 && relocs.size != 0 )
    dump_fixups(pe_loader);
  const pe_data_dir_t &debug = pe_loader.nt_headers.dirs[pe_dir_debug];
  if ( debug.rva != 0 )
  {
    // Starts out as the RVA, which therefore serves as the offset if map_rva does not store
    // another.
    uint64_t offset = debug.rva;
    pe_loader.map_rva(debug.rva, &offset);
    dump_debug_directory(&pe_loader, &f, int(uint32_t(offset)), debug.size);
  }
}
