// The older executable and archive handlers: number encodings, byte-order detection, name
// tables, the gzip reader of XCP members and the Amiga walk on inputs the probe never sees.
#include <gtest/gtest.h>
#include <zlib.h>
#include <cstring>
#include <string>
#include <vector>
#include "driver/handler.hpp"
#include "formats/misc/aif.hpp"
#include "formats/misc/amiga.hpp"
#include "formats/misc/aout.hpp"
#include "formats/misc/archive/cwlib.hpp"
#include "formats/misc/hpsom.hpp"
#include "formats/misc/pef.hpp"
#include "formats/misc/archive/xcp.hpp"
#include "support_capture.hpp"

extern const format_handler_t dmp_handler;

namespace {

using bytes_t = std::vector<uint8_t>;

struct memory_input_t {
  bytes_t data;
  linput_t *li;
  input_file_t f;
  explicit memory_input_t(bytes_t d) : data(std::move(d))
  {
    li = linput_from_memory(data.data(), data.size());
    f.li = li;
    f.name = "mem";
    f.size = data.size();
  }
  ~memory_input_t() { linput_close(li); }
};

void put_be32(bytes_t &b, uint32_t v)
{
  for ( int s = 24; s >= 0; s -= 8 )
    b.push_back(uint8_t(v >> s));
}

bytes_t be32s(std::initializer_list<uint32_t> words)
{
  bytes_t b;
  for ( uint32_t w : words )
    put_be32(b, w);
  return b;
}

bytes_t gzip_of(const std::string &text)
{
  z_stream zs;
  memset(&zs, 0, sizeof(zs));
  deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  bytes_t out(text.size() + 128);
  zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
  zs.avail_in = uInt(text.size());
  zs.next_out = out.data();
  zs.avail_out = uInt(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(out.size() - zs.avail_out);
  deflateEnd(&zs);
  return out;
}

TEST(Cwlib, VariableLengthNumbers)
{
  struct {
    bytes_t in;
    bool ok;
    uint32_t value;
  } cases[] = {
      {{0x05, 0x81}, true, 133},
      {{0xBF}, true, 63},
      {{0xC0}, true, 0}, // bit 6 of the last byte carries nothing
      {{0x7F, 0x7F, 0xBF}, true, 0x7F | 0x7F << 7 | 63u << 14},
      // groups beyond 32 bits are dropped instead of shifting out of range
      {{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x81}, true, 1},
      {{0x05}, false, 0}, // the data ends before the closing byte
      {{}, false, 0},
  };
  for ( const auto &c : cases )
  {
    memory_input_t in(c.in);
    uint32_t v = 0xDEADBEEF;
    EXPECT_EQ(read_cwlib_number(in.li, &v), c.ok);
    if ( c.ok )
    {
      EXPECT_EQ(v, c.value);
    }
  }
}

TEST(Xcp, GzipMembersInflateAsAGzipReaderDoes)
{
  std::string one = "first part;", two = "second part";
  bytes_t g1 = gzip_of(one), g2 = gzip_of(two);
  bytes_t joined = g1;
  joined.insert(joined.end(), g2.begin(), g2.end());
  bytes_t trailing = g1;
  trailing.insert(trailing.end(), {'j', 'u', 'n', 'k'});
  bytes_t cut(g1.begin(), g1.end() - 6); // stream body complete, checksum cut
  bytes_t raw = {'p', 'l', 'a', 'i', 'n'};
  // a member that does not compress, far longer than the window the packed bytes are read
  // through, then another member: the second starts inside a later window
  std::string noise(200000, '\0');
  uint32_t x = 12345;
  for ( char &c : noise )
  {
    x = x * 1103515245u + 12345u;
    c = char(x >> 24);
  }
  bytes_t long_joined = gzip_of(noise);
  long_joined.insert(long_joined.end(), g2.begin(), g2.end());
  bytes_t long_raw(noise.begin(), noise.end());
  struct {
    bytes_t in;
    std::string out;
  } cases[] = {
      {g1, one}, {joined, one + two},        {trailing, one},   {raw, "plain"}, {cut, one},
      {{}, ""},  {long_joined, noise + two}, {long_raw, noise},
  };
  for ( const auto &c : cases )
  {
    bytevec_t out;
    xcp_inflate_member(c.in.data(), c.in.size(), out);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.data), out.size), c.out);
    array_free(out);
  }
}

TEST(Xcp, InflatedSizeIsCapped)
{
  std::string zeros(1 << 20, '\0');
  bytes_t bomb = gzip_of(zeros);
  struct {
    size_t limit, expect;
  } cases[] = {{1000, 1000}, {zeros.size(), zeros.size()}, {zeros.size() * 4, zeros.size()}};
  for ( const auto &c : cases )
  {
    bytevec_t out;
    xcp_inflate_member(bomb.data(), bomb.size(), out, c.limit);
    EXPECT_EQ(out.size, c.expect);
    array_free(out);
  }
}

TEST(Aif, ByteSexOfBothZeroInitCodes)
{
  const uint32_t v1_first = 0xE04EC00F, v1_third = 0xE99C000F, v2_third = 0xE99C0017;
  struct {
    uint32_t third;
    bool swapped;
    int expect;
  } cases[] = {{v1_third, false, 1}, {v1_third, true, 2}, {v2_third, false, 1}, {v2_third, true, 2}, {0, false, 0}};
  static const uint32_t v1[15] = {0xE04EC00F, 0xE08FC00C, 0xE99C000F, 0xE24CC010, 0xE59C2030,
                                  0xE3120C01, 0x159CC034, 0x008CC000, 0xE08CC001, 0xE3A00000,
                                  0xE3530000, 0xD1A0F00E, 0xE48C0004, 0xE2533004, 0xEAFFFFFB};
  static const uint32_t v2[15] = {0xE04EC00F, 0xE08FC00C, 0xE99C0017, 0xE24CC010, 0xE08CC000,
                                  0xE08CC001, 0xE3A00000, 0xE3A01000, 0xE3A02000, 0xE3A03000,
                                  0xE3540000, 0xD1A0F00E, 0xE8AC000F, 0xE2544010, 0xEAFFFFFB};
  for ( const auto &c : cases )
  {
    uint32_t h[32] = {};
    h[5] = 0x1234;
    const uint32_t *code = c.third == v2_third ? v2 : v1;
    for ( int i = 0; i < 15; i++ )
      h[17 + i] = c.third == 0 ? i : code[i];
    if ( c.swapped )
      for ( uint32_t &w : h )
        w = __builtin_bswap32(w);
    uint32_t before[32];
    memcpy(before, h, sizeof(h));
    EXPECT_EQ(aif_byte_sex(h), c.expect);
    if ( c.expect != 0 )
    {
      EXPECT_EQ(h[5], 0x1234u); // left in host order
      EXPECT_EQ(h[17], v1_first);
    }
    else
    {
      EXPECT_EQ(memcmp(h, before, sizeof(h)), 0);
    }
  }
}

TEST(Aout, Classification)
{
  auto header = [](uint32_t info, uint32_t text, uint32_t data, uint32_t syms, bool big, size_t total) {
    bytes_t b;
    uint32_t w[8] = {info, text, data, 0, syms, 0, 0, 0};
    for ( uint32_t v : w )
    {
      if ( big )
        put_be32(b, v);
      else
        for ( int s = 0; s < 32; s += 8 )
          b.push_back(uint8_t(v >> s));
    }
    b.resize(total);
    return b;
  };
  auto netbsd = [](bytes_t b) {
    const uint8_t midmag[4] = {0x00, 0x86, 0x01, 0x07};
    std::copy(midmag, midmag + 4, b.begin());
    return b;
  };
  struct {
    bytes_t in;
    int cls;
    uint32_t syms = 0xFFFFFFFF; // the a_syms the chosen header holds, when checked
  } cases[] = {
      {header(0x00640107, 8, 0, 0, false, 40), 2},
      {header(0x00640107, 8, 0, 0, false, 39), 0},       // shorter than its sizes
      {header(0x0086010B, 0x100, 0, 0, true, 0x100), 6}, // ZMAGIC within E .. E + 1023
      {header(0x0086010B, 0x100, 0, 0, true, 0x500), 3},
      {header(0x0086010B, 0x100, 0, 0, true, 0xFF), 0},
      {header(0x008600CC, 0x100, 0, 0, false, 0x100), 1},
      {header(0x00640108, 0, 0, 0, false, 32), 5},
      {header(0x00890111, 0, 0, 0, true, 64), 4},       // swapped core
      {header(0x00640111, 0, 0, 0, false, 64), 0},      // host-order core is not a.out
      {header(0x00640107, 0, 0, 0, true, 64), 0},       // swapped, machine 100
      {header(0x0003010B, 0xFFFFF, 0, 0, true, 32), 3}, // SPARC: any size
      // NetBSD: a_midmag big-endian, the rest little-endian; swapped as a whole, the three
      // sizes add up to 2^32 and must not pass for a header that fits
      {netbsd(header(0x00860107, 0x50, 0x08, 0xA8, false, 0x140)), 2, 0xA8},
      {bytes_t(31, 0), 0},
  };
  for ( const auto &c : cases )
  {
    memory_input_t in(c.in);
    aout_header_t h;
    EXPECT_EQ(aout_classify(in.li, h), c.cls);
    if ( c.syms != 0xFFFFFFFF )
    {
      EXPECT_EQ(h.a_syms, c.syms);
    }
  }
}

TEST(MiscNames, LookupsOfEachTable)
{
  char buf[16];
  struct {
    std::string got, want;
  } cases[] = {
      {aout_magic_name(0xCC), "QMAGIC"},
      {aout_magic_name(0x111), "CMAGIC"},
      {aout_magic_name(0x112), "Unknown"},
      {aout_machine_name(0), "M_UNKNOWN"},
      {aout_machine_name(143), "M_ARM6_NETBSD"},
      {aout_machine_name(243), "M_SPARCLET_7"},
      {aout_machine_name(142), "Unknown"},
      {aout_symbol_type_name(224, buf, sizeof(buf)), "STAB"},
      {aout_symbol_type_name(5, buf, sizeof(buf)), "05"},
      {aout_class_text(1), "demand-paged executable with nullptr-ptr check"},
      {aout_class_text(6), "unrecognized format"},
      {hpsom_symbol_type_name(16), "TSTORAGE"},
      {hpsom_symbol_type_name(0x3F), "3F"},
      {pef_symbol_class_name(4, buf, sizeof(buf)), "GLUE"},
      {pef_symbol_class_name(9, buf, sizeof(buf)), "9"},
  };
  for ( const auto &c : cases )
    EXPECT_EQ(c.got, c.want);
}

TEST(Dmp, ProbeRefusesWithoutMovingTheStream)
{
  memory_input_t in({'M', 'D', 'M', 'P', 0, 0, 0, 0});
  linput_seek(in.li, 3, SEEK_SET);
  EXPECT_FALSE(dmp_handler.probe(in.f));
  EXPECT_EQ(linput_tell(in.li), 3);
}

// The hunk walk names the kind of file from what it saw; units and libraries come without a
// header hunk, which only the probe insists on.
TEST(Amiga, FileTypesAndNameSync)
{
  auto unit = [](uint32_t name) { return be32s({0x3E7, 1, name, 0x3E9, 0, 0x3F2}); };
  bytes_t two_units = unit(0x61000000);
  bytes_t second = unit(0x62000000);
  two_units.insert(two_units.end(), second.begin(), second.end());
  // A symbol name of 300 longwords: only 1023 bytes are kept, the rest is passed over, so the
  // next symbol still reads correctly.
  bytes_t longsym = be32s({0x3E7, 0, 0x3F0, 300});
  longsym.resize(longsym.size() + 1200, 'n');
  bytes_t tail = be32s({0x10, 1, 0x6F6B0000, 0x20, 0, 0x3F2});
  longsym.insert(longsym.end(), tail.begin(), tail.end());
  struct {
    bytes_t in;
    std::string type;
    std::string contains;
  } cases[] = {
      {unit(0x61000000), "File type: Object\n", "HUNK_UNIT 999\t\"a\"\n\n"},
      {two_units, "File type: Old style link library\n", "HUNK_UNIT 999\t\"b\""},
      {be32s({0x3FA, 2, 0x3E9, 0, 0x3F2}), "File type: New style link library\n", "HUNK_LIB 1018"},
      {be32s({0x3E7, 0, 0x4E9, 1, 0, 0x3F2}), "File type: PPC-WOS Object\n",
       "HUNK_PPC_CODE\t     1 with total      4."},
      {longsym, "File type: Object\n", "  Symbol\tok\t\t\t 00000020\n"},
  };
  for ( const auto &c : cases )
  {
    memory_input_t in(c.in);
    capture_stdout_t cap;
    amiga_dump(in.f);
    std::string text = cap.text();
    EXPECT_NE(text.find(c.type), std::string::npos) << text;
    EXPECT_NE(text.find(c.contains), std::string::npos) << text;
  }
}

} // namespace
