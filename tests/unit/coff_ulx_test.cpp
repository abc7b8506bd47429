// ULX collector and writer: decorated names, rejections, ordinal assignment, file names,
// old-style import members.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>
#include "driver/handler.hpp"
#include "formats/coff/coff_reader.hpp"
#include "formats/coff/ulx.hpp"
#include "formats/coff/ulx_internal.hpp"
#include "scratch_dir.hpp"
#include "support_capture.hpp"
#include "driver/option_switches.hpp"

namespace {

// Runs the writer in a fresh directory and answers the files it made with their contents.
struct ulx_dir_t : scratch_dir_t {
  cwd_scope_t here{path};
  ulx_dir_t() : scratch_dir_t("zup-ulx") {}
  std::string read(const char *file) { return slurp(name(file)); }
  bool exists(const char *file) { return access(name(file).c_str(), F_OK) == 0; }
};

const char *const head = ";DECLARATION\nALIGNMENT 4\n\n; Module Name and Description\n0 Name=";
const char *const rule = ";---------------------------------------\n";
const char *const tail = ";------------------EOF------------------\n";

std::string ulx_text(const char *dll, const char *body) { return std::string(head) + dll + "\n" + rule + body + tail; }

TEST(CoffUlx, DecoratedNamesAndRejections)
{
  ulx_dir_t d;
  int saved = opt_make_ulx;
  opt_make_ulx = 1;
  {
    capture_stdout_t cap;
    out_ulx_symbol("KERNEL32.dll", "_Sleep@4", 0, false);
    out_ulx_symbol("", "x", 1, false);
    out_ulx_symbol("A.dll", "", 1, false);
    std::string t = cap.text();
    EXPECT_NE(t.find("out_ulx_symbol(KERNEL32.dll, _Sleep@4, 0)\n"), std::string::npos);
    EXPECT_NE(t.find("out_ulx_symbol(, x, 1)\n"), std::string::npos);
    EXPECT_NE(t.find("out_ulx_symbol(A.dll, , 1)\n"), std::string::npos);
  }
  out_ulx_symbol("USER32.dll", "@Fast@12", 5, false);
  out_ulx_symbol("USER32.dll", "_Name@x1", 7, false);
  out_ulx_symbol("USER32.dll", "_Keep@8", 9, true);
  out_ulx_symbol("USER32.dll", "Fast", 6, false); // the first record of a name wins
  out_ulx_symbol("USER32.dll", "_Tail@", 10, false);
  EXPECT_EQ(write_ulx_files(), 1);
  EXPECT_EQ(d.read("user32.ulx"),
            ulx_text("USER32.dll", "5 Name=Fast Pascal=4\n7 Name=Name@x1\n9 Name=_Keep@8\n10 Name=Tail@\n"));
  EXPECT_FALSE(d.exists("kernel32.ulx"));

  opt_make_ulx = 2;
  out_ulx_symbol("KERNEL32.dll", "_Sleep@4", 0, false);
  EXPECT_EQ(write_ulx_files(), 1);
  EXPECT_EQ(d.read("kernel32.ulx"), ulx_text("KERNEL32.dll", "1 Name=Sleep Pascal=4\n"));
  opt_make_ulx = saved;
}

TEST(CoffUlx, OrdinalAssignmentAndTrivialFiles)
{
  ulx_dir_t d;
  int saved = opt_make_ulx;
  opt_make_ulx = 2;
  out_ulx_symbol("X.DLL", "_Alpha@8", 0, false);
  out_ulx_symbol("X.DLL", "Beta", 1, false);
  out_ulx_symbol("X.DLL", "_Gamma@4", 0, false);
  out_ulx_symbol("X.DLL", "Delta", 0, false); // neither ordinal nor count: dropped
  out_ulx_symbol("X.DLL", "Same1", 7, true);
  out_ulx_symbol("X.DLL", "Same2", 7, true); // shares an ordinal: the first in name order stays
  out_ulx_symbol("trivial.dll", "OnlyName", 0, false);
  out_ulx_symbol("libfoo.so.1", "sym", 3, true);
  capture_stdout_t cap;
  EXPECT_EQ(write_ulx_files(), 2);
  EXPECT_NE(cap.text().find("trivial.dll: skipping trivial ulx file\n"), std::string::npos);
  EXPECT_EQ(d.read("x.ulx"),
            ulx_text("X.DLL", "1 Name=Beta\n2 Name=Alpha Pascal=8\n3 Name=Gamma Pascal=4\n7 Name=Same1\n"));
  EXPECT_TRUE(d.exists("libfoo.so.1.ulx"));
  EXPECT_FALSE(d.exists("trivial.ulx"));
  // the collection is emptied after writing
  EXPECT_EQ(write_ulx_files(), 0);
  opt_make_ulx = saved;
}

TEST(CoffUlx, FileNames)
{
  struct case_t {
    const char *dll;
    const char *file;
  } cases[] = {
      {"KERNEL32.DLL", "kernel32.ulx"},
      {"libfoo.so.1", "libfoo.so.1.ulx"},
      {"../../evil.dll", "evil.ulx"},
      {"/abs/path/Good.Dll", "good.ulx"},
      {"c:\\windows\\system32\\WS2_32.dll", "ws2_32.ulx"},
      {".dll", nullptr},
      {"..", nullptr},
      {".", nullptr},
      {"", nullptr},
      {"dir/", nullptr},
      {"a/..", nullptr},
      {"bad\nname.dll", "bad_name.ulx"}, // control characters become '_', as in every extracted name
      {"bad\x7fname.dll", "bad_name.ulx"},
  };
  for ( const case_t &c : cases )
  {
    std::string out;
    bool ok = ulx_file_name(c.dll, out);
    EXPECT_EQ(ok, c.file != nullptr) << c.dll;
    if ( ok && c.file != nullptr )
    {
      EXPECT_EQ(out, c.file);
    }
  }
}

std::vector<uint8_t> read_fixture(const std::string &name)
{
  std::string path = __FILE__;
  path = path.substr(0, path.rfind('/')) + "/../fixtures/coff/" + name;
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An old-style import member: .idata$5 with an ordinal entry, the __imp_ symbol and a descriptor.
// An AMD64 member has an 8-byte entry.
std::vector<uint8_t> import_member(const char *descriptor, uint64_t thunk, bool amd64 = false)
{
  unsigned entry = amd64 ? 8 : 4;
  std::vector<uint8_t> b(20 + 40 + entry, 0);
  b[0] = amd64 ? 0x64 : 0x4C;
  b[1] = amd64 ? 0x86 : 0x01;
  b[2] = 1; // one section
  memcpy(&b[20], ".idata$5", 8);
  b[20 + 16] = uint8_t(entry); // raw size
  b[20 + 20] = 60;             // raw data at 60
  memcpy(&b[60], &thunk, entry);
  size_t symptr = b.size();
  auto sym = [&](const char *inline_name, uint32_t stroff, uint16_t section) {
    uint8_t e[18] = {};
    if ( inline_name != nullptr )
      memcpy(e, inline_name, strlen(inline_name));
    else
      memcpy(e + 4, &stroff, 4);
    memcpy(e + 12, &section, 2);
    e[16] = 2;
    b.insert(b.end(), e, e + 18);
  };
  std::string strings = std::string("__imp__Func@12") + '\0' + descriptor + '\0';
  sym(nullptr, 4, 1);
  sym(nullptr, uint32_t(4 + strlen("__imp__Func@12") + 1), 0);
  uint32_t len = uint32_t(4 + strings.size());
  b.insert(b.end(), reinterpret_cast<uint8_t *>(&len), reinterpret_cast<uint8_t *>(&len) + 4);
  b.insert(b.end(), strings.begin(), strings.end());
  b.resize(b.size() + 64, 0);
  uint32_t sp = uint32_t(symptr), ns = 2;
  memcpy(&b[8], &sp, 4);
  memcpy(&b[12], &ns, 4);
  return b;
}

std::string parse_and_write(const std::vector<uint8_t> &member, ulx_dir_t &d, const char *file)
{
  coff_reader_t r;
  parse_import_member(&r, member.data(), member.size());
  write_ulx_files();
  return d.read(file);
}

TEST(CoffUlx, ImportMembers)
{
  ulx_dir_t d;
  int saved = opt_make_ulx;
  opt_make_ulx = 1;
  EXPECT_EQ(parse_and_write(import_member("_head_EPOC32_RELEASE_ARMI_UREL_euser_lib", 0x80000005), d, "euser.ulx"),
            ulx_text("euser", "5 Name=Func Pascal=12\n"));
  EXPECT_EQ(parse_and_write(import_member("__IMPORT_DESCRIPTOR_Mod_lib", 0x80000002), d, "mod.ulx"),
            ulx_text("Mod", "2 Name=Func Pascal=12\n"));
  {
    // import by name: ignored
    ulx_dir_t d2;
    capture_stdout_t cap;
    coff_reader_t r;
    std::vector<uint8_t> m = import_member("_head_x_lib", 0x00001234);
    parse_import_member(&r, m.data(), m.size());
    std::vector<uint8_t> u = import_member("_weird_descriptor", 0x80000003);
    parse_import_member(&r, u.data(), u.size());
    EXPECT_EQ(write_ulx_files(), 0);
    std::string t = cap.text();
    EXPECT_NE(t.find("UNKNOWN IMPORT DESC: _weird_descriptor\n"), std::string::npos);
    EXPECT_NE(t.find("out_ulx_symbol(, _Func@12, 3)\n"), std::string::npos);
  }
  {
    // AMD64: the by-ordinal flag is bit 63 of an 8-byte entry, and names carry no i386
    // decoration, so the leading '_' and the "@12" stay
    ulx_dir_t d3;
    EXPECT_EQ(parse_and_write(import_member("_head_libw64_a", 0x8000000000000007ull, true), d3, "w64_a.ulx"),
              ulx_text("w64_a", "7 Name=_Func@12\n"));
  }
  {
    // bit 31 alone is no ordinal flag in an 8-byte entry
    ulx_dir_t d4;
    capture_stdout_t cap;
    parse_and_write(import_member("_head_libw64_a", 0x80000007ull, true), d4, "w64_a.ulx");
    EXPECT_FALSE(d4.exists("w64_a.ulx"));
  }
  {
    // wine's descriptors name the DLL between "__wine_import_" and "_desc" (one more leading
    // '_' where C names carry one) when the library holds no head for them
    ulx_dir_t d5;
    EXPECT_EQ(
        parse_and_write(import_member("__wine_import_shlwapi_desc", 0x8000000000000009ull, true), d5, "shlwapi.ulx"),
        ulx_text("shlwapi", "9 Name=_Func@12\n"));
    EXPECT_EQ(parse_and_write(import_member("___wine_import_ws2_32_desc", 0x80000004), d5, "ws2_32.ulx"),
              ulx_text("ws2_32", "4 Name=Func Pascal=12\n"));
  }
  // Members of a GNU dlltool import library for i386 (tail, head, then the imports): the by-name
  // ones are ignored; the NONAME one has its ordinal, and its descriptor "__head_implib_gnu_a"
  // leads through the head to the tail, whose ".idata$7" holds the DLL's name. In any order of
  // the members.
  for ( const std::vector<int> &order : {std::vector<int>{0, 1, 2, 3, 4, 5}, std::vector<int>{2, 3, 4, 5, 1, 0}} )
  {
    coff_reader_t r;
    std::string t;
    for ( int i : order )
    {
      std::vector<uint8_t> m = read_fixture("gnu_import_" + std::to_string(i) + ".o");
      ASSERT_FALSE(m.empty());
      capture_stdout_t cap;
      parse_import_member(&r, m.data(), m.size());
      t += cap.text();
    }
    EXPECT_EQ(t.find("UNKNOWN IMPORT DESC"), std::string::npos) << t;
    EXPECT_EQ(t.find("out_ulx_symbol("), std::string::npos) << t;
    EXPECT_EQ(write_ulx_files(), 1);
    EXPECT_EQ(d.read("kernel32.ulx"), ulx_text("KERNEL32.dll", "11 Name=GetTick Pascal=0\n"));
    EXPECT_FALSE(d.exists("implib_gnu_a.ulx"));
  }
  {
    // without its tail the library names no DLL: the descriptor's name does
    ulx_dir_t d6;
    coff_reader_t r;
    for ( int i : {1, 2, 3, 4, 5} )
    {
      std::vector<uint8_t> m = read_fixture("gnu_import_" + std::to_string(i) + ".o");
      parse_import_member(&r, m.data(), m.size());
    }
    EXPECT_EQ(write_ulx_files(), 1);
    EXPECT_EQ(d6.read("implib_gnu_a.ulx"), ulx_text("implib_gnu_a", "11 Name=GetTick Pascal=0\n"));
  }
  opt_make_ulx = saved;
}

TEST(CoffUlx, DllNamesIgnoreCase)
{
  ulx_dir_t d;
  int saved = opt_make_ulx;
  opt_make_ulx = 1;
  // two spellings of one DLL: one file, under the spelling met first, with the imports of both
  out_ulx_symbol("KERNEL32.dll", "Beep", 3, true);
  out_ulx_symbol("kernel32.dll", "Sleep", 4, true);
  out_ulx_symbol("Kernel32.DLL", "Beep", 9, true); // the first record of a name still wins
  out_ulx_symbol("user32.dll", "Beep", 5, true);
  EXPECT_EQ(write_ulx_files(), 2);
  EXPECT_EQ(d.read("kernel32.ulx"), ulx_text("KERNEL32.dll", "3 Name=Beep\n4 Name=Sleep\n"));
  EXPECT_EQ(d.read("user32.ulx"), ulx_text("user32.dll", "5 Name=Beep\n"));
  opt_make_ulx = saved;
}

} // namespace
