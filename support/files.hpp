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
  uint64_t atime, mtime, ctime;   // (seconds << 32) | microseconds
};

FILE *fopen_read(const char *path);                  // "rbe" after a shared-lock probe
// fopen_read for an input to examine: never waits on a FIFO, and refuses what is neither a
// regular file nor a block device (ESPIPE; a directory: EISDIR).
FILE *fopen_input(const char *path);
// Creates path for writing: exclusive create (an existing file or a symbolic link is
// refused with EEXIST), mode 0666 before the umask, an exclusive lock held while open.
FILE *fopen_write(const char *path);
// Like fopen_write, but on "exists" tries "%s_%d" names (bounded); the name used goes to
// used_name when given.
FILE *fopen_write_unique(const char *path, char *used_name = nullptr, size_t used_size = 0);
constexpr int unique_name_tries = 1000;
FILE *fopen_cloexec(const char *path, const char *mode);
size_t file_read(FILE *fp, void *buf, size_t count);
size_t file_write(FILE *fp, const void *data, size_t count);
int file_close(FILE *fp);
int64_t file_size(FILE *fp);
FILE *open_temp_file();                              // anonymous, deleted on close
// A named temporary file made in one step: a make_temp_name name created exclusively with
// mode 0600 (a name taken meanwhile is skipped); the name goes to buf. The caller removes it.
FILE *create_temp_file(char *buf, size_t size, const char *ext = "tmp");
int remove_file(const char *path);
bool file_exists(const char *path);
bool is_directory(const char *path);
int get_file_stat(const char *path, file_stat_t *st = nullptr);
// Writes data to name, or to the first free "%s_%d" name; never overwrites, never follows a link.
bool write_unique_file(const char *name, const void *data, size_t size);
bool write_unique_file(const char *name, const void *data, size_t size, char *used_name, size_t used_size);

// Advisory locks: type 1 shared, 2 exclusive at once, 8 unlock, anything else exclusive.
int open_locked(const char *path, int flags, int permission, int lock_type);
int lock_file(int fd, int open_flags, int lock_type);
int apply_flock(int fd, int lock_type);
int truncate_fd(int fd, int64_t size);
int close_fd(int fd);

const char *get_program_dir(const char *subpath = nullptr);
char *join_path(char *buf, size_t size, const char *first, ...);   // parts, then nullptr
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
