// Scratch directories for the tests that make files, the current directory moved for one
// scope while the code under test writes where it stands, and files read back whole.
#pragma once
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// The whole content of a file (empty when it cannot be read).
inline std::string slurp(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The names in a directory, sorted, "." and ".." left out.
inline std::vector<std::string> directory_names(const std::string &dir)
{
  std::vector<std::string> names;
  if ( DIR *d = opendir(dir.c_str()) )
  {
    while ( dirent *e = readdir(d) )
      if ( strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0 )
        names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A fresh directory below /tmp, removed with all it holds at the end of the test. A death
// test's child ends by exit() inside the test, past the destructors of its locals: the
// directories its own process made are removed at that exit instead.
struct scratch_dir_t {
  std::string path;
  explicit scratch_dir_t(const std::string &prefix = "zup_test")
  {
    std::string tmpl = "/tmp/" + prefix + "_XXXXXX";
    if ( mkdtemp(tmpl.data()) != nullptr )
    {
      path = tmpl;
      left_at_exit().push_back({getpid(), path});
    }
    else
    {
      ADD_FAILURE() << "cannot make a directory like " << tmpl;
    }
  }
  ~scratch_dir_t()
  {
    if ( path.empty() )
      return;
    auto &left = left_at_exit();
    for ( size_t i = 0; i < left.size(); i++ )
      if ( left[i].second == path )
        left.erase(left.begin() + i--);
    EXPECT_EQ(remove_tree(path), 0);
  }
  scratch_dir_t(const scratch_dir_t &) = delete;
  scratch_dir_t &operator=(const scratch_dir_t &) = delete;
  // Writes a file in the directory and returns its full name.
  std::string file(const std::string &name, const std::string &content) const
  {
    std::string full = path + "/" + name;
    FILE *fp = fopen(full.c_str(), "wb");
    if ( fp != nullptr )
    {
      fwrite(content.data(), 1, content.size(), fp);
      fclose(fp);
    }
    return full;
  }
  std::string name(const std::string &n) const { return path + "/" + n; }

private:
  static int remove_tree(const std::string &dir)
  {
    std::string cmd = "rm -rf '" + dir + "'";
    return system(cmd.c_str());
  }
  // The directories not yet removed, with the process that made each.
  static std::vector<std::pair<pid_t, std::string>> &left_at_exit()
  {
    static std::vector<std::pair<pid_t, std::string>> left;
    static const bool registered = std::atexit([] {
                                     for ( const auto &[pid, dir] : left_at_exit() )
                                       if ( pid == getpid() )
                                         remove_tree(dir);
                                   }) == 0;
    (void)registered;
    return left;
  }
};

// dir is the current directory while this lives.
struct cwd_scope_t {
  char saved[4096];
  explicit cwd_scope_t(const std::string &dir)
  {
    EXPECT_NE(getcwd(saved, sizeof(saved)), nullptr);
    EXPECT_EQ(chdir(dir.c_str()), 0) << dir;
  }
  ~cwd_scope_t() { EXPECT_EQ(chdir(saved), 0); }
  cwd_scope_t(const cwd_scope_t &) = delete;
  cwd_scope_t &operator=(const cwd_scope_t &) = delete;
};

// path/work: the directory a test prepares and then runs an extraction in, with path itself
// there to show that nothing lands outside work.
struct work_scene_t : scratch_dir_t {
  std::string work;
  explicit work_scene_t(const std::string &prefix) : scratch_dir_t(prefix), work(path + "/work")
  {
    EXPECT_EQ(mkdir(work.c_str(), 0755), 0) << work;
  }
};
