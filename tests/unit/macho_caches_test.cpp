// Dyld shared caches and kernel caches: the probe and 64-bit answer, KEXT discovery from
// each source, the kernel-collection kinds and the header scan.
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <vector>
#include "formats/macho/macho_dump.hpp"
#include "macho_test_fixtures.hpp"
#include "support_capture.hpp"

// Fixture files are opened as dyld caches or kernel caches, and the results are read from the
// handler answers or from the fields the analysis fills. The kernel tests go through kernel_t,
// whose names method runs the KEXT search and leaves the entries in m->kexts for further checks.
// Which source the names come from also depends on KAG_KCACHE_IGNORE_XML, an environment variable
// shared by the whole process, so the test sets or clears it before each search.
extern const format_handler_t macho_handler, dyld_cache_handler;

namespace {

using macho_test::fixture;

TEST(dyld_cache, probe_and_64bit_answer)
{
  struct case_t {
    const char *file;
    bool cache;
  };
  const case_t cases[] = {
      {"cache-v1-hdr80", true},   {"cache-hdr30", true}, {"cache-v4-ios15", true},
      {"cache-hdrlen-31", false}, {"exe-x86_64", false},
  };
  for ( const case_t &c : cases )
  {
    linput_t *li = linput_open(fixture(c.file).c_str(), 0);
    ASSERT_NE(li, nullptr) << c.file;
    input_file_t f;
    f.li = li;
    f.size = linput_size(li);
    EXPECT_EQ(dyld_cache_handler.probe(f), c.cache) << c.file;
    // The 64-bit question is put only to files the probe accepted.
    if ( c.cache )
    {
      EXPECT_TRUE(dyld_cache_handler.needs_64bit(f));
    }
    linput_close(li);
  }
}

// A kernel cache opened like any slice, with the names of the KEXTs it holds.
struct kernel_t : macho_test::slice_t {
  using slice_t::slice_t;
  std::vector<std::string> names()
  {
    // The search fills m->kexts, so the other fields of the entries can be checked only after
    // names() has run.
    find_prelinked_kexts(*m);
    std::vector<std::string> out;
    for ( const kext_entry_t &k : m->kexts )
      out.push_back(k.name);
    return out;
  }
};

TEST(kernel_cache, kext_sources)
{
  using names_t = std::vector<std::string>;
  struct case_t {
    const char *file;
    // Null clears the variable, and an empty string acts the same, as the octal case still gets
    // its com.example names. With "1" the prelinked file falls back to numbered prelink_mod names,
    // which is also what the short-data file yields with the variable unset.
    const char *ignore_xml;
    names_t names;
    uint64_t first_start, first_offset;
  };
  const case_t cases[] = {
      {"kcache-prelinked", nullptr, {"com.example.one", "com.example.two"}, 0xFFFFFF0007008000ULL, 0x4000},
      {"kcache-prelinked-octal", "", {"com.example.one", "com.example.two"}, 0xFFFFFF0007008000ULL, 0x4000},
      {"kcache-prelinked", "1", {"prelink_mod_0", "prelink_mod_1"}, 0xFFFFFF0007008000ULL, 0x4000},
      {"kcache-prelinked-short-data", nullptr, {"prelink_mod_0", "prelink_mod_1"}, 0xFFFFFF0007008000ULL, 0x4000},
      {"kcache-prelinked-32", nullptr, {"com.example.one", "com.example.two"}, 0x80005000, 0x4000},
      {"kcache-kmod-arrays", "1", {"com.example.one", "com.example.two"}, 0xFFFFFF0007008000ULL, 0x4000},
      {"kc-boot", nullptr, {"com.example.kc0", "com.example.kc1", "<bad entry>"}, 0xFFFFFF0007006000ULL, 0x2000},
  };
  for ( const case_t &c : cases )
  {
    // Each case sets or clears the variable before the cache is opened, so the value of the
    // previous case cannot leak in.
    if ( c.ignore_xml == nullptr )
      unsetenv("KAG_KCACHE_IGNORE_XML");
    else
      setenv("KAG_KCACHE_IGNORE_XML", c.ignore_xml, 1);
    kernel_t k(c.file);
    EXPECT_EQ(k.names(), c.names) << c.file;
    EXPECT_TRUE(k.m->kexts_found);
    // An empty list has to stop the test here, because the next lines read entry 0.
    ASSERT_FALSE(k.m->kexts.empty());
    EXPECT_EQ(k.m->kexts[0].start, c.first_start) << c.file;
    EXPECT_EQ(k.m->kexts[0].file_offset, c.first_offset) << c.file;
  }
  unsetenv("KAG_KCACHE_IGNORE_XML");
  kernel_t k("kcache-prelinked");
  // Called only to fill the entries; the names were checked above.
  k.names();
  EXPECT_EQ(k.m->kexts[1].uuid[0], 0x22);
  EXPECT_EQ(k.m->kexts[1].size, 0x2000u);
}

TEST(kernel_cache, collection_kinds)
{
  struct case_t {
    const char *file;
    int32_t kind;
    size_t entries;
  };
  // A kernel cache that is not a collection file still counts as kind 1 without entries, while a
  // plain executable gets 0.
  const case_t cases[] = {{"kc-boot", 1, 0}, {"kc-sys", 2, 1}, {"kc-aux", 3, 2}, {"kcache-prelinked", 1, 0}};
  for ( const case_t &c : cases )
  {
    kernel_t k(c.file);
    kernel_collection_kind(*k.m);
    EXPECT_TRUE(k.m->kc_kind_known);
    EXPECT_EQ(k.m->kc_kind, c.kind) << c.file;
    EXPECT_EQ(k.m->kc_entries.size(), c.entries) << c.file;
  }
  kernel_t none("exe-x86_64");
  kernel_collection_kind(*none.m);
  EXPECT_EQ(none.m->kc_kind, 0);
}

TEST(kernel_cache, header_scan)
{
  kernel_t k("kcache-prelinked");
  macho_section_t text;
  ASSERT_TRUE(k.m->macho_find_prelink_text_section(&text));
  uint64_t start = text.offset, end = text.offset + text.size;
  // A header right at the start counts as a match. Starting four bytes later skips it and finds
  // the second one 0x2000 bytes on, and beyond that the scan returns the end of the range, which
  // stands for nothing found.
  EXPECT_EQ(scan_for_macho_header(*k.m, start, end), start);
  EXPECT_EQ(scan_for_macho_header(*k.m, start + 4, end), start + 0x2000);
  EXPECT_EQ(scan_for_macho_header(*k.m, start + 0x2004, end), end);
}

} // namespace
