// The EPOC in-memory reader: checksums, the probe rules, bounded reads, names and the
// SIS field lengths, and the file names members are extracted under.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "formats/epoc/epoc_buffer.hpp"
#include "formats/epoc/epoc_dump.hpp"
#include "formats/epoc/sis9.hpp"
#include "support_capture.hpp"

namespace {

// Small byte images are built in memory, loaded into an epoc_buffer_t and read back, with both the
// value and the resulting position checked. Multi-byte values are laid down lowest byte first, and
// with_uids builds the file heads used for recognition. The last test swaps the global UI callback
// to count questions. Whether the short-read question was already asked is remembered between
// calls, so tests that read past the end reset it first.
void put32(std::vector<uint8_t> &b, size_t off, uint32_t v)
{
  for ( int i = 0; i < 4; i++ )
    b[off + i] = uint8_t(v >> (8 * i));
}

void fill(epoc_buffer_t &buf, const std::vector<uint8_t> &b) { buf.assign(b.data(), b.size()); }

TEST(EpocReader, Checksums)
{
  const char *check = "123456789";
  // 0x31C3 is the well-known check value of "123456789" for the 0x1021 polynomial with a start
  // value of zero.
  EXPECT_EQ(crc16_ccitt(0, reinterpret_cast<const uint8_t *>(check), 9), 0x31C3);
  struct case_t {
    uint32_t uid1, uid2, uid3, expected;
  } cases[] = {
      {0x10201A7A, 0, 0, 0x98DCCB2A},
      {0, 0, 0, 0},
  };
  for ( const case_t &c : cases )
  {
    std::vector<uint8_t> b(12);
    put32(b, 0, c.uid1);
    put32(b, 4, c.uid2);
    put32(b, 8, c.uid3);
    EXPECT_EQ(epoc_uid_checksum(b.data()), c.expected);
  }
}

// The size has to be at least 16 with a checksum and 12 without one, as put32 does not check its
// offset.
std::vector<uint8_t> with_uids(size_t size, uint32_t uid1, uint32_t uid2, uint32_t uid3, bool checksum)
{
  std::vector<uint8_t> b(size);
  put32(b, 0, uid1);
  put32(b, 4, uid2);
  put32(b, 8, uid3);
  if ( checksum )
    put32(b, 12, epoc_uid_checksum(b.data()));
  return b;
}

TEST(EpocReader, Recognition)
{
  std::vector<uint8_t> e32(156);
  memcpy(&e32[16], "EPOC", 4);
  // One byte is dropped to land just under the 156-byte minimum; the ROM cases do the same around
  // 120 bytes.
  std::vector<uint8_t> e32_short(e32.begin(), e32.end() - 1);
  std::vector<uint8_t> old_sis = with_uids(156, 0x10005E33, 0x1000006D, 0x10000419, true);
  // Byte 18 lies outside the twelve bytes the checksum covers, so setting it leaves the stored
  // checksum valid. Left at zero, it makes the otherwise identical file unrecognized.
  old_sis[18] = 1;
  std::vector<uint8_t> old_sis_no_lang = with_uids(156, 0x10005E33, 0x1000006D, 0x10000419, true);
  std::vector<uint8_t> old_sis_bad = old_sis;
  // Flipping one bit of the stored checksum leaves the UIDs intact, so the refusal can come only
  // from the checksum.
  old_sis_bad[12] ^= 1;
  struct case_t {
    const char *what;
    std::vector<uint8_t> bytes;
    bool yes;
  } cases[] = {
      {"E32 signature, any UIDs", e32, true},
      {"E32 signature in 155 bytes", e32_short, false},
      {"ROM UID1 79", with_uids(120, 0x10000079, 0, 0, false), true},
      {"ROM UID1 7A", with_uids(120, 0x1000007A, 0, 0, false), true},
      {"ROM UID1 in 119 bytes", with_uids(119, 0x10000079, 0, 0, false), false},
      {"old SIS", old_sis, true},
      {"old SIS without languages", old_sis_no_lang, false},
      {"old SIS with a wrong checksum", old_sis_bad, false},
      {"SIS 9", with_uids(120, 0x10201A7A, 0, 0, true), true},
      {"SIS 9 with a wrong checksum", with_uids(120, 0x10201A7A, 0, 0, false), false},
      {"nothing", std::vector<uint8_t>(200), false},
  };
  for ( const case_t &c : cases )
  {
    epoc_buffer_t buf;
    fill(buf, c.bytes);
    EXPECT_EQ(is_epoc_file(buf), c.yes) << c.what;
  }
}

// A value is named after the nearest base at or below it, plus the distance: 649 is 450 + 199, so
// "High+199". Supervisor matches only 950 itself, which is why 951 counts from 850 and gives
// "RealTimeServer+101". Below 150 there is no base left.
TEST(EpocReader, PriorityNames)
{
  struct case_t {
    int32_t value;
    const char *name;
  } cases[] = {
      {950, "Supervisor"},
      {951, "RealTimeServer+101"},
      {949, "RealTimeServer+99"},
      {850, "RealTimeServer"},
      {849, "FileServer+99"},
      {750, "FileServer"},
      {700, "WindowServer+50"},
      {650, "WindowServer"},
      {649, "High+199"},
      {450, "High"},
      {351, "Foreground+1"},
      {350, "Foreground"},
      {250, "Background"},
      {200, "Low+50"},
      {150, "Low"},
      {149, "Unknown"},
      {-5, "Unknown"},
  };
  for ( const case_t &c : cases )
  {
    // Names with a distance have to be composed somewhere, so the caller supplies the buffer and
    // uses the result while it is alive.
    char area[1024];
    EXPECT_STREQ(epoc_priority_name(c.value, area), c.name) << c.value;
  }
}

// The codes have gaps, such as 86 and 95, and both a gap and a code past the last name answer
// null, so a caller has to test the pointer before printing it.
TEST(EpocReader, LanguageNames)
{
  struct case_t {
    uint32_t code;
    const char *name;
  } cases[] = {
      {0, "Test"},        {1, "English"}, {85, "Finland Swedish"}, {86, nullptr},     {87, "Tamil"}, {95, nullptr},
      {96, "Vietnamese"}, {98, "Zulu"},   {99, nullptr},           {0xFFFF, nullptr},
  };
  for ( const case_t &c : cases )
  {
    const char *name = sis_language_name(c.code);
    if ( c.name == nullptr )
      EXPECT_EQ(name, nullptr) << c.code;
    else
      EXPECT_STREQ(name, c.name) << c.code;
  }
}

TEST(EpocReader, ShortReadsFillZeros)
{
  epoc_buffer_t buf;
  fill(buf, {1, 2, 3});
  buf.pos = 1;
  uint8_t out[6];
  memset(out, 0xEE, sizeof(out));
  epoc_reset_read_question();
  // Two bytes are left from position 1. The count tells how many were real, and the other four of
  // the 0xEE bytes have to become zero.
  EXPECT_EQ(epoc_read_or_zero(buf, out, sizeof(out)), 2u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{2, 3, 0, 0, 0, 0}));
  EXPECT_EQ(buf.read_some(out, 1), 0u);
  // A position far beyond the end is allowed and reads as zero.
  buf.pos = 100;
  EXPECT_EQ(epoc_get_u32(buf), 0u);
}

TEST(EpocReader, Strings)
{
  epoc_buffer_t buf;
  // Offsets 0, 3 and 7 start terminated strings, and offset 9 holds a last byte with no
  // terminator. The bytes from 5 to 8 also read as "hi" in UTF-16, lowest byte first.
  std::vector<uint8_t> b = {'a', 'b', 0, 'c', 'd', 'h', 0, 'i', 0, 0xD8};
  fill(buf, b);
  struct cstr_t {
    uint64_t off;
    int len;
    // Offset 9 ends at the end of the buffer and gives length 1, while offset 10 is already
    // outside, so it gives -1 and the text "?".
    const char *text;
  } cstrs[] = {
      {0, 2, "ab"}, {3, 3, "cdh"}, {8, 0, ""}, {9, 1, "\xD8"}, {10, -1, "?"}, {99, -1, "?"},
  };
  for ( const cstr_t &c : cstrs )
  {
    char out[1024];
    EXPECT_EQ(epoc_read_cstr_at(buf, c.off, out), c.len) << c.off;
    EXPECT_STREQ(out, c.text) << c.off;
  }
  char small[3];
  // Three bytes of room hold two characters and the terminator, and the returned length is that of
  // the cut text.
  EXPECT_EQ(epoc_read_cstr_at(buf, 3, small, sizeof(small)), 2);
  EXPECT_STREQ(small, "cd");

  // A position other than zero makes it visible when a name read moves it and does not put it
  // back.
  buf.pos = 7;
  struct name_t {
    uint64_t off;
    uint32_t len;
    bool utf16;
    const char *text;
  } names[] = {
      {3, 3, false, "cdh"}, {5, 4, true, "hi"},    {3, 100, false, "cdh"},
      {50, 4, false, ""},   {8, 4, true, nullptr}, // an unpaired surrogate: whatever comes out, the position stays
  };
  for ( const name_t &n : names )
  {
    char out[1024];
    epoc_read_name_at(buf, out, n.off, n.len, n.utf16);
    if ( n.text != nullptr )
    {
      EXPECT_STREQ(out, n.text) << n.off;
    }
    EXPECT_EQ(buf.pos, 7u) << "the position is kept";
  }
}

// The top bit of the first word says that a second word follows; its other 31 bits are then the
// high half. The words 0x80000001 and 0x10 give 0x100000010. When the second word is cut, the low
// half is zero and the position stays after the first word.
TEST(EpocReader, SisLengths)
{
  struct case_t {
    std::vector<uint8_t> bytes;
    uint64_t length;
    uint64_t pos_after;
  } cases[] = {
      {{0x10, 0, 0, 0}, 0x10, 4},
      {{0x01, 0, 0, 0x80, 0x10, 0, 0, 0}, 0x100000010ull, 8},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0x7FFFFFFFFFFFFFFFull, 8},
      {{0x01, 0, 0, 0x80, 0x10}, 0x100000000ull, 4}, // second word missing
      {{0x10, 0, 0}, 0, 0},                          // first word missing
  };
  for ( size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++ )
  {
    epoc_buffer_t buf;
    fill(buf, cases[i].bytes);
    EXPECT_EQ(sis_read_length(buf), cases[i].length) << i;
    EXPECT_EQ(buf.pos, cases[i].pos_after) << i;
  }
  epoc_buffer_t buf;
  fill(buf, std::vector<uint8_t>(100));
  EXPECT_EQ(sis_field_end(buf, 10, 20), 30u);
  EXPECT_EQ(sis_field_end(buf, 10, 0x7FFFFFFFFFFFFFFFull), 100u); // cut at the end, never wrapped
  // In 32 bits, 90 + 0xFFFFFFF0 would wrap to 74, a believable end inside the buffer, so the sum
  // has to be wider or cut first.
  EXPECT_EQ(sis_field_end(buf, 90, 0xFFFFFFF0u), 100u);
}

// Separators, colons and the exclamation mark each become one underscore, so no path is left and
// dots inside a longer name do no harm. Names that are empty, "." or ".." cannot be files and turn
// into file_ plus the member index, while "..." is an ordinary name.
TEST(EpocReader, MemberFileNames)
{
  struct case_t {
    const char *stored;
    int index;
    const char *file;
  } cases[] = {
      {"readme.txt", 0, "readme.txt"},
      {"!:\\sys\\bin\\demo.dll", 1, "___sys_bin_demo.dll"},
      {"c:\\private\\data.txt", 2, "c__private_data.txt"},
      {"../../etc/passwd", 3, ".._.._etc_passwd"},
      {"/abs/path", 4, "_abs_path"},
      {"", 5, "file_5"},
      {".", 6, "file_6"},
      {"..", 7, "file_7"},
      {"...", 8, "..."},
      {"a/..", 9, "a_.."},
  };
  for ( const case_t &c : cases )
  {
    char out[1024];
    make_member_file_name(out, c.stored, c.index);
    EXPECT_STREQ(out, c.file) << c.stored;
    EXPECT_EQ(strchr(out, '/'), nullptr) << c.stored;
  }
  std::string longname(3000, 'x');
  char out[1024];
  make_member_file_name(out, longname.c_str(), 0);
  // The name is cut to 1023 characters, which leaves the last byte of the buffer for the
  // terminator.
  EXPECT_EQ(strlen(out), 1023u);
}

// A field nested 2000 deep: the walker stops at 1024 open fields.
TEST(EpocReader, WalkerDepthIsBounded)
{
  std::vector<uint8_t> b;
  const int depth = 2000;
  for ( int i = 0; i < depth; i++ )
  {
    // Each field claims exactly the headers that follow it, 15992 bytes for the outermost and 0
    // for the innermost, so every level is well formed and only the depth can stop the walk.
    uint32_t left = uint32_t(8 * (depth - i - 1));
    uint8_t head[8] = {12, 0, 0, 0, uint8_t(left), uint8_t(left >> 8), uint8_t(left >> 16), 0};
    b.insert(b.end(), head, head + 8);
  }
  struct counting_t : sis_field_visitor_t {
    size_t deepest = 0;
    int visit(epoc_buffer_t &, const sis_field_header_t &, uint64_t) override
    {
      if ( types.size > deepest )
        deepest = types.size;
      return 0;
    }
    // Always agreeing to descend leaves the limit of the walker as the only brake.
    bool descend(const sis_field_header_t &) override { return true; }
  } v;
  epoc_buffer_t buf;
  fill(buf, b);
  capture_stdout_t quiet;
  EXPECT_THROW(walk_sis_field(v, buf, nullptr), loader_failure_t);
  // The deepest visit has to reach the limit exactly, so a walker that gave up earlier would fail
  // too.
  EXPECT_EQ(v.deepest, sis_max_depth);
}

} // namespace

namespace {

// The callback is a plain function pointer that carries no state, so the count and the answer live
// in globals.
int questions_asked = 0;
int question_answer = 1;

// Counts the questions and answers them; every other event is swallowed.
int counting_dispatch(int event, ...)
{
  if ( event == ui_ask_question )
  {
    questions_asked++;
    return question_answer;
  }
  return 0;
}

struct dispatch_scope_t {
  // The member is initialized before the constructor body runs, so it holds the old callback. The
  // destructor puts it back even when an exception leaves the test.
  ui_dispatch_fn *saved = ui_event_callback;
  dispatch_scope_t() { ui_event_callback = counting_dispatch; }
  ~dispatch_scope_t() { ui_event_callback = saved; }
};

TEST(EpocReader, ShortReadQuestionIsAskedOnce)
{
  dispatch_scope_t scope;
  epoc_reset_read_question();
  questions_asked = 0;
  epoc_buffer_t buf;
  fill(buf, {1, 2});
  uint8_t out[4];
  question_answer = 0; // declined: the dump stops
  EXPECT_THROW(epoc_read_or_zero(buf, out, 4), loader_failure_t);
  EXPECT_EQ(questions_asked, 1);
  // The first read threw after the question was declined. The same short read now has to return
  // quietly, because the question counts as asked whatever the answer was.
  buf.pos = 0;
  EXPECT_EQ(epoc_read_or_zero(buf, out, 4), 2u); // not asked again, zeros fill the rest
  EXPECT_EQ(questions_asked, 1);
  EXPECT_EQ(out[2], 0);
  buf.pos = 0;
  EXPECT_EQ(epoc_read_or_zero(buf, out, 2), 2u); // a whole read asks nothing
  EXPECT_EQ(questions_asked, 1);
  question_answer = 1;
  // The answer and the asked state go back to their starting values, so later tests do not depend
  // on this one.
  epoc_reset_read_question();
}

} // namespace
