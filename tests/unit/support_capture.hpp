// Captures what the program writes on standard output during a test; text() ends the capture.
// While it lives, exits arrive as exit_request_t whatever other tests set.
#pragma once
#include <cstdio>
#include <string>
#include <unistd.h>
#include "support/messages.hpp"

struct capture_stdout_t {
  FILE *tmp;
  int saved = -1;
  bool exit_throws_before = get_exit_throws();
  std::string captured;
  capture_stdout_t()
  {
    set_exit_throws(true);
    fflush(stdout);
    tmp = tmpfile();
    saved = dup(fileno(stdout));
    dup2(fileno(tmp), fileno(stdout));
  }
  void stop()
  {
    if ( saved < 0 )
      return;
    fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
    saved = -1;
    fseek(tmp, 0, SEEK_SET);
    char buf[4096];
    size_t n;
    while ( (n = fread(buf, 1, sizeof(buf), tmp)) > 0 )
      captured.append(buf, n);
    fclose(tmp);
  }
  std::string text()
  {
    stop();
    return captured;
  }
  ~capture_stdout_t()
  {
    stop();
    set_exit_throws(exit_throws_before);
  }
  capture_stdout_t(const capture_stdout_t &) = delete;
  capture_stdout_t &operator=(const capture_stdout_t &) = delete;
};
