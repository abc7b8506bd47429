// Rules of the DWARF printer that need no libdwarf: producer recognition, name tables,
// section names, the operand table and the dummy names.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "plugins/dwarf/dwarf_context.hpp"
#include "plugins/dwarf/dwarf_lib.hpp"
#include "plugins/dwarf/dwarf_object.hpp"
#include "plugins/dwarf/dwarf_print.hpp"
#include "support/support.hpp"

TEST(DwarfRules, ProducerRecognition)
{
  // Some strings name two compilers, so precedence counts: clang wins over both RVCT and rustc
  // when they appear together. GNU text that does not open the string still gives its kind, but
  // the version stays 0.
  struct {
    const char *producer;
    int32_t kind, version;
  } cases[] = {
      {"GNU C 4.1.2", compiler_gnu, 4012},
      {"GNU C 4.4.1", compiler_gnu, 4041},
      {"GNU C++ 4.3 20080428", compiler_gnu, 4030},
      {"GNU AS 2.30", compiler_gnu_as, 2300},
      {"GNU Ada 4.9", compiler_gnu_ada, 4090},
      {"xGNU C 4.1", compiler_gnu, 0},
      {"GNU C17 12.2.0 -mtune=generic", compiler_gnu, 12020},
      {"ARM/Thumb C/C++ Compiler, RVCT3.1 [Build 569]", compiler_rvct, 3010569},
      {"ARM/Thumb C/C++ Compiler, RVCT3.1 [Build 700]", compiler_rvct, 3010700},
      {"RVCT4.0 clang", compiler_clang, 0},
      {"Debian clang version 14.0.6", compiler_clang, 0},
      {"IAR ANSI C/C++ Compiler V8.40 ICCARM", compiler_iar, 0},
      {"clang LLVM (rustc version 1.70.0)", compiler_clang, 0},
      {"rustc version 1.70.0", compiler_rustc, 0},
      {"Free Pascal 3.2.2", compiler_fpc, 0},
      {"Thumb C 1.2", compiler_arm_ads, 0},
      {"some compiler", 0, 0},
  };
  for ( const auto &c : cases )
  {
    // No row expects -5, so an output that recognise_producer leaves unwritten fails the
    // comparison. The last row relies on this: an unrecognised producer must store 0 in both.
    int32_t kind = -5, version = -5;
    recognise_producer(c.producer, &kind, &version);
    EXPECT_EQ(kind, c.kind) << c.producer;
    EXPECT_EQ(version, c.version) << c.producer;
  }
}

// The short names cannot be made by cutting text after the prefix: flag_present becomes flap and
// ref_sig8 becomes rsi8. They are not all four characters either, as strx1 shows. A name of
// another family and a null pointer both give UNK, so the caller gets a printable string in either
// case.
TEST(DwarfRules, FormShortNames)
{
  struct {
    const char *name, *want;
  } cases[] = {
      {"DW_FORM_addr", "addr"},     {"DW_FORM_flag_present", "flap"},
      {"DW_FORM_ref_sig8", "rsi8"}, {"DW_FORM_udata", "udat"},
      {"DW_FORM_block", "blck"},    {"DW_FORM_strx1", "strx1"},
      {"DW_AT_name", "UNK"},        {nullptr, "UNK"},
  };
  for ( const auto &c : cases )
    EXPECT_STREQ(form_short_name(c.name), c.want) << (c.name ? c.name : "null");
}

TEST(DwarfRules, SignatureText)
{
  const uint8_t sig[8] = {0x66, 0xEC, 0xB2, 0x29, 0x55, 0xD9, 0xBF, 0x6C};
  EXPECT_STREQ(signature8_text(sig), "0x66, 0xEC, 0xB2, 0x29, 0x55, 0xD9, 0xBF, 0x6C");
  // Eight bytes of four characters and seven separators of two make 8 * 4 + 7 * 2 = 46, so nothing
  // may follow the last byte.
  EXPECT_EQ(strlen(signature8_text(sig)), 46u);
}

// A slash and a decimal number stand for an offset into the string table. The raw name is kept
// when that offset gives no usable name: 0 lies in the size field, 15 is the terminator of the
// only string and 99 is past the table. A name without a slash, or with no number after it, also
// stays as it is.
TEST(DwarfRules, CoffLongSectionNames)
{
  // The length is passed because the literal holds zero bytes and would otherwise end after the
  // first character. The table is 4 size bytes, 11 characters and a terminator, 16 in all, which
  // is the 0x10 in its size field; the name therefore starts at offset 4.
  std::string table("\x10\0\0\0.debug_info\0", 16);
  struct {
    const char *raw;
    const char *want;
  } cases[] = {
      {"/4", ".debug_info"}, {"/0", "/0"}, {"/15", "/15"}, {"/99", "/99"}, {".text", ".text"}, {"/x", "/x"},
  };
  for ( const auto &c : cases )
  {
    // The field is eight bytes padded with zeros, and the copy below brings no terminator of its
    // own. A raw name added to the table must fit in those eight bytes.
    uint8_t name[8] = {};
    memcpy(name, c.raw, strlen(c.raw));
    EXPECT_EQ(coff_section_long_name(name, table), c.want) << c.raw;
  }
  // With no string table at all, even a well-formed offset falls back to the raw text.
  uint8_t name[8] = {'/', '4'};
  EXPECT_EQ(coff_section_long_name(name, std::string()), "/4");
}

// The first four bytes are the table's size, low byte first, and count themselves. A size of 8
// therefore covers four bytes of text, while a size of 4 means there are no strings and is
// refused. Two bytes cannot even hold the size.
TEST(DwarfRules, CoffStringTable)
{
  struct {
    std::string bytes;
    bool ok;
    size_t size;
  } cases[] = {
      {std::string("\x08\0\0\0abcd", 8), true, 8},
      {std::string("\x04\0\0\0", 4), false, 0},
      {std::string("\x40\0\0\0abcd", 8), false, 0}, // longer than the file
      {std::string("\x08\0", 2), false, 0},
  };
  for ( const auto &c : cases )
  {
    linput_t *li = linput_from_memory(c.bytes.data(), c.bytes.size());
    std::string out;
    EXPECT_EQ(read_coff_string_table(out, li, 0, false), c.ok);
    // The size field stays part of the result, so offsets taken from section names index it
    // directly. After a refusal the output must be empty.
    EXPECT_EQ(out.size(), c.size);
    linput_close(li);
  }
}

// A section is recognised by its name and segment together: __debug_str_offs counts in __DWARF but
// not in __OTHER. Being in __DWARF is not enough, since __debug_macinfo and __apple_names are
// refused there. A refusal leaves the output string empty.
TEST(DwarfRules, MachoSectionNames)
{
  struct {
    const char *sect, *seg;
    bool found;
    const char *want;
  } cases[] = {
      {"__debug_info", "__DWARF", true, ".debug_info"},
      {"__debug_str", "__DWARF", true, ".debug_str"},
      {"__debug_pubnames", "__DWARF", true, ".debug_pubnames"},
      {"__debug_pubtypes", "__DWARF", true, ".debug_pubtypes"},
      {"__debug_macinfo", "__DWARF", false, ""},
      {"__debug_str_offs", "__DWARF", true, ".debug_str_offsets"},
      {"__debug_line_str", "__DWARF", true, ".debug_line_str"},
      {"__debug_loclists", "__DWARF", true, ".debug_loclists"},
      {"__debug_rnglists", "__DWARF", true, ".debug_rnglists"},
      {"__debug_addr", "__DWARF", true, ".debug_addr"},
      {"__debug_names", "__DWARF", true, ".debug_names"},
      {"__debug_macro", "__DWARF", true, ".debug_macro"},
      {"__debug_str_offs", "__OTHER", false, ""},
      {"__apple_names", "__DWARF", false, ""},
      {"__text", "__TEXT", false, ""},
  };
  for ( const auto &c : cases )
  {
    // Both names are fixed fields of 16 bytes, and a name that fills its field has no terminator.
    // __debug_str_offs is exactly 16 characters long, so the full .debug_str_offsets has to be
    // restored from a shortened name, and the lookup must not read past the sixteenth byte.
    char sect[16] = {}, seg[16] = {};
    memcpy(sect, c.sect, strnlen(c.sect, 16));
    memcpy(seg, c.seg, strlen(c.seg));
    std::string out;
    EXPECT_EQ(macho_dwarf_section_name(&out, sect, seg), c.found) << c.sect;
    EXPECT_EQ(out, c.want) << c.sect;
  }
}

TEST(DwarfRules, OperandTableAndNames)
{
  EXPECT_TRUE(dw_op_operand_table_sorted());
  // The count is pinned, so adding or removing an operand entry means changing this number too.
  EXPECT_EQ(dw_op_operand_count, 62u);
  EXPECT_FALSE(is_usable_type_name(nullptr));
  EXPECT_FALSE(is_usable_type_name(""));
  EXPECT_FALSE(is_usable_type_name("#anon"));
  EXPECT_TRUE(is_usable_type_name("point"));
  // A dummy name depends on the text it stands for: asking for alpha again, after beta was named,
  // must give the first result back, or references to one thing would print under two names.
  std::string a = dummy_name_for("alpha"), b = dummy_name_for("beta");
  EXPECT_NE(a, b);
  EXPECT_EQ(dummy_name_for("alpha"), a);
  EXPECT_EQ(a.compare(0, 2, "$n"), 0);
}

// An absolute name ignores the directory. A relative name that already begins with the directory
// is kept, but only if the match ends at a separator: rel is not a prefix of relx/a.c, which
// becomes rel/relx/a.c. With no directory the name stands alone.
TEST(DwarfRules, SourcePathJoining)
{
  // A backslash joins the parts if the directory has a drive letter or either part has a
  // backslash. That is why c:/msys/src gets one although its own separators are forward slashes.
  struct {
    const char *dir, *name, *path;
  } cases[] = {
      {"/build/src", "lib/x.c", "/build/src/lib/x.c"},
      {"/build/src", "/usr/include/stdio.h", "/usr/include/stdio.h"},
      // a relative directory that libdwarf already put in front
      {".", "./lib/xxhash.c", "./lib/xxhash.c"},
      {"rel/dir", "rel/dir/inc/x.h", "rel/dir/inc/x.h"},
      {"rel", "relx/a.c", "rel/relx/a.c"},
      {".", "a.c", "./a.c"},
      // Windows paths: a drive letter or a backslash
      {"C:\\build", "x.c", "C:\\build\\x.c"},
      {"c:/msys/src", "x.c", "c:/msys/src\\x.c"},
      {"/build", "sub\\x.c", "/build\\sub\\x.c"},
      {"C:\\build", "D:\\other\\x.c", "D:\\other\\x.c"},
      {"C:\\build", "\\\\server\\x.c", "\\\\server\\x.c"},
      {nullptr, "x.c", "x.c"},
  };
  for ( const auto &c : cases )
  {
    std::string out;
    join_source_path(out, c.dir, c.name);
    EXPECT_EQ(out, c.path) << (c.dir != nullptr ? c.dir : "(none)") << " + " << c.name;
  }
  EXPECT_STREQ(path_separator_for("/src"), "/");
  EXPECT_STREQ(path_separator_for("."), "/");
  EXPECT_STREQ(path_separator_for("C:\\src"), "\\");
  EXPECT_STREQ(path_separator_for("src\\a"), "\\");
}

TEST(DwarfRules, LoaderRefusesWhatIsNotThere)
{
  EXPECT_EQ(load_dwarf_lib_from("/nonexistent/libdwarf.so"), nullptr);
  // The entry names are checked at fixed positions. A name inserted or dropped near the front
  // shifts the later ones and fails here.
  EXPECT_STREQ(dwarf_lib_entry_names[0], "dwarf_object_init");
  EXPECT_STREQ(dwarf_lib_entry_names[81], "dwarf_get_value_ptr");
  EXPECT_STREQ(dwarf_lib_entry_names[57], "dwarf_errmsg");
}

// Unset, empty, zero and non-numeric values all fall back to 100, while a negative number passes
// through unchanged. The variable must be read on each call, because the rows change it within one
// process.
TEST(DwarfRules, ZipRatio)
{
  struct {
    const char *value;
    int64_t want;
  } cases[] = {
      {nullptr, 100}, {"", 100}, {"250", 250}, {"-3", -3}, {"0", 100}, {"abc", 100},
  };
  for ( const auto &c : cases )
  {
    if ( c.value == nullptr )
      unsetenv("KAG_DWARF_MAX_ZIP_RATIO");
    else
      setenv("KAG_DWARF_MAX_ZIP_RATIO", c.value, 1);
    EXPECT_EQ(dwarf_max_zip_ratio(), c.want) << (c.value ? c.value : "unset");
  }
  // The environment belongs to the whole process, so the variable is removed before other tests
  // run.
  unsetenv("KAG_DWARF_MAX_ZIP_RATIO");
}

#include "plugins/dwarf/dwarf_strings.hpp"

namespace {
// Copying into std::string makes the checks compare characters instead of pointers.
std::string text_of(const str_t &s) { return str_cstr(s); }
}

TEST(DwarfRules, StringOperations)
{
  // A count that reaches past the end is cut to what is left, so erasing 10 from position 4 of
  // abcdef leaves abcd. A position equal to the length is valid and erases nothing.
  struct {
    const char *text;
    size_t pos, count;
    const char *want;
  } erase_cases[] = {
      {"abcdef", 1, 2, "adef"}, {"abcdef", 4, 10, "abcd"}, {"abcdef", 6, 1, "abcdef"}, {"abcdef", 2, 0, "abcdef"},
      {"", 0, 3, ""},           {"abc", 0, 3, ""},
  };
  for ( const auto &c : erase_cases )
  {
    str_t s = {};
    str_assign(s, c.text);
    str_erase(s, c.pos, c.count);
    EXPECT_EQ(text_of(s), c.want) << c.text << " " << c.pos << " " << c.count;
    EXPECT_EQ(str_length(s), strlen(c.want));
    array_free(s);
  }
  // Matches are taken from left to right without overlap, and inserted text is not searched again:
  // in aaa the first aa becomes aaa and one a remains, giving aaaa. Searching the inserted text
  // would not end. A null replacement deletes the match.
  struct {
    const char *text, *pattern, *by;
    bool found;
    const char *want;
  } replace_cases[] = {
      {".rel.debug_info", ".rel.debug_", ".rela.debug_", true, ".rela.debug_info"},
      {"aaaa", "aa", "b", true, "bb"},
      {"abcabc", "b", nullptr, true, "acac"},
      {"abc", "x", "y", false, "abc"},
      {"aaa", "aa", "aaa", true, "aaaa"},
  };
  for ( const auto &c : replace_cases )
  {
    str_t s = {};
    str_assign(s, c.text);
    EXPECT_EQ(str_replace_all(s, c.pattern, c.by), c.found) << c.text;
    EXPECT_EQ(text_of(s), c.want) << c.text;
    array_free(s);
  }
  str_t s = {};
  str_assign(s, "x");
  str_assign(s, nullptr);
  // Assigning null must drop the old text and leave no elements at all.
  EXPECT_EQ(s.size, 0u);
  array_free(s);
}

#include "formats/elf/elf_reloc_names.hpp"

// Every relocation a debug section may hold is applied with the size its name says; the
// relative, TLS and unknown types are left alone.
TEST(DwarfRules, DebugRelocationSizes)
{
  // The type number means nothing without the machine: type 2 is R_ARM_ABS32 for 40, R_X86_64_PC32
  // for 62 and R_RISCV_64 for 243. A size of 0 means the relocation is not applied, and a 32 in
  // the name does not settle it, as R_RISCV_ADD32 shows.
  struct {
    uint16_t machine;
    uint32_t type;
    int size;
    const char *name;
  } cases[] = {
      {22, 4, 4, "R_390_32"},        {22, 22, 8, "R_390_64"},          {22, 5, 0, "R_390_PC32"},
      {2, 3, 4, "R_SPARC_32"},       {2, 23, 4, "R_SPARC_UA32"},       {43, 54, 8, "R_SPARC_UA64"},
      {4, 1, 4, "R_68K_32"},         {15, 1, 4, "R_PARISC_DIR32"},     {15, 80, 8, "R_PARISC_DIR64"},
      {20, 24, 4, "R_PPC_UADDR32"},  {21, 43, 8, "R_PPC64_UADDR64"},   {42, 1, 4, "R_SH_DIR32"},
      {44, 2, 4, "R_TRICORE_32ABS"}, {46, 1, 4, "R_H8_DIR32"},         {50, 37, 4, "R_IA64_DIR32LSB"},
      {53, 6, 4, "R_M68HC11_32"},    {67, 18, 4, "R_ST9_32"},          {83, 1, 4, "R_AVR_32"},
      {84, 3, 4, "R_FR_32"},         {88, 2, 4, "R_M32R_32"},          {89, 1, 4, "R_MN10300_32"},
      {90, 1, 4, "R_MN10200_32"},    {93, 4, 4, "R_ARC_32"},           {94, 1, 4, "R_XTENSA_32"},
      {117, 3, 4, "R_M32C_DIR32"},   {173, 1, 4, "R_RX_DIR32"},        {183, 1, 4, "R_AARCH64_P32_ABS32"},
      {19, 2, 4, "R_960_32"},        {36902, 1, 4, "R_ALPHA_REFLONG"}, {36902, 2, 8, "R_ALPHA_REFQUAD"},
      {62, 1, 8, "R_X86_64_64"},     {62, 2, 0, "R_X86_64_PC32"},      {3, 24, 0, "R_386_TLS_GD_32"},
      {40, 2, 4, "R_ARM_ABS32"},     {243, 2, 8, "R_RISCV_64"},        {243, 35, 0, "R_RISCV_ADD32"},
  };
  for ( const auto &c : cases )
  {
    EXPECT_STREQ(reloc_type_name(c.machine, c.type), c.name) << c.machine << "/" << c.type;
    EXPECT_EQ(dwarf_reloc_size(c.machine, c.type), c.size) << c.name;
  }
  EXPECT_EQ(dwarf_reloc_size(9999, 1), 0);
}

// The file register of the rows of a version 5 line program: it starts at 1 in every sequence,
// DW_LNS_set_file moves it, and rows come from DW_LNS_copy, special opcodes and the end of a
// sequence. Tables of other versions and tables that do not fit their data are refused.
TEST(DwarfRules, LineRowFiles)
{
  // Builds a complete unit whose length fields are computed from the bytes really written, so that
  // a case can break one thing at a time. extra_length makes the unit claim more than it has;
  // opcode_base also sets how many opcode lengths are written, none for 0.
  auto table = [](uint16_t version, std::vector<uint8_t> program, uint8_t opcode_base = 13, uint32_t extra_length = 0) {
    std::vector<uint8_t> header = {8, 0}; // address size, segment selector size
    std::vector<uint8_t> rest = {1, 1, 1, 0xfb, 14, opcode_base};
    // Operand counts of standard opcodes 1 to 12, with opcode i at index i - 1.
    static const uint8_t lengths[12] = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
    for ( unsigned i = 1; i < opcode_base && i <= 12; i++ )
      rest.push_back(lengths[i - 1]);
    // No directory or file entry formats: the program follows at once.
    rest.insert(rest.end(), {0, 0, 0, 0});
    std::vector<uint8_t> body = {uint8_t(version), uint8_t(version >> 8)};
    body.insert(body.end(), header.begin(), header.end());
    // The header length counts what follows it up to the program, so it is taken before the
    // program is appended. With the default opcode base that is 6 + 12 + 4 = 22.
    uint32_t hl = uint32_t(rest.size());
    body.insert(body.end(), {uint8_t(hl), uint8_t(hl >> 8), uint8_t(hl >> 16), uint8_t(hl >> 24)});
    body.insert(body.end(), rest.begin(), rest.end());
    body.insert(body.end(), program.begin(), program.end());
    uint32_t ul = uint32_t(body.size()) + extra_length;
    std::vector<uint8_t> out = {uint8_t(ul), uint8_t(ul >> 8), uint8_t(ul >> 16), uint8_t(ul >> 24)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
  };
  // Zero introduces an extended operation, the first 1 is its length and the second is
  // DW_LNE_end_sequence, which adds a row itself.
  const std::vector<uint8_t> end_sequence = {0, 1, 1};
  auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> v;
    for ( const auto &p : parts )
      v.insert(v.end(), p.begin(), p.end());
    return v;
  };
  struct {
    const char *what;
    std::vector<uint8_t> data;
    bool ok;
    // One entry per row. In the second case the file is set to 3, two copies and the end give 3,
    // 3, 3, and the next sequence gives 1, 1. Opcode 9 there takes a plain two-byte operand, 4 and
    // 0; reading it as LEB128 would leave the 0 to start an extended operation.
    std::vector<uint64_t> files;
  } cases[] = {
      {"rows before any set_file name file 1", table(5, join({{1, 0x20}, end_sequence})), true, {1, 1, 1}},
      {"set_file moves the register; a new sequence starts at 1 again",
       table(5, join({{4, 3, 1, 2, 0x10, 1, 9, 4, 0}, end_sequence, {1}, end_sequence})),
       true,
       {3, 3, 3, 1, 1}},
      {"set_file 0 names file 0", table(5, join({{4, 0, 1}, end_sequence})), true, {0, 0}},
      {"an extended operation is stepped over by its length",
       table(5, join({{0, 9, 2, 1, 2, 3, 4, 5, 6, 7, 8, 1}, end_sequence})),
       true,
       {1, 1}},
      {"a version 4 table is not read here", table(4, join({{1}, end_sequence})), false, {}},
      {"a unit length beyond the data", table(5, join({{1}, end_sequence}), 13, 100), false, {}},
      {"an opcode base of 0", table(5, join({{1}, end_sequence}), 0), false, {}},
      {"an extended operation longer than the table", table(5, {1, 0, 0x7f, 1}), false, {}},
      {"an operand cut off at the end", table(5, {1, 4, 0x80}), false, {}},
      // The header length says 0, so the opcode lengths would start past the program (and past
      // the data): the table is refused instead.
      {"a header length shorter than the header's own fields",
       {14, 0, 0, 0, 5, 0, 8, 0, 0, 0, 0, 0, 1, 1, 1, 0xfb, 14, 0xff},
       false,
       {}},
  };
  for ( const auto &c : cases )
  {
    std::vector<uint64_t> files;
    EXPECT_EQ(line_row_files(c.data.data(), c.data.size(), 0, files), c.ok) << c.what;
    // The list is compared only on success; its contents after a refusal are left open.
    if ( c.ok )
    {
      EXPECT_EQ(files, c.files) << c.what;
    }
  }
  std::vector<uint64_t> files;
  EXPECT_FALSE(line_row_files(nullptr, 0, 0, files));
  const auto t = table(5, {1});
  EXPECT_FALSE(line_row_files(t.data(), t.size(), t.size(), files)) << "an offset at the end of the data";
}
