// AR -x2 extraction: files land in the current directory only, beside what is already there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include "driver/handler.hpp"
#include "formats/misc/archive/ar.hpp"
#include "ar_test_archive.hpp"
#include "support_capture.hpp"

namespace {

using ar_test::field;
using ar_test::member;
using ar_test::slurp;

bool exists(const std::string &path)
{
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Runs the AR dump with -x2 inside dir/work, where the test has prepared what it wants.
struct extract_scene_t {
  std::string root, work;
  char saved_cwd[4096];
  extract_scene_t()
  {
    char tmpl[] = "/tmp/zup_ar_extract_XXXXXX";
    root = mkdtemp(tmpl);
    work = root + "/work";
    mkdir(work.c_str(), 0755);
    EXPECT_NE(getcwd(saved_cwd, sizeof(saved_cwd)), nullptr);
  }
  ~extract_scene_t()
  {
    EXPECT_EQ(chdir(saved_cwd), 0);
    std::string cmd = "rm -rf '" + root + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  void run(const std::string &archive)
  {
    EXPECT_EQ(chdir(work.c_str()), 0);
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
    EXPECT_EQ(chdir(saved_cwd), 0);
  }
};

TEST(ArExtract, NamesStayInTheCurrentDirectory)
{
  extract_scene_t s;
  s.run("!<arch>\n" + member("../evil.o/", "escape") + member("./", "dot") + member("../", "dotdot")
        + member("dir/file.o/", "one") + member("x/file.o/", "two"));
  struct {
    const char *path;
    const char *content;   // nullptr: must not exist
  } cases[] = {
      {"work/evil.o", "escape"},
      {"evil.o", nullptr},
      {"work/00000086.mod", "dot"},
      {"work/000000C6.mod", "dotdot"},
      {"work/file.o", "one"},
      {"work/dir", nullptr},
  };
  for (const auto &c : cases) {
    std::string p = s.root + "/" + c.path;
    if (c.content == nullptr) {
      EXPECT_FALSE(exists(p)) << c.path;
    } else {
      EXPECT_EQ(slurp(p), c.content) << c.path;
    }
  }
  // the second file.o goes beside the first under a new name
  int others = 0;
  for (const char *suffix : {"_0", "_1"})
    others += exists(s.work + "/file.o" + suffix) && slurp(s.work + "/file.o" + suffix) == "two";
  EXPECT_EQ(others, 1);
}

TEST(ArExtract, NeverWritesThroughALinkOrOverAFile)
{
  extract_scene_t s;
  std::string target = s.root + "/target";
  { std::ofstream(target) << "precious"; }
  ASSERT_EQ(symlink(target.c_str(), (s.work + "/linked.o").c_str()), 0);
  { std::ofstream(s.work + "/taken.o") << "already here"; }
  s.run("!<arch>\n" + member("linked.o/", "member one") + member("taken.o/", "member two"));
  EXPECT_EQ(slurp(target), "precious");
  EXPECT_EQ(slurp(s.work + "/taken.o"), "already here");
  int written = 0;
  for (const char *name : {"linked.o_0", "linked.o_1", "taken.o_0", "taken.o_1"})
    written += exists(s.work + "/" + name);
  EXPECT_EQ(written, 2);
}

}  // namespace
