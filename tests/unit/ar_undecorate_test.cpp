// AR -u: the rewrite is checked whole in memory before anything is written, and never
// writes over the library it reads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include "driver/handler.hpp"
#include "formats/misc/archive/ar.hpp"
#include "ar_test_archive.hpp"
#include "scratch_dir.hpp"
#include "support_capture.hpp"

namespace {

using ar_test::field;
using ar_test::member;

std::string code_import_by_name()
{
  std::string names = std::string("func") + '\0' + "x.dll" + '\0';
  std::string h(20, '\0');
  h[2] = h[3] = char(0xFF);
  h[6] = char(0x64);
  h[7] = char(0x86);
  h[12] = char(names.size());
  h[18] = 4;
  return h + names;
}

// Runs the rewrite of the library at path into out; answers the exit status (-1: returned, -2:
// returned that the write failed, whose reason then ends what was printed).
int rewrite(const std::string &path, FILE *out, std::string *printed = nullptr)
{
  linput_t *li = linput_open(path.c_str(), 0);
  EXPECT_NE(li, nullptr);
  input_file_t f;
  f.li = li;
  f.name = path.c_str();
  f.size = uint64_t(linput_size(li));
  set_exit_throws(true);
  int status = -1;
  capture_stdout_t cap;
  std::string reason;
  try
  {
    if ( !ar_undecorate_library(f, out) )
    {
      status = -2;
      reason = get_error_text();
    }
  }
  catch ( const exit_request_t &e )
  {
    status = e.status;
  }
  if ( printed != nullptr )
    *printed = cap.text() + reason;
  set_exit_throws(false);
  linput_close(li);
  return status;
}

TEST(ArUndecorate, FailuresLeaveNoPartialOutput)
{
  const std::string good = "!<arch>\n" + member("/", "SYMS") + member("x.dll/", code_import_by_name());
  const std::string bad = "!<arch>\n" + member("x.dll/", code_import_by_name()) + member("y.dll/", "tiny", "5000");
  struct {
    const char *what;
    const std::string &lib;
    const char *out; // nullptr: the input itself, opened for update
    int status;
    const char *message;
    bool output_empty;
  } cases[] = {
      {"a member past the end of the library", bad, "out.lib", 1, "runs past the end of the file", true},
      {"the output is the input", good, nullptr, 1, "the output library is the input library", false},
      // reported by the caller, on standard error
      {"the output device is full", good, "/dev/full", -2, "No space left on device", false},
      {"a good library", good, "out.lib", -1, nullptr, false},
  };
  for ( const auto &c : cases )
  {
    scratch_dir_t s("zup_ar_undecorate");
    std::string in = s.file("in.lib", c.lib);
    std::string out_path = c.out == nullptr ? in : c.out[0] == '/' ? std::string(c.out) : s.name(c.out);
    FILE *out = fopen(out_path.c_str(), c.out == nullptr ? "r+b" : "wb");
    ASSERT_NE(out, nullptr) << c.what;
    std::string printed;
    EXPECT_EQ(rewrite(in, out, &printed), c.status) << c.what;
    fclose(out);
    if ( c.message != nullptr )
    {
      EXPECT_NE(printed.find(c.message), std::string::npos) << c.what << ": " << printed;
    }
    EXPECT_EQ(slurp(in), c.lib) << c.what << ": the input stays as it was";
    if ( c.output_empty )
    {
      EXPECT_EQ(slurp(out_path), "") << c.what;
    }
    if ( c.status == -1 )
    {
      std::string want = c.lib;
      want[8 + 64 + 60 + 18] = 12;
      EXPECT_EQ(slurp(out_path), want) << c.what;
    }
  }
}

} // namespace
