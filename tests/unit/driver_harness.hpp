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

// The argument vector zup_main takes: "zup", the arguments, a null pointer.
struct zup_argv_t {
  std::vector<std::string> store;
  std::vector<char *> argv;
  explicit zup_argv_t(const std::vector<std::string> &args) : store{"zup"}
  {
    store.insert(store.end(), args.begin(), args.end());
    for ( auto &s : store )
      argv.push_back(s.data());
    argv.push_back(nullptr);
  }
  int argc() const { return int(store.size()); }
  zup_argv_t(const zup_argv_t &) = delete;
  zup_argv_t &operator=(const zup_argv_t &) = delete;
};

// Runs zup_main with the arguments (argv[0] is added); stdout is captured.
inline run_result_t run_zup(const std::vector<std::string> &args)
{
  zup_argv_t argv(args);
  reset_options();
  set_exit_throws(true);
  fflush(stdout);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int status;
  try
  {
    status = zup_main(argv.argc(), argv.argv.data());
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

// Runs zup and checks the whole outcome: the status, both streams, and no stream left open.
inline void expect_zup_run(const std::vector<std::string> &args, int status, const std::string &out,
                           const std::string &err)
{
  SCOPED_TRACE(args.empty() ? std::string() : args.back());
  run_result_t r = run_zup(args);
  EXPECT_EQ(r.status, status);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, err);
  EXPECT_EQ(linput_open_count(), 0);
}
