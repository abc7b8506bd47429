// Build attributes (the "A" format of ARM's SHT_ARM_ATTRIBUTES and SHT_GNU_ATTRIBUTES).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

const char *attribute_tag_name(uint64_t tag, const std::string &vendor);
// Reads a NUL-terminated text; the cursor moves past its NUL, or to the bound.
std::string attribute_text(const uint8_t **cursor, const uint8_t *bound);
// Prints every attribute of one sub-subsection.
void print_build_attribute(const uint8_t **cursor, const uint8_t *end, const std::string &vendor);
// The section's contents after the block's title: version byte and vendor subsections.
// Lengths are read in the file's byte order (big_endian: EI_DATA is 2).
void print_attributes_data(const uint8_t *data, size_t size, bool big_endian);
