// The decompilability query, its names, the daemon's opening rule and -E comparison.
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include "driver_harness.hpp"

namespace {

int query_probe_calls;

// "QRY" files qualify for x86 and x64; "BAD" files make the query throw.
bool query_probe(const input_file_t &f)
{
  query_probe_calls++;
  char buf[3];
  return linput_read(f.li, buf, 3) == 3 && (memcmp(buf, "QRY", 3) == 0 || memcmp(buf, "BAD", 3) == 0);
}

platform_mask_t query_answer(const input_file_t &f, platform_mask_t wanted)
{
  char buf[3] = {};
  linput_seek(f.li, 0, SEEK_SET);
  linput_read(f.li, buf, 3);
  if ( memcmp(buf, "BAD", 3) == 0 )
    throw_loader_failure();
  return wanted & (platform_x86 | platform_x64);
}

const format_handler_t rec_query = {"QUERY",      query_probe, brief_unsupported, dummy_dump,
                                    query_answer, nullptr,     nullptr,           nullptr};
const format_handler_t rec_no_query = {"NOQ",   dummy_probe, brief_unsupported, dummy_dump,
                                       nullptr, nullptr,     nullptr,           nullptr};
const format_handler_t *const query_registry[] = {&rec_no_query, &rec_query, nullptr};

// A "PE" record for -E: files starting "PE" are its files; "PEX" makes its probe throw.
bool pe_like_probe(const input_file_t &f)
{
  char buf[3] = {};
  if ( linput_read(f.li, buf, 3) < 2 || memcmp(buf, "PE", 2) != 0 )
    return false;
  if ( buf[2] == 'X' )
    throw_loader_failure();
  return true;
}
const format_handler_t rec_pe_like = {"PE",    pe_like_probe, brief_unsupported, dummy_dump,
                                      nullptr, nullptr,       nullptr,           nullptr};
const format_handler_t *const compare_registry[] = {&rec_pe_like, nullptr};

} // namespace

TEST(driver_query, platform_names)
{
  struct {
    const char *name;
    platform_mask_t bits;
  } names[] = {
      {"x86", 0x1},    {"pc", 0x1},      {"x64", 0x2},      {"pc64", 0x2},  {"arm", 0x4},
      {"armb", 0x4},   {"arm64", 0x8},   {"ppcl", 0x10},    {"ppc", 0x10},  {"ppcl64", 0x20},
      {"ppc64", 0x20}, {"mips64", 0x80}, {"mipsl64", 0x80}, {"mips", 0x40}, {"mipsl", 0x40},
      {"arc", 0x100},  {"X86", 0},       {"", 0},           {"x86 ", 0},    {"arm6", 0},
  };
  for ( const auto &n : names )
    EXPECT_EQ(platform_by_name(n.name), n.bits) << n.name;

  struct {
    platform_mask_t mask;
    const char *text;
  } texts[] = {
      {0x3, "x86,x64"},
      {0x201, "x86?"},
      {0, ""},
      {0x100, "arc"},
      {0x1FF, "x86,x64,arm,arm64,ppc,ppc64,mips,mips64,arc"},
      {0x80000000u, "?"},
      {0xFFFFFFFFu, "x86,x64,arm,arm64,ppc,ppc64,mips,mips64,arc?"},
  };
  for ( const auto &t : texts )
  {
    str_t s = get_platform_names(t.mask);
    EXPECT_STREQ(str_cstr(s), t.text);
    array_free(s);
  }
}

TEST(driver_query, raw_dump_names_database_files_and_the_registry)
{
  struct {
    const char *name;
    std::string content;
    platform_mask_t wanted;
    platform_mask_t answer;
    bool registry_asked;
  } cases[] = {
      {"x64_boot.bin", "QRY", 0x1, 0x2, false}, // the name decides, the wanted mask is not applied
      {"dir/arm64_rom.dmp", "", 0x1, 0x8, false},
      {"ppc_x.hex", "BAD", 0xFFFFFFFFu, 0x10, false},
      {"foo_bar.bin", "QRY", 0xFFFFFFFFu, 0, false},
      {"averyveryverylongname_x.bin", "QRY", 0xFFFFFFFFu, 0, false},
      {"mipsl64_a_b.bin", "", 0x1, 0x80, false},
      {"x86.bin", "QRY", 0xFFFFFFFFu, 0x3, true}, // no underscore: read like any file
      {"x86_a.BIN", "QRY", 0x2, 0x2, true},       // the extension test is case-sensitive
      {"x86_a.bin.txt", "QRY", 0x1, 0x1, true},
      {"plain", "BGAKQRY", 0xFFFFFFFFu, 0, false}, // database magic
      {"plain", "1GAKQRY", 0xFFFFFFFFu, 0, false},
      {"plain", "KAGBxx", 0xFFFFFFFFu, 0, true}, // the other byte order is no database
      {"plain", "QR", 0xFFFFFFFFu, 0, true},     // shorter than the magic
      {"plain", "QRYxxxxx", 0x4, 0, true},
      {"plain", "text", 0xFFFFFFFFu, 0, true},
  };
  for ( const auto &c : cases )
  {
    SCOPED_TRACE(std::string(c.name) + " " + c.content);
    registry_swap_t swap(query_registry);
    input_file_t f;
    f.li = linput_from_memory(c.content.data(), c.content.size());
    f.name = c.name;
    f.size = c.content.size();
    query_probe_calls = 0;
    EXPECT_EQ(query_decompilable(f, c.name, c.wanted), c.answer);
    EXPECT_EQ(query_probe_calls != 0, c.registry_asked);
    linput_close(f.li);
  }
}

namespace {

// A FIFO and a bound Unix socket in dir: names whose opening would block the daemon.
struct blocking_names_t {
  std::string fifo, sock;
  int socket_fd = -1;
};

void make_blocking_names(const scratch_dir_t &dir, blocking_names_t &out)
{
  out.fifo = dir.name("fifo");
  ASSERT_EQ(mkfifo(out.fifo.c_str(), 0600), 0);
  out.sock = dir.name("sock");
  out.socket_fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(out.socket_fd, 0);
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  strncpy(addr.sun_path, out.sock.c_str(), sizeof(addr.sun_path) - 1);
  ASSERT_EQ(bind(out.socket_fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
}

} // namespace

TEST(driver_query, daemon_refuses_names_that_would_block)
{
  scratch_dir_t dir;
  blocking_names_t names;
  ASSERT_NO_FATAL_FAILURE(make_blocking_names(dir, names));
  const std::string &fifo = names.fifo, &sock = names.sock;
  int s = names.socket_fd;
  std::string plain = dir.file("plain", "data");
  struct {
    std::string name;
    bool opens;
    const char *error;
  } cases[] = {
      {fifo, false, "Illegal seek"},
      {sock, false, "No such device or address"},
      {dir.name("missing"), false, "No such file or directory"},
      {dir.path, false, "Is a directory"},
      {"/dev/null", false, "Illegal seek"},
      {plain, true, ""},
  };
  for ( const auto &c : cases )
  {
    SCOPED_TRACE(c.name);
    linput_t *li = open_daemon_input(c.name.c_str());
    EXPECT_EQ(li != nullptr, c.opens);
    if ( li != nullptr )
      linput_close(li);
    else
      EXPECT_STREQ(get_error_text(), c.error);
  }
  close(s);
}

TEST(driver_query, compare_results)
{
  struct {
    std::string a, b;
    int result;
  } cases[] = {
      {"0123456789", "0123456789A", 1},
      {"", "", 0},
      {"same bytes", "same bytes", 0},
      {"same bytes", "same bytez", 3},
      {"PEX header", "PE  header", 2}, // the normaliser's reader gives up: a parse error
      {"PE  header", "PEX header", 2},
      {"PE  header", "PE  headeR", 2}, // headers the PE reader cannot read: a parse error
  };
  registry_swap_t swap(compare_registry);
  for ( const auto &c : cases )
  {
    SCOPED_TRACE(c.a + "|" + c.b);
    input_file_t fa, fb;
    fa.li = linput_from_memory(c.a.data(), c.a.size());
    fa.size = c.a.size();
    fb.li = linput_from_memory(c.b.data(), c.b.size());
    fb.size = c.b.size();
    EXPECT_EQ(compare_inputs(fa, fb), c.result);
    linput_close(fa.li);
    linput_close(fb.li);
  }
}

// Sizes are compared in all their 64 bits, and contents a block at a time, to the last byte.
TEST(driver_query, compare_large_files)
{
  scratch_dir_t dir;
  auto sparse = [&](const std::string &name, uint64_t size, uint64_t mark_at, char mark) {
    std::string path = dir.name(name);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, off_t(size)), 0);
    if ( mark_at < size )
    {
      EXPECT_EQ(pwrite(fd, &mark, 1, off_t(mark_at)), 1);
    }
    close(fd);
    return path;
  };
  const uint64_t four_gib = 0x100000000ull;
  const uint64_t blocks = 3 * 1048576 + 5; // three whole blocks and a piece
  struct {
    const char *what;
    uint64_t size_a, size_b, mark_a, mark_b;
    int result;
  } cases[] = {
      {"4 GiB + 3 against 3", four_gib + 3, 3, ~0ull, ~0ull, 1},
      {"4 GiB against empty", four_gib, 0, ~0ull, ~0ull, 1},
      {"equal beyond one block", blocks, blocks, blocks - 1, blocks - 1, 0},
      {"last byte differs", blocks, blocks, blocks - 1, ~0ull, 3},
      {"first byte of the second block differs", blocks, blocks, 1048576, ~0ull, 3},
  };
  for ( const auto &c : cases )
  {
    SCOPED_TRACE(c.what);
    std::string a = sparse("a", c.size_a, c.mark_a, 'x');
    std::string b = sparse("b", c.size_b, c.mark_b, 'x');
    input_file_t fa, fb;
    fa.li = linput_open(a.c_str(), 0);
    fb.li = linput_open(b.c_str(), 0);
    ASSERT_NE(fa.li, nullptr);
    ASSERT_NE(fb.li, nullptr);
    fa.size = uint64_t(linput_size(fa.li));
    fb.size = uint64_t(linput_size(fb.li));
    EXPECT_EQ(compare_inputs(fa, fb), c.result);
    linput_close(fa.li);
    linput_close(fb.li);
  }
}

// The whole loop over a scripted standard input: nothing blocks, every line gets its answer.
TEST(driver_query, daemon_transcript_with_fifo_and_socket)
{
  scratch_dir_t dir;
  blocking_names_t names;
  ASSERT_NO_FATAL_FAILURE(make_blocking_names(dir, names));
  const std::string &fifo = names.fifo, &sock = names.sock;
  int s = names.socket_fd;
  std::string dump = dir.file("x64_rom.bin", "raw");
  std::string missing = dir.name("missing");
  // an empty line is skipped; a name holding a NUL is no name of the file before it
  std::string input =
      fifo + "\n\n" + missing + "\r\n" + dump + "\n" + dump + std::string("\0.x\n", 4) + sock + "\n\r\n" + dump;
  std::string in_path = dir.file("stdin", input);

  int saved = dup(0);
  int fd = open(in_path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  dup2(fd, 0);
  close(fd);
  clearerr(stdin);
  alarm(30); // a blocking open would otherwise hang the test
  fflush(stdout);
  testing::internal::CaptureStdout();
  daemon_loop(0xFFFFFFFFu);
  std::string out = testing::internal::GetCapturedStdout();
  alarm(0);
  dup2(saved, 0);
  close(saved);
  clearerr(stdin);
  close(s);
  EXPECT_EQ(out, "KO Illegal seek (" + fifo +
                     ")\n"
                     "KO No such file or directory (" +
                     missing +
                     ")\n"
                     "OK x64 (" +
                     dump +
                     ")\n"
                     "KO a file name holds no NUL byte (" +
                     dump +
                     "^@.x)\n"
                     "KO No such device or address (" +
                     sock +
                     ")\n"
                     "OK x64 (" +
                     dump + ")\n");
  EXPECT_EQ(linput_open_count(), 0);
}

// The answer line for one name, byte for byte: the verdict, the reason or the platforms, and the
// name escaped in parentheses; a name holding a NUL is answered without being opened.
TEST(driver_query, daemon_answer_lines)
{
  scratch_dir_t dir;
  std::string dump = dir.file("x64_rom.bin", "raw");
  std::string missing = dir.name("missing");
  const std::string nul = std::string("\0", 1);
  struct {
    std::string name, answer;
  } cases[] = {
      {dump, "OK x64 (" + dump + ")\n"},
      {missing, "KO No such file or directory (" + missing + ")\n"},
      {missing + "\x1b[1m", "KO No such file or directory (" + missing + "^[[1m)\n"},
      {dump + nul, "KO a file name holds no NUL byte (" + dump + "^@)\n"},
      {dump + nul + "tail", "KO a file name holds no NUL byte (" + dump + "^@tail)\n"},
      {nul, "KO a file name holds no NUL byte (^@)\n"},
      {dir.path, "KO Is a directory (" + dir.path + ")\n"},
  };
  for ( const auto &c : cases )
  {
    SCOPED_TRACE(printable(c.name).c_str());
    EXPECT_EQ(daemon_answer(c.name.data(), c.name.size(), 0xFFFFFFFFu), c.answer);
  }
  EXPECT_EQ(linput_open_count(), 0);
}
