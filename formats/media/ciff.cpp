// CIFF camera files: the header and the offset table of the top-level heap.
#include <cstring>
#include <map>
#include "driver/handler.hpp"
#include "media_names.hpp"
#include "support/printable.hpp"

// Recognises a camera file by its byte-order letters and header length, then prints the header and
// the top-level table of entries. The dump first reads the fixed header, then loads the whole
// object and searches backwards from its end for a four-byte value that leads to a plausible
// table. Each candidate must pass cheap position checks before its entries are walked, and the
// first one to pass is listed. Big-endian entries are swapped in a local copy, so one
// little-endian decoder serves both byte orders.
bool ciff_probe(const input_file_t &f);
void ciff_dump(const input_file_t &f);
void swap_ciff_dir_entry(uint8_t *entry);

extern const format_handler_t ciff_handler;
const format_handler_t ciff_handler = {
    "CIFF", ciff_probe, brief_unsupported, ciff_dump, nullptr, nullptr, nullptr, nullptr,
};

const value_name_t ciff_entry_names[] = {
    {0x0000, "Null"},
    {0x0001, "Free"},
    {0x0002, "ExUsed"},
    {0x0805, "Description"},
    {0x080A, "ModelName"},
    {0x080B, "FirmwareVersion"},
    {0x080C, "ComponentVersion"},
    {0x080D, "ROMOperationMode"},
    {0x0810, "OwnerName"},
    {0x0816, "ImageFileName"},
    {0x0817, "ThumbnailFileName"},
    {0x100A, "TargetImageType"},
    {0x1010, "SR_ReleaseMethod"},
    {0x1011, "SR_ReleaseTiming"},
    {0x1016, "ReleaseSetting"},
    {0x101C, "BodySensitivity"},
    {0x1803, "ImageFormat"},
    {0x1804, "RecordID"},
    {0x1806, "SelfTimerTime"},
    {0x1807, "SR_TargetDistanceSetting"},
    {0x180B, "BodyID"},
    {0x180E, "CapturedTime"},
    {0x1810, "ImageSpec"},
    {0x1813, "SR_EF"},
    {0x1814, "MI_EV"},
    {0x1817, "SerialNumber"},
    {0x1818, "SR_Exposure"},
    {0x2807, "CameraObject"},
    {0x3002, "ShootingRecord"},
    {0x3003, "MeasuredInfo"},
    {0x3004, "CameraSpecificaiton"},
};
const size_t ciff_entry_name_count = sizeof(ciff_entry_names) / sizeof(ciff_entry_names[0]);

namespace {

// Stored offsets count from the end of the header, so this is added to the table position and to
// each heap offset.
constexpr uint32_t header_size = 26;

const char *format_text(uint16_t type)
{
  static const char *const names[] = {"BYTE ", "ASCII", "WORD ", "DWORD", "BYTE2", "Heap1", "Heap2", "?????"};
  // The mask leaves three bits, so the index stays within the eight names: 0x2807 gives 0x2800 >>
  // 11 = 5, "Heap1".
  return names[(type & 0x3800) >> 11];
}

struct entry_t {
  uint16_t type;
  uint32_t length, offset;
};

// The object's bytes, read once: the search looks at every even position from the end.
struct image_t {
  const uint8_t *data;
  uint64_t size;
  const uint8_t *at(uint64_t pos, size_t n) const
  {
    // Testing pos first keeps size - pos from wrapping below zero.
    if ( pos > size || size - pos < n )
      fatal_error("the offset table lies outside the file");
    return data + pos;
  }
};

entry_t read_entry(const image_t &f, uint64_t at, bool be)
{
  uint8_t e[10];
  memcpy(e, f.at(at, sizeof(e)), sizeof(e));
  if ( be )
    swap_ciff_dir_entry(e);
  return {load_u16(e, false), load_u32(e + 2, false), load_u32(e + 6, false)};
}

// Whether the count entries from t on are all plausible: no invalid storage, no heap data
// that runs into the table.
bool entries_pass(const image_t &f, uint32_t t, uint32_t count, bool be)
{
  for ( uint32_t i = 0; i < count; i++ )
  {
    entry_t e = read_entry(f, uint64_t(t) + 2 + 10ull * i, be);
    if ( (e.type & 0x8000) != 0 )
      return false;
    // Entries with 0x4000 set skip the range test, as their length and offset fields are not taken
    // as a place in the heap.
    if ( (e.type & 0xC000) == 0 )
    {
      // Summed in 64 bits so that large fields cannot wrap into range. Offset 16 and length 32 end
      // at 16 + 26 + 32 = 74, so the table must start at 74 or later.
      uint64_t data_end = uint64_t(e.offset) + header_size + e.length;
      if ( data_end > 0xFFFFFFFFull || data_end > t )
        return false;
    }
  }
  return true;
}

} // namespace

// Swaps the three fields of a 10-byte entry in place; a second call restores the original order.
void swap_ciff_dir_entry(uint8_t *entry)
{
  reverse_bytes(entry, 2);
  reverse_bytes(entry + 2, 4);
  reverse_bytes(entry + 6, 4);
}

bool ciff_probe(const input_file_t &f)
{
  uint8_t h[header_size];
  if ( linput_read(f.li, h, sizeof(h)) != ssize_t(sizeof(h)) )
    return false;
  if ( h[0] == 'I' && h[1] == 'I' )
    return load_u32(h + 2, false) == header_size;
  if ( h[0] == 'M' && h[1] == 'M' )
    return load_u32(h + 2, true) == header_size;
  return false;
}

void ciff_dump(const input_file_t &f)
{
  uint8_t h[header_size];
  read_exact(f, h, sizeof(h));
  bool be = h[0] == 'M';
  print_stdout("Camera Image Format File (CIFF)\n\n");
  print_stdout("Byte order: %c%c (%s)\n", h[0], h[1], be ? "big-endian" : "little-endian");
  // Type and subtype are loaded little-endian whatever the byte order, while their characters
  // print in file order.
  print_stdout("Type      : %08X (%c%c%c%c)\n", load_u32(h + 6, false), hex_column_char(h[6]), hex_column_char(h[7]),
               hex_column_char(h[8]), hex_column_char(h[9]));
  print_stdout("Subtype   : %08X (%c%c%c%c)\n", load_u32(h + 10, false), hex_column_char(h[10]), hex_column_char(h[11]),
               hex_column_char(h[12]), hex_column_char(h[13]));
  uint32_t version = load_u32(h + 14, be);
  print_stdout("Version   : %d.%d\n", version >> 16, version & 0xFFFF);
  print_stdout("Reserved1 : %08X\n", load_u32(h + 18, be));
  print_stdout("Reserved2 : %08X\n", load_u32(h + 22, be));

  bytevec_t buf;
  array_scope_t<uint8_t> own(buf);
  linput_seek(f.li, int64_t(f.base), SEEK_SET);
  read_whole_file(f, buf);
  image_t img{buf.data, buf.size};
  // The last even position with four bytes after it: size 1001 gives 1000 - 4 = 996. Below four
  // bytes the subtraction wraps to a huge value, hence the separate size test before start is
  // used.
  uint32_t start = (uint32_t(f.size) & ~1u) - 4;
  if ( uint32_t(f.size) < 4 || start <= header_size )
  {
    print_stdout("Can't find the offset table!\n");
    return;
  }
  // The entries' verdict depends on the table position alone: remember it, so that many
  // candidates naming one table cost one walk.
  std::map<uint32_t, bool> verdicts;
  uint32_t found_p = 0, table = 0, count = 0;
  for ( uint32_t p = start; p > header_size; p -= 2 )
  {
    uint32_t t = load_u32(img.at(p, 4), be) + header_size;
    // Both p and t are even here, so t < p also leaves room for the two count bytes.
    if ( t >= p || (t & 1) != 0 )
      continue;
    uint32_t n = load_u16(img.at(t, 2), be);
    // The table must end at or before the pointer: three entries at 100 end at 100 + 2 + 30 = 132.
    if ( n == 0 || uint64_t(t) + 2 + 10ull * n > p )
      continue;
    auto it = verdicts.find(t);
    bool pass;
    if ( it != verdicts.end() )
      pass = it->second;
    else
      pass = verdicts[t] = entries_pass(img, t, n, be);
    if ( pass )
    {
      found_p = p;
      table = t;
      count = n;
      break;
    }
  }
  // Zero can mean "none", since accepted positions lie above header_size.
  if ( found_p == 0 )
  {
    print_stdout("Can't find the offset table!\n");
    return;
  }
  print_stdout("\nContents of the Offset Table\n\n");
  print_stdout(" offset   length  type information\n");
  print_stdout("-------- -------- ---- -----------------\n");
  for ( uint32_t i = 0; i < count; i++ )
  {
    entry_t e = read_entry(img, uint64_t(table) + 2 + 10ull * i, be);
    if ( (e.type & 0xC000) == 0 )
      print_stdout("%08X %08X", e.offset + header_size, e.length);
    else
      print_stdout("%17s", "");
    // The storage bits are masked off for the lookup, so 0x5803 is found as 0x1803, "ImageFormat".
    const char *name = find_value_name(ciff_entry_names, e.type & 0x3FFF);
    if ( name != nullptr )
    {
      print_stdout(" %s\n", name);
    }
    else
    {
      const char *storage = e.type < 0x4000 ? "heap" : e.type < 0x8000 ? "rec " : "????";
      print_stdout(" %04X (%s %s)\n", e.type & 0x7FF, storage, format_text(e.type));
    }
  }
  // The pointer should be the last four bytes. With start 996 and a match at 980, 16 bytes are
  // extra and the cut is at 984.
  if ( found_p < start )
    print_stdout("\nThere are %u extra bytes at the end of the file\nPlease truncate it at the offset 0x%08X\n",
                 start - found_p, found_p + 4);
}
