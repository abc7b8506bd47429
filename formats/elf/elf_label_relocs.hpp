// Relocations of RISC-V and LoongArch objects that leave a difference of two labels (an FDE's
// range, a relaxed advance's delta, a length in a line table) to the linker.
#pragma once
#include <cstddef>
#include <cstdint>

// Whether objects of this machine write such relocations at all.
bool has_label_differences(uint16_t machine);
// Whether the type is one of them.
bool is_label_difference(uint16_t machine, uint32_t type);
// Each adds the value (symbol + addend) to, subtracts it from, or stores it in the field at p,
// which has room bytes. True when the type is one of these and the field fits; the field is
// then changed in place, as the linker would. The result does not depend on where the labels'
// section is placed, since a pair names two labels of it.
bool apply_label_difference(uint16_t machine, uint32_t type, uint64_t value, uint8_t *p, size_t room, bool big_endian);
