// The decompilability query (-z) and the daemon loop (-D).
#include <cerrno>
#include <csignal>
#include <new>
#include <cstdio>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "driver.hpp"
#include "support/printable.hpp"
#include "driver/option_switches.hpp"

namespace {
// Names of the platform bits, bit 0 first.
const char *const platform_bit_names[] = {
    "x86", "x64", "arm", "arm64", "ppc", "ppc64", "mips", "mips64", "arc",
};

// Names accepted in a -z list and at the front of a raw-dump file name, searched in order.
const struct {
  const char *name;
  platform_mask_t bits;
} platform_name_table[] = {
    {"x86", platform_x86},        {"pc", platform_x86},       {"x64", platform_x64},     {"pc64", platform_x64},
    {"arm", platform_arm},        {"armb", platform_arm},     {"arm64", platform_arm64}, {"ppcl", platform_ppc},
    {"ppc", platform_ppc},        {"ppcl64", platform_ppc64}, {"ppc64", platform_ppc64}, {"mips64", platform_mips64},
    {"mipsl64", platform_mips64}, {"mips", platform_mips},    {"mipsl", platform_mips},  {"arc", platform_arc},
};
} // namespace

platform_mask_t platform_by_name(const char *name)
{
  for ( const auto &row : platform_name_table )
    if ( strcmp(row.name, name) == 0 )
      return row.bits;
  return 0;
}

str_t get_platform_names(platform_mask_t mask)
{
  str_t out;
  const size_t known = sizeof(platform_bit_names) / sizeof(platform_bit_names[0]);
  bool first = true;
  for ( size_t bit = 0; bit < known; bit++ )
  {
    if ( (mask & (1u << bit)) == 0 )
      continue;
    str_cat_sprintf(out, first ? "%s" : ",%s", platform_bit_names[bit]);
    first = false;
  }
  if ( (mask >> known) != 0 )
    str_cat_sprintf(out, "?");
  return out;
}

namespace {
// Raw dumps named "<platform>_<anything>.bin" (or .dmp, .hex) carry their platform in the
// name. Answers true when the name has that form, with the platform (0 if none) in *bits.
bool raw_dump_platform(const char *name, platform_mask_t *bits)
{
  const char *ext = get_file_ext(name);
  if ( ext == nullptr || (strcmp(ext, "bin") != 0 && strcmp(ext, "dmp") != 0 && strcmp(ext, "hex") != 0) )
    return false;
  const char *base = get_basename(name);
  const char *underscore = base != nullptr ? strchr(base, '_') : nullptr;
  if ( underscore == nullptr )
    return false;
  char prefix[16];
  size_t len = size_t(underscore - base);
  if ( len > sizeof(prefix) - 1 )
    len = sizeof(prefix) - 1;
  memcpy(prefix, base, len);
  prefix[len] = '\0';
  *bits = platform_by_name(prefix);
  return true;
}

// The maker's own database files never qualify.
bool is_database_file(const input_file_t &f)
{
  uint8_t magic[4];
  if ( linput_read(f.li, magic, sizeof(magic)) != ssize_t(sizeof(magic)) )
    return false;
  uint32_t v = uint32_t(magic[0]) | uint32_t(magic[1]) << 8 | uint32_t(magic[2]) << 16 | uint32_t(magic[3]) << 24;
  return v == 0x4B414742 || v == 0x4B414731;
}
} // namespace

platform_mask_t query_decompilable(const input_file_t &f, const char *name, platform_mask_t wanted)
{
  platform_mask_t bits = 0;
  if ( raw_dump_platform(name, &bits) )
    return bits;
  if ( is_database_file(f) )
    return 0;
  linput_seek(f.li, 0, SEEK_SET);
  const format_handler_t *h = probe_registry(f);
  if ( h == nullptr || h->is_decompilable == nullptr )
    return 0;
  return h->is_decompilable(f, wanted);
}

stdout_diverted_t::stdout_diverted_t() : saved(stdout)
{
  fflush(stdout);
  stdout = stderr;
}

stdout_diverted_t::~stdout_diverted_t()
{
  fflush(stderr);
  stdout = saved;
}

linput_t *open_daemon_input(const char *name)
{
  // The stream open itself refuses a FIFO, a socket and whatever else is no regular file or
  // block device, without ever waiting for a writer.
  return linput_open(name, 0);
}

std::string daemon_answer(const char *name, size_t length, platform_mask_t wanted)
{
  std::string answer;
  // "OK ..." or "KO ..." with what the line is about, the name as given after it
  auto line = [&](const char *verdict, const char *text) {
    answer = verdict;
    answer += ' ';
    answer += text;
    answer += " (";
    append_printable(answer, name, length);
    answer += ")\n";
    return answer;
  };
  // a NUL cannot be part of a file name: a name holding one names no file, nor the part
  // before it
  if ( memchr(name, '\0', length) != nullptr )
    return line("KO", "a file name holds no NUL byte");
  linput_t *li = open_daemon_input(name);
  if ( li == nullptr )
    return line("KO", get_error_text());
  linput_owner_t closer{li};
  decompilable_details.size = 0;
  input_file_t f;
  f.li = li;
  f.name = name;
  f.size = uint64_t(linput_size(li));
  platform_mask_t bits = 0;
  // Whatever goes wrong with this one input ends only its query.
  try
  {
    fatal_trap_t trap;
    stdout_diverted_t quiet;
    bits = query_decompilable(f, name, wanted);
  }
  catch ( const loader_failure_t & )
  {
    bits = 0;
  }
  catch ( const fatal_message_t &e )
  {
    return line("KO", e.text[0] != '\0' ? e.text : "not decompilable");
  }
  catch ( const std::bad_alloc & )
  {
    return line("KO", "Out of memory");
  }
  catch ( const std::exception &e )
  {
    std::string text = "Unhandled C++ exception: ";
    text += e.what();
    return line("KO", text.c_str());
  }
  catch ( ... )
  {
    return line("KO", "Unhandled C++ exception!");
  }
  if ( bits == 0 )
    return line("KO", "not decompilable");
  if ( str_length(decompilable_details) != 0 )
    return line("OK", str_cstr(decompilable_details));
  str_t names = get_platform_names(bits);
  line("OK", str_cstr(names));
  array_free(names);
  return answer;
}

void answer_daemon_query(const char *name, platform_mask_t wanted)
{
  std::string answer = daemon_answer(name, strlen(name), wanted);
  print_stdout("%s", answer.c_str());
}

namespace {
// A host that went away (a closed pipe) or a full disk ends the loop: every later answer
// would be lost.
void check_stdout()
{
  if ( flush_stdout_checked() )
    return;
  print_stderr("zup: cannot write to standard output: %s\n", get_system_error_text());
  clearerr(stdout);
  exit_program(1);
}
} // namespace

void daemon_loop(platform_mask_t wanted)
{
  // The host reads each answer as soon as it is printed; a closed pipe is a write error to
  // report, not a signal that ends the process.
  signal(SIGPIPE, SIG_IGN);
  check_stdout();
  // a line of any length is one name and gets one answer; a name longer than the system takes
  // is answered with the system's reason, like any name that cannot be opened
  std::string line;
  while ( read_stdin_line(line) )
  {
    if ( !line.empty() && line.back() == '\n' )
      line.pop_back();
    if ( line.empty() )
      continue;
    // each answer is made whole, then goes out at once: one write (an answer longer than the
    // 64 KiB of the output's buffer, which only a name far too long to open makes, takes more)
    std::string answer = daemon_answer(line.c_str(), line.size(), wanted);
    fwrite(answer.data(), 1, answer.size(), stdout);
    check_stdout();
  }
}
