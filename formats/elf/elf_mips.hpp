// MIPS register information and .MIPS.options descriptors.
#pragma once
#include <cstddef>
#include <cstdint>

// Walks the descriptors of a .MIPS.options range; data holds the avail bytes of the range
// that could be read, size is the range's size.
void print_mips_options_data(const uint8_t *data, size_t avail, uint64_t size, bool layout64, bool big_endian);
