// AR brief form: the members are probed in place through the registry.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "driver/handler.hpp"
#include "formats/misc/archive/ar.hpp"
#include "ar_test_archive.hpp"
#include "support_capture.hpp"

namespace {

using ar_test::field;
using ar_test::member;

// An AIX big archive of the members (name, data).
std::string aix_big(const std::vector<std::pair<std::string, std::string>> &members)
{
  // Holds the place of the 128-byte file header (8 bytes of magic and six 20-byte fields), which
  // is filled in last because it needs the first member's offset.
  std::string out(128, ' ');
  std::vector<size_t> at;
  for ( const auto &[name, data] : members )
  {
    // Each member header starts at an even offset. With the 17-byte ELF text as data, a.o takes
    // 128 + 112 + 4 + 2 + 17 = 263, so the next member starts at 264.
    if ( out.size() & 1 )
      out += '\0';
    at.push_back(out.size());
    // The header is left blank for now because it holds the offset of the following member. The
    // name is padded to an even length before the two-byte terminator.
    out += std::string(112, ' ') + name + (name.size() & 1 ? std::string(1, '\0') : "") + "`\n" + data;
  }
  for ( size_t i = 0; i < at.size(); ++i )
  {
    // The second pass links the members: each header gives the next member's offset, and the last
    // gives 0. The name length leaves out the padding, so a.o counts 3.
    std::string h = field(std::to_string(members[i].second.size()), 20) +
                    field(i + 1 < at.size() ? std::to_string(at[i + 1]) : "0", 20) + field("0", 20) + field("0", 12) +
                    field("0", 12) + field("0", 12) + field("644", 12) +
                    field(std::to_string(members[i].first.size()), 4);
    out.replace(at[i], 112, h);
  }
  std::string fh = "<bigaf>\n" + field("0", 20) + field("0", 20) + field("0", 20) +
                   field(at.empty() ? "0" : std::to_string(at[0]), 20) + field("0", 20) + field("0", 20);
  out.replace(0, 128, fh);
  return out;
}

// Counts probe calls whose stream did not match the member; the test clears it before each case.
int probe_misplaced = 0;

// A probe that reads its magic at offset 0 of the stream, the way a probe that ignores the base
// offset does; the stream must start with the member and end with it.
bool starts_with(const input_file_t &f, const char *magic)
{
  char buf[8] = {};
  size_t n = strlen(magic);
  // The stream handed to a probe must stand at the member's base and be exactly as long as the
  // member.
  if ( int64_t(f.base) != linput_tell(f.li) || f.size != uint64_t(linput_size(f.li)) )
    ++probe_misplaced;
  linput_seek(f.li, 0, SEEK_SET);
  // A member shorter than the magic must not match. The two-byte tiny.o gives 2 here instead of 4,
  // although the bytes of the next header would complete the magic.
  return linput_read(f.li, buf, n) == ssize_t(n) && memcmp(buf, magic, n) == 0;
}
bool elf_like(const input_file_t &f)
{
  // The literal is split because E is a hex digit and would otherwise be taken into the \x7f
  // escape.
  return starts_with(f, "\x7f"
                        "ELF");
}
bool coff_like(const input_file_t &f) { return starts_with(f, "\x64\x86"); }

// The name given here is what the brief prints as the contents, and the probe decides which
// members it covers.
const format_handler_t fake_elf = {"ELF", elf_like, brief_unsupported, dummy_dump, nullptr, nullptr, nullptr, nullptr};
const format_handler_t fake_coff = {"COFF/XCOFF", coff_like, brief_unsupported, dummy_dump,
                                    nullptr,      nullptr,   nullptr,           nullptr};
const format_handler_t *const fake_registry[] = {&fake_elf, &fake_coff, nullptr};

std::string brief_of(const std::string &archive)
{
  // The registry is global, so it is put back at the end for the other tests in this process.
  const format_handler_t *const *saved = active_registry;
  active_registry = fake_registry;
  linput_t *li = linput_from_memory(archive.data(), archive.size());
  input_file_t f;
  f.li = li;
  f.name = "lib.a";
  f.size = archive.size();
  capture_stdout_t cap;
  ar_brief(f);
  std::string out = cap.text();
  EXPECT_EQ(linput_tell(li), 0) << "the brief keeps the stream position";
  linput_close(li);
  active_registry = saved;
  return out;
}

TEST(ArBrief, MemberFormats)
{
  const std::string elf = "\x7f"
                          "ELF and the rest";
  const std::string coff = "\x64\x86 coff object";
  // The symbol table does not count as a member. One format shared by all members is named,
  // different known formats give Mixed, and a single unrecognized member gives Unknown. In the bsd
  // case the probe must start after the eight name bytes that precede the data.
  struct {
    const char *what;
    std::string archive;
    const char *want;
  } cases[] = {
      {"no members", "!<arch>\n", "Regular AR format library (empty contents)\n"},
      {"only the symbol table", "!<arch>\n" + member("/", "SYMS"), "Regular AR format library (empty contents)\n"},
      {"ELF members", "!<arch>\n" + member("/", "SYMS") + member("a.o/", elf) + member("b.o/", elf + "x"),
       "Regular AR format library (ELF contents)\n"},
      {"COFF and ELF", "!<arch>\n" + member("a.obj/", coff) + member("b.o/", elf),
       "Regular AR format library (Mixed contents)\n"},
      {"a text member", "!<arch>\n" + member("a.o/", elf) + member("notes.txt/", "plain text\n"),
       "Regular AR format library (Unknown contents)\n"},
      {"a magic that runs on into the next header",
       "!<arch>\n" +
           member("tiny.o/", "\x7f"
                             "E") +
           member("LF.o/", elf),
       "Regular AR format library (Unknown contents)\n"},
      {"bsd names", "!<arch>\n" + member("#1/8", std::string("long.obj") + coff),
       "Regular AR format library (COFF/XCOFF contents)\n"},
      {"AIX big archive", aix_big({{"a.o", elf}, {"bb.o", elf}}), "AIX AR format library (ELF contents)\n"},
      {"AIX big archive, mixed", aix_big({{"a.o", elf}, {"b.obj", coff}}), "AIX AR format library (Mixed contents)\n"},
      {"AIX big archive, no members", aix_big({}), "AIX AR format library (empty contents)\n"},
  };
  for ( const auto &c : cases )
  {
    probe_misplaced = 0;
    EXPECT_EQ(brief_of(c.archive), c.want) << c.what;
    EXPECT_EQ(probe_misplaced, 0) << c.what;
  }
}

} // namespace
