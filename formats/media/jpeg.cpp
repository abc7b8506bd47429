// JPEG files: the marker segments as a table, with the frame header, JFIF and Exif details.
#include <cstring>
#include <set>
#include <string>
#include "driver/handler.hpp"
#include "media_names.hpp"
#include "support/listing_bound.hpp"
#include "support/printable.hpp"

bool jpg_probe(const input_file_t &f);
void jpg_dump(const input_file_t &f);
void print_ifd(const input_file_t &f, bool big_endian, const char *name, uint32_t tiff_base, uint32_t ifd_offset);
void print_ifd_value(bool big_endian, const uint8_t *value, uint16_t tag, uint16_t type, uint32_t count);

extern const format_handler_t jpg_handler;
const format_handler_t jpg_handler = {
    "JPG", jpg_probe, brief_unsupported, jpg_dump, nullptr, nullptr, nullptr, nullptr,
};

const value_name_t exif_tag_names[] = {
    {256, "ImageWidth"},
    {257, "ImageLength"},
    {258, "BitsPerSample"},
    {259, "Compression"},
    {262, "PhotometricInterpretation"},
    {270, "ImageDescription"},
    {271, "Make"},
    {272, "Model"},
    {273, "StripOffsets"},
    {274, "Orientation"},
    {277, "SamplesPerPixel"},
    {278, "RowsPerStrip"},
    {279, "StripByteCounts"},
    {282, "XResolution"},
    {283, "YResolution"},
    {284, "PlanarConfiguration"},
    {296, "ResolutionUnit"},
    {301, "TransferFunction"},
    {305, "Software"},
    {306, "DateTime"},
    {315, "Artist"},
    {318, "WhitePoint"},
    {319, "PrimaryChromaticities"},
    {513, "JPEGInterchangeFormat"},
    {514, "JPEGInterchangeFormatLength"},
    {529, "YCbCrCoefficients"},
    {530, "YCbCrSubSampling"},
    {531, "YCbCrPositioning"},
    {532, "ReferenceBlackWhite"},
    {33432, "Copyright"},
    {33434, "ExposureTime"},
    {33437, "FNumber"},
    {34665, "ExifIFDPointer"},
    {34850, "ExposureProgram"},
    {34852, "SpectralSensitivity"},
    {34853, "GPSInfoIFDPointer"},
    {34855, "ISOSpeedRatings"},
    {34856, "OECF"},
    {36864, "ExifVersion"},
    {36867, "DateTimeOriginal"},
    {36868, "DateTimeDigitized"},
    {37121, "ComponentsConfiguration"},
    {37122, "CompressedBitsPerPixel"},
    {37377, "ShutterSpeedValue"},
    {37378, "ApertureValue"},
    {37379, "BrightnessValue"},
    {37380, "ExposureBiasValue"},
    {37381, "MaxApertureValue"},
    {37382, "SubjectDistance"},
    {37383, "MeteringMode"},
    {37384, "LightSource"},
    {37385, "Flash"},
    {37386, "FocalLength"},
    {37500, "MakerNote"},
    {37510, "UserComment"},
    {37520, "SubSecTime"},
    {37521, "SubSecTimeOriginal"},
    {37522, "SubSecTimeDigitized"},
    {40960, "FlashPixVersion"},
    {40961, "ColorSpace"},
    {40962, "xelXDimension"},
    {40963, "xelYDimension"},
    {40964, "RelatedSoundFile"},
    {40965, "InteroperabilityIFDPointer"},
    {41483, "FlashEnergy"},
    {41484, "SpatialFrequencyResponse"},
    {41486, "FocalPlaneXResolution"},
    {41487, "FocalPlaneYResolution"},
    {41488, "FocalPlaneResolutionUnit"},
    {41492, "SubjectLocation"},
    {41493, "ExposureIndex"},
    {41495, "SensingMethod"},
    {41728, "FileSource"},
    {41729, "SceneType"},
    {41730, "CFAPattern"},
};
const size_t exif_tag_name_count = sizeof(exif_tag_names) / sizeof(exif_tag_names[0]);

namespace {

// Marker names, five characters each; "?????" for the markers without one.
const char *const marker_names[256] = {
    nullptr, "TEM  ",
    // 0xC0..0xFF are filled in below through marker_name()
};

const char *marker_name(uint8_t m)
{
  static const char *const high[64] = {
      "SOF0 ", "SOF1 ", "SOF2 ", "SOF3 ", "DHT  ", "SOF5 ", "SOF6 ", "SOF7 ", "JPG  ", "SOF9 ", "SOF10",
      "SOF11", "DAC  ", "SOF13", "SOF14", "SOF15", "RST0 ", "RST1 ", "RST2 ", "RST3 ", "RST4 ", "RST5 ",
      "RST6 ", "RST7 ", "SOI  ", "EOI  ", "SOS  ", "DQT  ", "DNL  ", "DRI  ", "DHP  ", "EXP  ", "APP0 ",
      "APP1 ", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
      nullptr, nullptr, nullptr, "APP15", "JPG0 ", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "JPG13", "COM  ", nullptr,
  };
  const char *n = m >= 0xC0 ? high[m - 0xC0] : marker_names[m];
  return n != nullptr ? n : "?????";
}

// Markers followed by a length field. Every APPn segment (0xE0 to 0xEF) has one: walked without
// it, a Photoshop APP13 with an embedded thumbnail would be listed from inside the thumbnail.
bool has_length(uint8_t m)
{
  return (m >= 0xC0 && m <= 0xCF) || (m >= 0xDA && m <= 0xEF) || m == 0xF0 || m == 0xFD || m == 0xFE;
}

bool is_standalone(uint8_t m) { return m == 0x01 || (m >= 0xD0 && m <= 0xD9); }

// The identifier of an APP segment as text: up to its first NUL, at most 14 bytes, escaped.
std::string identifier_text(const uint8_t *id)
{
  size_t n = 0;
  while ( n < 14 && id[n] != 0 )
    n++;
  std::string text;
  append_printable(text, reinterpret_cast<const char *>(id), n);
  return text;
}

const char *component_name(uint8_t id, char *buf, size_t size)
{
  static const char *const names[] = {"Y", "Cb", "Cr", "I", "Q"};
  if ( id >= 1 && id <= 5 )
    return names[id - 1];
  format_bounded(buf, size, "%d", id);
  return buf;
}

void print_frame(const input_file_t &f, int skip)
{
  if ( skip < 0 || skip > 15 )
  {
    print_stdout(" !!! ILLEGAL SOF SIZE\n");
    return;
  }
  uint8_t h[15] = {};
  if ( skip > 0 )
    read_exact(f, h, size_t(skip));
  print_stdout(" %dx%dx%d", load_be16(h + 3), load_be16(h + 1), h[0]);
  for ( int i = 0; i < h[5] && 6 + 3 * (i + 1) <= skip; i++ )
  {
    const uint8_t *c = h + 6 + 3 * i;
    char buf[16];
    print_stdout(" [%s f=%d/%d q=%d]", component_name(c[0], buf, sizeof(buf)), c[1] & 0x0F, c[1] >> 4, c[2]);
  }
}

void print_jfif(const input_file_t &f, int skip)
{
  if ( skip >= 0 && skip <= 13 )
  {
    print_stdout(" !!! ILLEGAL APP SIZE\n");
    return;
  }
  uint8_t h[14];
  read_exact(f, h, sizeof(h));
  if ( memcmp(h, "JFIF", 5) != 0 && memcmp(h, "JFXX", 5) != 0 )
  {
    print_stdout(" !!! BAD APP MAGIC %s", identifier_text(h).c_str());
    return;
  }
  static const char *const units[] = {"aspect", "dots/inch", "dots/cm"};
  print_stdout(" v%d.%d %dx%d %s thumb=%dx%d", h[5], h[6], load_be16(h + 8), load_be16(h + 10),
               h[7] < 3 ? units[h[7]] : "?", h[12], h[13]);
}

// Whether the Exif listing has a line open (a row waiting for its values or its end), so that a
// fault's message starts on a line of its own.
bool exif_line_open = false;

void print_exif(const input_file_t &f, int skip)
{
  exif_line_open = true;
  if ( skip >= 0 && skip <= 13 )
  {
    print_stdout(" !!! ILLEGAL APP SIZE\n");
    return;
  }
  uint32_t tiff_base = uint32_t(linput_tell(f.li) - int64_t(f.base) + 6);
  uint8_t h[14];
  read_exact(f, h, sizeof(h));
  if ( memcmp(h, "Exif", 5) != 0 )
  {
    print_stdout(" !!! BAD APP MAGIC %s", identifier_text(h).c_str());
    return;
  }
  bool be = h[6] == 'M' && h[7] == 'M';
  if ( load_u16(h + 8, be) != 42 )
  {
    print_stdout(" !!! BAD TIFF MAGIC %s", identifier_text(h).c_str());
    return;
  }
  print_ifd(f, be, "IFD0", tiff_base, load_u32(h + 10, be));
}

// Damaged Exif data ends the Exif listing, not the marker table: the fault is reported on a line
// of its own, the table goes on with the next segment, and the run ends with status 1.
void print_exif_or_fault(const input_file_t &f, int skip)
{
  try
  {
    fatal_trap_t trap;
    print_exif(f, skip);
  }
  catch ( const fatal_message_t &e )
  {
    if ( exif_line_open )
      print_stdout("\n");
    exif_line_open = false;
    print_stdout("Error: %s\n", e.text[0] != '\0' ? e.text : "damaged Exif data");
    note_input_failure();
  }
}

// Moves to the next marker: a 0xFF followed by a byte other than 0x00 and 0xFF. A pair FF 00 is
// passed as a whole; 0xFF bytes that come before another 0xFF are fill bytes, which may precede
// any marker, and the marker is the last 0xFF of the run with the byte after it.
void scan_to_marker(const input_file_t &f)
{
  uint8_t buf[4096];
  for ( ;; )
  {
    int64_t at = linput_tell(f.li);
    ssize_t n = linput_read(f.li, buf, sizeof(buf));
    if ( n <= 0 )
      return;
    ssize_t i = 0;
    while ( i < n )
    {
      if ( buf[i] != 0xFF )
      {
        i++;
        continue;
      }
      uint8_t next;
      if ( i + 1 < n )
      {
        next = buf[i + 1];
      }
      else
      {
        // the pair crosses the block: read its second byte on its own
        linput_seek(f.li, at + i + 1, SEEK_SET);
        if ( linput_read(f.li, &next, 1) != 1 )
          return;
      }
      if ( next != 0x00 && next != 0xFF )
      {
        linput_seek(f.li, at + i, SEEK_SET);
        return;
      }
      i += next == 0x00 ? 2 : 1;
    }
    linput_seek(f.li, at + i, SEEK_SET);
  }
}

// The IFDs already listed and the nesting of the walk, for one Exif tree.
struct ifd_walk_t {
  std::set<uint64_t> visited;
  int depth = 0;
};
ifd_walk_t *current_walk = nullptr;
constexpr int max_ifd_depth = 32;

// The bytes of values stored apart from their entries that the dump may still show: as many as
// the file holds. The values of a real file do not overlap, so only entries that show the same
// bytes again and again reach the end of it.
uint64_t value_budget = UINT64_MAX;
// The entries the dump may still list: one per 12 bytes of the file. Directories that overlap
// would list the same entries again; once this is spent the rest of the tree is not listed.
uint64_t entry_budget = UINT64_MAX;
bool entries_stopped = false;

// Whether a type's values print as a hex dump (one line per 16 bytes) rather than behind the row.
bool is_hex_dumped(uint16_t type, uint16_t tag)
{
  if ( type == 7 )
    return tag != 36864 && tag != 40960 && tag != 41728;
  return type == 0 || type == 6 || type == 8 || type > 10;
}

// The bytes of one element: the types outside 1 to 12 are taken as bytes.
uint32_t element_size(uint16_t type)
{
  const ifd_type_t *t = find_ifd_type(type);
  return t != nullptr ? t->size : 1;
}

// Column of the first value behind an entry's row.
constexpr int value_column = 54;

} // namespace

bool jpg_probe(const input_file_t &f)
{
  uint8_t b[4];
  return linput_read(f.li, b, 4) == 4 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

void jpg_dump(const input_file_t &f)
{
  print_stdout(" OFFSET  ID IDNAME LEN           DESCRIPTION\n"
               "-------- -- ----- ---- ---------------------------------------\n");
  value_budget = f.size;
  entry_budget = f.size / 12 + 1;
  entries_stopped = false;
  uint8_t previous_marker = 0;
  uint32_t end;
  for ( ;; )
  {
    uint32_t offset = uint32_t(linput_tell(f.li) - int64_t(f.base));
    end = offset;
    uint8_t m[2];
    if ( linput_read(f.li, m, 2) != 2 || m[0] != 0xFF )
      break;
    uint8_t marker = m[1];
    uint32_t length;
    int skip;
    if ( has_length(marker) )
    {
      uint8_t l[2];
      read_exact(f, l, 2);
      length = load_be16(l);
      skip = int(length) - 2;
    }
    else if ( is_standalone(marker) )
    {
      length = 0xFFFE;
      skip = -4;
    }
    else
    {
      length = 0xFFFF;
      skip = -3;
    }
    print_stdout("%08X %02X %s %04X", offset, marker, marker_name(marker), length);
    switch ( marker )
    {
      case 0xC0:
      case 0xC1:
        print_frame(f, skip);
        break;
      case 0xC4:
        print_stdout(" huffman table");
        break;
      case 0xDA:
        print_stdout(" start of scan");
        break;
      case 0xDB:
        print_stdout(" quantization table");
        break;
      case 0xE0:
        print_jfif(f, skip);
        break;
      case 0xE1:
        print_exif_or_fault(f, skip);
        break;
      default:
        if ( marker >= 0x02 && marker <= 0xBF )
          print_stdout(" !!! UNKNOWN SEGMENT TYPE, IGNORED");
        break;
    }
    print_stdout("\n");
    if ( marker == 0xD9 && previous_marker != 0xE1 )
    {
      end = offset + 2;
      break;
    }
    if ( skip > 0 )
      linput_seek(f.li, int64_t(f.base) + offset + 4 + skip, SEEK_SET);
    scan_to_marker(f);
    previous_marker = marker;
  }
  uint32_t size = uint32_t(f.size);
  if ( end < size )
    print_stdout("\nThere are %u bytes at the end of the file\n", size - end);
  else if ( end > size )
    print_stdout("\nFile is too short (at least %u bytes)\n", end - size);
}

void print_ifd(const input_file_t &f, bool big_endian, const char *name, uint32_t tiff_base, uint32_t ifd_offset)
{
  ifd_walk_t walk;
  bool owner = current_walk == nullptr;
  if ( owner )
    current_walk = &walk;
  struct reset_t {
    bool owner;
    ~reset_t()
    {
      if ( owner )
        current_walk = nullptr;
    }
  } reset{owner};
  ifd_walk_t &w = *current_walk;
  if ( entries_stopped )
    return;
  uint64_t start = uint64_t(tiff_base) + ifd_offset;
  // An IFD listed already (a loop in the chain) or a walk nested too deeply is not followed;
  // the one warning says where the listing is cut.
  if ( w.depth >= max_ifd_depth )
  {
    show_warning("%s at %08X not listed: the directories nest deeper than %d", name, uint32_t(start), max_ifd_depth);
    return;
  }
  if ( !w.visited.insert(start).second )
  {
    show_warning("%s at %08X not listed: that directory is listed already", name, uint32_t(start));
    return;
  }
  nesting_scope_t<int> depth(w.depth);
  if ( start + 2 > f.size )
    fatal_error("%s at %08llX lies past the end of the file", name, (unsigned long long)start);

  input_pos_saver_t keep(f, -1);
  linput_seek(f.li, int64_t(f.base + start), SEEK_SET);
  uint8_t c[2];
  read_exact(f, c, 2);
  uint32_t count = load_u16(c, big_endian);
  if ( count == 0 )
    return;
  print_stdout("\n\n   OFFSET  TAG   NAME (total %3d items)     TYPE COUNT (%s at %08X)\n", count, name,
               uint32_t(start));
  print_stdout("  -------- ---- --------------------------- ----- ----\n");
  exif_line_open = false;
  uint32_t exif_ptr = 0, gps_ptr = 0, interop_ptr = 0;
  uint64_t first_entry = start + 2;
  for ( uint32_t i = 0; i < count; i++ )
  {
    if ( entry_budget == 0 )
    {
      print_stdout("  ");
      print_entries_not_shown(count - i);
      print_stdout("\n");
      entries_stopped = true;
      return;
    }
    entry_budget--;
    uint64_t at = first_entry + 12ull * i;
    linput_seek(f.li, int64_t(f.base + at), SEEK_SET);
    uint8_t e[12];
    read_exact(f, e, 12);
    uint16_t tag = load_u16(e, big_endian);
    uint16_t type = load_u16(e + 2, big_endian);
    uint32_t n = load_u32(e + 4, big_endian);
    uint32_t value_field = load_u32(e + 8, big_endian);
    const char *tag_name = find_value_name(exif_tag_names, tag);
    const ifd_type_t *known_type = find_ifd_type(type);
    print_stdout("  %08X %04X %-27s %-5s %4d", uint32_t(at), tag, tag_name != nullptr ? tag_name : "",
                 known_type != nullptr ? known_type->exif_name : "?", int(n));
    exif_line_open = true;
    uint32_t elsize = element_size(type);
    if ( n > 0x7FFFFFFFu / elsize )
    {
      print_stdout("Bad count!\n");
      exif_line_open = false;
      break;
    }
    uint32_t len = elsize * n;
    mem_block_t bytes;
    const uint8_t *value = e + 8;
    // Values listed one by one stop at max_values_shown; a text or a hex dump is one piece.
    // Values stored apart are also bounded by what is left of the dump's budget.
    bool listed = type != 2 && !is_hex_dumped(type, tag);
    uint32_t shown = listed && n > max_values_shown ? uint32_t(max_values_shown) : n;
    if ( len > 4 )
    {
      uint64_t pos = uint64_t(tiff_base) + value_field;
      if ( pos + len > 0xFFFFFFFFull || pos + len > f.size )
        fatal_error("Invalid item size");
      if ( uint64_t(shown) * elsize > value_budget )
        shown = uint32_t(value_budget / elsize);
      uint32_t take = shown * elsize;
      value_budget -= take;
      bytes.reset(static_cast<uint8_t *>(try_calloc(take != 0 ? take : 1, 1)));
      if ( bytes == nullptr )
        fatal_error("jpg: no mem");
      linput_seek(f.li, int64_t(f.base + pos), SEEK_SET);
      read_exact(f, bytes.get(), take);
      value = bytes.get();
    }
    print_ifd_value(big_endian, value, tag, type, shown);
    if ( shown < n )
    {
      // under the values, or under a hex dump, which ends its own last line (a dump of the
      // UNDEFINED type prints its title even when empty)
      if ( !is_hex_dumped(type, tag) || (type != 7 && shown == 0) )
        print_stdout("\n");
      print_stdout("%*c ", value_column, ' ');
      print_values_not_shown(n - shown);
    }
    print_stdout("\n");
    exif_line_open = false;
    if ( tag == 34665 )
      exif_ptr = value_field;
    else if ( tag == 34853 )
      gps_ptr = value_field;
    else if ( tag == 40965 )
      interop_ptr = value_field;
  }
  linput_seek(f.li, int64_t(f.base + first_entry + 12ull * count), SEEK_SET);
  uint8_t nx[4];
  read_exact(f, nx, 4);
  uint32_t next = load_u32(nx, big_endian);
  if ( next != 0 )
  {
    char next_name[1024];
    format_bounded(next_name, sizeof(next_name), "%s_next", name);
    print_ifd(f, big_endian, next_name, tiff_base, next);
  }
  if ( exif_ptr != 0 )
    print_ifd(f, big_endian, "ExifIFD", tiff_base, exif_ptr);
  if ( gps_ptr != 0 )
    print_ifd(f, big_endian, "GPSInfoIFD", tiff_base, gps_ptr);
  if ( interop_ptr != 0 )
    print_ifd(f, big_endian, "InteroperabilityIFD", tiff_base, interop_ptr);
}

void print_ifd_value(bool big_endian, const uint8_t *value, uint16_t tag, uint16_t type, uint32_t count)
{
  switch ( type )
  {
    case 1:
      for ( uint32_t i = 0; i < count; i++ )
        print_stdout(" %u", value[i]);
      break;
    case 2: {
      std::string text;
      for ( uint32_t i = 0; i < count; i++ )
        if ( value[i] != 0 )
          text.push_back(char(value[i]));
      print_stdout(" \"%s\"", printable(text).c_str());
      break;
    }
    case 3:
      for ( uint32_t i = 0; i < count; i++ )
        print_stdout(" %u", load_u16(value + 2 * i, big_endian));
      break;
    case 4:
      for ( uint32_t i = 0; i < count; i++ )
      {
        uint32_t v = load_u32(value + 4 * i, big_endian);
        print_stdout(" %u (%08X)", v, v);
      }
      break;
    case 5:
      for ( uint32_t i = 0; i < count; i++ )
        print_stdout(" %u/%u", load_u32(value + 8 * i, big_endian), load_u32(value + 8 * i + 4, big_endian));
      break;
    case 7:
      if ( tag == 36864 || tag == 40960 || tag == 41728 )
      {
        for ( uint32_t i = 0; i < count; i++ )
          print_stdout(" %u", value[i]);
      }
      else
      {
        show_hex(value, count, "\n");
      }
      break;
    case 9:
      for ( uint32_t i = 0; i < count; i++ )
        print_stdout(" %d", int32_t(load_u32(value + 4 * i, big_endian)));
      break;
    case 10:
      for ( uint32_t i = 0; i < count; i++ )
        print_stdout(" %d/%d", int32_t(load_u32(value + 8 * i, big_endian)),
                     int32_t(load_u32(value + 8 * i + 4, big_endian)));
      break;
    default:
      // SBYTE, SSHORT, FLOAT, DOUBLE and the unknown types: the bytes of the values
      if ( count != 0 )
        show_hex(value, size_t(count) * element_size(type), "\n");
      break;
  }
}
