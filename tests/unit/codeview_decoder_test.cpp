// The CodeView cursor, numeric leaves and the decoder's answers to short and odd blobs.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "formats/codeview/codeview_api.hpp"
#include "formats/codeview/cv_cursor.hpp"
#include "support_capture.hpp"

namespace {

using bytes = std::vector<uint8_t>;

// Appends the low byte first, the order in which the blobs below are decoded, so 0x0204 goes in as
// 04 02.
void put16(bytes &b, uint16_t v)
{
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
// Low half first, so that together with put16 the four bytes come out little-endian: 0xDEADBEEF
// becomes EF BE AD DE.
void put32(bytes &b, uint32_t v)
{
  put16(b, uint16_t(v));
  put16(b, uint16_t(v >> 16));
}

// The decoder prints its answer instead of returning it, so cap must exist before the dump call
// and stay alive until its text is copied out.
std::string decode(const bytes &b)
{
  capture_stdout_t cap;
  dump_codeview_safe(b.data(), b.size(), true, false);
  return cap.text();
}

// A name is a length byte followed by that many characters. A length of 5 with two characters left
// gives "ab" and consumes 3 bytes. A buffer of 3 holds "wx" and the terminator, and the cursor
// then stands after the x: characters that did not fit are not skipped.
TEST(CodeviewCursor, NamesAreCutAtTheEndAndTheBuffer)
{
  struct {
    bytes data;
    size_t bufsize;
    const char *name;
    size_t consumed;
  } cases[] = {
      {{3, 'a', 'b', 'c', 'd'}, 64, "abc", 4},
      {{5, 'a', 'b'}, 64, "ab", 3},
      {{4, 'w', 'x', 'y', 'z'}, 3, "wx", 3},
      {{0}, 8, "", 1},
  };
  for ( const auto &c : cases )
  {
    cv_blob_t blob;
    cv_cursor cur(&blob, c.data.data(), c.data.data() + c.data.size());
    char buf[64];
    EXPECT_STREQ(cur.read_name(buf, c.bufsize), c.name);
    EXPECT_EQ(size_t(cur.pos()), c.consumed);
  }
  cv_blob_t blob;
  // With no bytes at all even the length byte is missing, and that throws; a cut name, by
  // contrast, is returned as far as it goes.
  cv_cursor empty(&blob, nullptr, nullptr);
  char buf[8];
  EXPECT_THROW(empty.read_name(buf, sizeof(buf)), bad_cv_t);
}

TEST(CodeviewCursor, BoundsAndNumericLeaves)
{
  bytes b(16, 0);
  cv_blob_t blob;
  cv_cursor c(&blob, b.data(), b.data() + b.size());
  EXPECT_THROW(c.skip_array(0x80000000u, 2), bad_cv_t); // 2^32 bytes overflows 32 bits
  EXPECT_THROW(c.skip_array(5, 4), bad_cv_t);
  // The two refused skips must have left the position at 0, since 4 * 4 = 16 lands exactly on the
  // end only from there.
  c.skip_array(4, 4);
  EXPECT_TRUE(c.at_end());
  EXPECT_THROW(c.read_u8(), bad_cv_t);

  // A first word below 0x8000 is itself the value, so 0x1234 takes 2 bytes. From 0x8000 on it
  // names the kind of value that follows: 0x800A takes 2 + 8 bytes, and 0x8010 takes 2 for the
  // leaf, 2 for the length 3 and 3 characters, 7 in all. The unknown 0x8011 answers false with
  // just the leaf word consumed.
  struct {
    bytes data;
    bool ok;
    size_t consumed;
  } leaves[] = {
      {{0x34, 0x12}, true, 2},
      {{0x00, 0x80, 0x7F}, true, 3},
      {{0x0A, 0x80, 1, 2, 3, 4, 5, 6, 7, 8}, true, 10},
      {{0x10, 0x80, 3, 0, 'a', 'b', 'c'}, true, 7},
      {{0x11, 0x80, 0, 0}, false, 2},
  };
  for ( const auto &l : leaves )
  {
    cv_cursor lc(&blob, l.data.data(), l.data.data() + l.data.size());
    cv_numeric_t v;
    EXPECT_EQ(lc.read_numeric_leaf(&v), l.ok);
    EXPECT_EQ(size_t(lc.pos()), l.consumed);
  }
  // Leaf 0x8003 is known but its value is cut after two bytes. That throws, whereas an unknown
  // leaf returns false.
  bytes short_long = {0x03, 0x80, 1, 2};
  cv_cursor sc(&blob, short_long.data(), short_long.data() + short_long.size());
  cv_numeric_t v;
  EXPECT_THROW(sc.read_numeric_leaf(&v), bad_cv_t);

  // Offset 5 plus 12 bytes ends at 17, one past the 16 bytes there are; offset 4 ends exactly at
  // 16 and is accepted. In the third call the sum wraps to 0, so a plain check of offset plus size
  // would let it through.
  EXPECT_THROW(cv_block_at(b.data(), b.size(), 5, 12), bad_cv_t);
  EXPECT_EQ(cv_block_at(b.data(), b.size(), 4, 12), b.data() + 4);
  EXPECT_THROW(cv_block_at(b.data(), b.size(), ~uint64_t(0), 1), bad_cv_t);
}

// Cursors taken from a cursor over bytes 0..15 whose position is at 4: where the new one starts,
// where it ends, and that a request outside the bytes throws instead.
TEST(CodeviewCursor, PartsStayInsideTheirBytes)
{
  // The argument of from is an offset in the whole blob, while part_ending and take_part count
  // from the current position 4, so 12 reaches byte 16 and 13 is too far. The two build the same
  // part, but take_part also moves the cursor it is called on past it.
  enum class op_t { from, part_ending, take_part, step_back };
  struct {
    const char *name;
    op_t op;
    uint64_t arg;
    bool throws;
    uint64_t first_byte; // read by the new (or moved) cursor
    size_t left;         // what the new (or moved) cursor has left
    uint64_t pos_after;  // of the cursor taken from
  } cases[] = {
      {"from the first byte", op_t::from, 0, false, 0, 16, 4},
      {"from the last byte", op_t::from, 15, false, 15, 1, 4},
      {"from the end", op_t::from, 16, true, 0, 0, 4},
      {"from far out", op_t::from, ~uint64_t(0), true, 0, 0, 4},
      {"part ending at the end", op_t::part_ending, 12, false, 4, 12, 4},
      {"part ending past the end", op_t::part_ending, 13, true, 0, 0, 4},
      {"part whose end wraps", op_t::part_ending, ~uint64_t(0) - 2, true, 0, 0, 4},
      {"part taken", op_t::take_part, 3, false, 4, 3, 7},
      {"part taken to the end", op_t::take_part, 12, false, 4, 12, 16},
      {"part taken past the end", op_t::take_part, 13, true, 0, 0, 4},
      {"back to the begin", op_t::step_back, 4, false, 0, 16, 0},
      {"back before the begin", op_t::step_back, 5, true, 0, 0, 4},
  };
  bytes b(16);
  // Each byte holds its own offset, so the first byte read from a cursor tells where that cursor
  // starts.
  for ( size_t i = 0; i < b.size(); i++ )
    b[i] = uint8_t(i);
  cv_blob_t blob;
  blob.data = b.data();
  blob.length = b.size();
  for ( const auto &c : cases )
  {
    cv_cursor cur(&blob, b.data(), b.data() + b.size());
    cur.skip(4);
    try
    {
      cv_cursor got;
      switch ( c.op )
      {
        case op_t::from:
          got = cur.from(c.arg);
          break;
        case op_t::part_ending:
          got = cur.part_ending(c.arg);
          break;
        case op_t::take_part:
          got = cur.take_part(c.arg);
          break;
        case op_t::step_back:
          cur.step_back(c.arg);
          // The copy is what gets read below, so cur keeps the position that step_back gave it and
          // can be compared with pos_after.
          got = cur;
          break;
      }
      EXPECT_FALSE(c.throws) << c.name;
      EXPECT_EQ(got.left(), c.left) << c.name;
      EXPECT_EQ(got.read_u8(), c.first_byte) << c.name;
      // One byte has been read by now. The offset counts from the start of the blob, not of the
      // part: a part that starts at byte 4 reports 5.
      EXPECT_EQ(got.blob_offset(), c.first_byte + 1) << c.name;
    }
    catch ( const bad_cv_t & )
    {
      EXPECT_TRUE(c.throws) << c.name;
    }
    // Checked after a throw too: a refused request must leave the cursor at 4.
    EXPECT_EQ(cur.pos(), c.pos_after) << c.name;
  }
}

// Integers are printed in hexadecimal at their stored width, so the short FE FF reads FFFE and not
// -2. The real's bytes form 0x3FC00000, which is 1.5.
TEST(CodeviewCursor, NumericLeafTexts)
{
  struct {
    bytes data;
    const char *text;
  } cases[] = {
      {{0x2A, 0x00}, "LF_NUMERIC 002A\n"},
      {{0x00, 0x80, 0xFE}, "LF_CHAR FE\n"},
      {{0x01, 0x80, 0xFE, 0xFF}, "LF_SHORT FFFE\n"},
      {{0x04, 0x80, 0x78, 0x56, 0x34, 0x12}, "LF_ULONG 12345678\n"},
      {{0x05, 0x80, 0x00, 0x00, 0xC0, 0x3F}, "LF_REAL32 1.500000\n"},
      {{0x0B, 0x80, 1, 2, 3, 4, 5, 6}, "LF_REAL480000: 01 02 03 04 05 06                               \"......\"\n"},
  };
  for ( const auto &c : cases )
  {
    cv_blob_t blob;
    cv_cursor cur(&blob, c.data.data(), c.data.data() + c.data.size());
    cv_numeric_t v;
    ASSERT_TRUE(cur.read_numeric_leaf(&v));
    capture_stdout_t cap;
    dump_cv_numeric_leaf(v);
    std::string out = cap.text();
    // For the six-byte real just the leading 13 characters are compared, so the layout of the hex
    // dump after them is not fixed by this test.
    if ( c.data[0] == 0x0B )
      EXPECT_EQ(out.substr(0, 13), "LF_REAL480000");
    else
      EXPECT_EQ(out, c.text);
  }
  cv_numeric_t unknown;
  unknown.leaf = 0x8020;
  capture_stdout_t cap;
  dump_cv_numeric_leaf(unknown);
  EXPECT_EQ(cap.text(), "LF_8020 (unknown leaf type)\n");
}

TEST(CodeviewBlob, LengthsAndSignatures)
{
  bytes rsds24 = {'R', 'S', 'D', 'S'};
  // Signature and 16 identity bytes make 20, and the age brings it to 24, which leaves no byte for
  // a file name.
  rsds24.resize(20, 0x11);
  put32(rsds24, 7);
  bytes nb10 = {'N', 'B', '1', '0'};
  put32(nb10, 0);
  put32(nb10, 0xDEADBEEF);
  put32(nb10, 2);
  for ( char ch : std::string("x.pdb") )
    nb10.push_back(uint8_t(ch));
  nb10.push_back(0);
  // These two differ in the directory offset: 0xFFFFFFFF is taken as the mark of Borland data,
  // while 8 points exactly at the end of an 8-byte blob and is refused as a bad pointer.
  bytes borland = {'N', 'B', '0', '9', 0xFF, 0xFF, 0xFF, 0xFF};
  bytes badptr = {'N', 'B', '1', '1', 8, 0, 0, 0};
  // The directory offset 8 lies inside the blob, but two bytes of its header are all that follow.
  bytes cut = {'N', 'B', '0', '9', 8, 0, 0, 0, 16, 0};
  bytes nb05_small_header = {'N', 'B', '0', '5', 8, 0, 0, 0};
  put16(nb05_small_header, 12);
  put16(nb05_small_header, 12);
  put32(nb05_small_header, 1);
  put32(nb05_small_header, 0);
  put32(nb05_small_header, 0);

  struct {
    bytes data;
    const char *text;
  } cases[] = {
      {{'R', 'S', 'D'}, "Bad CV data length: 3\n"},
      {{'R', 'S', 'D', 'S', 0}, "Bad RSDS data length: 5\n"},
      {rsds24, "RSDS debug info:\nGUID: {11111111-1111-1111-1111-111111111111}\nAge: 7\nNo PDB filename?!\n"},
      {nb10, "NB10 debug info:\nSignature: DEADBEEF\nAge: 2\nPDB filename: x.pdb\n"},
      {borland, "Borland debug information is ignored\n"},
      {badptr, "Bad pointer to codeview directory\n"},
      {cut, "Feedback: Invalid Codeview debug information\n"},
      {nb05_small_header,
       "\nCodeview information (NB05)\n\n\tHeader length: 000C\n\tEntry length : 000C\n\t# of entries : 00000001\n"
       "\tNext header  : 00000000\n\tFlags        : 00000000\n\nCodeview directory header size mismatch (c)\n"},
  };
  for ( const auto &c : cases )
    EXPECT_EQ(decode(c.data), c.text);

  // The length test comes before any byte is read.
  capture_stdout_t cap;
  // The buffer really holds 24 bytes, so a decoder that read first would run far outside it. The
  // expected text also shows that the length 2^31 is printed unsigned.
  dump_codeview_safe(rsds24.data(), size_t(0x80000000u), true, false);
  EXPECT_EQ(cap.text(), "Bad CV data length: 2147483648\n");
}

// A single-subsection NB09 blob around the given subsection bytes.
bytes nb09_with(uint16_t type, const bytes &sub)
{
  // The last four bytes are filled in with the directory's offset once the subsection is in place.
  // With 12 subsection bytes the subsection starts at 8 and the directory at 20.
  bytes b = {'N', 'B', '0', '9', 0, 0, 0, 0};
  size_t lfo = b.size();
  b.reserve(b.size() + sub.size() + 40);
  for ( uint8_t x : sub )
    b.push_back(x);
  while ( b.size() % 4 )
    b.push_back(0);
  uint32_t dir = uint32_t(b.size());
  std::memcpy(&b[4], &dir, 4);
  // Header: its own length 16, entry length 12, one entry, no next header, no flags.
  put16(b, 16);
  put16(b, 12);
  put32(b, 1);
  put32(b, 0);
  put32(b, 0);
  put16(b, type);
  put16(b, 1);
  put32(b, uint32_t(lfo));
  // The size is that of the bytes given, without the padding added above. It completes the 12-byte
  // entry, so the zero after it lies past the directory.
  put32(b, uint32_t(sub.size()));
  put32(b, 0);
  return b;
}

// Drops the directory listing: the text wanted starts after the first blank line below the table's
// ruler. If either is absent the whole output is returned, so that a failed comparison shows it.
std::string contents_of(const std::string &out)
{
  size_t at = out.find("\n\n", out.find("\t---- -------- -------- --------\n"));
  return at == std::string::npos ? out : out.substr(at + 2);
}

TEST(CodeviewBlob, SymbolRecordsThatEndEarly)
{
  // After the signature word comes a record length of 0, too short even for the record's two-byte
  // kind. In short_body the length 6 is honest, but four bytes are too few for a procedure's
  // fields, so its name is printed before the error.
  bytes reclen0 = {1, 0, 0, 0, 0, 0, 1, 0};
  bytes short_body = {1, 0, 0, 0, 6, 0, 0x05, 0x02, 0, 0, 0, 0};
  // The outer length 6 covers its kind word and a complete inner record of four bytes, which must
  // be listed as a symbol of its own.
  bytes entrythis;
  put32(entrythis, 1);
  put16(entrythis, 6);
  put16(entrythis, 0x000E);
  put16(entrythis, 2);
  put16(entrythis, 0x0006);
  struct {
    bytes sub;
    const char *text;
  } cases[] = {
      {reclen0, "AlignSym (symbols signature: 00000001)\n\n\tInvalid section offset/size (0x8/0x8)\n\n\n"},
      {short_body,
       "AlignSym (symbols signature: 00000001)\n 0205: S_GPROC32\n\n\tInvalid section offset/size (0x8/0xc)\n\n\n"},
      {entrythis, "AlignSym (symbols signature: 00000001)\n 000E: S_ENTRYTHIS\n 0006: S_END\n\n\n"},
  };
  for ( const auto &c : cases )
    EXPECT_EQ(contents_of(decode(nb09_with(0x125, c.sub))), c.text);
}

TEST(CodeviewBlob, TypeRecordPadsAndLeaves)
{
  // A field list: LF_MEMBER, the pads F2 F1, an LF_ONEMETHOD; the record ends in pads.
  bytes fl;
  put16(fl, 0x0204);
  put16(fl, 0x0406);
  put16(fl, 0x0074);
  put16(fl, 3);
  put16(fl, 0);
  fl.push_back(1);
  fl.push_back('x');
  fl.push_back(0xF2);
  fl.push_back(0xF1);
  // In this leaf the attributes 3 come before the type 0x1000; in the member above the type comes
  // first.
  put16(fl, 0x040C);
  put16(fl, 0x0003);
  put16(fl, 0x1000);
  fl.push_back(1);
  fl.push_back('m');
  fl.push_back(0xF3);
  fl.push_back(0xF2);
  fl.push_back(0xF1);
  bytes rec;
  // The length does not count its own two bytes: 25 here, for the bytes collected in fl.
  put16(rec, uint16_t(fl.size()));
  rec.insert(rec.end(), fl.begin(), fl.end());
  bytes sub;
  // Flags, the number of types, then a table with one offset, 0, for the record that follows it.
  // The first type is listed under index 1000.
  put32(sub, 1);
  put32(sub, 1);
  put32(sub, 0);
  sub.insert(sub.end(), rec.begin(), rec.end());
  std::string out = contents_of(decode(nb09_with(0x12B, sub)));
  EXPECT_EQ(out,
            "GlobalTypes (1 types; flags=00000001)\n1000: LF_FIELDLIST (0204)\nLF_MEMBER (0406)\n\tName       : x\n"
            "\tOffset     : LF_NUMERIC 0000\n\tType       : @0074 (T_INT4 -  Real int 4-byte sint)\n"
            "\tAtributes  : 0003\n\t  Access   : Public\n\t  Property : Vanilla method\nLF_ONEMETHOD (040C)\n"
            "\tName       : m\n\tType       : @1000\n\tAtributes  : 0003\n\t  Access   : Public\n"
            "\t  Property : Vanilla method\n\n\n");
}

} // namespace
