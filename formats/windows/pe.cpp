// The PE handler: Windows PE32 and PE32+ images.
#include <algorithm>
#include <cstring>
#include <memory>
#include "driver/handler.hpp"
#include "driver/table_ids.hpp"
#include "formats/codeview/debug_directory.hpp"
#include "formats/coff/coff_dump.hpp"
#include "formats/coff/coff_machines.hpp"
#include "dos_header.hpp"
#include "pe_image.hpp"
#include "pe_names.hpp"
#include "pe_parts.hpp"
#include "pe_queries.hpp"
#include "support/name_table.hpp"
#include "driver/option_switches.hpp"

// Recognises and dumps Windows PE images. The dump loads the headers into the global pe_loader,
// reads the section table so that RVAs can be mapped to file positions, and then calls the
// printers for each part present. An image with a CLI header normally gets only its CLI part
// shown; if that header cannot be mapped, the same loop runs again as an ordinary dump. The header
// must be read before the sections, and the sections before anything that is located by RVA.
bool pe_probe(const input_file_t &f);
void pe_dump(const input_file_t &f);

extern const format_handler_t pe_handler;
const format_handler_t pe_handler = {
    "PE", pe_probe, brief_unsupported, pe_dump, pe_is_decompilable, pe_needs_64bit, nullptr, nullptr,
};

// Shared by the functions below, so the state of one dump survives until the next begins.
pe_loader_t pe_loader;

bool pe_probe(const input_file_t &f)
{
  uint8_t dos[sizeof(dos_header_t)];
  int kind = read_dos_header(f, dos);
  if ( kind == 0 )
    return false;
  if ( kind == 1 )
    return std::memcmp(dos, "PE\0\0", 4) == 0;
  uint8_t sig[4];
  if ( !read_new_header_start(f, sig, sizeof(sig)) )
    return false;
  // All four bytes are compared, including the zeros, which is why memcmp is used instead of a
  // string comparison.
  return std::memcmp(sig, "PE\0\0", 4) == 0 || std::memcmp(sig, "BPE\0", 4) == 0 || std::memcmp(sig, "PL\0\0", 4) == 0;
}

namespace {
void print_pe_header_block(const pe_image_t &img);
void dump_cli_part(const input_file_t &f, const pe_data_dir_t &cli_dir);
void dump_pe_coff_symbols(coff_reader_t &reader, const pe_image_t &img);
} // namespace

void pe_dump(const input_file_t &f)
{
  pe_loader.input = &f;
  // Drops ordinals left by an earlier dump; the early returns below do not reach the release at
  // the end.
  pe_loader.release_ordinals();
  const bool header_ok = pe_loader.read_pe_header(f.li, true);
  print_pe_header_notes(pe_loader);
  if ( !header_ok )
  {
    // the optional header's layout is unknown: nothing after it can be read, and the run fails
    print_stdout("Warning: corrupted PE header or not a PE file\n");
    note_input_failure();
    return;
  }
  const pe_nt_headers_t &nt = pe_loader.nt_headers;
  // Other signatures stop here, after the notes, unless the option forces the full dump.
  if ( !opt_force_pe && nt.signature != pe_sig_pe && nt.signature != pe_sig_bpe )
    return;
  const pe_data_dir_t cli_dir = nt.dirs[pe_dir_cli];
  const bool has_cli = cli_dir.rva != 0 && cli_dir.size != 0;
  // Forcing the PE dump turns off the short form: the ordinary parts are printed first and the CLI
  // part follows them.
  bool cli_only = has_cli && !opt_force_pe;
  // At most two passes. The second happens only after cli_only has been cleared, and the CLI
  // branch is then skipped, so the loop reaches its break.
  for ( ;; )
  {
    const bool exports_only = (f.flags & input_flag_exports_only) != 0;
    // A CLI-only pass ignores the exports-only request and reads the sections quietly. The
    // repeated pass evaluates both again with cli_only false.
    const bool no_header = cli_only ? false : exports_only;
    const bool quiet_sections = cli_only ? true : exports_only;
    if ( !cli_only && !no_header )
      print_pe_header_block(pe_loader);

    coff_reader_t reader(f.li, opt_force_coff);
    reader.anomaly_cb = print_coff_anomaly;
    const pe_file_header_t &fh = nt.file;
    if ( !cli_only && fh.pointer_to_symbol_table != 0 )
    {
      // Long section names ("/nnn") live in the string table behind the symbols.
      int64_t strtab = int64_t(fh.pointer_to_symbol_table) + 18 * int64_t(fh.number_of_symbols);
      // The string table starts behind the 18-byte symbols: a symbol table at 0x400 with 10
      // entries puts it at 0x4B4. It has to be loaded before the section table, whose long names
      // refer to it.
      if ( linput_seek(f.li, strtab, SEEK_SET) == strtab )
        load_coff_string_table(reader.symtab.get(), f.li, false);
    }
    // A terse image forced through this dump keeps its section table right after its header.
    int64_t table = pe_loader.is_te() ? int64_t(pe_loader.nt_offset) + int64_t(sizeof(te_header_t))
                                      : int64_t(pe_loader.nt_offset) + 24 + fh.size_of_optional_header;
    // Needed even when nothing is printed, because the CLI header is located through the sections.
    // The table follows the 4-byte signature, the 20-byte file header and the optional header:
    // 0x80 + 24 + 0xE0 gives 0x178.
    pe_loader.read_section_table(&reader, table, fh.number_of_sections, quiet_sections);

    if ( !cli_only )
    {
      // Stands outside the no_header test because exports are exactly what an exports-only run
      // must still show.
      dump_exports(pe_loader);
      if ( !no_header )
      {
        if ( nt.dirs[pe_dir_import].rva != 0 )
          dump_imports(pe_loader);
        if ( nt.dirs[pe_dir_delay_import].rva != 0 )
          dump_delayed_imports(pe_loader);
        if ( nt.dirs[pe_dir_bound_import].rva != 0 && nt.dirs[pe_dir_bound_import].size != 0 )
          dump_bound_imports(pe_loader);
        dump_tls(pe_loader);
        if ( nt.dirs[pe_dir_load_config].rva != 0 && nt.dirs[pe_dir_load_config].size != 0 )
          dump_load_config(pe_loader);
        if ( (f.flags & input_flag_resources) != 0 )
          dump_resources(pe_loader);
        if ( !opt_no_fixups && nt.dirs[pe_dir_basereloc].rva != 0 && nt.dirs[pe_dir_basereloc].size != 0 )
          dump_fixups(pe_loader);
        // Preset to the RVA, so the offset has a defined value even if the mapping does not supply
        // one.
        uint64_t debug_off = nt.dirs[pe_dir_debug].rva;
        pe_loader.map_rva(nt.dirs[pe_dir_debug].rva, &debug_off);
        dump_debug_directory(&pe_loader, &f, int(uint32_t(debug_off)), nt.dirs[pe_dir_debug].size);
        if ( fh.pointer_to_symbol_table != 0 )
          dump_pe_coff_symbols(reader, pe_loader);
      }
    }

    if ( has_cli && (cli_only || opt_force_pe) )
    {
      uint64_t off;
      // Failure shows in two ways, a false result or an offset of all ones, and both must be
      // tested.
      if ( !pe_loader.map_rva(cli_dir.rva, &off) || off == ~uint64_t(0) )
      {
        if ( cli_only )
        {
          // Metadata outside every section: show the image as an ordinary one instead.
          cli_only = false;
          // Starts the pass again from the header block, so that the parts left out of the
          // CLI-only pass are printed in their usual order.
          continue;
        }
      }
      else
      {
        dump_cli_part(f, cli_dir);
      }
    }
    break;
  }
  pe_loader.release_ordinals();
}

namespace {

// The file and optional headers and the data directory table.
void print_pe_header_block(const pe_image_t &img)
{
  const pe_nt_headers_t &nt = img.nt_headers;
  const pe_file_header_t &fh = nt.file;
  // PE32+ widens the image base and the stack and heap sizes to 64 bits. Those are taken from the
  // raw header with raw_u64, while the 32-bit fields of nt are printed only for the narrow form.
  const bool wide = nt.magic == pe_magic64;
  print_stdout("PE%s Header at : %08X (%7d.)\n", wide ? "+" : "", uint32_t(img.nt_offset), uint32_t(img.nt_offset));
  const char *mname = pe_machine_name(fh.machine);
  print_stdout("Machine      : %04X - %s\n", fh.machine, mname != nullptr ? mname : "Unknown");
  print_stdout("# of Objects : %d.\n", fh.number_of_sections);
  char when[64];
  format_ctime(when, sizeof(when), int32_t(fh.time_date_stamp));
  print_stdout("Created at   : %s", when);
  print_stdout("Symbol Table : %08X\n", fh.pointer_to_symbol_table);
  print_stdout("# of Symbols : %d.\n", fh.number_of_symbols);
  print_stdout("Aux hdr size : %04X (%d.)\n", fh.size_of_optional_header, fh.size_of_optional_header);
  print_stdout("Flags        : %04X\n", fh.characteristics);
  print_image_characteristics(fh.characteristics);
  print_stdout("\n");

  print_stdout("COFF Magic   : %04X (0%o %d.)\n", nt.magic, nt.magic, nt.magic);
  print_stdout("COFF Linker  : v%d.%d\n", nt.major_linker_version, nt.minor_linker_version);
  print_stdout("COFF TEXT siz: %08X (%7d.)\n", nt.size_of_code, nt.size_of_code);
  print_stdout("COFF DATA siz: %08X (%7d.)\n", nt.size_of_initialized_data, nt.size_of_initialized_data);
  print_stdout("COFF BSS  siz: %08X (%7d.)\n", nt.size_of_uninitialized_data, nt.size_of_uninitialized_data);
  print_stdout("COFF entry   : %08X\n", nt.address_of_entry_point);
  print_stdout("COFF TXTstart: %08X\n", nt.base_of_code);
  if ( wide )
  {
    print_stdout("\nImage base   : %16llX\n", (unsigned long long)img.raw_u64(pe64_image_base_off));
  }
  else
  {
    // PE32+ has no base of data field, so this line belongs to the narrow form alone.
    print_stdout("COFF DATstart: %08X\n", nt.base_of_data);
    print_stdout("\nImage base   : %08X (%7d.)\n", nt.image_base, nt.image_base);
  }
  print_stdout("Object align : %08X (%7d.)\n", nt.section_alignment, nt.section_alignment);
  print_stdout("File align   : %08X (%7d.)\n", nt.file_alignment, nt.file_alignment);
  print_stdout("OS version   : v%d.%d\n", nt.major_os_version, nt.minor_os_version);
  print_stdout("User version : v%d.%d\n", nt.major_image_version, nt.minor_image_version);
  print_stdout("Subsys ver   : v%d.%d\n", nt.major_subsystem_version, nt.minor_subsystem_version);
  print_stdout("Reserved     : %08X (%7d.)\n", nt.win32_version_value, nt.win32_version_value);
  print_stdout("Image size   : %08X (%7d.)\n", nt.size_of_image, nt.size_of_image);
  print_stdout("Total headers: %08X (%7d.)\n", nt.size_of_headers, nt.size_of_headers);
  print_stdout("Checksum     : %08X (%7d.)\n", nt.checksum, nt.checksum);
  print_stdout("Subsystem    : %d - ", nt.subsystem);
  print_stdout("%s", pe_subsystem_name(nt.subsystem));
  print_stdout("DLL flags    : %04X", nt.dll_characteristics);
  print_dll_characteristics(nt.dll_characteristics);
  print_stdout("\n");
  if ( wide )
  {
    print_stdout("Stack reservd: %16llX\n", (unsigned long long)img.raw_u64(pe64_stack_reserve_off));
    print_stdout("Stack commit : %16llX\n", (unsigned long long)img.raw_u64(pe64_stack_commit_off));
    print_stdout("Heap  reservd: %16llX\n", (unsigned long long)img.raw_u64(pe64_heap_reserve_off));
    print_stdout("Heap  commit : %16llX\n", (unsigned long long)img.raw_u64(pe64_heap_commit_off));
  }
  else
  {
    print_stdout("Stack reservd: %08X (%7d.)\n", nt.size_of_stack_reserve, nt.size_of_stack_reserve);
    print_stdout("Stack commit : %08X (%7d.)\n", nt.size_of_stack_commit, nt.size_of_stack_commit);
    print_stdout("Heap  reservd: %08X (%7d.)\n", nt.size_of_heap_reserve, nt.size_of_heap_reserve);
    print_stdout("Heap  commit : %08X (%7d.)\n", nt.size_of_heap_commit, nt.size_of_heap_commit);
  }
  print_stdout("Loader flags : %08X\n", nt.loader_flags);
  print_stdout("VASIZE arrays:  %7d          RVA     SIZE\n", nt.number_of_rva_and_sizes);
  // The count comes from the file and may be larger than the known directories. The line above
  // shows it as stored, while the loop stays within pe_dir_count.
  for ( uint32_t i = 0; i < nt.number_of_rva_and_sizes && i < pe_dir_count; i++ )
  {
    const pe_data_dir_t &d = nt.dirs[i];
    print_stdout("%-30s", pe_directory_name(i));
    print_stdout("%08X %08X (%7d.)\n", d.rva, d.size, d.size);
  }
  print_stdout("\n");
}

// The CLI header as it stands in the image.
struct cli_header_t {
  // The header's own size. It decides which lines print_cli_header shows, not how many bytes are
  // read.
  uint32_t cb;
  uint16_t major_runtime_version;
  uint16_t minor_runtime_version;
  pe_data_dir_t metadata;
  uint32_t flags;
  uint32_t entry_point_token;
  pe_data_dir_t resources;
  pe_data_dir_t strong_name_signature;
  pe_data_dir_t code_manager_table;
  pe_data_dir_t vtable_fixups;
  pe_data_dir_t export_address_table_jumps;
  pe_data_dir_t managed_native_header;
};
// dump_cli_part reads the file bytes straight into this struct, so padding or a changed field
// would shift everything behind it. The fields add up to 24 bytes plus six directories of 8.
static_assert(sizeof(cli_header_t) == 72);

void print_cli_dir(const char *label, const pe_data_dir_t &d)
{
  print_stdout("%s", label);
  print_stdout("%08X %08X (%7d.)\n", d.rva, d.size, d.size);
}

// The bits of the CLI header's flags, in the order they are listed.
constexpr value_name_t cli_flag_names[] = {
    {0x1, " ILONLY"},
    {0x2, " 32BITREQUIRED"},
    {0x4, " IL_LIBRARY"},
    {0x10000, " TRACKDEBUGDATA"},
    {0x20000, " ISIBCOPTIMIZED"},
};

// Prints only as many fields as the stored size reaches. With cb equal to 36 the list ends after
// StrongNameSignature, since 36 passes 31 but not 39.
void print_cli_header(const cli_header_t &h)
{
  if ( h.cb > 3 )
    print_stdout("Version                 %d.%d\n", h.major_runtime_version, h.minor_runtime_version);
  if ( h.cb > 15 )
  {
    print_stdout("Flags                   %08X", h.flags);
    print_flag_names(cli_flag_names, h.flags);
    print_stdout("\n");
  }
  if ( h.cb > 19 )
    print_stdout("EntryPointToken         %08X\n", h.entry_point_token);
  // Each directory is listed when the header's size goes past the given byte.
  static const struct {
    uint32_t after;
    const char *label;
    pe_data_dir_t cli_header_t::*dir;
  } dirs[] = {
      {19, "MetaData                ", &cli_header_t::metadata},
      {23, "Resources               ", &cli_header_t::resources},
      {31, "StrongNameSignature     ", &cli_header_t::strong_name_signature},
      {39, "CodeManagerTable        ", &cli_header_t::code_manager_table},
      {47, "VTableFixups            ", &cli_header_t::vtable_fixups},
      {55, "ExportAddressTableJumps ", &cli_header_t::export_address_table_jumps},
      {63, "ManagedNativeHeader     ", &cli_header_t::managed_native_header},
  };
  // The member pointer picks the directory out of h, so a new line needs only a row in the table.
  for ( const auto &d : dirs )
    if ( h.cb > d.after )
      print_cli_dir(d.label, h.*d.dir);
}

// The CLI header and the metadata behind it.
void dump_cli_part(const input_file_t &f, const pe_data_dir_t &cli_dir)
{
  // In this mode the headings and the CLI header are left out, but the header is still read
  // because it locates the metadata.
  const bool declarations = (f.flags & input_flag_cli_declarations) != 0;
  if ( !declarations )
    print_stdout("\n\tCOM+ HEADER\n\n");
  // Besides checking the RVA, this call has to leave the stream at the mapped position, since the
  // read that follows does no seek of its own.
  if ( !pe_loader.translate_rva(cli_dir.rva) )
  {
    print_stdout("Bad .NET header RVA\n");
    return;
  }
  cli_header_t h;
  read_exact(f, &h, sizeof(h));
  if ( !declarations )
    print_cli_header(h);
  print_stdout("\n");
  if ( h.metadata.rva == 0 || h.metadata.size == 0 )
    return;
  if ( !pe_loader.translate_rva(h.metadata.rva) )
  {
    print_stdout("Bad metadata RVA\n");
    return;
  }
  // Metadata claimed past the end of the file gets no buffer of its claimed size: the read
  // fails the same way on what is there.
  int64_t pos = linput_tell(f.li);
  // A failed position query counts as no room, and a position past the end is clamped to 0 instead
  // of wrapping to a huge unsigned value.
  uint64_t room = pos < 0 ? 0 : uint64_t(std::max<int64_t>(int64_t(linput_size(f.li)) - pos, 0));
  uint32_t size = h.metadata.size;
  // One byte more than is there makes the read fail while keeping the allocation small: a claim of
  // 0x40000000 bytes with 1000 left allocates 1001. The cast loses nothing because room is below a
  // 32-bit size here.
  if ( size > room )
    size = uint32_t(room + 1);
  mem_owner_t<uint8_t> owner(static_cast<uint8_t *>(try_malloc(size)));
  uint8_t *blob = owner.get();
  if ( blob == nullptr )
    fatal_out_of_memory(".NET metadata");
  // This can succeed only if size was not cut down, so from here on it equals h.metadata.size, the
  // value handed to the printers.
  read_exact(f, blob, size);
  if ( (f.flags & input_flag_table_dump) != 0 )
  {
    // In table dump mode the selected tables are printed one by one in place of the full metadata
    // listing.
    for_each_table_id(f, [&](uint32_t id) { dump_cli_table(f, id, blob, h.metadata.size, print_stdout); });
  }
  else
  {
    if ( !declarations )
      print_stdout("COM+ METADATA\n");
    // Gives the metadata printer access to method bodies through pe_loader, so the sections must
    // still be loaded at this point.
    cli_pe_method_body_t bodies(pe_loader);
    print_cli_metadata(h.entry_point_token, blob, h.metadata.size, print_stdout, &bodies);
  }
}

// The COFF symbols a linker left in the image.
void dump_pe_coff_symbols(coff_reader_t &reader, const pe_image_t &img)
{
  const pe_file_header_t &fh = img.nt_headers.file;
  print_stdout("\nCOFF symbols from the PE header:\n\n");
  // The COFF code expects an object file header, so one is assembled from the matching fields of
  // the PE file header, with the kind marking its origin.
  coff_file_header hdr;
  hdr.magic = fh.machine;
  hdr.kind = coff_kind_pe;
  hdr.nsects = fh.number_of_sections;
  hdr.timestamp = fh.time_date_stamp;
  hdr.symptr = fh.pointer_to_symbol_table;
  hdr.nsyms = fh.number_of_symbols;
  hdr.optsize = fh.size_of_optional_header;
  hdr.flags = fh.characteristics;
  // The symbols go into the symbol table of the reader that also took the section table, and the
  // dump below works on that reader. The stream comes from pe_loader.input, not from img, so
  // pe_dump must have set it.
  if ( coff_symbols_from_file(reader.symtab.get(), pe_loader.input->li, hdr, false) != nullptr )
  {
    dump_coff_symbols(&reader, true, false);
    print_stdout("\n\n");
  }
}

} // namespace
