// Opening files with close-on-exec and advisory locks, paths, temporary files, environment.
#include "files.hpp"
#include "format.hpp"
#include "input_file.hpp"
#include "linput.hpp"
#include "messages.hpp"
#include "printable.hpp"
#include "text.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <csignal>
#include <fcntl.h>
#include <sys/random.h>
#include <stdio_ext.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <unordered_map>

namespace {

bool is_sep(char c) { return c == '/' || c == '\\'; }

int fail_code1(int ret)
{
  set_error_code(1);
  return ret;
}

bool fail_false()
{
  set_error_code(1);
  return false;
}

// fdopen that closes the descriptor when it fails.
FILE *wrap_fd(int fd, const char *mode)
{
  FILE *fp = fdopen(fd, mode);
  if ( fp == nullptr )
  {
    int e = errno;
    close(fd);
    errno = e;
    set_error_code(1);
  }
  return fp;
}

char temp_name_buffer[4096];
uint32_t temp_counter;
bool temp_counter_started;

char program_dir[4096];
bool program_dir_ready;
thread_local str_t program_subpath;

} // namespace

int apply_flock(int fd, int lock_type)
{
  int op = lock_type == 1 ? LOCK_SH : lock_type == 8 ? LOCK_UN : LOCK_EX;
  if ( flock(fd, op | LOCK_NB) != 0 )
    return fail_code1(-1);
  if ( lock_type != 8 )
    fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
  return 0;
}

int lock_file(int fd, int open_flags, int lock_type)
{
  if ( lock_type != 2 )
  {
    bool writable = (open_flags & O_ACCMODE) != O_RDONLY;
    int op = (writable ? LOCK_EX : LOCK_SH) | LOCK_NB;
    for ( int attempt = 1;; attempt++ )
    {
      if ( flock(fd, op) == 0 )
        break;
      if ( (errno != EAGAIN && errno != EINTR) || attempt >= 11 )
        return fail_code1(-1);
      sleep_ms(10);
    }
  }
  return apply_flock(fd, lock_type);
}

int open_locked(const char *path, int flags, int permission, int lock_type)
{
  int fd = open(path, flags | O_CLOEXEC, permission);
  if ( fd < 0 )
    return fail_code1(-1);
  if ( lock_file(fd, flags, lock_type) != 0 )
  {
    int e = errno;
    close(fd);
    errno = e;
    return fail_code1(-1);
  }
  return fd;
}

int truncate_fd(int fd, int64_t size)
{
  if ( ftruncate(fd, size) != 0 )
    return fail_code1(-1);
  return 0;
}

int close_fd(int fd)
{
  if ( close(fd) != 0 )
    return fail_code1(-1);
  return 0;
}

FILE *fopen_read(const char *path)
{
  if ( path == nullptr )
  {
    errno = EINVAL;
    set_error_code(1);
    return nullptr;
  }
  // wait until no one holds the file exclusively, then let the shared lock go at once
  int fd = open_locked(path, O_RDONLY, 0, 8);
  if ( fd < 0 )
    return nullptr;
  return wrap_fd(fd, "rb");
}

FILE *fopen_input(const char *path, int64_t *regular_size)
{
  if ( path == nullptr )
  {
    errno = EINVAL;
    set_error_code(1);
    return nullptr;
  }
  // Opening a FIFO for reading waits for a writer: open without waiting, look at what the name
  // is, and only then read in the ordinary blocking way from the same descriptor.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if ( fd < 0 )
  {
    set_error_code(1);
    return nullptr;
  }
  struct stat st;
  int refusal = 0;
  if ( fstat(fd, &st) != 0 )
    refusal = errno;
  else if ( S_ISDIR(st.st_mode) )
    refusal = EISDIR;
  else if ( !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode) )
    refusal = ESPIPE; // a pipe, a socket or a character device can only be streamed
  // a regular file keeps the flag: reading one never waits either way
  if ( refusal == 0 && !S_ISREG(st.st_mode) )
  {
    int fl = fcntl(fd, F_GETFL);
    if ( fl == -1 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0 )
      refusal = errno;
  }
  if ( refusal == 0 && lock_file(fd, O_RDONLY, 8) != 0 )
    refusal = errno;
  if ( refusal != 0 )
  {
    close(fd);
    errno = refusal;
    set_error_code(1);
    return nullptr;
  }
  if ( regular_size != nullptr )
    *regular_size = S_ISREG(st.st_mode) ? int64_t(st.st_size) : -1;
  return wrap_fd(fd, "rb");
}

FILE *fopen_write(const char *path)
{
  if ( path == nullptr )
  {
    errno = EINVAL;
    set_error_code(1);
    return nullptr;
  }
  // O_EXCL refuses an existing name, a symbolic link (even a dangling one) included
  int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if ( fd < 0 )
  {
    set_error_code(1);
    return nullptr;
  }
  if ( apply_flock(fd, 2) != 0 )
  {
    int e = errno;
    close(fd);
    errno = e;
    set_error_code(1);
    return nullptr;
  }
  return wrap_fd(fd, "w+b");
}

bool write_unique_file(const char *name, const void *data, size_t size, char *used_name, size_t used_size)
{
  staged_output_t out;
  if ( !out.open(name, true) )
    return false;
  if ( size != 0 && fwrite(data, 1, size, out.fp) != size )
  {
    int e = errno != 0 ? errno : EIO;
    out.discard();
    errno = e;
    return fail_false();
  }
  return out.commit(used_name, used_size);
}

bool write_unique_file(const char *name, const void *data, size_t size)
{
  return write_unique_file(name, data, size, nullptr, 0);
}

bool make_safe_file_name(char *buf, size_t size, const char *name)
{
  if ( buf == nullptr || size == 0 )
    return false;
  copy_string(buf, name != nullptr ? name : "", size);
  for ( char *p = buf; *p != '\0'; p++ )
  {
    unsigned char c = static_cast<unsigned char>(*p);
    if ( c < 0x20 || c == 0x7F || is_sep(*p) )
      *p = '_';
  }
  return buf[0] != '\0' && strcmp(buf, ".") != 0 && strcmp(buf, "..") != 0;
}

namespace {

// "cannot write <what>: <reason>" on standard error (the reason from errno), and the run ends
// with a non-zero status.
void report_output_failure(const char *file_name, const char *what)
{
  set_error_code(1);
  // names come from inputs: shown escaped
  print_stderr("cannot write %s: %s\n", what != nullptr ? what : printable(file_name).c_str(), get_error_text());
  note_output_failure();
}

void report_member_failure(const char *file_name, const char *member)
{
  int e = errno;
  str_t what;
  if ( member == nullptr || strcmp(member, file_name) == 0 )
    str_sprintf(what, "member %s", printable(file_name).c_str());
  else
    str_sprintf(what, "member %s to %s", printable(member).c_str(), printable(file_name).c_str());
  errno = e;
  report_output_failure(file_name, str_cstr(what));
  array_free(what);
}

constexpr size_t hole_block = size_t(64) << 10;
constexpr size_t copy_piece = size_t(256) << 10;

bool all_zero(const uint8_t *p, size_t n)
{
  uint64_t any = 0;
  for ( size_t i = 0; i + 8 <= n; i += 8 )
  {
    uint64_t w;
    memcpy(&w, p + i, 8);
    any |= w;
  }
  for ( size_t i = n & ~size_t(7); i < n; i++ )
    any |= p[i];
  return any == 0;
}

struct input_piece_t {
  const input_file_t *f;
  uint64_t pos, size;
};

bool copy_input_piece(void *context, output_sink_t &sink)
{
  const input_piece_t &in = *static_cast<const input_piece_t *>(context);
  if ( in.size == 0 )
    return true;
  mem_block_t buf(static_cast<uint8_t *>(alloc_or_throw(copy_piece)));
  linput_seek(in.f->li, int64_t(in.pos), SEEK_SET);
  for ( uint64_t left = in.size; left != 0; )
  {
    size_t n = left < copy_piece ? size_t(left) : copy_piece;
    read_exact(*in.f, buf.get(), n);
    if ( !sink.put(buf.get(), n) )
      return false;
    left -= n;
  }
  return true;
}

} // namespace

bool write_output_file(const char *file_name, const void *data, size_t size, const char *what)
{
  if ( write_unique_file(file_name, data, size) )
    return true;
  report_output_failure(file_name, what);
  return false;
}

bool write_member_file(const char *file_name, const void *data, size_t size, const char *member)
{
  if ( write_unique_file(file_name, data, size) )
    return true;
  report_member_failure(file_name, member);
  return false;
}

bool output_sink_t::flush_hole()
{
  if ( hole == 0 || error != 0 )
    return error == 0;
  errno = 0;
  if ( hole > uint64_t(INT64_MAX) - written || fseeko(fp, off_t(hole), SEEK_CUR) != 0 )
  {
    error = errno != 0 ? errno : EFBIG;
    return false;
  }
  written += hole;
  hole = 0;
  return true;
}

bool output_sink_t::put(const void *data, size_t count)
{
  const uint8_t *p = static_cast<const uint8_t *>(data);
  while ( count != 0 && error == 0 )
  {
    // the pieces follow the blocks of the file, so that a hole is a whole block of it
    uint64_t at = written + hole;
    size_t room = hole_block - size_t(at % hole_block);
    size_t n = count < room ? count : room;
    if ( n == hole_block && all_zero(p, n) )
    {
      hole += n;
    }
    else
    {
      if ( !flush_hole() )
        break;
      errno = 0;
      if ( fwrite(p, 1, n, fp) != n )
      {
        error = errno != 0 ? errno : EIO;
        break;
      }
      written += n;
    }
    p += n;
    count -= n;
  }
  return error == 0;
}

bool output_sink_t::finish()
{
  if ( error == 0 && hole != 0 )
  {
    uint64_t end = written + hole;
    // the length comes from the size the file is given; nothing is written for the hole
    if ( !flush_hole() || fflush(fp) != 0 || ftruncate(fileno(fp), off_t(end)) != 0 )
      error = errno != 0 ? errno : EIO;
  }
  if ( error != 0 )
    errno = error;
  return error == 0;
}

bool write_member_stream(const char *file_name, const char *member, output_filler_t fill, void *context)
{
  staged_output_t out;
  bool ok = out.open(file_name, true);
  if ( ok )
  {
    output_sink_t sink(out.fp);
    bool filled = fill(context, sink);
    if ( !filled && !sink.failed() )
      return false; // the filler said why; the temporary goes with out
    ok = sink.finish() && out.commit();
  }
  if ( ok )
    return true;
  report_member_failure(file_name, member);
  return false;
}

bool write_member_from_input(const char *file_name, const char *member, const input_file_t &f, uint64_t pos,
                             uint64_t size)
{
  if ( size > bytes_left_at(f.li, pos) )
    fail_short_read(f); // before anything is made
  input_piece_t in = {&f, pos, size};
  return write_member_stream(file_name, member, copy_input_piece, &in);
}

namespace {

// The staged outputs whose temporary file is on disk. The list and the temporary names of its
// outputs change only while the cleanup signals are blocked, so that the handler always sees
// them whole.
staged_output_t *pending_outputs;

const int cleanup_signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXCPU, SIGXFSZ};

void cleanup_signal_set(sigset_t *set)
{
  sigemptyset(set);
  for ( int sig : cleanup_signals )
    sigaddset(set, sig);
}

// Blocks the cleanup signals for a scope.
struct signals_held_t {
  sigset_t old;
  signals_held_t()
  {
    sigset_t set;
    cleanup_signal_set(&set);
    sigprocmask(SIG_BLOCK, &set, &old);
  }
  ~signals_held_t() { sigprocmask(SIG_SETMASK, &old, nullptr); }
  signals_held_t(const signals_held_t &) = delete;
  signals_held_t &operator=(const signals_held_t &) = delete;
};

void remove_pending_outputs()
{
  for ( staged_output_t *p = pending_outputs; p != nullptr; p = p->next_pending )
    if ( p->temp[0] != '\0' )
      unlink(p->temp);
}

// Only async-signal-safe calls: the temporaries go, then the signal is delivered again with its
// default action, which ends the process the way the signal would have without this handler.
void on_cleanup_signal(int sig)
{
  int e = errno;
  remove_pending_outputs();
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  raise(sig); // pending until the handler returns: the signal is blocked while it runs
  errno = e;
}

// At the first staged output: the exit and the cleanup signals remove what is pending. A signal
// the process was started with ignored, or one that has a handler of its own (the daemon ignores
// SIGPIPE), keeps its disposition.
void hook_cleanup()
{
  static bool hooked = false;
  if ( hooked )
    return;
  hooked = true;
  atexit(remove_pending_outputs);
  struct sigaction sa = {};
  sa.sa_handler = on_cleanup_signal;
  cleanup_signal_set(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for ( int sig : cleanup_signals )
  {
    struct sigaction old;
    if ( sigaction(sig, nullptr, &old) == 0 && (old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler == SIG_DFL )
      sigaction(sig, &sa, nullptr);
  }
}

void unlink_pending(staged_output_t *out)
{
  for ( staged_output_t **p = &pending_outputs; *p != nullptr; p = &(*p)->next_pending )
  {
    if ( *p == out )
    {
      *p = out->next_pending;
      break;
    }
  }
  out->next_pending = nullptr;
}

// Characters of the unpredictable part of a temporary name.
void random_name_part(char *out, size_t count)
{
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  uint8_t bytes[32];
  if ( count > sizeof(bytes) )
    count = sizeof(bytes);
  if ( getrandom(bytes, count, GRND_NONBLOCK) != ssize_t(count) && !read_urandom(bytes, count) )
  {
    // no random source at all: the exclusive create still refuses a name made in advance
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t x = uint64_t(ts.tv_nsec) ^ (uint64_t(ts.tv_sec) << 20) ^ (uint64_t(getpid()) << 40);
    for ( size_t i = 0; i < count; i++ )
    {
      x = x * 6364136223846793005ull + 1442695040888963407ull;
      bytes[i] = uint8_t(x >> 56);
    }
  }
  for ( size_t i = 0; i < count; i++ )
    out[i] = alphabet[bytes[i] % (sizeof(alphabet) - 1)];
  out[count] = '\0';
}

// Gives the complete temporary file the name to, which must be free: the rename never replaces.
// A file system without the no-replace rename gets a hard link (which refuses a taken name too)
// and, where it has no links either, the name is first reserved by an exclusive create that the
// rename then replaces. The temporary is gone afterwards whatever the answer.
bool rename_no_replace(const char *from, const char *to)
{
  if ( renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0 )
    return true;
  if ( errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP )
    return false;
  if ( link(from, to) == 0 )
  {
    unlink(from);
    return true;
  }
  if ( errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS )
    return false;
  int fd = open(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if ( fd < 0 )
    return false;
  close(fd);
  if ( rename(from, to) == 0 )
    return true;
  int e = errno;
  unlink(to);
  errno = e;
  return false;
}

} // namespace

bool staged_output_t::open(const char *path, bool unique_name)
{
  discard();
  unique = unique_name;
  if ( path == nullptr || *path == '\0' )
  {
    errno = path == nullptr ? EINVAL : ENOENT;
    return fail_false();
  }
  // the name used must be known whole, so that what is made is removed and nothing else
  if ( strlen(path) + 24 > sizeof(final_name) )
  {
    errno = ENAMETOOLONG;
    return fail_false();
  }
  struct stat st;
  if ( !unique && lstat(path, &st) == 0 )
  {
    errno = EEXIST; // never replaced, a symbolic link included
    return fail_false();
  }
  hook_cleanup();
  // ".<name>.<random>" beside the output (in the directory the system sees: only '/' counts);
  // the name part is cut so that a long name still leaves room within the longest file name
  const char *slash = strrchr(path, '/');
  char dir[4096] = "";
  bool has_dir = slash != nullptr;
  if ( has_dir )
    copy_string(dir, path, size_t(slash - path) + 1 < sizeof(dir) ? size_t(slash - path) + 1 : sizeof(dir));
  char base[201];
  copy_string(base, has_dir ? slash + 1 : path, sizeof(base));
  char name[4096];
  int fd = -1;
  for ( int attempt = 0; attempt < 100 && fd < 0; attempt++ )
  {
    char part[13];
    random_name_part(part, 12);
    if ( has_dir )
      format_bounded(name, sizeof(name), "%s/.%s.%s", dir, base, part);
    else
      format_bounded(name, sizeof(name), ".%s.%s", base, part);
    signals_held_t held;
    fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if ( fd >= 0 )
    {
      copy_string(temp, name, sizeof(temp));
      next_pending = pending_outputs;
      pending_outputs = this;
    }
    else if ( errno != EEXIST )
    {
      break;
    }
  }
  if ( fd < 0 )
    return fail_false();
  copy_string(final_name, path, sizeof(final_name));
  // other processes that honour the advisory lock leave the file alone while it is made
  flock(fd, LOCK_EX | LOCK_NB);
  fp = wrap_fd(fd, "w+b");
  if ( fp == nullptr )
  {
    int e = errno;
    discard();
    errno = e;
    return fail_false();
  }
  return true;
}

bool staged_output_t::commit(char *used_name, size_t used_size)
{
  if ( fp == nullptr )
  {
    errno = EBADF;
    return fail_false();
  }
  bool ok = fflush(fp) == 0 && !ferror(fp);
  int e = errno != 0 ? errno : EIO;
  if ( fclose(fp) != 0 && ok )
  {
    ok = false;
    e = errno;
  }
  fp = nullptr;
  char used[sizeof(final_name) + 24];
  copy_string(used, final_name, sizeof(used));
  {
    signals_held_t held;
    if ( ok )
    {
      ok = rename_no_replace(temp, used);
      e = errno;
      if ( !ok && e == EEXIST && unique )
      {
        // Counting goes on until a free name turns up, however many outputs share one name (an
        // import library names thousands after their DLL); it resumes where the last search for
        // this name ended, so that n equal names cost n attempts and not n * n.
        static std::unordered_map<std::string, long> next_suffix;
        long &next = next_suffix[final_name];
        for ( ; !ok && e == EEXIST && next < LONG_MAX; next++ )
        {
          format_bounded(used, sizeof(used), "%s_%ld", final_name, next);
          ok = rename_no_replace(temp, used);
          e = errno;
        }
      }
    }
    if ( !ok )
      unlink(temp);
    temp[0] = '\0';
    unlink_pending(this);
  }
  if ( !ok )
  {
    errno = e;
    return fail_false();
  }
  if ( used_name != nullptr && used_size != 0 )
    copy_string(used_name, used, used_size);
  return true;
}

void staged_output_t::discard()
{
  if ( fp != nullptr )
    fclose(fp);
  fp = nullptr;
  if ( temp[0] == '\0' )
    return;
  signals_held_t held;
  if ( temp[0] != '\0' )
    unlink(temp);
  temp[0] = '\0';
  unlink_pending(this);
}

FILE *fopen_cloexec(const char *path, const char *mode)
{
  if ( path == nullptr || mode == nullptr || strlen(mode) > 19 )
  {
    errno = EINVAL;
    set_error_code(1);
    return nullptr;
  }
  char m[24];
  copy_string(m, mode, sizeof(m) - 1);
  append_string(m, "e", sizeof(m));
  if ( mode[0] == 'w' )
  {
    int flags = (strchr(mode, '+') != nullptr ? O_RDWR : O_WRONLY) | O_CREAT;
    // wait for an exclusive holder to finish before truncating
    int fd = open_locked(path, flags, 0666, 8);
    if ( fd < 0 )
      return nullptr;
    if ( truncate_fd(fd, 0) != 0 )
    {
      close(fd);
      return nullptr;
    }
    return wrap_fd(fd, m);
  }
  FILE *fp = fopen(path, m);
  if ( fp == nullptr )
  {
    set_error_code(1);
    return nullptr;
  }
  int flags = strpbrk(mode, "wa+") != nullptr ? O_RDWR : O_RDONLY;
  if ( lock_file(fileno(fp), flags, 8) != 0 )
  {
    int e = errno;
    fclose(fp);
    errno = e;
    set_error_code(1);
    return nullptr;
  }
  return fp;
}

size_t file_read(FILE *fp, void *buf, size_t count)
{
  if ( fp == nullptr )
  {
    errno = EBADF;
    set_error_code(1);
    return 0;
  }
  if ( count == 0 )
    return 0;
  size_t n = fread_unlocked(buf, 1, count, fp);
  if ( n < count )
    set_error_code(feof_unlocked(fp) ? 3 : 1);
  return n;
}

size_t file_write(FILE *fp, const void *data, size_t count)
{
  if ( fp == nullptr )
  {
    errno = EBADF;
    set_error_code(1);
    return size_t(-1);
  }
  if ( count == 0 )
    return 0;
  size_t n = fwrite(data, 1, count, fp);
  if ( n < count )
    set_error_code(n > 0 ? 2 : 1);
  return n;
}

int file_close(FILE *fp)
{
  if ( fp == nullptr )
  {
    errno = EBADF;
    return fail_code1(-1);
  }
  int r = fclose(fp);
  if ( r != 0 )
    set_error_code(1);
  return r;
}

int64_t file_size(FILE *fp)
{
  if ( fp == nullptr )
    return -1;
  if ( __fpending(fp) != 0 )
    fflush(fp);
  struct stat st;
  if ( fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode) )
    return st.st_size;
  off_t cur = ftello(fp);
  if ( cur < 0 || fseeko(fp, 0, SEEK_END) != 0 )
    return fail_code1(-1);
  off_t end = ftello(fp);
  fseeko(fp, cur, SEEK_SET);
  return end;
}

FILE *open_temp_file()
{
  // an anonymous file: created and unnamed in one step, nothing to race for
  int fd = open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if ( fd < 0 )
    fd = open(".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if ( fd >= 0 )
    return wrap_fd(fd, "w+b");
  FILE *fp = tmpfile(); // mkstemp and unlink: exclusive create, mode 0600
  if ( fp == nullptr )
    set_error_code(1);
  else
    fcntl(fileno(fp), F_SETFD, FD_CLOEXEC);
  return fp;
}

FILE *create_temp_file(char *buf, size_t size, const char *ext)
{
  for ( int attempt = 0; attempt < unique_name_tries; attempt++ )
  {
    if ( !make_temp_name(buf, size, ext) )
      break;
    int fd = open(buf, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if ( fd >= 0 )
      return wrap_fd(fd, "w+b");
    if ( errno != EEXIST )
      break;
  }
  set_error_code(1);
  return nullptr;
}

int remove_file(const char *path)
{
  int r = unlink(path);
  if ( r != 0 )
    set_error_code(1);
  return r;
}

int get_file_stat(const char *path, file_stat_t *out)
{
  struct stat st;
  if ( path == nullptr || stat(path, &st) != 0 )
    return fail_code1(-1);
  if ( out != nullptr )
  {
    auto t = [](const struct timespec &ts) { return (uint64_t(ts.tv_sec) << 32) | uint64_t(ts.tv_nsec / 1000); };
    out->dev = st.st_dev;
    out->ino = st.st_ino;
    out->mode = st.st_mode;
    out->nlink = uint32_t(st.st_nlink);
    out->uid = st.st_uid;
    out->gid = st.st_gid;
    out->rdev = st.st_rdev;
    out->size = st.st_size;
    out->blksize = st.st_blksize;
    out->blocks = st.st_blocks;
    out->atime = t(st.st_atim);
    out->mtime = t(st.st_mtim);
    out->ctime = t(st.st_ctim);
  }
  return 0;
}

bool file_exists(const char *path)
{
  struct stat st;
  return path != nullptr && stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

bool is_directory(const char *path)
{
  struct stat st;
  return path != nullptr && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

const char *get_program_dir(const char *subpath)
{
  {
    global_lock_t lock;
    if ( !program_dir_ready )
    {
      ssize_t n = readlink("/proc/self/exe", program_dir, sizeof(program_dir));
      if ( n <= 0 || size_t(n) >= sizeof(program_dir) )
        interr(1208);
      program_dir[n] = '\0';
      if ( !is_directory(program_dir) )
      {
        char dir[sizeof(program_dir)];
        get_dirname(dir, sizeof(dir), program_dir);
        copy_string(program_dir, dir, sizeof(program_dir));
      }
      program_dir_ready = true;
    }
  }
  if ( subpath == nullptr || *subpath == '\0' )
    return program_dir;
  char buf[8192];
  join_path(buf, sizeof(buf), program_dir, subpath, nullptr);
  str_sprintf(program_subpath, "%s", buf);
  return str_cstr(program_subpath);
}

char *join_path(char *buf, size_t size, const char *first, ...)
{
  if ( size > size_t(INT64_MAX) )
    interr(1225);
  if ( buf == nullptr || size == 0 )
    return buf;
  size_t n = 0;
  buf[0] = '\0';
  bool only_separators = false;
  va_list va;
  va_start(va, first);
  int index = 0;
  for ( const char *part = first; part != nullptr; part = va_arg(va, const char *), index++ )
  {
    if ( index > 0 )
    {
      while ( n > 0 && is_sep(buf[n - 1]) )
        n--;
      if ( n + 1 >= size )
        interr(518);
      buf[n++] = '/';
      while ( is_sep(*part) )
        part++;
    }
    else if ( *part != '\0' )
    {
      only_separators = true;
      for ( const char *q = part; *q != '\0'; q++ )
        only_separators = only_separators && is_sep(*q);
    }
    while ( *part != '\0' && n + 1 < size )
      buf[n++] = *part++;
  }
  va_end(va);
  buf[n] = '\0';
  if ( n == 0 && only_separators && size >= 2 )
    copy_string(buf, "/", size);
  return buf;
}

const char *get_basename(const char *path)
{
  if ( path == nullptr )
    return nullptr;
  const char *base = path;
  for ( const char *p = path; *p != '\0'; p++ )
    if ( is_sep(*p) )
      base = p + 1;
  return base;
}

bool get_dirname(char *dst, size_t size, const char *path)
{
  if ( path == nullptr || (dst != nullptr && size < 2) )
    return false;
  const char *last = nullptr;
  for ( const char *p = path; *p != '\0'; p++ )
    if ( is_sep(*p) )
      last = p;
  if ( last == nullptr )
  {
    if ( dst != nullptr )
      copy_string(dst, ".", size);
    return false;
  }
  if ( dst != nullptr )
  {
    size_t len = last == path ? 1 : size_t(last - path);
    if ( len > size - 1 )
      len = size - 1;
    memcpy(dst, path, len);
    dst[len] = '\0';
  }
  return true;
}

const char *get_file_ext(const char *path)
{
  const char *base = get_basename(path);
  if ( base == nullptr )
    return nullptr;
  const char *dot = strrchr(base, '.');
  return dot == nullptr ? nullptr : dot + 1;
}

char *set_file_ext(char *buf, size_t size, const char *path, const char *ext)
{
  if ( size > size_t(INT64_MAX) )
    interr(1225);
  if ( buf != path )
    copy_string(buf, path, size);
  char *base = const_cast<char *>(get_basename(buf));
  char *dot = strrchr(base, '.');
  if ( dot == base )
    dot = nullptr;
  if ( ext == nullptr )
    ext = "";
  while ( *ext == '.' )
    ext++;
  size_t at;
  if ( dot != nullptr )
  {
    at = size_t(dot - buf) + 1;
  }
  else
  {
    at = strlen(buf);
    if ( at + 1 >= size )
      interr(518);
    buf[at++] = '.';
  }
  size_t len = strlen(ext);
  if ( at + len >= size )
    interr(520);
  memcpy(buf + at, ext, len + 1);
  return buf;
}

bool is_absolute_path(const char *path) { return path != nullptr && is_sep(path[0]); }

char *get_cwd(char *buf, size_t size)
{
  if ( getcwd(buf, size) == nullptr )
    fatal_error("getcwd: %s", get_system_error_text());
  return buf;
}

char *make_absolute_path(char *dst, size_t size, const char *path)
{
  char resolved[PATH_MAX];
  if ( realpath(path, resolved) != nullptr )
    return copy_string(dst, resolved, size);
  if ( is_absolute_path(path) )
    return copy_string(dst, path, size);
  char cwd[PATH_MAX];
  get_cwd(cwd, sizeof(cwd));
  return join_path(dst, size, cwd, path, nullptr);
}

bool read_urandom(void *buf, size_t size)
{
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if ( fd < 0 )
    return false;
  ssize_t n = read(fd, buf, size);
  close(fd);
  return n >= 0 && size_t(n) == size;
}

bool make_temp_name(char *buf, size_t size, const char *ext)
{
  if ( buf == nullptr )
  {
    buf = temp_name_buffer;
    size = sizeof(temp_name_buffer);
  }
  if ( ext == nullptr || *ext == '\0' )
    ext = "tmp";
  char file[64];
  format_bounded(file, sizeof(file), "kag12345.%s", ext);
  join_path(buf, size, is_directory("/tmp") ? "/tmp" : ".", file, nullptr);
  size_t len = strlen(buf);
  size_t digits_at = len - strlen(file) + 3;
  if ( strlen(file) + 1 > size || digits_at + 5 > len )
    return false;
  for ( int attempt = 0; attempt < 200000; attempt++ )
  {
    uint32_t r;
    read_urandom(&r, sizeof(r));
    if ( !temp_counter_started )
    {
      temp_counter = uint32_t((uint64_t(time(nullptr)) * 1000 + uint64_t(rand() % 1000)) % 100000);
      temp_counter_started = true;
    }
    else
    {
      temp_counter++;
    }
    uint32_t number = temp_counter;
    if ( number > 0x1FFFF )
      number = (number & 0x1FFFF) ^ (number >> 17);
    char text[6];
    format_bounded(text, sizeof(text), "%05u", number);
    size_t tl = strlen(text);
    memcpy(buf + digits_at, text + tl - 5, 5);
    if ( !file_exists(buf) )
      return true;
  }
  return false;
}

const char *make_temp_name() { return make_temp_name(nullptr, 0) ? temp_name_buffer : nullptr; }

bool get_env_var(const char *name, str_t *out)
{
  global_lock_t lock;
  const char *v = name != nullptr ? getenv(name) : nullptr;
  if ( v == nullptr || *v == '\0' )
    return false;
  if ( out != nullptr )
    str_from_cstr(*out, v);
  return true;
}

void sleep_ms(uint32_t ms)
{
  struct timespec ts = {time_t(ms / 1000), long(ms % 1000) * 1000000L};
  while ( nanosleep(&ts, &ts) != 0 )
  {
    if ( errno != EINTR )
      interr(1256);
  }
}
