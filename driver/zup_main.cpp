// main: the options, one road per file, the daemon, and the exit status.
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include "driver.hpp"
#include "support/printable.hpp"
#include "services.hpp"
#include "driver/option_switches.hpp"

namespace {
// Closes an input stream when its road is done, whichever way the road ends.
struct input_closer_t {
  linput_t *li;
  explicit input_closer_t(linput_t *l) : li(l) {}
  ~input_closer_t() { close(); }
  void close()
  {
    if ( li != nullptr )
      linput_close(li);
    li = nullptr;
  }
};

const char separator_line[] = "========================================================\n";

// -u must never truncate the library it reads.
bool same_file(const char *a, const char *b)
{
  struct stat sa, sb;
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool is_verbose(const input_file_t &f) { return (f.flags & input_flag_verbose) != 0; }

// Road of -B.
void query_64bit(const input_file_t &f)
{
  const format_handler_t *h = find_handler(f);
  bool yes = h != nullptr && h->needs_64bit != nullptr && h->needs_64bit(f);
  if ( is_verbose(f) )
    print_stdout("%s: requires kag%s\n", printable(f.name).c_str(), yes ? "64" : "32");
  if ( yes )
    exit_program(3);
}

// Road of -d.
void dump_debug_info(const input_file_t &f)
{
  print_stdout("Input file: %s\n\n", printable(f.name).c_str());
  switch ( opt_debug_kind )
  {
    case 0:
      pdb_handler.dump(f);
      break;
    case 1:
      dwarf_handler.dump(f);
      break;
    default:
      interr(718);
  }
}

// Road of -z / -D.
void query_file(const input_file_t &f, const driver_options_t &o)
{
  platform_mask_t answer = 0;
  // A file the query cannot get through is answered as a file that cannot be read.
  try
  {
    fatal_trap_t trap;
    if ( opt_daemon )
    {
      stdout_diverted_t quiet; // -D: standard output carries the answers alone
      answer = query_decompilable(f, f.name, o.wanted);
    }
    else
    {
      answer = query_decompilable(f, f.name, o.wanted);
    }
  }
  catch ( const fatal_message_t &e )
  {
    print_stderr("%s: %s\n", printable(f.name).c_str(), e.text[0] != '\0' ? e.text : "cannot be read");
    exit_program(2);
  }
  if ( is_verbose(f) )
  {
    if ( answer == 0 )
    {
      print_stdout("%s: cannot decompile (%s)\n", printable(f.name).c_str(),
                   o.platform_list != nullptr ? o.platform_list : "");
    }
    else
    {
      str_t names = get_platform_names(answer);
      print_stdout("%s: can decompile (%s)\n", printable(f.name).c_str(), str_cstr(names));
      array_free(names);
    }
  }
  if ( answer != 0 )
    exit_program(int((64u + answer) & 0xFF));
}

// Road of -E.
void compare_file(const input_file_t &f, const driver_options_t &o)
{
  linput_t *li = linput_open(o.compare_name, 0);
  if ( li == nullptr )
  {
    print_sys_error("%s", printable(o.compare_name).c_str());
    exit_program(2);
  }
  input_closer_t closer(li);
  linput_seek(f.li, 0, SEEK_SET);
  input_file_t other;
  other.li = li;
  other.name = o.compare_name;
  other.size = uint64_t(linput_size(li));
  static const char *const results[] = {
      "files are equal",
      "file sizes are different",
      "file read/parse error",
      "file contents are different",
  };
  int result = compare_inputs(f, other);
  if ( result < 0 || result > 3 )
    interr(523);
  if ( is_verbose(f) )
    print_stdout("%s, %s: %s\n", printable(f.name).c_str(), printable(o.compare_name).c_str(), results[result]);
  if ( result != 0 )
    exit_program(result);
}

// Road of -u.
void rewrite_library(const input_file_t &f, const driver_options_t &o, input_closer_t &input)
{
  const format_handler_t *ar = find_record_by_name("AR");
  if ( ar == nullptr || !ar->probe(f) )
    fatal_error("-u is meaningful only for AR files\n");
  if ( same_file(f.name, o.output_library) )
    fatal_error("%s: the output library must not be the input library\n", printable(o.output_library).c_str());
  // Built under a temporary name beside the output and renamed when complete: a failed run
  // leaves no file that would block the next one.
  staged_output_t out;
  if ( !out.open(o.output_library) )
  {
    print_sys_error("%s", printable(o.output_library).c_str());
    input.close();
    exit_program(1);
  }
  linput_seek(f.li, 0, SEEK_SET);
  // a write that fails is reported like a failed commit, on standard error
  if ( !ar_undecorate_library(f, out.fp) || !out.commit() )
  {
    print_sys_error("%s", printable(o.output_library).c_str());
    input.close();
    exit_program(1);
  }
  input.close();
  if ( opt_make_ulx != 0 )
    write_ulx_files();
}

// The normal road: the dump, or with -b the brief form.
void dump_file(const input_file_t &f, input_closer_t &input)
{
  const format_handler_t *h = find_handler(f);
  if ( h == nullptr )
  {
    print_stdout("%s: not an executable file\n", printable(f.name).c_str());
    exit_program(2);
  }
  linput_seek(f.li, 0, SEEK_SET);
  bool header = !opt_no_header && (f.flags & (input_flag_exports_only | input_flag_cli_declarations)) == 0 &&
                opt_make_ulx == 0 && !opt_brief;
  if ( header )
    print_stdout("Input file: %s\n\n", printable(f.name).c_str());
  if ( opt_brief )
  {
    print_stdout("%s: ", printable(f.name).c_str());
    h->brief(f);
  }
  else
  {
    h->dump(f);
  }
  if ( header )
  {
    end_open_line();
    print_stdout("%s", separator_line);
  }
  input.close();
  if ( opt_make_ulx != 0 )
    write_ulx_files();
}

void process_file(const char *name, const driver_options_t &o)
{
  linput_t *li = linput_open(name, 0);
  if ( li == nullptr )
  {
    print_sys_error("%s", printable(name).c_str());
    exit_program(2);
  }
  input_closer_t input(li);
  input_file_t f;
  f.li = li;
  f.name = name;
  f.flags = o.flags;
  f.base = 0;
  f.size = uint64_t(linput_size(li));
  f.table_ranges = (o.flags & input_flag_table_dump) != 0 ? &table_id_ranges : nullptr;

  if ( opt_query_64bit )
    query_64bit(f);
  else if ( opt_debug_info )
    dump_debug_info(f);
  else if ( o.wanted != 0 )
    query_file(f, o);
  else if ( o.compare_name != nullptr )
    compare_file(f, o);
  else if ( o.output_library != nullptr )
    rewrite_library(f, o, input);
  else
    dump_file(f, input);
}

int run_files(int argc, char **argv, int first, const driver_options_t &o)
{
  if ( first >= argc )
  {
    if ( !opt_daemon )
    {
      print_usage();
      return 1;
    }
    daemon_loop(o.wanted);
    return 0;
  }
  for ( int i = first; i < argc; i++ )
    process_file(argv[i], o);
  if ( opt_daemon )
    daemon_loop(o.wanted);
  return 0;
}
}

int zup_main(int argc, char **argv)
{
  try
  {
    driver_options_t o;
    int first = parse_options(argc, argv, o);
    if ( first < 0 )
    {
      print_usage();
      return 1;
    }
    int status = run_files(argc, argv, first, o);
    return finish_stdout(status);
  }
  catch ( const exit_request_t & )
  {
    throw; // a test's stand-in for the process exit
  }
  catch ( const std::bad_alloc & )
  {
    fatal_error("Out of memory");
  }
  catch ( const loader_failure_t & )
  {
    // the files after it are skipped, and a script must not read the run as a success
    show_msg("FATAL: corrupted input file, cannot continue\n");
    return finish_stdout(1);
  }
  catch ( const std::exception &e )
  {
    fatal_error("Unhandled C++ exception: %s", e.what());
  }
  catch ( ... )
  {
    fatal_error("Unhandled C++ exception!");
  }
}
