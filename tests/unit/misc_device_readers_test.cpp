// Probes and small readers of the device and older executable handlers, over memory inputs.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "driver/handler.hpp"
#include "support_capture.hpp"

bool psx_print_reloc_expr(const input_file_t &f);
char *geos_token_text(char *buf, const uint8_t *token);
int prc_probe_file(const input_file_t &f);
extern const format_handler_t nlm_handler, prc_handler, os9_handler, n64_handler, psx_exe_handler;

namespace {

struct memory_input_t {
  // Members are destroyed after the destructor body, so these bytes outlast the input that it
  // closes.
  std::vector<uint8_t> data;
  input_file_t f;
  explicit memory_input_t(std::vector<uint8_t> d) : data(std::move(d))
  {
    f.li = linput_from_memory(data.data(), data.size());
    f.name = "mem";
    f.size = data.size();
  }
  ~memory_input_t() { linput_close(f.li); }
};

// The count is written as given, not taken from entries, so a case can claim 3 resources and hold
// one. With one entry the table ends at 78 + 10 = 88, and a tail of 4 makes the file 92 bytes
// long. Names need at least four characters.
std::vector<uint8_t> prc_bytes(uint16_t attributes, uint16_t count,
                               const std::vector<std::pair<std::string, uint32_t>> &entries, size_t tail)
{
  std::vector<uint8_t> d(78, 0);
  d[32] = uint8_t(attributes >> 8);
  d[33] = uint8_t(attributes);
  d[76] = uint8_t(count >> 8);
  d[77] = uint8_t(count);
  for ( const auto &e : entries )
  {
    d.insert(d.end(), e.first.begin(), e.first.begin() + 4);
    d.push_back(0);
    d.push_back(1);
    for ( int s = 24; s >= 0; s -= 8 )
      d.push_back(uint8_t(e.second >> s));
  }
  d.resize(d.size() + tail, 0xEE);
  return d;
}

} // namespace

TEST(MiscDeviceReaders, PsxRelocationExpressions)
{
  // The operator byte precedes both operands but is printed between them: 44, then 0 with 0x10,
  // then 2 with 5 gives 00000010+symbol(0005).
  struct {
    std::vector<uint8_t> bytes;
    const char *text;
    bool ok;
  } cases[] = {
      {{44, 0, 0x10, 0, 0, 0, 2, 5, 0}, "00000010+symbol(0005)", true},
      {{2, 0x34, 0x12}, "symbol(1234)", true},
      {{46, 4, 1, 0, 58, 12, 2, 0, 22, 3, 0}, "segbase(0001)-segstart(0002)<<segend(0003)", true},
      {{74, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0}, "00000001-arshift_chk-00000002", true},
      {{44, 0, 1, 0, 0, 0, 9}, "00000001+UNKNOWN RELOC TYPE  9!!!", false},
  };
  for ( const auto &c : cases )
  {
    memory_input_t in(c.bytes);
    capture_stdout_t cap;
    bool ok = psx_print_reloc_expr(in.f);
    EXPECT_EQ(cap.text(), c.text);
    EXPECT_EQ(ok, c.ok) << c.text;
  }
}

TEST(MiscDeviceReaders, GeosTokens)
{
  struct {
    // The last two bytes are a number, low byte first, so 0xFF, 0xFF prints 65535.
    uint8_t token[6];
    const char *text;
  } cases[] = {
      {{'Z', 'U', 'P', 'T', 16, 0}, "ZUPT/16"},
      {{0, 'B', 'C', 'D', 1, 0}, "-"},
      {{'A', 'B', 0, 0, 0xFF, 0xFF}, "  AB/65535"},
  };
  for ( const auto &c : cases )
  {
    char buf[16];
    EXPECT_STREQ(geos_token_text(buf, c.token), c.text);
  }
}

TEST(MiscDeviceReaders, PrcProbe)
{
  struct {
    std::vector<uint8_t> bytes;
    // 2 for a file with an ARMC entry, in either letter case and even in second place; 1 for other
    // accepted files.
    int answer;
  } cases[] = {
      {prc_bytes(1, 1, {{"code", 88}}, 4), 1},
      {prc_bytes(1, 2, {{"code", 98}, {"ARMC", 99}}, 4), 2},
      {prc_bytes(1, 1, {{"armc", 88}}, 4), 2},
      {prc_bytes(0, 1, {{"code", 88}}, 4), 0},      // no resource bit
      {prc_bytes(1, 0, {}, 4), 0},                  // no resources
      {prc_bytes(1, 0x8000, {{"code", 88}}, 4), 0}, // negative as a 16-bit count
      {prc_bytes(1, 1, {{"code", 80}}, 4), 0},      // offset inside the table
      {prc_bytes(1, 1, {{"code", 92}}, 4), 0},      // offset at the end
      {prc_bytes(1, 3, {{"code", 88}}, 0), 0},      // table past the end
  };
  for ( size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++ )
  {
    memory_input_t in(cases[i].bytes);
    EXPECT_EQ(prc_probe_file(in.f), cases[i].answer) << i;
  }
}

TEST(MiscDeviceReaders, DecompilabilityAnswers)
{
  memory_input_t armc(prc_bytes(1, 1, {{"ARMC", 88}}, 4));
  memory_input_t plain(prc_bytes(1, 1, {{"code", 88}}, 4));
  struct {
    const format_handler_t *h;
    const input_file_t *f;
    // The answer is the part of wanted that the handler supports for this file, or 0.
    platform_mask_t wanted, answer;
  } cases[] = {
      {&prc_handler, &armc.f, platform_all, platform_arm},
      {&prc_handler, &armc.f, platform_x86, 0},
      {&prc_handler, &plain.f, platform_arm, 0},
      {&nlm_handler, &plain.f, platform_all, platform_x86},
      {&nlm_handler, &plain.f, platform_x86 | platform_mips, platform_x86},
      {&nlm_handler, &plain.f, platform_arm, 0},
  };
  for ( const auto &c : cases )
  {
    ASSERT_NE(c.h->is_decompilable, nullptr);
    EXPECT_EQ(c.h->is_decompilable(*c.f, c.wanted), c.answer) << c.h->name << " " << c.wanted;
  }
  // A handler may leave this hook null, so callers have to test it before the call.
  EXPECT_EQ(os9_handler.is_decompilable, nullptr);
  EXPECT_EQ(n64_handler.is_decompilable, nullptr);
  EXPECT_EQ(psx_exe_handler.is_decompilable, nullptr);
}
