// Printers of debug-directory data blocks that other debug formats share.
#pragma once
#include <cstddef>
#include <cstdint>

struct pe_image_t;
struct input_file_t;

// The debug directory at offset (counted from the input's base; 0: none) of size bytes.
void dump_debug_directory(pe_image_t *image, const input_file_t *input, int offset, size_t size);

// The row name of a debug type ("Unknown" for types without one).
const char *debug_type_name(uint32_t type);
// A type-1 block: the COFF debug information header and its symbols.
void dump_coff_debug_info(const uint8_t *block, size_t length);
// An address map (types 7 and 8) of 8-byte entries.
void print_omap_table(const char *title, const uint8_t *block, size_t length);
