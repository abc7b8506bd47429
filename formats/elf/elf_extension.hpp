// OMF comment records kept in an ELF section (imports, exports, default libraries, pragmas).
#pragma once
#include <cstddef>
#include <cstdint>

// Prints the records of the section's bytes; read_ok is false when fewer bytes than the
// section's size could be read. Prints "<corrupt>" and stops at the first bad record.
void print_extension_records(const uint8_t *data, size_t size, bool read_ok);
