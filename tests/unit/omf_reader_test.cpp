// OMF record reader: field readers, names, the record loop step and the probes of the family.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "driver/handler.hpp"
#include "formats/omf/omf_dump.hpp"
#include "formats/omf/omf_reader.hpp"
#include "support_capture.hpp"

// Builds OMF data in memory and checks what the reader makes of it, from single fields up to
// whole-file probes. Field tests put a bare body straight into an omf_record through load, with no
// type, length or checksum around it. Probe and loop tests join complete records made by rec and
// name, then open them through memory_input_t. The checksum flag and the module tables are globals
// shared by the tests, so the tests that examine them set them first.
extern const format_handler_t omf_handler, omf51_handler, omf166_handler, intel_omf_handler;

namespace {

using bytes = std::string;

// The length field, low byte first, counts the body and the checksum byte. The checksum brings the
// sum of the whole record to 0 modulo 256: type 0x80 with name("a") gives 80 03 00 01 61, which
// adds up to 0xE5, so the last byte is 0x1B. A delta other than 0 spoils it, while checksum =
// false stores 0, which some probes accept as "no checksum".
bytes rec(uint8_t type, const bytes &body, bool checksum = true, int delta = 0)
{
  bytes r;
  r += char(type);
  r += char((body.size() + 1) & 0xFF);
  r += char((body.size() + 1) >> 8);
  r += body;
  unsigned sum = 0;
  for ( unsigned char c : r )
    sum += c;
  r += checksum ? char(((0x100 - (sum & 0xFF)) + delta) & 0xFF) : char(0);
  return r;
}

// One length byte goes before the text, so s can hold at most 255 characters.
bytes name(const std::string &s) { return bytes(1, char(s.size())) + s; }

// An input over a copy of the bytes; closed when the scope ends.
struct memory_input_t {
  // Owns a copy, so a case can pass a temporary; it is destroyed only after the destructor body
  // has closed the input.
  bytes data;
  input_file_t f;
  explicit memory_input_t(const bytes &d) : data(d)
  {
    f.li = linput_from_memory(data.data(), data.size());
    f.name = "mem";
    f.size = data.size();
  }
  ~memory_input_t() { linput_close(f.li); }
};

// Rewinds the cursor but leaves the other state of the record, such as probing, as it was.
void load(omf_record &r, const bytes &body)
{
  bytevec_resize(r.body, body.size());
  for ( size_t i = 0; i < body.size(); i++ )
    r.body.data[i] = uint8_t(body[i]);
  r.cursor = 0;
}

TEST(omf_reader, names)
{
  struct {
    // The explicit sizes keep zero bytes that would otherwise end the string. A literal is split
    // after \x05 because the letters a and b would be taken as more hex digits of the escape.
    bytes body;
    std::string text;
    // The cursor moves by the stated length, not by the bytes present: length 5 with two
    // characters left ends at 1 + 5 = 6. FF 00 introduces a 16-bit length, so 224 characters end
    // at 4 + 224 = 228, and a refused length leaves the cursor at 4. FF followed by anything else
    // is a plain length of 255, hence 256.
    uint64_t cursor;
  } cases[] = {
      {name("abc"), "abc", 4},
      {bytes("\x05"
             "ab",
             3),
       "ab", 6},                                               // cut at the end, cursor past it
      {bytes("\xFF\x00\xDF\x00", 4) + bytes(223, 'x'), "", 4}, // 223: not a long name
      {bytes("\xFF\x00\xE0\x00", 4) + bytes(224, 'y'), bytes(224, 'y'), 228},
      {bytes("\xFF\x00\xD5\x01", 4) + bytes(10, 'z'), "", 4}, // 469: refused
      {bytes("\xFF", 1), "", 256},                            // 0xFF as the last byte
      {bytes("\xFF\x41\x42", 3), "AB", 256},
      {bytes(), "", 0},
  };
  for ( const auto &c : cases )
  {
    omf_record r;
    load(r, c.body);
    EXPECT_EQ(std::string(omf_get_name(r)), c.text);
    EXPECT_EQ(r.cursor, c.cursor);
  }
}

TEST(omf_reader, indexes_and_lengths)
{
  struct {
    bytes body;
    // Both readers get the same bytes. An index with the top bit set takes a second byte as its
    // low half: 81 34 gives 0x0134. A comdef length up to 0x80 stands for itself, while 81, 84 and
    // 88 announce two, three and four bytes, low byte first: 84 34 12 56 gives 0x561234.
    uint32_t index, comdef;
  } cases[] = {
      {bytes("\x05", 1), 5, 5},
      {bytes("\x80\x05\x00\x00\x00", 5), 5, 0x80},
      {bytes("\xFF\xFF\x00\x00\x00", 5), 0x7FFF, 0xFF},
      {bytes("\x81\x34\x12\x00\x00", 5), 0x0134, 0x1234},
      {bytes("\x84\x34\x12\x56\x00", 5), 0x0434, 0x561234},
      {bytes("\x88\x78\x56\x34\x12", 5), 0x0878, 0x12345678},
  };
  for ( const auto &c : cases )
  {
    omf_record r;
    load(r, c.body);
    EXPECT_EQ(omf_get_index(r), c.index);
    r.cursor = 0;
    EXPECT_EQ(omf_get_comdef_length(r), c.comdef);
  }
}

TEST(omf_reader, text_runs)
{
  struct {
    bytes body;
    std::string text;
  } cases[] = {
      {bytes("\x01\x02hello\x01", 8), "hello"},
      {bytes("\x00word", 5), "word"},
      {bytes("\x80\x90"
             "abc",
             5),
       "abc"},
  };
  for ( const auto &c : cases )
  {
    omf_record r;
    str_t t{};
    // Declared after t, so it is destroyed first, while the array it refers to still exists.
    array_scope_t<char> keep(t);
    load(r, c.body);
    EXPECT_EQ(std::string(omf_get_text(r, t)), c.text);
  }
}

TEST(omf_reader, reads_past_the_body)
{
  omf_record r;
  load(r, bytes("\x01", 1));
  // The flag decides how a short body is reported: an exception the probe can catch while probing,
  // otherwise a printed message and an exit request.
  r.probing = true;
  EXPECT_THROW(omf_get_value(r, false), omf_probing_failure_t);
  EXPECT_THROW(omf_need(r, -1, UINT64_MAX), omf_probing_failure_t);
  r.probing = false;
  capture_stdout_t cap;
  EXPECT_THROW(omf_get_value(r, true), exit_request_t);
  EXPECT_NE(cap.text().find("Too short OMF record"), std::string::npos);
}

// A comment payload shorter than its class's layout prints the fields it holds; the next
// record is read as usual, and a short body outside a comment is still fatal.
TEST(omf_reader, short_comment_payloads)
{
  struct {
    bytes body;
    // In the first row C0 prints both NoPurge and NoList, E3 is the class, 18 00 and 06 00 are
    // words with the low byte first, and 2A is the TID. The data ends there, so the member index
    // is left out.
    std::string text;
  } cases[] = {
      // nasm -g: type definition without its member index byte
      {bytes("\xC0\xE3\x18\x00\x06\x00\x2A", 7),
       "Class: E3 NoPurge NoList Type Definition,Index=0018,Size=0006 TID=2A"},
      {bytes("\xC0\xE3\x19\x00\x00\x00\x24\x00", 8),
       "Class: E3 NoPurge NoList Type Definition,Index=0019,Size=0000 TID=24,memberIdx=00"},
      {bytes("\x00\xE3\x05\x03"
             "abc"
             "\x10",
             8),
       "Class: E3 Type Definition,Index=0005,Name=abc,"},
      {bytes("\x00\xE3", 2), "Class: E3 "},
      {bytes("\x00\xE7\x01", 3), "Class: E7 "},
      {bytes("\x00\xF9\x03", 3), "Class: F9 "},
  };
  for ( const auto &c : cases )
  {
    omf_record r;
    load(r, c.body);
    capture_stdout_t cap;
    EXPECT_EQ(omf_print_coment(r), 1);
    EXPECT_EQ(cap.text(), c.text);
    EXPECT_FALSE(r.in_comment);
  }
  omf_record r;
  load(r, bytes("\x00\xE7\x01", 3));
  // The same record goes through a short comment first, to show that the tolerance for missing
  // fields ends with it.
  omf_print_coment(r);
  capture_stdout_t cap;
  EXPECT_THROW(omf_get_value(r, true), exit_request_t);
  EXPECT_NE(cap.text().find("Too short OMF record"), std::string::npos);
}

TEST(omf_reader, probes)
{
  // A valid second record. The OMF probe looks beyond the first one, so the same header is refused
  // when nothing, or a 0x91 record, follows it.
  const bytes lnames = rec(0x96, name("N"));
  struct {
    const char *what;
    bytes data;
    bool omf, omf51, decompilable;
  } cases[] = {
      {"theadr", rec(0x80, name("a.asm")) + lnames, true, false, true},
      {"empty theadr", rec(0x80, name("")) + lnames, false, false, false},
      {"lheadr", rec(0x82, name("")) + lnames, true, false, false},
      {"second record 32-bit", rec(0x80, name("a")) + rec(0x91, bytes(4, '\0')), false, false, false},
      {"second record missing", rec(0x80, name("a")), false, false, false},
      {"bad checksum", rec(0x80, name("a"), true, 1) + lnames, false, false, false},
      {"no checksum", rec(0x80, name("a"), false) + lnames, true, false, true},
      {"short record", bytes("\x80\x10\x00\x03", 4), false, false, false},
      {"omf51 header", rec(0x02, name("M") + bytes("\xFD\x00", 2)) + rec(0x70, bytes(1, '\0')), false, true, false},
      {"omf51 header 3 bytes", rec(0x02, name("M") + bytes("\xFD\x00\x00", 3)) + rec(0x70, bytes(1, '\0')), false,
       false, false},
      {"omf51 library", rec(0x2C, bytes(6, '\0')) + rec(0x70, bytes(1, '\0')), false, true, false},
      // a well-formed header alone names a module whose second record is no dependency list
      {"omf51 header, segments next", rec(0x02, name("M") + bytes("\xFF\x00", 2)) + rec(0x0E, bytes(3, '\1')), false,
       true, false},
      {"omf51 header, scope next", rec(0x02, name("m") + bytes("\xFF\x00", 2)) + rec(0x10, name("m")), false, true,
       false},
      {"omf51 header, bad checksum", rec(0x02, name("M") + bytes("\xFF\x00", 2), true, 1) + rec(0x0E, bytes(3, '\1')),
       false, false, false},
      {"omf51 header, no checksum", rec(0x02, name("M") + bytes("\xFF\x00", 2), false) + rec(0x0E, bytes(3, '\1')),
       false, false, false},
      {"omf51 header, unprintable name", rec(0x02, name("\x01") + bytes("\xFF\x00", 2)) + rec(0x0E, bytes(3, '\1')),
       false, false, false},
      {"omf51 header, unknown next", rec(0x02, name("M") + bytes("\xFF\x00", 2)) + rec(0x0C, bytes(3, '\1')), false,
       false, false},
      {"omf51 header, next cut", rec(0x02, name("M") + bytes("\xFF\x00", 2)) + rec(0x0E, bytes(3, '\1')).substr(0, 5),
       false, false, false},
      {"omf51 header alone", rec(0x02, name("M") + bytes("\xFF\x00", 2)), false, false, false},
      {"library header, dictionary",
       rec(0xF3, bytes("\x00\x00\x00\x00\x00", 5)) + rec(0xF3, bytes("\x00\x00\x00\x00\x00", 5)) +
           bytes("\x01\0\0\0", 4),
       true, false, false},
      {"library header, no dictionary", rec(0xF3, bytes(5, '\0')) + rec(0xF3, bytes(5, '\0')) + bytes(4, '\0'), false,
       false, false},
      {"library header, short second", rec(0xF3, bytes(5, '\0')) + rec(0xF3, bytes(2, '\0')), false, false, false},
  };
  for ( const auto &c : cases )
  {
    memory_input_t in(c.data);
    EXPECT_EQ(omf_handler.probe(in.f), c.omf) << c.what;
    EXPECT_EQ(omf51_handler.probe(in.f), c.omf51) << c.what;
    EXPECT_EQ(omf_handler.is_decompilable(in.f, platform_all) == platform_x86, c.decompilable) << c.what;
  }
}

// The probe judges the object at the base offset, as it does for archive members.
TEST(omf_reader, probe_at_base_offset)
{
  memory_input_t in(bytes(40, 'x') + rec(0x80, name("m")) + rec(0x96, name("N")));
  // Only base moves; size still counts the 40 filler bytes in front of the object.
  in.f.base = 40;
  EXPECT_TRUE(omf_handler.probe(in.f));
}

TEST(omf_reader, checksum_warned_once_and_padding_skipped)
{
  // Records start at 0, 6 and 12; the third is 5 bytes long, so nine zeros put the next at 17 + 9
  // = 26. The 0xAA record at 32 takes 8 bytes and is passed over, which leaves 40 for the last
  // one. The zeros at the end yield no record.
  bytes data = rec(0x80, name("a")) + rec(0x96, name("X"), true, 1) + rec(0x8A, bytes(1, '\0')) + bytes(9, '\0') +
               rec(0x96, name("Y"), true, 1) + rec(0xAA, "dict") + rec(0x8A, bytes(1, '\0')) + bytes(3, '\0');
  memory_input_t in(data);
  // Global state: if it were still set from earlier reading, the expected warning would not
  // appear.
  omf_checksum_reported = false;
  capture_stdout_t cap;
  omf_record r;
  uint64_t pos;
  uint8_t type;
  std::vector<std::pair<uint64_t, int>> seen;
  while ( omf_next_record(in.f, r, omf_flag_warn_checksum, &pos, &type) )
    seen.push_back({pos, type});
  std::string out = cap.text();
  std::vector<std::pair<uint64_t, int>> want = {{0, 0x80}, {6, 0x96}, {12, 0x8A}, {26, 0x96}, {40, 0x8A}};
  EXPECT_EQ(seen, want);
  // Two records have a wrong checksum, yet the warning is printed once.
  EXPECT_EQ(out, "Warning: Input file checksum error\n");
}

TEST(omf_reader, module_tables_reset)
{
  // Starts from a known state, since earlier tests may have filled the same globals.
  omf_reset_module();
  str_t *row = array_push(omf_lnames);
  *row = str_t();
  str_from_cstr(*row, "X");
  omf_offset_mode = 2;
  omf_frame_threads[1] = {5, 0x44};
  omf_reset_module();
  // A reset table holds one entry rather than none, so the pushed row had made the size 2.
  EXPECT_EQ(omf_lnames.size, 1u);
  EXPECT_EQ(omf_extnames.size, 1u);
  EXPECT_EQ(omf_segments.size, 1u);
  EXPECT_EQ(omf_offset_mode, 0);
  EXPECT_EQ(omf_frame_threads[1].index, 0);
}

TEST(omf_reader, other_family_probes)
{
  bytes hdr(164, '\0');
  hdr[0] = char(0xB0);
  bytes intel = hdr + bytes(64, '\0');
  bytes intel_eq = intel;
  // The file has 164 + 64 = 228 bytes, so the total fits in this single byte. It must be below the
  // file size: 227 is accepted and 228 is refused.
  intel[1] = char(intel.size() - 1);
  intel_eq[1] = char(intel.size());
  struct {
    const char *what;
    bytes data;
    // In the "too long" row all 0x3FFE bytes announced by the length are present, so the refusal
    // comes from the length itself and not from a cut record.
    bool c166, intel;
  } cases[] = {
      {"libhdr, no checksum", rec(0xBA, bytes(4, '\x55'), false), true, false},
      {"deplst item 5", rec(0x70, bytes("\x05\x00\0\0\0\0\x01x", 8)), false, false},
      {"deplst item 1", rec(0x70, bytes("\x01\x00\0\0\0\0\x01x", 8)), true, false},
      {"deplst invocation", rec(0x70, bytes("\xFF\x01x", 3)), true, false},
      {"deplst bad checksum", rec(0x70, bytes("\xFF\x01x", 3), true, 3), false, false},
      {"too long", bytes("\xBA\xFE\x3F", 3) + bytes(0x3FFE, '\0'), false, false},
      {"intel omf386", intel, false, true},
      {"intel omf386, total = size", intel_eq, false, false},
  };
  for ( const auto &c : cases )
  {
    memory_input_t in(c.data);
    EXPECT_EQ(omf166_handler.probe(in.f), c.c166) << c.what;
    // The Intel probe keeps the position it was called at.
    linput_seek(in.f.li, 7, SEEK_SET);
    EXPECT_EQ(intel_omf_handler.probe(in.f), c.intel) << c.what;
    EXPECT_EQ(linput_tell(in.f.li), 7) << c.what;
  }
}

} // namespace
