// Running the driver inside the test process over a scripted registry.
#pragma once
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>
#include "driver/driver.hpp"

// A scratch directory removed at the end of the test.
struct scratch_dir_t {
  std::string path;
  scratch_dir_t()
  {
    char tmpl[] = "/tmp/zup_driver_XXXXXX";
    const char *p = mkdtemp(tmpl);
    path = p != nullptr ? p : "/tmp";
  }
  ~scratch_dir_t()
  {
    std::string cmd = "rm -rf '" + path + "'";
    if ( system(cmd.c_str()) != 0 )
    {}
  }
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
};

// Installs a registry for one scope.
struct registry_swap_t {
  const format_handler_t *const *saved;
  explicit registry_swap_t(const format_handler_t *const *r) : saved(active_registry) { active_registry = r; }
  ~registry_swap_t() { active_registry = saved; }
};

struct run_result_t {
  int status;
  std::string out;
  std::string err;
};

// Runs zup_main with the arguments (argv[0] is added); stdout is captured.
inline run_result_t run_zup(const std::vector<std::string> &args)
{
  std::vector<std::string> store;
  store.push_back("zup");
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for ( auto &s : store )
    argv.push_back(s.data());
  argv.push_back(nullptr);
  reset_options();
  set_exit_throws(true);
  fflush(stdout);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int status;
  try
  {
    status = zup_main(int(store.size()), argv.data());
  }
  catch ( const exit_request_t &e )
  {
    status = e.status;
  }
  fflush(stdout);
  fflush(stderr);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  set_exit_throws(false);
  reset_options();
  return {status, out, err};
}
