// AR -x2 extraction: files land in the current directory only, beside what is already there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "driver/handler.hpp"
#include "formats/misc/archive/ar.hpp"
#include "ar_test_archive.hpp"
#include "scratch_dir.hpp"
#include "support_capture.hpp"
#include "driver/option_switches.hpp"

namespace {

using ar_test::field;
using ar_test::member;

bool exists(const std::string &path)
{
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Runs the AR dump with -x2 inside path/work, where the test has prepared what it wants.
struct extract_scene_t : work_scene_t {
  extract_scene_t() : work_scene_t("zup_ar_extract") {}
  void run(const std::string &archive)
  {
    cwd_scope_t in_work(work);
    linput_t *li = linput_from_memory(archive.data(), archive.size());
    input_file_t f;
    f.li = li;
    f.name = "lib.a";
    f.size = archive.size();
    int saved = opt_extract;
    opt_extract = 2;
    {
      capture_stdout_t quiet;
      ar_dump(f);
    }
    opt_extract = saved;
    linput_close(li);
  }
};

TEST(ArExtract, NamesStayInTheCurrentDirectory)
{
  extract_scene_t s;
  s.run("!<arch>\n" + member("../evil.o/", "escape") + member("./", "dot") + member("../", "dotdot") +
        member("dir/file.o/", "one") + member("x/file.o/", "two"));
  struct {
    const char *path;
    const char *content; // nullptr: must not exist
  } cases[] = {
      {"work/evil.o", "escape"},       {"evil.o", nullptr},    {"work/00000086.mod", "dot"},
      {"work/000000C6.mod", "dotdot"}, {"work/file.o", "one"}, {"work/dir", nullptr},
  };
  for ( const auto &c : cases )
  {
    std::string p = s.path + "/" + c.path;
    if ( c.content == nullptr )
    {
      EXPECT_FALSE(exists(p)) << c.path;
    }
    else
    {
      EXPECT_EQ(slurp(p), c.content) << c.path;
    }
  }
  // the second file.o goes beside the first under a new name
  int others = 0;
  for ( const char *suffix : {"_0", "_1"} )
    others += exists(s.work + "/file.o" + suffix) && slurp(s.work + "/file.o" + suffix) == "two";
  EXPECT_EQ(others, 1);
}

TEST(ArExtract, NeverWritesThroughALinkOrOverAFile)
{
  extract_scene_t s;
  std::string target = s.path + "/target";
  {
    std::ofstream(target) << "precious";
  }
  ASSERT_EQ(symlink(target.c_str(), (s.work + "/linked.o").c_str()), 0);
  {
    std::ofstream(s.work + "/taken.o") << "already here";
  }
  s.run("!<arch>\n" + member("linked.o/", "member one") + member("taken.o/", "member two"));
  EXPECT_EQ(slurp(target), "precious");
  EXPECT_EQ(slurp(s.work + "/taken.o"), "already here");
  int written = 0;
  for ( const char *name : {"linked.o_0", "linked.o_1", "taken.o_0", "taken.o_1"} )
    written += exists(s.work + "/" + name);
  EXPECT_EQ(written, 2);
}

} // namespace

namespace {
// The GNU long-name table for the names, and one member per name.
std::string long_name_archive(const std::vector<std::pair<std::string, std::string>> &members)
{
  std::string table, body;
  for ( const auto &m : members )
  {
    std::string ref = "/";
    ref += std::to_string(table.size());
    body += member(ref, m.second);
    table += m.first + "/\n";
  }
  return "!<arch>\n" + member("//", table) + body;
}
} // namespace

// Every member is written or reported: thousands of members of one name (an import library
// names each after its DLL) all find a free name; a name no file system takes is a message
// naming the member and the reason, and the run will not end with status 0.
TEST(ArExtract, EveryMemberIsWrittenOrReported)
{
  extract_scene_t s;
  std::vector<std::pair<std::string, std::string>> members;
  const int same = 1200;
  for ( int i = 0; i < same; i++ )
    members.push_back({"KERNEL32.dll", "member " + std::to_string(i)});
  const std::string too_long = std::string(300, 'n') + ".o";
  members.push_back({too_long, "lost?"});
  members.push_back({"ctl\x01name\x7f.o", "control characters"});
  members.push_back({"after.o", "after"});
  reset_output_failures();
  testing::internal::CaptureStderr();
  s.run(long_name_archive(members));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(slurp(s.work + "/KERNEL32.dll"), "member 0");
  EXPECT_EQ(slurp(s.work + "/KERNEL32.dll_0"), "member 1");
  EXPECT_EQ(slurp(s.work + "/KERNEL32.dll_" + std::to_string(same - 2)), "member " + std::to_string(same - 1));
  EXPECT_FALSE(exists(s.work + "/KERNEL32.dll_" + std::to_string(same - 1)));
  EXPECT_EQ(slurp(s.work + "/ctl_name_.o"), "control characters");
  EXPECT_EQ(slurp(s.work + "/after.o"), "after");
  EXPECT_EQ(err, "cannot write member " + too_long + ": File name too long\n");
  EXPECT_EQ(output_failure_count(), 1);
  reset_output_failures();
}
