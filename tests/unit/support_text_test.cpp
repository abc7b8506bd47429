// LEB128, base64, UTF-8/UTF-16, bounded strings, tokens, byte order and time-stamp text.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>
#include "support/support.hpp"
#include "support_capture.hpp"

TEST(support_text, leb128)
{
  // Each byte gives seven bits, the lowest first: E5 8E 26 is 0x65 + (0x0E << 7) + (0x26 << 14) =
  // 101 + 1792 + 622592 = 624485. The last byte may carry only the bits that still fit. After four
  // bytes a 32-bit value has four left, so 0F passes and 1F fails.
  struct {
    std::vector<uint8_t> bytes;
    int width;
    // For signed values the surplus bits of the last byte must repeat the sign. At width 32, a
    // fifth byte of 78 sets bit 31 and has ones above it, so it passes; 08 sets bit 31 with zeros
    // above and fails.
    bool is_signed;
    bool ok;
    uint64_t value;
    // Number of bytes the cursor must move: the encoded length on success, 0 on failure. Bytes
    // after the value stay unread, as in the case 02 99.
    size_t used;
  } cases[] = {
      {{0xE5, 0x8E, 0x26}, 32, false, true, 624485, 3},
      {{0x7F}, 32, true, true, uint32_t(-1), 1},
      {{0x7F}, 64, true, true, uint64_t(-1), 1},
      {{0x7F}, 64, false, true, 127, 1},
      {{0x80, 0x7F}, 16, true, true, uint16_t(-128), 2},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, 32, false, false, 0, 0},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 32, false, true, 0xFFFFFFFF, 5},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x1F}, 32, false, false, 0, 0},
      {{0x80, 0x80, 0x80, 0x80, 0x78}, 32, true, true, 0x80000000, 5},
      {{0x80, 0x80, 0x80, 0x80, 0x08}, 32, true, false, 0, 0},
      {{0xFF, 0xFF, 0x03}, 16, false, true, 0xFFFF, 3},
      {{0xFF, 0xFF, 0x07}, 16, false, false, 0, 0},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, 64, false, true, UINT64_MAX, 10},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}, 64, false, false, 0, 0},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7F}, 64, true, true, uint64_t(INT64_MIN), 10},
      {{0x80, 0x80}, 64, false, false, 0, 0},
      {{}, 64, false, false, 0, 0},
      {{0x02, 0x99}, 64, false, true, 2, 1},
      {{0x40}, 64, true, true, uint64_t(-64), 1},
  };
  for ( const auto &c : cases )
  {
    const uint8_t *p = c.bytes.data();
    const uint8_t *end = p + c.bytes.size();
    uint64_t v = 0;
    bool ok = read_leb128(&v, c.width, c.is_signed, &p, end);
    EXPECT_EQ(ok, c.ok) << c.bytes.size() << " " << c.width;
    // Only the bits of the requested width are compared, so the table can state -128 at width 16
    // as 0xFF80 whatever the bits above it hold.
    if ( c.width == 16 )
      v &= 0xFFFF;
    else if ( c.width == 32 )
      v &= 0xFFFFFFFF;
    if ( ok )
    {
      EXPECT_EQ(v, c.value);
    }
    EXPECT_EQ(size_t(p - c.bytes.data()), c.used);
  }
  // The reads below share one cursor: three bytes for the first value, one for the second, and
  // then the cursor stands at the end, where a read returns 0 and clears ok.
  uint8_t bytes[] = {0xE5, 0x8E, 0x26, 0x7F};
  const uint8_t *p = bytes;
  bool ok = false;
  EXPECT_EQ(read_uleb128(&p, bytes + 4, &ok), 624485u);
  EXPECT_TRUE(ok);
  EXPECT_EQ(read_sleb128(&p, bytes + 4, &ok), -1);
  EXPECT_EQ(read_uleb128(&p, bytes + 4, &ok), 0u);
  EXPECT_FALSE(ok);
  p = bytes;
  // The output pointer may be null, which skips a value: the cursor still moves past its three
  // bytes.
  EXPECT_TRUE(read_leb128(nullptr, 64, false, &p, bytes + 4));
  EXPECT_EQ(p, bytes + 3);
  capture_stdout_t cap;
  uint64_t v;
  // A width of 8 is not a decoding failure reported through the result; it raises an internal
  // error that prints its number and throws.
  EXPECT_THROW(read_leb128(&v, 8, false, &p, bytes + 4), exit_request_t);
  EXPECT_EQ(cap.text(), "Error: Oops! internal error 1187 occurred.\n");
}

TEST(support_text, base64)
{
  struct {
    const char *text;
    // Missing padding is accepted: the 11 digits of YWJjZGVmZ2g carry 66 bits, which give 8 bytes
    // with 2 bits left over.
    bool ok;
    // Expected output even when decoding fails, because the bytes completed before the bad
    // character stay. In TW!u the digits T and W carry 12 bits, enough for the one byte M.
    std::string bytes;
  } cases[] = {
      {"TWFu", true, "Man"},
      {"TWE=", true, "Ma"},
      {"TQ==", true, "M"},
      {"TW!u", false, "M"},
      {"", true, ""},
      {"YWJjZGVmZ2g", true, "abcdefgh"},
      {"YWJjZGVmZw", true, "abcdefg"},
      {"+/+/", true, "\xfb\xff\xbf"},
  };
  for ( const auto &c : cases )
  {
    bytevec_t out;
    EXPECT_EQ(base64_decode(out, c.text, strlen(c.text)), c.ok) << c.text;
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out.data), out.size), c.bytes) << c.text;
    array_free(out);
  }
  // Decoding appends to the vector and does not clear it, so the second call adds its M after Man.
  // A caller that reuses a vector must empty it first.
  bytevec_t out;
  base64_decode(out, "TWFu", 4);
  base64_decode(out, "TWFu", 2);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out.data), out.size), "ManM");
  EXPECT_FALSE(base64_decode(out, nullptr, 3));
  array_free(out);
}

// A number in base-64 digits, the highest first: COFF writes a string-table offset past
// 9,999,999 this way in a section name.
TEST(SupportText, Base64Number)
{
  // AAmJaB has the digits 0, 0, 38, 9, 26, 1, so its value is 38 * 262144 + 9 * 4096 + 26 * 64 + 1
  // = 10000001. Ten digits fill 60 bits and still fit; eleven slashes need 66 and are refused.
  // Padding and spaces are not digits here.
  struct {
    const char *text;
    bool ok;
    uint64_t value;
  } cases[] = {
      {"A", true, 0},
      {"/", true, 63},
      {"BA", true, 64},
      {"AAmJaB", true, 10000001},
      {"AAAAAK", true, 10},
      {"//////", true, 68719476735ull},
      {"//////////", true, 0xFFFFFFFFFFFFFFFull},
      {"///////////", false, 0},
      {"", false, 0},
      {"AA=A", false, 0},
      {"A A", false, 0},
  };
  for ( const auto &c : cases )
  {
    // The preset value shows that a failed call leaves the output as it was.
    uint64_t v = 12345;
    EXPECT_EQ(base64_number(c.text, strlen(c.text), &v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : 12345u) << c.text;
  }
}

TEST(support_text, utf16_to_utf8)
{
  struct {
    std::vector<uint16_t> units;
    // Counts 16-bit units, not characters. With -1 the text ends at the first zero unit; with an
    // explicit count a zero unit is converted like any other.
    ssize_t len;
    bool ok;
    // D83D DE00 is a surrogate pair: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, four bytes in
    // UTF-8. Either half without its partner fails.
    std::string out;
  } cases[] = {
      {{0xD83D, 0xDE00}, 2, true, "\xF0\x9F\x98\x80"},
      {{0xD83D}, 1, false, ""},
      {{0xDE00, 0x41}, 2, false, ""},
      {{0xD83D, 0x41}, 2, false, ""},
      {{0x41, 0xE9, 0x20AC, 0x7FF, 0x800, 0xFFFF}, 6, true, "A\xC3\xA9\xE2\x82\xAC\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
      {{0x41, 0x00, 0x42}, 3, true, std::string("A\0B", 3)},
      {{0x41, 0x00, 0x42}, -1, true, "A"},
      {{0x00}, -1, true, ""},
      // a bad unit keeps the text before it
      {{0x41, 0xE9, 0xDE00, 0x42}, 4, false, "A\xC3\xA9"},
      {{0x41, 0xD83D}, 2, false, "A"},
  };
  // Carries the result of each case into the next, so the conversion has to replace the old text,
  // also when it fails with nothing converted.
  str_t reused;
  str_from_cstr(reused, "old text");
  for ( const auto &c : cases )
  {
    str_t s;
    EXPECT_EQ(utf16_to_utf8(s, c.units.data(), c.len), c.ok);
    EXPECT_EQ(std::string(str_cstr(s), str_length(s)), c.out);
    array_free(s);
    // a string that held text before answers the same
    EXPECT_EQ(utf16_to_utf8(reused, c.units.data(), c.len), c.ok);
    EXPECT_EQ(std::string(str_cstr(reused), str_length(reused)), c.out);
  }
  array_free(reused);
  str_t s;
  EXPECT_FALSE(utf16_to_utf8(s, nullptr, 3));
}

TEST(support_text, utf8_to_utf16)
{
  struct {
    const char *text;
    // Counts bytes, or is -1 to read up to the terminator. A count that cuts a character in two
    // fails: C3 A9 with a length of 1 gives no unit.
    ssize_t len;
    bool ok;
    // The terminating zero is part of the array size and is there after a failure too, behind the
    // units converted so far. Overlong forms such as C0 80 are refused, and so is F4 90 80 80,
    // which would be 0x110000, one past the last code point.
    std::vector<uint16_t> units;
  } cases[] = {
      {"A\xC3\xA9", -1, true, {0x41, 0xE9, 0}},
      {"\xF0\x9F\x98\x80", -1, true, {0xD83D, 0xDE00, 0}},
      {"\xC0\x80", -1, false, {0}},
      {"\xE0\x80\x80", -1, false, {0}},
      {"\xF4\x90\x80\x80", -1, false, {0}},
      {"ab\xC3", -1, false, {0x61, 0x62, 0}},
      {"abc", 2, true, {0x61, 0x62, 0}},
      {"\xC3\xA9", 1, false, {0}},
      {"", -1, true, {0}},
  };
  for ( const auto &c : cases )
  {
    array_t<uint16_t> out;
    EXPECT_EQ(utf8_to_utf16(out, c.text, c.len), c.ok) << c.text;
    EXPECT_EQ(std::vector<uint16_t>(out.data, out.data + out.size), c.units) << c.text;
    array_free(out);
  }
  // Unlike utf16_to_utf8, this direction appends: the second call writes over the old terminator,
  // so only one zero remains at the end.
  array_t<uint16_t> out;
  utf8_to_utf16(out, "ab", -1);
  utf8_to_utf16(out, "c", -1);
  EXPECT_EQ(std::vector<uint16_t>(out.data, out.data + out.size), (std::vector<uint16_t>{0x61, 0x62, 0x63, 0}));
  array_free(out);

  // A good character moves the pointer past its bytes, here three: (2 << 12) + (2 << 6) + 0x2C =
  // 0x20AC. A bad one returns all ones and leaves the pointer where it was, so a caller that loops
  // must step over the byte itself.
  const char *p = "\xE2\x82\xAC!";
  EXPECT_EQ(utf8_decode_char(&p), 0x20ACu);
  EXPECT_EQ(*p, '!');
  const char *bad = "\x80";
  EXPECT_EQ(utf8_decode_char(&bad), 0xFFFFFFFFu);
  EXPECT_EQ(*bad, '\x80');
}

TEST(support_text, bounded_copies)
{
  char buf[8];
  EXPECT_TRUE(copy_utf8_bounded(buf, "ab", sizeof(buf)));
  EXPECT_STREQ(buf, "ab");
  // The size includes the terminator, so 5 leaves four bytes for text. The fourth would be a lone
  // C3, and the copy stops before a character it can't store whole.
  EXPECT_FALSE(copy_utf8_bounded(buf, "abc\xC3\xA9", 5)); // room for C3 only
  EXPECT_STREQ(buf, "abc");
  EXPECT_FALSE(copy_utf8_bounded(buf, "ab\xE2\x82\xAC", 5));
  EXPECT_STREQ(buf, "ab");
  // Here the two-byte character fits exactly, 1 + 2 bytes and the terminator, so only the z is
  // dropped.
  EXPECT_FALSE(copy_utf8_bounded(buf, "a\xC3\xA9z", 4));
  EXPECT_STREQ(buf, "a\xC3\xA9");
  EXPECT_FALSE(copy_utf8_bounded(buf, "abcdefghij", 8));
  EXPECT_STREQ(buf, "abcdefg");

  EXPECT_STREQ(copy_string(buf, "abcdefghij", sizeof(buf)), "abcdefg");
  EXPECT_STREQ(copy_string(buf, "x", 1), "");
  // Returns the address of the terminator, where further text can be written.
  char *end = copy_string_end(buf, "abc", sizeof(buf));
  EXPECT_EQ(end, buf + 3);
  // The size is that of the whole buffer, not of the room left: 3 characters are there already, so
  // 4 of the 7 new ones fit before the terminator.
  EXPECT_STREQ(append_string(buf, "defghij", sizeof(buf)), "abcdefg");
  strcpy(buf, "ab");
  EXPECT_STREQ(append_string(buf, "cd", sizeof(buf)), "abcd");

  capture_stdout_t cap;
  EXPECT_THROW(copy_string(buf, "a", 0), exit_request_t);
  // A string that already fills its buffer, 7 characters and the terminator in 8 bytes, raises an
  // internal error on append instead of being cut. A size of 0 does the same in both copy
  // functions, as it leaves no room even for a terminator.
  strcpy(buf, "abcdefg");
  EXPECT_THROW(append_string(buf, "h", sizeof(buf)), exit_request_t);
  EXPECT_THROW(copy_utf8_bounded(buf, "a", 0), exit_request_t);
  EXPECT_EQ(cap.text(), "Error: Oops! internal error 520 occurred.\n"
                        "Error: Oops! internal error 520 occurred.\n"
                        "Error: Oops! internal error 1538 occurred.\n");
}

TEST(support_text, tokens_and_in_place_edits)
{
  char text[] = ",a,,b,";
  // Keeps the position between calls: the first call passes the text, later ones pass null. Runs
  // of separators count as one, so no empty token comes back, and calls after the end keep
  // returning null.
  char *state = nullptr;
  EXPECT_STREQ(next_token(text, ",", &state), "a");
  EXPECT_STREQ(next_token(nullptr, ",", &state), "b");
  EXPECT_EQ(next_token(nullptr, ",", &state), nullptr);
  EXPECT_EQ(next_token(nullptr, ",", &state), nullptr);
  char empty[] = ",,,";
  EXPECT_EQ(next_token(empty, ",", &state), nullptr);

  struct {
    const char *in, *out;
  } trims[] = {
      {"abc \t", "abc"}, {"   ", ""}, {"a\r\n", "a"}, {"x\xA0", "x\xA0"}, {"", ""},
  };
  for ( const auto &c : trims )
  {
    // The trim edits its argument, so each literal is first copied into a writable buffer. The
    // byte A0, a space in Latin-1, is kept; it can also be the last byte of a UTF-8 character.
    char buf[16];
    strcpy(buf, c.in);
    EXPECT_STREQ(trim_trailing_space(buf), c.out);
  }
  char path[] = "a\\b\\c";
  EXPECT_STREQ(replace_char(path, '\\', '/'), "a/b/c");
  char mixed[] = "KERNEL32.DLL";
  EXPECT_STREQ(lowercase_string(mixed), "kernel32.dll");
  EXPECT_EQ(trim_trailing_space(nullptr), nullptr);
  EXPECT_EQ(replace_char(nullptr, 'a', 'b'), nullptr);
}

TEST(support_text, byte_order)
{
  uint8_t src[16], dst[16];
  for ( int i = 0; i < 16; i++ )
    src[i] = uint8_t(i);
  size_t sizes[] = {1, 2, 4, 8, 16};
  for ( size_t size : sizes )
  {
    // The filler EE does not occur in src, so a byte written past the requested size shows up. At
    // size 16 there is no byte left in dst to check.
    memset(dst, 0xEE, sizeof(dst));
    swap_bytes(dst, src, size);
    for ( size_t i = 0; i < size; i++ )
      EXPECT_EQ(dst[i], src[size - 1 - i]) << size;
    if ( size < 16 )
    {
      EXPECT_EQ(dst[size], 0xEE);
    }
  }
  memset(dst, 0xEE, sizeof(dst));
  // A size of 3 is not one of the supported widths, and the first destination byte must keep its
  // filler. reverse_bytes below does take an odd length.
  swap_bytes(dst, src, 3);
  EXPECT_EQ(dst[0], 0xEE);
  EXPECT_EQ(swap64(0x0102030405060708ull), 0x0807060504030201ull);
  EXPECT_EQ(swap32(0x01020304u), 0x04030201u);
  EXPECT_EQ(swap16(0x0102), 0x0201);
  char odd[] = "abcde";
  EXPECT_STREQ(static_cast<char *>(reverse_bytes(odd, 5)), "edcba");
  uint8_t wide[16];
  memcpy(wide, src, 16);
  swap128(wide);
  EXPECT_EQ(wide[0], 15);
  EXPECT_EQ(wide[15], 0);
}

TEST(support_text, time_stamps)
{
  const char *old_tz = getenv("TZ");
  // Copied because a later setenv may invalidate the text that getenv returned. After this, old_tz
  // serves only to tell an unset variable from a set one.
  std::string saved = old_tz != nullptr ? old_tz : "";
  setenv("TZ", "UTC", 1);
  // Makes the C library read the changed variable; the expected strings below hold only in UTC.
  tzset();
  char buf[64];
  EXPECT_FALSE(format_ctime(buf, sizeof(buf), -1));
  EXPECT_STREQ(buf, "[wrong timestamp]\n");
  EXPECT_TRUE(format_ctime(buf, sizeof(buf), 0));
  EXPECT_STREQ(buf, "Thu Jan 01 00:00:00 1970\n");
  EXPECT_TRUE(format_ctime(buf, sizeof(buf), 1000000000));
  EXPECT_STREQ(buf, "Sun Sep 09 01:46:40 2001\n");
  EXPECT_TRUE(format_ctime(buf, sizeof(buf), 0x7FFFFFFF));
  EXPECT_STREQ(buf, "Tue Jan 19 03:14:07 2038\n");
  // Room for 11 bytes keeps ten characters and the terminator. The cut text still counts as
  // success.
  EXPECT_TRUE(format_ctime(buf, 11, 0));
  EXPECT_STREQ(buf, "Thu Jan 01");
  strcpy(buf, "untouched");
  // A negative time gives length 0 and leaves the buffer alone, whereas format_ctime writes a
  // message into it.
  EXPECT_EQ(format_local_time(buf, sizeof(buf), "%Y-%m-%d", -5), 0u);
  EXPECT_STREQ(buf, "untouched");
  EXPECT_EQ(format_local_time(buf, sizeof(buf), "%Y-%m-%d %H:%M", 86400 + 3600), 16u);
  EXPECT_STREQ(buf, "1970-01-02 01:00");
  // The high half holds seconds since 1970 and the low half a fraction below one million. The
  // lower bound of 1600000000 lies in September 2020, so the test needs a clock set later than
  // that.
  uint64_t t = get_timestamp();
  EXPECT_LT(t & 0xFFFFFFFF, 1000000u);
  EXPECT_GT(t >> 32, 1600000000u);
  // An unset variable is not the same as an empty one, so it is removed again rather than set to
  // an empty string.
  if ( old_tz != nullptr )
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}
