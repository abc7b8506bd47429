// Section groups: the flag word and the member section indexes.
#include "elf_groups.hpp"
#include "support/messages.hpp"

namespace {

uint32_t get_u32(const uint8_t *p, bool big_endian)
{
  if (big_endian)
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
  return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

} // namespace

void print_group_words(const uint8_t *data, size_t avail, uint32_t size32, bool big_endian)
{
  if (size32 <= 3) {
    print_stdout("    Too small GROUP section!\n");
    return;
  }
  if (avail < 4) {
    print_stdout("    GROUP flags read error!\n");
    return;
  }
  uint32_t flags = get_u32(data, big_endian);
  print_stdout("    flags: %08X%s\n", flags, (flags & 1) != 0 ? " (COMDAT)" : "");
  print_stdout("    member sections: [");
  uint32_t words = size32 / 4;
  for (uint32_t i = 1; i < words; i++) {
    if (uint64_t(i) * 4 + 4 > avail) {
      print_stdout("read error!\n");
      return;
    }
    print_stdout(" %d", int(get_u32(data + size_t(i) * 4, big_endian)));
  }
  print_stdout(" ]\n");
}
