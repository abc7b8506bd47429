// The dumps of the committed fixtures and fuzz corpus, in process and with the default options:
// no output (standard output or standard error) holds a C0 control other than tab and line
// feed, a DEL or a UTF-8 C1 control. The printers escape what they take from files themselves;
// no output filter is installed here.
#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>
#include "driver_harness.hpp"

namespace {

std::string tests_dir()
{
  std::string here = __FILE__;
  return here.substr(0, here.rfind("/unit/"));
}

void collect_files(const std::string &dir, std::vector<std::string> &out)
{
  DIR *d = opendir(dir.c_str());
  if ( d == nullptr )
    return;
  while ( dirent *e = readdir(d) )
  {
    std::string name = e->d_name;
    if ( name == "." || name == ".." )
      continue;
    std::string path = dir + "/" + name;
    struct stat st;
    if ( lstat(path.c_str(), &st) != 0 )
      continue;
    if ( S_ISDIR(st.st_mode) )
      collect_files(path, out);
    else if ( S_ISREG(st.st_mode) )
      out.push_back(path);
  }
  closedir(d);
}

// The offset of the first byte a terminal must not see, or npos.
size_t first_unsafe_byte(const std::string &s)
{
  for ( size_t i = 0; i < s.size(); i++ )
  {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if ( (b < 0x20 && b != '\t' && b != '\n') || b == 0x7F )
      return i;
    if ( b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
         static_cast<unsigned char>(s[i + 1]) <= 0x9F )
      return i;
  }
  return std::string::npos;
}

// What the first unsafe byte of a stream looks like, for the report.
std::string around(const std::string &s, size_t at)
{
  size_t from = at > 24 ? at - 24 : 0;
  std::string shown;
  append_printable(shown, s.data() + from, std::min(s.size() - from, size_t(48)));
  return shown;
}

// The files whose dump prints an unsafe byte, each with where and what.
std::vector<std::string> unsafe_dumps(const std::vector<std::string> &files)
{
  std::vector<std::string> found;
  size_t dumped = 0;
  for ( const std::string &f : files )
  {
    run_result_t r = run_zup({f});
    if ( !r.out.empty() || !r.err.empty() )
      dumped++;
    for ( const std::string *stream : {&r.out, &r.err} )
    {
      size_t at = first_unsafe_byte(*stream);
      if ( at == std::string::npos )
        continue;
      found.push_back(f + (stream == &r.out ? " (stdout" : " (stderr") + " at " + std::to_string(at) +
                      "): " + around(*stream, at));
      break;
    }
  }
  // every file prints something: its dump, a message, or that no handler takes it
  EXPECT_EQ(dumped, files.size());
  return found;
}

std::string joined(const std::vector<std::string> &lines)
{
  std::string text;
  for ( const std::string &l : lines )
    text += "  " + l + "\n";
  return text;
}

// Fixture folders and corpus file prefixes of the printers that escape everything they print.
const char *const escaped_formats[] = {
    "media", "dotnet",        "epoc", "ar", "codeview",       "coff",  "devices", "driver", "elf",   "elf-machines",
    "macho", "older-systems", "omf",  "pe", "pe-directories", "win16", "misc",    "intel",  "omf51", "omf166"};

} // namespace

TEST(output_safety, escaped_formats_print_no_control_bytes)
{
  std::string corpus = tests_dir() + "/../fuzz/corpus";
  std::vector<std::string> files, all;
  collect_files(corpus, all);
  for ( const char *format : escaped_formats )
  {
    collect_files(tests_dir() + "/fixtures/" + format, files);
    // corpus files are named "<format>-..." or "<format>_..."
    std::string prefix = corpus + "/" + format;
    for ( const std::string &f : all )
      if ( f.compare(0, prefix.size(), prefix) == 0 && f.size() > prefix.size() &&
           (f[prefix.size()] == '-' || f[prefix.size()] == '_') )
        files.push_back(f);
  }
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 200u);
  std::vector<std::string> found = unsafe_dumps(files);
  EXPECT_TRUE(found.empty()) << found.size() << " of " << files.size() << " dumps print control bytes:\n"
                             << joined(found);
}

TEST(output_safety, every_fixture_prints_no_control_bytes)
{
  // Printers of other formats still copy some texts from their files as they are: until they
  // all escape them, this runs only on request.
  if ( getenv("ZUP_CHECK_EVERY_OUTPUT") == nullptr )
    GTEST_SKIP() << "not every printer escapes the texts of its files yet; ZUP_CHECK_EVERY_OUTPUT=1 runs this "
                    "and names the fixtures whose dump prints control bytes";
  std::vector<std::string> files;
  collect_files(tests_dir() + "/fixtures", files);
  collect_files(tests_dir() + "/../fuzz/corpus", files);
  std::sort(files.begin(), files.end());
  std::vector<std::string> found = unsafe_dumps(files);
  EXPECT_TRUE(found.empty()) << found.size() << " of " << files.size() << " dumps print control bytes:\n"
                             << joined(found);
}
