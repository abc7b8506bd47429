// The PE image view: header normalisation, directory fixing and the section map.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include "formats/windows/pe_image.hpp"
#include "formats/windows/pe_rva_reader.hpp"
#include "support/support.hpp"
#include "support_capture.hpp"

namespace {

// Builds small PE images in memory and checks what the image view reads from them. Most tests take
// bytes from make_pe, patch a field or two, wrap them in an input handle and call read_pe_header.
// Those concerned with addresses then call build_section_map, which needs the NT offset and
// optional header size found by the first step, and only afterwards ask for RVAs. Lookups are
// compared with offsets worked out by hand from the section values. Header remarks are checked
// separately, since reading stores them and a printer writes them out.
struct bytes_t {
  std::vector<uint8_t> b;
  explicit bytes_t(size_t n) : b(n, 0) {}
  // The setters copy in host byte order, so the images come out right on a little-endian host,
  // which is what PE uses. memcpy also allows unaligned offsets. Nothing checks bounds: the offset
  // plus the width must lie inside b.
  void u16(size_t off, uint16_t v) { std::memcpy(&b[off], &v, 2); }
  void u32(size_t off, uint32_t v) { std::memcpy(&b[off], &v, 4); }
  void u64(size_t off, uint64_t v) { std::memcpy(&b[off], &v, 8); }
};

// The fields stand in the order of the section header, from offset 8 to 20, and the tests fill
// them by position, so reordering them would silently change every table of cases.
struct section_t {
  uint32_t vsize, va, raw_size, raw_ptr;
};

// A PE image with an MZ stub at 0, NT headers at 0x80 and the given sections.
bytes_t make_pe(bool wide, uint32_t sect_align, uint32_t file_align, const std::vector<section_t> &secs,
                uint16_t opt_size = 0, uint32_t nrva = 16, uint32_t image_size = 0x10000, uint16_t subsystem = 3)
{
  // The file is 0x4000 bytes long whatever the sections claim; several expected results below
  // depend on that size.
  bytes_t img(0x4000);
  img.b[0] = 'M';
  img.b[1] = 'Z';
  img.u32(60, 0x80);
  const size_t nt = 0x80, opt = nt + 24;
  img.u32(nt, 0x4550);
  img.u16(nt + 4, wide ? 0x8664 : 0x14C);
  img.u16(nt + 6, uint16_t(secs.size()));
  img.u32(nt + 8, 0x12345678);
  // A size of 0 picks the one that holds all 16 directories: 112 + 16 * 8 = 240 for PE32+ and 96 +
  // 16 * 8 = 224 for PE32.
  if ( opt_size == 0 )
    opt_size = wide ? 240 : 224;
  img.u16(nt + 20, opt_size);
  img.u16(opt, wide ? 0x20B : 0x10B);
  if ( wide )
  {
    img.u64(opt + 24, 0x0000000140000000ull);
    // The value needs more than 32 bits, so a test can tell a truncated field from the full one.
    img.u64(opt + 72, 0x1234567890ull); // stack reserve
    img.u32(opt + 108, nrva);
  }
  else
  {
    img.u32(opt + 28, 0x400000);
    img.u32(opt + 92, nrva);
  }
  img.u32(opt + 32, sect_align);
  img.u32(opt + 36, file_align);
  img.u32(opt + 56, image_size);
  img.u32(opt + 60, 0x400);
  img.u16(opt + 68, subsystem);
  size_t dirs = opt + (wide ? 112 : 96);
  for ( uint32_t i = 0; i < 16; i++ )
  {
    // Each directory gets its own RVA, so a kept, cleared or shifted slot can be told apart by its
    // value.
    img.u32(dirs + 8 * i, 0x1000 + i);
    img.u32(dirs + 8 * i + 4, 8);
  }
  // The table starts where opt_size says, even if that is inside the directories. It is written
  // after them, so section headers overwrite any directories they overlap.
  size_t table = opt + opt_size;
  for ( size_t i = 0; i < secs.size(); i++ )
  {
    size_t h = table + 40 * i;
    std::memcpy(&img.b[h], ".sec", 4);
    img.u32(h + 8, secs[i].vsize);
    img.u32(h + 12, secs[i].va);
    img.u32(h + 16, secs[i].raw_size);
    img.u32(h + 20, secs[i].raw_ptr);
  }
  return img;
}

// Owns the input handle: the constructor opens it over the image bytes and the destructor closes
// it, so one object must stay the sole owner of each handle.
struct image_input_t {
  linput_t *li;
  explicit image_input_t(const bytes_t &img) : li(linput_from_memory(img.b.data(), img.b.size())) {}
  ~image_input_t() { linput_close(li); }
};

// The section table follows the 4-byte signature, the 20-byte file header and the optional header.
// For a PE32 image from make_pe that is 0x80 + 24 + 224 = 0x178. It is meaningful only after
// read_pe_header has filled both fields.
int64_t table_offset(const pe_image_t &img)
{
  return int64_t(img.nt_offset) + 24 + img.nt_headers.file.size_of_optional_header;
}

// An image loaded the way the dumps load it: headers, then the section map, over the bytes.
struct loaded_pe_t {
  // Declared before the input because members are initialised in declaration order: in is built
  // from this member, not from the parameter, which has been moved from by then.
  bytes_t b;
  image_input_t in;
  input_file_t f;
  pe_loader_t ld;
  explicit loaded_pe_t(bytes_t bytes) : b(std::move(bytes)), in(b)
  {
    f.li = in.li;
    f.size = b.b.size();
    // The loader keeps a pointer to a member of this same object, so a loaded_pe_t must stay where
    // it was built; a copy would still point at the old f.
    ld.input = &f;
  }
  bool load()
  {
    // The && matters: the section map arguments come from headers that are valid only if the first
    // call succeeded.
    return ld.read_pe_header(in.li, true) &&
           ld.build_section_map(in.li, table_offset(ld), ld.nt_headers.file.number_of_sections, nullptr);
  }
};

TEST(pe_image, normalises_headers)
{
  // Slots from first_zeroed_dir on must read as zero. A count of 5 keeps slots 0 to 4, while 0 or
  // anything above 16 keeps them all. In a PE32+ header of 224 bytes the directories start at 112,
  // so (224 - 112) / 8 = 14 fit before the section table.
  struct case_t {
    const char *what;
    bool wide;
    uint16_t opt_size;
    uint32_t nrva;
    int first_zeroed_dir; // 16: none
  } cases[] = {
      {"PE32 with 16 directories", false, 224, 16, 16},
      {"PE32+ with 16 directories", true, 240, 16, 16},
      {"five directories", false, 224, 5, 5},
      {"no directory count keeps all", false, 224, 0, 16},
      {"a count above 16 keeps all", true, 240, 100, 16},
      {"PE32+ optional header of 224 bytes", true, 224, 16, 14},
  };
  for ( const case_t &c : cases )
  {
    bytes_t b = make_pe(c.wide, 0x1000, 0x200, {{0x100, 0x1000, 0x200, 0x400}}, c.opt_size, c.nrva);
    image_input_t in(b);
    pe_image_t img;
    ASSERT_TRUE(img.read_pe_header(in.li, true)) << c.what;
    EXPECT_EQ(img.nt_offset, 0x80u) << c.what;
    EXPECT_EQ(img.nt_headers.magic, c.wide ? 0x20B : 0x10B) << c.what;
    EXPECT_EQ(img.nt_headers.section_alignment, 0x1000u) << c.what;
    EXPECT_EQ(img.nt_headers.size_of_image, 0x10000u) << c.what;
    EXPECT_EQ(img.image_base, c.wide ? 0x140000000ull : 0x400000ull) << c.what;
    if ( c.wide )
    {
      // The common header keeps the low 32 bits of this 64-bit field; the whole value has to be
      // fetched from the raw header by its offset.
      EXPECT_EQ(img.nt_headers.size_of_stack_reserve, 0x34567890u) << c.what;
      EXPECT_EQ(img.raw_u64(pe64_stack_reserve_off), 0x1234567890ull) << c.what;
    }
    for ( int i = 0; i < 16; i++ )
    {
      // With five directories, slot 4 must still hold 0x1004 and slot 5 must hold 0.
      uint32_t want = i < c.first_zeroed_dir ? 0x1000u + i : 0;
      EXPECT_EQ(img.nt_headers.dirs[i].rva, want) << c.what << " directory " << i;
    }
  }
}

TEST(pe_image, refuses_what_is_not_pe)
{
  // Each row patches one field of a valid image; offset 0 means no patch. Signature values are
  // little-endian, so 0x455042 is the bytes B, P, E.
  struct case_t {
    const char *what;
    size_t off;
    uint32_t value;
    bool ok;
  } cases[] = {
      {"plain image", 0, 0x5A4D, true},
      {"signature PL", 0x80, 0x4C50, true},
      {"signature BPE", 0x80, 0x455042, true},
      {"signature NE", 0x80, 0x454E, false},
      {"unknown magic", 0x80 + 24, 0x30B, false},
      {"magic 0 is PE32", 0x80 + 24, 0, true},
      {"ROM magic is PE32", 0x80 + 24, 0x107, true},
      {"e_lfanew past the end", 60, 0x7FFFFFF0, false},
      {"e_lfanew leaving 92 bytes", 60, 0x4000 - 92, false},
  };
  for ( const case_t &c : cases )
  {
    bytes_t b = make_pe(false, 0x1000, 0x200, {});
    // The magic is two bytes wide; a four-byte write would also clear the field after it.
    if ( c.off == 0x80 + 24 )
      b.u16(c.off, uint16_t(c.value));
    else if ( c.off != 0 )
      b.u32(c.off, c.value);
    // Puts a valid signature at the moved header, so that the refusal is due to the 92 bytes left
    // and not to a missing signature. The larger e_lfanew lies outside the buffer and cannot be
    // written to.
    if ( c.off == 60 && c.value < 0x4000 )
      b.u32(c.value, 0x4550);
    image_input_t in(b);
    pe_image_t img;
    EXPECT_EQ(img.read_pe_header(in.li, true), c.ok) << c.what;
  }
}

TEST(pe_image, reads_headers_without_stub)
{
  bytes_t b = make_pe(false, 0x1000, 0x200, {{0x100, 0x1000, 0x200, 0x400}});
  // Dropping the first 0x80 bytes puts the NT signature at offset 0, with no MZ header before it.
  bytes_t nostub(b.b.size() - 0x80);
  std::memcpy(nostub.b.data(), b.b.data() + 0x80, nostub.b.size());
  image_input_t in(nostub);
  pe_image_t img;
  ASSERT_TRUE(img.read_pe_header(in.li, true));
  EXPECT_EQ(img.nt_offset, 0u);
  EXPECT_EQ(img.nt_headers.file.number_of_sections, 1);
}

TEST(pe_image, maps_rvas_to_file_offsets)
{
  struct probe_t {
    uint64_t rva;
    bool found;
    uint64_t offset;
  };
  // Raw pointer 0x410 rounds down to 0x400, and the end 0x1000 + 0x300 rounds up to 0x1400, so RVA
  // 0x13FF gives 0x400 + 0x3FF = 0x7FF. For the section near 4 GiB the end is 0x100001000;
  // computed in 32 bits it would become 0x1000. Without sections, 0xFFFF maps although the file
  // has only 0x4000 bytes: map_rva does not compare offsets with the file size.
  struct case_t {
    const char *what;
    uint32_t sa, fa;
    std::vector<section_t> secs;
    std::vector<probe_t> probes;
    size_t entries;
  } cases[] = {
      {"page-aligned: ends round up to 512, offsets round down to 512",
       0x1000,
       0x200,
       {{0x300, 0x1000, 0x300, 0x410}, {0x100, 0x2000, 0x100, 0x800}},
       {{0x1000, true, 0x400},
        {0x13FF, true, 0x7FF},
        {0x1400, false, 0},
        {0x2000, true, 0x800},
        {0x21FF, true, 0x9FF},
        {0x2200, false, 0},
        {0x10, false, 0}},
       2},
      {"flat image: the headers entry comes first and sections win",
       0x200,
       0x200,
       {{0x200, 0x200, 0x200, 0x200}, {0x200, 0x400, 0x200, 0x400}},
       {{0x10, true, 0x10}, {0x250, true, 0x250}, {0x5FF, true, 0x5FF}, {0x600, false, 0}},
       3},
      {"raw data shorter than the virtual size bounds the entry",
       0x1000,
       0x200,
       {{0x3000, 0x1000, 0x200, 0x400}},
       {{0x11FF, true, 0x5FF}, {0x1200, false, 0}},
       1},
      {"a virtual size of 0 takes the raw size",
       0x1000,
       0x200,
       {{0, 0x1000, 0x400, 0x400}},
       {{0x13FF, true, 0x7FF}, {0x1400, false, 0}},
       1},
      {"RVAs near 4 GiB do not wrap around to 0",
       0x1000,
       0x200,
       {{0x10000, 0xFFFFF000, 0x2000, 0x400}},
       {{0xFFFFF000, true, 0x400}, {0x0, false, 0}, {0x500, false, 0}},
       1},
      {"no sections: the headers entry alone",
       0x1000,
       0x200,
       {},
       {{0x10, true, 0x10}, {0xFFFF, true, 0xFFFF}, {0x10000, false, 0}},
       1},
  };
  for ( const case_t &c : cases )
  {
    // The flat image gets a size of 0x600, the end of its last section at 0x400 + 0x200.
    bytes_t b = make_pe(false, c.sa, c.fa, c.secs, 224, 16, c.sa == 0x200 ? 0x600 : 0x10000);
    image_input_t in(b);
    pe_image_t img;
    ASSERT_TRUE(img.read_pe_header(in.li, true)) << c.what;
    ASSERT_TRUE(img.build_section_map(in.li, table_offset(img), img.nt_headers.file.number_of_sections, nullptr))
        << c.what;
    EXPECT_EQ(img.section_map.size, c.entries) << c.what;
    for ( const probe_t &p : c.probes )
    {
      uint64_t off = 0;
      EXPECT_EQ(img.map_rva(p.rva, &off), p.found) << c.what << " rva " << std::hex << p.rva;
      if ( p.found )
      {
        EXPECT_EQ(off, p.offset) << c.what << " rva " << std::hex << p.rva;
      }
    }
  }
}

TEST(pe_image, clamps_section_count_to_file)
{
  // The offset -2 stands for the real table position. From there (0x4000 - 0x178) / 40 = 400 whole
  // section headers fit, which caps the claimed 0xFFFF. A table starting beyond the file still
  // leaves one entry, the same number as for an image without sections.
  struct case_t {
    const char *what;
    uint16_t count;
    int64_t offset;
    size_t entries;
  } cases[] = {
      {"count that fits", 2, -2, 2},
      {"count far beyond the file", 0xFFFF, -2, (0x4000 - (0x80 + 24 + 224)) / 40},
      {"table past the end of the file", 3, 0x5000, 1},
  };
  for ( const case_t &c : cases )
  {
    bytes_t b = make_pe(false, 0x1000, 0x200, {{0x100, 0x1000, 0x200, 0x400}, {0x100, 0x2000, 0x200, 0x600}});
    image_input_t in(b);
    pe_image_t img;
    ASSERT_TRUE(img.read_pe_header(in.li, true));
    int64_t off = c.offset == -2 ? table_offset(img) : c.offset;
    img.build_section_map(in.li, off, c.count, nullptr);
    EXPECT_EQ(img.section_map.size, c.entries) << c.what;
  }
}

TEST(pe_image, views_terse_images)
{
  // File offsets in a TE image count from before the stripping, so a reader subtracts the stripped
  // size and adds the 40-byte TE header: 0x200 - 0x1E0 + 40 = 0x48, and 0x200 - 0x100 + 40 =
  // 0x128. A TE header has no magic either; the expected one follows the machine.
  struct case_t {
    uint16_t machine;
    uint16_t stripped;
    uint16_t magic;
    uint64_t offset_of_0x200;
  } cases[] = {
      {0x14C, 0x1E0, 0x10B, 0x48},
      {0xAA64, 0x1E0, 0x20B, 0x48},
      {0x8664, 0x100, 0x20B, 0x128},
  };
  for ( const case_t &c : cases )
  {
    bytes_t b(0x400);
    b.b[0] = 'V';
    b.b[1] = 'Z';
    b.u16(2, c.machine);
    b.b[4] = 1;
    b.b[5] = 10;
    b.u16(6, c.stripped);
    b.u32(8, 0x200);
    b.u32(12, 0x200);
    b.u64(16, 0x10000000);
    b.u32(24, 0x3000); // base relocations
    b.u32(28, 0x10);
    b.u32(32, 0x4000); // debug
    b.u32(36, 0x1C);
    // The only section header directly follows the 40-byte TE header.
    b.u32(40 + 8, 0x100);
    b.u32(40 + 12, 0x200);
    b.u32(40 + 16, 0x200);
    b.u32(40 + 20, 0x200);
    image_input_t in(b);
    pe_image_t img;
    ASSERT_TRUE(img.read_pe_header(in.li, true));
    EXPECT_TRUE(img.is_te());
    EXPECT_EQ(img.nt_headers.magic, c.magic);
    EXPECT_EQ(img.image_base, 0x10000000u);
    EXPECT_EQ(img.nt_headers.size_of_headers, 0x200u - c.stripped + 40);
    EXPECT_EQ(img.nt_headers.dirs[pe_dir_basereloc].rva, 0x3000u);
    EXPECT_EQ(img.nt_headers.dirs[pe_dir_debug].size, 0x1Cu);
    EXPECT_EQ(img.nt_headers.number_of_rva_and_sizes, 0u);
    // The offset is given as 40 because table_offset adds a signature, a file header and an
    // optional header, none of which a TE file has.
    ASSERT_TRUE(img.build_section_map(in.li, 40, 1, nullptr));
    uint64_t off = 0;
    ASSERT_TRUE(img.map_rva(0x200, &off));
    EXPECT_EQ(off, c.offset_of_0x200);
    // Equals the section's end, RVA 0x200 plus virtual size 0x100. It is checked after the map has
    // been built from the section table.
    EXPECT_EQ(img.nt_headers.size_of_image, 0x300u);
  }
}

TEST(pe_image, translates_rvas_for_the_dumps)
{
  // A failed translation still moves the stream, to the RVA itself, and prints an error line. The
  // headers count as mapped up to 0x80 + 0x400 = 0x480, so 0x47F succeeds and 0x480 fails.
  struct case_t {
    uint64_t rva;
    bool ok;
    int64_t position; // stream position afterwards
    bool error_line;
  } cases[] = {
      {0x1010, true, 0x410, false}, // inside the section
      {0x100, true, 0x100, false},  // in the headers, which no section covers
      {0x47F, true, 0x47F, false},  // last header byte: nt_offset + SizeOfHeaders - 1
      {0x480, false, 0x480, true},  // past the headers and in no section
      {0x9000, false, 0x9000, true}, {0xFFFFFFFF, false, 0xFFFFFFFF, true},
  };
  loaded_pe_t pe(make_pe(false, 0x1000, 0x200, {{0x100, 0x1000, 0x200, 0x400}}));
  ASSERT_TRUE(pe.load());
  pe_loader_t &ld = pe.ld;
  linput_t *li = pe.in.li;
  for ( const case_t &c : cases )
  {
    testing::internal::CaptureStdout();
    bool ok = ld.translate_rva(c.rva);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ok, c.ok) << std::hex << c.rva;
    EXPECT_EQ(linput_tell(li), c.position) << std::hex << c.rva;
    // Comparing with 0 demands that the message opens the output, not merely that it occurs
    // somewhere.
    EXPECT_EQ(out.find("**ERROR** can't find translation for ") == 0, c.error_line) << std::hex << c.rva;
  }
}

// Where the table reader finds an RVA, and how far the same translation holds from there, over
// an image whose sections cover the edges: an entry inside the headers (its offsets past the file
// or all ones), raw data shorter than the virtual size, a later section overlaying an earlier one,
// a section near 4 GiB whose offsets wrap in 32 bits, and one that runs past the end of the file.
TEST(pe_image, places_rvas_for_the_table_reader)
{
  // The run is the number of bytes from the RVA on for which the offset advances in step, and 0 if
  // nothing is found. From 0x1000 it is 0x100, because a later section takes over at 0x1100. From
  // 0x7000 it is 0x200: the data starts at 0x3E00 and the file ends at 0x4000. RVA 0x100000000
  // lies 0x1000 into its section, and 0xFFFFF000 + 0x1000 is 0 in 32 bits.
  struct case_t {
    const char *what;
    uint64_t rva;
    bool found;
    uint64_t offset, run;
  } cases[] = {
      {"headers up to the entry inside them", 0x0, true, 0x0, 0x200},
      {"last header byte before that entry", 0x1FF, true, 0x1FF, 0x1},
      {"entry in the headers with an offset past the file", 0x200, false, 0, 0},
      {"entry in the headers with an offset of all ones: the headers hold it", 0x3FF, true, 0x3FF, 0x1},
      {"headers after that entry", 0x400, true, 0x400, 0x80},
      {"last header byte", 0x47F, true, 0x47F, 0x1},
      {"past the headers and in no section", 0x480, false, 0, 0},
      {"section up to the later one laid over it", 0x1000, true, 0x400, 0x100},
      {"last byte before the later section", 0x10FF, true, 0x4FF, 0x1},
      {"the later section wins", 0x1100, true, 0xA00, 0x100},
      {"last byte of both sections", 0x11FF, true, 0xAFF, 0x1},
      {"virtual tail past the raw data", 0x1200, false, 0, 0},
      {"end of the virtual tail", 0x3FFF, false, 0, 0},
      {"raw data past the virtual size", 0x5100, true, 0x900, 0x100},
      {"just past a section", 0x5200, false, 0, 0},
      {"offset past the file", 0xFFFFF000, false, 0, 0},
      {"offset of all ones", 0xFFFFFFFF, false, 0, 0},
      {"offset that wraps to 0 in 32 bits", 0x100000000ull, true, 0x0, 0x1000},
      {"last byte of the section near 4 GiB", 0x100000FFFull, true, 0xFFF, 0x1},
      {"past the section near 4 GiB", 0x100001000ull, false, 0, 0},
      {"raw data cut by the end of the file", 0x7000, true, 0x3E00, 0x200},
      {"raw data past the end of the file", 0x7200, false, 0, 0},
  };
  // vsize, va, raw size, raw pointer; SizeOfHeaders is 0x400 after NT headers at 0x80.
  bytes_t b = make_pe(false, 0x1000, 0x200,
                      {{0x200, 0x200, 0x200, 0xFFFFFE00},
                       {0x3000, 0x1000, 0x200, 0x400},
                       {0x100, 0x5000, 0x200, 0x800},
                       {0x80, 0x1100, 0x100, 0xA00},
                       {0x2000, 0xFFFFF000, 0x2000, 0xFFFFF000},
                       {0x400, 0x7000, 0x400, 0x3E00}});
  loaded_pe_t pe(std::move(b));
  ASSERT_TRUE(pe.load());
  pe_loader_t &ld = pe.ld;
  // Made after the load, when the headers and the section map it looks things up in are complete.
  pe_rva_reader_t rd(ld);
  for ( const case_t &c : cases )
  {
    SCOPED_TRACE(c.what);
    pe_rva_place_t p = rd.place(c.rva);
    EXPECT_EQ(p.found, c.found);
    if ( c.found )
    {
      EXPECT_EQ(p.offset, c.offset);
    }
    EXPECT_EQ(p.run, c.run);
    uint64_t off = 0;
    // Both lookups must agree on every RVA, so a change to the bounds in one has to be made in the
    // other too.
    EXPECT_EQ(ld.locate_rva(c.rva, &off), c.found);
    if ( c.found )
    {
      EXPECT_EQ(off, c.offset);
    }
  }
}

} // namespace

// The view only notes what is odd in the headers; the dumps print the notes, in the order the
// reader met them.
TEST(pe_image, notes_header_remarks_for_the_printers)
{
  // Most remarks do not stop the reading: only the row with a replaced magic expects
  // read_pe_header to fail, and its remarks must be available all the same. The PE32+ row is
  // warned about although it has no sections, as the table position alone decides the overlap.
  struct case_t {
    const char *what;
    bool wide;
    uint16_t opt_size, magic; // magic 0: the layout's own
    uint32_t sect_align, file_align, image_size;
    uint16_t subsystem;
    const char *want;
  } cases[] = {
      {"sound headers", false, 224, 0, 0x1000, 0x200, 0x10000, 3, ""},
      {"file alignment above the section alignment", false, 224, 0, 0x200, 0x1000, 0x10000, 3,
       "Invalid file: bad alignment value specified (section alignment: 00000200, file alignment: 00001000)\n"},
      {"EFI images may align as they like", false, 224, 0, 0x200, 0x1000, 0x10000, 10, ""},
      {"alignment not a power of two", true, 240, 0, 0x1000, 0x300, 0x10000, 3,
       "Invalid file: bad alignment value specified (section alignment: 00001000, file alignment: 00000300)\n"},
      {"image smaller than its headers", false, 224, 0, 0x1000, 0x200, 0x100, 3,
       "Invalid file: bad ImageSize value 100\n"},
      {"PE32+ optional header of 224 bytes", true, 224, 0, 0x1000, 0x200, 0x10000, 3,
       "Warning: image directories are covered by the section table, some entries will be ignored\n"},
      {"unknown magic", false, 224, 0x30B, 0x1000, 0x200, 0x78000000, 3,
       "Feedback: The input file has non-standard magic number (30b)\nInvalid file: bad ImageSize value 78000000\n"},
  };
  for ( const case_t &c : cases )
  {
    bytes_t b = make_pe(c.wide, c.sect_align, c.file_align, {}, c.opt_size, 16, c.image_size, c.subsystem);
    // Patched after the build because make_pe writes the magic that belongs to the layout.
    if ( c.magic != 0 )
      b.u16(0x80 + 24, c.magic);
    image_input_t in(b);
    pe_image_t img;
    std::string out;
    {
      // Limited to the inner block, so this capture has ended before the next one starts. It
      // proves that reading itself prints nothing.
      capture_stdout_t cap;
      EXPECT_EQ(img.read_pe_header(in.li, true), c.magic == 0) << c.what;
      EXPECT_EQ(cap.text(), "") << c.what;
    }
    capture_stdout_t cap;
    print_pe_header_notes(img);
    EXPECT_EQ(cap.text(), c.want) << c.what;
  }
}
