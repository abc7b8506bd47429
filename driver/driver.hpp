// The command-line driver: options, the per-file roads, the decompilability query, the
// daemon loop, file comparison and the usage text.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include "handler.hpp"
#include "services.hpp"

// What main keeps of the command line beside the global switches.
struct driver_options_t {
  uint8_t flags = 0;                    // option-flag byte for every input_file_t
  platform_mask_t wanted = 0;           // -z / -D
  const char *platform_list = nullptr;  // text after -z or -z+, for the messages
  const char *compare_name = nullptr;   // -E
  const char *output_library = nullptr; // -u
};

// Reads the options from argv[1] on. Answers the index of the first file name (argc when
// there is none), or -1 at an unknown option. Fatal errors end the run.
int parse_options(int argc, char **argv, driver_options_t &o);
// Puts every switch back to its start-up value (tests run the driver more than once).
void reset_options();

// The whole program; answers the exit status.
int zup_main(int argc, char **argv);
void print_usage();

// Decompilability query.
platform_mask_t platform_by_name(const char *name);
str_t get_platform_names(platform_mask_t mask); // the caller frees it
platform_mask_t query_decompilable(const input_file_t &f, const char *name, platform_mask_t wanted);
void daemon_loop(platform_mask_t wanted);
// While one lives, what is printed for standard output goes to standard error: in the daemon,
// standard output carries the answers alone, and whatever a handler says about an input goes to
// standard error.
struct stdout_diverted_t {
  FILE *saved;
  stdout_diverted_t();
  ~stdout_diverted_t();
  stdout_diverted_t(const stdout_diverted_t &) = delete;
  stdout_diverted_t &operator=(const stdout_diverted_t &) = delete;
};
// The daemon's one answer line for one name of length bytes ("OK ... (name)\n" or
// "KO ... (name)\n"): every failure about that input, fatal or not, is its "KO" line; nothing
// escapes. A name holding a NUL byte names no file: it is answered KO unopened.
std::string daemon_answer(const char *name, size_t length, platform_mask_t wanted);
// daemon_answer for a NUL-terminated name, printed.
void answer_daemon_query(const char *name, platform_mask_t wanted);
// Opens a name read by the daemon without ever blocking on it: a FIFO or a socket is
// refused with the system's error text in the per-thread error code.
linput_t *open_daemon_input(const char *name);

// -E: 0 equal, 1 sizes differ, 2 read or parse error, 3 contents differ.
int compare_inputs(const input_file_t &a, const input_file_t &b);
// The ranges of f that a rebuild changes by itself, for the blocks of the comparison; false
// when f cannot be read or normalised.
bool compare_blanks_for(const input_file_t &f, std::vector<compare_blank_t> &blanks);
