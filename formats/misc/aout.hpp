// a.out executables, objects and core files in either byte order.
#pragma once
#include <cstdint>
#include "support/support.hpp"

struct aout_header_t {
  uint32_t a_info, a_text, a_data, a_bss, a_syms, a_entry, a_trsize, a_drsize;
};

enum : uint32_t {
  aout_qmagic = 0xCC,
  aout_omagic = 0x107,
  aout_nmagic = 0x108,
  aout_zmagic = 0x10B,
  aout_bmagic = 0x10D,
  aout_cmagic = 0x111,
};

inline uint32_t aout_magic(const aout_header_t &h) { return h.a_info & 0xFFFF; }
inline uint32_t aout_machine(const aout_header_t &h) { return (h.a_info >> 16) & 0xFF; }

void aout_swap_header(aout_header_t &h);
// Reads the header at the current position; class 0 (not a.out) to 6. With a non-zero class
// the header is in host order and *swapped tells whether the file's order is the other one.
int aout_classify(linput_t *li, aout_header_t &h, bool *swapped = nullptr);
const char *aout_class_text(int cls);
const char *aout_magic_name(uint32_t magic);
const char *aout_machine_name(uint32_t machine);
// The name of a symbol type byte; unknown values as "%02X" in a buffer of the caller's.
const char *aout_symbol_type_name(uint8_t type, char *buf, size_t size);
