// The one message dispatcher, fatal errors, internal errors and loader failures.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <exception>
#include <pthread.h>

enum message_kind_t {
  mk_internal,
  mk_info,
  mk_warning,
  mk_error,
  mk_nomem,
  mk_feedback,
  mk_readerror,
  mk_writeerror,
  mk_filestruct,
  mk_wait,
  mk_hide,
  mk_replace,
  mk_ask_yes_no,
};
// The kinds whose bit is set here end the process with status 1.
constexpr uint32_t fatal_kind_mask = 0x1D9;
const char *get_message_kind_name(message_kind_t kind);

// Events understood by the dispatcher.
enum ui_event_t {
  ui_print_text = 23,   // fmt, va_list *
  ui_show_message = 24, // kind, fmt, va_list *
  ui_check_cancel = 27, // -
  ui_ask_question = 28, // 3 ignored ints, default answer, fmt, va_list *
  ui_get_version = 52,  // char *buf, size_t size
  ui_run_request = 86,  // ui_request_t *
};
struct ui_request_t {
  virtual int run() = 0;
  virtual ~ui_request_t() = default;
};
typedef int ui_dispatch_fn(int event, ...);
// The standalone dispatcher: prints messages on stdout, answers questions with their default.
int ui_dispatch(int event, ...);
// Every message function calls through this pointer; it starts as ui_dispatch.
extern ui_dispatch_fn *ui_event_callback;

// Every message, question and host query goes through here (kind mk_ask_yes_no is a question).
int ui_callback(message_kind_t kind, int default_answer, const char *fmt, va_list va);

// Corrupt input that a handler cannot get past.
struct loader_failure_t : std::exception {
  const char *what() const noexcept override { return "Loader failure"; }
};

void show_msg(const char *fmt, ...);
void show_warning(const char *fmt, ...);
void show_feedback(const char *fmt, ...);
void show_message(message_kind_t kind, const char *fmt, ...);
void vshow_message(message_kind_t kind, const char *fmt, va_list va);
[[noreturn]] void fatal_error(const char *fmt, ...);
[[noreturn]] void fatal_error_v(const char *fmt, va_list va);
[[noreturn]] void fatal_out_of_memory(const char *fmt, ...);
// A dump that cannot go on: the text (none for nullptr) goes through the dispatcher as plain
// output, then the process ends with status 1 like every fatal message.
[[noreturn]] void fatal_text(const char *fmt, ...);
[[noreturn]] void interr(int code);
// A read the dump cannot do without came up short: ends the run with "NAME: TEXT (COUNT bytes at
// offset 0xPOS)" and the tail, TEXT being the text of the current error code ("unexpected end of
// file" when no failure was recorded). No name drops "NAME: ", a negative pos the part in brackets.
[[noreturn]] void fatal_short_read(const char *name, int64_t pos, uint64_t count, const char *tail = "\n");
// Names what the reads of a scope fetch ("the debug directory"): a short read inside it says
// "unexpected end of file reading the debug directory (...)". The innermost scope names it.
struct reading_scope_t {
  const char *saved;
  explicit reading_scope_t(const char *what);
  ~reading_scope_t();
  reading_scope_t(const reading_scope_t &) = delete;
  reading_scope_t &operator=(const reading_scope_t &) = delete;
};
// Damaged input that the dump reports and goes past: a warning naming the damage; the run goes on
// and ends with status 1.
void warn_damaged_input(const char *fmt, ...);
// Ends the line standard output has open, if any, so that what follows starts a line of its own.
void end_open_line();
[[noreturn]] void throw_loader_failure(const char *fmt = nullptr, ...);
[[noreturn]] void vthrow_loader_failure(const char *fmt, va_list va);
int ask_yes_no(int default_answer, const char *fmt, ...);
int print_stdout(const char *fmt, ...);
int vprint_stdout(const char *fmt, va_list va);
int print_stderr(const char *fmt, ...);
int vprint_stderr(const char *fmt, va_list va);
void vprint_sys_error(const char *fmt, va_list va); // text + system error text on stderr
void print_sys_error(const char *fmt, ...);
[[noreturn]] void exit_program(int status);

// Per-thread error code: 0 none, 1 system error (errno), 2 short write, 3 end of file.
// get_error_text: "No error", the system's text, "short write", "unexpected end of file".
int get_error_code();
int set_error_code(int code); // -1 only reads; answers the code
int set_errno(int value);     // answers the previous errno; -1 only reads
const char *get_error_text(int code = -1);
const char *get_system_error_text(int err = -1);
const char *make_error_text(const char *prefix, int code = -1);

// Tests and the fuzzer replace the process exit with a throw of exit_request_t.
struct exit_request_t {
  int status;
};
void set_exit_throws(bool on);
bool get_exit_throws();

// A message that would have ended the process while a fatal_trap_t was alive on this thread:
// nothing was printed, the text (without the kind name) is kept here.
struct fatal_message_t : std::exception {
  char text[1024];
  int status;
  const char *what() const noexcept override { return text; }
};
// While one lives, fatal messages, internal errors and exit_program throw fatal_message_t
// instead of ending the process, so that a failure about one input ends only the work on
// that input (the daemon answers the next name). Scopes nest.
struct fatal_trap_t {
  fatal_trap_t();
  ~fatal_trap_t();
  fatal_trap_t(const fatal_trap_t &) = delete;
  fatal_trap_t &operator=(const fatal_trap_t &) = delete;
};
bool fatal_trap_active();

// Flushes standard output; false (with errno) when it or any earlier write to it failed.
bool flush_stdout_checked();
// Flushes standard output and, when a write to it failed, prints the reason on standard error
// and answers 1; otherwise answers status, or 1 for a status of 0 when note_output_failure or
// note_input_failure was called. The process's last step before every exit.
int finish_stdout(int status);
// An output of the run (an extracted member, a written file) failed and was reported: the run
// goes on, but will not end with status 0.
void note_output_failure();
int output_failure_count();
// An input could not be read as asked and the reason was reported (the DWARF of a file that
// libdwarf cannot open): the run goes on, but will not end with status 0.
void note_input_failure();
int input_failure_count();
void reset_output_failures(); // both counts; tests and the options' reset

// Set at start-up when a tracer is attached: internal errors then stop at a trap instruction.
extern bool debugger_attached;
// Reads a /proc/<pid>/status-like file (nullptr: this process's) for a non-zero TracerPid.
bool is_debugger_attached(const char *status_path = nullptr);

// The global recursive lock and thread identity.
pthread_mutex_t *lock_global_mutex();
bool mutex_lock(pthread_mutex_t *m);
bool mutex_unlock(pthread_mutex_t *m);
void init_global_mutex();
bool is_main_thread();
uint64_t get_thread_id();
bool is_current_thread(uint64_t id);
// Holds the global lock for a scope.
struct global_lock_t {
  pthread_mutex_t *m;
  global_lock_t() : m(lock_global_mutex()) {}
  ~global_lock_t() { mutex_unlock(m); }
  global_lock_t(const global_lock_t &) = delete;
  global_lock_t &operator=(const global_lock_t &) = delete;
};
