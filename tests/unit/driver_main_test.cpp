// The whole driver over a scripted registry: roads, header and separator, exit statuses,
// exception mapping and stream closing.
#include <cstring>
#include <new>
#include <stdexcept>
#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include "driver_harness.hpp"

namespace {

std::string head(const input_file_t &f, size_t n)
{
  std::string s(n, '\0');
  linput_seek(f.li, 0, SEEK_SET);
  ssize_t got = linput_read(f.li, s.data(), n);
  s.resize(got > 0 ? size_t(got) : 0);
  return s;
}

bool good_probe(const input_file_t &f) { return head(f, 4) == "GOOD"; }
void good_dump(const input_file_t &f) { print_stdout("dump of %s\n", f.name); }
void good_brief(const input_file_t &) { print_stdout("brief\n"); }
bool good_needs_64bit(const input_file_t &f) { return head(f, 5) == "GOOD6"; }
platform_mask_t good_query(const input_file_t &f, platform_mask_t wanted)
{
  return head(f, 5) == "GOODz" ? wanted & platform_x86 : 0;
}

bool nobrief_probe(const input_file_t &f) { return head(f, 4) == "NOBR"; }

bool throws_probe(const input_file_t &f) { return head(f, 3) == "THR"; }
void throws_dump(const input_file_t &f)
{
  std::string kind = head(f, 6);
  if ( kind == "THRLDR" )
    throw_loader_failure();
  if ( kind == "THRMEM" )
    throw std::bad_alloc();
  if ( kind == "THRSTD" )
    throw std::runtime_error("boom");
  throw 42;
}

bool ar_like_probe(const input_file_t &f)
{
  char sig[8];
  return linput_read(f.li, sig, 8) == 8 && memcmp(sig, "!<arch>\n", 8) == 0;
}

const format_handler_t rec_good = {"GOOD",     good_probe,       good_brief, good_dump,
                                   good_query, good_needs_64bit, nullptr,    nullptr};
const format_handler_t rec_nobrief = {"NOBR",  nobrief_probe, brief_unsupported, dummy_dump,
                                      nullptr, nullptr,       nullptr,           nullptr};
const format_handler_t rec_throws = {"THR",   throws_probe, brief_unsupported, throws_dump,
                                     nullptr, nullptr,      nullptr,           nullptr};
const format_handler_t rec_ar = {"AR",    ar_like_probe, brief_unsupported, dummy_dump,
                                 nullptr, nullptr,       nullptr,           nullptr};
const format_handler_t *const scripted[] = {&rec_ar, &rec_nobrief, &rec_throws, &rec_good, nullptr};

const std::string sep = std::string(56, '=') + "\n";

// Replaces {1}, {2}, ... by the paths of the files.
std::string expand(std::string s, const std::vector<std::string> &paths)
{
  for ( size_t i = 0; i < paths.size(); i++ )
  {
    char key_text[32];
    snprintf(key_text, sizeof(key_text), "{%zu}", i + 1);
    const std::string key = key_text;
    for ( size_t at; (at = s.find(key)) != std::string::npos; )
      s.replace(at, key.size(), paths[i]);
  }
  return s;
}

} // namespace

TEST(driver_main, roads_headers_and_statuses)
{
  scratch_dir_t dir;
  // {1} plain, {2} 64-bit, {3} decompilable, {4} unknown format, {5} no brief, {6} loader
  // failure, {7} bad_alloc, {8} std::exception, {9} other exception, {10} missing, {11} copy of {1}
  std::vector<std::string> p = {
      dir.file("plain", "GOOD plain"), dir.file("wide", "GOOD6wide"),
      dir.file("z", "GOODz"),          dir.file("text", "just some text"),
      dir.file("nobrief", "NOBRIEF"),  dir.file("ldr", "THRLDR"),
      dir.file("mem", "THRMEM"),       dir.file("std", "THRSTD"),
      dir.file("other", "THROTHER"),   dir.name("missing"),
      dir.file("copy", "GOOD plain"),
  };
  const std::string block1 = "Input file: {1}\n\ndump of {1}\n" + sep;
  struct {
    std::vector<std::string> args;
    std::string out;
    int status;
  } cases[] = {
      // normal road: header and separator unless -h, -exponly, -C, -t or -b
      {{"{1}"}, block1, 0},
      {{"{1}", "{11}"}, block1 + "Input file: {11}\n\ndump of {11}\n" + sep, 0},
      {{"-h", "{1}"}, "dump of {1}\n", 0},
      {{"-exponly", "{1}"}, "dump of {1}\n", 0},
      {{"-C", "{1}"}, "dump of {1}\n", 0},
      {{"-t", "{1}"}, "dump of {1}\n", 0},
      {{"-t2", "-h", "{1}"}, "dump of {1}\n", 0},
      {{"-b", "{1}"}, "{1}: brief\n", 0},
      {{"-b", "-h", "{1}"}, "{1}: brief\n", 0},
      {{"-r", "-l", "-v", "-T1", "-f", "-s", "-x", "{1}"}, block1, 0},
      // -d: the header even with -h, never a separator
      {{"-d", "{1}"}, "Input file: {1}\n\nError: PDB files can be displayed only under MS Windows\n\n", 1},
      {{"-h", "-dP+", "{1}"}, "Input file: {1}\n\nError: PDB files can be displayed only under MS Windows\n\n", 1},
      {{"-dr", "-b", "{1}"}, "Input file: {1}\n\nError: PDB files can be displayed only under MS Windows\n\n", 1},
      // a file of no known format ends the run; later files are not processed
      {{"{1}", "{4}", "{11}"}, block1 + "{4}: not an executable file\n", 2},
      {{"{4}"}, "{4}: not an executable file\n", 2},
      {{"-h", "{1}", "{10}", "{11}"}, "dump of {1}\n", 2},
      // -b on a record without a brief form
      {{"-b", "{5}"}, "{5}: \nError: Oops! internal error 587 occurred.\n", 1},
      // exceptions out of a dump
      {{"{1}", "{6}", "{11}"}, block1 + "Input file: {6}\n\nFATAL: corrupted input file, cannot continue\n", 1},
      {{"-h", "{7}"}, "Error: Out of memory\n", 1},
      {{"-h", "{8}"}, "Error: Unhandled C++ exception: boom\n", 1},
      {{"-h", "{9}"}, "Error: Unhandled C++ exception!\n", 1},
      // -B
      {{"-B", "{1}", "{4}"}, "", 0},
      {{"-B", "-v", "{1}", "{4}", "{2}", "{3}"}, "{1}: requires kag32\n{4}: requires kag32\n{2}: requires kag64\n", 3},
      {{"-B", "{1}", "-v"}, "", 2}, // "-v" after a file name is a file name
      // -z and -D
      {{"-z", "-v", "{1}", "{3}", "{2}"}, "{1}: cannot decompile ()\n{3}: can decompile (x86)\n", 65},
      {{"-zx64,arm", "-v", "{3}"}, "{3}: cannot decompile (x64,arm)\n", 0},
      {{"-zx86,-x86", "{1}"}, block1, 0}, // nothing wanted: the file is dumped
      {{"-D", "-v", "{3}"}, "{3}: can decompile (x86)\n", 65},
      {{"-zx64", "-D", "{3}"}, "", 65},
      // -E
      {{"-v", "-E{11}", "{1}"}, "{1}, {11}: files are equal\n", 0},
      {{"-v", "-E{2}", "{1}"}, "{1}, {2}: file sizes are different\n", 1},
      {{"-E{11}", "{1}", "{2}"}, "", 1},
      {{"-v", "-E{10}", "{1}"}, "", 2},
      // -u on a file that is no library
      {{"-u{10}", "{1}"}, "Error: -u is meaningful only for AR files\n\n", 1},
  };
  registry_swap_t swap(scripted);
  for ( const auto &c : cases )
  {
    std::vector<std::string> args;
    std::string label;
    for ( const auto &a : c.args )
    {
      args.push_back(expand(a, p));
      label += a + " ";
    }
    SCOPED_TRACE(label);
    run_result_t r = run_zup(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, expand(c.out, p));
    EXPECT_EQ(linput_open_count(), 0);
    struct stat st;
    EXPECT_NE(stat(p[9].c_str(), &st), 0); // nothing created the missing file
  }
}

TEST(driver_main, more_files_than_stream_slots)
{
  scratch_dir_t dir;
  std::string file = dir.file("plain", "GOOD plain");
  std::string text = dir.file("text", "text");
  registry_swap_t swap(scripted);
  struct {
    std::vector<std::string> options;
    std::string path;
    std::string each;
    int status;
  } cases[] = {
      {{}, file, "Input file: " + file + "\n\ndump of " + file + "\n" + sep, 0},
      {{"-B", "-v"}, text, text + ": requires kag32\n", 0},
      {{"-z", "-v"}, text, text + ": cannot decompile ()\n", 0},
      {{"-E" + file}, file, "", 0},
  };
  for ( const auto &c : cases )
  {
    SCOPED_TRACE(c.each);
    std::vector<std::string> args = c.options;
    std::string expected;
    for ( int i = 0; i < 70; i++ )
    {
      args.push_back(c.path);
      expected += c.each;
    }
    run_result_t r = run_zup(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(linput_open_count(), 0);
  }
}

TEST(driver_main, rewrite_never_truncates_its_input)
{
  scratch_dir_t dir;
  const std::string library = "!<arch>\nnot really members";
  std::string lib = dir.file("lib.a", library);
  std::string link = dir.name("link.a");
  ASSERT_EQ(symlink(lib.c_str(), link.c_str()), 0);
  std::string hard = dir.name("hard.a");
  ASSERT_EQ(::link(lib.c_str(), hard.c_str()), 0);
  registry_swap_t swap(scripted);
  for ( const std::string &out : {lib, link, hard, dir.path + "/./lib.a"} )
  {
    SCOPED_TRACE(out);
    run_result_t r = run_zup({"-u" + out, lib});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Error: " + out + ": the output library must not be the input library\n\n");
    FILE *fp = fopen(lib.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    char buf[64] = {};
    size_t n = fread(buf, 1, sizeof(buf), fp);
    fclose(fp);
    EXPECT_EQ(std::string(buf, n), library);
    EXPECT_EQ(linput_open_count(), 0);
  }
}

TEST(driver_main, open_failures_go_to_standard_error)
{
  scratch_dir_t dir;
  std::string file = dir.file("plain", "GOOD plain");
  std::string missing = dir.name("missing");
  registry_swap_t swap(scripted);
  struct {
    std::vector<std::string> args;
    std::string out, err;
    int status;
  } cases[] = {
      {{missing}, "", missing + ": No such file or directory\n", 2},
      {{"-h", file, missing, file}, "dump of " + file + "\n", missing + ": No such file or directory\n", 2},
      {{"-E" + missing, file}, "", missing + ": No such file or directory\n", 2},
      {{"-u" + dir.path + "/no/such/dir/out.a", dir.file("lib.a", "!<arch>\n")},
       "",
       dir.path + "/no/such/dir/out.a: No such file or directory\n",
       1},
  };
  for ( const auto &c : cases )
    expect_zup_run(c.args, c.status, c.out, c.err);
}

// Nothing named on the command line can make a road wait for ever: a FIFO, a socket, a
// character device or a directory is refused the way a missing file is.
TEST(driver_main, inputs_that_are_no_files)
{
  scratch_dir_t dir;
  std::string fifo = dir.name("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string file = dir.file("plain", "GOODz plain");
  registry_swap_t swap(scripted);
  struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{fifo}, fifo + ": Illegal seek\n"},
      {{"-z", fifo}, fifo + ": Illegal seek\n"},
      {{"-E" + fifo, file}, fifo + ": Illegal seek\n"},
      {{"-E" + file, fifo}, fifo + ": Illegal seek\n"},
      {{"-B", "/dev/null"}, "/dev/null: Illegal seek\n"},
      {{"-h", dir.path}, dir.path + ": Is a directory\n"},
  };
  alarm(30); // an open that waits for a writer would otherwise hang the test
  for ( const auto &c : cases )
    expect_zup_run(c.args, 2, "", c.err);
  alarm(0);
}

namespace {
// "FATAL" files: the query meets an error that would end the process.
bool fatal_probe(const input_file_t &f) { return head(f, 5) == "FATAL"; }
platform_mask_t fatal_query(const input_file_t &, platform_mask_t)
{
  fatal_error("PHT entries is incorrect, maximum possible value is %d", 2);
}
const format_handler_t rec_fatal = {"FATAL",     fatal_probe, brief_unsupported, dummy_dump,
                                    fatal_query, nullptr,     nullptr,           nullptr};
const format_handler_t *const fatal_registry[] = {&rec_fatal, &rec_good, nullptr};
} // namespace

// -z on a file whose query cannot get through answers as for a file that cannot be read.
TEST(driver_main, query_failure_is_a_read_error)
{
  scratch_dir_t dir;
  std::string bad = dir.file("bad", "FATAL");
  std::string good = dir.file("good", "GOODz");
  registry_swap_t swap(fatal_registry);
  struct {
    std::vector<std::string> args;
    std::string out, err;
    int status;
  } cases[] = {
      {{"-z", bad, good}, "", bad + ": PHT entries is incorrect, maximum possible value is 2\n", 2},
      {{"-z", "-v", good, bad}, good + ": can decompile (x86)\n", "", 65},
      {{"-zx64", "-v", good, bad},
       good + ": cannot decompile (x64)\n",
       bad + ": PHT entries is incorrect, maximum possible value is 2\n",
       2},
  };
  for ( const auto &c : cases )
    expect_zup_run(c.args, c.status, c.out, c.err);
}

namespace {
// Runs zup with standard output on /dev/full (or on a pipe nobody reads, with SIGPIPE
// ignored as a parent may leave it) and standard input from a file; ends the process with
// zup's status.
[[noreturn]] void run_with_broken_stdout(const std::vector<std::string> &args, const std::string &in, bool pipe_out)
{
  int fd = open(in.c_str(), O_RDONLY);
  dup2(fd, 0);
  if ( pipe_out )
  {
    int p[2];
    if ( pipe(p) != 0 )
      _exit(99);
    close(p[0]);
    dup2(p[1], 1);
    signal(SIGPIPE, SIG_IGN);
  }
  else
  {
    dup2(open("/dev/full", O_WRONLY), 1);
  }
  zup_argv_t argv(args);
  reset_options();
  set_exit_throws(false);
  exit(zup_main(argv.argc(), argv.argv.data()));
}
} // namespace

// A write to standard output that fails is an error with a non-zero status, never a success,
// and never a death by SIGPIPE in the daemon.
TEST(driver_main, standard_output_write_failures)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  scratch_dir_t dir;
  std::string file = dir.file("plain", "GOOD plain");
  std::string names = dir.file("names", file + "\n" + file + "\n");
  std::string none = dir.file("none", "");
  registry_swap_t swap(scripted);
  const char *const want = "cannot write to standard output: ";
  EXPECT_EXIT(run_with_broken_stdout({file}, none, false), testing::ExitedWithCode(1), want);
  EXPECT_EXIT(run_with_broken_stdout({"-h", file, file}, none, false), testing::ExitedWithCode(1), want);
  EXPECT_EXIT(run_with_broken_stdout({file}, none, true), testing::ExitedWithCode(1), want);
  EXPECT_EXIT(run_with_broken_stdout({"-D"}, names, false), testing::ExitedWithCode(1), want);
  EXPECT_EXIT(run_with_broken_stdout({"-D"}, names, true), testing::ExitedWithCode(1), want);
}

namespace {
std::string fixture(const std::string &name)
{
  std::string here = __FILE__;
  return here.substr(0, here.rfind('/')) + "/../fixtures/" + name;
}
} // namespace

// A failed -u leaves no file behind (neither the output nor its temporary), whether the run
// ends by the error's process exit or by an exception, so the next run is not blocked.
TEST(driver_main, failed_rewrite_leaves_no_file)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  scratch_dir_t dir;
  const std::string out = dir.name("out.lib");
  const std::string bad = fixture("ar/hostile-size-past-end.a");
  const std::string good = fixture("ar/implib-x64.lib");
  run_result_t r = run_zup({"-u" + out, bad});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("truncated library"), std::string::npos) << r.out;
  EXPECT_EQ(directory_names(dir.path), std::vector<std::string>{});
  EXPECT_EXIT(run_with_broken_stdout({"-u" + out, bad}, "/dev/null", false), testing::ExitedWithCode(1), "");
  EXPECT_EQ(directory_names(dir.path), std::vector<std::string>{});
  r = run_zup({"-u" + out, good});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(directory_names(dir.path), std::vector<std::string>{"out.lib"});
  // an existing output is never replaced
  r = run_zup({"-u" + out, good});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, out + ": File exists\n");
  EXPECT_EQ(directory_names(dir.path), std::vector<std::string>{"out.lib"});
  EXPECT_EQ(linput_open_count(), 0);
}
