// The two DOS-header readers every DOS and Windows handler starts from.
#pragma once
#include <cstddef>
#include <cstdint>
#include "support/input_file.hpp"

// The first 28 bytes of an MZ header, all little-endian u16.
struct dos_header_t {
  uint16_t e_magic;   // "MZ" or "ZM"
  uint16_t e_cblp;    // bytes in the last page
  uint16_t e_cp;      // pages
  uint16_t e_crlc;    // relocation count
  uint16_t e_cparhdr; // header size in paragraphs
  uint16_t e_minalloc;
  uint16_t e_maxalloc;
  uint16_t e_ss;
  uint16_t e_sp;
  uint16_t e_csum;
  uint16_t e_ip;
  uint16_t e_cs;
  uint16_t e_lfarlc; // relocation table offset
  uint16_t e_ovno;
};
static_assert(sizeof(dos_header_t) == 28);

constexpr uint32_t dos_new_header_offset_pos = 60; // where e_lfanew lives

// True for the two spellings of the DOS signature.
inline bool is_dos_magic(const uint8_t *p) { return (p[0] == 'M' && p[1] == 'Z') || (p[0] == 'Z' && p[1] == 'M'); }

// Reads 28 bytes at the current position: 0 when fewer came, 2 for "MZ"/"ZM", 1 otherwise.
int read_dos_header(const input_file_t &f, void *buf28);
// Reads e_lfanew at base + 60; true when all 4 bytes came.
bool read_new_header_offset(const input_file_t &f, uint32_t *out);
// Reads the first size bytes of the new header that e_lfanew points to behind a DOS stub;
// true when all of them came. The probes check their signatures in them.
bool read_new_header_start(const input_file_t &f, void *buf, size_t size);
