// The DBG handler: separate debug files with a "DI" header, section copies, exported names and
// a debug directory that points into the file itself.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include "debug_directory.hpp"
#include "support/printable.hpp"
#include "driver/handler.hpp"
#include "formats/coff/coff_dump.hpp"
#include "formats/coff/coff_machines.hpp"
#include "formats/windows/dos_header.hpp"
#include "formats/windows/pe_image.hpp"
#include "formats/windows/pe_names.hpp"
#include "formats/windows/pe_parts.hpp"
#include "driver/option_switches.hpp"

// dbg_probe decides whether an input is a DBG file, and dbg_dump then prints the header, the
// section table, the exported names and the debug directory, in that order. The header holds sizes
// and counts but no offsets, so each part's position is computed from the sizes of the parts
// before it. The section table is loaded into a PE loader object, which the debug directory
// printer later uses to turn addresses into file positions.
bool dbg_probe(const input_file_t &f);
void dbg_dump(const input_file_t &f);

// A const object at namespace scope has internal linkage by default; this prior extern declaration
// is what lets other translation units link to the handler.
extern const format_handler_t dbg_handler;
const format_handler_t dbg_handler = {
    "DI", dbg_probe, brief_unsupported, dbg_dump, nullptr, nullptr, nullptr, nullptr,
};

namespace {

struct dbg_header_t {
  uint16_t signature; // "DI"
  uint16_t flags;
  uint16_t machine;
  uint16_t characteristics;
  uint32_t time_date_stamp;
  uint32_t checksum;
  uint32_t image_base;
  uint32_t size_of_image;
  uint32_t number_of_sections;
  uint32_t exported_names_size;
  uint32_t debug_directory_size;
  uint32_t reserved[3];
};
// dbg_dump reads the file bytes straight over the struct and uses 48 as the section table's
// offset, so padding or a changed field would shift everything after it.
static_assert(sizeof(dbg_header_t) == 48);

constexpr uint16_t dbg_signature = 0x4944; // "DI"

void print_dbg_header(const dbg_header_t &h)
{
  print_stdout("DI Header at        : %08X (%7d.)\n", 0, 0);
  print_stdout("Flags2              : %04X\n", h.flags);
  const char *mname = pe_machine_name(h.machine);
  print_stdout("Machine             : %04X - %s\n", h.machine, mname != nullptr ? mname : "Unknown");
  print_stdout("Flags               : %04X\n", h.characteristics);
  print_image_characteristics(h.characteristics);
  char when[40];
  format_ctime(when, sizeof(when), int32_t(h.time_date_stamp));
  print_stdout("Created at          : %s", when);
  print_stdout("CheckSum            : %08X\n", h.checksum);
  print_stdout("Image base          : %08X\n", h.image_base);
  print_stdout("Image size          : %08X\n", h.size_of_image);
  print_stdout("# of Sections       : %08X\n", h.number_of_sections);
  print_stdout("Exported names size : %08X\n", h.exported_names_size);
  print_stdout("Debug directory size: %08X\n", h.debug_directory_size);
  print_stdout("Reserved            : %08X %08X %08X\n", h.reserved[0], h.reserved[1], h.reserved[2]);
  print_stdout("\n");
}

void print_exported_names(const input_file_t &f, uint64_t offset, uint32_t size)
{
  int64_t file_size = linput_size(f.li);
  uint64_t pos = f.base + offset;
  // The first test must come first: it keeps the subtraction from wrapping when the position is
  // past the end.
  if ( pos > uint64_t(file_size) || size > uint64_t(file_size) - pos )
  {
    // The names are not all in the file: the read comes up short, which is fatal; nothing is
    // allocated for them first.
    fail_short_read(f, pos > uint64_t(INT64_MAX) ? -1 : int64_t(pos), size);
  }
  mem_owner_t<uint8_t> names(static_cast<uint8_t *>(try_malloc(size)));
  if ( !names )
    fatal_out_of_memory("exported names size %u.\n", size);
  linput_seek(f.li, int64_t(pos), SEEK_SET);
  read_exact(f, names.get(), size);
  print_stdout("\nExported names:\n");
  const uint8_t *p = names.get(), *end = p + size;
  while ( p < end )
  {
    // Names are NUL-separated, and the last one may end with the block instead of a NUL. Empty
    // names are skipped, so "foo", NUL, NUL, "bar" prints foo and bar.
    const uint8_t *nul = static_cast<const uint8_t *>(std::memchr(p, 0, size_t(end - p)));
    size_t n = nul != nullptr ? size_t(nul - p) : size_t(end - p);
    if ( n != 0 )
      print_stdout("\t%s\n", printable(reinterpret_cast<const char *>(p), n).c_str());
    p += n + 1;
  }
  print_stdout("\n");
}

} // namespace

bool dbg_probe(const input_file_t &f)
{
  uint8_t dos[sizeof(dos_header_t)];
  int kind = read_dos_header(f, dos);
  if ( kind == 0 )
    return false;
  if ( kind == 2 )
  {
    uint32_t lfanew;
    if ( !read_new_header_offset(f, &lfanew) )
      return false;
    // The offset is taken as signed, so 0xFFFFFFF0 with a base of 0 gives -16 and is rejected
    // below instead of being sought far into the file.
    int64_t pos = int64_t(f.base) + int32_t(lfanew);
    if ( pos < 0 || linput_seek(f.li, pos, SEEK_SET) != pos )
      return false;
    uint8_t sig[2];
    return linput_read(f.li, sig, 2) == 2 && sig[0] == 'D' && sig[1] == 'I';
  }
  return dos[0] == 'D' && dos[1] == 'I';
}

void dbg_dump(const input_file_t &f)
{
  dbg_header_t h;
  read_exact(f, &h, sizeof(h));
  if ( h.signature != dbg_signature )
  {
    fatal_text("DI signature missing\n");
  }
  print_dbg_header(h);

  coff_reader_t reader(f.li, opt_force_coff);
  pe_loader_t loader;
  loader.input = &f;
  loader.read_section_table(&reader, int64_t(f.base) + 48, h.number_of_sections, false);

  // The names follow the 40-byte section headers: 3 sections put them at 48 + 120 = 168. The
  // 64-bit arithmetic keeps a huge section count from wrapping to a small offset.
  uint64_t names_at = 48 + uint64_t(h.number_of_sections) * 40;
  if ( h.exported_names_size != 0 )
    print_exported_names(f, names_at, h.exported_names_size);
  // Relative to the input's base, which dump_debug_directory adds itself. With names at 168 and
  // 100 bytes of them, the directory starts at 268.
  uint64_t dir_at = names_at + h.exported_names_size;
  // An offset beyond what an int holds lies beyond any file this reads: the read comes up short.
  dump_debug_directory(&loader, &f, int(std::min<uint64_t>(dir_at, INT_MAX)), h.debug_directory_size);
}
