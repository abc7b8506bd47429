/*
 * Tests the ELF reader and the dump code on small images built in memory, so that each broken or
 * unusual field is placed on purpose. An image is filled first, then wrapped in a reader whose
 * callback receives the warning codes; identification must be read before the header, and the
 * header before the sections. The recording callbacks append to global lists, which are emptied
 * when a reader wrapper is built. Other tests set the reader's fields by hand and call one
 * decoding step directly. Printed output is checked by capturing standard output.
 */
#include <gtest/gtest.h>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>
#include "formats/elf/elf_dump_parts.hpp"
#include "formats/elf/elf_reader.hpp"
#include "support_capture.hpp"

namespace {

// A minimal ELF image in memory: header, one PT_LOAD, a section table with a name table.
struct image_t {
  // The whole file; an index into it is a file offset.
  std::vector<uint8_t> b;
  // These fix the field widths and byte order that put() and the offset helpers use. Overwriting
  // b[4] or b[5] later changes what the image claims, not how it is laid out.
  bool is64, big;
  image_t(bool w, bool be, uint16_t machine, uint16_t type) : is64(w), big(be)
  {
    b.assign(w ? 64 : 52, 0);
    // The literal is split because E is a hexadecimal digit: written as one string, it would
    // become part of the \x7F escape.
    memcpy(b.data(),
           "\x7F"
           "ELF",
           4);
    b[4] = w ? 2 : 1;
    b[5] = be ? 2 : 1;
    b[6] = 1;
    put(16, 2, type);
    put(18, 2, machine);
    put(20, 4, 1);
    put(w ? 52 : 40, 2, w ? 64 : 52); // e_ehsize
  }
  // Stores the low width bytes of v in the image's byte order and grows the image when the field
  // ends past it. As 2 bytes, 0x1234 becomes 12 34 when big-endian (shifts 8, 0) and 34 12 when
  // little-endian (shifts 0, 8).
  void put(size_t at, int width, uint64_t v)
  {
    if ( b.size() < at + width )
      b.resize(at + width, 0);
    for ( int i = 0; i < width; i++ )
    {
      int shift = big ? 8 * (width - 1 - i) : 8 * i;
      b[at + i] = static_cast<uint8_t>(v >> shift);
    }
  }
  int aw() const { return is64 ? 8 : 4; }
  size_t off_phoff() const { return is64 ? 32 : 28; }
  size_t off_shoff() const { return is64 ? 40 : 32; }
  // Consecutive 16-bit fields: k = 2 gives 58 in the 64-bit layout, the section entry size. The
  // header size field sits 2 bytes before k = 0.
  size_t off_half(int k) const { return (is64 ? 54 : 42) + 2 * k; } // 0 phentsize .. 4 shstrndx
  // Fills in the header fields alone; a test that needs program headers writes them itself.
  void set_ph(uint64_t off, uint16_t entsize, uint16_t num)
  {
    put(off_phoff(), aw(), off);
    put(off_half(0), 2, entsize);
    put(off_half(1), 2, num);
  }
  // The table itself comes from add_section(), which appends, so a caller must first resize the
  // image to exactly off for the two to agree.
  void set_sh(uint64_t off, uint16_t entsize, uint16_t num, uint16_t strndx)
  {
    put(off_shoff(), aw(), off);
    put(off_half(2), 2, entsize);
    put(off_half(3), 2, num);
    put(off_half(4), 2, strndx);
  }
  // Appends a section header at the end; answers its file offset.
  size_t add_section(uint32_t name, uint32_t type, uint64_t offset, uint64_t size, uint32_t link = 0,
                     uint64_t entsize = 0)
  {
    // Taken before the first put() grows the image. The fields add up to 64 bytes in the 64-bit
    // layout and 40 in the 32-bit one, so successive calls produce a table without gaps.
    size_t at = b.size();
    int w = aw();
    put(at, 4, name);
    put(at + 4, 4, type);
    put(at + 8, w, 0);
    put(at + 8 + w, w, 0);
    put(at + 8 + 2 * w, w, offset);
    put(at + 8 + 3 * w, w, size);
    put(at + 8 + 4 * w, 4, link);
    put(at + 12 + 4 * w, 4, 0);
    put(at + 16 + 4 * w, w, 1);
    put(at + 16 + 5 * w, w, entsize);
    return at;
  }
};

// Shared by both callbacks below, so the codes of two readers in use at the same time would mix.
std::vector<int> seen_codes;
std::vector<elf_warning_args_t> seen_args;
// Accepts each warning, which lets reading go on and shows the full sequence of codes.
bool recording_cb(elf_reader_t &, int code, const elf_warning_args_t &a)
{
  seen_codes.push_back(code);
  seen_args.push_back(a);
  return true;
}
// Refuses each warning, to show which ones make the reader give up.
bool refusing_cb(elf_reader_t &, int code, const elf_warning_args_t &a)
{
  seen_codes.push_back(code);
  seen_args.push_back(a);
  return false;
}

// Keeps the input and its reader together. li must stay declared before r: members are built in
// declaration order, r is constructed from li.get(), and r is destroyed first.
struct reader_t {
  linput_owner_t li;
  elf_reader_t r;
  reader_t(const std::vector<uint8_t> &bytes, elf_warning_cb_t cb)
      : li(linput_from_memory(bytes.data(), bytes.size())), r(li.get(), 0, cb)
  {
    seen_codes.clear();
    seen_args.clear();
  }
  // The order matters, and a failed identification stops before the header is read.
  bool open() { return read_ident(r) && read_header(r); }
};

// The size needed depends on the class: 52 bytes for class 1 and 64 for class 2. The 16
// identification bytes alone are not enough.
TEST(ElfReader, IdentNeedsRoomForTheHeader)
{
  struct {
    size_t size;
    uint8_t cls;
    bool want;
  } cases[] = {
      {16, 1, false}, {51, 1, false}, {52, 1, true}, {52, 2, false}, {63, 2, false}, {64, 2, true}, {15, 1, false},
  };
  for ( auto &c : cases )
  {
    image_t im(c.cls == 2, false, 62, 2);
    // Cuts or keeps the image at the wanted length; the class byte at index 4 survives even the
    // shortest case of 15 bytes.
    im.b.resize(c.size);
    reader_t rd(im.b, accept_all_warning_cb);
    EXPECT_EQ(read_ident(rd.r), c.want) << c.size << " " << int(c.cls);
  }
}

TEST(ElfReader, ValidationCodes)
{
  // Each mutation of a sound header and the codes the reader reports for it.
  struct case_t {
    const char *what;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*mutate)(image_t &);
    std::vector<int> codes;
    bool accepted_ok; // read_header answer when every code is accepted
  };
  // Some rows give more than one code. With class 3 the 64-bit image is read by the 32-bit layout,
  // where the header size lies at offset 40; here that is the zero section table offset, so code 2
  // follows code 1. An entry size of 40, below the needed 56, fails even when code 4 is accepted,
  // while 64 passes.
  case_t cases[] = {
      {"sound", [](image_t &) {}, {}, true},
      {"class 3 (then read as 32-bit)", [](image_t &im) { im.b[4] = 3; }, {1, 2}, true},
      {"data 0", [](image_t &im) { im.b[5] = 0; }, {3}, true},
      {"ehsize", [](image_t &im) { im.put(im.off_half(0) - 2, 2, 60); }, {2}, true},
      {"phentsize larger", [](image_t &im) { im.set_ph(64, 64, 1); }, {4}, true},
      {"phentsize smaller", [](image_t &im) { im.set_ph(64, 40, 1); }, {4}, false},
      {"phnum without phoff", [](image_t &im) { im.set_ph(0, 56, 2); }, {5}, true},
      {"shoff without shnum", [](image_t &im) { im.set_sh(64, 64, 0, 0); }, {7}, true},
      {"shoff past the end without shnum", [](image_t &im) { im.set_sh(4096, 64, 0, 0); }, {19, 7}, true},
      {"shentsize", [](image_t &im) { im.set_sh(64, 60, 1, 0); }, {6}, true},
      {"sht past end", [](image_t &im) { im.set_sh(64, 64, 100, 0); }, {7}, true},
      {"shstrndx", [](image_t &im) { im.set_sh(64, 64, 1, 9); }, {17}, true},
      {"rel with pht",
       [](image_t &im) {
         // Type 1 is a relocatable file, which must not come with a program header table.
         im.put(16, 2, 1);
         im.set_ph(64, 56, 1);
       },
       {18},
       true},
  };
  for ( auto &c : cases )
  {
    image_t im(true, false, 62, 2);
    // 192 bytes leave room for two 64-byte entries after the header. Tables of one entry at offset
    // 64 therefore fit, while 100 section entries or an offset of 4096 run past the end.
    im.b.resize(64 + 64 * 2, 0);
    c.mutate(im);
    {
      reader_t rd(im.b, recording_cb);
      ASSERT_TRUE(read_ident(rd.r)) << c.what;
      EXPECT_EQ(read_header(rd.r), c.accepted_ok) << c.what;
      EXPECT_EQ(seen_codes, c.codes) << c.what;
    }
    // The sound row has nothing to refuse, and the row that starts with a read error is left out
    // of the refusal pass.
    if ( !c.codes.empty() && c.codes[0] != 19 )
    {
      reader_t rd(im.b, refusing_cb);
      // Identification succeeds even with a refusing callback, so a refusal has to show up in the
      // answer of read_header.
      ASSERT_TRUE(read_ident(rd.r));
      bool ok = read_header(rd.r);
      // A refused bad section entry size only drops the table.
      EXPECT_EQ(ok, c.codes[0] == 6) << c.what;
    }
  }
}

TEST(ElfReader, WarningTexts)
{
  // Arguments can select the wording as well as fill it. Code 3 has one text for an unknown value
  // (7) and another for a valid value that does not suit the machine (2). Code 17 turns a count of
  // 5 into "max 4" and drops that part when the count is 0. Code 19 takes its offset from the
  // third argument.
  struct {
    int code;
    int64_t a0, a1, a2;
    const char *want;
  } cases[] = {
      {1, 3, 0, 0, "Unknown ELF class 3 (should be 1 for 32-bit, 2 for 64-bit)"},
      {2, 60, 64, 0, "The ELF header entry size is invalid (60, expected 64)"},
      {3, 7, 0, 0, "Unknown ELF byte sex 7 (should be 1 for LSB, 2 for MSB)"},
      {3, 2, 0, 0, "Bad ELF byte sex 2 for the indicated machine"},
      {4, 64, 56, 0, "PHT entry size is invalid: 64. Falling back to 56"},
      {5, 2, 0, 0, "The PHT table size or offset is invalid"},
      {6, 0, 0, 0, "The SHT entry size is invalid"},
      {7, 5, 64, 100, "SHT table size or offset is invalid"},
      {15, 5, 0, 0, "Bad DT_PLTREL value (5)"},
      {17, 9, 5, 0, "Section header string table index 9 is out of bounds (max 4)"},
      {17, 9, 0, 0, "Section header string table index 9 is out of bounds"},
      {18, 0, 0, 0, "ELF file with PHT cannot be ET_REL"},
      {19, 4, -1, 1234, "Bad file structure or read error (offset 1234)"},
      {8, 0, 0, 0, "Unknown ELF warning 8"},
      {0, 0, 0, 0, "Unknown ELF warning 0"},
  };
  for ( auto &c : cases )
  {
    elf_warning_args_t a;
    a.a[0] = c.a0;
    a.a[1] = c.a1;
    a.a[2] = c.a2;
    char buf[1024];
    format_elf_warning(buf, sizeof(buf), c.code, a);
    EXPECT_STREQ(buf, c.want);
  }
}

TEST(ElfReader, CallbackAnswers)
{
  elf_reader_t r;
  elf_warning_args_t a;
  struct {
    int code;
    bool silent, decompile, all;
  } cases[] = {
      {1, true, false, true}, {6, true, false, true}, {7, true, true, true},    {15, true, true, true},
      {17, true, true, true}, {18, true, true, true}, {19, false, false, true},
  };
  for ( auto &c : cases )
  {
    EXPECT_EQ(silent_warning_cb(r, c.code, a), c.silent) << c.code;
    EXPECT_EQ(decompile_warning_cb(r, c.code, a), c.decompile) << c.code;
    EXPECT_EQ(accept_all_warning_cb(r, c.code, a), c.all) << c.code;
  }
}

TEST(ElfReader, X86ByteOrderRepairAndClass)
{
  // is64 and big describe how the bytes are really laid out, ei_data and ei_class what the
  // identification claims. The results keep layout width and machine width apart: x32 has 32-bit
  // structures on a 64-bit machine.
  struct {
    bool is64, big;
    uint8_t ei_data, ei_class;
    uint16_t machine;
    bool want_big, want_layout64, want_m64;
    std::vector<int> codes;
  } cases[] = {
      // A little-endian x86-64 executable that claims big-endian is read little-endian.
      {true, false, 2, 2, 62, false, true, true, {3}},
      // ELFCLASS64 EM_386: the 32-bit layouts apply, silently.
      {false, false, 1, 2, 3, false, false, false, {}},
      // x32: 32-bit class, 64-bit machine.
      {false, false, 1, 1, 62, false, false, true, {}},
      // ILP32 AArch64.
      {false, false, 1, 1, 183, false, false, true, {}},
      {true, true, 2, 2, 21, true, true, true, {}},
  };
  for ( auto &c : cases )
  {
    image_t im(c.is64, c.big, c.machine, 2);
    im.b[4] = c.ei_class;
    im.b[5] = c.ei_data;
    // Class 2 makes read_ident ask for 64 bytes, but a 32-bit image has just 52, so it is padded.
    if ( c.ei_class == 2 && !c.is64 )
      im.b.resize(64, 0);
    reader_t rd(im.b, recording_cb);
    ASSERT_TRUE(rd.open()) << c.machine;
    EXPECT_EQ(rd.r.e_machine, c.machine);
    EXPECT_EQ(rd.r.big_endian, c.want_big) << c.machine;
    EXPECT_EQ(rd.r.layout64, c.want_layout64) << c.machine;
    EXPECT_EQ(rd.r.machine64, c.want_m64) << c.machine;
    // Repairing the byte order is reported as code 3, while reading a class 2 file for machine 3
    // with 32-bit layouts reports nothing.
    EXPECT_EQ(seen_codes, c.codes) << c.machine;
  }
}

// An image with n sections through extended numbering: e_shnum 0, the count in section 0.
std::vector<uint8_t> many_sections(uint32_t n, bool overlapping)
{
  image_t im(true, false, 62, 1);
  const uint64_t shoff = 0x1000;
  // add_section() appends, so the image has to end exactly at shoff before the first section is
  // added.
  im.b.resize(shoff, 0);
  // The count 0 and the name table index 0xFFFF are escape values: the real numbers are taken from
  // sh_size and sh_link of section 0.
  im.set_sh(shoff, 64, 0, 0xFFFF);
  for ( uint32_t i = 0; i < n; i++ )
  {
    if ( i == 0 )
    {
      im.add_section(0, 0, 0, n, 1); // sh_size = count, sh_link = name table
      continue;
    }
    // Each section is 4 bytes long, so a step of 4 makes neighbours touch without sharing a byte:
    // section 1 covers 0x44 to 0x47 and section 2 starts at 0x48.
    uint64_t off = overlapping ? 0x40 : 0x40 + 4 * i;
    im.add_section(0, 1, off, 4);
  }
  return im.b;
}

TEST(ElfReader, ExtendedNumberingSeventyThousandSections)
{
  // 70000 does not fit the 16-bit e_shnum, whose largest value is 65535.
  std::vector<uint8_t> bytes = many_sections(70000, false);
  reader_t rd(bytes, recording_cb);
  ASSERT_TRUE(rd.open());
  EXPECT_EQ(rd.r.real_shnum, 70000u);
  EXPECT_EQ(rd.r.real_shstrndx, 1u);
  ASSERT_TRUE(load_sections(rd.r));
  EXPECT_EQ(rd.r.sections.list.size(), 70000u);
  // The time limit guards against an overlap search that compares each pair of sections, which
  // would be about 2.4 billion comparisons here. Touching sections must not be noted as
  // overlapping.
  auto t0 = std::chrono::steady_clock::now();
  {
    capture_stdout_t cap;
    dump_section_table(rd.r);
    std::string out = cap.text();
    EXPECT_EQ(out.find("overlaps"), std::string::npos);
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(secs, 5.0);
}

TEST(ElfReader, OverlapNotes)
{
  // Sections 1 to 4 all occupy the same 4 bytes. Each note lists the other sections but not its
  // own, hence "2 3 4" for the first and "1 2 3" for the last.
  std::vector<uint8_t> bytes = many_sections(5, true);
  reader_t rd(bytes, recording_cb);
  ASSERT_TRUE(rd.open());
  ASSERT_TRUE(load_sections(rd.r));
  capture_stdout_t cap;
  dump_section_table(rd.r);
  std::string out = cap.text();
  EXPECT_NE(out.find(" [overlaps with sections 2 3 4]\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" [overlaps with sections 1 2 3]\n"), std::string::npos) << out;
}

TEST(ElfReader, SectionSizeInFile)
{
  image_t im(true, false, 62, 1);
  im.b.resize(0x200, 0);
  im.set_sh(0x200, 64, 4, 0);
  im.add_section(0, 0, 0, 0);
  im.add_section(0, 1, 0x40, 0x100); // runs past the next section's offset
  im.add_section(0, 1, 0x80, 0x10);
  im.add_section(0, 1, 0x20, 0x1000); // placed before its predecessor, cut at the file end
  reader_t rd(im.b, recording_cb);
  ASSERT_TRUE(rd.open());
  ASSERT_TRUE(load_sections(rd.r));
  const elf_sections_t &S = rd.r.sections;
  // A section is cut at the offset of the next one in table order if that lies further on: 0x80 -
  // 0x40 = 0x40. Section 2 keeps its size because its successor starts before it. Section 3 is
  // last and ends with the file, 0x300 - 0x20 = 0x2E0 bytes, although section 1 starts inside that
  // range.
  EXPECT_EQ(section_size_in_file(S, S.list[1]), 0x40u);
  EXPECT_EQ(section_size_in_file(S, S.list[2]), 0x10u);
  EXPECT_EQ(section_size_in_file(S, S.list[3]), im.b.size() - 0x20);
  // None of the sections holds relocations, so the search answers null.
  EXPECT_EQ(find_reloc_section_for(S, 2), nullptr);
}

TEST(ElfReader, StringsStopAtTheirTable)
{
  image_t im(true, false, 62, 1);
  im.b.resize(0x100, 'x');
  // Eight bytes are copied but the table is declared as 6 long, so it holds "abc", a NUL and "de".
  // The f behind it must not show up in the string at index 4.
  memcpy(&im.b[0x80], "abc\0def", 8);
  im.b.resize(0x106, 'y'); // "yyyyyy" runs to the end of the file without a NUL
  reader_t rd(im.b, recording_cb);
  str_t s;
  elf_strtab_ref_t tab;
  tab.offset = 0x80;
  tab.size = 6;
  // An index equal to the table size is already out of range. The message shows the file offset,
  // not the index: 0x80 + 6 = 0x86, and 0x80 + 100 = 0xe4.
  struct {
    uint64_t index;
    bool ok;
    const char *want;
  } cases[] = {
      {0, true, "abc"},
      {4, true, "de"},
      {6, false, "bad offset 00000086"},
      {100, false, "bad offset 000000e4"},
  };
  for ( auto &c : cases )
  {
    EXPECT_EQ(strtab_string(rd.r, s, tab, c.index), c.ok);
    EXPECT_STREQ(str_cstr(s), c.want);
  }
  // Without a table to limit it, the string ends at the end of the file.
  EXPECT_TRUE(read_string_at(rd.r, s, 0x100));
  EXPECT_STREQ(str_cstr(s), "yyyyyy");
  // A default reference stands for a missing table, which is a failure with its own text.
  elf_strtab_ref_t none;
  EXPECT_FALSE(strtab_string(rd.r, s, none, 0));
  EXPECT_STREQ(str_cstr(s), "{no string table}");
  // The one string is reused by the calls above and has to be released by hand.
  array_free(s);
}

TEST(ElfReader, RelocationEntryReaders)
{
  // 32-bit big-endian RELA entry with addend 0xFFFFFFF0 reads -16; REL with entry size 12 reads nothing.
  image_t im(false, true, 20, 1);
  // The 12 bytes written from 0x40 on are the end of the file, which the last block below relies
  // on.
  im.b.resize(0x40, 0);
  im.put(0x40, 4, 0x1234);
  im.put(0x44, 4, 0x0501);
  im.put(0x48, 4, 0xFFFFFFF0);
  reader_t rd(im.b, recording_cb);
  ASSERT_TRUE(rd.open());
  {
    // The count is 1, so the second next() must answer false.
    elf_rela_reader_t rela(rd.r, 0x40, 1, 12);
    const elf_rela_t *e;
    ASSERT_TRUE(rela.next(&e));
    EXPECT_EQ(e->r_offset, 0x1234u);
    EXPECT_EQ(e->r_info, 0x0501u);
    EXPECT_EQ(e->r_addend, -16);
    EXPECT_FALSE(rela.next(&e));
  }
  {
    // A 32-bit REL entry is 8 bytes long, so the entry size 12 does not match and no entry is
    // given.
    elf_rel_reader_t rel(rd.r, 0x40, 1, 12);
    const elf_rel_t *e;
    EXPECT_FALSE(rel.next(&e));
  }
  {
    // A table cut by the end of the file hands out nothing for that block.
    elf_rel_reader_t rel(rd.r, 0x40, 3, 8);
    const elf_rel_t *e;
    EXPECT_FALSE(rel.next(&e));
  }
}

TEST(ElfReader, SymbolsCutByTheEndOfTheFile)
{
  image_t im(true, false, 62, 1);
  // Three 24-byte symbols are announced, but the last one lacks 5 bytes.
  im.b.resize(0x40 + 24 * 3 - 5, 0);
  // Fills symbol 1: the name index at its start and the size at offset 16. The size has its low 32
  // bits set and must not come back sign-extended.
  im.put(0x40 + 24, 4, 7);
  im.put(0x40 + 24 + 16, 8, 0xFFFFFFFFull);
  reader_t rd(im.b, recording_cb);
  ASSERT_TRUE(rd.open());
  elf_sym_reader_t sr(rd.r, 0x40, 3, 24);
  const elf_symbol_t *e;
  int n = 0;
  while ( sr.next(&e) )
  {
    if ( n == 1 )
    {
      EXPECT_EQ(e->st_name, 7u);
      EXPECT_EQ(e->st_size, 0xFFFFFFFFull);
    }
    n++;
  }
  // The two complete symbols are still handed out, unlike the cut REL table in the test above,
  // which gives none.
  EXPECT_EQ(n, 2);
  // The failed entry is tried again by the next call, which fails at once.
  EXPECT_EQ(seen_codes, (std::vector<int>{19, 19}));
}

TEST(ElfReader, SymbolNameAt)
{
  elf_symbol_store_t st;
  // With an empty store the answer is an empty name, not an error.
  EXPECT_STREQ(symbol_name_at(0, st, 1), "");
  // Creates the entries first, since index 1 must exist before it gets a name.
  for ( int i = 0; i < 3; i++ )
    st.list.emplace_back();
  st.list[1].listed_name = symbol_pool_add(st, "one", 3);
  // Index 5 lies past the three entries. Entry 2 exists but has no name, so it gives an empty
  // text. For entry 1 the third argument decides: 2 gives its name, 1 gives "*BAD*" and 0 an empty
  // text.
  EXPECT_STREQ(symbol_name_at(5, st, 2), "*BAD*");
  EXPECT_STREQ(symbol_name_at(1, st, 2), "one");
  EXPECT_STREQ(symbol_name_at(2, st, 2), "");
  EXPECT_STREQ(symbol_name_at(1, st, 1), "*BAD*");
  EXPECT_STREQ(symbol_name_at(1, st, 0), "");
}

TEST(ElfReader, RelocTypeOf)
{
  // The 32-bit layout keeps the type in the low 8 bits, so 0x507 gives 7; the 64-bit one uses the
  // low 32 bits. On little-endian MIPS64 the high half 0x03120000 is byte-reversed into
  // 0x00001203, which matches the big-endian row.
  struct {
    bool is64, big;
    uint16_t machine;
    uint64_t info;
    uint32_t want;
  } cases[] = {
      {false, false, 3, 0x00000507, 0x07},
      {true, false, 62, 0x0000000500000007ull, 7},
      {true, false, 8, 0x0312000000000005ull, 0x00001203}, // little-endian MIPS64: bytes of the high half reversed
      {true, true, 8, 0x0000000500001203ull, 0x00001203},
  };
  for ( auto &c : cases )
  {
    elf_reader_t r;
    r.layout64 = c.is64;
    r.big_endian = c.big;
    r.e_machine = c.machine;
    EXPECT_EQ(reloc_type_of(r, c.info), c.want);
  }
}

TEST(ElfReader, Aps2Decoding)
{
  // Signed LEB128 encoder: 7 bits per byte, lowest first, with the top bit set while more follow.
  // It may stop once the rest is pure sign and bit 6 of the last byte agrees with that sign. 0x403
  // becomes 83 08, while 64 needs C0 00 because a lone 40 would read as negative.
  auto sleb = [](std::vector<uint8_t> &out, int64_t v) {
    for ( ;; )
    {
      uint8_t b = v & 0x7F;
      v >>= 7;
      bool done = (v == 0 && !(b & 0x40)) || (v == -1 && (b & 0x40));
      out.push_back(done ? b : (b | 0x80));
      if ( done )
        break;
    }
  };
  // Six entries of one group, ten wanted: the last four stay zero.
  std::vector<uint8_t> bytes;
  // In order: the starting offset, the group size 6, the flags 3, the shared offset step 8 and the
  // shared info 0x403. Both flag bits are set, so no entry carries an offset or info of its own.
  for ( int64_t v : {int64_t(0x10000), int64_t(6), int64_t(3), int64_t(8), int64_t(0x403)} )
    sleb(bytes, v);
  aps2_decoder_t d;
  d.cursor = bytes.data();
  d.end = bytes.data() + bytes.size();
  std::vector<elf_rela_t> out;
  decode_aps2_groups(d, out, 10);
  // The indexing below is valid only with ten entries, so a wrong size ends the test here.
  ASSERT_EQ(out.size(), 10u);
  for ( int i = 0; i < 6; i++ )
  {
    // The step is added before an entry is stored, so the first offset is 0x10008 and the sixth
    // 0x10030.
    EXPECT_EQ(out[i].r_offset, 0x10000u + 8 * (i + 1)) << i;
    EXPECT_EQ(out[i].r_info, 0x403u);
  }
  for ( int i = 6; i < 10; i++ )
    EXPECT_EQ(out[i].r_offset, 0u);
  // The input runs out where a second group should begin, and the decoder records that in ok.
  EXPECT_FALSE(d.ok);
}

TEST(ElfReader, InferredCategorySizes)
{
  // DT_SYMTAB at 0x1000, DT_STRTAB at 0x1400: the symbol table reaches up to the strings.
  elf_reader_t r;
  r.layout64 = true;
  r.sym_size = 24;
  r.rel_size = 16;
  r.rela_size = 24;
  r.load_ranges.push_back({0, 0x10000, 0});
  // The tags are DT_SYMTAB, DT_STRTAB, DT_STRSZ, the Android REL table and the closing DT_NULL. No
  // tag gives the symbol table's size, so it is the distance to the next table: 0x1400 - 0x1000 =
  // 0x400. That is not a multiple of 24, so the gap is not rounded to whole symbols.
  std::vector<elf_dyn_t> entries = {{6, 0x1000}, {5, 0x1400}, {10, 0x40}, {0x6000000F, 0x2000}, {0, 0}};
  elf_dyn_categories_t cats;
  ASSERT_TRUE(classify_dynamic(r, cats, entries));
  EXPECT_EQ(cats.cat[dyncat_symtab].size, 0x400u);
  EXPECT_EQ(cats.cat[dyncat_strtab].size, 0x40u);
  EXPECT_EQ(cats.cat[dyncat_android_rel].offset, 0); // not an Android machine
  elf_section_t s;
  EXPECT_TRUE(category_as_section(cats, s, dyncat_symtab));
  // Type 11 is SHT_DYNSYM, and the entry size comes from the reader's sym_size.
  EXPECT_EQ(s.sh_type, 11u);
  EXPECT_EQ(s.sh_entsize, 24u);
}

} // namespace

// Declared outside the unnamed namespace on purpose: inside it, this would name a different
// function, local to this file, and the link would fail.
void elf_dump(const input_file_t &f);

namespace {

TEST(ElfDump, OverwriteNotesMatchAPlainScan)
{
  // Random segment tables: the notes must name exactly the earlier segments that map some of
  // the same addresses from other file bytes, in ascending order, the first 16 of them by
  // number and the rest by count.
  uint32_t seed = 12345;
  // A fixed seed makes each run build the same tables. The low 8 bits are dropped because in a
  // generator of this kind they repeat after short cycles. n must not be 0.
  auto rnd = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for ( int round = 0; round < 20; round++ )
  {
    const int n = 40;
    image_t im(true, false, 62, 2);
    im.set_ph(64, 56, n);
    struct seg_t {
      uint64_t off, va, sz;
    };
    std::vector<seg_t> segs;
    for ( int i = 0; i < n; i++ )
    {
      // Narrow ranges make collisions frequent: four file offsets, sixteen addresses and sizes up
      // to 0x60, with about one segment in five empty. Braced initialisers are evaluated left to
      // right, so the three random values are drawn in a fixed order.
      seg_t s{0x10u * rnd(4), 0x1000u + 0x10u * rnd(16), rnd(5) == 0 ? 0u : 0x10u * (1 + rnd(6))};
      segs.push_back(s);
      // A 64-bit program header takes 56 bytes: type 1 (PT_LOAD), then file offset, virtual and
      // physical address, file size and memory size. Flags and alignment stay 0.
      size_t at = 64 + 56 * i;
      im.put(at, 4, 1);
      im.put(at + 8, 8, s.off);
      im.put(at + 16, 8, s.va);
      im.put(at + 24, 8, s.va);
      im.put(at + 32, 8, s.sz);
      im.put(at + 40, 8, s.sz);
    }
    im.b.resize(64 + 56 * n + 0x100, 0);
    std::string want;
    for ( int i = 0; i < n; i++ )
    {
      if ( segs[i].sz == 0 )
        continue;
      int hits = 0;
      for ( int j = 0; j < i; j++ )
      {
        const seg_t &a = segs[i], &b = segs[j];
        // Equal address minus offset means that both segments map the same file bytes, so 0x1000
        // from offset 0 and 0x1010 from offset 0x10 do not conflict. ++hits stands behind the
        // overlap tests so that it counts real conflicts, including those past 16 that are not
        // listed by number.
        if ( b.sz != 0 && a.va - a.off != b.va - b.off && a.va < b.va + b.sz && a.va + a.sz > b.va && ++hits <= 16 )
          want += "            [overwrites segment " + std::to_string(j) + "]\n";
      }
      if ( hits > 16 )
        want +=
            "            [overwrites " + std::to_string(hits - 16) + " more segment" + (hits == 17 ? "" : "s") + "]\n";
    }
    linput_owner_t li(linput_from_memory(im.b.data(), im.b.size()));
    input_file_t f;
    f.li = li.get();
    f.name = "mem";
    capture_stdout_t cap;
    elf_dump(f);
    std::string out = cap.text();
    std::string got;
    size_t pos = 0;
    // Both kinds of note start with this text, so they are gathered in printed order, each with
    // its line end, and the comparison also checks their order.
    while ( (pos = out.find("            [overwrites", pos)) != std::string::npos )
    {
      size_t e = out.find('\n', pos);
      got += out.substr(pos, e - pos + 1);
      pos = e;
    }
    EXPECT_EQ(got, want) << "round " << round;
  }
}

} // namespace

namespace {

TEST(ElfReader, PltrelValue)
{
  struct {
    uint64_t value;
    elf_warning_cb_t cb;
    bool ok;
    std::vector<int> codes;
  } cases[] = {
      {7, recording_cb, true, {}},   {17, refusing_cb, true, {}},         {5, recording_cb, true, {15}},
      {5, refusing_cb, false, {15}}, {5, decompile_warning_cb, true, {}},
  };
  for ( auto &c : cases )
  {
    elf_reader_t r;
    r.layout64 = true;
    r.sym_size = 24;
    r.rel_size = 16;
    r.rela_size = 24;
    r.warning_cb = c.cb;
    // No reader_t is built here, so the list has to be emptied by hand.
    seen_codes.clear();
    std::vector<elf_dyn_t> entries = {{20, c.value}, {23, 0x100}, {2, 0x30}, {0, 0}};
    elf_dyn_categories_t cats;
    EXPECT_EQ(classify_dynamic(r, cats, entries), c.ok) << c.value;
    EXPECT_EQ(seen_codes, c.codes) << c.value;
    // The raw value is kept even when it was refused.
    EXPECT_EQ(cats.pltrel, c.value);
  }
}

} // namespace

// The notices the reader reports come out of the printers' callbacks through the dispatcher
// with their kinds (plain text, warning, feedback); the silent callback prints none of them.
TEST(ElfReader, NoticesPrintedByThePrinters)
{
  // Four characters without a closing NUL, so the printer has to stop after the fourth by itself.
  const char method[4] = {'A', 'P', 'S', '9'};
  struct {
    int code;
    int64_t a0, a1;
    const char *t0, *t1;
    const char *want;
  } cases[] = {
      {elf_strtab_bad_type, 0, 0, "SYMTAB", nullptr, "Illegal type SYMTAB of the string table section\n"},
      {elf_strtab_bad_offset, 0, 0, nullptr, nullptr, "Illegal offset of the string table section\n"},
      {elf_strtab_repeated, 0x1234, 0, "dynamic linking ", nullptr,
       "Warning: More than one string table for dynamic linking symbols, using one at offset 00001234\n"},
      {elf_symtab_bad_link, 99, 0, nullptr, nullptr, "Illegal link section 99 of the string table for symbols\n"},
      {elf_dynsym_bad_link, 7, 0, nullptr, nullptr,
       "Illegal link section 7 of the string table for dynamic linking symbols\n"},
      {elf_dynamic_bad_link, 8, 0, nullptr, nullptr,
       "Illegal link section 8 of the dynamic linking information section\n"},
      {elf_bad_entry_count, 300, 12, "Size of .text", nullptr,
       "Warning: HIDECANCEL\nSize of .text 300 is incorrect, maximum possible value is 12\n"},
      {elf_bad_symbol_shndx, 5, 0, nullptr, nullptr, "Warning: Illegal section indirect index for symbol 5\n"},
      {elf_packed_short, 6, 40, nullptr, nullptr, "READ ERROR: read only 6 bytes instead of 40 bytes\n"},
      {elf_packed_method, 0, 0, method, nullptr,
       "Feedback: The relocation packing method 'APS9' is not supported yet.\n"},
      {elf_sht_dht_mismatch, 0, 0, "SHT_GNU_versym", "DT_VERSYM",
       "Warning: file offsets for SHT entry 'SHT_GNU_versym' and DHT entry 'DT_VERSYM' do not match!\n"},
      {elf_strtab_differs, 0x400, 0x800, nullptr, nullptr,
       "Warning: The dynamic section string table from section header (00000400) differs from DT_STRTAB's one (00000800), "
       "using the latter\n"},
  };
  for ( auto &c : cases )
  {
    ASSERT_TRUE(is_elf_notice(c.code));
    elf_reader_t r;
    elf_warning_args_t a;
    a.a[0] = c.a0;
    a.a[1] = c.a1;
    a.text[0] = c.t0;
    a.text[1] = c.t1;
    std::string want = c.want;
    // The three printing callbacks must produce the same text. Each gets a fresh capture, so the
    // output of one cannot hide a missing line of another.
    for ( elf_warning_cb_t cb : {dump_warning_cb, notice_warning_cb, decompile_warning_cb} )
    {
      capture_stdout_t cap;
      cb(r, c.code, a);
      EXPECT_EQ(cap.text(), want) << c.code;
    }
    capture_stdout_t quiet;
    silent_warning_cb(r, c.code, a);
    EXPECT_EQ(quiet.text(), "") << c.code;
  }
}
