// Media handlers on bytes made in memory: the name tables, the probes, and listings whose
// rules are easy to get wrong (marker scan over fill bytes, TIFF wrapping, OLE2 tree order).
#include <gtest/gtest.h>
#include <array>
#include <cstring>
#include <string>
#include <vector>
#include "driver/handler.hpp"
#include "formats/media/media_names.hpp"
#include "support/support.hpp"
#include "support_capture.hpp"

// Calls the media handlers' probe and dump functions directly on byte vectors built by the tests,
// and checks the name tables. The probe and dump helpers wrap the bytes in a memory_input_t for
// the length of one call; dump also collects the printed text and turns a thrown exit_request_t
// into a status. Where a layout matters, put16 and put32 write the fields at their file offsets.
// Listings are compared whole, by their tail or by single lines, depending on how much of the text
// the case fixes.
bool jpg_probe(const input_file_t &f);
void jpg_dump(const input_file_t &f);
bool tiff_probe(const input_file_t &f);
void tiff_dump(const input_file_t &f);
bool ciff_probe(const input_file_t &f);
bool mrw_probe(const input_file_t &f);
bool riff_probe(const input_file_t &f);
bool mpg_probe(const input_file_t &f);
void mpg_dump(const input_file_t &f);
bool mp3_probe(const input_file_t &f);
bool wmf_probe(const input_file_t &f);
void wmf_dump(const input_file_t &f);
bool ole2_probe(const input_file_t &f);
void ole2_dump(const input_file_t &f);

namespace {

using bytes_t = std::vector<uint8_t>;

// Opens a stream over the vector and closes it on destruction. Both helpers below take the vector
// by reference and leave it unchanged while this object exists, so the bytes stay valid for the
// whole call.
struct memory_input_t {
  input_file_t f;
  explicit memory_input_t(const bytes_t &b)
  {
    f.li = linput_from_memory(b.data(), b.size());
    f.name = "memory";
    f.size = b.size();
  }
  ~memory_input_t() { linput_close(f.li); }
};

bool probe(bool (*p)(const input_file_t &), const bytes_t &b)
{
  memory_input_t in(b);
  return p(in.f);
}

// The dump's standard output, and the exit status when it ended the run (-1: it returned).
std::string dump(void (*d)(const input_file_t &), const bytes_t &b, int *status = nullptr)
{
  memory_input_t in(b);
  capture_stdout_t cap;
  int st = -1;
  // A handler that ends the run throws instead of leaving the process, so the text printed up to
  // that point is still in the capture.
  try
  {
    d(in.f);
  }
  catch ( const exit_request_t &e )
  {
    st = e.status;
  }
  if ( status != nullptr )
    *status = st;
  return cap.text();
}

// The length is explicit because the samples contain zero bytes, at which a length taken from the
// string would stop.
bytes_t str_bytes(const char *s, size_t n) { return bytes_t(s, s + n); }

// Writes the low byte first: 0x0102 becomes 02 01. There is no bounds check, so the vector must
// already reach at + 2.
void put16(bytes_t &b, size_t at, uint16_t v)
{
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void put32(bytes_t &b, size_t at, uint32_t v)
{
  for ( int i = 0; i < 4; i++ )
    b[at + i] = uint8_t(v >> (8 * i));
}

TEST(media_names, tables_are_sorted_for_the_lookup)
{
  struct case_t {
    const char *what;
    const value_name_t *table;
    size_t count;
    size_t expected_count;
  } cases[] = {
      {"exif tags", exif_tag_names, exif_tag_name_count, 75},
      {"tiff tags", tiff_tag_names, tiff_tag_name_count, 75},
      {"ciff entries", ciff_entry_names, ciff_entry_name_count, 31},
      {"wmf functions", wmf_function_names, wmf_function_name_count, 70},
      {"wmf escapes", wmf_escape_names, wmf_escape_name_count, 80},
  };
  // The order is checked for the sake of find_value_name, and the fixed count catches a row that
  // was lost or added while the order stayed intact.
  for ( const auto &c : cases )
  {
    EXPECT_TRUE(table_sorted_by_value(c.table, c.count)) << c.what;
    EXPECT_EQ(c.count, c.expected_count) << c.what;
  }
  EXPECT_STREQ(find_value_name(tiff_tag_names, tiff_tag_name_count, 330), "NEF IFD");
  EXPECT_STREQ(find_value_name(exif_tag_names, exif_tag_name_count, 40962), "xelXDimension");
  // A value missing from the table gives null, not a neighbouring entry.
  EXPECT_EQ(find_value_name(wmf_escape_names, wmf_escape_name_count, 36), nullptr);
}

TEST(media_probes, accept_their_magic_only)
{
  bytes_t mrw(1024, 0);
  memcpy(mrw.data(), "\0MRM", 4);
  memcpy(mrw.data() + 170, "DCF 1.0", 8);
  bytes_t mrw_no_dcf = mrw;
  // The text starts at 170, so 176 is its last character and "DCF 1.0" becomes "DCF 1.X"; the
  // probe has to compare that far.
  mrw_no_dcf[176] = 'X';
  bytes_t wmf(40, 0);
  put16(wmf, 0, 1);
  put16(wmf, 2, 9);
  // The size field counts 16-bit words: 20 words are exactly the 40 bytes present, and the 21 in
  // the next sample would need 42.
  put32(wmf, 6, 20);
  bytes_t wmf_too_long = wmf;
  put32(wmf_too_long, 6, 21);
  // 512 bytes is the smallest accepted size; the last row of the table passes the first 511 of
  // them and is refused.
  bytes_t ole(512, 0);
  const uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  memcpy(ole.data(), sig, 8);
  bytes_t ciff(26, 0);
  memcpy(ciff.data(), "MM\0\0\0\x1a", 6);
  // The TIFF rows test the directory offset from both sides: 8, just after the header, is
  // accepted, 4 lies inside the header, and 10 equals the file size and so points past the last
  // byte.
  struct case_t {
    const char *what;
    bool (*p)(const input_file_t &);
    bytes_t bytes;
    bool yes;
  } cases[] = {
      {"jpeg", jpg_probe, {0xFF, 0xD8, 0xFF, 0xE0}, true},
      {"jpeg three bytes", jpg_probe, {0xFF, 0xD8, 0xFF}, false},
      {"tiff II", tiff_probe, str_bytes("II*\0\x08\0\0\0\0\0", 10), true},
      {"tiff offset 4", tiff_probe, str_bytes("II*\0\x04\0\0\0\0\0", 10), false},
      {"tiff offset at size", tiff_probe, str_bytes("MM\0*\0\0\0\x0a\0\0", 10), false},
      {"orf", tiff_probe, str_bytes("IIRO\x08\0\0\0\0\0", 10), true},
      {"tiff IM", tiff_probe, str_bytes("IM*\0\x08\0\0\0\0\0", 10), false},
      {"ciff MM", ciff_probe, ciff, true},
      {"mrw", mrw_probe, mrw, true},
      {"mrw without DCF", mrw_probe, mrw_no_dcf, false},
      {"riff wave", riff_probe, str_bytes("RIFF\4\0\0\0WAVE", 12), true},
      {"riff other form", riff_probe, str_bytes("RIFF\4\0\0\0RMID", 12), false},
      {"mpeg", mpg_probe, {0, 0, 1, 0xBA}, true},
      {"mpeg video es", mpg_probe, {0, 0, 1, 0xB3}, false},
      {"mp3 v3", mp3_probe, str_bytes("ID3\3\0", 5), true},
      {"mp3 v4", mp3_probe, str_bytes("ID3\4\0", 5), true},
      {"mp3 v2", mp3_probe, str_bytes("ID3\2\0", 5), false},
      {"mp3 revision 1", mp3_probe, str_bytes("ID3\3\1", 5), false},
      {"wmf", wmf_probe, wmf, true},
      {"wmf size past end", wmf_probe, wmf_too_long, false},
      {"ole2", ole2_probe, ole, true},
      {"ole2 short", ole2_probe, bytes_t(ole.begin(), ole.begin() + 511), false},
  };
  for ( const auto &c : cases )
    EXPECT_EQ(probe(c.p, c.bytes), c.yes) << c.what;
}

TEST(media_jpeg, marker_scan_over_fill_bytes)
{
  // In the stuffed row the pair 0xFF 0x00 at offset 3 is data, so the scan moves on to the run at
  // offsets 5 to 8 and reports the marker at 8.
  struct case_t {
    const char *what;
    bytes_t bytes;
    std::string tail; // what the listing ends with
  } cases[] = {
      // 0xFF fill bytes before a marker: the marker is the last 0xFF of the run
      {"odd run of 0xFF finds EOI", {0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xD9}, "00000004 D9 EOI   FFFE\n"},
      {"even run finds EOI", {0xFF, 0xD8, 0xFF, 0xFF, 0xD9}, "00000003 D9 EOI   FFFE\n"},
      {"fill after stuffed data",
       {0xFF, 0xD8, 0x12, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xD9},
       "00000008 D9 EOI   FFFE\n"},
      {"bytes after EOI",
       {0xFF, 0xD8, 0xFF, 0xD9, 1, 2, 3},
       "00000002 D9 EOI   FFFE\n\nThere are 3 bytes at the end of the file\n"},
      // the segment ends at 2 + 2 + 0x10 = 20: 13 bytes more than the file holds
      {"length past the end",
       {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x10, 'a'},
       "00000002 FE COM   0010\n\nFile is too short (at least 13 bytes)\n"},
  };
  for ( const auto &c : cases )
  {
    std::string out = dump(jpg_dump, c.bytes);
    // Without this check a short listing would make the unsigned subtraction below wrap, and
    // substr would throw.
    ASSERT_GE(out.size(), c.tail.size()) << c.what;
    EXPECT_EQ(out.substr(out.size() - c.tail.size()), c.tail) << c.what << "\n" << out;
  }
}

TEST(media_tiff, values_wrap_and_decode)
{
  // one IFD: a SHORT pair inline, a LONG array that wraps, an UNDEF of count 3
  bytes_t b(8 + 2 + 12 * 3 + 4 + 80, 0);
  memcpy(b.data(), "II*\0\x08\0\0\0", 8);
  // Three directory entries of 12 bytes follow this count. The four bytes after them stay zero,
  // which means no further directory.
  put16(b, 8, 3);
  size_t e = 10;
  put16(b, e, 0x0102);
  put16(b, e + 2, 3);
  put32(b, e + 4, 2);
  // Two SHORTs take 4 bytes and fit in the entry's value field, so they are stored there. Read as
  // one little-endian number, the field is the 00090007 in the listing.
  put16(b, e + 8, 7);
  put16(b, e + 10, 9);
  e += 12;
  put16(b, e, 0x0200);
  put16(b, e + 2, 4);
  put32(b, e + 4, 12);
  // Twelve LONGs need 48 bytes, so the field holds an offset instead: 8 + 2 + 12 * 3 + 4 = 50, the
  // first byte after the directory.
  put32(b, e + 8, 50);
  for ( int i = 0; i < 12; i++ )
    put32(b, 50 + 4 * i, 1000000 + i);
  e += 12;
  put16(b, e, 0x0106);
  put16(b, e + 2, 7);
  // Three UNDEF bytes fit in the value field, which stays zero. Each byte is decoded by itself, so
  // the name for 0 appears three times, with a line break after the second.
  put32(b, e + 4, 3);
  std::string out = dump(tiff_dump, b);
  EXPECT_NE(out.find("BitsPerSample     SHORT     2 00090007: 7 9\n"), std::string::npos) << out;
  EXPECT_NE(out.find("JPEGProc          LONG     12 00000032: 1000000 1000001 1000002 1000003 1000004\n"
                     "                                        1000005"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("PhotometricInterp UNDEF     3 00000000:  (WhiteIsZero)  (WhiteIsZero)\n"
                     "                                         (WhiteIsZero)\n"),
            std::string::npos)
      << out;
}

TEST(media_mpeg, reads_across_the_buffer_boundary)
{
  // a pack, then a private_stream_2 packet whose payload pushes the next pack across the
  // 1024-byte buffer at an odd bit position of the reader's fill
  bytes_t pack = {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x00, 0x03};
  bytes_t b = pack;
  bytes_t pkt = {0x00, 0x00, 0x01, 0xBF, 0x03, 0xEB};
  b.insert(b.end(), pkt.begin(), pkt.end());
  // 0x3EB is 1003, the length given in the packet header. The second pack therefore starts at 12 +
  // 6 + 1003 = 1021 and its 12 bytes straddle offset 1024.
  b.insert(b.end(), 0x3EB, 0x55);
  b.insert(b.end(), pack.begin(), pack.end());
  b.insert(b.end(), {0x00, 0x00, 0x01, 0xB9});
  int status;
  std::string out = dump(mpg_dump, b, &status);
  EXPECT_EQ(status, -1) << out;
  // Positions are printed in bits: the packet at byte 12 shows as 0x60, and the pack at byte 1021
  // as 8168 = 0x1FE8.
  EXPECT_EQ(out, "MPEG file\n\n"
                 "00000000 PACK system_clock_reference=0x000000000 mux_rate=1\n"
                 "00000060 PACKET Length: 0x03EB name: private_stream_2\n"
                 "00001FE8 PACK system_clock_reference=0x000000000 mux_rate=1\n");
}

TEST(media_ole2, sibling_tree_order_and_loops)
{
  // Builds a header, one allocation sector and one directory sector of 512 bytes each. A row of
  // links gives an entry's left sibling, right sibling and child. The directory sector has room
  // for four entries of 128 bytes, so links must not be longer.
  auto make = [](std::vector<std::array<uint32_t, 3>> links) {
    bytes_t b(512 + 512 + 512, 0);
    const uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    memcpy(b.data(), sig, 8);
    // The sector size is stored as a power of two: 1 << 9 = 512.
    put16(b, 30, 9);
    put32(b, 44, 1);
    // The directory starts in sector 1. Sectors are counted after the header, so that is byte (1 +
    // 1) * 512 = 1024.
    put32(b, 48, 1);
    // The header lists up to 109 allocation sectors. The first slot names sector 0, at byte 512,
    // and the others are marked free.
    for ( int i = 0; i < 109; i++ )
      put32(b, 76 + 4 * i, i == 0 ? 0 : 0xFFFFFFFF);
    // Entry 1 of the allocation table is the end-of-chain mark, so the directory is one sector
    // long.
    put32(b, 512 + 4, 0xFFFFFFFE);
    for ( size_t i = 0; i < links.size(); i++ )
    {
      size_t at = 1024 + 128 * i;
      b[at] = uint8_t('A' + i);
      put16(b, at + 64, 4); // the name's bytes with its terminating NUL
      // The first entry is the root storage, type 5; the others are streams, type 2.
      b[at + 66] = i == 0 ? 5 : 2;
      put32(b, at + 68, links[i][0]);
      put32(b, at + 72, links[i][1]);
      put32(b, at + 76, links[i][2]);
    }
    return b;
  };
  const uint32_t N = 0xFFFFFFFF;
  int status;
  // root -> 1; 1 has left 2 and right 3: rows 1, 3, 2
  std::string out = dump(ole2_dump, make({{N, N, 1}, {2, 3, N}, {N, N, N}, {N, N, N}}), &status);
  EXPECT_EQ(status, -1);
  size_t p1 = out.find(" 1 FILE"), p3 = out.find(" 3 FILE"), p2 = out.find(" 2 FILE");
  // Together with the two comparisons below, this also proves that the other rows were found,
  // since npos is larger than any position.
  ASSERT_NE(p2, std::string::npos) << out;
  EXPECT_LT(p1, p3);
  EXPECT_LT(p3, p2);
  EXPECT_NE(out.find("\\A:\n"), std::string::npos) << out;
  // a left sibling back to the root entry
  out = dump(ole2_dump, make({{N, N, 1}, {0, N, N}}), &status);
  // The loop ends the run with status 1; following the link back to entry 0 would otherwise never
  // finish.
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("circular dependency found in the properties!"), std::string::npos);
}

TEST(media_wmf, records_and_errors)
{
  // Puts the record words after an 18-byte header, which is the 9 words stated at offset 2. The
  // total size is also given in words, so it is half the byte count.
  auto make = [](std::vector<uint16_t> words) {
    bytes_t b(18 + 2 * words.size(), 0);
    put16(b, 0, 1);
    put16(b, 2, 9);
    put32(b, 6, uint32_t(b.size() / 2));
    for ( size_t i = 0; i < words.size(); i++ )
      put16(b, 18 + 2 * i, words[i]);
    return b;
  };
  int status;
  std::string out = dump(wmf_dump, make({5, 0, 0x020B, 1, 2, 4, 0, 0x0626, 1, 5, 0, 0x1234, 9, 9, 3, 0, 0}), &status);
  EXPECT_EQ(status, -1);
  EXPECT_NE(out.find("00000012 00000005 SETWINDOWORG 0001 0002\n"), std::string::npos) << out;
  EXPECT_NE(out.find("0000001C 00000004 ESCAPE NEWFRAME\n"), std::string::npos) << out;
  EXPECT_NE(out.find("00000024 00000005  ?? 1234 0009 0009\n"), std::string::npos) << out;
  EXPECT_NE(out.find("0000002E 00000003 ENDOFFILE\n"), std::string::npos) << out;
  // A record of size 0 would never move the position forward, so it has to end the run with an
  // error.
  out = dump(wmf_dump, make({0, 0, 0x0103}), &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("Invalid record size 0x0"), std::string::npos) << out;
}

} // namespace

namespace {

TEST(media_tiff, short_texts_and_strips)
{
  // ASCII of count 1 (the terminator alone), StripOffsets with many values, a next IFD past the end
  bytes_t b(8 + 2 + 12 * 2 + 4, 0);
  memcpy(b.data(), "II*\0\x08\0\0\0", 8);
  put16(b, 8, 2);
  put16(b, 10, 0x010E);
  put16(b, 12, 2);
  put32(b, 14, 1);
  put16(b, 22, 0x0111);
  put16(b, 24, 4);
  // 5000 LONGs would take 20000 bytes and the file has 38. The listing shows an ellipsis without
  // reading any of them.
  put32(b, 26, 5000);
  put32(b, 30, 0);
  // The link to the next directory is at 8 + 2 + 12 * 2 = 34. It points to 4096, well past the
  // end, so reading the entry count there fails.
  put32(b, 34, 0x1000);
  std::string out = dump(tiff_dump, b);
  EXPECT_NE(out.find("ImageDescription  ASCII     1 00000000: \"\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("StripOffsets      LONG   5000 00000000: ...\n"), std::string::npos) << out;
  // The message is 39 characters long and must be the last thing printed, after both entries were
  // listed.
  EXPECT_EQ(out.substr(out.size() - 39), "Can't read ushort past end of the file!") << out;
}

TEST(media_jpeg, big_endian_short_pair_in_the_value_field)
{
  bytes_t b = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x20, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0,    8,
               0,    1,    0x02, 0x12, 0,    3,    0,   0,   0,   2,   0, 2, 0,   1,   0, 0,  0, 0, 0xFF, 0xD9};
  std::string out = dump(jpg_dump, b);
  // The TIFF header is at offset 12 and its directory at 12 + 8 = 20, so the entry after the
  // two-byte count is at 22 = 0x16. The value bytes 00 02 00 01 are two big-endian shorts, 2 and
  // 1; splitting them as one number from its low half would give 1 2.
  EXPECT_NE(out.find("  00000016 0212 YCbCrSubSampling            SHORT    2 2 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("00000026 D9 EOI   FFFE\n"), std::string::npos) << out;
}

} // namespace
