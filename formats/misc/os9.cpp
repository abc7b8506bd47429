// The OS9 handler: memory modules of OS-9 for the 6809, recognised by their sync bytes and
// header parity.
#include <cstring>
#include "driver/handler.hpp"
#include "support/printable.hpp"
#include "support/support.hpp"

// Recognises an OS-9 memory module by two sync bytes and a parity byte, then prints its 13-byte
// header with type and language names. The probe and the dump each read the header from the
// current stream position. The dump seeks away once to fetch the start of the name; the remaining
// fields come from the header already in memory.
bool os9_probe(const input_file_t &f);
void os9_dump(const input_file_t &f);

extern const format_handler_t os9_handler;
const format_handler_t os9_handler = {
    "OS9", os9_probe, brief_unsupported, os9_dump, nullptr, nullptr, nullptr, nullptr,
};

namespace {

constexpr size_t os9_header_size = 13;

// Complement of the XOR of the first eight bytes. The ninth byte stores this result, so XORing all
// nine bytes of a matching header gives 0xFF.
uint8_t os9_parity(const uint8_t *h)
{
  uint8_t x = 0;
  for ( int i = 0; i < 8; i++ )
    x ^= h[i];
  return uint8_t(~x);
}

const value_name_t os9_types[] = {
    {0x00, "illegal"},
    {0x10, "Program module"},
    {0x20, "Subroutine module"},
    {0x30, "Multi-Module (for future use)"},
    {0x40, "Data module"},
    {0xC0, "OS-9 System Module"},
    {0xD0, "OS-9 File Manager Module"},
    {0xE0, "OS-9 Device Driver Module"},
    {0xF0, "OS-9 Device Descriptor Module"},
};

const value_name_t os9_languages[] = {
    {0, "Data (not executable)"}, {1, "6809 object code"}, {2, "BASIC09 I-Code"}, {3, "PASCAL P-Code"}, {4, "C I-Code"},
    {5, "COBOL I-Code"},          {6, "FORTRAN I-Code"},
};

} // namespace

bool os9_probe(const input_file_t &f)
{
  uint8_t h[os9_header_size];
  if ( linput_read(f.li, h, sizeof(h)) != ssize_t(sizeof(h)) )
    return false;
  return h[0] == 0x87 && h[1] == 0xCD && h[8] == os9_parity(h);
}

void os9_dump(const input_file_t &f)
{
  uint8_t h[os9_header_size];
  read_exact(f, h, sizeof(h));
  uint16_t size = load_be16(h + 2);
  uint16_t name_off = load_be16(h + 4);
  print_stdout("OS9 object module file\n\n");
  print_stdout("Size    : %04X (%5d)\n", size, size);
  // A name beyond the end of the file reads nothing and shows as empty text.
  char name[4] = {};
  if ( seek_in_object(f, name_off) )
  {
    // Reads at most three characters; the fourth byte stays zero from the initialiser and ends the
    // text.
    ssize_t got = linput_read(f.li, name, 3);
    if ( got < 0 )
      name[0] = '\0';
  }
  print_stdout("Name    : %04X %s\n", name_off, printable(name).c_str());
  // The type stays in the high nibble because the table keys are written that way: 0x11 gives type
  // 0x10, Program module, and language 1, 6809 object code.
  uint8_t type = h[6] & 0xF0;
  uint8_t lang = h[6] & 0x0F;
  print_stdout("Type    :   %02X %s\n", type, find_value_name(os9_types, type, "unknown"));
  print_stdout("Lang    :   %02X %s\n", lang, find_value_name(os9_languages, lang, "unknown"));
  // The low four bits are the revision and the top bit the shared flag: 0x81 prints 01 and Yes.
  print_stdout("Revision:   %02X\n", h[7] & 0x0F);
  print_stdout("Shared  :   %s\n", (h[7] & 0x80) != 0 ? "Yes" : "No");
  print_stdout("Parity  :   %02X", h[8]);
  print_stdout("\n");
  print_stdout("Start   : %04X\n", load_be16(h + 9));
  print_stdout("Storage : %04X\n", load_be16(h + 11));
}
