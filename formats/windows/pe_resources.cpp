// The resource tree of a PE image (-r): types, names and languages with their data.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>
#include "support/name_table.hpp"
#include "support/printable.hpp"
#include "support/support.hpp"
#include "pe_parts.hpp"
#include "pe_resources.hpp"

namespace {

// Prints a resource directory as an indented tree from a block read into memory in one go.
// dump_resources locates the directory, reads its bytes and hands them to print_resource_tree,
// which starts at offset 0 and level 1. From there print_directory and print_entry call each
// other, with enter_directory checking each directory header and entry_name turning the name field
// into text. One resource_walk_t goes by reference through the whole recursion; its visited marks
// and entry budget make the walk end on any input, and breaking a rule is fatal.
constexpr value_name_t resource_type_names[] = {
    {1, "CURSOR"},        {2, "BITMAP"},        {3, "ICON"},        {4, "MENU"},        {5, "DIALOG"},
    {6, "STRING"},        {7, "FONTDIR"},       {8, "FONT"},        {9, "ACCELERATOR"}, {10, "RCDATA"},
    {11, "MESSAGETABLE"}, {12, "GROUP_CURSOR"}, {14, "GROUP_ICON"}, {16, "VERSION"},    {17, "DLGINCLUDE"},
    {19, "PLUGPLAY"},     {20, "VXD"},          {21, "ANICURSOR"},  {22, "ANIICON"},    {23, "HTML"},
    {24, "MANIFEST"},
};
static_assert(table_sorted_by_value(resource_type_names));

// Primary language identifiers (the low bits of a language id).
constexpr value_name_t language_names[] = {
    {0, "LangNeutral"}, {1, "Arabic"},    {2, "Bulgarian"},   {3, "Catalan"},    {4, "Chinese"},     {5, "Czech"},
    {6, "Danish"},      {7, "German"},    {8, "Greek"},       {9, "English"},    {10, "Spanish"},    {11, "Finnish"},
    {12, "French"},     {13, "Hebrew"},   {14, "Hungarian"},  {15, "Icelandic"}, {16, "Italian"},    {17, "Japanese"},
    {18, "Korean"},     {19, "Dutch"},    {20, "Norwegian"},  {21, "Polish"},    {22, "Portuguese"}, {24, "Romanian"},
    {25, "Russian"},    {26, "Croatian"}, {27, "Slovak"},     {28, "Albanian"},  {29, "Swedish"},    {30, "Thai"},
    {31, "Turkish"},    {32, "Urdu"},     {33, "Indonesian"}, {34, "Ukrainian"}, {35, "Belarusian"}, {36, "Slovenian"},
    {37, "Estonian"},   {38, "Latvian"},  {39, "Lithuanian"}, {41, "Farsi"},     {42, "Vietnamese"}, {43, "Armenian"},
    {44, "Azeri"},      {45, "Basque"},   {47, "Macedonian"}, {54, "Afrikaans"}, {55, "Georgian"},   {56, "Faeroese"},
    {57, "Hindi"},      {62, "Malay"},    {63, "Kazak"},      {64, "Kyrgyz"},    {65, "Swahili"},    {67, "Uzbek"},
    {68, "Tatar"},      {69, "Bengali"},  {70, "Punjabi"},    {71, "Gujarati"},  {72, "Oriya"},      {73, "Tamil"},
    {74, "Telugu"},     {75, "Kannada"},  {76, "Malayalam"},  {77, "Assamese"},  {78, "Marathi"},    {79, "Sanskrit"},
    {80, "Mongolian"},  {86, "Galician"}, {87, "Konkani"},    {88, "Manipuri"},  {89, "Sindhi"},     {90, "Syriac"},
    {96, "Kashmiri"},   {97, "Nepali"},   {101, "Divehi"},
};
static_assert(table_sorted_by_value(language_names));
// Fails the build when a row is lost or added. Gaps such as 23 are intended to stay: a language
// without a row prints as "?".
static_assert(std::size(language_names) == 75);

// The block being walked, the directories met so far and the entries it still has room for.
struct resource_walk_t {
  const uint8_t *block = nullptr;
  size_t size = 0;
  // One mark per byte offset of the block, set when a directory header is entered there.
  std::vector<bool> visited;
  uint64_t entries_left = 0;
};

// Deeper than this, or a directory met twice, is no tree any more.
constexpr int max_resource_depth = 32;

[[noreturn]] void illegal_entry() { fatal_error("Illegal resource entry"); }


// Offset and length inside the block, checked in 64 bits.
bool inside(const resource_walk_t &w, uint64_t off, uint64_t len) { return off <= w.size && len <= w.size - off; }

void print_directory(resource_walk_t &w, uint64_t off, int level);

// The header of a directory: marks it visited and answers its named and ID entry counts.
void enter_directory(resource_walk_t &w, uint64_t off, int level, uint32_t *named, uint32_t *ids)
{
  // Levels 1 to 32 pass and 33 is fatal, which bounds the recursion. Having 16 bytes at off also
  // proves that off is a valid index into visited.
  if ( !inside(w, off, 16) || level > max_resource_depth )
    illegal_entry();
  // Catches loops as well as two parents that share one directory.
  if ( w.visited[size_t(off)] )
    illegal_entry();
  w.visited[size_t(off)] = true;
  *named = load_host16(w.block + off + 12);
  *ids = load_host16(w.block + off + 14);
}

// The top bit of name selects a string: the low 31 bits are then the block offset of a 16-bit unit
// count with UTF-16 text behind it. Otherwise the low 16 bits are an ID, looked up as a type at
// level 1 and as a language at level 3, and written in hex at other levels. out stays empty when
// the count is zero or the conversion yields nothing.
void entry_name(const resource_walk_t &w, uint32_t name, int level, char (&out)[1024])
{
  out[0] = '\0';
  if ( name & 0x80000000u )
  {
    uint64_t off = name & 0x7FFFFFFFu;
    if ( !inside(w, off, 2) )
      illegal_entry();
    // Longer strings are cut to 1023 units, and the next check covers just the units that are
    // used.
    uint32_t units = std::min<uint32_t>(load_host16(w.block + off), 1023);
    if ( !inside(w, off + 2, uint64_t(units) * 2) )
      illegal_entry();
    if ( units == 0 )
      return;
    // The string may start at an odd offset, so its units are copied to aligned storage before
    // they are read as uint16_t.
    std::vector<uint16_t> text(units);
    std::memcpy(text.data(), w.block + off + 2, size_t(units) * 2);
    str_t utf8 = {};
    array_scope_t<char> utf8_scope(utf8);
    if ( utf16_to_utf8(utf8, text.data(), units) && utf8.size != 0 )
    {
      // The converted text, cut to the buffer without splitting a character.
      std::string s(utf8.data, utf8.size);
      copy_utf8_bounded(out, s.c_str(), sizeof(out));
    }
    return;
  }
  uint32_t id = name & 0xFFFFu;
  const char *text = nullptr;
  if ( level == 1 )
  {
    text = find_value_name(resource_type_names, id);
    if ( text == nullptr )
      text = "?";
  }
  else if ( level == 3 )
  {
    // The primary language sits in the low seven bits: 0x409 & 0x7F is 9, "English". The
    // sublanguage above them is not shown.
    text = find_value_name(language_names, id & 0x7F);
    if ( text == nullptr )
      text = "?";
  }
  if ( text != nullptr )
    copy_string(out, text, sizeof(out));
  else
    format_bounded(out, sizeof(out), "0x%X", id);
}

// Prints two of the fields, but the whole 16-byte data entry must lie inside the block.
void print_data(const resource_walk_t &w, uint32_t off)
{
  if ( !inside(w, off, 16) )
    illegal_entry();
  print_stdout(" Rva=%08X Size=%08X\n", load_host32(w.block + off), load_host32(w.block + off + 4));
}

// A level 2 entry prints no line of its own when it leads to a directory. Its name goes down as
// parent instead, so ID 1 over language 0x409 becomes the single line "0x1 English".
void print_entry(resource_walk_t &w, uint64_t off, int level, const char *parent)
{
  if ( !inside(w, off, 8) )
    illegal_entry();
  // Every entry of a real tree has eight bytes of its own.
  if ( w.entries_left == 0 )
    illegal_entry();
  // Taken before recursing, so the budget covers the whole tree and not one directory.
  w.entries_left--;
  const uint32_t name = load_host32(w.block + off);
  const uint32_t to_data = load_host32(w.block + off + 4);
  char text[1024];
  entry_name(w, name, level, text);

  if ( level == 2 )
  {
    if ( to_data & 0x80000000u )
    {
      uint64_t sub = to_data & 0x7FFFFFFFu;
      uint32_t named, ids;
      // Entered directly rather than through print_directory, which would print a "Directory"
      // line; the depth and revisit checks still apply.
      enter_directory(w, sub, level + 1, &named, &ids);
      for ( uint32_t i = 0; i < named + ids; i++ )
        print_entry(w, sub + 16 + 8 * uint64_t(i), 3, text);
    }
    else
    {
      print_data(w, to_data);
    }
    return;
  }

  printable_t shown(text);
  // Tracks the characters written so that the colon lands at column 32. "ICON" at level 1 takes 1
  // + 4 = 5, leaving 27 blanks; a longer name pushes the colon to the right.
  size_t column = size_t(level) + shown.size();
  print_stdout("%*s", level, "");
  if ( parent != nullptr )
  {
    printable_t shown_parent(parent);
    print_stdout("%s ", shown_parent.c_str());
    column += shown_parent.size() + 1;
  }
  print_stdout("%s", shown.c_str());
  if ( column < 32 )
    print_stdout("%*s", int(32 - column), "");
  print_stdout(": %08X", to_data);
  // The top bit marks a subdirectory and the other 31 bits give its block offset; without it the
  // value is the offset of a data entry.
  if ( to_data & 0x80000000u )
    print_directory(w, to_data & 0x7FFFFFFFu, level + 1);
  else
    print_data(w, to_data);
}

void print_directory(resource_walk_t &w, uint64_t off, int level)
{
  uint32_t named, ids;
  // Both counts come from 16-bit fields, so their sum cannot overflow. Entry i starts at off + 16
  // + 8 * i, right behind the header.
  enter_directory(w, off, level, &named, &ids);
  print_stdout(" Directory, Names:%d, IDs:%d", named, ids);
  print_stdout("\n");
  for ( uint32_t i = 0; i < named + ids; i++ )
    print_entry(w, off + 16 + 8 * uint64_t(i), level, nullptr);
}

} // namespace

void print_resource_tree(const uint8_t *block, size_t size)
{
  resource_walk_t w;
  w.block = block;
  w.size = size;
  w.visited.assign(size, false);
  // A block of 4096 bytes has room for 512 entries. Overlapping directories that list more than
  // that run the budget out.
  w.entries_left = size / 8;
  // An empty block is fatal here, since the root header needs 16 bytes.
  print_directory(w, 0, 1);
}

void dump_resources(pe_loader_t &ld)
{
  const pe_data_dir_t dir = ld.nt_headers.dirs[pe_dir_resource];
  // translate_rva also moves the stream to the directory, which linput_tell and read_exact below
  // rely on.
  if ( dir.size == 0 || !ld.translate_rva(dir.rva) )
    return;
  const input_file_t &f = *ld.input;
  // A directory claimed past the end of the file gets no buffer of its claimed size: the read
  // fails the same way on what is there.
  int64_t pos = linput_tell(f.li);
  // With 100 bytes left and a claimed size of 5000, size becomes 101: small to allocate, yet still
  // one byte too many to read.
  uint64_t room = pos < 0 ? 0 : uint64_t(std::max<int64_t>(linput_size(f.li) - pos, 0));
  size_t size = dir.size;
  if ( size > room )
    size = size_t(room + 1);
  mem_owner_t<uint8_t> owner(static_cast<uint8_t *>(try_malloc(size)));
  if ( owner == nullptr )
    fatal_out_of_memory("resources");
  read_exact(f, owner.get(), size);
  print_stdout("\tRESOURCE DIRECTORY\n\n");
  print_resource_tree(owner.get(), size);
  print_stdout("\n");
}
