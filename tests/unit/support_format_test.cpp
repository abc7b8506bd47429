// The formatter's "%a" rewrite and truncation answers, and the hex-dump line shapes.
#include <gtest/gtest.h>
#include <string>
#include "support/support.hpp"
#include "support_capture.hpp"

TEST(support_format, converts_address_conversions)
{
  struct { const char *in, *out; } cases[] = {
    { "plain", "plain" },
    { "%a", "%llX" },
    { "%8a", "%16llX" },
    { "%08a", "%016llX" },
    { "%-4a", "%-8llX" },
    { "%8.4a", "%16.4llX" },
    { "%.8a", "%.16llX" },
    { "%-a", "%-llX" },
    { "100%%", "100%%" },
    { "%%a", "%%a" },
    { "%s=%a;%d", "%s=%llX;%d" },
    { "%5lld %a", "%5lld %llX" },
    { "%010a", "%020llX" },
  };
  for ( const auto &c : cases )
  {
    char scratch[256];
    EXPECT_STREQ(convert_format(c.in, scratch, sizeof(scratch)), c.out) << c.in;
  }
}

TEST(support_format, prints_addresses)
{
  struct { const char *fmt; uint64_t v; const char *out; } cases[] = {
    { "%5a", 0x1234, "      1234" },
    { "%04a", 0x1234, "00001234" },
    { "%010a", 0x1234, "00000000000000001234" },
    { "%a", 0xFFFFFFFFFFFFFFFFull, "FFFFFFFFFFFFFFFF" },
    { "%08a", 0xabcdef, "0000000000ABCDEF" },
  };
  for ( const auto &c : cases )
  {
    char buf[64];
    format_bounded(buf, sizeof(buf), c.fmt, (unsigned long long)c.v);
    EXPECT_STREQ(buf, c.out) << c.fmt;
  }
}

TEST(support_format, truncation_answers)
{
  char buf[8];
  EXPECT_EQ(format_bounded(buf, 5, "%s", "abcdef"), 4u);
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(format_bounded(nullptr, 0, "%s", "abcdef"), 6u);
  EXPECT_EQ(format_bounded(nullptr, 5, "%s", "abcdef"), 0u);
  strcpy(buf, "xyz");
  EXPECT_EQ(format_bounded(buf, 1, "%s", "abcdef"), 0u);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(format_bounded(buf, 7, "%s", "abcdef"), 6u);
  EXPECT_STREQ(buf, "abcdef");
  EXPECT_EQ(format_bounded(buf, 6, "%s", "abcdef"), 5u);
  EXPECT_STREQ(buf, "abcde");
}

TEST(support_format, null_format_is_internal_error)
{
  capture_stdout_t cap;
  char buf[8];
  const char *none = nullptr;
  try
  {
    format_bounded(buf, sizeof(buf), none);
    FAIL() << "no exit";
  }
  catch ( const exit_request_t &e )
  {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_EQ(cap.text(), "Error: Oops! internal error 539 occurred.\n");
}

TEST(support_format, scans_addresses)
{
  unsigned long long v = 0;
  EXPECT_EQ(scan_string("DEADBEEF12", "%a", &v), 1);
  EXPECT_EQ(v, 0xDEADBEEF12ull);
}

TEST(support_format, hex_dump_lines)
{
  struct { std::string data; const char *out; } cases[] = {
    { std::string("AB\n"), "T\n0000: 41 42 0A                                        \"AB.\"\n" },
    { std::string("0123456789abcdef"), "T\n0000: 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 \"0123456789abcdef\"\n" },
    { std::string("0123456789abcdefg"),
      "T\n0000: 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 \"0123456789abcdef\"\n"
      "0010: 67                                              \"g\"\n" },
    { std::string("\x01\x80\xFF\x00\t\r\x07\x0B\x0C", 9),
      "T\n0000: 01 80 FF 00 09 0D 07 0B 0C" "                      " "\"\x01\x80.......\"\n" },
    { std::string(), "T\n" },
  };
  for ( const auto &c : cases )
  {
    capture_stdout_t cap;
    show_hex(c.data.data(), c.data.size(), "%s\n", "T");
    EXPECT_EQ(cap.text(), c.out);
  }
  capture_stdout_t cap;
  show_hex(nullptr, 3, "x%d:", 1);
  EXPECT_EQ(cap.text(), "x1:vshow_hex(nullptr)\n");
}

TEST(support_format, hex_dump_of_a_stream)
{
  const char data[] = "0123456789";
  linput_t *li = linput_from_memory(data, 10);
  {
    capture_stdout_t cap;
    show_hex_file(li, 8, 2, "");
    EXPECT_EQ(cap.text(), "0000: 38 39                                           \"89\"\n");
    EXPECT_EQ(linput_tell(li), 10);
  }
  {
    capture_stdout_t cap;
    EXPECT_THROW(show_hex_file(li, 8, 3, ""), exit_request_t);
    EXPECT_EQ(cap.text(), "Error: show_hex_file: read past end\n");
  }
  linput_close(li);
}
