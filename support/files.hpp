// Files, paths, temporary files and environment.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include "memory.hpp"

struct file_stat_t {
  uint64_t dev, ino;
  uint32_t mode, nlink, uid, gid;
  uint64_t rdev;
  int64_t size;
  int64_t blksize, blocks;
  uint64_t atime, mtime, ctime; // (seconds << 32) | microseconds
};

FILE *fopen_read(const char *path); // "rbe" after a shared-lock probe
// fopen_read for an input to examine: never waits on a FIFO, and refuses what is neither a
// regular file nor a block device (ESPIPE; a directory: EISDIR). regular_size, when given, is
// set to the size of a regular file as it was when opened, and to -1 for a block device.
FILE *fopen_input(const char *path, int64_t *regular_size = nullptr);
// Creates path for writing: exclusive create (an existing file or a symbolic link is
// refused with EEXIST), mode 0666 before the umask, an exclusive lock held while open.
FILE *fopen_write(const char *path);
constexpr int unique_name_tries = 1000;
FILE *fopen_cloexec(const char *path, const char *mode);

// Every file the program writes is built under a temporary name in its own directory and given
// its name only when it is complete. The temporary is made new (exclusive create, no link
// followed, an unpredictable name); it is removed when the output is discarded or fails, when
// the process exits, and when a signal that ends the process (SIGHUP, SIGINT, SIGQUIT, SIGTERM,
// SIGPIPE, SIGXCPU, SIGXFSZ) arrives, after which the process still ends by that signal. An
// existing file is never replaced.
struct staged_output_t {
  FILE *fp = nullptr;
  char temp[4096] = "";
  char final_name[4096] = "";
  // With unique, a taken name moves on to "%s_0", "%s_1", ... when the output is committed;
  // without, a taken name is refused here (EEXIST) and again when committing. false (errno set)
  // when the temporary file cannot be made.
  bool open(const char *path, bool unique = false);
  // Flushes, closes and renames; false (errno set, nothing left behind) on any failure. The name
  // given to the file goes to used_name when given.
  bool commit(char *used_name = nullptr, size_t used_size = 0);
  // Closes and removes the temporary file.
  void discard();
  staged_output_t() = default;
  ~staged_output_t() { discard(); }
  staged_output_t(const staged_output_t &) = delete;
  staged_output_t &operator=(const staged_output_t &) = delete;
  staged_output_t *next_pending = nullptr; // the outputs whose temporary is on disk
  bool unique = false;
};
size_t file_read(FILE *fp, void *buf, size_t count);
size_t file_write(FILE *fp, const void *data, size_t count);
int file_close(FILE *fp);
int64_t file_size(FILE *fp);
FILE *open_temp_file(); // anonymous, deleted on close
// A named temporary file made in one step: a make_temp_name name created exclusively with
// mode 0600 (a name taken meanwhile is skipped); the name goes to buf. The caller removes it.
FILE *create_temp_file(char *buf, size_t size, const char *ext = "tmp");
int remove_file(const char *path);
bool file_exists(const char *path);
bool is_directory(const char *path);
int get_file_stat(const char *path, file_stat_t *st = nullptr);
// Writes data to name, or to the first free "%s_%d" name, through a staged output: never
// overwrites, never follows a link, never leaves a partial file. false (errno set) when the file
// could not be made or filled.
bool write_unique_file(const char *name, const void *data, size_t size);
bool write_unique_file(const char *name, const void *data, size_t size, char *used_name, size_t used_size);
// The one rule for names taken from an input before they become file names (-x, -x2, SIS, ULX):
// every control character and path separator becomes '_'. Answers false when the result still
// cannot be a file of its own (empty, "." or "..").
bool make_safe_file_name(char *buf, size_t size, const char *name);
// write_unique_file for an output of the run: one that cannot be written is reported on
// standard error as "cannot write <what>: <reason>" (what is the file name when none is given),
// and the run will end with a non-zero status (note_output_failure).
bool write_output_file(const char *file_name, const void *data, size_t size, const char *what = nullptr);
// write_output_file for an extracted member, reported with the member's name.
bool write_member_file(const char *file_name, const void *data, size_t size, const char *member);

// The bytes of an output that is written while it is made, never held whole. A whole aligned
// block of zero bytes becomes a hole where the file system has them; the file reads the same.
class output_sink_t {
public:
  // Appends count bytes; false once a write has failed (this one or an earlier one).
  bool put(const void *data, size_t count);
  bool failed() const { return error != 0; }
  uint64_t size() const { return written + hole; }
  explicit output_sink_t(FILE *out) : fp(out) {}
  output_sink_t(const output_sink_t &) = delete;
  output_sink_t &operator=(const output_sink_t &) = delete;
  // Writes what a final hole leaves out (the file's length); false (errno set) when it cannot.
  bool finish();
  int error = 0; // errno of the first failed write

private:
  bool flush_hole();
  FILE *fp;
  uint64_t written = 0; // bytes the file holds so far, holes included
  uint64_t hole = 0;    // zero bytes met and not yet written
};
// Makes the bytes of an output: calls sink.put for each piece in order; answers false when the
// output cannot be made whole (the filler has said why), and stops early once put answers false.
using output_filler_t = bool (*)(void *context, output_sink_t &sink);
// write_member_file for a member made piece by piece by fill: a write that fails is reported as
// write_member_file reports it; when fill answers false nothing is kept and nothing more is said.
bool write_member_stream(const char *file_name, const char *member, output_filler_t fill, void *context);
// The member whose bytes are size bytes of li from pos on, copied in pieces; a short read is
// the input's fatal short read, with nothing of the member left behind.
struct input_file_t;
bool write_member_from_input(const char *file_name, const char *member, const input_file_t &f, uint64_t pos,
                             uint64_t size);

// Advisory locks: type 1 shared, 2 exclusive at once, 8 unlock, anything else exclusive.
int open_locked(const char *path, int flags, int permission, int lock_type);
int lock_file(int fd, int open_flags, int lock_type);
int apply_flock(int fd, int lock_type);
int truncate_fd(int fd, int64_t size);
int close_fd(int fd);

const char *get_program_dir(const char *subpath = nullptr);
char *join_path(char *buf, size_t size, const char *first, ...); // parts, then nullptr
bool get_dirname(char *dst, size_t size, const char *path);
const char *get_basename(const char *path);
const char *get_file_ext(const char *path);
char *set_file_ext(char *buf, size_t size, const char *path, const char *ext);
bool is_absolute_path(const char *path);
char *make_absolute_path(char *dst, size_t size, const char *path);
char *get_cwd(char *buf, size_t size);
// A name "kag#####.<ext>" in /tmp (or ".") that no file has yet; buf nullptr: a static buffer.
bool make_temp_name(char *buf, size_t size, const char *ext = "tmp");
const char *make_temp_name();
bool read_urandom(void *buf, size_t size);
bool get_env_var(const char *name, str_t *out = nullptr);
void sleep_ms(uint32_t ms);
