// The PE and TE answers to -z/-D, -B and the -E normalisation.
#include "pe_queries.hpp"
#include <algorithm>
#include <cstring>
#include <strings.h>
#include <vector>
#include "pe_image.hpp"
#include "formats/coff/coff_machines.hpp"

namespace {

// Where the section headers of the image begin.
int64_t section_table_offset(const pe_image_t &img)
{
  if ( img.is_te() )
    return int64_t(img.nt_offset) + int64_t(sizeof(te_header_t));
  return int64_t(img.nt_offset) + 24 + img.nt_headers.file.size_of_optional_header;
}

bool build_map(pe_image_t &img, linput_t *li, pe_section_visitor_t *visitor = nullptr)
{
  return img.build_section_map(li, section_table_offset(img), img.nt_headers.file.number_of_sections, visitor);
}

// A section whose raw data lies past 2 GiB or runs past 4 GiB rules the image out.
struct raw_data_checker_t : pe_section_visitor_t {
  bool bad = false;
  int visit(const pe_section_header_t &sh) override
  {
    if ( sh.pointer_to_raw_data != 0 && sh.size_of_raw_data != 0 &&
         (sh.pointer_to_raw_data >= 0x80000000u ||
          uint64_t(sh.pointer_to_raw_data) + sh.size_of_raw_data > 0x100000000ull) )
    {
      bad = true;
      return 1;
    }
    return 0;
  }
};

// True when the import table names the Visual Basic 6 run-time library.
bool imports_vb6_runtime(pe_image_t &img, linput_t *li, uint64_t import_rva)
{
  const uint64_t headers_end = img.nt_headers.size_of_headers;
  // No import table holds more descriptors than the file has room for.
  uint64_t budget = uint64_t(linput_size(li)) / 20 + 1;
  for ( uint64_t rva = import_rva; budget-- > 0; rva += 20 )
  {
    const rva_map_entry_t *e = img.find_entry(rva);
    if ( e == nullptr )
      return false;
    uint64_t off = e->file_offset + (rva - e->start);
    uint64_t end = e->file_offset + e->size;
    if ( off >= end )
      return false;
    uint64_t limit = off < headers_end ? headers_end : end;
    uint8_t desc[20] = {};
    size_t want = limit > off ? size_t(std::min<uint64_t>(20, limit - off)) : 0;
    if ( want < 20 || pe_read_at(li, off, desc, 20) != 20 )
      return false;
    uint32_t name_rva, first_thunk;
    std::memcpy(&name_rva, desc + 12, 4);
    std::memcpy(&first_thunk, desc + 16, 4);
    if ( name_rva == 0 || first_thunk == 0 )
      return false;
    char name[1024];
    img.seek_rva(li, name_rva);
    ssize_t n = linput_read(li, name, 1023);
    if ( n <= 0 )
      return false;
    name[n] = '\0';
    if ( name[0] == '\0' )
      return false;
    if ( strncasecmp(name, "msvbvm60.dll", 12) == 0 )
      return true;
  }
  return false;
}

} // namespace

bool pe_needs_64bit(const input_file_t &f)
{
  if ( f.size < 64 )
    return false;
  pe_image_t img;
  if ( !img.read_pe_header(f.li, false) )
    return false;
  uint16_t m = img.nt_headers.file.machine;
  return coff_machine_has(m, coff_machine_wide_image) || img.nt_headers.magic == pe_magic64;
}

platform_mask_t pe_is_decompilable(const input_file_t &f, platform_mask_t wanted)
{
  if ( f.size < 64 )
    return 0;
  pe_image_t img;
  if ( !img.read_pe_header(f.li, true) )
    return 0;
  const pe_nt_headers_t &nt = img.nt_headers;
  const uint32_t cli_rva = nt.dirs[pe_dir_cli].rva;
  if ( cli_rva != 0 )
  {
    build_map(img, f.li);
    uint64_t off;
    if ( img.map_rva(cli_rva, &off) )
    {
      uint8_t cli[72];
      uint32_t cb;
      if ( pe_read_at(f.li, off, cli, sizeof(cli)) == sizeof(cli) && (std::memcpy(&cb, cli, 4), cb == 72) )
        return 0; // .NET images are not native code
    }
  }
  platform_mask_t bits = pe_machine_platforms(nt.file.machine);
  if ( nt.magic == pe_magic64 )
    bits &= 0xAA;
  platform_mask_t answer = bits & wanted;
  if ( answer != 0 && nt.dirs[pe_dir_import].rva != 0 )
  {
    raw_data_checker_t checker;
    if ( !build_map(img, f.li, &checker) || checker.bad )
      return 0;
    if ( imports_vb6_runtime(img, f.li, nt.dirs[pe_dir_import].rva) )
      return 0;
  }
  return answer;
}

bool pe_compare_blanks(linput_t *li, uint64_t file_size, std::vector<compare_blank_t> &blanks)
{
  // Every offset below comes from the file: one that points outside it is a damaged (most often
  // a truncated) image, which cannot be compared, never an internal fault.
  pe_image_t img;
  if ( !img.read_pe_header(li, true) )
    return false;
  if ( img.nt_offset >= file_size )
    return false;
  auto blank = [&](uint64_t off, uint64_t len) {
    if ( off < file_size && len != 0 )
      blanks.push_back({off, std::min<uint64_t>(len, file_size - off)});
  };
  // A terse image has neither a file-header time stamp nor a Win32VersionValue word: the bytes
  // at those offsets of a PE header are its entry point and section data, which stay as they are.
  if ( !img.is_te() )
  {
    blank(img.nt_offset + 8, 4);
    blank(img.nt_offset + 76, 4);
    // The image checksum covers the time stamps, so it changes with every link.
    blank(img.nt_offset + 88, 4);
  }
  const pe_nt_headers_t &nt = img.nt_headers;
  bool mapped = false;
  if ( nt.dirs[pe_dir_export].rva != 0 )
  {
    build_map(img, li);
    mapped = true;
    uint64_t off;
    if ( !img.map_rva(nt.dirs[pe_dir_export].rva, &off) || off >= file_size )
      return false;
    blank(off + 4, 4);
  }
  const pe_data_dir_t debug = nt.dirs[pe_dir_debug];
  if ( debug.rva == 0 )
    return true;
  if ( !mapped )
    build_map(img, li);
  uint64_t dir_off;
  if ( !img.map_rva(debug.rva, &dir_off) || dir_off >= file_size )
    return false;
  // Only the entries that lie inside the file can be blanked.
  uint64_t n = std::min<uint64_t>(debug.size / 28, (file_size - dir_off) / 28);
  for ( uint64_t i = 0; i < n; i++ )
  {
    uint8_t entry[28];
    if ( pe_read_at(li, dir_off + 28 * i, entry, sizeof(entry)) != sizeof(entry) )
      return false;
    uint32_t size_of_data, address_of_raw_data, pointer_to_raw_data;
    std::memcpy(&size_of_data, entry + 16, 4);
    std::memcpy(&address_of_raw_data, entry + 20, 4);
    std::memcpy(&pointer_to_raw_data, entry + 24, 4);
    blank(dir_off + 28 * i + 4, 4);
    uint64_t data_off;
    if ( address_of_raw_data != 0 )
    {
      if ( !img.map_rva(address_of_raw_data, &data_off) )
        return false;
    }
    else if ( pointer_to_raw_data != 0 )
    {
      // Data that is not mapped into memory is found through its file pointer.
      data_off = pointer_to_raw_data;
    }
    else
    {
      continue; // an entry without data, such as the reproducible-build marker
    }
    if ( data_off >= file_size || size_of_data > file_size - data_off )
      return false;
    blank(data_off, size_of_data);
  }
  return true;
}

bool pe_normalise_for_compare(linput_t *li, bytevec_t &bytes)
{
  std::vector<compare_blank_t> blanks;
  if ( !pe_compare_blanks(li, bytes.size, blanks) )
    return false;
  for ( const compare_blank_t &b : blanks )
    std::memset(bytes.data + b.offset, 0, size_t(b.size));
  return true;
}
