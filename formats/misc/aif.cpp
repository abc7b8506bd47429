// AIF files: the header, the segments, the entry point and the low-level debugging data.
#include "aif.hpp"
#include "support/printable.hpp"
#include <algorithm>
#include <cstring>
#include "driver/handler.hpp"
#include "support/support.hpp"
#include "support/record_print.hpp"

bool aif_probe(const input_file_t &f);
void aif_dump(const input_file_t &f);
platform_mask_t aif_is_decompilable(const input_file_t &f, platform_mask_t wanted);

extern const format_handler_t aif_handler;
const format_handler_t aif_handler = {
    "AIF", aif_probe, brief_unsupported, aif_dump, aif_is_decompilable, nullptr, nullptr, nullptr,
};

bool aif_big_endian = false;

namespace {

constexpr size_t header_size = 128;

// Two variants of the 15 instruction words that fill header words 17 to 31. They are plain
// numbers, so a header matches only once its words are in the right order.
const uint32_t aif_zero_init_code[2][15] = {
    {0xE04EC00F, 0xE08FC00C, 0xE99C000F, 0xE24CC010, 0xE59C2030, 0xE3120C01, 0x159CC034, 0x008CC000, 0xE08CC001,
     0xE3A00000, 0xE3530000, 0xD1A0F00E, 0xE48C0004, 0xE2533004, 0xEAFFFFFB},
    {0xE04EC00F, 0xE08FC00C, 0xE99C0017, 0xE24CC010, 0xE08CC000, 0xE08CC001, 0xE3A00000, 0xE3A01000, 0xE3A02000,
     0xE3A03000, 0xE3540000, 0xD1A0F00E, 0xE8AC000F, 0xE2544010, 0xEAFFFFFB},
};

constexpr value_name_t debug_item_names[] = {
    {2, "procedure/function definition\n"},
    {3, "endproc\n"},
    {4, "variable\n"},
    {5, "type\n"},
    {6, "struct\n"},
    {7, "array\n"},
    {8, "subrange\n"},
    {9, "set\n"},
    {10, "fileinfo\n"},
    {11, "contiguous enumeration\n"},
    {12, "discontiguous enumeration\n"},
    {13, "procedure/function declaration\n"},
    {14, "begin naming scope\n"},
    {15, "end naming scope\n"},
    {16, "bitfield\n"},
    {17, "macro definition\n"},
    {18, "macro undefinition\n"},
    {19, "class\n"},
    {20, "union\n"},
    {32, "FP map fragment\n"},
};

constexpr value_name_t language_lines[] = {
    {1, "\tC source level debugging data is present\n"},
    {2, "\tPascal source level debugging data is present\n"},
    {3, "\tFortran-77 source level debugging data is present\n"},
    {4, "\tARM assembler line number data is present\n"},
};
static_assert(table_sorted_by_value(debug_item_names));
static_assert(table_sorted_by_value(language_lines));

bool matches(const uint32_t header[32], const uint32_t code[15])
{
  return memcmp(header + 17, code, 15 * sizeof(uint32_t)) == 0;
}

void swap_all(uint32_t header[32])
{
  for ( int i = 0; i < 32; i++ )
    header[i] = swap32(header[i]);
}

// The top byte 0xEB is an ARM BL with the always condition. Header word 3 holds either such a
// branch or a plain address.
bool is_bl(uint32_t w) { return (w >> 24) == 0xEB; }

// The debugging block as the file declares it: bytes the file does not hold read as zeros,
// so a declared size larger than the file costs no memory.
struct debug_block_t {
  mem_block_t data;
  // Never larger than size: aif_dump starts from the smaller of the declared size and what the
  // file has left, then lowers it to what was read.
  uint64_t held = 0; // bytes present in data
  uint64_t size = 0; // declared size
  uint8_t byte(uint64_t off) const { return off < held ? data[off] : 0; }
  // Goes byte by byte so that a word straddling the end of the held bytes still works: with held =
  // 6, word(4) takes two bytes from data and two zeros.
  uint32_t word(uint64_t off) const
  {
    uint8_t b[4];
    for ( int i = 0; i < 4; i++ )
      b[i] = byte(off + i);
    return load_u32(b, aif_big_endian);
  }
  // Text from off on; past what the file held it is empty.
  const char *text(uint64_t off) const { return off < held ? reinterpret_cast<const char *>(data.get() + off) : ""; }
};

// False when the string area would start at or past the end of the block.
// The name of a low-level symbol entry whose first word is w; nullptr for an entry that is not
// listed or whose name lies past the block.
const char *low_level_symbol_name(const debug_block_t &blk, uint64_t strings, uint32_t w)
{
  if ( w & 0x10000000 )
    return nullptr;
  uint64_t name = strings + (w & 0xFFFFFF);
  if ( name >= blk.size )
    return nullptr;
  return blk.text(name);
}

// Lists the symbols of a section whose language byte is 0. The count is at item + 32, the 8-byte
// entries start at item + 36 and the names follow them: for item 0 with two symbols the strings
// begin at 36 + 16 = 52. On false, print_debug_items reports corruption and stops.
bool print_low_level_symbols(const debug_block_t &blk, uint64_t item)
{
  uint32_t nsyms = blk.word(item + 32);
  uint64_t syms = item + 36;
  uint64_t strings = syms + uint64_t(nsyms) * 8;
  if ( strings >= blk.size )
    return false;
  // Entries the file does not hold are not listed (a declared size can exceed the file).
  uint64_t held_entries = blk.held > syms ? (blk.held - syms) / 8 : 0;
  if ( nsyms > held_entries )
    nsyms = uint32_t(held_entries);
  // Some producers store every name with a length byte before it; when most names look like
  // that, the length byte is left out.
  uint32_t prefixed = 0, plain = 0;
  for ( uint32_t k = 0; k < nsyms; k++ )
  {
    const char *s = low_level_symbol_name(blk, strings, blk.word(syms + 8 * uint64_t(k)));
    if ( s == nullptr )
      continue;
    // The bytes 4, m, a, i, n have strlen 5 and first byte 4, so the name counts as prefixed. An
    // empty name compares 0 with -1 and counts as plain.
    if ( int(uint8_t(s[0])) == int(strlen(s)) - 1 )
      prefixed++;
    else
      plain++;
  }
  bool skip_length = prefixed > plain;
  for ( uint32_t k = 0; k < nsyms; k++ )
  {
    uint32_t w = blk.word(syms + 8 * uint64_t(k));
    uint32_t value = blk.word(syms + 8 * uint64_t(k) + 4);
    const char *s = low_level_symbol_name(blk, strings, w);
    if ( s == nullptr )
      continue;
    if ( skip_length && s[0] != '\0' )
      s++;
    // Bits 25 and 26 choose the column: w = 0x03000010 has kind 1 and the public bit, so it prints
    // pub and txt, with its name at string offset 16.
    uint32_t kind = (w >> 25) & 3;
    print_stdout("\t%3d. ", int(k));
    print_stdout("%s", w != 0 ? "rel " : "abs ");
    print_stdout("%s", (w & 0x01000000) ? "pub " : "loc ");
    print_stdout("%s", kind == 1 ? "txt " : "    ");
    print_stdout("%s", kind == 2 ? "dat " : "    ");
    print_stdout("%s", kind == 3 ? "bss " : "    ");
    print_stdout("    ");
    print_stdout("%08X %08X %s\n", w, value, printable(s).c_str());
  }
  return true;
}

// Walks items laid end to end. Each opens with a word holding the code in its low half and the
// length in its high half: 0x00180002 is a procedure definition of 24 bytes.
void print_debug_items(const debug_block_t &blk)
{
  uint64_t pos = 0;
  while ( pos < blk.size )
  {
    uint32_t head = blk.word(pos);
    uint32_t code = head & 0xFFFF, length = head >> 16;
    uint64_t remaining = blk.size - pos;
    uint64_t step = length;
    if ( code == 1 )
    {
      // The fields read below reach up to pos + 35. The check also keeps remaining - 33 from
      // wrapping further down.
      if ( remaining < 36 )
      {
        print_stdout("Corrupted debug info.\n");
        return;
      }
      uint8_t language = blk.byte(pos + 4), version = blk.byte(pos + 7);
      uint32_t code_start = blk.word(pos + 8), data_start = blk.word(pos + 12);
      uint32_t code_size = blk.word(pos + 16), data_size = blk.word(pos + 20);
      uint32_t fileinfo = blk.word(pos + 24), debug_size = blk.word(pos + 28);
      uint32_t name_word = blk.word(pos + 32);
      print_stdout("SECTION code=%08x size=%08x\n\tdata=%08x size=%08x\n\tdebugsize=%08x debugversion=%d\n"
                   "\tfileinfo=%08x name=%08x\n",
                   code_start, code_size, data_start, data_size, debug_size, int(version), fileinfo, name_word);
      const char *line = find_value_name(language_lines, language, nullptr);
      if ( line != nullptr )
        print_stdout("%s", line);
      step = debug_size != 0 ? debug_size : length;
      if ( language != 0 )
      {
        // A length byte followed by text. The copy is cut to 63 characters, which leaves room for
        // the terminator, and to what remains of the block.
        uint64_t n = blk.byte(pos + 32);
        if ( n > 63 )
          n = 63;
        if ( n > remaining - 33 )
          n = remaining - 33;
        char name[64];
        for ( uint64_t i = 0; i < n; i++ )
          name[i] = char(blk.byte(pos + 33 + i));
        name[n] = '\0';
        print_stdout("\tName: \"%s\"\n", printable(name).c_str());
      }
      else if ( !print_low_level_symbols(blk, pos) )
      {
        print_stdout("Corrupted debug info.\n");
        return;
      }
    }
    else
    {
      print_value_name(debug_item_names, code, "unknown (0x%d.)!!!\n");
    }
    // A step of 0 would repeat the same item forever, and a longer one than remaining would leave
    // the block.
    if ( step == 0 || step > remaining )
    {
      print_stdout("Corrupted debug info.\n");
      return;
    }
    pos += step;
  }
}

// One segment of the image: its heading, where the file holds it (a zero-initialised one has no
// bytes in the file), its address and its size.
void print_segment(const char *heading, bool in_file, uint32_t file_offset, uint32_t address, uint32_t size)
{
  print_stdout("%s", heading);
  if ( in_file )
    print_stdout("\tFile offset: %08X\n", file_offset);
  print_stdout("\tAddress    : %08X\n", address);
  print_stdout("\tSize       : %08X\n", size);
}

} // namespace

void aif_words_from_bytes(const uint8_t *raw, uint32_t header[32])
{
  for ( int i = 0; i < 32; i++ )
    header[i] = load_le32(raw + 4 * i);
}

// The header is swapped once per variant, and s records whether it is swapped at that moment. For
// a big-endian file with the second variant, the first pass leaves the words swapped, so the
// second pass matches at once with s = 1 and returns 2. Without a match the two swaps cancel out.
int aif_byte_sex(uint32_t header[32])
{
  int s = 0;
  for ( const auto &code : aif_zero_init_code )
  {
    if ( matches(header, code) )
      return 1 + s;
    swap_all(header);
    s ^= 1;
    if ( matches(header, code) )
      return 1 + s;
  }
  return 0;
}

bool aif_probe(const input_file_t &f)
{
  uint8_t raw[header_size];
  linput_seek(f.li, int64_t(f.base), SEEK_SET);
  if ( linput_read(f.li, raw, sizeof(raw)) != ssize_t(sizeof(raw)) )
    return false;
  uint32_t w[32];
  aif_words_from_bytes(raw, w);
  return aif_byte_sex(w) != 0;
}

platform_mask_t aif_is_decompilable(const input_file_t &f, platform_mask_t wanted)
{
  if ( (wanted & platform_arm) == 0 )
    return 0;
  uint8_t raw[header_size];
  if ( linput_read(f.li, raw, sizeof(raw)) != ssize_t(sizeof(raw)) )
    return 0;
  uint32_t w[32];
  aif_words_from_bytes(raw, w);
  aif_big_endian = aif_byte_sex(w) != 1;
  uint32_t mode = w[12] & 0xFF;
  return (mode == 0 || mode == 32) && w[0] == aif_nop && w[1] == aif_nop ? platform_mask_t(platform_arm) : 0u;
}

void aif_dump(const input_file_t &f)
{
  uint8_t raw[header_size];
  read_exact(f, raw, sizeof(raw));
  uint32_t w[32];
  aif_words_from_bytes(raw, w);
  aif_big_endian = aif_byte_sex(w) != 1;
  print_stdout("ARM Image File\n\n");
  print_stdout("byte sex    : %s\n", aif_big_endian ? "big endian" : "little endian");
  print_stdout("program exit: %08X\n", w[4]);
  print_stdout("debug type  :");
  if ( w[9] & 1 )
    print_stdout(" Low level");
  if ( w[9] & 2 )
    print_stdout(" Source level");
  print_stdout("\n");
  print_stdout("work space  : %08X\n", w[11]);
  print_stdout("address_mode: %08X\n", w[12]);
  print_stdout("reserved    : %08X %08X\n", w[14], w[15]);
  print_stdout("debug init  : %08X\n", w[16]);
  switch ( w[12] & 0xFF )
  {
    case 32:
      break;
    case 0:
      print_stdout("Old AIF format file...");
      break;
    default:
      fatal_error("26-bit modules are not supported");
  }
  if ( w[0] != aif_nop )
    fatal_error("Compressed modules are not supported");
  if ( w[1] != aif_nop )
    fatal_error("Self-relocating modules are not supported");
  uint32_t base = w[10], size = w[5];
  // When the entry word is a branch, the header counts as the first 128 bytes of the image. With
  // w[10] = 0x8000 and w[5] = 0x1000, the code is at 0x8080 with size 0xF80 and ends at file
  // offset 0x1000.
  if ( is_bl(w[3]) )
  {
    base += 128;
    size -= 128;
  }
  print_segment("CODE SEGMENT\n", true, 128, base, size);
  uint32_t next = base + size;
  uint32_t fileoff = 128 + size;
  if ( w[6] != 0 )
  {
    uint32_t addr = (w[12] & 0x100) ? w[13] : next;
    print_segment("\nDATA SEGMENT\n", true, fileoff, addr, w[6]);
    next += w[6];
    fileoff += w[6];
  }
  if ( w[8] != 0 )
  {
    print_segment("\nBSS SEGMENT\n", false, 0, next, w[8]);
  }
  uint32_t entry = w[3];
  // The branch sits 12 bytes into the image and ARM counts from 8 bytes beyond it, hence the 20.
  // For 0xEB00001B the offset is 0x1B * 4 = 0x6C, and 0x6C + 20 = 0x80 is the first byte after the
  // header.
  if ( is_bl(entry) )
    entry = w[10] + ((entry * 4) & 0x3FFFFFC) + 20;
  print_stdout("\nENTRY POINT: %08X\n", entry);
  if ( w[7] == 0 )
    return;
  print_stdout("\nDebugging information is present (%d bytes at file offset %08X)\n", int(w[7]), fileoff);
  debug_block_t blk;
  blk.size = w[7];
  uint64_t pos = f.base + fileoff;
  blk.held = std::min<uint64_t>(blk.size, bytes_left_at(f.li, pos));
  blk.data = alloc_block(size_t(blk.held));
  if ( blk.held != 0 )
  {
    linput_seek(f.li, int64_t(pos), SEEK_SET);
    ssize_t got = linput_read(f.li, blk.data.get(), size_t(blk.held));
    // A failed or short read shrinks the held part, and the rest then reads as zeros.
    blk.held = got > 0 ? uint64_t(got) : 0;
  }
  print_debug_items(blk);
}
