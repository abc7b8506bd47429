// The dispatcher's kinds, directive lines, exit rules, error codes and texts.
#include <gtest/gtest.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include "support/support.hpp"
#include "support_capture.hpp"

namespace {

// Shows one message of the kind; answers the exit status (-1: the process would go on).
int show_kind(message_kind_t kind, const char *fmt, const char *arg, std::string *out)
{
  capture_stdout_t cap;
  int status = -1;
  try
  {
    // With exits set to throw, a kind that ends the process arrives here as exit_request_t; for
    // the others the status keeps its -1.
    show_message(kind, fmt, arg);
  }
  catch ( const exit_request_t &e )
  {
    status = e.status;
  }
  *out = cap.text();
  return status;
}

// Runs any callable and answers as show_kind does. The text is read after the catch, so output
// printed before the exit is kept too. Exceptions of other types pass through to the test.
template <class F>
int exit_status_of(F f, std::string *out)
{
  capture_stdout_t cap;
  int status = -1;
  try
  {
    f();
  }
  catch ( const exit_request_t &e )
  {
    status = e.status;
  }
  *out = cap.text();
  return status;
}

} // namespace

TEST(support_messages, kinds_and_exit_rules)
{
  // Six kinds end the run with status 1, and the rest return to the caller. mk_hide is the one
  // that prints nothing at all.
  struct {
    message_kind_t kind;
    const char *out;
    int status;
  } cases[] = {
      {mk_internal, "Internal: t=x\n", 1},
      {mk_info, "Info: t=x\n", -1},
      {mk_warning, "Warning: t=x\n", -1},
      {mk_error, "Error: t=x\n", 1},
      {mk_nomem, "No memory: t=x\n", 1},
      {mk_feedback, "Feedback: t=x\n", -1},
      {mk_readerror, "readerror: t=x\n", 1},
      {mk_writeerror, "writeerror: t=x\n", 1},
      {mk_filestruct, "filestruct: t=x\n", 1},
      {mk_wait, "wait: t=x\n", -1},
      {mk_hide, "", -1},
      {mk_replace, "replace: t=x\n", -1},
  };
  for ( const auto &c : cases )
  {
    std::string out;
    int status = show_kind(c.kind, "t=%s", "x", &out);
    EXPECT_EQ(out, c.out) << c.kind;
    EXPECT_EQ(status, c.status) << c.kind;
  }
}

TEST(support_messages, directive_lines)
{
  // Directives are stripped only from the front, one after another, until a line is not
  // recognised. In the first case AUTOHIDE SESSION goes, but HIDECANCEL stays and ends the
  // stripping. A directive needs its line feed, and HELP needs a matching ENDHELP; otherwise the
  // text is shown whole. A directive after ordinary text is left alone.
  struct {
    const char *fmt;
    const char *out;
  } cases[] = {
      {"AUTOHIDE SESSION\nHIDECANCEL\n%s %llu is incorrect, maximum possible value is %llu%s",
       "Warning: HIDECANCEL\nNumber of sections 9 is incorrect, maximum possible value is 3\n"},
      {"ICON WARNING\nHELP\nsome help\nENDHELP\nthe text", "Warning: the text\n"},
      {"AUTOHIDE NONE", "Warning: AUTOHIDE NONE\n"},
      {"@0:123[abc]\nAUTOHIDE DATABASE\nreal", "Warning: real\n"},
      {"HELP\nno end\ntext", "Warning: HELP\nno end\ntext\n"},
      {"HELP\nh\nENDHELP\nICON X\nafter", "Warning: after\n"},
      {"text\nICON X\n", "Warning: text\nICON X\n\n"},
      {"HIDECANCEL\nrest", "Warning: HIDECANCEL\nrest\n"},
      {"", "Warning: \n"},
  };
  for ( const auto &c : cases )
  {
    capture_stdout_t cap;
    // Every case gets the same arguments; only the first format has conversions that use them.
    show_warning(c.fmt, "Number of sections", 9ull, 3ull, "");
    EXPECT_EQ(cap.text(), c.out) << c.fmt;
  }
  capture_stdout_t cap;
  // A null format is shown as a placeholder here, while fatal_error(nullptr) prints nothing and
  // still exits.
  const char *none = nullptr;
  show_warning(none);
  EXPECT_EQ(cap.text(), "Warning: <null>\n");
}

TEST(support_messages, long_messages_are_cut)
{
  std::string big(20000, 'x');
  capture_stdout_t cap;
  show_feedback("%s", big.c_str());
  std::string out = cap.text();
  // The limit applies to the formatted text alone: 10239 characters remain of 20000, and the
  // prefix and line feed come on top.
  EXPECT_EQ(out, "Feedback: " + std::string(10239, 'x') + "\n");
  capture_stdout_t cap2;
  // Plain output through show_msg is not subject to that limit.
  show_msg("%s", big.c_str());
  EXPECT_EQ(cap2.text(), big);
}

TEST(support_messages, message_functions)
{
  std::string out;
  EXPECT_EQ(exit_status_of([] { fatal_error("bad %d", 7); }, &out), 1);
  EXPECT_EQ(out, "Error: bad 7\n");
  EXPECT_EQ(exit_status_of([] { fatal_error(nullptr); }, &out), 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(exit_status_of([] { fatal_out_of_memory("symbol table (%u bytes)", 12u); }, &out), 1);
  EXPECT_EQ(out, "No memory: symbol table (12 bytes)\n");
  EXPECT_EQ(exit_status_of([] { interr(587); }, &out), 1);
  EXPECT_EQ(out, "Error: Oops! internal error 587 occurred.\n");
  EXPECT_EQ(exit_status_of([] { exit_program(3); }, &out), 3);
  EXPECT_EQ(exit_status_of([] { show_msg("no newline"); }, &out), -1);
  EXPECT_EQ(out, "no newline");
  // Formatting is done once, so a percent sign inside an argument is printed as it is.
  EXPECT_EQ(exit_status_of([] { show_msg("%a|%s", 0xABCull, "%s"); }, &out), -1);
  EXPECT_EQ(out, "ABC|%s");
  EXPECT_EQ(exit_status_of([] { show_warning("w"); }, &out), -1);
  EXPECT_EQ(out, "Warning: w\n");
  // The line feed is added without looking at the text, so a message that brings its own is
  // followed by a blank line.
  EXPECT_EQ(exit_status_of([] { show_warning("w\n"); }, &out), -1);
  EXPECT_EQ(out, "Warning: w\n\n");
}

// A message never ends a listing line: when the text printed so far stops inside a line, the
// message starts on the next one.
TEST(support_messages, messages_start_a_line_of_their_own)
{
  // The lambdas capture nothing, which lets them convert to plain function pointers. The comma
  // operator runs their calls from left to right. In the last case the first end_open_line ends
  // the line after "a"; the second finds no open line and adds nothing.
  struct {
    const char *name;
    void (*run)();
    const char *expected;
    int status;
  } cases[] = {
      {"nothing printed", [] { show_warning("w"); }, "Warning: w\n", -1},
      {"after a whole line", [] { show_msg("line\n"), show_warning("w"); }, "line\nWarning: w\n", -1},
      {"inside a line", [] { show_msg("Offsets: 0010"), show_warning("w"); }, "Offsets: 0010\nWarning: w\n", -1},
      {"fatal inside a line", [] { show_msg("PACK"), fatal_error("bad"); }, "PACK\nError: bad\n", 1},
      {"internal error inside a line", [] { show_msg("x.o: "), interr(587); },
       "x.o: \nError: Oops! internal error 587 occurred.\n", 1},
      {"dump that cannot go on", [] { show_msg("HUNK"), fatal_text("Not exe file\n"); }, "HUNK\nNot exe file\n", 1},
      {"two messages in a row", [] { show_msg("a"), show_warning("w"), show_warning("v"); },
       "a\nWarning: w\nWarning: v\n", -1},
      {"open line ended once", [] { show_msg("a"), end_open_line(), end_open_line(), show_msg("b"); }, "a\nb", -1},
  };
  for ( const auto &c : cases )
  {
    SCOPED_TRACE(c.name);
    std::string out;
    EXPECT_EQ(exit_status_of(c.run, &out), c.status);
    EXPECT_EQ(out, c.expected);
  }
}

// Behind the guarded standard output the buffer can be empty while the last line is still open
// (just flushed): the stream remembers the last byte it passed on. Run in a child, which keeps
// the guard to itself.
void write_through_the_guard()
{
  FILE *tmp = tmpfile();
  // Descriptor 1 now leads to the temporary file. Status 2 marks a failed setup, apart from status
  // 1 for wrong text.
  if ( tmp == nullptr || dup2(fileno(tmp), STDOUT_FILENO) < 0 )
    _exit(2);
  guard_terminal_output();
  print_stdout("listing line");
  // After this flush the buffer no longer holds the unfinished line, so the warning must learn
  // about it from the last byte passed on.
  fflush(stdout);
  show_warning("w");
  print_stdout("line\n");
  fflush(stdout);
  // The last byte passed on was a line feed, so nothing may be added here; an extra blank line
  // would fail the comparison.
  end_open_line();
  show_warning("v");
  fflush(stdout);
  std::string text;
  char buf[256];
  ssize_t n;
  // The duplicated descriptor shares its file offset with the original, which stands at the end
  // after the writes. Without the rewind the read would return nothing.
  lseek(fileno(tmp), 0, SEEK_SET);
  while ( (n = read(fileno(tmp), buf, sizeof(buf))) > 0 )
    text.append(buf, size_t(n));
  // _exit leaves at once, without running the exit handlers inherited from the test program.
  _exit(text == "listing line\nWarning: w\nline\nWarning: v\n" ? 0 : 1);
}

TEST(support_messages, open_line_is_known_after_a_flush)
{
  // The empty pattern accepts whatever the child writes to standard error; the verdict is its exit
  // status.
  EXPECT_EXIT(write_through_the_guard(), testing::ExitedWithCode(0), "");
}

// A short read says what was cut: the end of the file, how many bytes were wanted and where.
TEST(support_messages, short_read_texts)
{
  // The recorded code picks the wording: 2 gives "short write", while 3 and 0 both give
  // "unexpected end of file". An offset of -1 drops the whole place, byte count included. The last
  // argument is appended to the text: left out, it adds a line feed and so a blank line; "" adds
  // none.
  struct {
    const char *name;
    void (*run)();
    const char *expected;
  } cases[] = {
      {"named, with place", [] { set_error_code(3), fatal_short_read("a.o", 0x1F0, 16); },
       "Error: a.o: unexpected end of file (16 bytes at offset 0x1F0)\n\n"},
      {"one byte", [] { set_error_code(3), fatal_short_read("a.o", 8, 1); },
       "Error: a.o: unexpected end of file (1 byte at offset 0x8)\n\n"},
      {"no name, no place", [] { set_error_code(3), fatal_short_read(nullptr, -1, 4, ""); },
       "Error: unexpected end of file\n"},
      {"no code recorded", [] { set_error_code(0), fatal_short_read("a.o", 0, 2); },
       "Error: a.o: unexpected end of file (2 bytes at offset 0x0)\n\n"},
      {"short write", [] { set_error_code(2), fatal_short_read("out", 4, 4, ""); },
       "Error: out: short write (4 bytes at offset 0x4)\n"},
      {"inside a reading scope",
       [] {
         // Scopes nest, and the message names the innermost one still alive.
         reading_scope_t outer("the section table");
         reading_scope_t inner("the debug directory");
         set_error_code(3), fatal_short_read("a.exe", 0x9000, 28);
       },
       "Error: a.exe: unexpected end of file reading the debug directory (28 bytes at offset 0x9000)\n\n"},
      {"after a reading scope",
       [] {
         {
           // The scope ends at the closing brace, before the failure, so its description must not
           // appear in the message.
           reading_scope_t scope("the section table");
         }
         set_error_code(3), fatal_short_read("a.exe", 0, 2);
       },
       "Error: a.exe: unexpected end of file (2 bytes at offset 0x0)\n\n"},
  };
  for ( const auto &c : cases )
  {
    SCOPED_TRACE(c.name);
    std::string out;
    EXPECT_EQ(exit_status_of(c.run, &out), 1);
    EXPECT_EQ(out, c.expected);
  }
  // The error code is shared by the whole process, so the last case's value is cleared for later
  // tests.
  set_error_code(0);
}

// Damage the dump reports and goes past: the warning, and the run cannot end with status 0.
TEST(support_messages, damaged_input_warning_fails_the_run)
{
  // The failure count is global; starting from zero makes the expected count of 1 hold whatever
  // ran before.
  reset_output_failures();
  std::string out;
  EXPECT_EQ(exit_status_of([] { show_msg("00 "), warn_damaged_input("record at %d is cut", 7); }, &out), -1);
  EXPECT_EQ(out, "00 \nWarning: record at 7 is cut\n");
  EXPECT_EQ(input_failure_count(), 1);
  // One recorded failure turns a requested status of 0 into 1. After the reset the same call gives
  // 0 again.
  EXPECT_EQ(finish_stdout(0), 1);
  reset_output_failures();
  EXPECT_EQ(finish_stdout(0), 0);
}

TEST(support_messages, loader_failures)
{
  {
    // Without a message the exception is thrown silently; with one, a warning is printed before
    // the throw.
    capture_stdout_t cap;
    EXPECT_THROW(throw_loader_failure(), loader_failure_t);
    EXPECT_EQ(cap.text(), "");
  }
  {
    capture_stdout_t cap;
    EXPECT_THROW(throw_loader_failure("bad header at %a", 0x40ull), loader_failure_t);
    EXPECT_EQ(cap.text(), "Warning: bad header at 40\n");
  }
  EXPECT_STREQ(loader_failure_t().what(), "Loader failure");
}

TEST(support_messages, questions_answer_their_default)
{
  capture_stdout_t cap;
  // Nobody is asked and nothing is printed: the first argument comes straight back as the answer.
  EXPECT_EQ(ask_yes_no(1, "Continue %s?", "loading"), 1);
  EXPECT_EQ(ask_yes_no(0, "Continue?"), 0);
  EXPECT_EQ(cap.text(), "");
  EXPECT_EQ(ui_dispatch(ui_check_cancel), 0);
  char version[16];
  EXPECT_EQ(ui_dispatch(ui_get_version, version, sizeof(version)), 1);
  unsigned major = 99, minor = 99;
  // The version text must start with two numbers joined by a dot.
  EXPECT_EQ(sscanf(version, "%u.%u", &major, &minor), 2);
  // An unknown request code answers 0 instead of failing.
  EXPECT_EQ(ui_dispatch(999), 0);
}

TEST(support_messages, error_codes_and_texts)
{
  set_error_code(0);
  EXPECT_STREQ(get_error_text(), "No error");
  EXPECT_STREQ(get_error_text(3), "unexpected end of file");
  EXPECT_STREQ(get_error_text(2), "short write");
  EXPECT_STREQ(make_error_text(nullptr, 0), ": No error");
  EXPECT_STREQ(make_error_text("", 0), ": No error");
  EXPECT_STREQ(make_error_text("open", 3), "open: unexpected end of file");
  errno = ENOENT;
  // Code 1 takes its text from errno, so errno has to be set just before the call.
  EXPECT_STREQ(get_error_text(1), "No such file or directory");
  EXPECT_EQ(set_error_code(2), 2);
  // A negative code changes nothing and returns the current one, which makes it a way to read the
  // value.
  EXPECT_EQ(set_error_code(-1), 2);
  EXPECT_EQ(get_error_code(), 2);
  EXPECT_STREQ(get_error_text(), "short write");
  errno = EACCES;
  // Unlike set_error_code, which returns the code now in force, set_errno returns the value it
  // found: EACCES here, then ENOMEM on the next call.
  EXPECT_EQ(set_errno(ENOMEM), EACCES);
  EXPECT_EQ(set_errno(-1), ENOMEM);
  EXPECT_STREQ(get_system_error_text(ENOMEM), "Cannot allocate memory");
  set_error_code(0);
}

TEST(support_messages, debugger_check_reads_tracer_pid)
{
  // A nonzero TracerPid means a debugger is attached, and the first such line decides, so 17
  // followed by 0 counts as attached. The last case puts the line seventeenth, after sixteen
  // others, where it is no longer looked for.
  struct {
    const char *status;
    bool attached;
  } cases[] = {
      {"Name:\tzup\nState:\tR (running)\nTracerPid:\t0\n", false},
      {"Name:\tzup\nTracerPid:\t4242\n", true},
      {"Name:\tzup\n", false},
      {"TracerPid:\t17\nTracerPid:\t0\n", true},
      {"a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl\nm\nn\no\np\nTracerPid:\t5\n", false},
  };
  for ( const auto &c : cases )
  {
    // mkstemp writes the final name into this array, so it must be writable and start from a fresh
    // template on each pass.
    char path[] = "/tmp/zup-status-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, c.status, strlen(c.status)), ssize_t(strlen(c.status)));
    close(fd);
    EXPECT_EQ(is_debugger_attached(path), c.attached) << c.status;
    unlink(path);
  }
  // A status file that cannot be opened counts as no debugger.
  EXPECT_FALSE(is_debugger_attached("/nonexistent/status"));
}

TEST(support_messages, global_lock_is_recursive)
{
  pthread_mutex_t *m = lock_global_mutex();
  ASSERT_NE(m, nullptr);
  // Locking again on the same thread must return instead of blocking. Each lock needs its own
  // unlock, hence the two below.
  EXPECT_EQ(lock_global_mutex(), m);
  EXPECT_TRUE(mutex_unlock(m));
  EXPECT_TRUE(mutex_unlock(m));
  EXPECT_FALSE(mutex_lock(nullptr));
  EXPECT_TRUE(is_main_thread());
  EXPECT_TRUE(is_current_thread(get_thread_id()));
}

TEST(support_messages, process_exits)
{
  // In this style each child runs the test program anew up to its death test, instead of going on
  // from a plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exits are switched from throwing to really ending the process inside the child only, so the
  // other tests can go on catching exit_request_t.
  EXPECT_EXIT(
      {
        set_exit_throws(false);
        fatal_error("gone");
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(
      {
        set_exit_throws(false);
        show_message(mk_filestruct, "x");
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(
      {
        set_exit_throws(false);
        exit_program(2);
      },
      ::testing::ExitedWithCode(2), "");
  // under a debugger an internal error stops at a trap instead of printing
  EXPECT_EXIT(
      {
        set_exit_throws(false);
        debugger_attached = true;
        interr(718);
      },
      ::testing::KilledBySignal(SIGILL), "");
}
