// Stream slots, positioning past the end, the line rules, the block cache and the count checks.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "support/support.hpp"
#include "support_capture.hpp"

namespace {

// A file in /tmp holding the given bytes, removed at scope end.
struct temp_file_t {
  char path[64];
  // mkstemp fills in the X characters in place, so the path must be a writable array. The file is
  // written and closed before the constructor returns, and tests then open it by name. The checks
  // are EXPECT because ASSERT returns from its function, which a constructor does not permit.
  explicit temp_file_t(const std::string &bytes)
  {
    strcpy(path, "/tmp/zup-linput-XXXXXX");
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fd);
  }
  ~temp_file_t() { unlink(path); }
};

// Counts the fetches a cached stream makes.
struct counting_reader_t : linput_reader_t {
  std::string data;
  // The list belongs to the test and is only appended to here, so it must outlive the stream. The
  // test can still read it after the reader has been handed over.
  std::vector<std::pair<int64_t, size_t>> *fetches;
  counting_reader_t(const std::string &d, uint32_t bs, std::vector<std::pair<int64_t, size_t>> *f) : data(d), fetches(f)
  {
    size = int64_t(d.size());
    block_size = bs;
  }
  ssize_t read(int64_t pos, void *buf, size_t count) override
  {
    // The request is recorded before the end check, with the count asked for rather than the count
    // delivered, so the test sees exactly what the cache wanted.
    fetches->push_back({pos, count});
    if ( pos >= size )
      return 0;
    // The difference is positive here because positions at or past the end have already answered
    // 0; the cast to an unsigned size relies on that.
    size_t n = std::min(count, size_t(size - pos));
    memcpy(buf, data.data() + pos, n);
    return ssize_t(n);
  }
};

// Each read fails, and size and block size are taken as given, even impossible ones. The same type
// thus serves to test both read errors and the rejection of bad readers.
struct failing_reader_t : linput_reader_t {
  explicit failing_reader_t(int64_t sz, uint32_t bs = 0)
  {
    size = sz;
    block_size = bs;
  }
  ssize_t read(int64_t, void *, size_t) override { return -1; }
};

} // namespace

TEST(support_linput, sixty_four_slots)
{
  // Slots may already be in use when the test starts, so it fills only the remaining ones and
  // later compares with this number instead of zero.
  int before = linput_open_count();
  std::vector<linput_t *> open;
  const char byte = 'x';
  for ( int i = before; i < linput_slot_count; i++ )
  {
    linput_t *li = linput_from_memory(&byte, 1);
    ASSERT_NE(li, nullptr) << i;
    open.push_back(li);
  }
  // A full table makes an open answer null rather than end the program, for memory and for files
  // alike.
  EXPECT_EQ(linput_from_memory(&byte, 1), nullptr);
  EXPECT_EQ(linput_open("/etc/passwd", 0), nullptr);
  // A closed stream gives its slot back at once: the very next open must succeed.
  linput_close(open.back());
  open.pop_back();
  linput_t *again = linput_from_memory(&byte, 1);
  EXPECT_NE(again, nullptr);
  open.push_back(again);
  for ( linput_t *li : open )
    linput_close(li);
  EXPECT_EQ(linput_open_count(), before);
  // Closing a null stream is accepted and does nothing the test can notice.
  linput_close(nullptr);
}

TEST(support_linput, opening_files)
{
  // The error code is shared state that outlasts a call, so it is reset before the first check and
  // again at the end for the tests that follow.
  set_error_code(0);
  EXPECT_EQ(linput_open("/nonexistent/file", 0), nullptr);
  EXPECT_EQ(get_error_code(), 1);
  temp_file_t t("abc");
  // The file exists and opens with 0 as the second argument, so the null answer here comes from
  // the nonzero argument alone.
  EXPECT_EQ(linput_open(t.path, 1), nullptr);
  linput_t *li = linput_open(t.path, 0);
  ASSERT_NE(li, nullptr);
  EXPECT_EQ(linput_get_kind(li), linput_local);
  EXPECT_EQ(linput_size(li), 3);
  char buf[8];
  // Asking for more than is left is not a failure: the read answers the 3 bytes it got and reports
  // the shortage through the error code.
  EXPECT_EQ(linput_read(li, buf, 8), 3);
  EXPECT_EQ(get_error_code(), 3);
  linput_close(li);
  // Null is tolerated throughout: wrapping a null file gives no stream, and read, size and seek on
  // no stream answer -1.
  EXPECT_EQ(linput_from_file(nullptr), nullptr);
  EXPECT_EQ(linput_read(nullptr, buf, 1), -1);
  EXPECT_EQ(linput_size(nullptr), -1);
  EXPECT_EQ(linput_seek(nullptr, 0, SEEK_SET), -1);
  set_error_code(0);
}

TEST(support_linput, seeks_and_reads_past_the_end)
{
  temp_file_t t("0123456789");
  const char mem[] = "0123456789";
  // One stream is held in memory and one is a local file with the same bytes; the loop demands
  // identical answers from both.
  linput_t *streams[] = {linput_from_memory(mem, 10), linput_open(t.path, 0)};
  for ( linput_t *li : streams )
  {
    ASSERT_NE(li, nullptr);
    char buf[16];
    // Seeking past the end succeeds and the position really becomes 20; only the reads from there
    // come back empty.
    EXPECT_EQ(linput_seek(li, 20, SEEK_SET), 20);
    EXPECT_EQ(linput_read(li, buf, 4), 0);
    EXPECT_EQ(linput_getc(li), -1);
    EXPECT_EQ(linput_seek(li, -3, SEEK_END), 7);
    EXPECT_EQ(linput_read(li, buf, 16), 3);
    EXPECT_EQ(memcmp(buf, "789", 3), 0);
    EXPECT_EQ(linput_seek(li, 2, SEEK_SET), 2);
    EXPECT_EQ(linput_seek(li, 3, SEEK_CUR), 5);
    EXPECT_EQ(linput_tell(li), 5);
    EXPECT_EQ(linput_getc(li), '5');
    uint8_t be[4];
    // The answer is 0 for success, not a byte count. The position is 6 after the getc, so the
    // bytes are "6789", and the true flag stores them reversed.
    EXPECT_EQ(linput_read_endian(li, be, 4, true), 0);
    EXPECT_EQ(memcmp(be, "9876", 4), 0);
    // All ten bytes are consumed by now, so four more cannot be had and the call answers -1.
    EXPECT_EQ(linput_read_endian(li, be, 4, false), -1);
    linput_close(li);
  }
  linput_t *li = linput_from_memory(mem, 10);
  EXPECT_EQ(linput_seek(li, 10, SEEK_END), 20);
  // A memory stream accepts even a negative position: 20 - 30 gives -10, and a read there answers
  // 0. A local file refuses such a seek instead.
  EXPECT_EQ(linput_seek(li, -30, SEEK_CUR), -10);
  char c;
  EXPECT_EQ(linput_read(li, &c, 1), 0);
  // An unknown origin leaves the position alone, so the earlier -10 is answered again.
  EXPECT_EQ(linput_seek(li, 0, 99), -10);
  linput_close(li);
}

TEST(support_linput, read_exact_is_fatal_when_short)
{
  const char mem[] = "abc";
  linput_t *li = linput_from_memory(mem, 3);
  char buf[8];
  capture_stdout_t cap;
  // Exactly the available bytes are read without a message; the next byte is the one that ends in
  // a fatal exit.
  linput_read_exact(li, buf, 3);
  EXPECT_THROW(linput_read_exact(li, buf, 1), exit_request_t);
  // A null stream is fatal here, unlike in the plain read, which answers -1. Its message is a
  // different one, and the capture holds both in order.
  EXPECT_THROW(linput_read_exact(nullptr, buf, 1), exit_request_t);
  EXPECT_EQ(
      cap.text(),
      "Error: unexpected end of file (1 byte at offset 0x3)\nError: no support for remote linput in standalone utilities\n");
  linput_close(li);
}

TEST(support_linput, lines)
{
  const char mem[] = "ab\r\ncd";
  linput_t *li = linput_from_memory(mem, 6);
  char buf[16];
  // A carriage return before the line feed is dropped. The last line, which has no line feed, is
  // returned without one, and only the call after it answers null.
  EXPECT_STREQ(linput_gets(buf, sizeof(buf), li), "ab\n");
  EXPECT_STREQ(linput_gets(buf, sizeof(buf), li), "cd");
  EXPECT_EQ(linput_gets(buf, sizeof(buf), li), nullptr);
  linput_seek(li, 0, SEEK_SET);
  // The size counts the terminator, so 2 leaves room for one character. A size of 0 has no room
  // even for that and answers null.
  EXPECT_STREQ(linput_gets(buf, 2, li), "a");
  EXPECT_EQ(linput_gets(buf, 0, li), nullptr);
  linput_close(li);

  temp_file_t t("one\r\ntwo\n\x1Athree\n");
  li = linput_open(t.path, 0);
  EXPECT_STREQ(linput_gets(buf, sizeof(buf), li), "one\n");
  EXPECT_STREQ(linput_gets(buf, sizeof(buf), li), "two\n");
  // The third line begins with 0x1A, which ends the input although "three" still follows in the
  // file.
  EXPECT_EQ(linput_gets(buf, sizeof(buf), li), nullptr);
  linput_close(li);
}

// Standard input read by whole lines however long (the daemon's names): a final "\r\n" counts as
// "\n", a last line without a line feed is a line, a line beginning with 0x1A ends the input.
TEST(support_linput, stdin_lines_of_any_length)
{
  const std::string long_line(70000, 'x');
  // Explicit lengths keep the zero byte inside its line. The 0x1A and "after" are separate
  // literals because 'a' and 'f' are hex digits and would be taken into the escape.
  temp_file_t t("one\r\n" + long_line + "\n\n" + std::string("a\0b\n", 4) + "last" + "\n\x1A" + "after\n");
  temp_file_t tail("no line feed");
  struct {
    const char *path;
    std::vector<std::string> want;
  } cases[] = {
      {t.path, {"one\n", long_line + "\n", "\n", std::string("a\0b\n", 4), "last\n"}},
      {tail.path, {"no line feed"}},
  };
  // The duplicate keeps the original standard input reachable while freopen points stdin at the
  // test files.
  int saved = dup(STDIN_FILENO);
  for ( const auto &c : cases )
  {
    // Reopening also clears the end-of-file state left by the previous case, so the second file is
    // read from its start.
    ASSERT_NE(freopen(c.path, "r", stdin), nullptr);
    std::vector<std::string> got;
    std::string line;
    while ( read_stdin_line(line) )
      got.push_back(line);
    EXPECT_EQ(got, c.want) << c.path;
  }
  // Standard input goes back to its old source, and clearerr then removes the end-of-file mark
  // that the last case set on the stream.
  dup2(saved, STDIN_FILENO);
  close(saved);
  clearerr(stdin);
}

// A file opened by name is read from memory (a buffer, or a mapping when large); its lines,
// bytes and end-of-file codes must be those of the same file read through stdio.
TEST(support_linput, whole_file_lines_agree_with_stdio)
{
  struct line_case_t {
    std::string text;
    size_t pad;
    size_t buf_size;
  };
  // A 5-byte buffer returns the line in pieces of up to four characters. A 1-byte buffer has room
  // only for the terminator, so both ways must also agree on what happens when nothing fits.
  const line_case_t cases[] = {
      {"one\r\ntwo\n\x1Athree\n", 0, 64},
      {"a\r\nb\r\r\n\n\nlast", 0, 64},
      {"0123456789abcdef\n", 0, 5},
      {"x\n", 0, 1},
      {"nul\0inside\r\nend\n", 0, 64},
      {"big\r\n", 400000, 4096}, // large enough to be read through the window
      {"lines cross windows\n", 2600000, 100},
  };
  for ( const line_case_t &c : cases )
  {
    std::string data = c.text;
    // The padding is lines of 60 letters and a line feed. The largest case has about 42600 of
    // them, well within the turn limit below; the limit also bounds the loop should a tiny buffer
    // make no progress.
    for ( size_t i = 0; i < c.pad; i++ )
      data += i % 61 == 60 ? '\n' : char('a' + i % 26);
    temp_file_t t(data);
    linput_t *whole = linput_open(t.path, 0);
    linput_t *stdio = linput_from_file(fopen(t.path, "rb"));
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(stdio, nullptr);
    std::vector<char> a(c.buf_size + 1), b(c.buf_size + 1);
    for ( int line = 0; line < 100000; line++ )
    {
      char *ra = linput_gets(a.data(), c.buf_size, whole);
      char *rb = linput_gets(b.data(), c.buf_size, stdio);
      // Both must end on the same turn, and this is settled first because the text comparison
      // needs real pointers. Positions are compared before leaving the loop, so the place where
      // the input ended has to match too.
      ASSERT_EQ(ra == nullptr, rb == nullptr) << c.text << " line " << line;
      ASSERT_EQ(linput_tell(whole), linput_tell(stdio)) << c.text << " line " << line;
      if ( ra == nullptr )
        break;
      // This comparison stops at a zero byte, so for "nul\0inside" it sees only "nul"; the
      // position check above covers the rest of that line.
      ASSERT_STREQ(ra, rb) << c.text << " line " << line;
    }
    char x[8];
    set_error_code(0);
    // Two bytes from the end is valid for the shortest case as well, since "x\n" is exactly two
    // bytes long.
    linput_seek(whole, -2, SEEK_END);
    EXPECT_EQ(linput_read(whole, x, 8), 2);
    EXPECT_EQ(get_error_code(), 3);
    set_error_code(0);
    EXPECT_EQ(linput_getc(whole), -1);
    EXPECT_EQ(get_error_code(), 3);
    linput_close(whole);
    linput_close(stdio);
  }
}

// A file that another process cuts short while it is read ends the read that meets the cut, and
// every later one, with a fatal message naming the file; never a fault. The bytes before the cut
// are read as they were. Each way of reading meets the cut at 2 MiB + 5 of a 3 MiB file cut to
// 1 MiB + 10, and the bulk reads (the mapped ones and those that go past the mapping) too.
TEST(support_linput, input_cut_short_while_read)
{
  // This is 2097157, beyond the cut at 1048586 but inside the original 3145728 bytes, so the
  // position is valid when the file is opened and missing later.
  const int64_t far = 2 * 1024 * 1024 + 5;
  // The second read lies wholly beyond the cut, even though it starts 70000 bytes earlier. The
  // third starts 4106 bytes before the cut and runs across it, so it must fail although its first
  // bytes exist.
  const struct {
    const char *what;
    int64_t at;
    size_t count;
  } cases[] = {
      {"read", far, 4},
      {"read", far - 70000, 70000 + 4},
      {"read", 1024 * 1024 - 4096, 300000},
      {"getc", far, 1},
      {"gets", far, 16},
      {"cstr", far, 16},
      {"peek", far, 1},
      {"crc32", 0, 0},
  };
  for ( const auto &c : cases )
  {
    std::string data(3 * 1024 * 1024, 'z');
    // Two marks in a file of equal letters show that the reads before and after the cut really
    // come from positions 100 and far.
    data[100] = 'a';
    data[far] = 'b';
    temp_file_t t(data);
    linput_t *li = linput_open(t.path, 0);
    ASSERT_NE(li, nullptr);
    char buf[16];
    ASSERT_EQ(linput_seek(li, far, SEEK_SET), far);
    ASSERT_EQ(linput_read(li, buf, 1), 1); // the page is in before the cut
    EXPECT_EQ(buf[0], 'b');
    // The file is shortened by name while the stream stays open, as another process would do it.
    ASSERT_EQ(truncate(t.path, 1024 * 1024 + 10), 0);
    ASSERT_EQ(linput_seek(li, 100, SEEK_SET), 100);
    ASSERT_EQ(linput_read(li, buf, 1), 1) << c.what;
    EXPECT_EQ(buf[0], 'a') << c.what;
    capture_stdout_t cap;
    std::vector<char> big(c.count + 1);
    size_t avail = 0;
    linput_seek(li, c.at, SEEK_SET);
    EXPECT_THROW(
        {
          if ( strcmp(c.what, "read") == 0 )
            linput_read(li, big.data(), c.count);
          else if ( strcmp(c.what, "getc") == 0 )
            linput_getc(li);
          else if ( strcmp(c.what, "gets") == 0 )
            linput_gets(buf, sizeof(buf), li);
          else if ( strcmp(c.what, "cstr") == 0 )
            linput_read_cstr(li, -1, buf, sizeof(buf));
          else if ( strcmp(c.what, "peek") == 0 )
          {
            // Reading through the first pointer meets the cut and finds a zero. The second peek is
            // the call that must raise the exit.
            const uint8_t *p = linput_peek(li, c.at, &avail);
            EXPECT_EQ(p != nullptr ? p[0] : 1, 0) << c.what; // a zero, no fault
            linput_peek(li, c.at, &avail);
          }
          else
            linput_crc32(li);
        },
        exit_request_t)
        << c.what;
    // from then on every read of the input ends so
    linput_seek(li, 0, SEEK_SET);
    // Position 0 lies before the cut and was readable a moment ago. Once the cut has been met, the
    // failure sticks to the stream, whatever the position.
    EXPECT_THROW(linput_read(li, buf, 1), exit_request_t) << c.what;
    std::string message = std::string("Error: ") + t.path + ": the file was cut short while it was read\n";
    // Two exits were raised, so the same message appears twice. The size stays what it was at
    // opening and does not follow the shortened file.
    EXPECT_EQ(cap.text(), message + message) << c.what;
    EXPECT_EQ(linput_size(li), int64_t(data.size()));
    linput_close(li);
  }
}

// Reads at and across the end of local files of every kind of holding (none, a buffer, a mapping,
// the last page partly filled), across page boundaries, and bulk reads, agree with the bytes.
TEST(support_linput, local_file_edges)
{
  const size_t sizes[] = {0, 1, 4096, 256 * 1024, 256 * 1024 + 1, 3 * 1024 * 1024 + 17};
  for ( size_t size : sizes )
  {
    std::string data(size, '\0');
    for ( size_t i = 0; i < size; i++ )
      data[i] = char('A' + (i * 7 + i / 4096) % 26);
    temp_file_t t(data);
    linput_t *li = linput_open(t.path, 0);
    ASSERT_NE(li, nullptr) << size;
    EXPECT_EQ(linput_size(li), int64_t(size));
    // A negative distance starts beyond the end: -5 places the read five bytes past it. Distances
    // greater than a small file's size are moved to 0 below.
    const struct {
      int64_t from_end; // position: size - from_end (clamped at 0)
      size_t count;
    } reads[] = {
        {3, 16},
        {0, 1},
        {-5, 4},
        {4097, 8192},
        {70000, 70000},
        {70000, 65536},
        {int64_t(size), 200000},
        {int64_t(size), 0},
        {int64_t(size) / 2 + 1, 3},
    };
    for ( const auto &r : reads )
    {
      int64_t pos = int64_t(size) - r.from_end;
      if ( pos < 0 )
        pos = 0;
      std::vector<char> buf(r.count + 1);
      set_error_code(0);
      ASSERT_EQ(linput_seek(li, pos, SEEK_SET), pos);
      size_t expect = pos >= int64_t(size) ? 0 : std::min(r.count, size - size_t(pos));
      ASSERT_EQ(linput_read(li, buf.data(), r.count), ssize_t(expect)) << size << " " << pos;
      // substr throws if its start exceeds the length, so a position past the end is limited to
      // the size; the expected text is then empty.
      EXPECT_EQ(std::string(buf.data(), expect), data.substr(size_t(std::min<int64_t>(pos, int64_t(size))), expect))
          << size << " " << pos;
      // The code reports a short read only. A request for 0 bytes is met in full, so it leaves the
      // code at 0 even at the end of the file.
      EXPECT_EQ(get_error_code(), expect < r.count ? 3 : 0) << size << " " << pos;
      EXPECT_EQ(linput_tell(li), pos + int64_t(expect));
      linput_seek(li, pos, SEEK_SET);
      EXPECT_EQ(linput_getc(li), pos < int64_t(size) ? int(uint8_t(data[size_t(pos)])) : -1) << size << " " << pos;
      size_t avail = 0;
      // A peek depends on the position given and not on the stream's own. It answers only for
      // positions inside the file, and the count reaches to the end of the file.
      const uint8_t *p = linput_peek(li, pos, &avail);
      EXPECT_EQ(p != nullptr, pos < int64_t(size)) << size << " " << pos;
      if ( p != nullptr )
      {
        EXPECT_EQ(avail, size - size_t(pos));
        EXPECT_EQ(memcmp(p, data.data() + pos, avail), 0);
      }
    }
    // The checksum covers the whole file although the reads above left the position elsewhere.
    EXPECT_EQ(linput_crc32(li), update_crc32(0, data.data(), data.size())) << size;
    linput_close(li);
  }
  set_error_code(0);
}

TEST(support_linput, c_strings)
{
  const char mem[] = "name\0other\0tail";
  // Leaving out the array's terminator makes "tail" end with the data itself, so that string is
  // closed by the end of the stream and not by a zero byte.
  linput_t *li = linput_from_memory(mem, sizeof(mem) - 1);
  char buf[16];
  strcpy(buf, "zz");
  // One byte holds just the terminator, so the old text is replaced by an empty one. With size 0,
  // below, the buffer is not touched at all.
  EXPECT_STREQ(linput_read_cstr(li, 0, buf, 1), "");
  strcpy(buf, "zz");
  linput_read_cstr(li, 0, buf, 0);
  EXPECT_STREQ(buf, "zz");
  linput_seek(li, 3, SEEK_SET);
  // A given position is read without disturbing the stream, which stays at 3.
  EXPECT_STREQ(linput_read_cstr(li, 5, buf, sizeof(buf)), "other");
  EXPECT_EQ(linput_tell(li), 3);
  EXPECT_STREQ(linput_read_cstr(li, 11, buf, sizeof(buf)), "tail");
  EXPECT_STREQ(linput_read_cstr(li, 5, buf, 4), "oth");
  // With -1 the string is read at the current position and the stream moves on: "e" is at 3, its
  // zero byte at 4, so the position becomes 5.
  EXPECT_STREQ(linput_read_cstr(li, -1, buf, sizeof(buf)), "e");
  EXPECT_EQ(linput_tell(li), 5);
  linput_close(li);
}

// A small local file is seen in place from any position inside it, the position untouched;
// memory inputs, positions outside the file and closed inputs answer nothing.
TEST(support_linput, peeks_into_a_whole_file)
{
  const std::string bytes("head\0name\0tail", 14);
  temp_file_t file(bytes);
  linput_t *li = linput_open(file.path, 0);
  ASSERT_NE(li, nullptr);
  linput_seek(li, 3, SEEK_SET);
  // Position 13 is the last byte and 14 is the end itself, which is already outside. The largest
  // 64-bit position would overflow if anything were added to it before the check.
  const struct {
    int64_t pos;
    bool seen;
  } cases[] = {
      {0, true}, {5, true}, {13, true}, {14, false}, {-1, false}, {INT64_MAX, false},
  };
  for ( const auto &c : cases )
  {
    // An arbitrary starting value shows that a refused peek leaves the count as it was.
    size_t avail = 12345;
    const uint8_t *p = linput_peek(li, c.pos, &avail);
    EXPECT_EQ(p != nullptr, c.seen) << c.pos;
    if ( p != nullptr )
    {
      EXPECT_EQ(avail, bytes.size() - size_t(c.pos)) << c.pos;
      EXPECT_EQ(std::string(reinterpret_cast<const char *>(p), avail), bytes.substr(size_t(c.pos))) << c.pos;
    }
    else
    {
      EXPECT_EQ(avail, 12345u) << c.pos;
    }
    EXPECT_EQ(linput_tell(li), 3) << c.pos;
  }
  linput_close(li);
  const char mem[] = "abc";
  linput_t *ml = linput_from_memory(mem, 3);
  size_t avail = 0;
  EXPECT_EQ(linput_peek(ml, 0, &avail), nullptr);
  linput_close(ml);
  EXPECT_EQ(linput_peek(nullptr, 0, &avail), nullptr);
}

TEST(support_linput, block_cache_fetches_each_block_once)
{
  std::string data;
  for ( int i = 0; i < 1000; i++ )
    data += char('a' + i % 26);
  std::vector<std::pair<int64_t, size_t>> fetches;
  // Blocks of 100 bytes divide the data into ten. The reader is handed to the stream, and the test
  // keeps access only to the list of fetches.
  linput_t *li = linput_from_reader(new counting_reader_t(data, 100, &fetches));
  ASSERT_NE(li, nullptr);
  char buf[1100];
  linput_seek(li, 250, SEEK_SET);
  // Positions 250 to 259 lie in block 2, so the cache asks for 100 bytes at 200 and not for the
  // ten bytes wanted.
  EXPECT_EQ(linput_read(li, buf, 10), 10);
  EXPECT_EQ(std::string(buf, 10), data.substr(250, 10));
  linput_seek(li, 450, SEEK_SET);
  EXPECT_EQ(linput_read(li, buf, 10), 10);
  // blocks 2 and 4 are present; a read over 1..5 fetches the runs 1, 3 and 5
  linput_seek(li, 150, SEEK_SET);
  EXPECT_EQ(linput_read(li, buf, 400), 400);
  EXPECT_EQ(std::string(buf, 400), data.substr(150, 400));
  linput_seek(li, 990, SEEK_SET);
  EXPECT_EQ(linput_read(li, buf, 100), 10);
  linput_seek(li, 0, SEEK_SET);
  // Blocks 0, 6, 7 and 8 are still absent. The last three adjoin and arrive as a single fetch of
  // 300 bytes, while block 0 stands alone.
  EXPECT_EQ(linput_read(li, buf, 1100), 1000);
  EXPECT_EQ(std::string(buf, 1000), data);
  std::vector<std::pair<int64_t, size_t>> want = {
      {200, 100}, {400, 100}, {100, 100}, {300, 100}, {500, 100}, {900, 100}, {0, 100}, {600, 300},
  };
  // Order counts in this comparison, and a block fetched twice would add an entry and fail it.
  EXPECT_EQ(fetches, want);
  linput_close(li);

  li = linput_from_reader(new failing_reader_t(100, 10));
  // An error is passed on as -1 and leaves the position at 0. The second reader has block size 0
  // and must give the same answer.
  EXPECT_EQ(linput_read(li, buf, 5), -1);
  EXPECT_EQ(linput_tell(li), 0);
  linput_close(li);
  li = linput_from_reader(new failing_reader_t(100));
  EXPECT_EQ(linput_read(li, buf, 5), -1);
  linput_close(li);
  // A negative size, a block size of 0x80000000 and a null reader are each refused when the stream
  // is made, before anything is read.
  EXPECT_EQ(linput_from_reader(new failing_reader_t(-1)), nullptr);
  EXPECT_EQ(linput_from_reader(new failing_reader_t(10, 0x80000000u)), nullptr);
  EXPECT_EQ(linput_from_reader(nullptr), nullptr);
}

TEST(support_linput, fit_count_to_file)
{
  std::string data(100, 'x');
  linput_t *li = linput_from_memory(data.data(), data.size());
  struct {
    // The count is cut to the whole elements of elsize bytes that fit between start and end. An
    // end of -1 stands for the end of the data and a start of -1 for the current position. With
    // 100 bytes, 5 elements of 10 from 60 become 4, and an end of 60 with start 50 leaves 1.
    uint32_t count;
    size_t elsize;
    int64_t start, end;
    uint32_t out;
    bool ok;
  } cases[] = {
      {10, 40, 0, -1, 2, false},
      {10, 0, 0, -1, 10, true},
      {10, 10, 0, -1, 10, true},
      {11, 10, 0, -1, 10, false},
      {5, 10, 60, -1, 4, false},
      {5, 10, 50, 60, 1, false},
      {0xFFFFFFFF, size_t(1) << 40, 0, -1, 0, false},
      {3, 1, 101, -1, 0, false},
      {3, 1, -5, -1, 0, false},
      {3, 1, 50, 40, 0, false},
      {7, 1, -1, -1, 7, true},
  };
  for ( const auto &c : cases )
  {
    uint32_t count = c.count;
    // The position is 90 for each row, so rows with a start of their own show that it is ignored,
    // and the row with -1 shows that it is used. Elements of 2^40 bytes would overflow a 64-bit
    // product with the largest count, while size 0 leaves the count unchanged.
    linput_seek(li, 90, SEEK_SET);
    EXPECT_EQ(fit_count_to_file(li, &count, c.elsize, c.start, c.end), c.ok) << c.count << " " << c.start;
    EXPECT_EQ(count, c.out) << c.count << " " << c.start;
  }
  uint32_t count = 11;
  linput_seek(li, 90, SEEK_SET);
  // Without a range the check runs from the current position to the end: ten bytes remain, so 11
  // becomes 10.
  EXPECT_FALSE(fit_count_to_file(li, &count, 1));
  EXPECT_EQ(count, 10u);
  linput_close(li);
}

TEST(support_linput, check_count_warns)
{
  std::string data(30, 'x');
  linput_t *li = linput_from_memory(data.data(), data.size());
  uint32_t count = 9;
  capture_stdout_t cap;
  // Thirty bytes hold three elements of 10, so 9 is reported and lowered to 3 in the caller's
  // variable. The fitting count afterwards prints nothing, which is why the capture holds one
  // warning.
  EXPECT_FALSE(check_count(li, &count, 10, "Number of sections", 0));
  uint32_t fine = 3;
  EXPECT_TRUE(check_count(li, &fine, 10, "Number of sections", 0));
  EXPECT_EQ(cap.text(), "Warning: HIDECANCEL\nNumber of sections 9 is incorrect, maximum possible value is 3\n");
  EXPECT_EQ(count, 3u);
  linput_close(li);
}

TEST(support_linput, checked_reads_of_a_context)
{
  temp_file_t t("abcdef");
  input_file_t f;
  // The fields are filled by hand, so the test also has to close the stream itself at the end.
  f.li = linput_open(t.path, 0);
  f.name = "short.bin";
  f.size = 6;
  char buf[8];
  read_exact(f, buf, 4);
  EXPECT_EQ(memcmp(buf, "abcd", 4), 0);
  {
    capture_stdout_t cap;
    // Two bytes remain, yet the message gives the 4 asked for and the offset where the read began,
    // after the name from the context.
    EXPECT_THROW(read_exact(f, buf, 4), exit_request_t);
    EXPECT_EQ(cap.text(), "Error: short.bin: unexpected end of file (4 bytes at offset 0x4)\n\n");
  }
  linput_seek(f.li, 0, SEEK_SET);
  bytevec_t all;
  read_whole_file(f, all);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(all.data), all.size), "abcdef");
  // The low half of this size is zero, so the result is empty. The vector still held six bytes
  // from the call before, and both its size and its pointer must be reset.
  f.size = 0x100000000ull; // only the low 32 bits count
  read_whole_file(f, all);
  EXPECT_EQ(all.size, 0u);
  EXPECT_EQ(all.data, nullptr);
  linput_close(f.li);
}

TEST(support_linput, position_saver)
{
  const char mem[] = "0123456789";
  input_file_t f;
  f.li = linput_from_memory(mem, 10);
  f.base = 2;
  linput_seek(f.li, 7, SEEK_SET);
  {
    // The offset is relative to the context's base: 2 + 3 puts the stream at 5. Leaving the block
    // restores 7, whatever seeks were made inside.
    input_pos_saver_t saver(f, 3);
    EXPECT_EQ(linput_tell(f.li), 5);
    linput_seek(f.li, 1, SEEK_SET);
  }
  EXPECT_EQ(linput_tell(f.li), 7);
  {
    // Without an offset the stream is not moved, but the position is still saved, so the byte read
    // here is undone at the end of the block.
    input_pos_saver_t saver(f);
    EXPECT_EQ(linput_tell(f.li), 7);
    EXPECT_EQ(linput_getc(f.li), '7');
  }
  EXPECT_EQ(linput_tell(f.li), 7);
  linput_close(f.li);
}

TEST(support_linput, local_file_agrees_with_memory)
{
  std::string data;
  // A fixed start value makes the data and the sequence of operations the same in each run, so a
  // failing step number can be reproduced.
  uint32_t x = 7;
  for ( int i = 0; i < 300000; i++ )
  {
    x = x * 1103515245u + 12345u;
    data += char(x >> 24);
  }
  temp_file_t t(data);
  linput_t *file = linput_open(t.path, 0);
  linput_t *mem = linput_from_memory(data.data(), data.size());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(linput_size(file), int64_t(data.size()));
  for ( int i = 0; i < 20000; i++ )
  {
    x = x * 1103515245u + 12345u;
    uint32_t r = x >> 8;
    switch ( r % 5 )
    {
      case 0: {
        // Offsets go up to 319999 in 300000 bytes of data, so some of the later reads start beyond
        // the end.
        int64_t off = int64_t(r % 320000);
        EXPECT_EQ(linput_seek(file, off, SEEK_SET), linput_seek(mem, off, SEEK_SET));
      }
      break;
      case 1: {
        int64_t off = int64_t(r % 200) - 100;
        int whence = (r >> 8) % 2 == 0 ? SEEK_CUR : SEEK_END;
        int64_t a = linput_seek(file, off, whence);
        int64_t b = linput_seek(mem, off, whence);
        // Memory accepts a negative position, but the file answers -1 and stays where it was.
        // Memory is therefore moved back to the file's position, or the two would disagree from
        // here on.
        if ( b >= 0 )
        {
          EXPECT_EQ(a, b);
        }
        else
        {
          EXPECT_EQ(a, -1);
          linput_seek(mem, linput_tell(file), SEEK_SET);
        }
      }
      break;
      case 2: {
        char a[5000], b[5000];
        size_t n = (r >> 4) % 5000;
        ssize_t na = linput_read(file, a, n);
        ssize_t nb = linput_read(mem, b, n);
        ASSERT_EQ(na, nb) << i;
        EXPECT_EQ(memcmp(a, b, size_t(na)), 0) << i;
      }
      break;
      case 3:
        EXPECT_EQ(linput_getc(file), linput_getc(mem)) << i;
        break;
      default: {
        char a[40], b[40];
        // The string may be cut by the 40-byte buffer or by the end of the data, and the position
        // check below then requires both streams to stop at the same place.
        EXPECT_STREQ(linput_read_cstr(file, -1, a, sizeof(a)), linput_read_cstr(mem, -1, b, sizeof(b))) << i;
      }
      break;
    }
    // Each step starts where the last one ended, so the first difference must stop the test; later
    // ones would only follow from it.
    ASSERT_EQ(linput_tell(file), linput_tell(mem)) << i;
  }
  // after the end of the data, a seek back into the buffer reads again
  char buf[8];
  linput_seek(file, -4, SEEK_END);
  EXPECT_EQ(linput_read(file, buf, 8), 4);
  EXPECT_EQ(linput_read(file, buf, 8), 0);
  EXPECT_EQ(linput_seek(file, -8, SEEK_CUR), int64_t(data.size()) - 8);
  EXPECT_EQ(linput_read(file, buf, 8), 8);
  EXPECT_EQ(memcmp(buf, data.data() + data.size() - 8, 8), 0);
  // A refused seek changes nothing: the position is still at the end, where the last read left it.
  EXPECT_EQ(linput_seek(file, -1, SEEK_SET), -1);
  EXPECT_EQ(linput_tell(file), int64_t(data.size()));
  EXPECT_EQ(linput_crc32(file), update_crc32(0, data.data(), data.size()));
  linput_close(file);
  linput_close(mem);
}

TEST(support_linput, wrapped_streams)
{
  FILE *fp = open_temp_file();
  ASSERT_NE(fp, nullptr);
  file_write(fp, "member bytes", 12);
  linput_t *li = linput_from_file(fp);
  ASSERT_NE(li, nullptr);
  // The size includes the bytes just written through the same FILE, although the test does not
  // flush it.
  EXPECT_EQ(linput_size(li), 12);
  EXPECT_EQ(linput_seek(li, 7, SEEK_SET), 7);
  // The zeros end the text after the five bytes read, because the read itself is asked for raw
  // bytes and a string comparison follows.
  char buf[8] = {};
  EXPECT_EQ(linput_read(li, buf, 8), 5);
  EXPECT_STREQ(buf, "bytes");
  EXPECT_EQ(linput_tell(li), 12);
  linput_close(li);
}

TEST(support_linput, wrapped_stream_after_writing)
{
  // a member written to a temporary file, then read through a stream of its own
  std::string data;
  for ( int i = 0; i < 100000; i++ )
    data += char('A' + i % 23);
  FILE *fp = open_temp_file();
  ASSERT_NE(fp, nullptr);
  ASSERT_EQ(file_write(fp, data.data(), data.size()), data.size());
  linput_t *li = linput_from_file(fp);
  EXPECT_EQ(linput_size(li), int64_t(data.size()));
  // The stream takes over the position of the FILE it wraps, which is the end after writing. A
  // read without a seek therefore finds nothing.
  EXPECT_EQ(linput_tell(li), int64_t(data.size()));
  char buf[64];
  EXPECT_EQ(linput_read(li, buf, 10), 0);
  // The offsets jump forwards and back, and include the last ten bytes of the data. The final one,
  // 69990, lies just before the range read at 70000, so bytes kept from that read must not be
  // returned for it.
  for ( int64_t off : {int64_t(0), int64_t(99990), int64_t(5), int64_t(70000), int64_t(69990)} )
  {
    EXPECT_EQ(linput_seek(li, off, SEEK_SET), off);
    ssize_t n = linput_read(li, buf, 10);
    ASSERT_EQ(n, 10);
    EXPECT_EQ(std::string(buf, 10), data.substr(size_t(off), 10));
    EXPECT_EQ(linput_tell(li), off + 10);
  }
  EXPECT_EQ(linput_crc32(li), update_crc32(0, data.data(), data.size()));
  linput_close(li);
}
