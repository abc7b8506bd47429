// The resource tree printer over blocks built in memory: names, columns, levels and the
// checks that end the run.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "formats/windows/pe_resources.hpp"
#include "support/support.hpp"
#include "support_capture.hpp"

namespace {

// Lays out resource directories byte by byte and compares the printed tree, or the point where
// printing stops, with text written by hand. The chained setters of block_t place directories,
// entries, data records and names at chosen offsets, and print_resource_tree walks the result from
// offset 0. A malformed block ends the run through exit_request_t, which the tests catch to
// compare the status along with the output so far. Separate tests cover the cut of long names and
// directories reached by more than one path.
struct block_t {
  std::vector<uint8_t> b;
  explicit block_t(size_t n) : b(n, 0) {}
  // Writes just the two counts of a 16-byte directory header. The entries must follow at off + 16,
  // 8 bytes each, named ones first.
  block_t &dir(size_t off, uint16_t named, uint16_t ids)
  {
    put16(off + 12, named);
    put16(off + 14, ids);
    return *this;
  }
  // The top bit selects the meaning of both values. In name it marks the offset of a string
  // instead of an ID; in to_data it marks a subdirectory instead of a data record. So 0x80000018
  // leads to the directory at 0x18, and 0x48 to the data at 0x48.
  block_t &entry(size_t off, uint32_t name, uint32_t to_data)
  {
    put32(off, name);
    put32(off + 4, to_data);
    return *this;
  }
  block_t &data(size_t off, uint32_t rva, uint32_t size)
  {
    put32(off, rva);
    put32(off + 4, size);
    return *this;
  }
  // Stores a 16-bit length in UTF-16 units and then the units, without a terminator. A nonzero
  // claimed replaces the true length, to build names that say they are longer than they are.
  block_t &name(size_t off, const std::u16string &s, uint16_t claimed = 0)
  {
    put16(off, claimed != 0 ? claimed : uint16_t(s.size()));
    if ( !s.empty() )
      std::memcpy(&b[off + 2], s.data(), s.size() * 2);
    return *this;
  }
  void put16(size_t off, uint16_t v) { std::memcpy(&b[off], &v, 2); }
  void put32(size_t off, uint32_t v) { std::memcpy(&b[off], &v, 4); }
};

// The block is held by value: the setters return a reference to a temporary, which is copied into
// the case before the temporary dies.
struct tree_case_t {
  const char *what;
  block_t block;
  std::string expected; // the whole output
  int exit_status;      // -1: returns
};

// Fills the name column to 32 characters, leading blanks included. Longer text comes back
// unchanged; the comparison also keeps 32 - size from wrapping below zero.
std::string pad(std::string s) { return s + std::string(s.size() < 32 ? 32 - s.size() : 0, ' '); }

std::vector<tree_case_t> tree_cases()
{
  std::vector<tree_case_t> out;
  // An icon: type line, then name and language on one line.
  out.push_back({"typical icon",
                 block_t(0x80)
                     .dir(0, 0, 1)
                     .entry(16, 3, 0x80000018)
                     .dir(0x18, 0, 1)
                     .entry(0x28, 1, 0x80000030)
                     .dir(0x30, 0, 1)
                     .entry(0x40, 0x0409, 0x48)
                     .data(0x48, 0x5000, 0x30),
                 " Directory, Names:0, IDs:1\n" + pad(" ICON") + ": 80000018 Directory, Names:0, IDs:1\n" +
                     pad("   0x1 English") + ": 00000048 Rva=00005000 Size=00000030\n",
                 -1});
  // A name entry that points straight at data prints only the data line.
  out.push_back(
      {"name straight at data",
       block_t(0x60).dir(0, 0, 1).entry(16, 10, 0x80000018).dir(0x18, 0, 1).entry(0x28, 7, 0x30).data(0x30, 1, 2),
       " Directory, Names:0, IDs:1\n" + pad(" RCDATA") + ": 80000018 Directory, Names:0, IDs:1\n" +
           " Rva=00000001 Size=00000002\n",
       -1});
  // Unknown type IDs and languages print "?"; level 1 pointing at data.
  out.push_back({"unknown type and language",
                 block_t(0x80)
                     .dir(0, 0, 2)
                     .entry(16, 25, 0x30)
                     .entry(24, 13, 0x80000040)
                     .data(0x30, 3, 4)
                     .dir(0x40, 0, 1)
                     .entry(0x50, 2, 0x80000058)
                     .dir(0x58, 0, 1)
                     .entry(0x68, 0x7F, 0x30),
                 " Directory, Names:0, IDs:2\n" + pad(" ?") + ": 00000030 Rva=00000003 Size=00000004\n" + pad(" ?") +
                     ": 80000040 Directory, Names:0, IDs:1\n" + pad("   0x2 ?") +
                     ": 00000030 Rva=00000003 Size=00000004\n",
                 -1});
  // String names, the named entries before the ID entries, and a name too long for its column.
  out.push_back(
      {"string names and columns",
       block_t(0x100)
           .dir(0, 1, 1)
           .entry(16, 0x80000080, 0x60)
           .entry(24, 24, 0x60)
           .data(0x60, 9, 9)
           .name(0x80, u"A_RESOURCE_TYPE_NAME_LONGER_THAN_THIRTY_TWO"),
       " Directory, Names:1, IDs:1\n A_RESOURCE_TYPE_NAME_LONGER_THAN_THIRTY_TWO: 00000060 Rva=00000009 Size=00000009\n" +
           pad(" MANIFEST") + ": 00000060 Rva=00000009 Size=00000009\n",
       -1});
  // Level 4 and deeper: hexadecimal names, no parent.
  out.push_back({"four levels",
                 block_t(0xA0)
                     .dir(0, 0, 1)
                     .entry(16, 6, 0x80000018)
                     .dir(0x18, 0, 1)
                     .entry(0x28, 1, 0x80000030)
                     .dir(0x30, 0, 1)
                     .entry(0x40, 0x0407, 0x80000048)
                     .dir(0x48, 0, 1)
                     .entry(0x58, 0x55, 0x60)
                     .data(0x60, 1, 1),
                 " Directory, Names:0, IDs:1\n" + pad(" STRING") + ": 80000018 Directory, Names:0, IDs:1\n" +
                     pad("   0x1 German") + ": 80000048 Directory, Names:0, IDs:1\n" + pad("    0x55") +
                     ": 00000060 Rva=00000001 Size=00000001\n",
                 -1});
  // An unpaired surrogate converts to nothing: the name is empty.
  out.push_back({"unconvertible name",
                 block_t(0x80).dir(0, 1, 0).entry(16, 0x80000040, 0x60).data(0x60, 1, 1).name(0x40, u"\xD800"),
                 " Directory, Names:1, IDs:0\n" + pad(" ") + ": 00000060 Rva=00000001 Size=00000001\n", -1});
  // A string name of no characters.
  out.push_back({"empty name", block_t(0x80).dir(0, 1, 0).entry(16, 0x80000040, 0x60).data(0x60, 1, 1).name(0x40, u""),
                 " Directory, Names:1, IDs:0\n" + pad(" ") + ": 00000060 Rva=00000001 Size=00000001\n", -1});
  // Failures.
  out.push_back({"header outside", block_t(8), "Error: Illegal resource entry\n", 1});
  // The 0x18 bytes hold the header and one entry of the two claimed. The run already ends at the
  // first: its data record at 0x10 has 8 bytes left and needs 16. The target is printed before
  // that check, hence a line without Rva.
  out.push_back({"entries past the block", block_t(0x18).dir(0, 0, 2).entry(16, 3, 0x10),
                 " Directory, Names:0, IDs:2\n" + pad(" ICON") + ": 00000010\nError: Illegal resource entry\n", 1});
  // The name claims 200 units, or 400 bytes, while 14 bytes follow its length field. Names are
  // read before their line is printed, so no part of the entry appears.
  out.push_back({"name length past the block",
                 block_t(0x40).dir(0, 1, 0).entry(16, 0x80000030, 0).name(0x30, u"abc", 200),
                 " Directory, Names:1, IDs:0\nError: Illegal resource entry\n", 1});
  // 0x80000000 is the subdirectory at offset 0, the root itself; following it would never end.
  out.push_back({"loop back to the root", block_t(0x20).dir(0, 0, 1).entry(16, 1, 0x80000000),
                 " Directory, Names:0, IDs:1\n" + pad(" CURSOR") + ": 80000000\nError: Illegal resource entry\n", 1});
  // Only 4 bytes remain from 0x1C to the end of the block, too few for a data record.
  out.push_back({"data entry past the block", block_t(0x20).dir(0, 0, 1).entry(16, 1, 0x1C),
                 " Directory, Names:0, IDs:1\n" + pad(" CURSOR") + ": 0000001C\nError: Illegal resource entry\n", 1});
  return out;
}

TEST(PeResources, PrintsTheTree)
{
  for ( tree_case_t &c : tree_cases() )
  {
    SCOPED_TRACE(c.what);
    // Stays -1 if the printer returns normally, which is the value the sound cases expect.
    int status = -1;
    std::string text;
    {
      capture_stdout_t cap;
      try
      {
        print_resource_tree(c.block.b.data(), c.block.b.size());
      }
      catch ( const exit_request_t &e )
      {
        status = e.status;
      }
      // Taken after the catch but while the capture is alive, so text printed before an early exit
      // is compared as well.
      text = cap.text();
    }
    EXPECT_EQ(status, c.exit_status);
    EXPECT_EQ(text, c.expected);
  }
}

TEST(PeResources, LongNamesAreCut)
{
  struct name_case_t {
    size_t units;
    size_t printed;
  };
  // The limit is 1023 units: 1023 passes whole, and 1024 is the first length to lose one.
  const name_case_t cases[] = {{1023, 1023}, {1024, 1023}, {2000, 1023}, {31, 31}};
  for ( const name_case_t &n : cases )
  {
    std::u16string s;
    // ASCII letters print as one byte per unit, so the length of the printed name counts the
    // units.
    for ( size_t i = 0; i < n.units; i++ )
      s += char16_t(u'a' + i % 26);
    // Room for the tree below 0x40, the 2-byte length, the units and 0x20 spare bytes, so the name
    // itself never crosses the end.
    block_t b(0x40 + 2 + 2 * n.units + 0x20);
    b.dir(0, 1, 0).entry(16, 0x80000040, 0x20).data(0x20, 1, 1).name(0x40, s);
    std::string text;
    {
      capture_stdout_t cap;
      print_resource_tree(b.b.data(), b.b.size());
      text = cap.text();
    }
    // Skips the root's directory line. The name then runs from after one leading blank to the
    // colon before the data offset 0x20.
    size_t line = text.find('\n') + 1;
    size_t colon = text.find(": 00000020", line);
    ASSERT_NE(colon, std::string::npos);
    std::string name = text.substr(line + 1, colon - line - 1);
    // Drops column padding, which is not part of the name; the generated letters never end in a
    // blank.
    while ( !name.empty() && name.back() == ' ' )
      name.pop_back();
    EXPECT_EQ(name.size(), n.printed) << n.units;
  }
}

// Entries that share a subdirectory multiply the walk: a shared one is no tree.
TEST(PeResources, SharedDirectoriesEndTheRun)
{
  block_t b(0x1000);
  // Both entries of each level lead to the next, so an unchecked walk would reach the last
  // directory 2^20 times, over a million, from a block of 4 KiB.
  const int levels = 20;
  for ( int i = 0; i < levels; i++ )
  {
    // A directory with two entries takes 16 + 2 * 8 = 32 bytes, so steps of 0x40 keep the levels
    // apart.
    size_t off = size_t(i) * 0x40;
    b.dir(off, 0, 2)
        .entry(off + 16, 1, 0x80000000u | uint32_t(off + 0x40))
        .entry(off + 24, 2, 0x80000000u | uint32_t(off + 0x40));
  }
  // The chain ends in an empty directory inside the block, at 20 * 0x40 = 0x500, so neither a bad
  // offset nor a loop can be the reason for the exit.
  b.dir(size_t(levels) * 0x40, 0, 0);
  int status = -1;
  {
    capture_stdout_t cap;
    try
    {
      print_resource_tree(b.b.data(), b.b.size());
    }
    catch ( const exit_request_t &e )
    {
      status = e.status;
    }
    // The exit status alone would not show when the walk stopped; the bound on the output shows
    // that it ended long before visiting every path.
    EXPECT_LT(cap.text().size(), size_t(100000));
  }
  EXPECT_EQ(status, 1);
}

} // namespace
