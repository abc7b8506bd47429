// Decompilability query of the "ELF" record and the Android OAT check.
#include "driver/handler.hpp"
#include "elf_reader.hpp"
#include <cstring>
#include <string>

struct oat_dex_entry_t {
  std::string location;
  uint32_t location_checksum = 0;
  uint32_t offset_field = 0;
  uint64_t file_offset = 0;
  uint64_t size = 0;
};

struct oat_info_t {
  uint32_t version = 0;
  uint64_t rodata_start = 0, rodata_end = 0;
  uint32_t dex_file_count = 0;
  std::vector<oat_dex_entry_t> dex;
};

bool find_oat_dex(oat_info_t &oat, elf_reader_t &r);
bool locate_dex_in_oat(oat_info_t &oat, oat_dex_entry_t &e, elf_reader_t &r);
platform_mask_t elf_is_decompilable(const input_file_t &f, platform_mask_t wanted);

namespace {

bool read_u32(elf_reader_t &r, uint32_t *v)
{
  *v = 0;
  return linput_read_endian(r.li, v, 4, r.big_endian) == 0;
}

bool sections_sound(elf_reader_t &r, uint64_t file_size)
{
  const elf_sections_t &S = r.sections;
  const uint32_t count = static_cast<uint32_t>(S.list.size());
  for ( uint32_t i = 1; i < count; i++ )
  {
    const elf_section_t &s = S.list[i];
    // Type 8 (SHT_NOBITS) occupies no file bytes, so its offset and size prove nothing about the
    // file.
    if ( s.sh_type == 8 )
      continue;
    // Subtracting instead of adding avoids overflow: with file_size 0x1000, an offset of 0xF00
    // leaves 0x100 bytes, so a size of 0x200 fails.
    if ( s.sh_offset > file_size || s.sh_size > file_size - s.sh_offset )
      return false;
  }
  const uint32_t dynsym = S.roles[role_dynsym];
  // On these machines the reserved links 0xFF00 and 0xFF01 are accepted below although they are no
  // index into the table.
  const bool link_special = r.e_machine == 2 || r.e_machine == 3 || r.e_machine == 6 || r.e_machine == 18 ||
                            r.e_machine == 39 || r.e_machine == 62;
  for ( uint32_t i = 0; i < count; i++ )
  {
    const elf_section_t &s = S.list[i];
    uint32_t link = s.sh_link;
    switch ( s.sh_type )
    {
      // The sh_link of these types is not checked at all.
      case 0:
      case 10:
      case 0x6FFFFFF7:
      case 0x6FFFFFFD:
      case 0x6FFFFFFE:
      case 0x6FFFFFFF:
        continue;
      case 2:
      case 11:
        if ( s.sh_entsize < static_cast<uint64_t>(r.sym_size) )
          return false;
        if ( s.sh_size == 0 )
        {
          if ( s.sh_info != 0 )
            return false;
          continue;
        }
        // sh_info may equal the number of symbols but not exceed it: 0x48 bytes of 0x18-byte
        // entries are 3 symbols, so 3 passes and 4 fails.
        if ( s.sh_size % s.sh_entsize != 0 || s.sh_size / s.sh_entsize < s.sh_info )
          return false;
        // A table holding a single symbol needs no valid link.
        if ( s.sh_size / s.sh_entsize == 1 )
          continue;
        break;
      case 9:
        if ( s.sh_entsize < static_cast<uint64_t>(r.rel_size) )
          return false;
        break;
      case 4:
        if ( s.sh_entsize < static_cast<uint64_t>(r.rela_size) )
          return false;
        break;
      case 6:
        // Machine 8 (MIPS) may leave the entry size of its dynamic section at 0.
        if ( s.sh_entsize < static_cast<uint64_t>(r.dyn_size) && !(r.e_machine == 8 && s.sh_entsize == 0) )
          return false;
        if ( s.sh_size < static_cast<uint64_t>(r.dyn_size) )
          continue;
        break;
      case 0x60000001:
      case 0x60000002:
        // The replacement lives only in the local copy and still has to pass the bounds test after
        // the switch.
        if ( (r.e_machine == 40 || r.e_machine == 183) && link == 0 )
          link = dynsym;
        break;
      default:
        break;
    }
    if ( link < count )
      continue;
    if ( link_special && (link == 0xFF00 || link == 0xFF01) )
      continue;
    return false;
  }
  return true;
}

platform_mask_t platform_of(const elf_reader_t &r)
{
  const bool w = r.layout64;
  switch ( r.e_machine )
  {
    case 3:
    case 6:
      return w ? platform_x64 : platform_x86;
    case 62:
      return platform_x64;
    case 20:
      return w ? platform_ppc64 : platform_ppc;
    case 21:
      return platform_ppc64;
    case 40:
    case 184:
      return w ? platform_arm64 : platform_arm;
    case 183:
      return platform_arm64;
    case 45:
    case 93:
    case 195:
      return platform_arc;
    case 8:
    case 25:
    case 30: {
      uint32_t fl = r.e_flags;
      platform_mask_t by_class = w ? platform_mips64 : platform_mips;
      // The ABI field values 0x1000, 0x3000 and 0x4000 let the file class decide; the architecture
      // bits count only for the others.
      if ( (fl & 0xF000) == 0x4000 || (fl & 0xD000) == 0x1000 )
        return by_class;
      // Matches the top hex digits 2, 3, 6, 8 and A. Flags of 0xA0000000 give mips64 even in a
      // 32-bit layout, but with bit 0x20 also set the file class decides again.
      bool arch64 =
          (fl & 0xE0000000) == 0x20000000 || (fl & 0xF0000000) == 0x60000000 || (fl & 0xD0000000) == 0x80000000;
      if ( arch64 && !(fl & 0x20) )
        return platform_mips64;
      return by_class;
    }
    default:
      return 0;
  }
}

} // namespace

platform_mask_t elf_is_decompilable(const input_file_t &f, platform_mask_t wanted)
{
  elf_reader_t r(f.li, 0, decompile_warning_cb);
  platform_mask_t answer = 0;
  // The loop runs once; each break leaves the answer at 0.
  do
  {
    if ( !read_ident(r) || !read_header(r) || r.e_type < 1 || r.e_type > 4 )
      break;
    bool loaded = load_sections(r);
    if ( loaded )
    {
      oat_info_t oat;
      if ( find_oat_dex(oat, r) && !oat.dex.empty() &&
           linput_seek(r.li, static_cast<int64_t>(r.base + oat.dex[0].file_offset), SEEK_SET) >= 0 )
        break;
    }
    const uint64_t file_size = r.end > static_cast<int64_t>(r.base) ? static_cast<uint64_t>(r.end) - r.base : 0;
    if ( loaded && !r.sections.list.empty() && r.e_type == 1 )
    {
      if ( !sections_sound(r, file_size) )
        break;
    }
    else if ( read_pht(r) )
    {
      bool bad = false;
      // Only loadable segments that start inside the file and run past its end count as bad; one
      // starting at or beyond the end is passed over.
      for ( const elf_segment_t &g : r.segments )
        if ( g.p_type == 1 && g.p_offset < file_size && g.p_filesz > file_size - g.p_offset )
          bad = true;
      if ( bad )
        break;
    }
    if ( r.e_phoff >= file_size )
      break;
    // The test above keeps this subtraction from wrapping. Two 0x38-byte headers at 0x40 need a
    // file of at least 0xB0 bytes.
    if ( file_size - r.e_phoff < static_cast<uint64_t>(r.e_phnum) * r.e_phentsize )
      break;
    answer = wanted & platform_of(r);
  } while ( false );
  return answer;
}

bool find_oat_dex(oat_info_t &oat, elf_reader_t &r)
{
  if ( r.big_endian || r.e_type != 3 )
    return false;
  switch ( r.e_machine )
  {
    case 3:
    case 8:
    case 40:
    case 62:
    case 183:
      break;
    default:
      return false;
  }
  if ( r.e_entry != 0 || r.e_phoff == 0 || r.e_shoff == 0 || r.e_ehsize == 0 || r.e_phentsize == 0 || r.e_phnum == 0 ||
       r.e_shentsize == 0 || r.e_shnum <= 1 || r.e_shstrndx == 0 || r.e_shstrndx >= r.e_shnum )
    return false;
  const elf_section_t *ro = nullptr;
  str_t name;
  array_scope_t<char> name_owner(name);
  for ( const elf_section_t &s : r.sections.list )
  {
    // Flags of exactly 2 mean allocated, but neither writable nor executable.
    if ( s.sh_type != 1 || s.sh_flags != 2 )
      continue;
    if ( section_name(r.sections, name, &s) && strcmp(str_cstr(name), ".rodata") == 0 )
    {
      ro = &s;
      break;
    }
  }
  if ( ro == nullptr || ro->sh_offset == 0 )
    return false;
  oat.rodata_start = ro->sh_offset;
  oat.rodata_end = ro->sh_offset + ro->sh_size;
  // The first test catches a wrapped sum; the second keeps the offsets within the signed range of
  // a seek.
  if ( oat.rodata_end < oat.rodata_start || oat.rodata_end > static_cast<uint64_t>(INT64_MAX) )
    return false;

  linput_pos_saver_t keep(r.li);
  if ( linput_seek(r.li, static_cast<int64_t>(oat.rodata_end), SEEK_SET) < 0 ||
       linput_seek(r.li, static_cast<int64_t>(oat.rodata_start), SEEK_SET) < 0 )
    return false;
  char magic[4], ver[4];
  if ( linput_read(r.li, magic, 4) != 4 || memcmp(magic, "oat\n", 4) != 0 )
    return false;
  if ( linput_read(r.li, ver, 4) != 4 )
    return false;
  // The required zero in ver[3] also terminates the string for the message below.
  if ( ver[0] < '0' || ver[0] > '9' || ver[1] < '0' || ver[1] > '9' || ver[2] < '0' || ver[2] > '9' || ver[3] != 0 )
    return false;
  oat.version = static_cast<uint32_t>((ver[0] - '0') * 100 + (ver[1] - '0') * 10 + (ver[2] - '0'));
  if ( oat.version < 39 || oat.version > 140 )
  {
    show_msg("OAT version %s is not supported\n", ver);
    return false;
  }
  // v only receives words that are skipped; reading them keeps the position right for the fields
  // that matter.
  uint32_t v, executable_offset = 0, patch_delta = 0, kv_size = 0;
  // checksum, instruction set, instruction-set features, DEX file count
  if ( !read_u32(r, &v) || !read_u32(r, &v) || !read_u32(r, &v) || !read_u32(r, &oat.dex_file_count) )
    return false;
  // The header layout varies by version: one more word above 126 here, and three more up to 51
  // further down.
  if ( oat.version > 126 && !read_u32(r, &v) )
    return false;
  if ( !read_u32(r, &executable_offset) )
    return false;
  for ( int i = 0; i < 3; i++ )
    if ( !read_u32(r, &v) )
      return false;
  if ( oat.version <= 51 )
    for ( int i = 0; i < 3; i++ )
      if ( !read_u32(r, &v) )
        return false;
  for ( int i = 0; i < 4; i++ )
    if ( !read_u32(r, &v) )
      return false;
  if ( !read_u32(r, &patch_delta) || !read_u32(r, &v) || !read_u32(r, &v) || !read_u32(r, &kv_size) )
    return false;
  if ( executable_offset % 0x1000 != 0 || patch_delta % 0x1000 != 0 )
    return false;
  // Stepping over the kv_size bytes puts the position on the first DEX record.
  if ( linput_seek(r.li, kv_size, SEEK_CUR) < 0 )
    return false;
  // Every DEX record takes at least a dozen bytes of .rodata: more cannot be announced.
  uint64_t cap = (oat.rodata_end - oat.rodata_start) / 12;
  if ( oat.dex_file_count > cap )
    return false;
  oat.dex.assign(oat.dex_file_count, oat_dex_entry_t());
  for ( size_t i = 0; i < oat.dex.size(); i++ )
  {
    if ( !locate_dex_in_oat(oat, oat.dex[i], r) )
      return false;
    // Each entry first extends to the end of .rodata, and the next one's start cuts it short:
    // starts of 0x2000 and 0x5000 give the first 0x3000 bytes. The last keeps its full extent.
    if ( i >= 1 )
      oat.dex[i - 1].size = oat.dex[i].file_offset - oat.dex[i - 1].file_offset;
  }
  return true;
}

// Expects the position at the start of a record and, on success, leaves it at the start of the
// next, which the caller's loop relies on.
bool locate_dex_in_oat(oat_info_t &oat, oat_dex_entry_t &e, elf_reader_t &r)
{
  uint32_t len;
  if ( !read_u32(r, &len) || len == 0 )
    return false;
  // Bounds the length before the string is resized to it.
  if ( len > oat.rodata_end - oat.rodata_start )
    return false;
  e.location.resize(len);
  if ( linput_read(r.li, e.location.data(), len) != static_cast<ssize_t>(len) )
    return false;
  if ( !read_u32(r, &e.location_checksum) || !read_u32(r, &e.offset_field) )
    return false;
  e.file_offset = oat.rodata_start + e.offset_field;
  if ( e.file_offset < oat.rodata_start || e.file_offset >= oat.rodata_end )
    return false;
  e.size = oat.rodata_end - e.file_offset;
  uint8_t hdr[112];
  {
    // The header is read elsewhere in the file, while the final seek counts from just after
    // offset_field, so the position must be back there when this scope ends.
    linput_pos_saver_t keep(r.li);
    bool ok = linput_seek(r.li, static_cast<int64_t>(e.file_offset), SEEK_SET) >= 0 &&
              linput_read(r.li, hdr, sizeof(hdr)) == static_cast<ssize_t>(sizeof(hdr)) && hdr[0] == 'd' &&
              hdr[1] == 'e' && (hdr[2] == 'x' || hdr[2] == 'y') && hdr[3] == '\n' && hdr[4] >= '0' && hdr[4] <= '9' &&
              hdr[5] >= '0' && hdr[5] <= '9' && hdr[6] >= '0' && hdr[6] <= '9' && hdr[7] == 0;
    if ( !ok )
    {
      show_msg("Could not locate DEX file inside the OAT file\n");
      return false;
    }
  }
  uint64_t skip;
  // class_defs_size sits at offset 96 of the DEX header, little-endian.
  uint32_t class_defs = load_le32(hdr + 96);
  // What follows offset_field depends on the version. With 10 class definitions, version 72 skips
  // 40 bytes and version 74 skips 44; later versions skip a fixed 8 or, above 126, 12.
  if ( oat.version <= 72 )
    skip = 4ull * class_defs;
  else if ( oat.version <= 74 )
    skip = 4ull * class_defs + 4;
  else if ( oat.version <= 126 )
    skip = 8;
  else
    skip = 12;
  return linput_seek(r.li, static_cast<int64_t>(skip), SEEK_CUR) >= 0;
}
