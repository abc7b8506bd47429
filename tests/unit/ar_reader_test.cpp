// AR libraries: name rules, header numbers, the member walk, -x2 names and the -u rewrite.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "driver/handler.hpp"
#include "formats/misc/archive/ar.hpp"
#include "ar_test_archive.hpp"

namespace {

using ar_test::field;
using ar_test::member;

// One call of the visitor. The offset is that of the member's data, not of its header, so the
// first plain member is at 8 + 60 = 68. Comparing whole records lets a test check the order, the
// count and the contents of a walk at once.
struct seen_t {
  uint64_t offset;
  uint64_t size;
  std::string name;
  bool operator==(const seen_t &o) const { return offset == o.offset && size == o.size && name == o.name; }
};

// Keeps what the walk reports and can end it early: the visit numbered stop_after answers 42, and
// the others answer 0, which lets the walk go on. The default of -1 never equals a count, so it
// stops nothing.
struct recorder_t : ar_member_visitor_t {
  std::vector<seen_t> seen;
  int stop_after = -1;
  // Passed on to the walk, which asks whether a member cut off by the end of the file should be
  // visited too.
  bool sees_cut = false;
  bool sees_cut_members() const override { return sees_cut; }
  int visit(uint64_t offset, const ar_member_header_t &, uint64_t size, const char *name) override
  {
    seen.push_back({offset, size, name});
    return int(seen.size()) == stop_after ? 42 : 0;
  }
};

int walk(const std::string &archive, recorder_t &rec, ar_walk_cut_t *cut = nullptr)
{
  linput_t *li = linput_from_memory(archive.data(), archive.size());
  EXPECT_NE(li, nullptr);
  // The walk starts at the current position, so the eight bytes of magic are stepped over first.
  linput_seek(li, 8, SEEK_SET);
  int rc = ar_walk_members(li, rec, -1, 0, cut);
  linput_close(li);
  return rc;
}

// One closing slash is dropped, so "//" leaves "/". A line break or NUL ends the name, and
// trailing blanks and tabs go. The size includes the terminating NUL: 5 keeps four characters of a
// longer name.
TEST(ArReader, CopyMemberName)
{
  struct {
    const char *field;
    size_t size;
    const char *want;
  } cases[] = {
      {"foo.o/          ", 17, "foo.o"}, {"/               ", 17, ""},
      {"//              ", 17, "/"},     {"a.o\nbbbbbbbbbbbb", 17, "a.o"},
      {"x//             ", 17, "x/"},    {"name  \t        ", 17, "name"},
      {"#1/20           ", 17, "#1/20"}, {"abcdefghijklmnop", 17, "abcdefghijklmnop"},
      {"abcdefghijklmnop", 5, "abcd"},   {"ab/ \0zzzzzzzzzzz", 17, "ab"},
  };
  for ( const auto &c : cases )
  {
    char out[64];
    // The name field is bounded by its end pointer because a full 16-character name has no
    // terminator inside the field.
    copy_member_name(c.field, c.field + 16, out, c.size);
    EXPECT_STREQ(out, c.want) << c.field;
  }
}

// Leading blanks are skipped, and a field without leading digits gives 0. The width is a hard
// limit, so "12345" with width 3 gives 123. A number too big for the type stops at INT64_MAX, and
// a minus sign is kept for the caller to judge.
TEST(ArReader, FieldNumbers)
{
  struct {
    const char *text;
    size_t width;
    int radix;
    int64_t want;
  } cases[] = {
      {"1234      ", 10, 10, 1234},
      {"-1          ", 12, 10, -1},
      {"100644  ", 8, 8, 0100644},
      {"644     ", 8, 8, 0644},
      {"zz12      ", 10, 10, 0},
      {"          ", 10, 10, 0},
      {"   42     ", 10, 10, 42},
      {"12345678901234567890123", 23, 10, INT64_MAX},
      {"9999999999", 10, 10, 9999999999LL},
      {"12345", 3, 10, 123},
  };
  for ( const auto &c : cases )
    EXPECT_EQ(ar_field_number(c.text, c.width, c.radix), c.want) << c.text;
}

TEST(ArReader, WalkNamesOffsetsAndSizes)
{
  // The first entry takes 27 bytes with its "/\n", so "/27" names the second one. The table is 47
  // bytes long, which makes "/47" the first offset out of range.
  const std::string table = "a_very_long_member_name.o/\nsecond_long_name.o/\n";
  // Data of odd length is padded: three bytes at 68 put the next header at 72 and its data at 132.
  // A bsd name lies in front of the data, so "#1/20" moves the offset to 88 and leaves 4 of the 24
  // bytes as size. Symbol and name tables are not visited. A size that is negative or smaller than
  // the bsd name is a bad archive, while one reaching past the end is a truncated one.
  struct {
    const char *what;
    std::string archive;
    int rc;
    std::vector<seen_t> want;
  } cases[] = {
      {"empty", "!<arch>\n", ar_walk_end, {}},
      {"plain and odd sized",
       "!<arch>\n" + member("a.o/", "abc") + member("b.o/", "wxyz"),
       ar_walk_end,
       {{68, 3, "a.o"}, {68 + 4 + 60, 4, "b.o"}}},
      {"symbol table and long names",
       "!<arch>\n" + member("/", "SYMS") + member("//", table) + member("/0", "xy") + member("/27", "z"),
       ar_walk_end,
       {{240, 2, "a_very_long_member_name.o"}, {302, 1, "second_long_name.o"}}},
      {"long-name offsets out of range and digits with more",
       "!<arch>\n" + member("//", table) + member("/47", "a") + member("/9999", "b") + member("/-3", "c") +
           member("/12x", "d") + member("/SYM64/", "e"),
       ar_walk_end,
       {{176, 1, "?"}, {238, 1, "?"}, {300, 1, "?"}, {362, 1, "x"}, {424, 1, "SYM64"}}},
      {"long name before any table", "!<arch>\n" + member("/5", "q"), ar_walk_end, {{68, 1, "/5"}}},
      {"bsd name in front of the data",
       "!<arch>\n" + member("#1/20", std::string("twenty_byte_name.o\0\0", 20) + "DATA"),
       ar_walk_end,
       {{68 + 20, 4, "twenty_byte_name.o"}}},
      {"bsd symbol table skipped",
       "!<arch>\n" + member("#1/12", std::string("__.SYMDEF\0\0\0", 12) + "ss") + member("c.o/", "cc"),
       ar_walk_end,
       {{8 + 74 + 60, 2, "c.o"}}},
      {"bsd name longer than the member", "!<arch>\n" + member("#1/99", "abc"), ar_walk_bad_archive, {}},
      {"negative size", "!<arch>\n" + member("n.o/", "abcd", "-60"), ar_walk_bad_archive, {}},
      {"bad terminator", "!<arch>\n" + member("a.o/", "ab").substr(0, 58) + "XXab", ar_walk_bad_archive, {}},
      {"truncated header", "!<arch>\n" + member("a.o/", "ab").substr(0, 30), ar_walk_truncated, {}},
      {"size past the end", "!<arch>\n" + member("a.o/", "ab", "99999"), ar_walk_truncated, {}},
      {"long-name table past the end", "!<arch>\n" + member("//", "ab", "99999"), ar_walk_truncated, {}},
  };
  for ( const auto &c : cases )
  {
    recorder_t rec;
    EXPECT_EQ(walk(c.archive, rec), c.rc) << c.what;
    EXPECT_EQ(rec.seen, c.want) << c.what;
  }
}

// A library that ends inside a member: the walk names the member and says where it is cut,
// after the members before it; only a visitor that asks for it sees the cut member itself.
TEST(ArReader, WalkNamesTheCutMember)
{
  const std::string table = "a_very_long_member_name.o/\n";
  // The cut holds the name, header offset, data offset, declared size, bytes present and whether
  // the header itself is cut. The bytes present include padding, so the 27-byte table counts 28.
  // They also include a bsd name, unlike what a visitor gets: 8 + 1 + 1 padding gives 10. If the
  // bsd name itself is incomplete, the raw "#1/8" stands. A cut header has no name, data offset or
  // size, just the 59 bytes found.
  struct {
    const char *what;
    std::string archive;
    bool sees_cut;
    std::vector<seen_t> want;
    ar_walk_cut_t cut;
  } cases[] = {
      {"symbol table", "!<arch>\n" + member("/", "SYMS", "400"), true, {}, {"/", 8, 68, 400, 4, false}},
      {"long-name table", "!<arch>\n" + member("//", table, "900"), false, {}, {"//", 8, 68, 900, 28, false}},
      {"second member, long name",
       "!<arch>\n" + member("//", table) + member("a.o/", "ab") + member("/0", "xyz", "70"),
       false,
       {{156, 2, "a.o"}},
       {"a_very_long_member_name.o", 158, 218, 70, 4, false}},
      {"listed before the walk ends",
       "!<arch>\n" + member("a.o/", "ab") + member("b.o/", "xyz", "70"),
       true,
       {{68, 2, "a.o"}, {130, 70, "b.o"}},
       {"b.o", 70, 130, 70, 4, false}},
      {"bsd name kept",
       "!<arch>\n" + member("#1/8", std::string("bsd.o\0\0\0", 8) + "d", "50"),
       false,
       {},
       {"bsd.o", 8, 68, 50, 10, false}},
      {"bsd name cut", "!<arch>\n" + member("#1/8", "bs", "50"), false, {}, {"#1/8", 8, 68, 50, 2, false}},
      {"header cut",
       "!<arch>\n" + member("a.o/", "ab") + member("b.o/", "c").substr(0, 59),
       false,
       {{68, 2, "a.o"}},
       {"", 70, 0, 0, 59, true}},
  };
  for ( const auto &c : cases )
  {
    recorder_t rec;
    // Tables stay hidden even when this is true, as the symbol table case shows with its empty
    // list.
    rec.sees_cut = c.sees_cut;
    ar_walk_cut_t cut;
    EXPECT_EQ(walk(c.archive, rec, &cut), ar_walk_truncated) << c.what;
    EXPECT_EQ(rec.seen, c.want) << c.what;
    EXPECT_STREQ(cut.member, c.cut.member) << c.what;
    EXPECT_EQ(cut.header, c.cut.header) << c.what;
    EXPECT_EQ(cut.data, c.cut.data) << c.what;
    EXPECT_EQ(cut.size, c.cut.size) << c.what;
    EXPECT_EQ(cut.available, c.cut.available) << c.what;
    EXPECT_EQ(cut.header_cut, c.cut.header_cut) << c.what;
  }
}

// A nonzero answer from the visitor ends the walk and becomes its result, so the second member
// must not be recorded.
TEST(ArReader, WalkStopsOnVisitorResult)
{
  recorder_t rec;
  rec.stop_after = 1;
  EXPECT_EQ(walk("!<arch>\n" + member("a.o/", "ab") + member("b.o/", "cd"), rec), 42);
  EXPECT_EQ(rec.seen.size(), 1u);
}

// The two AIX magics count only when allowed, and the thin one is refused even then. All eight
// bytes are needed, so a magic without its line break fails. The last case shows that the test
// looks at the given position, not at the start of the stream.
TEST(ArReader, MagicTest)
{
  struct {
    std::string bytes;
    int64_t pos;
    bool allow_aix;
    bool want;
  } cases[] = {
      {"!<arch>\n", 0, false, true},  {"!<bout>\n", 0, false, true}, {"!<elf_>\n", 0, false, true},
      {"<bigaf>\n", 0, false, false}, {"<bigaf>\n", 0, true, true},  {"<aiaff>\n", 0, true, true},
      {"!<thin>\n", 0, true, false},  {"!<arch>", 0, true, false},   {"xx!<arch>\n", 2, false, true},
  };
  for ( const auto &c : cases )
  {
    linput_t *li = linput_from_memory(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(is_ar_archive(li, c.pos, c.allow_aix), c.want) << c.bytes;
    linput_close(li);
  }
}

// Mode 1 uses the offset as eight hex digits whatever the name is, so 0x1234 gives 00001234.mod.
// Mode 2 keeps what follows the last slash or backslash, and falls back to the offset if that is
// empty, "." or "..", or if there is no name. No result can therefore lead out of the directory.
TEST(ArReader, ExtractNames)
{
  struct {
    const char *name;
    int mode;
    const char *want;
  } cases[] = {
      {"dir/file.o", 2, "file.o"},     {"dir/file.o", 1, "00001234.mod"}, {"../../etc/passwd", 2, "passwd"},
      {"..\\evil.dll", 2, "evil.dll"}, {".", 2, "00001234.mod"},          {"..", 2, "00001234.mod"},
      {"sub/..", 2, "00001234.mod"},   {"", 2, "00001234.mod"},           {"a/b/", 2, "00001234.mod"},
      {nullptr, 2, "00001234.mod"},
  };
  for ( const auto &c : cases )
  {
    char out[64];
    make_extract_name(out, sizeof(out), 0x1234, c.name, c.mode);
    EXPECT_STREQ(out, c.want) << (c.name ? c.name : "(none)");
  }
}

// A short import member: header, then symbol and DLL names.
std::string short_import(uint16_t type_word, const std::string &symbol, uint32_t size_of_data = 0)
{
  // Both names carry their NUL, so "func" gives 5 + 6 = 11 bytes.
  std::string names = symbol + '\0' + "x.dll" + '\0';
  // Zero stands for the true length of the names; another value lets a test declare a wrong one.
  if ( size_of_data == 0 )
    size_of_data = uint32_t(names.size());
  std::string h(20, '\0');
  h[2] = char(0xFF);
  h[3] = char(0xFF);
  h[6] = char(0x4C);
  h[7] = char(0x01);
  memcpy(&h[12], &size_of_data, 4);
  // The type word is stored low byte first at offsets 18 and 19, the last two of the 20-byte
  // header.
  h[18] = char(type_word & 0xFF);
  h[19] = char(type_word >> 8);
  return h + names;
}

// Type words 4 and 8 both become 12, and 12 stays as it is. Imports by ordinal, data imports,
// words with reserved bits set and members whose declared size doesn't fit are left alone.
TEST(ArReader, UndecorateRewrite)
{
  struct {
    const char *what;
    uint16_t type_word;
    uint32_t size_of_data;
    uint16_t want;
  } cases[] = {
      {"code, name", 4, 0, 12},
      {"code, name without prefix", 8, 0, 12},
      {"code, by ordinal", 0, 0, 0},
      {"data, name", 5, 0, 5},
      {"code, already undecorated", 12, 0, 12},
      {"code, name, reserved bits set", 4 | 0x20, 0, 4 | 0x20},
      {"SizeOfData beyond the member", 4, 500, 4},
  };
  for ( const auto &c : cases )
  {
    std::string lib =
        "!<arch>\n" + member("/", "SYMBOLS") + member("x.dll/", short_import(c.type_word, "func", c.size_of_data));
    // The rewrite works in place on this copy, so lib stays as the reference for the comparison.
    std::vector<uint8_t> bytes(lib.begin(), lib.end());
    size_t before = bytes.size();
    ar_undecorate_buffer(bytes.data(), bytes.size());
    EXPECT_EQ(bytes.size(), before);
    // Steps over the magic (8), the symbol table member (60 + 7 bytes of data + 1 of padding), the
    // next member header (60) and 18 bytes of import header, which gives 154.
    size_t at = 8 + 68 + 60 + 18;
    EXPECT_EQ(unsigned(bytes[at] | bytes[at + 1] << 8), c.want) << c.what;
    // nothing else changes
    bytes[at] = uint8_t(lib[at]);
    bytes[at + 1] = uint8_t(lib[at + 1]);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), lib) << c.what;
  }
}

// Members too short for an import header are no imports: they are copied as they are, and
// the imports after them are still rewritten.
TEST(ArReader, UndecorateCopiesShortMembers)
{
  struct {
    const char *what;
    std::string data;
  } cases[] = {
      {"an empty member", ""},
      {"a four-byte member", "tiny"},
      {"a member one byte short of an import header", std::string(19, '\0')},
  };
  for ( const auto &c : cases )
  {
    std::string lib = "!<arch>\n" + member("short.o/", c.data) + member("x.dll/", short_import(4, "func"));
    std::vector<uint8_t> bytes(lib.begin(), lib.end());
    // The answer counts the rewritten imports, so 1 shows that the short member was passed over
    // and the import after it was still reached.
    EXPECT_EQ(ar_undecorate_buffer(bytes.data(), bytes.size()), 1u) << c.what;
    // The names follow the header directly, so the symbol starts at its offset 20 and the type
    // word at 18 lies two bytes earlier.
    size_t at = lib.rfind("func") - 2; // the type word of the import header
    EXPECT_EQ(bytes[at], 12) << c.what;
    bytes[at] = uint8_t(lib[at]);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), lib) << c.what;
  }
}

// The header declares 5000 bytes, far more than the buffer holds; such a library is refused with
// exit status 1 instead of being partly rewritten.
TEST(ArReader, UndecorateRefusesBadMembers)
{
  struct {
    const char *what;
    std::string lib;
  } cases[] = {
      {"member past the end", "!<arch>\n" + member("x.dll/", short_import(4, "f"), "5000")},
  };
  // With this on, the exit request arrives below as an exception and the test can go on to inspect
  // the buffer.
  set_exit_throws(true);
  for ( const auto &c : cases )
  {
    std::vector<uint8_t> bytes(c.lib.begin(), c.lib.end());
    bool exited = false;
    try
    {
      ar_undecorate_buffer(bytes.data(), bytes.size());
    }
    catch ( const exit_request_t &e )
    {
      // Another status leaves exited false, so the test fails for it as it does when nothing is
      // thrown.
      exited = e.status == 1;
    }
    EXPECT_TRUE(exited) << c.what;
    // The refusal must leave the buffer as it was, so the bounds have to be checked before a byte
    // of the member is changed.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.lib) << c.what;
  }
  // The setting outlives this test, so it is switched off again for the ones that follow.
  set_exit_throws(false);
}

} // namespace
