// HP-UX SOM files.
#pragma once
#include <cstdint>
#include "support/support.hpp"

bool hpsom_probe(const input_file_t &f);
void hpsom_dump(const input_file_t &f);
// The name of a symbol type; unknown types as "%02X" in a static buffer.
const char *hpsom_symbol_type_name(uint32_t type);
