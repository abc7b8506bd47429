// Path texts, temporary names and files, the exclusive writer and environment lookups.
#include <gtest/gtest.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include "support/support.hpp"
#include "scratch_dir.hpp"

namespace {

// Checks the path, temporary-file, output and environment helpers, mostly against real files.
// Tests of named outputs make a scratch_dir_t first, so what a failed or abandoned output leaves
// shows up in its listing; the temporary-name tests use /tmp itself. read_text and write_text go
// around the helpers under test, and read_text returns <missing> for a file it cannot open, to
// tell it from an empty one. The error code and errno are shared by the process, so they are
// cleared before calls whose failure is checked through them.
std::string read_text(const std::string &path)
{
  std::string s;
  FILE *fp = fopen(path.c_str(), "rb");
  if ( fp == nullptr )
    return "<missing>";
  char buf[256];
  size_t n;
  while ( (n = fread(buf, 1, sizeof(buf), fp)) > 0 )
    s.append(buf, n);
  fclose(fp);
  return s;
}

// Creates or truncates, and follows links. A failed ASSERT returns from this helper alone, so the
// calling test goes on.
void write_text(const std::string &path, const char *text)
{
  FILE *fp = fopen(path.c_str(), "wb");
  ASSERT_NE(fp, nullptr);
  fputs(text, fp);
  fclose(fp);
}

} // namespace

TEST(support_files, join_path)
{
  char buf[64];
  // The list of parts ends at nullptr. Separators on both sides of a joint shrink to one, and
  // backslashes at a joint become a slash.
  EXPECT_STREQ(join_path(buf, sizeof(buf), "a//", "/b", "c", nullptr), "a/b/c");
  EXPECT_STREQ(join_path(buf, sizeof(buf), "/", nullptr), "/");
  EXPECT_STREQ(join_path(buf, sizeof(buf), "/", "usr", nullptr), "/usr");
  EXPECT_STREQ(join_path(buf, sizeof(buf), "dir\\", "\\file", nullptr), "dir/file");
  EXPECT_STREQ(join_path(buf, sizeof(buf), "a", nullptr), "a");
  // Room for 6 means 5 characters and the NUL: abc/defgh is cut to abc/d.
  EXPECT_STREQ(join_path(buf, 6, "abc", "defgh", nullptr), "abc/d");
}

TEST(support_files, path_parts)
{
  // The dot in /x.y/z belongs to the directory, so z has no extension, while libc.so.6 has the
  // extension 6, the text after its last dot. Taking the last part off /x must leave the root, not
  // an empty text.
  struct {
    const char *path;
    const char *dir;
    bool has_sep;
    const char *base;
    const char *ext;
  } cases[] = {
      {"dir\\file", "dir", true, "file", nullptr},
      {"file", ".", false, "file", nullptr},
      {"/x", "/", true, "x", nullptr},
      {"/x.y/z", "/x.y", true, "z", nullptr},
      {"a.tar.gz", ".", false, "a.tar.gz", "gz"},
      {"/usr/lib/libc.so.6", "/usr/lib", true, "libc.so.6", "6"},
      {"dir/", "dir", true, "", nullptr},
  };
  for ( const auto &c : cases )
  {
    char dir[64];
    EXPECT_EQ(get_dirname(dir, sizeof(dir), c.path), c.has_sep) << c.path;
    EXPECT_STREQ(dir, c.dir) << c.path;
    EXPECT_STREQ(get_basename(c.path), c.base) << c.path;
    const char *ext = get_file_ext(c.path);
    if ( c.ext == nullptr )
      EXPECT_EQ(ext, nullptr) << c.path;
    else
      EXPECT_STREQ(ext, c.ext) << c.path;
  }
  char small[4];
  // A directory too long for the buffer is cut to 3 characters and still counts as success, but a
  // buffer of 1, with room for the NUL alone, is refused.
  EXPECT_TRUE(get_dirname(small, sizeof(small), "abcdef/g"));
  EXPECT_STREQ(small, "abc");
  EXPECT_FALSE(get_dirname(small, 1, "a/b"));
  EXPECT_FALSE(get_dirname(small, sizeof(small), nullptr));
  EXPECT_EQ(get_basename(nullptr), nullptr);
  EXPECT_TRUE(is_absolute_path("/a"));
  EXPECT_TRUE(is_absolute_path("\\a"));
  EXPECT_FALSE(is_absolute_path("a/b"));
}

TEST(support_files, set_file_ext)
{
  // The extension may come with its dot or without. The leading dot of .profile does not start an
  // extension, so .x is added instead of replacing the name, and a dot in a directory part is left
  // alone.
  struct {
    const char *path, *ext, *out;
  } cases[] = {
      {"KERNEL32.dll", "ulx", "KERNEL32.ulx"}, {"lib", ".ulx", "lib.ulx"}, {".profile", "x", ".profile.x"},
      {"dir.d/name", "o", "dir.d/name.o"},     {"a.b.c", "d", "a.b.d"},
  };
  for ( const auto &c : cases )
  {
    char buf[64];
    EXPECT_STREQ(set_file_ext(buf, sizeof(buf), c.path, c.ext), c.out) << c.path;
  }
  char in_place[32] = "user32.dll";
  EXPECT_STREQ(set_file_ext(in_place, sizeof(in_place), in_place, "ulx"), "user32.ulx");
}

TEST(support_files, temporary_names)
{
  char a[256], b[256];
  ASSERT_TRUE(make_temp_name(a, sizeof(a)));
  ASSERT_TRUE(make_temp_name(b, sizeof(b)));
  EXPECT_EQ(strncmp(a, "/tmp/kag", 8), 0) << a;
  EXPECT_EQ(strlen(a), strlen("/tmp/kag12345.tmp"));
  EXPECT_STREQ(a + strlen(a) - 4, ".tmp");
  EXPECT_STRNE(a, b);
  // The text /tmp/kag takes indexes 0 to 7, so the five digits are at 8 to 12.
  for ( int i = 8; i < 13; i++ )
    EXPECT_TRUE(a[i] >= '0' && a[i] <= '9') << a;
  // a name that exists is skipped: take the next name, create it, and ask again
  char next[256];
  ASSERT_TRUE(make_temp_name(next, sizeof(next)));
  unsigned n = unsigned(atoi(next + 8));
  char taken[256];
  // Guesses the name the next call would try by adding 1, with 99999 going back to 00000.
  snprintf(taken, sizeof(taken), "/tmp/kag%05u.tmp", (n + 1) % 100000);
  int fd = open(taken, O_CREAT | O_EXCL | O_WRONLY, 0600);
  char after[256];
  ASSERT_TRUE(make_temp_name(after, sizeof(after)));
  EXPECT_STRNE(after, taken);
  // open fails when the name already exists, which serves the test equally; the file then belongs
  // to something else and must stay.
  if ( fd >= 0 )
  {
    close(fd);
    unlink(taken);
  }
  const char *shared = make_temp_name();
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(strncmp(shared, "/tmp/kag", 8), 0);
}

TEST(support_files, anonymous_temporary_file)
{
  FILE *fp = open_temp_file();
  ASSERT_NE(fp, nullptr);
  struct stat st;
  ASSERT_EQ(fstat(fileno(fp), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_nlink, 0u); // no name anywhere
  EXPECT_EQ(file_write(fp, "hello", 5), 5u);
  EXPECT_EQ(file_size(fp), 5);
  // Goes back to the start, as the write left the position at the end; C also asks for a
  // reposition between writing and reading one stream.
  rewind(fp);
  char buf[8] = {};
  EXPECT_EQ(file_read(fp, buf, 8), 5u);
  EXPECT_STREQ(buf, "hello");
  EXPECT_TRUE(fcntl(fileno(fp), F_GETFD) & FD_CLOEXEC);
  EXPECT_EQ(file_close(fp), 0);
}

TEST(support_files, exclusive_writer_never_overwrites_nor_follows_links)
{
  scratch_dir_t d("zup-files");
  std::string fresh = d.name("out.bin");
  FILE *fp = fopen_write(fresh.c_str());
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(file_write(fp, "new", 3), 3u);
  EXPECT_EQ(file_close(fp), 0);
  EXPECT_EQ(read_text(fresh), "new");

  set_error_code(0);
  errno = 0;
  EXPECT_EQ(fopen_write(fresh.c_str()), nullptr);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(get_error_code(), 1);
  EXPECT_EQ(read_text(fresh), "new");

  std::string target = d.name("target");
  write_text(target, "precious");
  std::string link = d.name("link");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(fopen_write(link.c_str()), nullptr);
  EXPECT_EQ(read_text(target), "precious");
  std::string dangling = d.name("dangling");
  // Opening for creation through a link with no target could create the target, so the test also
  // looks for nowhere afterwards.
  ASSERT_EQ(symlink(d.name("nowhere").c_str(), dangling.c_str()), 0);
  EXPECT_EQ(fopen_write(dangling.c_str()), nullptr);
  EXPECT_FALSE(file_exists(d.name("nowhere").c_str()));
  set_error_code(0);
}

TEST(support_files, unique_names)
{
  scratch_dir_t d("zup-files");
  std::string name = d.name("member.o");
  char used[256];
  // Order matters: each round leaves a file that the next has to step over. The suffix follows the
  // whole name, extension included, as in member.o_0.
  struct {
    const char *data;
    const char *suffix;
  } cases[] = {
      {"one", ""},
      {"two", "_0"},
      {"three", "_1"},
  };
  for ( const auto &c : cases )
  {
    ASSERT_TRUE(write_unique_file(name.c_str(), c.data, strlen(c.data), used, sizeof(used)));
    EXPECT_EQ(std::string(used), name + c.suffix);
    EXPECT_EQ(read_text(used), c.data);
  }
  // a link in the way is skipped, never written through
  std::string target = d.name("target");
  write_text(target, "precious");
  ASSERT_EQ(symlink(target.c_str(), (name + "_2").c_str()), 0);
  ASSERT_TRUE(write_unique_file(name.c_str(), "four", 4, used, sizeof(used)));
  EXPECT_EQ(std::string(used), name + "_3");
  EXPECT_EQ(read_text(target), "precious");
  EXPECT_TRUE(write_unique_file(d.name("empty").c_str(), "", 0));
  EXPECT_EQ(read_text(d.name("empty")), "");

  // counting goes on past any number of taken names: none is ever lost
  std::string busy = d.name("busy");
  write_text(busy, "x");
  // Takes busy_0 to busy_1499, so the first free name is busy_1500 and the three writes below end
  // at busy_1502.
  for ( int i = 0; i < 1500; i++ )
    write_text(busy + "_" + std::to_string(i), "x");
  for ( int i = 1500; i < 1503; i++ )
  {
    ASSERT_TRUE(write_unique_file(busy.c_str(), "y", 1, used, sizeof(used)));
    EXPECT_EQ(std::string(used), busy + "_" + std::to_string(i));
    EXPECT_EQ(read_text(used), "y");
  }
  EXPECT_EQ(read_text(busy + "_1499"), "x");
  errno = 0;
  // A missing directory is not a taken name: the search must stop with ENOENT instead of trying
  // further suffixes.
  EXPECT_FALSE(write_unique_file((d.name("no/such/dir")).c_str(), "y", 1));
  EXPECT_EQ(errno, ENOENT);
}

TEST(support_files, cloexec_modes)
{
  scratch_dir_t d("zup-files");
  std::string path = d.name("list.ulx");
  write_text(path, "old contents");
  // Unlike fopen_write, this opener replaces what an existing file holds.
  FILE *fp = fopen_cloexec(path.c_str(), "w");
  ASSERT_NE(fp, nullptr);
  EXPECT_TRUE(fcntl(fileno(fp), F_GETFD) & FD_CLOEXEC);
  fputs("new", fp);
  EXPECT_EQ(file_close(fp), 0);
  EXPECT_EQ(read_text(path), "new");
  std::string created = d.name("created");
  fp = fopen_cloexec(created.c_str(), "wb");
  ASSERT_NE(fp, nullptr);
  file_close(fp);
  EXPECT_TRUE(file_exists(created.c_str()));
  fp = fopen_cloexec(path.c_str(), "rb");
  ASSERT_NE(fp, nullptr);
  char buf[8] = {};
  EXPECT_EQ(file_read(fp, buf, 8), 3u);
  EXPECT_TRUE(fcntl(fileno(fp), F_GETFD) & FD_CLOEXEC);
  file_close(fp);
  EXPECT_EQ(fopen_cloexec(path.c_str(), "rbbbbbbbbbbbbbbbbbbbbbbb"), nullptr);
  EXPECT_EQ(fopen_cloexec(d.name("missing").c_str(), "r"), nullptr);
}

TEST(support_files, readers_wait_for_exclusive_holders)
{
  scratch_dir_t d("zup-files");
  std::string path = d.name("locked");
  // The lock is held until w is closed, so the first fopen_read below fails and the one after
  // file_close succeeds.
  FILE *w = fopen_write(path.c_str());
  ASSERT_NE(w, nullptr);
  // the lock is per open file description: a second open of the file sees it
  uint64_t t0 = get_timestamp();
  set_error_code(0);
  EXPECT_EQ(fopen_read(path.c_str()), nullptr);
  EXPECT_EQ(get_error_code(), 1);
  uint64_t t1 = get_timestamp();
  // The timestamp is read as seconds in the high half and microseconds in the low half. Converting
  // to double first lets the low part go negative: 10 s 950000 to 11 s 60000 gives 1 - 0.89 =
  // 0.11.
  double waited = double(t1 >> 32) - double(t0 >> 32) + (double(t1 & 0xFFFFFFFF) - double(t0 & 0xFFFFFFFF)) / 1e6;
  // The reader has to hold out for about a tenth of a second before it gives up; an immediate
  // refusal fails here.
  EXPECT_GE(waited, 0.09);
  file_close(w);
  FILE *r = fopen_read(path.c_str());
  EXPECT_NE(r, nullptr);
  file_close(r);
  set_error_code(0);
}

TEST(support_files, file_queries)
{
  scratch_dir_t d("zup-files");
  std::string path = d.name("f");
  write_text(path, "12345");
  EXPECT_TRUE(file_exists(path.c_str()));
  EXPECT_FALSE(file_exists(d.path.c_str()));
  EXPECT_TRUE(is_directory(d.path.c_str()));
  EXPECT_FALSE(is_directory(path.c_str()));
  file_stat_t st;
  EXPECT_EQ(get_file_stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.size, 5);
  EXPECT_EQ(get_file_stat(d.name("none").c_str(), nullptr), -1);
  EXPECT_EQ(remove_file(path.c_str()), 0);
  EXPECT_FALSE(file_exists(path.c_str()));
  set_error_code(0);
  EXPECT_NE(remove_file(path.c_str()), 0);
  EXPECT_EQ(get_error_code(), 1);
  EXPECT_EQ(file_write(nullptr, "x", 1), size_t(-1));
  EXPECT_EQ(file_write(stdout, "x", 0), 0u);
  EXPECT_EQ(file_close(nullptr), -1);
  set_error_code(0);
}

TEST(support_files, program_dir_and_absolute_paths)
{
  const char *dir = get_program_dir();
  ASSERT_NE(dir, nullptr);
  EXPECT_TRUE(is_directory(dir)) << dir;
  std::string joined = get_program_dir("libdwarf.so");
  EXPECT_EQ(joined, std::string(dir) + "/libdwarf.so");
  EXPECT_STREQ(get_program_dir(""), dir);
  char buf[4096];
  EXPECT_STREQ(make_absolute_path(buf, sizeof(buf), "/nonexistent/x"), "/nonexistent/x");
  char cwd[4096];
  get_cwd(cwd, sizeof(cwd));
  // A relative path that does not exist is still made absolute from the current directory, so a
  // name can be resolved before its file is made.
  EXPECT_EQ(std::string(make_absolute_path(buf, sizeof(buf), "no-such-file-here")),
            std::string(cwd) + "/no-such-file-here");
  EXPECT_STREQ(make_absolute_path(buf, sizeof(buf), "/tmp/../tmp"), "/tmp");
}

TEST(support_files, environment)
{
  setenv("ZUP_TEST_EMPTY", "", 1);
  setenv("ZUP_TEST_SET", "value", 1);
  unsetenv("ZUP_TEST_UNSET");
  str_t v;
  // A variable set to an empty text counts as not set.
  EXPECT_FALSE(get_env_var("ZUP_TEST_EMPTY", &v));
  EXPECT_FALSE(get_env_var("ZUP_TEST_UNSET"));
  EXPECT_TRUE(get_env_var("ZUP_TEST_SET"));
  EXPECT_TRUE(get_env_var("ZUP_TEST_SET", &v));
  EXPECT_STREQ(str_cstr(v), "value");
  // The text in v was filled in by get_env_var, and the caller frees it.
  array_free(v);
}

TEST(support_files, named_temporary_file)
{
  char name[256];
  FILE *fp = create_temp_file(name, sizeof(name), "obj");
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(strncmp(name, "/tmp/kag", 8), 0) << name;
  EXPECT_STREQ(name + strlen(name) - 4, ".obj");
  struct stat st;
  // lstat looks at the name itself, so a link in place of the file would fail S_ISREG.
  ASSERT_EQ(lstat(name, &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(file_write(fp, "abc", 3), 3u);
  EXPECT_EQ(file_close(fp), 0);
  EXPECT_EQ(read_text(name), "abc");
  EXPECT_EQ(remove_file(name), 0);
}

// The one rule for names taken from an input: no control characters, no separators, and
// nothing that is not a file of its own.
TEST(support_files, safe_file_names)
{
  // Each separator or control byte becomes one underscore and dots stay, so ../../etc/passwd turns
  // into a single name. Names that are empty, one dot or two dots return false, yet out is still
  // filled, and a null name gives an empty text.
  struct {
    const char *name;
    const char *safe;
    bool ok;
  } cases[] = {
      {"member.o", "member.o", true},
      {"../../etc/passwd", ".._.._etc_passwd", true},
      {"c:\\dir\\file.dll", "c:_dir_file.dll", true},
      {"/abs", "_abs", true},
      {"tab\there", "tab_here", true},
      {"bell\a\x1f\x7f", "bell___", true},
      {"line\nbreak", "line_break", true},
      {"caf\xc3\xa9", "caf\xc3\xa9", true}, // bytes above 0x7F stay as they are
      {"...", "...", true},
      {"", "", false},
      {".", ".", false},
      {"..", "..", false},
      {nullptr, "", false},
  };
  for ( const auto &c : cases )
  {
    char out[64];
    EXPECT_EQ(make_safe_file_name(out, sizeof(out), c.name), c.ok) << (c.name ? c.name : "(none)");
    EXPECT_STREQ(out, c.safe);
  }
  // the same buffer may be both the name and the result
  char in_place[] = "a/b\\c";
  EXPECT_TRUE(make_safe_file_name(in_place, sizeof(in_place), in_place));
  EXPECT_STREQ(in_place, "a_b_c");
}

// A staged output takes its name only when committed; discarded or failed, nothing stays.
TEST(support_files, staged_output)
{
  scratch_dir_t d("zup-files");
  std::string out = d.name("out.lib");
  {
    staged_output_t s;
    ASSERT_TRUE(s.open(out.c_str()));
    fputs("half", s.fp);
    EXPECT_FALSE(file_exists(out.c_str()));
  } // destroyed without commit
  EXPECT_FALSE(file_exists(out.c_str()));
  {
    staged_output_t s;
    ASSERT_TRUE(s.open(out.c_str()));
    std::string temp = s.temp;
    EXPECT_EQ(temp.rfind(d.name(".out.lib."), 0), 0u) << temp;
    fputs("whole", s.fp);
    EXPECT_TRUE(s.commit());
    EXPECT_FALSE(file_exists(temp.c_str()));
  }
  EXPECT_EQ(read_text(out), "whole");
  // an existing name is refused before anything is made, and never replaced
  staged_output_t again;
  errno = 0;
  EXPECT_FALSE(again.open(out.c_str()));
  EXPECT_EQ(errno, EEXIST);
  std::string link = d.name("dangling");
  ASSERT_EQ(symlink(d.name("nowhere").c_str(), link.c_str()), 0);
  // The dangling link leads nowhere but its name is taken, so open refuses it.
  EXPECT_FALSE(again.open(link.c_str()));
  // a name taken between open and commit is not replaced either
  std::string late = d.name("late.lib");
  staged_output_t racing;
  ASSERT_TRUE(racing.open(late.c_str()));
  fputs("mine", racing.fp);
  // The name late.lib was free at open, so a check made there cannot help: commit itself must
  // notice that it is now taken.
  write_text(late, "theirs");
  errno = 0;
  EXPECT_FALSE(racing.commit());
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(read_text(late), "theirs");
  errno = 0;
  EXPECT_FALSE(again.open(d.name("no/such/dir/x").c_str()));
  EXPECT_EQ(errno, ENOENT);
}

// A staged output with unique names: the temporary is a new hidden file beside the output with an
// unpredictable name, the name is chosen when the output is committed (a name taken meanwhile is
// passed over, never replaced), and a failed or abandoned output leaves nothing.
TEST(support_files, staged_unique_output)
{
  scratch_dir_t d("zup-files");
  std::string out = d.name("member.o");
  // Rows build on the files of the rows before. In the third, member.o_1 appears after open, so
  // commit passes over member.o, member.o_0 and member.o_1 and takes member.o_2.
  struct {
    const char *taken_before_commit; // a file made between open and commit, or nullptr
    const char *want_name;
  } cases[] = {
      {nullptr, "member.o"},
      {nullptr, "member.o_0"},
      {"member.o_1", "member.o_2"},
      {nullptr, "member.o_3"},
  };
  std::string last_temp;
  for ( const auto &c : cases )
  {
    staged_output_t s;
    ASSERT_TRUE(s.open(out.c_str(), true)) << c.want_name;
    std::string temp = s.temp;
    EXPECT_EQ(temp.rfind(d.name(".member.o."), 0), 0u) << temp;
    EXPECT_EQ(temp.size(), d.name(".member.o.").size() + 12) << temp;
    EXPECT_NE(temp, last_temp);
    last_temp = temp;
    struct stat st;
    ASSERT_EQ(lstat(temp.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    fputs(c.want_name, s.fp);
    if ( c.taken_before_commit != nullptr )
      write_text(d.name(c.taken_before_commit), "theirs");
    char used[4200];
    ASSERT_TRUE(s.commit(used, sizeof(used))) << c.want_name;
    EXPECT_EQ(std::string(used), d.name(c.want_name));
    EXPECT_EQ(read_text(used), c.want_name);
    EXPECT_FALSE(file_exists(temp.c_str()));
  }
  EXPECT_EQ(read_text(d.name("member.o_1")), "theirs");
  std::vector<std::string> want = {"member.o", "member.o_0", "member.o_1", "member.o_2", "member.o_3"};
  EXPECT_EQ(directory_names(d.path), want);
  {
    staged_output_t abandoned;
    ASSERT_TRUE(abandoned.open(out.c_str(), true));
    fputs("half", abandoned.fp);
    EXPECT_EQ(directory_names(d.path).size(), want.size() + 1);
  }
  EXPECT_EQ(directory_names(d.path), want);
  // a long name still leaves room for its temporary within the longest file name
  std::string long_name = d.name(std::string(250, 'L'));
  // With 250 characters, two dots and a 12-character tail, the full temporary name would be 264
  // long, above the usual limit of 255, so the part taken from the output's name has to be
  // shortened.
  ASSERT_TRUE(write_unique_file(long_name.c_str(), "long", 4));
  EXPECT_EQ(read_text(long_name), "long");
  // a name the file system refuses: the temporary does not stay
  std::string too_long = d.name(std::string(300, 'T'));
  errno = 0;
  EXPECT_FALSE(write_unique_file(too_long.c_str(), "x", 1));
  EXPECT_EQ(errno, ENAMETOOLONG);
  // L sorts before m in byte order, so the long name belongs at the front of the list.
  want.insert(want.begin(), std::string(250, 'L'));
  EXPECT_EQ(directory_names(d.path), want);
}

namespace {

struct pieces_t {
  std::vector<std::string> pieces;
  bool answer;
};

// Passed to write_member_stream as its filler, with a pieces_t as the context. A refused put stops
// at once; otherwise the answer is returned after all pieces went in, so false stands for a filler
// that gives up with data already handed over.
bool put_pieces(void *context, output_sink_t &sink)
{
  const pieces_t &p = *static_cast<const pieces_t *>(context);
  for ( const std::string &piece : p.pieces )
    if ( !sink.put(piece.data(), piece.size()) )
      return false;
  return p.answer;
}

} // namespace

// A member written while it is made: the file holds the pieces in order (a run of zeros that
// became a hole reads back as zeros, a final one included); a filler that gives up leaves
// nothing; a write the system refuses (a file-size limit) is a failure that leaves nothing.
TEST(support_files, member_stream)
{
  const std::string zeros(200 << 10, '\0'), text(100 << 10, 'x');
  // The limited rows use 150 KiB: two texts of 100 KiB cross it within the second. The word head
  // and 200 KiB of zeros cross it too, even if the zeros are skipped as a hole and no data is
  // written there.
  struct {
    const char *what;
    std::vector<std::string> pieces;
    bool answer;
    rlim_t size_limit; // 0: none
    bool written;
  } cases[] = {
      {"a few bytes", {"abc"}, true, 0, true},
      {"nothing", {}, true, 0, true},
      {"zeros between data", {"head", zeros, "tail"}, true, 0, true},
      {"zeros at the end", {"head", zeros, zeros}, true, 0, true},
      {"zeros in small pieces", {std::string(100, '\0'), zeros.substr(0, 70000), "x", zeros}, true, 0, true},
      {"the filler gives up", {"head", zeros}, false, 0, false},
      {"data past the size limit", {text, text}, true, 150 << 10, false},
      {"a hole past the size limit", {"head", zeros}, true, 150 << 10, false},
  };
  for ( const auto &c : cases )
  {
    SCOPED_TRACE(c.what);
    scratch_dir_t d("zup-files");
    std::string out = d.name("member.bin");
    pieces_t p = {c.pieces, c.answer};
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    // Going over the file-size limit raises SIGXFSZ, which ends the process by default. Ignored,
    // it lets the write fail with an error that can be returned, so this must come before the
    // limit is set.
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    if ( c.size_limit != 0 )
    {
      // The soft limit goes down and the hard one stays, as raising a lowered hard limit again
      // would need privileges.
      struct rlimit lim = {c.size_limit, saved.rlim_max};
      setrlimit(RLIMIT_FSIZE, &lim);
    }
    bool ok = write_member_stream(out.c_str(), "member.bin", put_pieces, &p);
    // Put back before the checks, since a limit left low would also hit other files this process
    // writes.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);
    reset_output_failures();
    EXPECT_EQ(ok, c.written);
    if ( c.written )
    {
      std::string want;
      for ( const std::string &piece : c.pieces )
        want += piece;
      EXPECT_EQ(read_text(out), want);
      EXPECT_EQ(directory_names(d.path), std::vector<std::string>{"member.bin"});
    }
    else
    {
      EXPECT_TRUE(directory_names(d.path).empty());
    }
  }
}
