// SIS -x extraction: members land in the current directory only, never over a file or
// through a link that is already there.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include "driver/handler.hpp"
#include "scratch_dir.hpp"
#include "support_capture.hpp"
#include "driver/option_switches.hpp"

// Packages are extracted into a scratch directory, and the tests then look at what is on disk. The
// run method of extract_scene_t opens a fixture, probes it, enters the work directory, turns
// extraction on and dumps the package, returning the printed listing. It changes two things shared
// by the whole process, the current directory and opt_extract. The work directory lies inside the
// scene path, so a file that climbed out of it would show up there.
extern const format_handler_t epoc_handler;

namespace {

std::string fixture(const std::string &name)
{
  std::string here = __FILE__;
  return here.substr(0, here.rfind("/unit/")) + "/fixtures/epoc/" + name;
}

// A directory that cannot be opened gives an empty set, which then fails the comparison with the
// expected names.
std::set<std::string> list_dir(const std::string &dir)
{
  std::set<std::string> names;
  if ( DIR *d = opendir(dir.c_str()) )
  {
    while ( dirent *e = readdir(d) )
      if ( std::string(e->d_name) != "." && std::string(e->d_name) != ".." )
        names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

// path/work is the current directory while the package is extracted.
struct extract_scene_t : work_scene_t {
  extract_scene_t() : work_scene_t("zup_epoc_extract") {}
  std::string run(const std::string &package)
  {
    std::string path = fixture(package);
    linput_t *li = linput_open(path.c_str(), 0);
    EXPECT_NE(li, nullptr) << path;
    input_file_t f;
    f.li = li;
    f.name = package.c_str();
    f.size = uint64_t(linput_size(li));
    EXPECT_TRUE(epoc_handler.probe(f)) << package;
    // The package is opened before the directory changes, because a fixture path taken from a
    // relative __FILE__ would no longer resolve afterwards.
    cwd_scope_t in_work(work);
    int saved = opt_extract;
    opt_extract = 1;
    std::string out;
    {
      capture_stdout_t cap;
      epoc_handler.dump(f);
      out = cap.text();
    }
    // The switch is global, so the former value is put back for the tests that run later in the
    // same process.
    opt_extract = saved;
    linput_close(li);
    return out;
  }
};

TEST(EpocExtract, NamesStayInTheCurrentDirectory)
{
  struct case_t {
    const char *package;
    std::set<std::string> files;
  } cases[] = {
      {"sis-old-names.sis", {"file_0", ".._.._etc_passwd", "file_2", "_abs_path"}},
      {"sis9-names.sis", {"file_0", ".._.._outside", "file_2", "a_b_c_d_e", "file_4"}},
  };
  for ( const case_t &c : cases )
  {
    extract_scene_t scene;
    scene.run(c.package);
    // The whole set is compared, so an unexpected extra file fails as well as a missing one.
    EXPECT_EQ(list_dir(scene.work), c.files) << c.package;
    EXPECT_EQ(list_dir(scene.path), std::set<std::string>{"work"}) << c.package;
  }
}

TEST(EpocExtract, ExistingFilesAndLinksAreLeftAlone)
{
  extract_scene_t scene;
  std::string taken = scene.work + "/c__data_same.txt";
  std::string target = scene.path + "/target";
  // The link dangles on purpose: the target is never created by the test, so if it exists
  // afterwards, something wrote through the link.
  ASSERT_EQ(symlink(target.c_str(), taken.c_str()), 0);
  std::string out = scene.run("sis-old-dup.sis");
  EXPECT_NE(out.find(" 0: 00000006 c:\\data\\same.txt\n"), std::string::npos);
  EXPECT_NE(out.find(" 1: 00000007 c:\\data\\same.txt\n"), std::string::npos);
  struct stat st;
  EXPECT_NE(lstat(target.c_str(), &st), 0) << "the link was followed";
  // Both members map to the name the link already holds, so neither may use it, and they end up
  // under the suffixes _0 and _1.
  EXPECT_EQ(slurp(scene.work + "/c__data_same.txt_0"), "first\n");
  EXPECT_EQ(slurp(scene.work + "/c__data_same.txt_1"), "second\n");
}

TEST(EpocExtract, MembersKeepTheirBytes)
{
  extract_scene_t scene;
  scene.run("sis9.sis");
  EXPECT_EQ(slurp(scene.work + "/c__private_e0001234_data.txt"), "hello world\n");
  EXPECT_EQ(slurp(scene.work + "/file_2"), "read me!\n");
  EXPECT_EQ(slurp(scene.work + "/c__data_embedded.txt"), "inner\n");
  std::string dll = slurp(scene.work + "/___sys_bin_demo.dll");
  // A shorter file has to stop the test here, since substr throws when its start lies beyond the
  // end of the string.
  ASSERT_EQ(dll.size(), 0x173u);
  EXPECT_EQ(dll.substr(16, 4), "EPOC");
}

} // namespace
