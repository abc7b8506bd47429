// Input streams: local files and random-access byte sources, 64 slots at most.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/types.h>

struct linput_reader_t {
  int64_t size = 0;
  uint32_t block_size = 0; // 0: the stream caches nothing
  virtual ssize_t read(int64_t pos, void *buf, size_t count) = 0;
  virtual ~linput_reader_t() = default;
};

struct memory_reader_t : linput_reader_t {
  const uint8_t *data;
  memory_reader_t(const void *d, int64_t sz) : data(static_cast<const uint8_t *>(d)) { size = sz; }
  ssize_t read(int64_t pos, void *buf, size_t count) override;
};

enum linput_kind_t { linput_free = 0, linput_local = 1, linput_remote = 2, linput_reader = 4 };
constexpr int linput_slot_count = 64;

struct linput_t;

// Every open answers nullptr when all 64 slots are taken.
// A regular file is held whole in memory (see linput_peek); a pipe, a socket or a character device
// is refused; a block device, an empty or unmappable file is read through stdio. A file cut short
// by another process while it is read ends the next read with a fatal message naming it.
linput_t *linput_open(const char *path, int remote);
linput_t *linput_from_file(FILE *fp);                  // takes the stream over; only read from then on
linput_t *linput_from_reader(linput_reader_t *reader); // takes the reader over
linput_t *linput_from_memory(const void *data, size_t size);
// Inflates a zlib stream read sequentially from src's current position. owner_mode:
// 0 close src with the new stream, 1 release its slot only, 2 leave it alone.
linput_t *linput_from_zlib(linput_t *src, int64_t compressed_size, int owner_mode);
void linput_close(linput_t *li);
void linput_release(linput_t *li);
int linput_get_kind(const linput_t *li);
int linput_open_count(); // slots in use
void linput_close_all(); // closes every open slot (test and fuzz harnesses)
// Closes its stream when the scope ends, also when a loader failure unwinds through it.
struct linput_closer_t {
  void operator()(linput_t *li) const { linput_close(li); }
};
using linput_owner_t = std::unique_ptr<linput_t, linput_closer_t>;

ssize_t linput_read(linput_t *li, void *buf, size_t count);
void linput_read_exact(linput_t *li, void *buf, size_t count);
int64_t linput_seek(linput_t *li, int64_t off, int whence);
int64_t linput_tell(linput_t *li);
int64_t linput_size(linput_t *li);
int linput_getc(linput_t *li);
char *linput_gets(char *buf, size_t size, linput_t *li);
char *read_stdin_line(char *buf, size_t size);
// A whole line of standard input however long, its line feed included (a final "\r\n" counts
// as "\n"); false at the end of the input or at a line that begins with the byte 0x1A.
bool read_stdin_line(std::string &line);
char *file_gets(char *buf, size_t size, FILE *fp);
int linput_read_endian(linput_t *li, void *buf, size_t size, bool swap);
char *linput_read_cstr(linput_t *li, int64_t offset, char *buf, ssize_t size);
// The bytes from pos to the end of an input held whole in memory, without a copy and without
// moving the position; nullptr (and nothing else changes) for any other input or a position
// outside it. A regular file opened by linput_open is held so (a small one in a buffer, a larger
// one mapped read-only); stdio streams, readers, memory and zlib inputs are not. The bytes stay
// valid, unchanged, until the input is closed or released, and *avail of them may be read
// directly. Should another process cut the file short meanwhile, the bytes past its new end read
// as zeros (never a fault), and the next read of the input through linput_t ends with a fatal
// message naming the file: a caller that must not act on such bytes reads through linput_t once
// after using them (or checks again with linput_peek, which ends the same way).
const uint8_t *linput_peek(linput_t *li, int64_t pos, size_t *avail);
uint32_t linput_crc32(linput_t *li);

// Remembers a stream's position and seeks back to it at scope end, so a helper that reads
// elsewhere leaves its caller's position as it found it.
struct linput_pos_saver_t {
  linput_t *li;
  int64_t pos;
  explicit linput_pos_saver_t(linput_t *l) : li(l), pos(linput_tell(l)) {}
  ~linput_pos_saver_t() { linput_seek(li, pos, SEEK_SET); }
  linput_pos_saver_t(const linput_pos_saver_t &) = delete;
  linput_pos_saver_t &operator=(const linput_pos_saver_t &) = delete;
};

// Clamps count so that count * elsize fits between start (-1: the current position) and
// end (-1: the stream size); answers false when it had to.
bool fit_count_to_file(linput_t *li, uint32_t *count, size_t elsize, int64_t start = -1, int64_t end = -1);
// fit_count_to_file, and a warning naming what when the count had to be clamped.
bool check_count(linput_t *li, uint32_t *count, size_t elsize, const char *what, int64_t start = -1, int64_t end = -1);
