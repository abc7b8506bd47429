// The thread-local-storage directory of a PE image.
#include <cstring>
#include "support/support.hpp"
#include "pe_parts.hpp"

// Prints the TLS directory of a 32-bit or 64-bit image. It moves the input there with
// translate_rva, reads the raw bytes at once and decodes both layouts into the same variables, so
// one set of prints serves them. An absent directory prints nothing, while one whose RVA does not
// translate still gets its title.
void dump_tls(pe_loader_t &ld)
{
  const pe_data_dir_t dir = ld.nt_headers.dirs[pe_dir_tls];
  if ( dir.rva == 0 || dir.size == 0 )
    return;
  print_stdout("\tTHREAD LOCAL STORAGE\n\n");
  if ( !ld.translate_rva(dir.rva) )
    return;
  const bool wide = ld.is_pe64();
  uint8_t raw[40];
  // Four 8-byte addresses and two 4-byte fields make 40 bytes; with 4-byte addresses the total is
  // 24.
  read_exact(*ld.input, raw, wide ? 40 : 24);
  // Four addresses (64 bits wide in a PE32+ image), then the zero-fill size and the flags.
  uint64_t addr[4];
  uint32_t zero_fill, characteristics;
  if ( wide )
  {
    std::memcpy(addr, raw, 32);
    std::memcpy(&zero_fill, raw + 32, 4);
    std::memcpy(&characteristics, raw + 36, 4);
  }
  else
  {
    for ( int i = 0; i < 4; i++ )
    {
      uint32_t v;
      std::memcpy(&v, raw + 4 * i, 4);
      addr[i] = v;
    }
    std::memcpy(&zero_fill, raw + 16, 4);
    std::memcpy(&characteristics, raw + 20, 4);
  }
  const int width = wide ? 16 : 8;
  print_stdout("StartAddressOfRawData = %0*llX\n", width, (unsigned long long)addr[0]);
  print_stdout("EndAddressOfRawData   = %0*llX\n", width, (unsigned long long)addr[1]);
  print_stdout("AddressOfIndex        = %0*llX\n", width, (unsigned long long)addr[2]);
  print_stdout("AddressOfCallBacks    = %0*llX\n", width, (unsigned long long)addr[3]);
  print_stdout("SizeOfZeroFill        = %08X\n", zero_fill);
  print_stdout("Characteristics       = %08X\n", characteristics);
  print_stdout("\n\n");
}
