// Pushes arbitrary bytes through the roads of the driver: the registry walk and the dump of
// whichever handler accepts them (with the forcing options, -f, -s, -t and -x taken from the
// input, extraction and ULX files going to a scratch directory), the brief form, the queries,
// -E against an unchanged and a mutated copy, one daemon line naming the bytes as a file, and
// -dD through libdwarf.
//
// Output goes to /dev/null; fatal errors and exits arrive here as exceptions and end only
// their step. What counts as a fault (the process aborts, so libFuzzer keeps the input):
// an internal error other than those that the input itself may legitimately cause, an
// exception of no known kind, anything escaping the daemon's answer, a file compared with
// an identical copy of itself that does not come out equal, and an output longer than 64 times
// the input plus 1 MiB (a listing that grows faster than its input).
//
// Layout of an input of at least header_size bytes: the option-flag byte (-r, -l, ...; its top
// bit chooses -dDD over -dD), a switch byte, a mutation byte, then the file. Shorter inputs are the file alone.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>
#include "driver/driver.hpp"
#include "driver/handler.hpp"
#include "driver/option_switches.hpp"

namespace {

constexpr size_t header_size = 3;

// Every option bit a handler may look at in input_file_t::flags.
constexpr uint8_t all_input_flags = input_flag_ibm_omf | input_flag_exports_only | input_flag_resources |
                                    input_flag_cli_declarations | input_flag_table_dump | input_flag_line_numbers |
                                    input_flag_verbose;

// Internal errors a user can cause with a file of their own: the roads this target drives
// reach them on data alone, and the program answers them as it must. Every other one is a
// fault. ZUP_FUZZ_STRICT=1 in the environment counts these as faults too; ZUP_FUZZ_ALLOW, a
// comma-separated list of numbers, lets more pass (a known fault while its fix is under way).
const int data_internal_errors[] = {
    588, // an input of 155 bytes or fewer forced to the EPOC dump (-ie)
    589, // the brief form of the MZ record
};

bool strict = false;
std::vector<int> allowed_by_environment;
std::string scratch_dir;

// Standard output is counted and dropped; one input may print at most output_limit bytes.
uint64_t output_written = 0;
uint64_t output_limit = 0;

[[noreturn]] void fault(const char *fmt, ...)
{
  va_list va;
  va_start(va, fmt);
  fputs("fuzz_registry: ", stderr);
  vfprintf(stderr, fmt, va);
  fputc('\n', stderr);
  va_end(va);
  abort();
}

bool internal_error_allowed(int code)
{
  if ( strict )
    return false;
  for ( int c : data_internal_errors )
    if ( c == code )
      return true;
  return std::find(allowed_by_environment.begin(), allowed_by_environment.end(), code) != allowed_by_environment.end();
}

// Sits in front of the standalone dispatcher and looks at every message before it is shown
// (also one that a fatal trap turns into an exception before printing).
int watching_dispatch(int event, ...)
{
  va_list args;
  va_start(args, event);
  int answer = 0;
  switch ( event )
  {
    case ui_print_text: {
      const char *fmt = va_arg(args, const char *);
      va_list *va = va_arg(args, va_list *);
      answer = ui_dispatch(event, fmt, va);
      break;
    }
    case ui_show_message: {
      int kind = va_arg(args, int);
      const char *fmt = va_arg(args, const char *);
      va_list *va = va_arg(args, va_list *);
      if ( kind == mk_error && fmt != nullptr && strcmp(fmt, "Oops! internal error %d occurred.") == 0 )
      {
        va_list copy;
        va_copy(copy, *va);
        int code = va_arg(copy, int);
        va_end(copy);
        if ( !internal_error_allowed(code) )
          fault("internal error %d", code);
      }
      va_end(args);
      return ui_dispatch(event, kind, fmt, va);
    }
    case ui_ask_question: {
      int a = va_arg(args, int), b = va_arg(args, int), c = va_arg(args, int), d = va_arg(args, int);
      const char *fmt = va_arg(args, const char *);
      va_list *va = va_arg(args, va_list *);
      answer = ui_dispatch(event, a, b, c, d, fmt, va);
      break;
    }
    case ui_get_version: {
      char *buf = va_arg(args, char *);
      size_t size = va_arg(args, size_t);
      answer = ui_dispatch(event, buf, size);
      break;
    }
    case ui_run_request: {
      ui_request_t *req = va_arg(args, ui_request_t *);
      answer = ui_dispatch(event, req);
      break;
    }
    default:
      answer = ui_dispatch(event);
      break;
  }
  va_end(args);
  return answer;
}

// What the driver would catch (or the process exit would end) stops only this step; an
// exception of any other kind is a fault.
template <class F>
void run_guarded(const char *step_name, F step)
{
  try
  {
    step();
  }
  catch ( const exit_request_t & )
  {}
  catch ( const loader_failure_t & )
  {}
  catch ( const std::bad_alloc & )
  {}
  catch ( const fatal_message_t &e )
  {
    fault("%s: a fatal message escaped its trap: %s", step_name, e.text);
  }
  catch ( const std::exception &e )
  {
    fault("%s: unexpected exception: %s", step_name, e.what());
  }
  catch ( ... )
  {
    fault("%s: exception of unknown type", step_name);
  }
}

// An entry point of a handler, guarded, on the input from its first byte.
template <class F>
void run_from_start(const char *step_name, linput_t *li, F step)
{
  run_guarded(step_name, [&] {
    linput_seek(li, 0, SEEK_SET);
    step();
  });
}

// The switch byte: bits 0-2 choose a forcing option, then -f, -s, -t, -x, and whether -t and
// -x take their second form (-t2: by-name entries too; -x2: the members' own names).
void set_switches(uint8_t s)
{
  switch ( s & 7 )
  {
    case 1:
      opt_force_pe = 1;
      break;
    case 2:
      opt_force_omf = 1;
      break;
    case 3:
      opt_force_coff = 1;
      break;
    case 4:
      opt_force_coff = 2;
      break;
    case 5:
      opt_force_epoc = 1;
      break;
    case 6:
      opt_force_prc = 1;
      break;
    case 7:
      opt_force_mz = 1;
      break;
    default:
      break;
  }
  opt_no_fixups = (s >> 3) & 1;
  opt_no_symbols = (s >> 4) & 1;
  int second = (s >> 7) & 1;
  opt_make_ulx = (s >> 5) & 1 ? 1 + second : 0;
  opt_extract = (s >> 6) & 1 ? 1 + second : 0;
}

// Empties the scratch directory (members extracted, ULX files, the daemon's input).
void clean_scratch()
{
  DIR *d = opendir(".");
  if ( d == nullptr )
    return;
  std::vector<std::string> names;
  while ( dirent *e = readdir(d) )
    if ( strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0 )
      names.push_back(e->d_name);
  closedir(d);
  for ( const std::string &n : names )
    unlink(n.c_str());
}

void remove_scratch()
{
  if ( scratch_dir.empty() || chdir("/") != 0 )
    return;
  std::string cmd = "rm -rf '" + scratch_dir + "'";
  if ( system(cmd.c_str()) != 0 )
  {}
}

ssize_t count_output(void *, const char *, size_t size)
{
  output_written += size;
  if ( output_written > output_limit )
    fault("the output exceeds %llu bytes", (unsigned long long)output_limit);
  return ssize_t(size);
}

input_file_t memory_input(linput_t *li, size_t size, uint8_t flags)
{
  input_file_t f;
  f.li = li;
  f.name = "fuzz-input";
  f.size = size;
  f.flags = flags;
  return f;
}

// The dump road as the driver takes it (forcing options included), then the brief form.
void run_dump_roads(const uint8_t *data, size_t size, uint8_t flags)
{
  linput_t *li = linput_from_memory(data, size);
  if ( li == nullptr )
    return;
  input_file_t f = memory_input(li, size, flags);
  const format_handler_t *h = nullptr;
  run_guarded("find_handler", [&] { h = find_handler(f); });
  if ( h != nullptr )
  {
    run_from_start("dump", li, [&] { h->dump(f); });
    if ( opt_make_ulx != 0 )
      run_guarded("write_ulx_files", [&] { write_ulx_files(); });
    if ( h->brief != nullptr && h->brief != brief_unsupported )
      run_from_start("brief", li, [&] { h->brief(f); });
  }
  linput_close(li);
}

// The queries, found by the registry walk alone (the forcing options are not consulted).
void run_query_roads(const uint8_t *data, size_t size, uint8_t flags)
{
  linput_t *li = linput_from_memory(data, size);
  if ( li == nullptr )
    return;
  input_file_t f = memory_input(li, size, flags);
  const format_handler_t *h = nullptr;
  run_guarded("probe_registry", [&] { h = probe_registry(f); });
  if ( h != nullptr )
  {
    if ( h->is_decompilable != nullptr )
      run_from_start("is_decompilable", li, [&] { h->is_decompilable(f, platform_every_bit); });
    if ( h->needs_64bit != nullptr )
      run_from_start("needs_64bit", li, [&] { h->needs_64bit(f); });
  }
  linput_close(li);
}

// -E against an identical copy (must be equal, or unreadable on both sides) and against a copy
// with one byte changed (equal, unreadable or different, never of another size).
void run_compare_roads(const uint8_t *data, size_t size, uint8_t mutation)
{
  std::vector<uint8_t> same(data, data + size), changed(data, data + size);
  if ( size != 0 )
  {
    size_t at = (size_t(mutation) * 2654435761u) % size;
    changed[at] ^= uint8_t(mutation | 1);
  }
  auto compare = [&](const std::vector<uint8_t> &other) {
    int result = -1;
    linput_t *a = linput_from_memory(data, size);
    linput_t *b = linput_from_memory(other.data(), other.size());
    if ( a != nullptr && b != nullptr )
    {
      input_file_t fa = memory_input(a, size, 0), fb = memory_input(b, other.size(), 0);
      run_guarded("compare_inputs", [&] { result = compare_inputs(fa, fb); });
    }
    linput_close(a);
    linput_close(b);
    return result;
  };
  int r = compare(same);
  if ( r != -1 && r != 0 && r != 2 )
    fault("a file compared with an identical copy gives %d", r);
  r = compare(changed);
  if ( r == 1 )
    fault("a file compared with a copy of the same size gives 1");
}

// -dD (or -dDD, bit 0x80 of the option-flag byte) on the bytes written to a file: the DWARF
// record opens its input by name and hands its sections to the real libdwarf (the one the
// build puts beside this target), so what libdwarf trips over shows here as a crash.
void run_dwarf_road(const uint8_t *data, size_t size, bool variant)
{
  FILE *fp = fopen("dwarf-input", "wb");
  if ( fp == nullptr )
    return;
  bool ok = fwrite(data, 1, size, fp) == size;
  if ( fclose(fp) != 0 || !ok )
    return;
  opt_debug_kind = 1;
  opt_debug_variant = variant ? 1 : 0;
  input_file_t f;
  f.li = nullptr;
  f.name = "dwarf-input";
  f.size = size;
  run_guarded("dwarf_dump", [&] { dwarf_handler.dump(f); });
  opt_debug_kind = opt_debug_variant = 0;
}

// One daemon line naming the bytes written to a file: whatever the file holds, the answer is
// one line, nothing escapes and no stream stays open (the daemon answers names for ever, and
// the stream table has 64 slots).
void run_daemon_line(const uint8_t *data, size_t size)
{
  FILE *fp = fopen("daemon-input", "wb");
  if ( fp == nullptr )
    return;
  bool ok = fwrite(data, 1, size, fp) == size;
  if ( fclose(fp) != 0 || !ok )
    return;
  linput_close_all();
  try
  {
    answer_daemon_query("daemon-input", platform_every_bit);
    if ( int open = linput_open_count() )
      fault("the daemon's answer left %d streams open", open);
  }
  catch ( const std::exception &e )
  {
    fault("the daemon's answer let an exception escape: %s", e.what());
  }
  catch ( const exit_request_t &e )
  {
    fault("the daemon's answer ended the process with status %d", e.status);
  }
  catch ( ... )
  {
    fault("the daemon's answer let an exception of unknown type escape");
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  set_exit_throws(true);
  cookie_io_functions_t io{};
  io.write = count_output;
  FILE *counted = fopencookie(nullptr, "w", io);
  if ( counted == nullptr )
    return 1;
  stdout = counted;
  const char *s = getenv("ZUP_FUZZ_STRICT");
  strict = s != nullptr && strcmp(s, "1") == 0;
  if ( const char *allow = getenv("ZUP_FUZZ_ALLOW") )
  {
    for ( const char *p = allow; *p != '\0'; )
    {
      char *end = nullptr;
      long code = strtol(p, &end, 10);
      if ( end == p )
        break;
      allowed_by_environment.push_back(int(code));
      p = *end == ',' ? end + 1 : end;
    }
  }
  ui_event_callback = watching_dispatch;
  char tmpl[] = "/tmp/zup-fuzz-scratch.XXXXXX";
  if ( mkdtemp(tmpl) == nullptr || chdir(tmpl) != 0 )
    return 1;
  scratch_dir = tmpl;
  atexit(remove_scratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  uint8_t flags = 0, switches = 0, mutation = 0;
  bool dwarf_variant = false;
  if ( size >= header_size )
  {
    flags = data[0] & all_input_flags;
    dwarf_variant = (data[0] & 0x80) != 0;
    switches = data[1];
    mutation = data[2];
    data += header_size;
    size -= header_size;
  }
  reset_options();
  fflush(stdout);
  output_written = 0;
  output_limit = 64 * uint64_t(size) + (1u << 20);
  set_switches(switches);
  run_dump_roads(data, size, flags);
  reset_options();
  run_query_roads(data, size, flags);
  run_compare_roads(data, size, mutation);
  run_daemon_line(data, size);
  reset_options();
  run_dwarf_road(data, size, dwarf_variant);
  fflush(stdout);
  // a fatal path may leave streams open that the process exit would have closed
  linput_close_all();
  clean_scratch();
  reset_options();
  return 0;
}
