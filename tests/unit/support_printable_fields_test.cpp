// File text in long names, fixed-size fields and hand-built rows, escaped the one way.
#include <gtest/gtest.h>
#include <string>
#include "support/fixed_text.hpp"
#include "support/line_text.hpp"
#include "support/printable.hpp"

// Long names are checked 16 bytes at a time: a byte that needs escaping is found at any position.
TEST(support_printable_fields, long_names_at_every_position)
{
  struct {
    std::string byte;
    const char *shown;
  } cases[] = {
      {"\x1b", "^["},       {"\x07", "^G"},   {"\t", "^I"},
      {"\n", "^J"},         {"\x7f", "^?"},   {"\x9b", "M-^["},
      {"\xc2\x9b", "M-^["}, {"\xff", "M-^?"}, {"\xe4\xb8\xad", "\xe4\xb8\xad"},
  };
  const std::string clean(40, 'x');
  EXPECT_TRUE(is_printable_text(clean.data(), clean.size()));
  for ( const auto &c : cases )
  {
    for ( size_t at = 0; at <= clean.size(); at++ )
    {
      std::string in = clean.substr(0, at) + c.byte + clean.substr(at);
      std::string want = clean.substr(0, at) + c.shown + clean.substr(at);
      EXPECT_EQ(is_printable_text(in.data(), in.size()), in == want) << at << " " << c.shown;
      EXPECT_STREQ(printable(in).c_str(), want.c_str()) << at;
    }
  }
}

// A fixed-size field shows what "%.*s" would show of it, escaped.
TEST(support_printable_fields, fixed_fields)
{
  struct {
    std::string field;
    size_t size;
    const char *shown;
  } cases[] = {
      {std::string("__TEXT\0\0\0\0\0\0\0\0\0\0", 16), 16, "__TEXT"},
      {"sixteen_bytes_xx", 16, "sixteen_bytes_xx"},
      {std::string("_\x1b[1m\0junk", 10), 10, "_^[[1m"},
      {"ab\x07"
       "cdef",
       4, "ab^Gc"},
      {"", 8, ""},
  };
  for ( const auto &c : cases )
    EXPECT_STREQ(printable_field(c.field.data(), c.size).c_str(), c.shown) << c.shown;
}

// Rows built by hand take file text through append_text: clean text as it is, the rest escaped.
TEST(support_printable_fields, line_append_text)
{
  struct {
    std::string name;
    const char *row;
  } cases[] = {
      {"_ZN4llvm3foo", "  1 _ZN4llvm3foo\n"},
      {"a\x1b[2Jb", "  1 a^[[2Jb\n"},
      {"\xe4\xb8\xad", "  1 \xe4\xb8\xad\n"},
      {std::string(600, 'n') + "\x07", nullptr},
  };
  for ( const auto &c : cases )
  {
    line_t line;
    line += "  1 ";
    line.append_text(c.name.c_str());
    line += '\n';
    std::string want = c.row != nullptr ? c.row : "  1 " + std::string(600, 'n') + "^G\n";
    EXPECT_EQ(std::string(line.data(), line.size()), want);
  }
}
