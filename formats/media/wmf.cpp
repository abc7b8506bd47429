// Windows metafiles, with or without the placeable header: the headers and every record.
#include <string>
#include "driver/handler.hpp"
#include "media_names.hpp"

// Recognizes a Windows metafile and prints its headers and then one line per record. The probe
// reads only the leading bytes, while the dump loads the whole file into one block and works by
// offsets into it. Both use the same test for the optional 22-byte placeable header, which moves
// the standard header from offset 0 to offset 22. The dump then steps from record to record by the
// size stored in each, turning function and escape codes into names through the two tables. Sizes
// in the format count 16-bit words, so they are doubled wherever bytes are needed.
bool wmf_probe(const input_file_t &f);
void wmf_dump(const input_file_t &f);

// A const object at namespace scope has internal linkage in C++; this earlier extern declaration
// makes the definition below visible to other source files.
extern const format_handler_t wmf_handler;
const format_handler_t wmf_handler = {
    "WMF", wmf_probe, brief_unsupported, wmf_dump, nullptr, nullptr, nullptr, nullptr,
};

const value_name_t wmf_function_names[] = {
    {0x0000, "ENDOFFILE"},
    {0x001E, "SAVEDC"},
    {0x0035, "REALIZEPALETTE"},
    {0x0037, "SETPALENTRIES"},
    {0x00F7, "CREATEPALETTE"},
    {0x0102, "SETBKMODE"},
    {0x0103, "SETMAPMODE"},
    {0x0104, "SETROP2"},
    {0x0105, "SETRELABS"},
    {0x0106, "SETPOLYFILLMODE"},
    {0x0107, "SETSTRETCHBLTMODE"},
    {0x0108, "SETTEXTCHAREXTRA"},
    {0x0127, "RESTOREDC"},
    {0x012A, "INVERTREGION"},
    {0x012B, "PAINTREGION"},
    {0x012C, "SELECTCLIPREGION"},
    {0x012D, "SELECTOBJECT"},
    {0x012E, "SETTEXTALIGN"},
    {0x0139, "RESIZEPALETTE"},
    {0x0142, "DIBCREATEPATTERNBRUSH"},
    {0x0149, "SETLAYOUT"},
    {0x01F0, "DELETEOBJECT"},
    {0x01F9, "CREATEPATTERNBRUSH"},
    {0x0201, "SETBKCOLOR"},
    {0x0209, "SETTEXTCOLOR"},
    {0x020A, "SETTEXTJUSTIFICATION"},
    {0x020B, "SETWINDOWORG"},
    {0x020C, "SETWINDOWEXT"},
    {0x020D, "SETVIEWPORTORG"},
    {0x020E, "SETVIEWPORTEXT"},
    {0x020F, "OFFSETWINDOWORG"},
    {0x0211, "OFFSETVIEWPORTORG"},
    {0x0213, "LINETO"},
    {0x0214, "MOVETO"},
    {0x0220, "OFFSETCLIPRGN"},
    {0x0228, "FILLREGION"},
    {0x0231, "SETMAPPERFLAGS"},
    {0x0234, "SELECTPALETTE"},
    {0x02FA, "CREATEPENINDIRECT"},
    {0x02FB, "CREATEFONTINDIRECT"},
    {0x02FC, "CREATEBRUSHINDIRECT"},
    {0x0324, "POLYGON"},
    {0x0325, "POLYLINE"},
    {0x0410, "SCALEWINDOWEXT"},
    {0x0412, "SCALEVIEWPORTEXT"},
    {0x0415, "EXCLUDECLIPRECT"},
    {0x0416, "INTERSECTCLIPRECT"},
    {0x0418, "ELLIPSE"},
    {0x0419, "FLOODFILL"},
    {0x041B, "RECTANGLE"},
    {0x041F, "SETPIXEL"},
    {0x0429, "FRAMEREGION"},
    {0x0436, "ANIMATEPALETTE"},
    {0x0521, "TEXTOUT"},
    {0x0538, "POLYPOLYGON"},
    {0x0548, "EXTFLOODFILL"},
    {0x061C, "ROUNDRECT"},
    {0x061D, "PATBLT"},
    {0x0626, "ESCAPE"},
    {0x06FF, "CREATEREGION"},
    {0x0817, "ARC"},
    {0x081A, "PIE"},
    {0x0830, "CHORD"},
    {0x0922, "BITBLT"},
    {0x0940, "DIBBITBLT"},
    {0x0A32, "EXTTEXTOUT"},
    {0x0B23, "STRETCHBLT"},
    {0x0B41, "DIBSTRETCHBLT"},
    {0x0D33, "SETDIBTODEV"},
    {0x0F43, "STRETCHDIB"},
};
// Computed from the array, so an added row is counted by itself. The count travels with the table
// because code_name receives a bare pointer, which has lost the array's length.
const size_t wmf_function_name_count = sizeof(wmf_function_names) / sizeof(wmf_function_names[0]);

const value_name_t wmf_escape_names[] = {
    {1, "NEWFRAME"},
    {2, "ABORTDOC"},
    {3, "NEXTBAND"},
    {4, "SETCOLORTABLE"},
    {5, "GETCOLORTABLE"},
    {6, "FLUSHOUTPUT"},
    {7, "DRAFTMODE"},
    {8, "QUERYESCSUPPORT"},
    {9, "SETABORTPROC"},
    {10, "STARTDOC"},
    {11, "ENDDOC"},
    {12, "GETPHYSPAGESIZE"},
    {13, "GETPRINTINGOFFSET"},
    {14, "GETSCALINGFACTOR"},
    {15, "MFCOMMENT"},
    {16, "GETPENWIDTH"},
    {17, "SETCOPYCOUNT"},
    {18, "SELECTPAPERSOURCE"},
    {19, "DEVICEDATA"},
    {20, "GETTECHNOLOGY"},
    {21, "SETLINECAP"},
    {22, "SETLINEJOIN"},
    {23, "SETMITERLIMIT"},
    {24, "BANDINFO"},
    {25, "DRAWPATTERNRECT"},
    {26, "GETVECTORPENSIZE"},
    {27, "GETVECTORBRUSHSIZE"},
    {28, "ENABLEDUPLEX"},
    {29, "GETSETPAPERBINS"},
    {30, "GETSETPRINTORIENT"},
    {31, "ENUMPAPERBINS"},
    {32, "SETDIBSCALING"},
    {33, "EPSPRINTING"},
    {34, "ENUMPAPERMETRICS"},
    {35, "GETSETPAPERMETRICS"},
    {37, "POSTSCRIPT_DATA"},
    {38, "POSTSCRIPT_IGNORE"},
    {39, "MOUSETRAILS"},
    {42, "GETDEVICEUNITS"},
    {256, "GETEXTENDEDTEXTMETRICS"},
    {257, "GETEXTENTTABLE"},
    {258, "GETPAIRKERNTABLE"},
    {259, "GETTRACKKERNTABLE"},
    {512, "EXTTEXTOUT"},
    {513, "GETFACENAME"},
    {514, "DOWNLOADFACE"},
    {768, "ENABLERELATIVEWIDTHS"},
    {769, "ENABLEPAIRKERNING"},
    {770, "SETKERNTRACK"},
    {771, "SETALLJUSTVALUES"},
    {772, "SETCHARSET"},
    {2048, "STRETCHBLT"},
    {2049, "METAFILE_DRIVER"},
    {3072, "GETSETSCREENPARAMS"},
    {3073, "QUERYDIBSUPPORT"},
    {4096, "BEGIN_PATH"},
    {4097, "CLIP_TO_PATH"},
    {4098, "END_PATH"},
    {4099, "EXT_DEVICE_CAPS"},
    {4100, "RESTORE_CTM"},
    {4101, "SAVE_CTM"},
    {4102, "SET_ARC_DIRECTION"},
    {4103, "SET_BACKGROUND_COLOR"},
    {4104, "SET_POLY_MODE"},
    {4105, "SET_SCREEN_ANGLE"},
    {4106, "SET_SPREAD"},
    {4107, "TRANSFORM_CTM"},
    {4108, "SET_CLIP_BOX"},
    {4109, "SET_BOUNDS"},
    {4110, "SET_MIRROR_MODE"},
    {4111, "DOWNLOADHEADER"},
    {4112, "CLOSECHANNEL"},
    {4115, "POSTSCRIPT_PASSTHROUGH"},
    {4116, "ENCAPSULATED_POSTSCRIPT"},
    {4117, "POSTSCRIPT_IDENTIFY"},
    {4118, "POSTSCRIPT_INJECTION"},
    {4119, "CHECKJPEGFORMAT"},
    {4120, "CHECKPNGFORMAT"},
    {4121, "GET_PS_FEATURESETTING"},
    {4568, "SPCLPASSTHROUGH2"},
};
const size_t wmf_escape_name_count = sizeof(wmf_escape_names) / sizeof(wmf_escape_names[0]);

namespace {

constexpr uint32_t placeable_signature = 0x9AC6CDD7;
// Ten 16-bit words covered by the checksum, then the checksum itself: 10 * 2 + 2 = 22.
constexpr size_t placeable_size = 22;
constexpr size_t header_size = 18;


// Reads six bytes, so the caller must have at least that many; both callers make sure of all 22
// first. The checksum plays no part in the decision.
bool is_placeable(const uint8_t *p) { return load_le32(p) == placeable_signature && load_le16(p + 4) == 0; }

// The name of a code, or " ?? %04X" of it.
std::string code_name(const value_name_t *table, size_t count, uint32_t code)
{
  const char *name = find_value_name(table, count, code);
  if ( name != nullptr )
    return name;
  char buf[16];
  format_bounded(buf, sizeof(buf), " ?? %04X", code);
  return buf;
}

} // namespace

// The first read asks for 22 bytes even when no placeable header follows, so a shorter file is
// refused. A plain metafile has its whole 18-byte header within those bytes; a placeable one needs
// the second read, which continues where the first stopped.
bool wmf_probe(const input_file_t &f)
{
  uint8_t b[placeable_size + header_size];
  if ( linput_read(f.li, b, placeable_size) != ssize_t(placeable_size) )
    return false;
  const uint8_t *h = b;
  if ( is_placeable(b) )
  {
    if ( linput_read(f.li, b + placeable_size, header_size) != ssize_t(header_size) )
      return false;
    h = b + placeable_size;
  }
  // The 9 is the header's own length in words, matching the 18 bytes of header_size. The stated
  // file size is only an upper bound: 100 words need a file of 200 bytes or more, so extra bytes
  // at the end do not rule a file out.
  return load_le16(h) == 1 && load_le16(h + 2) == 9 && load_le16(h + 16) == 0 &&
         uint64_t(uint32_t(load_le32(h + 6) * 2u)) <= f.size;
}

void wmf_dump(const input_file_t &f)
{
  size_t size = size_t(f.size);
  // An empty file still asks for one byte, so a null result can only mean that memory ran out.
  mem_block_t own(static_cast<uint8_t *>(try_malloc(size != 0 ? size : 1)));
  uint8_t *data = own.get();
  if ( data == nullptr )
    fatal_out_of_memory("WMF file");
  read_exact(f, data, size);
  size_t pos = 0;
  if ( size >= placeable_size && is_placeable(data) )
  {
    // XOR of the ten words before the stored checksum. The signature alone contributes 0xCDD7 ^
    // 0x9AC6 = 0x5711. A mismatch is reported and the dump goes on.
    uint16_t sum = 0;
    for ( int i = 0; i < 10; i++ )
      sum ^= load_le16(data + 2 * i);
    uint16_t stored = load_le16(data + 20);
    print_stdout("Aldus Placeable Metafile\n\n");
    // The coordinates are signed: the cast makes 0xFFF6 print as -10 rather than 65526.
    print_stdout("LeftTop      : (%d,%d)\n", int16_t(load_le16(data + 6)), int16_t(load_le16(data + 8)));
    print_stdout("RightBottom  : (%d,%d)\n", int16_t(load_le16(data + 10)), int16_t(load_le16(data + 12)));
    print_stdout("Resolution   : %d units per inch\n", load_le16(data + 14));
    print_stdout("Reserved     : %d\n", load_le32(data + 16));
    print_stdout("Checksum     : %04X", stored);
    if ( stored != sum )
      print_stdout(" (invalid, must be %04X)", sum);
    print_stdout("\n");
    pos = placeable_size;
  }
  else
  {
    print_stdout("MS Windows Metafile (WMF)\n");
  }
  // The subtraction cannot wrap: pos is 0, or 22 after size was found to be at least 22. The reads
  // below rely on fatal_error not returning.
  if ( size - pos < header_size )
    fatal_error("Reading past end of file\n");
  const uint8_t *h = data + pos;
  print_stdout("\n");
  print_stdout("MS Win Ver   : %x\n", load_le16(h + 4));
  print_stdout("FileSize     : %d\n", load_le32(h + 6) * 2);
  print_stdout("NumOfObjs    : %d\n", load_le16(h + 10));
  print_stdout("MaxRecordSize: %d\n", load_le32(h + 12) * 2);
  print_stdout("\n");
  print_stdout(" Offset    Size   Record\n");
  print_stdout("-------- -------- -----------------------\n");
  pos += header_size;
  std::string line;
  while ( pos < size )
  {
    // The size and function fields take six bytes and are read before the record's size can be
    // checked.
    if ( size - pos < 6 )
      fatal_error("Reading past end of file\n");
    const uint8_t *r = data + pos;
    uint32_t words = load_le32(r);
    uint16_t function = load_le16(r + 4);
    // Twice a 32-bit word count needs 33 bits: a size like 0x80000004 must not wrap to 8.
    uint64_t bytes = uint64_t(words) * 2;
    // A zero size would keep the loop at the same offset for ever, and one larger than the rest
    // would lead past the block. Past this check the bytes from r up to r + bytes lie inside data.
    if ( bytes == 0 || bytes > size - pos )
      fatal_error("Invalid record size 0x%X\n", words);
    // The offset is in bytes, but the size column shows words as stored.
    print_stdout("%08X %08X %s", uint32_t(pos), words,
                 code_name(wmf_function_names, wmf_function_name_count, function).c_str());
    // Three words are the size and function fields, so only longer records have parameters. The
    // test also keeps words - 3 from wrapping. A record of 5 words has 10 bytes and two
    // parameters, at r + 6 and r + 8.
    if ( words > 3 )
    {
      const uint8_t *param = r + 6;
      uint32_t nparams = words - 3;
      // The string outlives the iteration, so without this the parameters of earlier records would
      // be printed again.
      line.clear();
      char buf[16];
      if ( function == 0x0626 )
      {
        // The first parameter of an ESCAPE record selects the escape; the test on words guarantees
        // that it is present.
        uint16_t escape = load_le16(param);
        print_stdout(" %s", code_name(wmf_escape_names, wmf_escape_name_count, escape).c_str());
        if ( escape == 15 )
        {
          // The 8 bytes taken off are the size, the function and the escape code. A record of 7
          // words therefore shows 14 - 8 = 6 bytes. Here line stays empty, so the print below adds
          // nothing.
          show_hex(param + 2, size_t(bytes - 8), " ");
        }
        else
        {
          // Starts at 1 because parameter 0 is the escape code, printed by name already.
          for ( uint32_t i = 1; i < nparams; i++ )
          {
            format_bounded(buf, sizeof(buf), " %04X", load_le16(param + 2 * i));
            line += buf;
          }
        }
      }
      else
      {
        for ( uint32_t i = 0; i < nparams; i++ )
        {
          format_bounded(buf, sizeof(buf), " %04X", load_le16(param + 2 * i));
          line += buf;
        }
      }
      print_stdout("%s", line.c_str());
    }
    print_stdout("\n");
    // Only a record of exactly three words with function 0 ends the walk here; whatever follows it
    // is shown as hex instead of being read as records. Without such a record the loop ends when
    // pos reaches size.
    if ( words == 3 && function == 0 )
    {
      size_t after = pos + 6;
      if ( after < size )
        show_hex(data + after, size - after, "\nGARBAGE AT THE END OF FILE:\n");
      break;
    }
    // The size check above keeps pos from passing size, so size - pos stays valid on the next
    // round.
    pos += size_t(bytes);
  }
}
