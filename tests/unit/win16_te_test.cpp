// The TE dump over images made in memory: the header line, the shift of section offsets by
// 40 - StrippedSize, and what -exponly leaves out.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "driver/handler.hpp"
#include "formats/windows/pe_image.hpp"
#include "support/support.hpp"
#include "support_capture.hpp"

// Builds a one-section TE image in memory, runs te_dump on it and checks both the captured text
// and the state the dump leaves in pe_loader. Because that state is global, a test must read it
// after its own dump and before the next one.
void te_dump(const input_file_t &f);

namespace {

// The section header follows the TE header directly, and the rest of the 0x400 bytes stays zero.
std::vector<uint8_t> terse_image(uint16_t machine, uint16_t stripped, uint32_t raw_ptr)
{
  std::vector<uint8_t> b(0x400, 0);
  te_header_t h = {};
  h.signature = te_sig_vz;
  h.machine = machine;
  h.number_of_sections = 1;
  h.subsystem = 10;
  h.stripped_size = stripped;
  h.address_of_entry_point = 0x1000;
  h.base_of_code = 0x1000;
  h.image_base = 0x10000;
  std::memcpy(b.data(), &h, sizeof(h));
  pe_section_header_t s = {};
  std::memcpy(s.name, ".text", 5);
  s.virtual_size = 0x30;
  s.virtual_address = 0x1000;
  s.size_of_raw_data = 0x40;
  s.pointer_to_raw_data = raw_ptr;
  s.characteristics = 0x60000020;
  std::memcpy(b.data() + sizeof(h), &s, sizeof(s));
  return b;
}

std::string dump(const std::vector<uint8_t> &b, uint8_t flags)
{
  input_file_t f;
  f.li = linput_from_memory(b.data(), b.size());
  f.name = "memory";
  f.size = b.size();
  f.flags = flags;
  // Capture must begin before te_dump prints, and the text is copied out before the capture object
  // goes away.
  capture_stdout_t out;
  te_dump(f);
  std::string text = out.text();
  linput_close(f.li);
  return text;
}

TEST(win16_te, sections_move_by_the_stripped_headers)
{
  // Expected offsets are raw_ptr + 0x28 - stripped: 0x200 + 0x28 - 0x1E0 = 0x48. With 0x28
  // stripped the shift is zero, so 0x200 stays put.
  struct case_t {
    uint16_t machine, stripped;
    uint32_t raw_ptr;
    uint64_t mapped;
    const char *header;
  } cases[] = {
      {0x14C, 0x1E0, 0x200, 0x48, "TE Header at : 00000000"},
      {0x8664, 0x1E0, 0x300, 0x148, "TE+ Header at : 00000000"},
      {0xAA64, 0x28, 0x200, 0x200, "TE+ Header at"},
      {0x1C2, 0x100, 0x180, 0xA8, "TE Header at"},
  };
  for ( const case_t &c : cases )
  {
    std::string text = dump(terse_image(c.machine, c.stripped, c.raw_ptr), 0);
    EXPECT_NE(text.find(c.header), std::string::npos) << text;
    uint64_t off = 0;
    // RVA 0x1010 lies 0x10 into the section at 0x1000, hence the 0x10 added to the mapped offset
    // below.
    ASSERT_TRUE(pe_loader.map_rva(0x1010, &off));
    EXPECT_EQ(off, c.mapped + 0x10) << std::hex << c.raw_ptr;
    // The image ends where the last section's virtual extent does.
    EXPECT_EQ(pe_loader.nt_headers.size_of_image, 0x1030u);
  }
}

TEST(win16_te, exports_only_drops_header_and_section_blocks)
{
  std::vector<uint8_t> b = terse_image(0x14C, 0x1E0, 0x200);
  // The full dump proves the section heading is normally printed, so its absence later comes from
  // the flag.
  std::string full = dump(b, 0);
  EXPECT_NE(full.find("SECTION 1 (.text   ):"), std::string::npos);
  // The load base moves the other way: 0x10000 + 0x1E0 - 0x28 = 0x101B8.
  EXPECT_NE(full.find("'VZ' load base: 000101B8"), std::string::npos);
  std::string quiet = dump(b, input_flag_exports_only);
  EXPECT_EQ(quiet.find("TE Header"), std::string::npos);
  EXPECT_EQ(quiet.find("SECTION"), std::string::npos);
}

} // namespace
