// TIFF and ORF files: the chain of image file directories, read from one in-memory copy.
#include <cmath>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include "driver/handler.hpp"
#include "media_names.hpp"
#include "support/listing_bound.hpp"
#include "support/printable.hpp"

bool tiff_probe(const input_file_t &f);
void tiff_dump(const input_file_t &f);
std::optional<const uint8_t *> tiff_print_ifd(const uint8_t *data, const uint8_t *end, uint32_t ifd_offset,
                                              bool big_endian);
bool tiff_read_u32(const uint8_t **pos, const uint8_t *end, uint32_t *result, bool big_endian);

extern const format_handler_t tiff_handler;
const format_handler_t tiff_handler = {
    "TIFF", tiff_probe, brief_unsupported, tiff_dump, nullptr, nullptr, nullptr, nullptr,
};

const value_name_t tiff_tag_names[] = {
    {254, "NewSubfileType"},
    {255, "SubfileType"},
    {256, "ImageWidth"},
    {257, "ImageLength"},
    {258, "BitsPerSample"},
    {259, "Compression"},
    {262, "PhotometricInterp"},
    {263, "Threshholding"},
    {264, "CellWidth"},
    {265, "CellLength"},
    {266, "FillOrder"},
    {269, "DocumentName"},
    {270, "ImageDescription"},
    {271, "Make"},
    {272, "Model"},
    {273, "StripOffsets"},
    {274, "Orientation"},
    {277, "SamplesPerPixel"},
    {278, "RowsPerStrip"},
    {279, "StripByteCounts"},
    {280, "MinSampleValue"},
    {281, "MaxSampleValue"},
    {282, "XResolution"},
    {283, "YResolution"},
    {284, "PlanarConfig"},
    {285, "PageName"},
    {286, "XPosition"},
    {287, "YPosition"},
    {288, "FreeOffsets"},
    {289, "FreeByteCounts"},
    {290, "GrayResponseUnit"},
    {291, "GrayResponseCurve"},
    {292, "T4Options"},
    {293, "T6Options"},
    {296, "ResolutionUnit"},
    {297, "PageNumber"},
    {301, "TransferFunction"},
    {305, "Software"},
    {306, "DateTime"},
    {315, "Artist"},
    {316, "HostComputer"},
    {317, "Predictor"},
    {318, "WhitePoint"},
    {319, "PrimaryChromatics"},
    {320, "ColorMap"},
    {321, "HalftoneHints"},
    {322, "TileWidth"},
    {323, "TileLength"},
    {324, "TileOffsets"},
    {325, "TileByteCounts"},
    {330, "NEF IFD"},
    {332, "InkSet"},
    {333, "InkNames"},
    {334, "NumberOfInks"},
    {336, "DotRange"},
    {337, "TargetPrinter"},
    {338, "ExtraSamples"},
    {339, "SampleFormat"},
    {340, "SMinSampleValue"},
    {341, "SMaxSampleValue"},
    {342, "TransferRange"},
    {512, "JPEGProc"},
    {513, "JPEGFormat"},
    {514, "JPEGFormatLngth"},
    {515, "JPEGRestartIntvl"},
    {517, "JPEGLosslessPredt"},
    {518, "JPEGPointTrnsfrms"},
    {519, "JPEGQTables"},
    {520, "JPEGDCTables"},
    {521, "JPEGACTables"},
    {529, "YCbCrCoefficients"},
    {530, "YCbCrSubSampling"},
    {531, "YCbCrPositioning"},
    {532, "ReferenceBW"},
    {33432, "Copyright"},
};
const size_t tiff_tag_name_count = sizeof(tiff_tag_names) / sizeof(tiff_tag_names[0]);

namespace {

const value_name_t subfile_type_names[] = {
    {1, "reduced"},
    {2, "paged"},
    {3, "paged reduced"},
    {4, "transparencymask"},
    {5, "transparencymask reduced"},
    {6, "transparencymask paged"},
    {7, "transparencymask paged reduced"},
};
const value_name_t compression_names[] = {
    {1, "Uncompressed"}, {2, "CCITT 1D"}, {3, "Group 3 Fax"},  {4, "Group 4 Fax"},
    {5, "LZW"},          {6, "JPEG"},     {32773, "PackBits"},
};
const value_name_t photometric_names[] = {
    {0, "WhiteIsZero"},       {1, "BlackIsZero"}, {2, "RGB"},   {3, "RGB Palette"},
    {4, "Transparency mask"}, {5, "CMYK"},        {6, "YCbCr"}, {8, "CIELab"},
};
const value_name_t orientation_names[] = {
    {1, "portrait, from left, from top"},     {2, "portrait, from right, from top"},
    {3, "portrait, from left, from bottom"},  {4, "portrait, from right, from bottom"},
    {5, "landscape, from left, from top"},    {6, "landscape, from right, from top"},
    {7, "landscape, from left, from bottom"}, {8, "landscape, from right, from bottom"},
};

const char *decoded_name(uint16_t tag, uint32_t value)
{
  switch ( tag )
  {
    case 254:
      return find_value_name(subfile_type_names, value);
    case 259:
      return find_value_name(compression_names, value);
    case 262:
      return find_value_name(photometric_names, value);
    case 274:
      return find_value_name(orientation_names, value);
    default:
      return nullptr;
  }
}

constexpr int value_column = 39;
constexpr int max_ifd_depth = 32;

bool read_u16(const uint8_t **pos, const uint8_t *end, uint16_t *result, bool be)
{
  if ( end - *pos < 2 )
  {
    print_stdout("Can't read ushort past end of the file!");
    return false;
  }
  const uint8_t *p = *pos;
  *result = load_u16(p, be);
  *pos += 2;
  return true;
}

// The IFDs printed so far and the nesting, for one dump, and the characters the values of the
// dump may still take: 32 per byte of the file. A real file's values take a few characters per
// byte of their data and their data does not overlap, so only entries that show the same data
// again and again reach the end of it.
struct tiff_walk_t {
  std::set<uint32_t> printed;
  int depth = 0;
  uint64_t text_budget = 0;
  // the entries the dump may still list: one per 12 bytes of the file (directories that overlap
  // would list the same entries again)
  uint64_t entry_budget = 0;
};
constexpr uint64_t text_per_byte = 32;

// The line behind values cut at the bound: under the values, how many more the entry has.
void print_not_shown_line(uint64_t more)
{
  print_stdout("%*c ", value_column, ' ');
  print_values_not_shown(more);
  print_stdout("\n");
}

void charge(tiff_walk_t &w, uint64_t n) { w.text_budget -= n < w.text_budget ? n : w.text_budget; }
tiff_walk_t *current_walk = nullptr;

// One element of an entry as text, with the numeric value used for the decoded name; false when
// the element cannot be read (its message is printed).
bool element_text(const uint8_t **pos, const uint8_t *end, uint16_t type, bool be, std::string &text,
                  std::optional<uint32_t> &number)
{
  char buf[512];
  text.clear();
  number.reset();
  switch ( type )
  {
    case 1:
    case 6:
      if ( end - *pos < 1 )
      {
        print_stdout("Can't read uchar past end of the file!");
        return false;
      }
      if ( type == 1 )
        format_bounded(buf, sizeof(buf), "%u", **pos);
      else
        format_bounded(buf, sizeof(buf), "%d", int8_t(**pos));
      number = type == 1 ? uint32_t(**pos) : uint32_t(int32_t(int8_t(**pos)));
      *pos += 1;
      break;
    case 3:
    case 8: {
      uint16_t v;
      if ( !read_u16(pos, end, &v, be) )
        return false;
      if ( type == 3 )
        format_bounded(buf, sizeof(buf), "%u", v);
      else
        format_bounded(buf, sizeof(buf), "%d", int16_t(v));
      number = type == 3 ? uint32_t(v) : uint32_t(int32_t(int16_t(v)));
      break;
    }
    case 4:
    case 9: {
      uint32_t v;
      if ( !tiff_read_u32(pos, end, &v, be) )
        return false;
      format_bounded(buf, sizeof(buf), type == 4 ? "%u" : "%d", v);
      number = v;
      break;
    }
    case 5:
    case 10: {
      uint32_t a, b;
      if ( !tiff_read_u32(pos, end, &a, be) || !tiff_read_u32(pos, end, &b, be) )
        return false;
      format_bounded(buf, sizeof(buf), type == 5 ? "%u/%u" : "%d/%d", a, b);
      // a zero denominator has no quotient and so no decoded name
      if ( b != 0 )
        number = a / b;
      break;
    }
    case 11:
    case 12: {
      size_t n = type == 11 ? 4 : 8;
      if ( size_t(end - *pos) < n )
      {
        print_stdout("Can't read object past end of the file!");
        return false;
      }
      uint8_t raw[8];
      memcpy(raw, *pos, n);
      *pos += n;
      if ( be )
        reverse_bytes(raw, n);
      double d;
      if ( type == 11 )
      {
        float fl;
        memcpy(&fl, raw, 4);
        d = fl;
      }
      else
      {
        memcpy(&d, raw, 8);
      }
      format_bounded(buf, sizeof(buf), "%f", d);
      double t = std::trunc(d);
      if ( t >= -2147483648.0 && t < 4294967296.0 )
        number = t < 0 ? uint32_t(int32_t(t)) : uint32_t(t);
      break;
    }
    default:
      // UNDEF and unknown types show an empty text; their value is 0
      buf[0] = '\0';
      number = 0;
      break;
  }
  text = buf;
  return true;
}

// The texts of an ASCII value, each between double quotes, a NUL ending each: controls and bytes
// outside valid UTF-8 in caret notation.
size_t print_ascii(const uint8_t *values, uint32_t count)
{
  uint32_t n = count < 1024 ? count : 1024;
  std::string out = " \"";
  std::string text; // the text being gathered
  for ( uint32_t i = 0; i + 1 < n; i++ )
  {
    uint8_t c = values[i];
    if ( c == 0 )
    {
      if ( !text.empty() )
      {
        append_printable(out, text.data(), text.size());
        text.clear();
        out += "\"\n";
        out.append(size_t(value_column), ' ');
        out += " \"";
      }
      continue;
    }
    text.push_back(char(c));
  }
  append_printable(out, text.data(), text.size());
  out += "\"\n";
  print_stdout("%s", out.c_str());
  return out.size();
}

} // namespace

bool tiff_read_u32(const uint8_t **pos, const uint8_t *end, uint32_t *result, bool big_endian)
{
  if ( end - *pos < 4 )
  {
    print_stdout("Can't read uint32 past end of the file!");
    return false;
  }
  const uint8_t *p = *pos;
  *result = load_u32(p, big_endian);
  *pos += 4;
  return true;
}

bool tiff_probe(const input_file_t &f)
{
  uint8_t h[8];
  if ( linput_read(f.li, h, 8) != 8 )
    return false;
  if ( h[0] != h[1] || (h[0] != 'I' && h[0] != 'M') )
    return false;
  bool be = h[0] == 'M';
  uint16_t magic = load_u16(h + 2, be);
  const uint8_t *p = h + 4;
  uint32_t off;
  tiff_read_u32(&p, h + 8, &off, be);
  if ( off < 8 || (f.size != 0 && off >= f.size) )
    return false;
  return magic == 42 || magic == 0x4F52;
}

void tiff_dump(const input_file_t &f)
{
  bytevec_t buf;
  array_scope_t<uint8_t> own(buf);
  read_whole_file(f, buf);
  const uint8_t *data = buf.data;
  const uint8_t *end = buf.data + buf.size;
  if ( buf.size < 8 )
  {
    print_stdout("Can't read ushort past end of the file!");
    return;
  }
  bool be = data[0] == 'M';
  uint16_t magic = load_u16(data + 2, be);
  const uint8_t *p = data + 4;
  uint32_t offset = 0;
  tiff_read_u32(&p, end, &offset, be);
  print_stdout("%s File\n\n", magic == 42 ? "TIFF" : "ORF");
  print_stdout("Byte order: %s\n", be ? "Big-endian" : "Little-endian");
  print_stdout("Magic     : %d\n", magic);
  print_stdout("IFD offset: %08X\n", offset);

  tiff_walk_t walk;
  walk.text_budget = text_per_byte * buf.size;
  walk.entry_budget = buf.size / 12 + 1;
  current_walk = &walk;
  struct reset_t {
    ~reset_t() { current_walk = nullptr; }
  } reset;
  while ( offset != 0 )
  {
    // a chain that comes back to an IFD printed already ends here
    if ( walk.printed.count(offset) != 0 )
    {
      show_warning("IFD %08X not listed: that directory is listed already", offset);
      break;
    }
    std::optional<const uint8_t *> next = tiff_print_ifd(data, end, offset, be);
    if ( !next )
      break;
    const uint8_t *q = *next;
    if ( !tiff_read_u32(&q, end, &offset, be) )
      break;
  }
}

std::optional<const uint8_t *> tiff_print_ifd(const uint8_t *data, const uint8_t *end, uint32_t ifd_offset,
                                              bool big_endian)
{
  tiff_walk_t local;
  local.text_budget = text_per_byte * uint64_t(end - data);
  local.entry_budget = uint64_t(end - data) / 12 + 1;
  tiff_walk_t &w = current_walk != nullptr ? *current_walk : local;
  if ( w.depth >= max_ifd_depth )
  {
    show_warning("IFD %08X not listed: the directories nest deeper than %d", ifd_offset, max_ifd_depth);
    return std::nullopt;
  }
  w.printed.insert(ifd_offset);
  nesting_scope_t<int> depth(w.depth);

  const uint8_t *p = data + ifd_offset;
  if ( ifd_offset > uint64_t(end - data) )
    p = end;
  uint16_t count;
  if ( !read_u16(&p, end, &count, big_endian) )
    return std::nullopt;
  print_stdout("\nIFD %08X (%u entries)\n", ifd_offset, count);
  if ( count == 0 )
    return p;
  uint32_t sub_ifd = 0;
  std::string text;
  for ( uint32_t i = 0; i < count; i++ )
  {
    // once the entries' budget is spent, the line says what is left and the walk ends here
    if ( w.entry_budget == 0 )
    {
      print_entries_not_shown(count - i);
      print_stdout("\n");
      return std::nullopt;
    }
    w.entry_budget--;
    uint16_t tag, type;
    uint32_t n, value_field;
    const uint8_t *field;
    if ( !read_u16(&p, end, &tag, big_endian) || !read_u16(&p, end, &type, big_endian) ||
         !tiff_read_u32(&p, end, &n, big_endian) )
      return std::nullopt;
    field = p;
    if ( !tiff_read_u32(&p, end, &value_field, big_endian) )
      return std::nullopt;
    const char *name = find_value_name(tiff_tag_names, tag);
    char name_col[32];
    if ( name != nullptr )
      format_bounded(name_col, sizeof(name_col), "%-17s", name);
    else
      format_bounded(name_col, sizeof(name_col), "%04X             ", tag);
    const ifd_type_t *known_type = find_ifd_type(type);
    char type_col[16];
    if ( known_type != nullptr )
      copy_string(type_col, known_type->tiff_name, sizeof(type_col));
    else
      format_bounded(type_col, sizeof(type_col), "%04X  ", type);
    print_stdout("%s %s %4d %08X:", name_col, type_col, int(n), value_field);
    if ( tag == 273 || tag == 279 )
    {
      print_stdout(" ...\n");
      continue;
    }
    bool known = known_type != nullptr;
    uint32_t elsize = known ? known_type->size : 0;
    bool inline_values = !known || uint64_t(elsize) * n <= 4; // 64 bits: a wrapped product is not inline
    const uint8_t *values = field;
    if ( !inline_values )
      values = value_field <= uint64_t(end - data) ? data + value_field : end;
    if ( tag == 330 )
    {
      const uint8_t *q = values;
      if ( !tiff_read_u32(&q, end, &sub_ifd, big_endian) )
        return std::nullopt;
    }
    if ( type == 2 )
    {
      if ( uint64_t(end - values) < n )
      {
        print_stdout("Can't read string past end of the file!");
        return std::nullopt;
      }
      if ( w.text_budget == 0 )
      {
        print_stdout("\n");
        print_not_shown_line(n);
      }
      else
      {
        charge(w, print_ascii(values, n));
      }
      continue;
    }
    // Elements that read nothing are bounded by the bytes their values could hold, and the
    // first element that runs past the end of the data is the last one shown.
    uint64_t shown = n;
    if ( type == 7 || !known )
    {
      uint64_t room = inline_values ? 4 : uint64_t(end - values);
      if ( shown > room )
        shown = room;
    }
    // At most max_values_shown elements, and none once the dump's budget is spent; the line
    // after them says how many more the entry has. A failing read ends the entry's values.
    uint64_t limit = shown < max_values_shown ? shown : max_values_shown;
    int column = value_column;
    const uint8_t *q = values;
    std::string out;
    uint64_t k = 0;
    bool failed = false;
    for ( ; k < limit && w.text_budget != 0; k++ )
    {
      std::optional<uint32_t> number;
      bool ok;
      if ( !out.empty() )
      {
        // element_text may print a message: keep the order of the output
        print_stdout("%s", out.c_str());
        charge(w, out.size());
        out.clear();
      }
      ok = element_text(&q, end, type, big_endian, text, number);
      if ( ok && number )
      {
        const char *decoded = decoded_name(tag, *number);
        if ( decoded != nullptr )
        {
          text += " (";
          text += decoded;
          text += ")";
        }
      }
      if ( column + 1 + int(text.size()) > 79 )
      {
        out += "\n";
        out.append(size_t(value_column), ' ');
        column = value_column;
      }
      out += " ";
      out += text;
      column += int(text.size()) + 1;
      if ( !ok )
      {
        failed = true;
        k++;
        break;
      }
    }
    charge(w, out.size());
    out += "\n";
    print_stdout("%s", out.c_str());
    if ( !failed && k < shown )
      print_not_shown_line(n - k);
  }
  if ( sub_ifd != 0 )
  {
    if ( w.printed.count(sub_ifd) == 0 )
      tiff_print_ifd(data, end, sub_ifd, big_endian);
    else
      show_warning("IFD %08X not listed: that directory is listed already", sub_ifd);
  }
  return p;
}
