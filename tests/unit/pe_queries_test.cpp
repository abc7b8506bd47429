// The PE answers to -z, -B and the -E normalisation, on the committed fixtures.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "driver/handler.hpp"
#include "formats/windows/pe_queries.hpp"
#include "support/support.hpp"

namespace {

std::string fixture(const char *name)
{
  std::string here = __FILE__;
  return here.substr(0, here.rfind('/')) + "/../fixtures/pe/" + name;
}

struct opened_t {
  input_file_t f;
  std::string path;
  explicit opened_t(const char *name) : path(fixture(name))
  {
    f.li = linput_open(path.c_str(), 0);
    f.name = path.c_str();
    f.size = f.li != nullptr ? uint64_t(linput_size(f.li)) : 0;
  }
  ~opened_t() { linput_close(f.li); }
};

TEST(pe_queries, decompilable_platforms)
{
  struct case_t {
    const char *file;
    platform_mask_t wanted;
    platform_mask_t answer;
  } cases[] = {
      {"mingw32-hello.exe", platform_all, platform_x86},
      {"mingw64-hello.exe", platform_all, platform_x64},
      {"mingw64-hello.exe", platform_x86, 0},
      {"mingw64-lib.dll", platform_all, platform_x64},
      {"lld-arm64.exe", platform_all, platform_arm64},
      {"lld-armv7.exe", platform_all, platform_arm},
      {"lld-x86.exe", platform_all, platform_x86},
      {"mips-pe32.exe", platform_all, platform_mips},
      {"mips-pe64.exe", platform_all, 0}, // PE32+ keeps only x64 and arm64
      {"ppc.exe", platform_all, platform_ppc},
      {"riscv64.exe", platform_all, 0},
      {"dotnet.exe", platform_all, 0}, // .NET images are not native
      {"dotnet-cb64.exe", platform_all, platform_x86},
      {"dotnet-outside.exe", platform_all, platform_x86},
      {"vb6.exe", platform_all, 0},        // imports the VB6 run-time, upper case
      {"vb6-prefix.exe", platform_all, 0}, // a name that merely begins with it
      {"kernel32-import.exe", platform_all, platform_x86},
      {"te-arm64.te", platform_all, platform_arm64},
      {"bad-magic.exe", platform_all, 0},
      {"hostile/truncated-nt.exe", platform_all, 0},
      {"hostile/lfanew-past-end.exe", platform_all, 0},
      {"hostile/rva-wrap.exe", platform_all, 0}, // raw data running past 4 GiB
      {"hostile/import-loop.exe", platform_all, platform_x86},
  };
  for ( const case_t &c : cases )
  {
    opened_t o(c.file);
    ASSERT_NE(o.f.li, nullptr) << c.file;
    EXPECT_EQ(pe_is_decompilable(o.f, c.wanted), c.answer) << c.file;
  }
}

TEST(pe_queries, needs_64bit)
{
  struct case_t {
    const char *file;
    bool answer;
  } cases[] = {
      {"mingw32-hello.exe", false}, {"mingw64-hello.exe", true},
      {"lld-arm64.exe", true},      {"lld-armv7.exe", false},
      {"mips-pe64.exe", true},      {"riscv64.exe", true},
      {"te-arm64.te", true},        {"te-x86.te", false},
      {"bad-magic.exe", false},     {"hostile/truncated-nt.exe", false},
  };
  for ( const case_t &c : cases )
  {
    opened_t o(c.file);
    ASSERT_NE(o.f.li, nullptr) << c.file;
    EXPECT_EQ(pe_needs_64bit(o.f), c.answer) << c.file;
  }
}

// Loads the whole file and normalises it; -1 when the headers could not be read.
int normalised(const char *name, bytevec_t &bytes)
{
  opened_t o(name);
  read_whole_file(o.f, bytes);
  return pe_normalise_for_compare(o.f.li, bytes) ? 1 : -1;
}

TEST(pe_queries, normalises_for_compare)
{
  struct case_t {
    const char *a, *b;
    bool equal;
  } cases[] = {
      {"lld-x64.exe", "lld-x64-relink.exe", true},           // time stamps and PDB GUID differ
      {"mingw64-build-a.exe", "mingw64-build-b.exe", true},  // time stamps, build id and checksum
      {"mingw64-build-a.exe", "mingw64-build-c.exe", false}, // one constant differs
      {"lld-x64.exe", "lld-x64.exe", true},
  };
  for ( const case_t &c : cases )
  {
    bytevec_t x, y;
    ASSERT_EQ(normalised(c.a, x), 1) << c.a;
    ASSERT_EQ(normalised(c.b, y), 1) << c.b;
    bool same = x.size == y.size && std::memcmp(x.data, y.data, x.size) == 0;
    EXPECT_EQ(same, c.equal) << c.a << " vs " << c.b;
    array_free(x);
    array_free(y);
  }
}

TEST(pe_queries, normalisation_of_odd_images)
{
  struct case_t {
    const char *file;
    int result; // 1 normalised, -1 refused, otherwise the internal error number
  } cases[] = {
      {"lld-x64-repro.dll", 1}, // a debug entry without data
      {"te-arm64.te", 1},          {"bad-magic.exe", -1}, {"hostile/truncated-nt.exe", -1},
      {"export-unmapped.exe", -1}, // the export directory lies in no section: damaged
      {"debug-overrun.exe", -1},   // debug data running past the end: a truncated file
  };
  set_exit_throws(true);
  for ( const case_t &c : cases )
  {
    bytevec_t bytes;
    int got;
    testing::internal::CaptureStdout();
    try
    {
      got = normalised(c.file, bytes);
    }
    catch ( const exit_request_t &e )
    {
      std::string out = testing::internal::GetCapturedStdout();
      got = 0;
      size_t at = out.find("internal error ");
      if ( at != std::string::npos )
        got = std::atoi(out.c_str() + at + 15);
      array_free(bytes);
      EXPECT_EQ(got, c.result) << c.file;
      continue;
    }
    testing::internal::GetCapturedStdout();
    array_free(bytes);
    EXPECT_EQ(got, c.result) << c.file;
  }
  set_exit_throws(false);
}

// Cut short anywhere, a real image is at worst a file the comparison cannot read: never an
// internal error, and every range to blank lies inside what is left.
TEST(pe_queries, truncated_images_are_parse_errors)
{
  const char *const files[] = {
      "lld-x64.exe", "lld-x64-repro.dll", "mingw64-hello.exe", "mingw32-lib-sym.dll", "dotnet.exe", "te-arm64.te",
  };
  set_exit_throws(true);
  for ( const char *file : files )
  {
    bytevec_t whole;
    {
      opened_t o(file);
      ASSERT_NE(o.f.li, nullptr) << file;
      read_whole_file(o.f, whole);
    }
    size_t step = whole.size / 300 + 1;
    int refused = 0;
    for ( size_t cut = 0; cut < whole.size; cut += step )
    {
      linput_t *li = linput_from_memory(whole.data, cut);
      std::vector<compare_blank_t> blanks;
      bool ok = false;
      testing::internal::CaptureStdout(); // the section-count warnings
      try
      {
        ok = pe_compare_blanks(li, cut, blanks);
      }
      catch ( const exit_request_t &e )
      {
        ADD_FAILURE() << file << " cut at " << cut << ": the run ended with status " << e.status;
      }
      testing::internal::GetCapturedStdout();
      linput_close(li);
      refused += ok ? 0 : 1;
      for ( const compare_blank_t &b : blanks )
        EXPECT_LE(b.offset + b.size, cut) << file << " cut at " << cut;
    }
    EXPECT_GT(refused, 0) << file;
    std::vector<compare_blank_t> blanks;
    linput_t *li = linput_from_memory(whole.data, whole.size);
    EXPECT_TRUE(pe_compare_blanks(li, whole.size, blanks)) << file;
    linput_close(li);
    array_free(whole);
  }
  set_exit_throws(false);
}

} // namespace
