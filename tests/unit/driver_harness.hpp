// Running the driver inside the test process over a scripted registry.
#pragma once
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>
#include "driver/driver.hpp"
#include "scratch_dir.hpp"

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
