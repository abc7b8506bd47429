// PEF containers.
#pragma once
#include <cstddef>
#include <cstdint>
#include "support/support.hpp"

bool pef_probe(const input_file_t &f);
void pef_dump(const input_file_t &f);
// "ppc", "68000" or nullptr for the 40-byte container header's architecture tag.
const char *pef_architecture_name(const uint8_t *header40);
const char *pef_probe_file(const input_file_t &f);
// The name of a symbol class; unknown classes as their number in the caller's buffer.
const char *pef_symbol_class_name(uint32_t cls, char *buf, size_t size);
