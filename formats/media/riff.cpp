// RIFF files of the forms WAVE and AVI: the chunk tree with the fields of the known chunks.
#include <cctype>
#include <cstring>
#include <string>
#include "driver/handler.hpp"
#include "media_names.hpp"
#include "support/fixed_text.hpp"
#include "support/record_print.hpp"

// Recognises RIFF files of the forms WAVE and AVI and prints their chunk tree. riff_dump treats
// the form as the outermost list and hands it to riff_dump_chunks, which prints a line for a
// chunk, picks a printer by its id and calls itself for nested lists. Printers read their data by
// offset from the start of the file, so the order of reads matters in few places. The walk also
// leaves the input positioned at its end, which riff_dump takes as the logical end of the file.
bool riff_probe(const input_file_t &f);
void riff_dump(const input_file_t &f);
void riff_dump_chunks(const input_file_t &f, uint64_t pos, uint32_t size, int depth);
void riff_print_text_chunk(const char *prefix, const input_file_t &f, uint64_t pos, uint32_t size);

extern const format_handler_t riff_handler;
const format_handler_t riff_handler = {
    "RIFF", riff_probe, brief_unsupported, riff_dump, nullptr, nullptr, nullptr, nullptr,
};

namespace {

// LIST chunks nest one level of the walk each; deeper ones are named but not entered.
constexpr int max_list_depth = 64;


// A four-character code as text: its characters up to the first NUL, escaped; printed with
// "%-4s" it keeps the four-column field of a plain code.
printable_t fourcc_text(const uint8_t *p) { return printable_field(p, 4); }

// Seeks first, so callers need not care where an earlier read stopped. The input is left just
// after the n bytes, which print_wave_format relies on.
void read_at(const input_file_t &f, uint64_t pos, void *buf, size_t n)
{
  linput_seek(f.li, int64_t(f.base + pos), SEEK_SET);
  read_exact(f, buf, n);
}

struct indent_t {
  // In blanks, four for each list level.
  int width;
  // "%*c" with a width of 0 would still print the blank: nothing at depth 0
  void print() const
  {
    if ( width > 0 )
      print_stdout("%*c", width, ' ');
  }
};

// Prints the fields of a table, each line after the indent.
void print_fields(const uint8_t *b, const record_field_t *fields, size_t count, const indent_t &in)
{
  for ( size_t i = 0; i < count; i++ )
  {
    in.print();
    uint32_t value = record_field_value(b, fields[i], false);
    // The value is passed twice although the lines here use it once; printf-style formatting
    // ignores surplus arguments.
    print_stdout(fields[i].line, value, value);
  }
}

// Takes the count from the array itself, so adding a table row needs no other change. The call
// inside has four arguments and so reaches the overload above.
template <size_t N>
void print_fields(const uint8_t *b, const record_field_t (&fields)[N], const indent_t &in)
{
  print_fields(b, fields, N, in);
}

// The names begin with a blank because they are printed straight after the hexadecimal value.
const value_name_t avih_flags[] = {
    {0x10, " HASINDEX"},     {0x20, " MUSTUSEINDEX"},      {0x100, " ISINTERLEAVED"},
    {0x800, " TRUSTCKTYPE"}, {0x10000, " WASCAPTUREFILE"}, {0x20000, " COPYRIGHTED"},
};
const value_name_t strh_flags[] = {{0x1, " DISABLED"}, {0x10000, " VIDEO_PALCHANGES"}};

const value_name_t index_flags[] = {{0x1, " LIST"}, {0x10, " KEYFRAME"}, {0x100, " NOTIME"}, {0x0FFF0000, " COMPUSE"}};
const record_field_t avih_head_fields[] = {
    {0, 4, "MicroSecPerFrame   : %d\n"},
    {4, 4, "MaxBytesPerSec     : %d\n"},
    {8, 4, "Reserved1          : 0x%X\n"},
};
// Separate from the head fields because the flags at offset 12 are printed between them, with
// names. The last field ends at byte 56, the size of the buffer in print_avih.
const record_field_t avih_count_fields[] = {
    {16, 4, "  TotalFrames        : %d\n"}, {20, 4, "  InitialFrames      : %d\n"},
    {24, 4, "  Streams            : %d\n"}, {28, 4, "  SuggestedBufferSize: %d\n"},
    {32, 4, "  Width              : %d\n"}, {36, 4, "  Height             : %d\n"},
    {40, 4, "  Scale              : %d\n"}, {44, 4, "  Rate               : %d\n"},
    {48, 4, "  Start              : %d\n"}, {52, 4, "  Length             : %d\n"},
};
const record_field_t strh_count_fields[] = {
    {12, 4, "  Reserved1          : 0x%X\n"}, {16, 4, "  InitialFrames      : %d\n"},
    {20, 4, "  Scale              : %d\n"},   {24, 4, "  Rate               : %d\n"},
    {28, 4, "  Start              : %d\n"},   {32, 4, "  Length             : %d\n"},
    {36, 4, "  SuggestedBufferSize: %d\n"},   {40, 4, "  Quality            : %d\n"},
    {44, 4, "  SampleSize         : %d\n"},
};
// Stops before offset 16, the compression code, which is printed as text between this table and
// the next.
const record_field_t bitmap_size_fields[] = {
    {0, 4, "  Size         : %d\n"},  {4, 4, "  Width        : %d\n"},  {8, 4, "  Height       : %d\n"},
    {12, 2, "  Planes       : %d\n"}, {14, 2, "  BitCount     : %d\n"},
};
const record_field_t bitmap_image_fields[] = {
    {20, 4, "  SizeImage    : %d\n"}, {24, 4, "  XPelsPerMeter: %d\n"}, {28, 4, "  YPelsPerMeter: %d\n"},
    {32, 4, "  ClrUsed      : %d\n"}, {36, 4, "  ClrImportant : %d\n"},
};
const record_field_t wave_format_ex_fields[] = {
    {0, 2, " wFormatTag     : %d\n"}, {2, 2, " nChannels      : %d\n"},  {4, 4, " nSamplesPerSec : %d\n"},
    {8, 4, " nAvgBytesPerSec: %d\n"}, {12, 2, " nBlockAlign    : %d\n"}, {14, 2, " wBitsPerSample : %d\n"},
};
// On its own because a 16-byte format chunk ends before this field.
const record_field_t wave_format_ex_size_field[] = {{16, 2, " cbSize         : %d\n"}};
const record_field_t wave_format_fields[] = {
    {2, 2, "  Channels  : %04X\n"},
    {4, 4, "  Sampling  : %u samples/sec\n"},
    {8, 4, "  Rate      : %u bytes/sec\n"},
    {12, 2, "  BlockAlign: %u bytes\n"},
};
const record_field_t wave_format_bits_field[] = {{14, 2, "  Bits/Sampl: %u bits/sample\n"}};

// Reads the full 56 bytes whatever size the chunk declares. The title has no indent, since it
// continues the line on which riff_dump_chunks printed the chunk's id and size.
void print_avih(const input_file_t &f, uint64_t data, const indent_t &in)
{
  uint8_t b[56];
  read_at(f, data, b, sizeof(b));
  print_stdout("Main AVI Header\n");
  print_fields(b, avih_head_fields, in);
  in.print();
  print_stdout("Flags              : 0x%X", load_le32(b + 12));
  print_flag_names(avih_flags, load_le32(b + 12));
  print_stdout("\n");
  print_fields(b, avih_count_fields, in);
}

// Besides printing, hands the four type bytes back through stream_type, which the caller needs to
// interpret the strf chunk that follows.
void print_strh(const input_file_t &f, uint64_t data, const indent_t &in, char *stream_type)
{
  uint8_t b[48];
  read_at(f, data, b, sizeof(b));
  print_stdout("AVI Stream Header\n");
  in.print();
  print_stdout("  Type               : %-4s\n", fourcc_text(b).c_str());
  in.print();
  print_stdout("  Handler            : %-4s\n", fourcc_text(b + 4).c_str());
  in.print();
  print_stdout("  Flags              : 0x%X", load_le32(b + 8));
  print_flag_names(strh_flags, load_le32(b + 8));
  print_stdout("\n");
  print_fields(b, strh_count_fields, in);
  // Copies four bytes without a terminating NUL, so the result is to be compared with memcmp.
  memcpy(stream_type, b, 4);
}

// A structure at the head of a chunk, read no further than the chunk holds; the rest reads as 0.
void read_chunk_head(const input_file_t &f, uint64_t data, uint32_t csize, uint8_t *b, size_t n)
{
  // Must precede the read: a chunk of 16 bytes fills only the first 16, and the fields after them
  // print as 0.
  memset(b, 0, n);
  read_at(f, data, b, csize < n ? csize : n);
}

void print_bitmap_info(const input_file_t &f, uint64_t data, uint32_t csize, const indent_t &in)
{
  uint8_t b[40];
  read_chunk_head(f, data, csize, b, sizeof(b));
  print_stdout("BITMAP INFO\n");
  print_fields(b, bitmap_size_fields, in);
  in.print();
  // Usually a codec's four-character code; a value of 0 has no characters and leaves the column
  // blank.
  print_stdout("  Compression  : %-4s\n", fourcc_text(b + 16).c_str());
  print_fields(b, bitmap_image_fields, in);
}

void print_wave_format_ex(const input_file_t &f, uint64_t data, uint32_t csize, const indent_t &in)
{
  uint8_t b[18];
  read_chunk_head(f, data, csize, b, sizeof(b));
  print_stdout("WAVE FORMAT\n");
  print_fields(b, wave_format_ex_fields, in);
  // A plain 16-byte wave format (PCM, as ffmpeg writes it) has no cbSize field.
  if ( csize >= sizeof(b) )
    print_fields(b, wave_format_ex_size_field, in);
}

void print_wave_format(const input_file_t &f, uint64_t data, const indent_t &in)
{
  uint8_t b[16];
  // The 14 bytes common to the formats; the bits per sample follow only for PCM, so they are not
  // read yet.
  read_at(f, data, b, 14);
  uint16_t format = load_le16(b);
  static const value_name_t format_names[] = {
      {1, "Microsoft Pulse Code Modulation (PCM) format\n"},
      {257, "IBM mu-law format\n"},
      {258, "IBM a-law format\n"},
      {259, "IBM AVC Adaptive Differential Pulse Code Modulation format\n"},
  };
  const char *name = find_value_name(format_names, format);
  // The texts carry their own line end, because the format string below has none.
  if ( name == nullptr )
    name = "Unknown\n";
  print_stdout("Wave Format\n");
  in.print();
  print_stdout("  Format    : %04X %s", format, name);
  print_fields(b, wave_format_fields, in);
  if ( format == 1 )
  {
    // Continues where the 14-byte read stopped. A seek or read added in between would break this.
    read_exact(f, b + 14, 2);
    print_fields(b, wave_format_bits_field, in);
  }
}

void print_index(const input_file_t &f, uint64_t data, uint32_t size, int depth)
{
  print_stdout("AVI Index\n");
  // k has 64 bits so that 16 * k cannot wrap to 0 for a size near 4 GiB, which would keep the loop
  // from ending.
  for ( uint64_t k = 0; 16 * k < size; k++ )
  {
    uint8_t e[16];
    uint64_t at = uint64_t(data) + 16 * k;
    read_at(f, at, e, sizeof(e));
    uint32_t flags = load_le32(e + 4);
    // The width is at least 4, so the zero width that indent_t guards against does not arise.
    print_stdout("%*c%08X: %-4s off=%08X len=%08X flags=%08X", 4 * (depth + 1), ' ', uint32_t(at),
                 fourcc_text(e).c_str(), load_le32(e + 8), load_le32(e + 12), flags);
    print_flag_names(index_flags, flags);
    print_stdout("\n");
  }
}

// Matches ids made of a two-digit stream number and a kind, such as "01wb". The bytes are
// unsigned, as isdigit requires of its argument.
bool is_stream_chunk(const uint8_t *id, const char *kind)
{
  return isdigit(id[0]) && isdigit(id[1]) && id[2] == uint8_t(kind[0]) && id[3] == uint8_t(kind[1]);
}

} // namespace

bool riff_probe(const input_file_t &f)
{
  uint8_t h[12];
  return linput_read(f.li, h, 12) == 12 && memcmp(h, "RIFF", 4) == 0 &&
         (memcmp(h + 8, "WAVE", 4) == 0 || memcmp(h + 8, "AVI ", 4) == 0);
}

void riff_dump(const input_file_t &f)
{
  uint8_t h[12];
  read_exact(f, h, sizeof(h));
  uint32_t riff_size = load_le32(h + 4);
  print_stdout("RIFF-%-4s file\n\n", fourcc_text(h + 8).c_str());
  // The declared size counts from offset 8, where the form type stands, just as a nested list's
  // size counts from its own type.
  riff_dump_chunks(f, 8, riff_size, 0);
  // Depends on where the walk left the input, so nothing may read or seek between the two calls.
  uint32_t logical_end = uint32_t(linput_tell(f.li) - int64_t(f.base));
  uint32_t size = uint32_t(f.size);
  print_stdout("\n");
  print_stdout("LOGICAL END OF FILE : %08X\n", logical_end);
  // Added in 64 bits: a size of 0xFFFFFFFF gives 100000007 instead of wrapping to 7.
  print_stdout("HEADER END OF FILE  : %08llX\n", (unsigned long long)(uint64_t(riff_size) + 8));
  print_stdout("TOTAL LENGTH OF FILE: %08X\n", size);
  if ( logical_end < size )
    show_hex_file(f.li, int64_t(f.base) + logical_end, size - logical_end,
                  "GARBAGE AT THE END OF THE FILE, %08X BYTES\n", size - logical_end);
  else if ( logical_end > size )
    print_stdout("THE FILE ENDS %08X BYTES BEFORE ITS LOGICAL END\n", logical_end - size);
}

void riff_dump_chunks(const input_file_t &f, uint64_t pos, uint32_t size, int depth)
{
  uint8_t type[4];
  read_at(f, pos, type, 4);
  print_stdout("%-4s, size %08llX\n", fourcc_text(type).c_str(), (unsigned long long)size);
  indent_t in{4 * depth};
  // Belongs to this list alone and starts as zeros, so an strf chunk with no strh before it in the
  // same list matches neither stream type.
  char stream_type[4] = {};
  // A writer streaming to a pipe cannot come back to fill in sizes and leaves 0xFFFFFFFF: the
  // list ends at its declared end or at the end of the file, whichever comes first.
  uint64_t end = pos + size;
  if ( end > f.size )
    end = f.size;
  // The list's size includes its four type bytes, so the first chunk starts after them.
  uint64_t q = pos + 4;
  while ( q < end )
  {
    uint8_t ch[8];
    read_at(f, q, ch, sizeof(ch));
    uint32_t csize = load_le32(ch + 4);
    uint64_t data = q + 8;
    in.print();
    print_stdout("%08X %-4s  %08X ", uint32_t(q), fourcc_text(ch).c_str(), csize);
    // The same unknown size on a chunk (the data chunk of such a stream) runs to the list end.
    if ( csize == 0xFFFFFFFFu && memcmp(ch, "LIST", 4) != 0 )
      csize = data < end ? uint32_t(end - data) : 0;
    // Tested after an unknown size has been replaced by the rest of the list, so such a data chunk
    // counts as too big only if that rest is 2 GiB or more.
    bool too_big = csize >= 0x80000000u;
    if ( memcmp(ch, "LIST", 4) == 0 )
    {
      // The recursive call limits its own end to the file size, so a list with an unknown size can
      // be passed on unchanged.
      if ( depth + 1 < max_list_depth )
        riff_dump_chunks(f, data, csize, depth + 1);
      else
        print_stdout("LIST NESTED TOO DEEPLY, NOT SHOWN\n");
    }
    else if ( memcmp(ch, "\0\0\0\0", 4) == 0 )
      print_stdout("empty\n");
    else if ( memcmp(ch, "avih", 4) == 0 )
      print_avih(f, data, in);
    else if ( memcmp(ch, "strh", 4) == 0 )
      print_strh(f, data, in, stream_type);
    else if ( memcmp(ch, "strf", 4) == 0 && memcmp(stream_type, "vids", 4) == 0 )
      print_bitmap_info(f, data, csize, in);
    else if ( memcmp(ch, "strf", 4) == 0 && memcmp(stream_type, "auds", 4) == 0 )
      print_wave_format_ex(f, data, csize, in);
    else if ( memcmp(ch, "IDIT", 4) == 0 )
      riff_print_text_chunk("TIMESTAMP: ", f, data, csize);
    else if ( memcmp(ch, "ISFT", 4) == 0 )
      riff_print_text_chunk("SOFTWARE: ", f, data, csize);
    else if ( is_stream_chunk(ch, "wb") )
      print_stdout("audio data chunk\n");
    else if ( is_stream_chunk(ch, "db") )
      print_stdout("uncompressed video data\n");
    else if ( is_stream_chunk(ch, "dc") )
      print_stdout("compressed video data\n");
    else if ( memcmp(ch, "idx1", 4) == 0 )
      print_index(f, data, csize, depth);
    else if ( memcmp(ch, "fmt ", 4) == 0 )
      print_wave_format(f, data, in);
    else if ( memcmp(ch, "fact", 4) == 0 )
    {
      uint8_t b[4];
      read_at(f, data, b, 4);
      print_stdout("Number of samples: %u\n", load_le32(b));
    }
    else if ( !too_big )
      show_hex_file(f.li, int64_t(f.base) + data, csize, "Unknown LIST chunk type\n");
    else
      print_stdout("TOO BIG CHUNK!!!\n");
    // The chunk has been named or printed by now, but the walk of this list does not go past it.
    if ( too_big )
      break;
    // Computed from the header, not from what the printer read, so a printer may read less than
    // the chunk holds.
    q = data + csize;
    // Chunks start at even offsets: data at 20 with size 5 ends at 25, and the next chunk is at
    // 26.
    q += q & 1;
    // The next read_at seeks for itself; this seek matters after the last chunk, when riff_dump
    // asks for the position.
    linput_seek(f.li, int64_t(f.base) + q, SEEK_SET);
  }
}

void riff_print_text_chunk(const char *prefix, const input_file_t &f, uint64_t pos, uint32_t size)
{
  print_stdout("%s", prefix);
  if ( size != 0 )
  {
    // Limits the memory a damaged size field can claim; text beyond 100000 bytes is not shown.
    uint32_t n = size < 100000 ? size : 100000;
    std::string text(n, '\0');
    read_at(f, pos, text.data(), n);
    // Going through c_str ends the text at its first NUL, so the terminator and padding stored in
    // the chunk are not printed.
    print_stdout("%s", printable(text.c_str()).c_str());
  }
  print_stdout("\n");
}
