// Text from files made safe for a terminal, and the last filter on the output streams.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "support/printable.hpp"

TEST(support_printable, escapes_controls_and_keeps_utf8)
{
  struct {
    std::string in;
    const char *out;
  } cases[] = {
      {"plain_name", "plain_name"},
      {"a\x1b[2Jb", "a^[[2Jb"},               // an ESC sequence
      {"M\x1b]0;title\x07", "M^[]0;title^G"}, // a title change ended by BEL
      {std::string("a\0b", 3), "a^@b"},       // NUL inside a counted text
      {"t\tl\nr\r", "t^Il^Jr^M"},             // tab, line feed, carriage return
      {"del\x7f", "del^?"},                   // DEL
      {"c1\xc2\x9b"
       "x\xc2\x85",
       "c1M-^[xM-^E"},                                          // C1 controls as UTF-8
      {"raw\x9b\x80", "rawM-^[M-^@"},                           // C1 controls as raw bytes
      {"\xe4\xb8\xad\xe6\x96\x87", "\xe4\xb8\xad\xe6\x96\x87"}, // CJK stays as it is
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},               // Latin letters in UTF-8
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},                 // four-byte UTF-8
      {"bad\xff\xfe", "badM-^?M-~"},                            // bytes that are never UTF-8
      {"cut\xe4\xb8", "cutM-dM-8"},                             // a sequence cut short
      {"over\xc0\xaf", "overM-@M-/"},                           // an overlong encoding
      {"sur\xed\xa0\x80", "surM-mM- M-^@"},                     // a UTF-16 surrogate
      {"", ""},
  };
  for ( const auto &c : cases )
  {
    std::string got;
    append_printable(got, c.in.data(), c.in.size());
    EXPECT_EQ(got, c.out) << c.in;
    EXPECT_EQ(is_printable_text(c.in.data(), c.in.size()), c.in == c.out) << c.in;
    EXPECT_STREQ(printable(c.in.data(), c.in.size()).c_str(), c.out);
    if ( c.in.find('\0') == std::string::npos )
    {
      EXPECT_STREQ(printable(c.in.c_str()).c_str(), c.out);
    }
    // a bounded copy is cut, NUL-terminated and tells the whole length
    char small[5];
    EXPECT_EQ(escape_text(small, sizeof(small), c.in.data(), c.in.size()), strlen(c.out));
    EXPECT_EQ(std::string(small), std::string(c.out).substr(0, 4));
  }
  // a text that needs no escape is not copied
  const char *name = "printf";
  EXPECT_EQ(printable(name).c_str(), name);
}

TEST(support_printable, hex_column)
{
  std::string got;
  for ( int b : {0x00, 0x09, 0x1f, 0x20, 0x41, 0x7e, 0x7f, 0x80, 0x9b, 0xc2, 0xff} )
    got += hex_column_char(uint8_t(b));
  EXPECT_EQ(got, "... A~.....");
}

TEST(support_printable, output_filter)
{
  struct {
    std::string in;
    const char *out;
    size_t replaced;
  } cases[] = {
      {"line\tone\n", "line\tone\n", 0},                                  // the program's own tabs and line feeds
      {"a\x1b[2Jb\r\x07\x7f", "a?[2Jb???", 4},                            // C0 controls and DEL
      {"x\xc2\x9by\xc2\xa9z", "x??y\xc2\xa9z", 2},                        // a C1 control in UTF-8; U+00A9 stays
      {"\xe4\xb8\xad \x9b", "\xe4\xb8\xad \x9b", 0},                      // other high bytes pass
      {std::string(40, 'a') + "\x1b" + std::string(40, 'b'), nullptr, 1}, // past the 16-byte steps
  };
  for ( const auto &c : cases )
  {
    std::string s = c.in;
    bool after_c2 = false;
    EXPECT_EQ(filter_terminal_bytes(s.data(), s.size(), after_c2), c.replaced) << c.in;
    if ( c.out != nullptr )
      EXPECT_EQ(s, c.out);
    else
      EXPECT_EQ(s, std::string(40, 'a') + "?" + std::string(40, 'b'));
    EXPECT_FALSE(after_c2);
  }
  // long plain runs pass in whole blocks: a control at any place of a long text is still found,
  // and plain text with tabs, line feeds and UTF-8 among it stays as it is
  std::string plain;
  for ( int i = 0; i < 100; i++ )
    plain += "row\t\xe4\xb8\xad 0123456789abcdef\n";
  for ( size_t at = 0; at < plain.size(); at += 37 )
  {
    for ( const char *bad : {"\x1b", "\x7f", "\xc2\x85"} )
    {
      std::string s = plain.substr(0, at) + bad + plain.substr(at);
      std::string want = plain.substr(0, at) + std::string(strlen(bad), '?') + plain.substr(at);
      bool after = false;
      EXPECT_EQ(filter_terminal_bytes(s.data(), s.size(), after), strlen(bad)) << at;
      EXPECT_EQ(s, want) << at;
    }
  }
  std::string s = plain;
  bool after = false;
  EXPECT_EQ(filter_terminal_bytes(s.data(), s.size(), after), 0u);
  EXPECT_EQ(s, plain);
  // a UTF-8 lead byte at the end of one chunk is judged with the first byte of the next
  std::string a = "ab\xc2", b = "\x9b"
                                "c";
  bool after_c2 = false;
  filter_terminal_bytes(a.data(), a.size(), after_c2);
  EXPECT_TRUE(after_c2);
  filter_terminal_bytes(b.data(), b.size(), after_c2);
  EXPECT_EQ(b, "?c");
  EXPECT_FALSE(after_c2);
}
