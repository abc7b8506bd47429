// The one message dispatcher, fatal errors, internal errors and loader failures.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <exception>

enum message_kind_t {
  mk_internal, mk_info, mk_warning, mk_error, mk_nomem, mk_feedback,
  mk_readerror, mk_writeerror, mk_filestruct, mk_wait, mk_hide, mk_replace,
  mk_ask_yes_no,
};

// Every message, question and host query goes through here.
int ui_callback(message_kind_t kind, int default_answer, const char *fmt, va_list va);

// Corrupt input that a handler cannot get past.
struct loader_failure_t : std::exception {
  const char *what() const noexcept override { return "Loader failure"; }
};

void show_msg(const char *fmt, ...);
void show_warning(const char *fmt, ...);
void show_feedback(const char *fmt, ...);
[[noreturn]] void fatal_error(const char *fmt, ...);
[[noreturn]] void fatal_out_of_memory(const char *fmt, ...);
[[noreturn]] void interr(int code);
[[noreturn]] void throw_loader_failure(const char *fmt = nullptr, ...);
int ask_yes_no(int default_answer, const char *fmt, ...);
int print_stdout(const char *fmt, ...);
int vprint_stdout(const char *fmt, va_list va);
void vprint_sys_error(const char *fmt, va_list va);   // text + system error text on stderr
void print_sys_error(const char *fmt, ...);
[[noreturn]] void exit_program(int status);

// Per-thread error code: 0 none, 1 system error (errno), 2 short write, 3 end of file.
int get_error_code();
void set_error_code(int code);
const char *get_error_text(int code = -1);
const char *make_error_text(const char *prefix, int code = -1);

// Tests and the fuzzer replace the process exit with a throw of exit_request_t.
struct exit_request_t { int status; };
void set_exit_throws(bool on);
