// Section groups (SHT_GROUP).
#pragma once
#include <cstddef>
#include <cstdint>

// The body of one group: the flag word and the member indexes. data holds the bytes of the
// group that could be read (avail of them, at most size32); size32 is the low 32 bits of sh_size.
void print_group_words(const uint8_t *data, size_t avail, uint32_t size32, bool big_endian);
