// The Mach-O file model: containers, slice selection, load-command indexing and walking,
// the segment map, pointer tags, byte-order routines and the handler's queries.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "formats/macho/macho_dump.hpp"
#include "macho_test_fixtures.hpp"
#include "scratch_dir.hpp"
#include "support_capture.hpp"
#include "driver/option_switches.hpp"

extern const format_handler_t macho_handler;

namespace {

using macho_test::fixture;

// Owns the handle and closes it on destruction. A macho_file_t built on li has to be declared
// after this object, so that reverse destruction order ends the model while the handle is still
// open.
struct open_file_t {
  linput_t *li;
  input_file_t f;
  explicit open_file_t(const char *name)
  {
    // A leading slash marks a full path that is used as given. The temporary string from fixture
    // lives until the end of the full expression, so its c_str stays valid during the call.
    li = linput_open(name[0] == '/' ? name : fixture(name).c_str(), 0);
    f.li = li;
    f.name = name;
    // A failed open leaves li null and size 0; the tests that could meet this assert on li before
    // using it.
    f.size = li != nullptr ? linput_size(li) : 0;
  }
  ~open_file_t() { linput_close(li); }
};

TEST(macho_container, recognises_thin_fat_and_img4)
{
  // fat is the expected number of slices, base the offset where the image starts inside its
  // container, and kind0 the kind reported for slice 0.
  struct case_t {
    const char *file;
    bool open;
    size_t fat;
    uint64_t base;
    int kind0;
  };
  // Several rows sit on either side of a limit: 16 slices open and 17 do not, a slice of 29 bytes
  // is accepted and one of 28 is not. An empty fat table still opens, with no slices and kind
  // slice_other.
  const case_t cases[] = {
      {"obj-x86_64.o", true, 0, 0, slice_macho64},
      {"obj-i386.o", true, 0, 0, slice_macho32},
      {"thin-ppc-be.o", true, 0, 0, slice_macho32},
      {"fat-exe", true, 2, 0, slice_macho64},
      {"fat-16", true, 16, 0, slice_macho64},
      {"fat-17", false, 0, 0, slice_other},
      {"fat-offset-in-table", false, 0, 0, slice_other},
      {"fat-size-28", false, 0, 0, slice_other},
      {"fat-size-29", true, 1, 0, slice_macho64},
      {"fat-size-past-end", false, 0, 0, slice_other},
      {"fat-le", true, 1, 0, slice_macho64},
      {"fat-zero", true, 0, 0, slice_other},
      {"img4-im4p", true, 0, 33, slice_macho64},
      {"img4-full", true, 0, 43, slice_macho64},
      {"img4-comp", true, 0, 19, slice_compressed},
      {"img4-bad-size", false, 0, 0, slice_other},
  };
  for ( const case_t &c : cases )
  {
    open_file_t o(c.file);
    ASSERT_NE(o.li, nullptr) << c.file;
    macho_file_t m(o.li);
    EXPECT_EQ(m.macho_open(), c.open) << c.file;
    // A rejected file has nothing more to compare, so the other columns of its row are only
    // fillers.
    if ( !c.open )
      continue;
    EXPECT_EQ(m.fat_archs.size(), c.fat) << c.file;
    EXPECT_EQ(m.base, c.base) << c.file;
    EXPECT_EQ(m.macho_subfile_kind(0, 0), c.kind0) << c.file;
  }
}

TEST(macho_container, fat_slice_kinds)
{
  open_file_t o("fat-mixed");
  macho_file_t m(o.li);
  ASSERT_TRUE(m.macho_open());
  const int want[] = {slice_macho64, slice_macho64, slice_macho64, slice_ar, slice_other};
  // Has to stop the test on a mismatch, because the loop below uses the length of want as its
  // bound for slice numbers.
  ASSERT_EQ(m.fat_archs.size(), std::size(want));
  for ( uint32_t i = 0; i < std::size(want); i++ )
    EXPECT_EQ(m.macho_subfile_kind(i, 0), want[i]) << i;
  macho_fat_arch_t a;
  // Index 9 is past the five slices. The call fails and cputype reads 0 afterwards, so a caller
  // cannot mistake old contents for an entry.
  EXPECT_FALSE(m.macho_get_fat_arch(9, &a));
  EXPECT_EQ(a.cputype, 0u);
  EXPECT_TRUE(m.macho_get_fat_arch(1, &a));
  EXPECT_EQ(a.cputype, uint32_t(CPU_TYPE_ARM64));
}

TEST(macho_select, load_command_indexing)
{
  struct case_t {
    const char *file;
    bool ok;
    size_t ncommands;
    const char *message;
  };
  // Failure and message are independent: lc-ncmds-large succeeds with one command and prints
  // nothing, while lc-sizeofcmds-huge fails without a word.
  const case_t cases[] = {
      {"lc-size-zero", false, 0, "load command 1 size zero (can't advance to next load commands)"},
      {"lc-size-6", false, 0, "load command 1 size not a multiple of 4"},
      {"lc-past-end", false, 0, "load command 1 extends past end of load commands"},
      {"lc-ncmds-large", true, 1, ""},
      {"lc-ncmds-zero", false, 0, "Warning: Inconsistent mh.sizeofcmds"},
      {"lc-sizeofcmds-huge", false, 0, ""},
      {"thin-ppc-be.o", true, 1, ""},
  };
  for ( const case_t &c : cases )
  {
    // Both runs use a fresh handle and model and expect the same result and command count, so
    // quiet may change the text only.
    for ( bool quiet : {false, true} )
    {
      open_file_t o(c.file);
      macho_file_t m(o.li);
      ASSERT_TRUE(m.macho_open()) << c.file;
      capture_stdout_t cap;
      bool ok = m.macho_select_subfile(0, 0, quiet);
      std::string out = cap.text();
      EXPECT_EQ(ok, c.ok) << c.file;
      EXPECT_EQ(m.commands.size(), c.ncommands) << c.file;
      // An empty message means that nothing may be printed even when not quiet, so it needs an
      // exact comparison; searching for an empty string would succeed on any output.
      if ( quiet || *c.message == '\0' )
        EXPECT_EQ(out, "") << c.file;
      else
        EXPECT_NE(out.find(c.message), std::string::npos) << c.file << ": " << out;
    }
  }
}

// The model prints nothing itself: what it finds wrong goes to the reporter it was made with, in
// the order found, and a null reporter drops it.
std::vector<std::pair<bool, std::string>> reported;

// The reporter is a plain function pointer without a context argument, so the reports are
// collected in a global that the caller clears first. vsnprintf cuts a text to 511 characters plus
// the terminator.
void collect_report(bool warning, const char *fmt, va_list va)
{
  char text[512];
  vsnprintf(text, sizeof(text), fmt, va);
  reported.emplace_back(warning, text);
}

TEST(macho_select, problems_go_to_the_reporter)
{
  struct case_t {
    const char *file;
    bool warning;
    const char *first;
  };
  // The reporter gets the bare text and a separate warning flag. On standard output the second row
  // reads "Warning: Inconsistent mh.sizeofcmds", but here the text has to begin with
  // "Inconsistent".
  const case_t cases[] = {
      {"lc-size-6", true, "load command 1 size not a multiple of 4\n"},
      {"lc-ncmds-zero", true, "Inconsistent mh.sizeofcmds"},
      {"segment-width-mixed", true, "Found a 64-bit segment in 32-bit program, ignoring it"},
      {"section-overlap", true, "Section 0x"},
      {"build-version-tools", true, "Inconsistent number of tools"},
  };
  for ( const case_t &c : cases )
  {
    // The cast gives both elements the same type, without which the braced list could not be
    // deduced.
    for ( macho_reporter_t *r : {&collect_report, static_cast<macho_reporter_t *>(nullptr)} )
    {
      reported.clear();
      open_file_t o(c.file);
      ASSERT_NE(o.li, nullptr) << c.file;
      capture_stdout_t cap;
      {
        // The model ends with this inner block, before the capture is read, so output from its
        // destructor would be noticed too.
        macho_file_t m(o.li, r);
        // Some rows already fail at selection and have reported by then; the others go on to the
        // map and the walk, where more checks run. The false matters, because quiet selection
        // drops its messages.
        if ( m.macho_open() && m.macho_select_subfile(0, 0, false) )
        {
          m.ensure_map();
          lc_visitor_t v;
          m.macho_walk_load_commands(v);
        }
      }
      EXPECT_EQ(cap.text(), "") << c.file;
      if ( r == nullptr )
      {
        EXPECT_TRUE(reported.empty()) << c.file;
        continue;
      }
      ASSERT_FALSE(reported.empty()) << c.file;
      EXPECT_EQ(reported[0].first, c.warning) << c.file;
      // With a start position of 0, rfind can match only at the front, which makes this a prefix
      // test.
      EXPECT_EQ(reported[0].second.rfind(c.first, 0), 0u) << c.file << ": " << reported[0].second;
    }
  }
}

// An IMG4 string longer than the stream is clamped; the warning goes to the reporter, and the
// default reporter shows it exactly as the shared count check would.
TEST(macho_container, img4_string_length_clamped_through_the_reporter)
{
  // A sequence of 6 bytes holding a string that claims 0x10 = 16 bytes. The string data starts at
  // offset 4 of 8, so 4 bytes are left, which is the maximum named in the message.
  const uint8_t img4[] = {0x30, 0x06, 0x16, 0x10, 'I', 'M', '4', 'P'};
  linput_owner_t li(linput_from_memory(img4, sizeof(img4)));
  ASSERT_NE(li, nullptr);
  reported.clear();
  {
    capture_stdout_t cap;
    macho_file_t m(li.get(), collect_report);
    EXPECT_FALSE(m.macho_open());
    EXPECT_EQ(cap.text(), "");
  }
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_TRUE(reported[0].first);
  EXPECT_EQ(reported[0].second,
            "AUTOHIDE SESSION\nHIDECANCEL\nNumber of ASN1 string bytes 16 is incorrect, maximum possible value is 4");
  std::string shown, expected;
  {
    capture_stdout_t cap;
    // Built without a reporter argument, so the default one prints. The text is kept for
    // comparison with what check_count prints for the same situation.
    macho_file_t m(li.get());
    m.macho_open();
    shown = cap.text();
  }
  {
    capture_stdout_t cap;
    // Offset 4 is where the string bytes begin. From there check_count sees 16 items of size 1
    // against 4 remaining bytes, the same numbers as in the model's own report.
    linput_seek(li.get(), 4, SEEK_SET);
    uint32_t n = 16;
    check_count(li.get(), &n, 1, "Number of ASN1 string bytes");
    expected = cap.text();
  }
  // Guards the next comparison, which two empty strings would also pass.
  EXPECT_NE(shown, "");
  EXPECT_EQ(shown, expected);
}

TEST(macho_select, big_endian_header_in_host_order)
{
  open_file_t o("thread-ppc-be");
  macho_file_t m(o.li);
  ASSERT_TRUE(m.macho_open());
  ASSERT_TRUE(m.macho_select_subfile(0, 0, false));
  EXPECT_TRUE(m.swapped);
  EXPECT_FALSE(m.is_64);
  EXPECT_EQ(m.macho_header().cputype, uint32_t(CPU_TYPE_POWERPC));
  // An unswapped count would read 0x02000000 on a little-endian host, so this shows that the
  // header was converted before it was handed out.
  EXPECT_EQ(m.macho_header().ncmds, 2u);
  ASSERT_EQ(m.macho_sections().size(), 1u);
  EXPECT_EQ(m.sections[0].addr, 0x1100u);
  // The section fields are converted as well: with its bytes reversed this value would be
  // 0x00040080.
  EXPECT_EQ(m.sections[0].flags, 0x80000400u);
  EXPECT_EQ(m.image_base, 0x1000u);
}

TEST(macho_tags, strip_pointer_tag)
{
  struct case_t {
    uint64_t in, out;
  };
  // A lone bit 52 is cleared, but with bit 62 also set the address stays as it is. In the fifth
  // row bits 43 to 50 hold 0x12 | 0x20 = 0x32, which moves to the top byte. In the last row they
  // hold 0x80, and the set bit 42 is copied into bits 43 to 55 as a sign extension.
  const case_t cases[] = {
      {(1ULL << 52) | 0x4000, 0x4000},
      {(1ULL << 62) | (1ULL << 52) | 0x4000, (1ULL << 62) | (1ULL << 52) | 0x4000},
      {0xFFFFFF8000100000ULL, 0xFFFFFF8000100000ULL},
      {0x0000000100003000ULL, 0x0000000100003000ULL},
      {(0x12ULL << 43) | (1ULL << 48) | 0x1000, (0x32ULL << 56) | 0x1000},
      {(1ULL << 50) | (1ULL << 42) | 0x10, (0x80ULL << 56) | (0x1FFFULL << 43) | (1ULL << 42) | 0x10},
  };
  for ( const case_t &c : cases )
    EXPECT_EQ(untag_address(c.in), c.out) << std::hex << c.in;
}

TEST(macho_swap, i386_float_state_control_and_status)
{
  struct case_t {
    uint8_t b8, b9, b10, b11;
    uint16_t control, status;
  };
  // Each row sets a single bit, so the result shows where that bit goes. Bit 0 of byte 8 becomes
  // bit 7 of control, 0x0080; a plain exchange of the two bytes would give 0x0100.
  const case_t cases[] = {
      {0x01, 0, 0, 0, 0x0080, 0}, {0x20, 0, 0, 0, 0x0004, 0}, {0, 0x01, 0, 0, 0x4000, 0}, {0, 0x08, 0, 0, 0x2000, 0},
      {0, 0, 0x01, 0, 0, 0x0080}, {0, 0, 0, 0x01, 0, 0x8000}, {0, 0, 0, 0x08, 0, 0x0400}, {0, 0, 0, 0x80, 0, 0x0100},
  };
  for ( const case_t &c : cases )
  {
    uint8_t s[524] = {};
    s[8] = c.b8;
    s[9] = c.b9;
    s[10] = c.b10;
    s[11] = c.b11;
    // Tests the ordinary part of the state along with the bit fields: the first 32-bit word is
    // reversed, so the 1 in byte 0 ends up in byte 3.
    s[0] = 1;
    swap_i386_float_state(s);
    EXPECT_EQ(uint16_t(s[8] | (s[9] << 8)), c.control);
    EXPECT_EQ(uint16_t(s[10] | (s[11] << 8)), c.status);
    EXPECT_EQ(s[3], 1);
  }
}

TEST(macho_map, segments_sections_and_addresses)
{
  open_file_t o("section-overlap");
  macho_file_t m(o.li);
  ASSERT_TRUE(m.macho_open());
  ASSERT_TRUE(m.macho_select_subfile(0, 0, false));
  capture_stdout_t cap;
  // The capture starts after selection, so both the overlap and the width message must come from
  // building the map.
  m.macho_build_segment_map();
  std::string out = cap.text();
  // The twin of __a is kept, the one starting inside it is dropped, the last one is never compared.
  std::vector<std::string> names;
  for ( const macho_section_t &s : m.sections )
    names.push_back(macho_name(s.sectname));
  EXPECT_EQ(names, (std::vector<std::string>{"__a", "__same", "__last"}));
  EXPECT_NE(out.find("Section 0x1001 of size 10 intersects with existing section(0x1000, size 100). Skipped"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Found a 32-bit segment in 64-bit program, ignoring it"), std::string::npos);
  ASSERT_EQ(m.segments.size(), 3u);
  EXPECT_EQ(m.segments[1].vmaddr, 0x4000u);
  // Bits 62 and 52 occur together here, so the address keeps them, as in the second row of
  // strip_pointer_tag.
  EXPECT_EQ(m.segments[2].vmaddr, (1ULL << 62) | (1ULL << 52) | 0x4000);
  EXPECT_EQ(m.image_base, 0x1000u);
  EXPECT_EQ(m.lowest_address, 0x1000u);
  struct va_t {
    uint64_t va, off;
  };
  const va_t vas[] = {{0x1000, 0}, {0x1FFF, 0xFFF}, {0x2000, 0x2000 - 0x1000 + 0}, {0x999, ~0ULL}};
  // The offset counts from the segment start: 0x1FFF - 0x1000 = 0xFFF. An address that the map
  // does not cover gives all ones, because 0 is a valid offset.
  EXPECT_EQ(m.macho_va_to_offset(vas[0].va), vas[0].off);
  EXPECT_EQ(m.macho_va_to_offset(vas[1].va), vas[1].off);
  EXPECT_EQ(m.macho_va_to_offset(0x5000), ~0ULL);
  EXPECT_EQ(m.macho_va_to_offset(vas[3].va), vas[3].off);
  macho_section_t s;
  // Number 0 succeeds and yields the segment name with an empty section name. Real sections count
  // from 1, so with three left after the overlap check, 3 is the last valid number and 4 fails.
  EXPECT_TRUE(m.macho_section_by_number(&s, 0));
  EXPECT_STREQ(s.segname, "__TEXT");
  EXPECT_EQ(s.sectname[0], '\0');
  EXPECT_TRUE(m.macho_section_by_number(&s, 3));
  EXPECT_FALSE(m.macho_section_by_number(&s, 4));
  // Both names must match: __last exists, but not under __DATA.
  EXPECT_TRUE(m.macho_find_section("__TEXT", "__last", &s));
  EXPECT_FALSE(m.macho_find_section("__DATA", "__last", &s));
  EXPECT_TRUE(m.macho_find_section_in_segment(0, 0x1005, &s));
  EXPECT_STREQ(s.sectname, "__a");
  // An address outside the map gives an empty name instead of a failed read.
  EXPECT_EQ(m.macho_read_kmod_name(0x99999), "");
}

TEST(macho_map, mixed_width_and_cache_image_offsets)
{
  {
    open_file_t o("segment-width-mixed");
    macho_file_t m(o.li);
    ASSERT_TRUE(m.macho_open());
    ASSERT_TRUE(m.macho_select_subfile(0, 0, false));
    capture_stdout_t cap;
    m.ensure_map();
    EXPECT_NE(cap.text().find("Found a 64-bit segment in 32-bit program, ignoring it"), std::string::npos);
    ASSERT_EQ(m.segments.size(), 1u);
    EXPECT_STREQ(m.segments[0].segname, "__TEXT");
  }
  {
    open_file_t o("exe-x86_64");
    macho_file_t m(o.li);
    // Set before macho_open, so that the option is in force for selection and for the map.
    m.options = macho_option_cache_image;
    ASSERT_TRUE(m.macho_open());
    ASSERT_TRUE(m.macho_select_subfile(0, 0, false));
    m.ensure_map();
    // __PAGEZERO comes first, so nothing moves.
    EXPECT_EQ(m.segments[0].fileoff, 0u);
    EXPECT_EQ(m.image_base, 0x100000000ULL);
  }
}

TEST(macho_walk, visitor_results_and_fixed_parts)
{
  struct skipper_t : lc_visitor_t {
    int segments = 0, sections = 0, uuids = 0;
    // Starts at 1 so that the 0 expected later can only have been stored by visit_uuid.
    uint32_t uuid_cmd = 1;
    // A 2 from this general callback skips the specific callbacks for that command and for its
    // sections, and the walk goes on. A 0 lets them run.
    int visit_load_command(const load_command_t &c, raw_t, raw_t) override { return c.cmd == LC_SEGMENT_64 ? 2 : 0; }
    int visit_segment_64(const segment_command_64_t &, raw_t, raw_t) override { return ++segments, 0; }
    int visit_section_64(const section_64_t &, raw_t, raw_t) override { return ++sections, 0; }
    int visit_uuid(const uuid_command_t &c, raw_t, raw_t) override
    {
      uuids++;
      uuid_cmd = c.cmd;
      return 0;
    }
  };
  open_file_t o("commands-zoo.dylib");
  macho_file_t m(o.li);
  ASSERT_TRUE(m.macho_open());
  ASSERT_TRUE(m.macho_select_subfile(0, 0, false));
  skipper_t v;
  // The 2 returned for segments is not passed on as the walk's result, and the two LC_UUID
  // commands are still reached.
  EXPECT_EQ(m.macho_walk_load_commands(v), 0);
  EXPECT_EQ(v.segments, 0);
  EXPECT_EQ(v.sections, 0);
  EXPECT_EQ(v.uuids, 2);
  EXPECT_EQ(v.uuid_cmd, 0u); // the short LC_UUID comes as zeros
  uint8_t uuid[16] = {};
  uuid_collector_t u(uuid);
  m.macho_walk_load_commands(u);
  EXPECT_TRUE(u.found);
  EXPECT_EQ(uuid[5], 0); // the last LC_UUID wins
  symtab_command_t st = {};
  symtab_finder_t f(&st);
  // A nonzero result from a specific callback ends the walk and becomes its return value; by then
  // the finder has copied the command into st.
  EXPECT_EQ(m.macho_walk_load_commands(f), 1);
  EXPECT_EQ(st.nsyms, 5u);
}

TEST(macho_queries, needs_64bit_and_decompilable)
{
  struct case_t {
    const char *file;
    bool b64;
    platform_mask_t z;
  };
  // The two answers are separate: obj-arm64_32.o needs 64 bits yet gives an empty platform mask. A
  // fat file gives the union of its slices.
  const case_t cases[] = {
      {"obj-x86_64.o", true, platform_x64},
      {"obj-i386.o", false, platform_x86},
      {"obj-armv7.o", false, platform_arm},
      {"obj-arm64.o", true, platform_arm64},
      {"obj-arm64_32.o", true, 0},
      {"thread-ppc-be", false, platform_ppc},
      {"x86_64-in-32bit-header", true, 0},
      {"encrypted", true, 0},
      {"encrypted-id0", true, platform_x64},
      {"protected-3000", true, platform_x64},
      {"protected-3001", true, 0},
      {"segment-past-end", true, 0},
      {"fat-exe", true, platform_x64 | platform_arm64},
      {"fat-zero", false, 0},
      {"img4-comp", false, 0},
  };
  for ( const case_t &c : cases )
  {
    open_file_t o(c.file);
    ASSERT_TRUE(macho_handler.probe(o.f)) << c.file;
    EXPECT_EQ(macho_handler.needs_64bit(o.f), c.b64) << c.file;
    str_sprintf(decompilable_details, "%s", "");
    // Length 0 drops the details of the previous row before the handler is asked again.
    decompilable_details.size = 0;
    EXPECT_EQ(macho_handler.is_decompilable(o.f, platform_all), c.z) << c.file;
  }
  open_file_t o("fat-exe");
  decompilable_details.size = 0;
  macho_handler.is_decompilable(o.f, platform_all);
  // Each slice is listed as name@offset:size. The numbers are the ones used to cut the slices out
  // in fat_slices_written_whole.
  EXPECT_STREQ(str_cstr(decompilable_details), "x64@4096:16976,arm64@32768:50288");
  EXPECT_EQ(cputype_to_proc_family(CPU_TYPE_ARM64_32, 0, nullptr), 13);
  // Starts true so that the later false has to come from the call. The line above passes null, so
  // the flag is optional.
  bool is64 = true;
  EXPECT_EQ(cputype_to_proc_family(CPU_TYPE_POWERPC64, 0, &is64), 15);
  EXPECT_FALSE(is64);
  EXPECT_EQ(cputype_to_proc_family(99, 0, &is64), 255);
}

TEST(macho_dump, cpu_type_columns)
{
  // keep_apart: the column follows the magic in the Mach header line, so an eight-character
  // name still gets a blank before it.
  struct case_t {
    int32_t type;
    uint32_t sub;
    bool keep_apart;
    bool known;
    const char *text;
  };
  // The type fills 8 columns and the subtype 11. ARM64_32 uses all 8, so only keep_apart gives it
  // a leading blank, while the shorter ARM64 prints the same either way. An unknown type prints as
  // a number and returns false; a subtype without a name prints in hex and does not affect the
  // result.
  const case_t cases[] = {
      {0x1000007, 3, false, true, "  X86_64        ALL"}, {7, 0, false, true, "    I386   00000000"},
      {8, 0, false, false, "       8   00000000"},        {0x100000C, 2, false, true, "   ARM64     arm64e"},
      {12, 1, false, true, "     ARM  A500 ARCH"},        {0x200000C, 0, false, true, "ARM64_32        ALL"},
      {0x200000C, 0, true, true, " ARM64_32        ALL"}, {0x100000C, 2, true, true, "   ARM64     arm64e"},
  };
  for ( const case_t &c : cases )
  {
    capture_stdout_t cap;
    bool known = print_cpu_type(c.type, c.sub, c.keep_apart);
    EXPECT_EQ(cap.text(), c.text);
    EXPECT_EQ(known, c.known);
  }
}

TEST(macho_dump, thread_state_edges)
{
  struct case_t {
    const char *file;
    std::vector<std::string> want;
  };
  // In the short arm64 state x11 still has its value, and x12 and cpsr print as zero. An unknown
  // flavor is dumped as raw words, eight to a line, so a count of 10 gives lines of 8 and 2.
  const case_t cases[] = {
      {"thread-x86_64", {"count x86_THREAD_STATE64_COUNT\n", "gs  0x1111111100000014\n"}},
      {"thread-arm64-short", {"x11: 000000000000100b\n x12: 0000000000000000", "cpsr: 00000000\n"}},
      {"thread-arm64",
       {"     flavor 9 (unknown)\n      count 10\n      state:\n"
        "00000000 00000001 00000002 00000003 00000004 00000005 00000006 00000007 \n"
        "00000008 00000009 \n"}},
      {"thread-ppc-be",
       {"srr0 0x00000500 srr1 0x00000501\n", "       f10 15.000000    f11 16.500000\n", "fpscr 0x82004000\n",
        "     flavor 7 (unknown)\n"}},
      {"thread-ppc64-be", {"vrsave  0x00000055        srr0 0x0000000000007000", "dar 0xfeedface12345678"}},
      {"thread-unknown-cpu",
       {"      state (Unknown cputype/cpusubtype):\n00000001 00000002 00000003 \n",
        "      count 20\n      state (Unknown cputype/cpusubtype):\n00000004 00000005 \n"}},
      {"thread-i386",
       {"count 15 (not i386_THREAD_STATE_COUNT)\n", "pc FP_PREC_64B rc FP_RND_NEAR \n",
        "trapno 0x0000000e err 0x00000002 faultvaddr 0x0badc0de\n"}},
  };
  for ( const case_t &c : cases )
  {
    open_file_t o(c.file);
    capture_stdout_t cap;
    macho_handler.dump(o.f);
    std::string out = cap.text();
    for ( const std::string &w : c.want )
      EXPECT_NE(out.find(w), std::string::npos) << c.file << " lacks " << w << "\n" << out;
  }
}

TEST(macho_extract, fat_slices_written_whole)
{
  scratch_dir_t dir("zup-macho");
  ASSERT_FALSE(dir.path.empty());
  std::string path = fixture("fat-exe");
  // The fixture path is resolved before the directory changes. Declared after dir, this scope also
  // ends before the scratch directory does.
  cwd_scope_t in_dir(dir.path);
  FILE *pre = fopen("file_1", "wb"); // taken names get a suffix
  fclose(pre);
  {
    open_file_t o(path.c_str());
    opt_extract = 1;
    macho_handler.dump(o.f);
    // The switch is global, so leaving it on would make later dumps in the same process extract
    // files too.
    opt_extract = 0;
  }
  std::string fat = slurp(path);
  // Compared with == inside EXPECT_TRUE so that a failure does not print thousands of binary
  // bytes.
  EXPECT_TRUE(slurp("file_0") == fat.substr(4096, 16976));
  // The taken name gets the writer's first free suffix.
  std::string renamed = slurp("file_1_0");
  if ( renamed.empty() )
    renamed = slurp("file_1_1");
  EXPECT_TRUE(renamed == fat.substr(32768, 50288));
  EXPECT_EQ(slurp("file_1"), "");
}

} // namespace
