// The formatter's "%a" rewrite and truncation answers, and the hex-dump line shapes.
#include <gtest/gtest.h>
#include <string>
#include "support/support.hpp"
#include "support_capture.hpp"

// The returned text is compared, so it may lie in the scratch buffer or elsewhere. Each "%a" must
// come back as "%llX", and the first number in the conversion doubles whether it is a width or a
// precision: "%8a" gives 16, "%.8a" gives .16, but "%8.4a" gives 16.4.
TEST(support_format, converts_address_conversions)
{
  // Flags pass through unchanged, and so do other conversions with their widths, as in "%5lld". In
  // "%%a" the percent signs form a literal, so the letter after them is plain text and must not be
  // rewritten.
  struct {
    const char *in, *out;
  } cases[] = {
      {"plain", "plain"},   {"%a", "%llX"},        {"%8a", "%16llX"},          {"%08a", "%016llX"},
      {"%-4a", "%-8llX"},   {"%8.4a", "%16.4llX"}, {"%.8a", "%.16llX"},        {"%-a", "%-llX"},
      {"100%%", "100%%"},   {"%%a", "%%a"},        {"%s=%a;%d", "%s=%llX;%d"}, {"%5lld %a", "%5lld %llX"},
      {"%010a", "%020llX"},
  };
  for ( const auto &c : cases )
  {
    char scratch[256];
    EXPECT_STREQ(convert_format(c.in, scratch, sizeof(scratch)), c.out) << c.in;
  }
}

// The doubled width is checked here in printed output: "%5a" pads 1234 with six blanks to ten
// columns, and "%04a" pads it with zeros to eight digits. A value with more digits than the width
// is printed whole.
TEST(support_format, prints_addresses)
{
  struct {
    const char *fmt;
    uint64_t v;
    const char *out;
  } cases[] = {
      {"%5a", 0x1234, "      1234"},
      {"%04a", 0x1234, "00001234"},
      {"%010a", 0x1234, "00000000000000001234"},
      {"%a", 0xFFFFFFFFFFFFFFFFull, "FFFFFFFFFFFFFFFF"},
      {"%08a", 0xabcdef, "0000000000ABCDEF"},
  };
  for ( const auto &c : cases )
  {
    char buf[64];
    // The cast matters because the rewritten conversion takes an unsigned long long from the
    // variable arguments, while uint64_t may be a different type of the same size.
    format_bounded(buf, sizeof(buf), c.fmt, (unsigned long long)c.v);
    EXPECT_STREQ(buf, c.out) << c.fmt;
  }
}

// Unlike snprintf, a call with a real buffer answers the number of characters stored, not the
// length the full text would have. A null buffer of size 0 measures the full text instead, and a
// null buffer with a nonzero size answers 0.
TEST(support_format, truncation_answers)
{
  char buf[8];
  EXPECT_EQ(format_bounded(buf, 5, "%s", "abcdef"), 4u);
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(format_bounded(nullptr, 0, "%s", "abcdef"), 6u);
  EXPECT_EQ(format_bounded(nullptr, 5, "%s", "abcdef"), 0u);
  // Old text in the buffer makes the next check meaningful: with size 1 there is room only for the
  // terminator, and it must still be written.
  strcpy(buf, "xyz");
  EXPECT_EQ(format_bounded(buf, 1, "%s", "abcdef"), 0u);
  EXPECT_STREQ(buf, "");
  // Seven bytes hold the six characters and the terminator exactly. One byte less, in the next
  // call, drops the last character.
  EXPECT_EQ(format_bounded(buf, 7, "%s", "abcdef"), 6u);
  EXPECT_STREQ(buf, "abcdef");
  EXPECT_EQ(format_bounded(buf, 6, "%s", "abcdef"), 5u);
  EXPECT_STREQ(buf, "abcde");
  // the same answers from a format the C library prints
  EXPECT_EQ(format_bounded(nullptr, 0, "%.3f", 1.5), 5u);
  // "1.500" has five characters, so the size 5 given with a null buffer is refused just as it was
  // for the text conversion.
  EXPECT_EQ(format_bounded(nullptr, 5, "%.3f", 1.5), 0u);
  EXPECT_EQ(format_bounded(buf, 4, "%.3f", 1.5), 3u);
  EXPECT_STREQ(buf, "1.5");
  EXPECT_EQ(format_bounded(buf, 8, "%.3f", 1.5), 5u);
  EXPECT_STREQ(buf, "1.500");
  strcpy(buf, "xyz");
  EXPECT_EQ(format_bounded(buf, 1, "%.3f", 1.5), 0u);
  EXPECT_STREQ(buf, "");
}

TEST(support_format, null_format_is_internal_error)
{
  // The capture has to be in place before the call, since the message is printed before the
  // exception arrives and is read back after the catch.
  capture_stdout_t cap;
  char buf[8];
  const char *none = nullptr;
  try
  {
    format_bounded(buf, sizeof(buf), none);
    // Reached only if the call returns normally, which a null format must not allow.
    FAIL() << "no exit";
  }
  catch ( const exit_request_t &e )
  {
    // A fatal exit shows up in these tests as a thrown request carrying the process status, so the
    // test program itself keeps running.
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_EQ(cap.text(), "Error: Oops! internal error 539 occurred.\n");
}

// Scanning accepts the same "%a" for a hexadecimal address, where the C library would read a
// floating-point number. The value has ten hex digits, 40 bits, so a store of only 32 bits would
// fail the comparison.
TEST(support_format, scans_addresses)
{
  unsigned long long v = 0;
  EXPECT_EQ(scan_string("DEADBEEF12", "%a", &v), 1);
  EXPECT_EQ(v, 0xDEADBEEF12ull);
}

// A header built from the format and its arguments comes first, then one line for every 16 bytes.
// A short last line keeps three columns for each missing byte so that the text column stays
// aligned: 3 bytes leave 13 missing, or 39 extra blanks.
TEST(support_format, hex_dump_lines)
{
  struct {
    // The string carries its own length because one case holds a zero byte in the middle; that
    // case is built with an explicit count of 15.
    std::string data;
    const char *out;
  } cases[] = {
      {std::string("AB\n"), "T\n0000: 41 42 0A                                        \"AB.\"\n"},
      {std::string("0123456789abcdef"),
       "T\n0000: 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 \"0123456789abcdef\"\n"},
      {std::string("0123456789abcdefg"),
       "T\n0000: 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 \"0123456789abcdef\"\n"
       "0010: 67                                              \"g\"\n"},
      // the text column shows only printable ASCII: controls, DEL and high bytes are dots
      {std::string("\x01\x80\xFF\x00\t\r\x07\x0B\x0C\x1B\x7F~ \xC2\x9B", 15),
       "T\n0000: 01 80 FF 00 09 0D 07 0B 0C 1B 7F 7E 20 C2 9B    \"...........~ ..\"\n"},
      {std::string(), "T\n"},
  };
  for ( const auto &c : cases )
  {
    capture_stdout_t cap;
    show_hex(c.data.data(), c.data.size(), "%s\n", "T");
    EXPECT_EQ(cap.text(), c.out);
  }
  capture_stdout_t cap;
  // With null data the count of 3 must not cause a read: the header is still formatted, and a note
  // takes the place of the dump lines.
  show_hex(nullptr, 3, "x%d:", 1);
  EXPECT_EQ(cap.text(), "x1:vshow_hex(nullptr)\n");
}

TEST(support_format, hex_dump_of_a_stream)
{
  const char data[] = "0123456789";
  // The length 10 leaves out the terminator of the array, so the stream ends right after '9'.
  linput_t *li = linput_from_memory(data, 10);
  {
    capture_stdout_t cap;
    // Two bytes from position 8 are dumped, yet the line is labelled 0000: offsets count from the
    // start of the dump, not of the stream. The stream is left just after the last byte dumped.
    show_hex_file(li, 8, 2, "");
    EXPECT_EQ(cap.text(), "0000: 38 39                                           \"89\"\n");
    EXPECT_EQ(linput_tell(li), 10);
  }
  {
    capture_stdout_t cap;
    // Three bytes from position 8 would reach 11 in a stream of 10. The message names the count
    // asked for, and no partial dump line comes before it.
    EXPECT_THROW(show_hex_file(li, 8, 3, ""), exit_request_t);
    EXPECT_EQ(cap.text(), "Error: unexpected end of file (3 bytes at offset 0x8)\n");
  }
  linput_close(li);
}

// The formatter handles the integer and text conversions itself: every flag, width, precision
// and length combination must print what the C library prints, to a buffer and to a stream.
TEST(support_format, integer_and_text_conversions_match_the_c_library)
{
  // The list includes pairs where one rule overrides another: a precision cancels the 0 flag in
  // "%08.3d", "-" cancels it in "%-05d", and "%.0d" prints nothing for zero while "%#.0o" still
  // prints "0".
  const char *const int_formats[] = {
      "%d",      "%i",     "%5d",    "%-5d|",  "%05d",    "%+d",     "% d",    "%+05d",  "%.3d",   "%8.3d",
      "%-8.3d|", "%08.3d", "%.0d",   "%u",     "%x",      "%X",      "%o",     "%#x",    "%#X",    "%#o",
      "%#.0o",   "%#.0x",  "%#08x",  "%-#8X|", "%02X",    "%04X",    "%08X",   "%*d",    "%-*d|",  "%.*d",
      "%*.*X",   "%0*X",   "%hhd",   "%hhu",   "%hd",     "%hx",     "%%%d%%", "%-05d|", "%-08X|", "%012d",
      "%040X",   "%-40d|", "%4096d", "%4097d", "%.4096d", "%.4097d", "%hhx",
  };
  // All values fit an int, so the narrowing below loses nothing. For the shorter lengths they do
  // wrap: 255 printed with "%hhd" is -1, and 256 is 0.
  const long long values[] = {0, 1, -1, 7, 255, 256, -128, 65535, 0x7FFFFFFF, -2147483647LL - 1, 123456789};
  for ( const char *f : int_formats )
  {
    for ( long long v : values )
    {
      // Widths such as 4096 are far larger than these buffers, so both sides are cut to 127
      // characters and the cut is compared as well.
      char want[128], got[128];
      // The number of stars decides how many int arguments precede the value, and a wrong number
      // would be undefined behaviour. The double star is looked for first because it also contains
      // a single one.
      bool star2 = strstr(f, "*.*") != nullptr;
      bool star = !star2 && strchr(f, '*') != nullptr;
      int iv = int(v);
      if ( star2 )
      {
        snprintf(want, sizeof(want), f, 9, 4, iv);
        format_bounded(got, sizeof(got), f, 9, 4, iv);
      }
      else if ( star )
      {
        // A negative width from an argument means left-justified in 6 columns, and a negative
        // precision counts as none given, so negative values exercise both rules.
        snprintf(want, sizeof(want), f, iv < 0 ? -6 : 6, iv);
        format_bounded(got, sizeof(got), f, iv < 0 ? -6 : 6, iv);
      }
      else
      {
        snprintf(want, sizeof(want), f, iv);
        format_bounded(got, sizeof(got), f, iv);
      }
      EXPECT_STREQ(got, want) << f << " " << v;
    }
  }
  const char *const long_formats[] = {"%ld",      "%lu", "%lx", "%lld", "%llu", "%llX", "%016llX", "%#llx",
                                      "%-20lld|", "%zu", "%zd", "%jd",  "%ju",  "%td",  "%.12llx"};
  // The smallest 64-bit value is written as a subtraction because its magnitude does not fit a
  // signed literal. Its negation overflows, which makes it the hard case for signed printing.
  const long long lvalues[] = {0, -1, 1LL << 40, -(1LL << 62), 0x7FFFFFFFFFFFFFFFLL, (-0x7FFFFFFFFFFFFFFFLL) - 1};
  for ( const char *f : long_formats )
  {
    for ( long long v : lvalues )
    {
      char want[128], got[128];
      snprintf(want, sizeof(want), f, v);
      format_bounded(got, sizeof(got), f, v);
      EXPECT_STREQ(got, want) << f << " " << v;
    }
  }
  // With glibc a null text prints as "(null)" only if the precision has room for all six
  // characters, otherwise as nothing. The precisions 5 and 7 lie on either side of that limit.
  const char *const text_formats[] = {"%s", "[%10s]", "[%-10s]", "[%.2s]", "[%8.3s]", "[%-15s]: ", "[%*s]",
                                      "%c", "[%3c]",  "[%-3c]",  "[%.0s]", "[%.5s]",  "[%.7s]"};
  const char *const texts[] = {"", "a", "abcdef", "a long text beyond fifteen", nullptr};
  for ( const char *f : text_formats )
  {
    for ( const char *t : texts )
    {
      char want[128], got[128];
      // Character conversions take an int where the others take a pointer, so they must be picked
      // out before any text is passed.
      if ( f[1] == 'c' || strstr(f, "c]") != nullptr )
      {
        int ch = t != nullptr && *t != '\0' ? *t : 'Z';
        snprintf(want, sizeof(want), f, ch);
        format_bounded(got, sizeof(got), f, ch);
      }
      else if ( strchr(f, '*') != nullptr )
      {
        // The negative width left-justifies in 7 columns, so "a" gives "[a      ]".
        snprintf(want, sizeof(want), f, -7, t);
        format_bounded(got, sizeof(got), f, -7, t);
      }
      else
      {
        snprintf(want, sizeof(want), f, t);
        format_bounded(got, sizeof(got), f, t);
      }
      EXPECT_STREQ(got, want) << f;
    }
  }
  // mixed, cut short, measured, and to a stream
  const char *mixed = "%04X: %02X: %-7s %-16s 0x%08llX  %s|%c%%\n";
  char want[256], got[256];
  int wn = snprintf(want, sizeof(want), mixed, 0x1F, 0x90, "__DATA", "__la_symbol_ptr", 0x100004000ULL, "pointer", 'q');
  EXPECT_EQ(format_bounded(nullptr, 0, mixed, 0x1F, 0x90, "__DATA", "__la_symbol_ptr", 0x100004000ULL, "pointer", 'q'),
            size_t(wn));
  // The cuts fall in different pieces: size 2 keeps one padding zero of the first number, 10 ends
  // just after the second colon, and 30 stops inside the 16-column name. The last size holds
  // everything.
  for ( size_t cut : {size_t(2), size_t(10), size_t(30), sizeof(got)} )
  {
    snprintf(want, cut, mixed, 0x1F, 0x90, "__DATA", "__la_symbol_ptr", 0x100004000ULL, "pointer", 'q');
    format_bounded(got, cut, mixed, 0x1F, 0x90, "__DATA", "__la_symbol_ptr", 0x100004000ULL, "pointer", 'q');
    EXPECT_STREQ(got, want) << cut;
  }
  // a format built in a buffer may change at the same address: each use reads it afresh
  char built[16];
  strcpy(built, "%d|");
  format_bounded(got, sizeof(got), built, 5);
  EXPECT_STREQ(got, "5|");
  // The conversion changes from an integer to a text. A parse remembered by address would still
  // fetch an int here and misread the pointer.
  strcpy(built, "[%s]");
  format_bounded(got, sizeof(got), built, "x");
  EXPECT_STREQ(got, "[x]");
  capture_stdout_t cap;
  std::string big(10000, 'x');
  // The answer counts the whole output, not a buffer's worth: 10000 letters plus the 12 characters
  // of "=-42;ab   |" and its line feed.
  EXPECT_EQ(print_stdout("%s=%d;%-5s|\n", big.c_str(), -42, "ab"), int(big.size()) + 12);
  print_stdout("%5.1f %a\n", 2.5, 0x10ULL); // the C library's own road
  EXPECT_EQ(cap.text(), big + "=-42;ab   |\n" + "  2.5 10\n");
}

// The hand-built line pieces must give what the conversions they replace give.
TEST(support_format, line_pieces_match_the_conversions)
{
  // Width is a minimum, so 0xABC in 2 columns stays "ABC" and in 8 becomes "00000ABC". Zero with
  // width 0 still prints one digit, and width 70 exceeds the digits of a 64-bit value. The two
  // values with the top bit set turn negative in the signed checks.
  struct {
    uint64_t v;
    int width;
  } numbers[] = {
      {0, 0},
      {0, 8},
      {0xABC, 2},
      {0xABC, 8},
      {~uint64_t(0), 16},
      {~uint64_t(0), 0},
      {1, 70},
      {0x8000000000000000ull, 4},
      {12345, 3},
      {uint64_t(-42), 5},
  };
  for ( const auto &c : numbers )
  {
    char want[128];
    line_t got;
    format_bounded(want, sizeof(want), "%0*llX", c.width, (unsigned long long)c.v);
    // The last argument selects capital digits; left out, as in the later call, it gives small
    // ones.
    append_hex(got, c.v, c.width, true);
    EXPECT_EQ(std::string(got.data(), got.size()), want) << c.v << " " << c.width;
    std::string text; // the same conversion into a std::string
    append_hex(text, c.v, c.width, true);
    EXPECT_EQ(text, want) << c.v << " " << c.width;
    // The append functions add to what is there, so the line must be emptied before each new
    // comparison.
    got.clear();
    format_bounded(want, sizeof(want), "%0*llx", c.width, (unsigned long long)c.v);
    append_hex(got, c.v, c.width);
    EXPECT_EQ(std::string(got.data(), got.size()), want) << c.v << " " << c.width;
    got.clear();
    format_bounded(want, sizeof(want), "%llu", (unsigned long long)c.v);
    append_dec(got, c.v);
    EXPECT_EQ(std::string(got.data(), got.size()), want) << c.v;
    got.clear();
    format_bounded(want, sizeof(want), "%*lld", c.width, (long long)c.v);
    append_signed_width(got, int64_t(c.v), c.width);
    EXPECT_EQ(std::string(got.data(), got.size()), want) << c.v << " " << c.width;
    got.clear();
    format_bounded(want, sizeof(want), "%+lld", (long long)c.v);
    // Here the flag asks for a sign on non-negative numbers too: 0 becomes "+0".
    append_signed(got, int64_t(c.v), true);
    EXPECT_EQ(std::string(got.data(), got.size()), want) << c.v;
  }
  struct {
    const char *text;
    int width;
  } texts[] = {{"", 0}, {"", 4}, {"abc", 2}, {"abc", 3}, {"abc", 9}, {"R_X86_64_GOTPCRELX_LONGER_NAME", 21}};
  for ( const auto &c : texts )
  {
    char want[128];
    line_t got;
    format_bounded(want, sizeof(want), "%-*s", c.width, c.text);
    // With false the width only pads and a longer text stays whole; with true, below, it also
    // cuts, so "abc" in 2 columns becomes "ab".
    append_text_left(got, c.text, c.width, false);
    EXPECT_EQ(std::string(got.data(), got.size()), want) << c.text << " " << c.width;
    got.clear();
    format_bounded(want, sizeof(want), "%-*.*s", c.width, c.width, c.text);
    append_text_left(got, c.text, c.width, true);
    EXPECT_EQ(std::string(got.data(), got.size()), want) << c.text << " " << c.width;
  }
  // past the fixed buffer the line moves to the heap whole, and keeps growing from there
  line_t grown;
  std::string want;
  // Each turn adds five characters to both sides, 3500 in the end. Comparing the whole text
  // afterwards shows that the pieces written before the move survived it.
  for ( int i = 0; i < 700; i++ )
  {
    append_hex(grown, uint64_t(i), 4, true);
    grown += ' ';
    char piece[16];
    format_bounded(piece, sizeof(piece), "%04X ", i);
    want += piece;
  }
  EXPECT_EQ(std::string(grown.data(), grown.size()), want);
}
