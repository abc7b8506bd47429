// Table reads by RVA: the flattened section map must place every RVA where the loader's own
// translate_rva puts it, and the window must hand out the bytes a seek and a read would.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "formats/windows/pe_rva_reader.hpp"
#include "support/support.hpp"
#include "support_capture.hpp"

namespace {

// Compares pe_rva_reader_t with the loader it is made from, over a small input held in memory. The
// fixture fills a pe_loader_t from one map_case_t first, and the reader is then built on that
// loader. For places and reads the expected answer is the input's position after translate_rva, so
// those checks store no offsets of their own. The string test instead lists the lengths it wants
// from read_string.
struct map_case_t {
  const char *what;
  std::vector<rva_map_entry_t> map; // start, end, file_offset, size
  uint32_t headers;                 // SizeOfHeaders
  uint64_t nt_offset;
};

// Rows hold no expected offsets, since translate_rva supplies them from the same map. In the row
// with offsets past the input, RVA 0x1000 sits at 0xF00 of a 0x1000-byte image, so the first 0x100
// bytes of the entry have data behind them and the rest have none.
const map_case_t map_cases[] = {
    {"two sections", {{0x1000, 0x1200, 0x400, 0x200}, {0x2000, 0x2400, 0x600, 0x400}}, 0x400, 0x80},
    {"later entry wins", {{0x1000, 0x3000, 0x400, 0x2000}, {0x1800, 0x2000, 0x200, 0x800}}, 0x400, 0},
    {"flat image with header entry", {{0, 0x1200, 0, 0x1400}, {0x200, 0x600, 0x200, 0x400}}, 0x200, 0x40},
    {"offset of all ones", {{0x1000, 0x1100, 0xFFFFFF00, 0x100}}, 0x1200, 0},
    {"offsets past the input", {{0x1000, 0x3000, 0xF00, 0x2000}}, 0x200, 0},
    {"empty and inverted entries",
     {{0x1000, 0x1000, 0x200, 0}, {0x2000, 0x1800, 0x300, 0}, {0x400, 0x800, 0x100, 0x400}},
     0x600,
     0},
};

// Every boundary of every entry, and the RVAs around them.
std::vector<uint64_t> probe_rvas(const map_case_t &c)
{
  std::vector<uint64_t> out = {0,
                               1,
                               0xFFFFFFFFull,
                               0x100000000ull,
                               c.headers,
                               c.headers - 1ull,
                               c.headers + c.nt_offset,
                               c.headers + c.nt_offset - 1};
  // Starting up to 3 bytes below a boundary makes the 4 and 8 byte reads cross it. For an entry
  // that starts at 0 the sum wraps to values near 2^64, which probes huge RVAs too.
  for ( const rva_map_entry_t &e : c.map )
    for ( uint64_t b : {e.start, e.end} )
      for ( int64_t d = -3; d <= 3; d++ )
        out.push_back(b + d);
  return out;
}

struct image_fixture_t {
  std::vector<uint8_t> bytes;
  linput_t *li = nullptr;
  input_file_t input;
  pe_loader_t ld;

  explicit image_fixture_t(const map_case_t &c, size_t size = 0x1000)
  {
    bytes.resize(size);
    // Adding i >> 8 makes blocks of 256 bytes differ: offsets 0, 0x100 and 0x200 hold 0, 1 and 2.
    // With i * 7 alone they would be equal, and a read off by 0x100 would pass.
    for ( size_t i = 0; i < size; i++ )
      bytes[i] = uint8_t(i * 7 + (i >> 8));
    li = linput_from_memory(bytes.data(), bytes.size());
    input.li = li;
    input.size = bytes.size();
    ld.input = &input;
    ld.nt_headers.size_of_headers = c.headers;
    ld.nt_offset = c.nt_offset;
    for ( const rva_map_entry_t &e : c.map )
      array_push(ld.section_map, e);
  }
  ~image_fixture_t() { linput_close(li); }
};

TEST(PeRvaReader, PlacesEveryRvaLikeTranslateRva)
{
  for ( const map_case_t &c : map_cases )
  {
    image_fixture_t fx(c);
    pe_rva_reader_t rd(fx.ld);
    for ( uint64_t rva : probe_rvas(c) )
    {
      pe_rva_place_t p = rd.place(rva);
      bool found;
      int64_t pos;
      {
        capture_stdout_t cap;
        found = fx.ld.translate_rva(rva);
        pos = linput_tell(fx.li);
        cap.text();
      }
      SCOPED_TRACE(std::string(c.what) + " rva " + std::to_string(rva));
      EXPECT_EQ(p.found, found);
      if ( found && p.found )
      {
        EXPECT_EQ(int64_t(p.offset), pos);
        // The run keeps the translation: its last byte maps to offset + run - 1.
        ASSERT_GT(p.run, 0u);
        EXPECT_TRUE(rd.place(rva + p.run - 1).found);
        EXPECT_EQ(rd.place(rva + p.run - 1).offset, p.offset + p.run - 1);
      }
    }
  }
}

TEST(PeRvaReader, WindowReadsMatchSeekAndRead)
{
  for ( const map_case_t &c : map_cases )
  {
    for ( size_t preload = 0; preload <= c.map.size(); preload++ )
    {
      image_fixture_t fx(c);
      pe_rva_reader_t rd(fx.ld);
      // Each entry's stretch held in memory in turn (and none at all).
      if ( preload < c.map.size() )
        rd.preload(c.map[preload].start + 2);
      std::vector<uint64_t> rvas = probe_rvas(c);
      // Sequential walks through each entry as well as the scattered boundary RVAs.
      for ( const rva_map_entry_t &e : c.map )
        for ( uint64_t r = e.start; r < e.end && r < e.start + 0x300; r += 4 )
          rvas.push_back(r);
      for ( uint64_t rva : rvas )
      {
        for ( size_t n : {2u, 4u, 8u} )
        {
          // Both buffers start as zeros and all n bytes are compared, so a reader that writes past
          // its short count is caught as well.
          uint8_t want[8] = {}, got[8] = {};
          bool mapped = false;
          size_t got_n, want_n;
          {
            capture_stdout_t cap;
            got_n = rd.read(rva, got, n, &mapped);
            // The result is not looked at: the read that follows starts wherever this call leaves
            // the position, and the reader must give the same bytes even for an RVA with no
            // translation.
            fx.ld.translate_rva(rva);
            ssize_t r = linput_read(fx.li, want, n);
            want_n = r < 0 ? 0 : size_t(r);
            cap.text();
          }
          SCOPED_TRACE(std::string(c.what) + " rva " + std::to_string(rva));
          ASSERT_EQ(got_n, want_n);
          EXPECT_EQ(std::memcmp(got, want, n), 0);
          EXPECT_EQ(mapped, rd.place(rva).found);
        }
      }
    }
  }
}

TEST(PeRvaReader, StringsStopAtTheirLimits)
{
  const map_case_t c = {"one section", {{0x1000, 0x3000, 0x400, 0x2000}}, 0x400, 0};
  struct string_case_t {
    const char *what;
    uint64_t rva;
    size_t file_size;
    size_t nul_at; // file offset of the NUL, or 0 for none
    bool ok;
    size_t length;
  };
  // 0x1000 + 0x2000 - 0x400 - 10 is RVA 0x2BF6, file offset 0x1FF6, 10 bytes before the end at
  // 0x2000. RVA 0x2F00 gives 0x2300, inside the section but past that end.
  const string_case_t cases[] = {
      {"short name", 0x1000, 0x3000, 0x405, true, 5},
      {"no NUL: cut at 1023 bytes", 0x1000, 0x3000, 0, true, 1023},
      {"runs into the end of the file", 0x1000 + 0x2000 - 0x400 - 10, 0x2000, 0, true, 10},
      {"past the end of the file", 0x2F00, 0x2000, 0, false, 0},
      {"outside every section", 0x5000, 0x3000, 0, false, 0},
  };
  for ( bool preload : {false, true} )
    for ( const string_case_t &s : cases )
    {
      image_fixture_t fx(c, s.file_size);
      // The fill pattern has zeros of its own that would end a string early. They are replaced
      // before the reader is made and preloads, and the input must read this same storage to see
      // the change.
      for ( uint8_t &b : fx.bytes )
        b = b == 0 ? 'x' : b;
      if ( s.nul_at != 0 )
        fx.bytes[s.nul_at] = 0;
      pe_rva_reader_t rd(fx.ld);
      if ( preload )
        rd.preload(0x1000);
      char out[1024];
      bool ok;
      std::string printed;
      {
        capture_stdout_t cap;
        // A value read first leaves a window that the string must not trust past its end.
        uint64_t v;
        rd.read_value(s.rva, 4, &v);
        ok = rd.read_string(s.rva, out);
        printed = cap.text();
      }
      SCOPED_TRACE(s.what);
      EXPECT_EQ(ok, s.ok);
      // out has no initial value, so read_string must write a NUL on failure as well, giving
      // length 0.
      EXPECT_EQ(std::strlen(out), s.length);
      if ( !s.ok )
      {
        EXPECT_NE(printed.find("can't find translation"), std::string::npos);
      }
    }
}

} // namespace
