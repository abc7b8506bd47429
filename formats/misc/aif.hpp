// ARM Image Format executables and the ARM symbolic debugging data they may carry.
#pragma once
#include <cstdint>
#include "support/support.hpp"

constexpr uint32_t aif_nop = 0xE1A00000;
extern bool aif_big_endian;

// Compares words 17-31 with the known zero-initialisation codes in both byte orders: 0 no
// match, 1 little-endian, 2 big-endian. The header is left in the order that matched.
int aif_byte_sex(uint32_t header[32]);
void aif_words_from_bytes(const uint8_t *raw, uint32_t header[32]);
