// Fixture access shared by the Mach-O unit tables.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include "formats/macho/macho_dump.hpp"

namespace macho_test {

// The path of a file under tests/fixtures/macho.
inline std::string fixture(const char *name)
{
  std::string here = __FILE__;
  return here.substr(0, here.rfind("/unit/")) + "/fixtures/macho/" + name;
}

// A fixture opened with its first slice selected.
struct slice_t {
  linput_t *li;
  macho_file_t *m;
  explicit slice_t(const char *name)
  {
    li = linput_open(fixture(name).c_str(), 0);
    m = new macho_file_t(li);
    EXPECT_TRUE(m->macho_open() && m->macho_select_subfile(0, 0, true)) << name;
  }
  ~slice_t()
  {
    delete m;
    linput_close(li);
  }
  slice_t(const slice_t &) = delete;
  slice_t &operator=(const slice_t &) = delete;
};

} // namespace macho_test
