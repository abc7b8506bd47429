// The probes of the MZ, NE, LX and TE records and the LX decompilability answer, on bytes made
// in memory: which record takes which header, with and without a DOS stub.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "driver/handler.hpp"
#include "support/support.hpp"
#include "win16_test_input.hpp"

// These declarations must stay outside the unnamed namespace below. Inside it they would name
// separate functions local to this file, and linking would fail.
bool mz_probe(const input_file_t &f);
bool ne_probe(const input_file_t &f);
bool lx_probe(const input_file_t &f);
bool te_probe(const input_file_t &f);
platform_mask_t lx_is_decompilable(const input_file_t &f, platform_mask_t wanted);

namespace {

using win16_test::memory_input_t;

// A file image: a DOS stub pointing at offset 0x40 (when stub is set) and a new header there.
std::vector<uint8_t> image(const char *magic, bool stub, size_t header_size, uint16_t cpu = 2)
{
  // Without a stub the image is padded to at least 28 bytes, so a shorter one has to be written
  // out by hand, as the four-byte LX case does.
  std::vector<uint8_t> b(stub ? 0x40 + header_size : header_size < 28 ? 28 : header_size, 0);
  size_t at = 0;
  if ( stub )
  {
    b[0] = 'M';
    b[1] = 'Z';
    // Low byte of the four-byte little-endian offset of the new header, at 0x3C; the other three
    // bytes stay zero.
    b[60] = 0x40;
    at = 0x40;
  }
  // strlen stops at the first zero, so only the two letters of the PE signature are copied, and
  // the zeros after them are already in the buffer. An empty magic leaves a plain DOS program.
  std::memcpy(&b[at], magic, std::strlen(magic));
  if ( b.size() >= at + 10 )
  {
    // The cpu number is 16 bits, low byte first, 8 bytes into the new header. It is written for
    // every magic, so the NE, PE and VZ images carry it too.
    b[at + 8] = uint8_t(cpu);
    b[at + 9] = uint8_t(cpu >> 8);
  }
  return b;
}

bool run_probe(bool (*probe)(const input_file_t &), const std::vector<uint8_t> &b)
{
  // Every call builds its own input, so no probe sees a position left behind by another.
  memory_input_t in(b);
  linput_seek(in.f.li, 0, SEEK_SET);
  return probe(in.f);
}

TEST(win16_probe, records_take_their_headers)
{
  struct case_t {
    const char *what;
    std::vector<uint8_t> bytes;
    // The answers may overlap. Any image with a DOS stub is taken by the MZ probe, even when the
    // header behind it is cut short, so NE and LX files match two probes. A header one byte short
    // is refused: 40 bytes suffice for the terse image, 39 do not.
    bool mz, ne, lx, te;
  } cases[] = {
      {"NE behind a stub", image("NE", true, 64), true, true, false, false},
      {"NE without a stub", image("NE", false, 64), false, true, false, false},
      {"NE header cut short", image("NE", true, 40), true, false, false, false},
      {"LX behind a stub", image("LX", true, 196), true, false, true, false},
      {"LE behind a stub", image("LE", true, 196), true, false, true, false},
      {"LX without a stub", image("LX", false, 196), false, false, true, false},
      {"PE behind a stub", image("PE\0", true, 248), true, false, false, false},
      {"plain DOS program", image("", true, 64), true, false, false, false},
      {"terse image", image("VZ", false, 40), false, false, false, true},
      {"terse header cut short", image("VZ", false, 39), false, false, false, false},
      {"LX shorter than a DOS header", std::vector<uint8_t>{'L', 'X', 0, 0}, false, false, false, false},
  };
  for ( const case_t &c : cases )
  {
    EXPECT_EQ(run_probe(mz_probe, c.bytes), c.mz) << c.what;
    EXPECT_EQ(run_probe(ne_probe, c.bytes), c.ne) << c.what;
    EXPECT_EQ(run_probe(lx_probe, c.bytes), c.lx) << c.what;
    EXPECT_EQ(run_probe(te_probe, c.bytes), c.te) << c.what;
  }
}

TEST(win16_probe, zm_spelling_is_a_dos_header)
{
  std::vector<uint8_t> b = image("NE", true, 64);
  // The swapped signature must be accepted by both probes, as the NE probe has to get through the
  // DOS stub to reach its header.
  b[0] = 'Z';
  b[1] = 'M';
  EXPECT_TRUE(run_probe(mz_probe, b));
  EXPECT_TRUE(run_probe(ne_probe, b));
}

TEST(win16_probe, linear_modules_qualify_for_x86_by_cpu)
{
  struct case_t {
    const char *what;
    std::vector<uint8_t> bytes;
    // The answer is platform_x86 or 0. Cpu numbers 1, 2 and 4 qualify; 0x20 and 0x40 do not. A
    // mask without x86 gives 0 even for a fitting module. The NE case has the same length and cpu
    // as the first LX case, so only its signature rules it out.
    platform_mask_t wanted, answer;
  } cases[] = {
      {"386 LX", image("LX", true, 196, 2), platform_all, platform_x86},
      {"286 LE", image("LE", false, 196, 1), platform_all, platform_x86},
      {"586 LX", image("LX", true, 196, 4), platform_all, platform_x86},
      {"i860 LX", image("LX", true, 196, 0x20), platform_all, 0},
      {"MIPS LE", image("LE", true, 196, 0x40), platform_all, 0},
      {"x86 not wanted", image("LX", true, 196, 2), platform_x64 | platform_arm, 0},
      {"header cut short", image("LX", true, 150, 2), platform_all, 0},
      {"NE module", image("NE", true, 196, 2), platform_all, 0},
  };
  for ( const case_t &c : cases )
  {
    memory_input_t in(c.bytes);
    EXPECT_EQ(lx_is_decompilable(in.f, c.wanted), c.answer) << c.what;
  }
}

} // namespace
