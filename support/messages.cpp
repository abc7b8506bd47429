// The message dispatcher, error codes and texts, process exit and the global lock.
#include "messages.hpp"
#include "format.hpp"
#include "memory.hpp"
#include "printable.hpp"
#include "text.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// Texts handed out by the error-text functions stay valid until the next call on the same thread.
struct thread_error_state_t {
  int code = 0;
  str_t system_text;
  str_t error_text;
  str_t unknown_text;
  // array_t has no destructor of its own, so the texts are freed here when the thread ends.
  ~thread_error_state_t()
  {
    array_free(system_text);
    array_free(error_text);
    array_free(unknown_text);
  }
};
thread_local thread_error_state_t thread_error_state;

bool exit_throws = false;
thread_local const char *reading_what = nullptr;
thread_local int fatal_trap_depth = 0;
int output_failures = 0;
int input_failures = 0;

// Carries a fatal message or exit status out to whoever holds the fatal_trap_t, in place of ending
// the process.
[[noreturn]] void throw_fatal_message(const char *text, int status)
{
  fatal_message_t m;
  copy_string(m.text, text, sizeof(m.text));
  m.status = status;
  throw m;
}

// Indexed by message_kind_t, so the order must follow the enum. mk_ask_yes_no has no entry and
// gets the empty name.
const char *const kind_names[] = {
    "Internal",  "Info",       "Warning",    "Error", "No memory", "Feedback",
    "readerror", "writeerror", "filestruct", "wait",  "hide",      "replace",
};

bool starts_with(const char *s, const char *prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

// Leading lines meant for a graphical host are dropped; other lines are text.
const char *skip_directives(const char *fmt)
{
  // Loops because several directives may follow each other. A directive without its line end, or
  // HELP without ENDHELP, is kept as text, so the result is not null.
  for ( ;; )
  {
    if ( starts_with(fmt, "ICON ") || starts_with(fmt, "AUTOHIDE ") || starts_with(fmt, "@0:") )
    {
      const char *nl = strchr(fmt, '\n');
      if ( nl == nullptr )
        return fmt;
      fmt = nl + 1;
      continue;
    }
    if ( starts_with(fmt, "HELP\n") )
    {
      const char *end = strstr(fmt, "ENDHELP\n");
      if ( end == nullptr )
        return fmt;
      fmt = end + strlen("ENDHELP\n");
      continue;
    }
    return fmt;
  }
}

void dispatch_message(int kind, const char *fmt, va_list va)
{
  if ( kind == mk_hide )
    return;
  if ( fmt == nullptr )
    fmt = "<null>";
  // Works on the format before the arguments are applied, so a dropped line must not contain
  // conversions: their arguments would be left for the rest.
  fmt = skip_directives(fmt);
  char text[10240];
  vformat_bounded(text, sizeof(text), fmt, va);
  // The range test keeps the shift below 32 bits. For mk_error (3), 0x1D9 >> 3 is 0x3B, whose low
  // bit is set, so it is fatal; for mk_warning (2) the result 0x76 is even, so the run goes on.
  bool fatal = kind >= 0 && kind < 32 && ((fatal_kind_mask >> kind) & 1) != 0;
  // Checked before printing, so a trapped message leaves standard output untouched and travels
  // only in the exception.
  if ( fatal && fatal_trap_depth > 0 )
  {
    // a final line break belongs to the printed form, not to the text
    size_t len = strlen(text);
    while ( len > 0 && text[len - 1] == '\n' )
      text[--len] = '\0';
    throw_fatal_message(text, 1);
  }
  const char *name = kind >= 0 && kind < int(sizeof(kind_names) / sizeof(kind_names[0])) ? kind_names[kind] : "";
  // a message is a line of its own, never the end of a listing line
  end_open_line();
  print_stdout("%s: %s\n", name, text);
  if ( kind >= 0 && kind < 32 && ((fatal_kind_mask >> kind) & 1) != 0 )
    exit_program(1);
}

pthread_mutex_t global_mutex;
bool global_mutex_ready = false;
pthread_t main_thread_id;

bool create_recursive_mutex(pthread_mutex_t *m)
{
  pthread_mutexattr_t attr;
  if ( pthread_mutexattr_init(&attr) != 0 )
    return false;
  // Recursive, so a thread that already holds the lock can take it again without blocking itself.
  bool ok = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 && pthread_mutex_init(m, &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  return ok;
}

} // namespace

bool debugger_attached = false;

const char *get_message_kind_name(message_kind_t kind)
{
  if ( kind < 0 || kind >= int(sizeof(kind_names) / sizeof(kind_names[0])) )
    return "";
  return kind_names[kind];
}

int ui_dispatch(int event, ...)
{
  va_list args;
  va_start(args, event);
  int answer = 0;
  // The arguments are untyped: each case must read exactly the types and order its callers pass.
  // Lists of format arguments arrive as pointers to va_list.
  switch ( event )
  {
    case ui_print_text: {
      const char *fmt = va_arg(args, const char *);
      va_list *va = va_arg(args, va_list *);
      if ( fmt != nullptr )
        vprint_stdout(fmt, *va);
    }
    break;
    case ui_show_message: {
      int kind = va_arg(args, int);
      const char *fmt = va_arg(args, const char *);
      va_list *va = va_arg(args, va_list *);
      dispatch_message(kind, fmt, *va);
    }
    break;
    // Skips the three ints and answers the caller's default; the question's text is not read or
    // printed.
    case ui_ask_question:
      va_arg(args, int);
      va_arg(args, int);
      va_arg(args, int);
      answer = va_arg(args, int);
      break;
    case ui_get_version: {
      char *buf = va_arg(args, char *);
      size_t size = va_arg(args, size_t);
      format_bounded(buf, size, "%d.%d", 1, 0);
      answer = 1;
    }
    break;
    case ui_run_request: {
      ui_request_t *req = va_arg(args, ui_request_t *);
      answer = req != nullptr ? req->run() : 0;
    }
    break;
    default:
      break;
  }
  va_end(args);
  return answer;
}

ui_dispatch_fn *ui_event_callback = ui_dispatch;

int ui_callback(message_kind_t kind, int default_answer, const char *fmt, va_list va)
{
  // The copy is needed for its address: where va_list is an array type, as on x86-64 Linux, a
  // va_list parameter is really a pointer, and &va would not be a va_list *. It also leaves the
  // caller's list unconsumed.
  va_list copy;
  va_copy(copy, va);
  int answer;
  if ( kind == mk_ask_yes_no )
    answer = ui_event_callback(ui_ask_question, 0, 0, 0, default_answer, fmt, &copy);
  else
    answer = ui_event_callback(ui_show_message, int(kind), fmt, &copy);
  va_end(copy);
  return answer;
}

void show_msg(const char *fmt, ...)
{
  va_list va;
  va_start(va, fmt);
  ui_event_callback(ui_print_text, fmt, &va);
  va_end(va);
}

void vshow_message(message_kind_t kind, const char *fmt, va_list va) { ui_callback(kind, 0, fmt, va); }

void show_message(message_kind_t kind, const char *fmt, ...)
{
  va_list va;
  va_start(va, fmt);
  ui_callback(kind, 0, fmt, va);
  va_end(va);
}

void show_warning(const char *fmt, ...)
{
  va_list va;
  va_start(va, fmt);
  ui_callback(mk_warning, 0, fmt, va);
  va_end(va);
}

void show_feedback(const char *fmt, ...)
{
  va_list va;
  va_start(va, fmt);
  ui_callback(mk_feedback, 0, fmt, va);
  va_end(va);
}

void fatal_error_v(const char *fmt, va_list va)
{
  if ( fmt != nullptr )
    ui_callback(mk_error, 0, fmt, va);
  // With ui_dispatch the mk_error message already ends the run. This line covers a null fmt and a
  // replaced ui_event_callback that returns.
  exit_program(1);
}

void fatal_error(const char *fmt, ...)
{
  va_list va;
  va_start(va, fmt);
  fatal_error_v(fmt, va);
}

void fatal_text(const char *fmt, ...)
{
  if ( fmt != nullptr )
  {
    // Plain text skips dispatch_message, which would otherwise close an open listing line.
    end_open_line();
    va_list va;
    va_start(va, fmt);
    ui_event_callback(ui_print_text, fmt, &va);
    va_end(va);
  }
  exit_program(1);
}

void fatal_out_of_memory(const char *fmt, ...)
{
  va_list va;
  va_start(va, fmt);
  ui_callback(mk_nomem, 0, fmt, va);
  va_end(va);
  exit_program(1);
}

void interr(int code)
{
  // Stops at the faulting call while its stack is still intact for the attached tracer.
  if ( debugger_attached )
    __builtin_trap();
  fatal_error("Oops! internal error %d occurred.", code);
}

void fatal_short_read(const char *name, int64_t pos, uint64_t count, const char *tail)
{
  // A short read with no recorded failure counts as end of file; an earlier recorded error keeps
  // its own text.
  if ( get_error_code() == 0 )
    set_error_code(3);
  const char *text = get_error_text();
  char where[256] = "";
  size_t used = 0;
  if ( reading_what != nullptr )
    used = format_bounded(where, sizeof(where), " reading %s", reading_what);
  // Testing used first keeps the subtraction from wrapping. For 16 bytes at position 64 this adds
  // " (16 bytes at offset 0x40)".
  if ( pos >= 0 && used < sizeof(where) )
    format_bounded(where + used, sizeof(where) - used, " (%llu %s at offset 0x%llX)", (unsigned long long)count,
                   count == 1 ? "byte" : "bytes", (unsigned long long)pos);
  if ( name != nullptr )
    fatal_error("%s: %s%s%s", name, text, where, tail);
  fatal_error("%s%s%s", text, where, tail);
}

// Only the pointer is kept, so the text must outlive the scope. Saving the previous one lets
// scopes nest, and the destructor restores it also when an exception unwinds.
reading_scope_t::reading_scope_t(const char *what) : saved(reading_what) { reading_what = what; }
reading_scope_t::~reading_scope_t() { reading_what = saved; }

void warn_damaged_input(const char *fmt, ...)
{
  va_list va;
  va_start(va, fmt);
  ui_callback(mk_warning, 0, fmt, va);
  va_end(va);
  // Makes finish_stdout turn a final status of 0 into 1.
  note_input_failure();
}

void end_open_line()
{
  if ( output_line_open(stdout) )
    print_stdout("\n");
}

void vthrow_loader_failure(const char *fmt, va_list va)
{
  // The reason is printed here as a warning, because loader_failure_t carries no text of its own.
  if ( fmt != nullptr )
    ui_callback(mk_warning, 0, fmt, va);
  throw loader_failure_t();
}

void throw_loader_failure(const char *fmt, ...)
{
  va_list va;
  va_start(va, fmt);
  vthrow_loader_failure(fmt, va);
}

int ask_yes_no(int default_answer, const char *fmt, ...)
{
  va_list va;
  va_start(va, fmt);
  int answer = ui_callback(mk_ask_yes_no, default_answer, fmt, va);
  va_end(va);
  return answer;
}

void vprint_sys_error(const char *fmt, va_list va)
{
  // Fetched before any printing, which could change errno.
  const char *text = get_error_text();
  vprint_stderr(fmt, va);
  print_stderr(": %s\n", text);
}

void print_sys_error(const char *fmt, ...)
{
  va_list va;
  va_start(va, fmt);
  vprint_sys_error(fmt, va);
  va_end(va);
}

void set_exit_throws(bool on) { exit_throws = on; }
bool get_exit_throws() { return exit_throws; }

// A per-thread counter instead of a flag, so leaving an inner trap keeps the outer one active.
fatal_trap_t::fatal_trap_t() { fatal_trap_depth++; }
fatal_trap_t::~fatal_trap_t() { fatal_trap_depth--; }
bool fatal_trap_active() { return fatal_trap_depth > 0; }

bool flush_stdout_checked()
{
  if ( fflush(stdout) != 0 )
    return false;
  // The stream's error flag outlives the write that set it, so an earlier failure is found even
  // when this flush succeeds. errno may hold nothing by then, and EIO stands in.
  if ( ferror(stdout) )
  {
    if ( errno == 0 )
      errno = EIO;
    return false;
  }
  return true;
}

void note_output_failure() { output_failures++; }
int output_failure_count() { return output_failures; }
void note_input_failure() { input_failures++; }
int input_failure_count() { return input_failures; }
void reset_output_failures() { output_failures = input_failures = 0; }

int finish_stdout(int status)
{
  if ( status == 0 && (output_failures != 0 || input_failures != 0) )
    status = 1;
  // Cleared so that a stale errno is not reported as the reason for a failed write.
  errno = 0;
  if ( flush_stdout_checked() )
    return status;
  // Goes to standard error, since standard output is what failed. A non-zero status is kept, as it
  // already tells of a failure.
  fprintf(stderr, "zup: cannot write to standard output: %s\n", strerror(errno));
  return status == 0 ? 1 : status;
}

void exit_program(int status)
{
  // The trap comes before exit_throws, so work under a fatal_trap_t sees fatal_message_t in both
  // modes. The text is empty because only a status is known here.
  if ( fatal_trap_depth > 0 )
    throw_fatal_message("", status);
  if ( exit_throws )
  {
    // This path bypasses finish_stdout: the thrown status is the one passed in, whatever failures
    // were counted.
    fflush(stdout);
    throw exit_request_t{status};
  }
  exit(finish_stdout(status));
}

int get_error_code() { return thread_error_state.code; }

int set_error_code(int code)
{
  // -1 means read only, so it cannot be stored as a code.
  if ( code != -1 )
    thread_error_state.code = code;
  return thread_error_state.code;
}

int set_errno(int value)
{
  int old = errno;
  if ( value != -1 )
    errno = value;
  return old;
}

const char *get_system_error_text(int err)
{
  if ( err == -1 )
    err = errno;
  char buf[512];
  buf[0] = '\0';
  // This is the GNU form, which answers the text's address. That may be a static string instead of
  // buf, so only the returned pointer is used.
  const char *text = strerror_r(err, buf, sizeof(buf));
  str_t &s = thread_error_state.system_text;
  if ( text == nullptr || *text == '\0' )
    str_sprintf(s, "unknown error code %d", err);
  else
    str_sprintf(s, "%s", text);
  return str_cstr(s);
}

const char *get_error_text(int code)
{
  // Captured first so that nothing done here can change the errno that code 1 reports.
  int saved_errno = errno;
  if ( code == -1 )
    code = thread_error_state.code;
  if ( code == 0 )
    return "No error";
  if ( code == 1 )
    return get_system_error_text(saved_errno);
  if ( code == 2 )
    return "short write";
  if ( code == 3 )
    return "unexpected end of file";
  str_sprintf(thread_error_state.unknown_text, "Unknown error code %d", code);
  return str_cstr(thread_error_state.unknown_text);
}

const char *make_error_text(const char *prefix, int code)
{
  const char *text = get_error_text(code);
  // Kept apart from system_text and unknown_text, because text may point into one of those while
  // this string is being built.
  str_t &s = thread_error_state.error_text;
  if ( prefix != nullptr && *prefix != '\0' )
    str_sprintf(s, "%s: %s", prefix, text);
  else
    str_sprintf(s, ": %s", text);
  return str_cstr(s);
}

bool is_debugger_attached(const char *status_path)
{
  char path[64];
  if ( status_path == nullptr )
  {
    format_bounded(path, sizeof(path), "/proc/%d/status", int(getpid()));
    status_path = path;
  }
  // The "e" flag closes the descriptor on exec, so child programs do not inherit it.
  FILE *fp = fopen(status_path, "re");
  if ( fp == nullptr )
    return false;
  bool attached = false;
  char line[1024];
  // Only the first 16 reads are searched. "TracerPid:" is 10 characters long, and atoi skips the
  // blanks after it: a value of 0 means no tracer.
  for ( int i = 0; i < 16 && fgets(line, sizeof(line), fp) != nullptr; i++ )
  {
    if ( strncmp(line, "TracerPid:", 10) == 0 )
    {
      attached = atoi(line + 10) != 0;
      break;
    }
  }
  fclose(fp);
  return attached;
}

void init_global_mutex()
{
  // The first call decides which thread counts as the main one. The startup object below makes
  // that call during static initialisation; later calls change nothing.
  if ( global_mutex_ready )
    return;
  main_thread_id = pthread_self();
  global_mutex_ready = create_recursive_mutex(&global_mutex);
}

pthread_mutex_t *lock_global_mutex()
{
  init_global_mutex();
  // Callers get nullptr if the mutex could not be created. mutex_unlock accepts that, so
  // global_lock_t then runs without a lock.
  if ( !global_mutex_ready )
    return nullptr;
  mutex_lock(&global_mutex);
  return &global_mutex;
}

bool mutex_lock(pthread_mutex_t *m) { return m != nullptr && pthread_mutex_lock(m) == 0; }

bool mutex_unlock(pthread_mutex_t *m) { return m != nullptr && pthread_mutex_unlock(m) == 0; }

bool is_main_thread() { return global_mutex_ready && pthread_equal(main_thread_id, pthread_self()); }
uint64_t get_thread_id() { return uint64_t(pthread_self()); }
// Expects a value from get_thread_id, whose cast this one reverses.
bool is_current_thread(uint64_t id) { return pthread_equal(pthread_t(id), pthread_self()); }

namespace {
struct startup_t {
  startup_t()
  {
    debugger_attached = is_debugger_attached();
    init_global_mutex();
    // dumps are large: a bigger buffer for a redirected standard output means fewer writes
    // (the C library takes the size only together with a buffer of the caller's)
    static char stdout_buffer[1 << 16];
    // setvbuf has to come before any output on the stream, hence its place at start-up. The buffer
    // is static because stdout still uses it when exit flushes. A terminal keeps its default
    // buffering.
    if ( !isatty(STDOUT_FILENO) )
      setvbuf(stdout, stdout_buffer, _IOFBF, sizeof(stdout_buffer));
  }
} startup;
} // namespace
