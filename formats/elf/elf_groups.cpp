// Section groups: the flag word and the member section indexes.
#include "elf_groups.hpp"
#include "support/messages.hpp"
#include "support/text.hpp"
#include "support/printable.hpp"

// Prints the section groups of an ELF file with name, group symbol, flag word and member indexes.
// dump_section_groups finds the groups and reads their bytes, and print_group_words formats them.
// Declared size and bytes read are kept apart: the first sets how many words are expected, the
// second how many can be shown.
void print_group_words(const uint8_t *data, size_t avail, uint32_t size32, bool big_endian)
{
  if ( size32 <= 3 )
  {
    print_stdout("    Too small GROUP section!\n");
    return;
  }
  if ( avail < 4 )
  {
    print_stdout("    GROUP flags read error!\n");
    return;
  }
  uint32_t flags = load_u32(data, big_endian);
  print_stdout("    flags: %08X%s\n", flags, (flags & 1) != 0 ? " (COMDAT)" : "");
  print_stdout("    member sections: [");
  // Bytes past the last full word are ignored: size 14 gives 3 words, the flags and two members.
  uint32_t words = size32 / 4;
  for ( uint32_t i = 1; i < words; i++ )
  {
    // Computed in 64 bits so that the end of the word cannot wrap around.
    if ( uint64_t(i) * 4 + 4 > avail )
    {
      print_stdout("read error!\n");
      return;
    }
    print_stdout(" %d", int(load_u32(data + size_t(i) * 4, big_endian)));
  }
  print_stdout(" ]\n");
}

// ---------------------------------------------------------------------------------------------
// The GROUP SECTION block of the ELF dump

#include <vector>
#include "elf_dump_parts.hpp"
#include "elf_parts_io.hpp"

void dump_section_groups(elf_reader_t &r)
{
  if ( !r.sections.sections_loaded )
    return;
  const elf_sections_t &S = r.sections;
  const bool big_endian = r.ei_data() == 2;
  str_t name;
  array_scope_t<char> name_owner(name);
  std::vector<uint8_t> data;
  for ( size_t i = 1; i < S.list.size(); i++ )
  {
    const elf_section_t &s = S.list[i];
    if ( s.sh_type != 17 )
      continue;
    if ( !section_name(S, name, &s) )
      str_from_cstr(name, "");
    print_stdout("\nGROUP SECTION (%d) %s", int(i), printable(str_cstr(name)).c_str());
    // The group's sh_link names a symbol table and its sh_info the symbol in it; kind 0 means no
    // usable table.
    int kind = linked_symbol_kind(r, s.sh_link);
    if ( kind != 0 )
      print_stdout(" GROUP SYMBOL '%s'\n", printable(symbol_name_at(s.sh_info, r.symbols, kind)).c_str());

    else
      print_stdout(" (no group symbol)\n");
    uint32_t size32 = uint32_t(s.sh_size);
    if ( size32 > 3 && !object_offset_in_file(r, s.sh_offset) )
    {
      print_stdout("    Truncated file!\n");
      continue;
    }
    // For a size below 4 nothing is read, and print_group_words reports it from the size alone.
    size_t got = size32 > 3 ? read_object_bytes(r, s.sh_offset, size32, data) : 0;
    print_group_words(data.data(), got, size32, big_endian);
  }
}
