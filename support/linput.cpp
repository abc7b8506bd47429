// The table of input streams: local files held whole in memory (a small one read into a buffer, a
// larger one mapped) or read through stdio, reader objects with a block cache.
#include "linput.hpp"
#include "files.hpp"
#include "memory.hpp"
#include "messages.hpp"
#include "printable.hpp"
#include "text.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

struct linput_t {
  int kind = linput_free;
  FILE *fp = nullptr;                // kind 1
  linput_reader_t *reader = nullptr; // kind 4
  int64_t size = 0;                  // kind 4: taken at creation
  int64_t pos = 0;                   // kind 4
  uint8_t *present = nullptr;        // kind 4 with cache: one bit per block
  uint8_t *cache = nullptr;          // kind 4 with cache: the whole size
  uint32_t block_size = 0;           // kind 4: 0 = no cache
  bool fast = false;                 // kind 1 opened here read-only: position and size kept here
  int64_t file_size = 0;             // kind 1 with fast
  // kind 1 opened here from a regular file: the whole file in memory, so a read or a seek costs
  // no system call. A small file is read into one buffer; a larger one is mapped read-only
  // (mapped), its bytes coming in as they are touched; the stream stays open for the handle's life
  uint8_t *image = nullptr;
  bool mapped = false;
  std::string path; // kind 1 opened here: the name a fatal message gives
};

namespace {

linput_t slots[linput_slot_count];

// The stdio buffer of a local input: a seek outside it costs a system call whatever its
// size, so it is large enough to keep nearby reads inside one refill.
constexpr size_t local_buffer_size = 64 * 1024;

// Reads of an input opened read-only here are served straight from the stdio buffer when it
// holds the bytes (glibc's public FILE fields, as getc_unlocked uses them).
inline size_t buffered_bytes(FILE *fp) { return size_t(fp->_IO_read_end - fp->_IO_read_ptr); }

// A file that another process cuts short while it is mapped faults (SIGBUS) at the first touch of
// a page past its new end. The handler below puts zero pages in place of the rest of the mapping,
// so the touch goes on harmlessly, and notes where the file ended; the read that touched it, and
// every later read of that input, then ends with a fatal message naming the file. The ranges sit
// apart from the slots, in atomics, so the handler sees them whole.
constexpr int64_t not_cut = INT64_MAX;
struct mapping_range_t {
  std::atomic<uintptr_t> base{0};
  std::atomic<size_t> len{0}; // whole pages
  std::atomic<int64_t> cut_at{not_cut};
};
mapping_range_t mapping_ranges[linput_slot_count];
size_t page_size = 4096;
struct sigaction previous_sigbus;

size_t slot_index(const linput_t *li) { return size_t(li - slots); }

// Notes that a mapped file ends at off at most.
void note_cut(mapping_range_t &m, int64_t off)
{
  int64_t old = m.cut_at.load(std::memory_order_relaxed);
  while ( off < old && !m.cut_at.compare_exchange_weak(old, off, std::memory_order_release) )
  {}
}

void on_sigbus(int sig, siginfo_t *info, void *context)
{
  uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
  for ( mapping_range_t &m : mapping_ranges )
  {
    uintptr_t base = m.base.load(std::memory_order_acquire);
    size_t len = m.len.load(std::memory_order_acquire);
    if ( base == 0 || at < base || at - base >= len )
      continue;
    uintptr_t page = at & ~uintptr_t(page_size - 1);
    long r = syscall(SYS_mmap, page, base + len - page, PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_ANONYMOUS, -1, 0);
    if ( r == -1 )
      break;
    note_cut(m, int64_t(page - base));
    return;
  }
  // not a fault of ours: whoever handled it before does, or the default action
  if ( (previous_sigbus.sa_flags & SA_SIGINFO) != 0 && previous_sigbus.sa_sigaction != nullptr )
  {
    previous_sigbus.sa_sigaction(sig, info, context);
    return;
  }
  if ( previous_sigbus.sa_handler != SIG_DFL && previous_sigbus.sa_handler != SIG_IGN )
  {
    previous_sigbus.sa_handler(sig);
    return;
  }
  signal(SIGBUS, SIG_DFL); // the instruction faults again, now with the default action
}

bool install_sigbus_handler()
{
  static bool installed = false;
  global_lock_t lock;
  if ( installed )
    return true;
  long ps = sysconf(_SC_PAGESIZE);
  if ( ps > 0 )
    page_size = size_t(ps);
  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_sigaction = on_sigbus;
  sa.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  if ( sigaction(SIGBUS, &sa, &previous_sigbus) != 0 )
    return false;
  installed = true;
  return true;
}

// The fatal end of a read from an input whose file was cut short under it.
[[noreturn]] void fail_cut(linput_t *li)
{
  fatal_error("%s: the file was cut short while it was read", printable(li->path.c_str()).c_str());
}

// True once the file of a mapped input was found cut short.
inline bool was_cut(const linput_t *li)
{
  return li->mapped && mapping_ranges[slot_index(li)].cut_at.load(std::memory_order_acquire) != not_cut;
}

inline void check_cut(linput_t *li)
{
  if ( was_cut(li) )
    fail_cut(li);
}

// Reads at least this long from a mapped file are read with pread straight into the caller's
// buffer: a bulk copy then leaves no mapped pages behind it in the process's memory.
constexpr size_t direct_read_size = 64 * 1024;

// pread until count bytes or the end of the file; answers how many came.
size_t pread_full(int fd, void *buf, size_t count, int64_t pos)
{
  size_t got = 0;
  while ( got < count )
  {
    ssize_t n = pread(fd, static_cast<uint8_t *>(buf) + got, count - got, off_t(pos + int64_t(got)));
    if ( n < 0 && errno == EINTR )
      continue;
    if ( n <= 0 )
      break;
    got += size_t(n);
  }
  return got;
}

// The bytes of a memory-served input at pos and how many follow; nullptr at the end.
const uint8_t *image_bytes(linput_t *li, int64_t pos, size_t *avail)
{
  if ( pos < 0 || pos >= li->file_size )
    return nullptr;
  *avail = size_t(li->file_size - pos);
  return li->image + pos;
}

// Reads past the end answer the bytes that are there, then 0, and set the end-of-file code as a
// short fread does.
ssize_t image_read(linput_t *li, void *buf, size_t count)
{
  if ( count == 0 )
    return 0;
  check_cut(li);
  size_t avail;
  const uint8_t *from = image_bytes(li, li->pos, &avail);
  size_t n = from == nullptr ? 0 : avail < count ? avail : count;
  if ( n >= direct_read_size && li->mapped )
  {
    size_t got = pread_full(fileno(li->fp), buf, n, li->pos);
    if ( got != n )
    {
      note_cut(mapping_ranges[slot_index(li)], li->pos + int64_t(got));
      fail_cut(li);
    }
  }
  else if ( n > 0 )
  {
    memcpy(buf, from, n);
    check_cut(li);
  }
  li->pos += int64_t(n);
  if ( n < count )
    set_error_code(3);
  return ssize_t(n);
}

ssize_t local_read(linput_t *li, void *buf, size_t count)
{
  if ( li->image != nullptr )
    return image_read(li, buf, count);
  FILE *fp = li->fp;
  if ( li->fast && count <= buffered_bytes(fp) )
  {
    memcpy(buf, fp->_IO_read_ptr, count);
    fp->_IO_read_ptr += count;
    li->pos += int64_t(count);
    return ssize_t(count);
  }
  size_t n = file_read(fp, buf, count);
  li->pos += int64_t(n);
  return ssize_t(n);
}

int64_t local_seek(linput_t *li, int64_t off, int whence)
{
  FILE *fp = li->fp;
  if ( whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END )
    return -1;
  if ( !li->fast )
  {
    if ( fseeko(fp, off, whence) != 0 )
      return -1;
    return ftello(fp);
  }
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? li->pos : li->file_size;
  int64_t target;
  if ( __builtin_add_overflow(base, off, &target) || target < 0 )
    return -1;
  if ( li->image != nullptr )
  {
    li->pos = target;
    return target;
  }
  // a target inside the buffered stretch only moves the read pointer
  int64_t buf_start = li->pos - int64_t(fp->_IO_read_ptr - fp->_IO_read_base);
  int64_t buf_end = li->pos + int64_t(buffered_bytes(fp));
  if ( fp->_IO_read_base != nullptr && target >= buf_start && target <= buf_end )
  {
    fp->_IO_read_ptr = fp->_IO_read_base + (target - buf_start);
    li->pos = target;
    clearerr_unlocked(fp);
    return target;
  }
  if ( fseeko(fp, target, SEEK_SET) != 0 )
    return -1;
  li->pos = target;
  return target;
}

linput_t *take_slot(int kind)
{
  global_lock_t lock;
  for ( linput_t &s : slots )
  {
    if ( s.kind == linput_free )
    {
      s = linput_t();
      s.kind = kind;
      return &s;
    }
  }
  return nullptr;
}

// Files up to this size are read into one buffer; larger ones are mapped.
constexpr int64_t small_image_size = 256 * 1024;

// Takes the whole of a regular file opened read-only into memory. Anything else (a pipe, a
// device, an empty file, a failed allocation or mapping) stays on the stdio path. The size is the
// one fopen_input found when it opened the file (-1: not a regular file).
void load_image(linput_t *li, int64_t regular_size)
{
  int fd = fileno(li->fp);
  if ( fd < 0 || regular_size <= 0 || uint64_t(regular_size) > uint64_t(SIZE_MAX) )
    return;
  size_t size = size_t(regular_size);
  if ( regular_size <= small_image_size )
  {
    uint8_t *buf = static_cast<uint8_t *>(try_malloc(size));
    if ( buf == nullptr )
      return;
    if ( pread_full(fd, buf, size, 0) != size )
    {
      mem_free(buf);
      return;
    }
    li->image = buf;
  }
  else
  {
    if ( !install_sigbus_handler() )
      return;
    void *map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if ( map == MAP_FAILED )
      return;
    mapping_range_t &range = mapping_ranges[slot_index(li)];
    range.cut_at.store(not_cut, std::memory_order_relaxed);
    range.len.store((size + page_size - 1) & ~(page_size - 1), std::memory_order_relaxed);
    range.base.store(reinterpret_cast<uintptr_t>(map), std::memory_order_release);
    li->image = static_cast<uint8_t *>(map);
    li->mapped = true;
  }
  li->file_size = regular_size;
}

void free_image(linput_t *li)
{
  if ( li->image == nullptr )
    return;
  if ( li->mapped )
  {
    mapping_range_t &range = mapping_ranges[slot_index(li)];
    range.base.store(0, std::memory_order_release);
    munmap(li->image, range.len.load(std::memory_order_relaxed));
    range.len.store(0, std::memory_order_relaxed);
    range.cut_at.store(not_cut, std::memory_order_relaxed);
  }
  else
  {
    mem_free(li->image);
  }
  li->image = nullptr;
  li->mapped = false;
}

void free_slot(linput_t *li)
{
  global_lock_t lock;
  *li = linput_t();
}

void setup_block_cache(linput_t *li)
{
  li->pos = 0;
  li->size = li->reader->size;
  li->block_size = li->reader->block_size;
  if ( li->block_size == 0 )
    return;
  uint64_t blocks = (uint64_t(li->size) + li->block_size - 1) / li->block_size;
  if ( li->size == 0 )
  {
    li->block_size = 0;
    return;
  }
  li->cache = static_cast<uint8_t *>(try_malloc(size_t(li->size)));
  li->present = static_cast<uint8_t *>(try_calloc(size_t((blocks + 7) / 8), 1));
  if ( li->cache == nullptr || li->present == nullptr )
  {
    mem_free(li->cache);
    mem_free(li->present);
    li->cache = nullptr;
    li->present = nullptr;
    li->block_size = 0;
  }
}

bool block_present(const linput_t *li, uint64_t b) { return (li->present[b >> 3] >> (b & 7)) & 1; }
void mark_present(linput_t *li, uint64_t b) { li->present[b >> 3] |= uint8_t(1u << (b & 7)); }

ssize_t reader_linput_read(linput_t *li, void *buf, size_t count)
{
  int64_t p = li->pos;
  int64_t end;
  if ( p < 0 || count > size_t(INT64_MAX) || __builtin_add_overflow(p, int64_t(count), &end) )
    return 0;
  if ( li->block_size == 0 )
  {
    ssize_t n = li->reader->read(p, buf, count);
    if ( n < 0 )
      return n;
    li->pos += n;
    return n;
  }
  if ( p >= li->size )
    return 0;
  if ( end > li->size )
  {
    end = li->size;
    count = size_t(end - p);
  }
  if ( count == 0 )
    return 0;
  uint64_t bs = li->block_size;
  uint64_t first = uint64_t(p) / bs;
  uint64_t last = (uint64_t(end) + bs - 1) / bs; // one past the last block asked
  for ( uint64_t b = first; b < last; )
  {
    if ( block_present(li, b) )
    {
      b++;
      continue;
    }
    uint64_t run_end = b + 1;
    while ( run_end < last && !block_present(li, run_end) )
      run_end++;
    uint64_t from = b * bs;
    uint64_t to = run_end * bs;
    if ( to > uint64_t(li->size) )
      to = uint64_t(li->size);
    size_t want = size_t(to - from);
    ssize_t got = li->reader->read(int64_t(from), li->cache + from, want);
    if ( got < 0 || size_t(got) < want )
      return -1;
    for ( uint64_t m = b; m < run_end; m++ )
      mark_present(li, m);
    b = run_end;
  }
  memcpy(buf, li->cache + p, count);
  li->pos += int64_t(count);
  return ssize_t(count);
}

} // namespace

ssize_t memory_reader_t::read(int64_t pos, void *buf, size_t count)
{
  if ( pos < 0 || pos >= size )
    return 0;
  size_t avail = size_t(size - pos);
  size_t n = count < avail ? count : avail;
  memcpy(buf, data + pos, n);
  return ssize_t(n);
}

linput_t *linput_open(const char *path, int remote)
{
  if ( remote != 0 || path == nullptr )
    return nullptr;
  linput_t *li = take_slot(linput_local);
  if ( li == nullptr )
    return nullptr;
  int64_t regular_size = -1;
  FILE *fp = fopen_input(path, &regular_size);
  if ( fp == nullptr )
  {
    free_slot(li);
    set_error_code(1);
    return nullptr;
  }
  li->fp = fp;
  li->fast = true;
  li->pos = 0;
  li->path = path;
  load_image(li, regular_size);
  if ( li->image == nullptr )
  {
    setvbuf(fp, nullptr, _IOFBF, local_buffer_size);
    li->file_size = file_size(fp); // an input does not change while it is read
  }
  return li;
}

linput_t *linput_from_file(FILE *fp)
{
  if ( fp == nullptr )
    return nullptr;
  linput_t *li = take_slot(linput_local);
  if ( li == nullptr )
    return nullptr;
  li->fp = fp;
  // a seek to the current position ends any writing and starts the stream afresh for reading;
  // from here on it is only read, so its size and position can be kept here
  int64_t cur = ftello(fp);
  if ( cur >= 0 && fseeko(fp, cur, SEEK_SET) == 0 )
  {
    li->fast = true;
    li->pos = cur;
    li->file_size = file_size(fp);
  }
  return li;
}

linput_t *linput_from_reader(linput_reader_t *reader)
{
  if ( reader == nullptr )
    return nullptr;
  if ( reader->size < 0 || int32_t(reader->block_size) < 0 )
  {
    delete reader;
    return nullptr;
  }
  linput_t *li = take_slot(linput_reader);
  if ( li == nullptr )
  {
    delete reader;
    return nullptr;
  }
  li->reader = reader;
  setup_block_cache(li);
  return li;
}

linput_t *linput_from_memory(const void *data, size_t size)
{
  return linput_from_reader(new memory_reader_t(data, int64_t(size)));
}

void linput_close(linput_t *li)
{
  if ( li == nullptr || li->kind == linput_free )
    return;
  if ( li->kind == linput_local )
  {
    free_image(li);
    file_close(li->fp);
  }
  else
  {
    delete li->reader;
    mem_free(li->cache);
    mem_free(li->present);
  }
  free_slot(li);
}

void linput_release(linput_t *li)
{
  if ( li == nullptr )
    return;
  if ( li->kind == linput_reader )
  {
    mem_free(li->cache);
    mem_free(li->present);
  }
  else if ( li->kind == linput_local )
  {
    free_image(li);
  }
  free_slot(li);
}

int linput_get_kind(const linput_t *li) { return li == nullptr ? linput_free : li->kind; }

int linput_open_count()
{
  global_lock_t lock;
  int n = 0;
  for ( const linput_t &s : slots )
    n += s.kind != linput_free;
  return n;
}

void linput_close_all()
{
  for ( linput_t &s : slots )
    linput_close(&s);
}

ssize_t linput_read(linput_t *li, void *buf, size_t count)
{
  if ( li == nullptr )
    return -1;
  if ( count > size_t(INT64_MAX) )
    interr(1225);
  switch ( li->kind )
  {
    case linput_local:
      return local_read(li, buf, count);
    case linput_reader:
      return reader_linput_read(li, buf, count);
    default:
      return -1;
  }
}

void linput_read_exact(linput_t *li, void *buf, size_t count)
{
  if ( li == nullptr || (li->kind != linput_local && li->kind != linput_reader) )
    fatal_error("no support for remote linput in standalone utilities");
  ssize_t n = linput_read(li, buf, count);
  if ( n < 0 || size_t(n) != count )
  {
    // the read started where it stopped less the bytes it got
    int64_t end = linput_tell(li);
    fatal_short_read(nullptr, end < 0 ? -1 : end - (n > 0 ? n : 0), count, "");
  }
}

int64_t linput_seek(linput_t *li, int64_t off, int whence)
{
  if ( li == nullptr )
    return -1;
  if ( li->kind == linput_local )
    return local_seek(li, off, whence);
  if ( li->kind != linput_reader )
    return -1;
  int64_t base;
  switch ( whence )
  {
    case SEEK_SET:
      base = 0;
      break;
    case SEEK_CUR:
      base = li->pos;
      break;
    case SEEK_END:
      base = li->size;
      break;
    default:
      return li->pos;
  }
  int64_t np;
  if ( __builtin_add_overflow(base, off, &np) )
    return -1;
  li->pos = np;
  return np;
}

const uint8_t *linput_peek(linput_t *li, int64_t pos, size_t *avail)
{
  if ( li == nullptr || li->kind != linput_local || li->image == nullptr || pos < 0 || pos >= li->file_size )
    return nullptr;
  check_cut(li);
  *avail = size_t(li->file_size - pos);
  return li->image + pos;
}

int64_t linput_tell(linput_t *li)
{
  if ( li == nullptr )
    return -1;
  if ( li->kind == linput_local )
    return li->fast ? li->pos : ftello(li->fp);
  if ( li->kind == linput_reader )
    return li->pos;
  return -1;
}

int64_t linput_size(linput_t *li)
{
  if ( li == nullptr )
    return -1;
  if ( li->kind == linput_local )
    return li->fast ? li->file_size : file_size(li->fp);
  if ( li->kind == linput_reader )
    return li->size;
  return -1;
}

int linput_getc(linput_t *li)
{
  if ( li != nullptr && li->kind == linput_local && li->image != nullptr )
  {
    size_t avail;
    const uint8_t *at = image_bytes(li, li->pos, &avail);
    if ( at == nullptr )
    {
      set_error_code(3);
      return -1;
    }
    int c = *at;
    check_cut(li);
    li->pos++;
    return c;
  }
  if ( li != nullptr && li->kind == linput_local )
  {
    int c = getc_unlocked(li->fp);
    if ( c == EOF )
    {
      set_error_code(feof_unlocked(li->fp) ? 3 : 1);
      return -1;
    }
    li->pos++;
    return c;
  }
  uint8_t c;
  return linput_read(li, &c, 1) == 1 ? c : -1;
}

namespace {
// What file_gets does to a line fgets stored.
char *finish_line(char *buf)
{
  if ( uint8_t(buf[0]) == 0x1A )
    return nullptr;
  size_t len = strlen(buf);
  if ( len >= 2 && buf[len - 2] == '\r' && buf[len - 1] == '\n' )
  {
    buf[len - 2] = '\n';
    buf[len - 1] = '\0';
  }
  return buf;
}

// fgets over a whole-file image: up to n - 1 bytes, the line feed included; none at the end.
char *image_gets(char *buf, int n, linput_t *li)
{
  if ( n == 1 )
  {
    buf[0] = '\0';
    return buf;
  }
  size_t limit = size_t(n - 1), len = 0;
  while ( len < limit )
  {
    size_t avail;
    const uint8_t *from = image_bytes(li, li->pos, &avail);
    if ( from == nullptr )
      break;
    size_t want = avail < limit - len ? avail : limit - len;
    const void *nl = memchr(from, '\n', want);
    size_t take = nl != nullptr ? size_t(static_cast<const uint8_t *>(nl) - from) + 1 : want;
    memcpy(buf + len, from, take);
    len += take;
    li->pos += int64_t(take);
    if ( nl != nullptr )
      break;
  }
  if ( len == 0 )
    return nullptr;
  buf[len] = '\0';
  return buf;
}
} // namespace

char *file_gets(char *buf, size_t size, FILE *fp)
{
  if ( size > size_t(INT64_MAX) )
    interr(1225);
  if ( buf == nullptr || fp == nullptr || size == 0 )
    return nullptr;
  int n = size > size_t(INT32_MAX) ? INT32_MAX : int(size);
  if ( fgets(buf, n, fp) == nullptr )
    return nullptr;
  return finish_line(buf);
}

char *linput_gets(char *buf, size_t size, linput_t *li)
{
  if ( size > size_t(INT64_MAX) )
    interr(1225);
  if ( li == nullptr || buf == nullptr )
    return nullptr;
  if ( li->kind == linput_local && li->image != nullptr )
  {
    if ( size == 0 )
      return nullptr;
    int n = size > size_t(INT32_MAX) ? INT32_MAX : int(size);
    char *r = image_gets(buf, n, li);
    check_cut(li);
    return r == nullptr ? nullptr : finish_line(r);
  }
  if ( li->kind == linput_local )
  {
    char *r = file_gets(buf, size, li->fp);
    if ( li->fast )
      li->pos = ftello(li->fp);
    return r;
  }
  if ( size == 0 )
    return nullptr;
  size_t n = 0;
  bool any = false;
  while ( n + 1 < size )
  {
    int c = linput_getc(li);
    if ( c < 0 )
      break;
    any = true;
    if ( c == '\n' )
    {
      if ( n > 0 && buf[n - 1] == '\r' )
        n--;
      buf[n++] = '\n';
      break;
    }
    buf[n++] = char(c);
  }
  if ( !any )
    return nullptr;
  buf[n] = '\0';
  return buf;
}

char *read_stdin_line(char *buf, size_t size) { return file_gets(buf, size, stdin); }

bool read_stdin_line(std::string &line)
{
  static char *buf = nullptr;
  static size_t capacity = 0;
  ssize_t n = getline(&buf, &capacity, stdin);
  if ( n <= 0 || uint8_t(buf[0]) == 0x1A )
    return false;
  size_t len = size_t(n);
  if ( len >= 2 && buf[len - 2] == '\r' && buf[len - 1] == '\n' )
  {
    buf[len - 2] = '\n';
    len--;
  }
  line.assign(buf, len);
  // one long line does not keep its buffer for the rest of the run
  if ( capacity > (size_t(1) << 16) )
  {
    free(buf);
    buf = nullptr;
    capacity = 0;
  }
  return true;
}

int linput_read_endian(linput_t *li, void *buf, size_t size, bool swap)
{
  ssize_t n = linput_read(li, buf, size);
  if ( n < 0 || size_t(n) != size )
    return -1;
  if ( swap )
    reverse_bytes(buf, size);
  return 0;
}

char *linput_read_cstr(linput_t *li, int64_t offset, char *buf, ssize_t size)
{
  if ( size <= 0 || buf == nullptr )
    return buf;
  int64_t saved = -1;
  if ( offset != -1 )
  {
    saved = linput_tell(li);
    linput_seek(li, offset, SEEK_SET);
  }
  ssize_t n = 0;
  while ( n + 1 < size )
  {
    int c = linput_getc(li);
    if ( c <= 0 )
      break;
    buf[n++] = char(c);
  }
  buf[n] = '\0';
  if ( offset != -1 )
    linput_seek(li, saved, SEEK_SET);
  return buf;
}

bool fit_count_to_file(linput_t *li, uint32_t *count, size_t elsize, int64_t start, int64_t end)
{
  if ( start == -1 )
    start = linput_tell(li);
  if ( end == -1 )
    end = linput_size(li);
  int64_t room;
  if ( start < 0 || __builtin_sub_overflow(end, start, &room) || room < 0 )
  {
    *count = 0;
    return false;
  }
  if ( elsize == 0 )
    return true;
  uint64_t total;
  if ( __builtin_mul_overflow(uint64_t(*count), uint64_t(elsize), &total) || total > uint64_t(room) )
  {
    *count = uint32_t(uint64_t(room) / elsize);
    return false;
  }
  return true;
}

bool check_count(linput_t *li, uint32_t *count, size_t elsize, const char *what, int64_t start, int64_t end)
{
  uint32_t old = *count;
  if ( fit_count_to_file(li, count, elsize, start, end) )
    return true;
  show_warning("AUTOHIDE SESSION\nHIDECANCEL\n%s %llu is incorrect, maximum possible value is %llu%s", what,
               (unsigned long long)old, (unsigned long long)*count, "");
  return false;
}
