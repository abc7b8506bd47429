// The printers and extractors of the EPOC handler, called by its dispatcher.
#pragma once
#include <cstdint>
#include "epoc_buffer.hpp"

void epoc_dump_memory(epoc_buffer_t &buf, bool full);
void epoc_dump_buffer(epoc_buffer_t &buf, bool full);

void dump_e32_image(epoc_buffer_t &buf, bool full);
void dump_rom_image(epoc_buffer_t &buf);
void dump_old_sis(epoc_buffer_t &buf);
void extract_old_sis(epoc_buffer_t &buf);
void dump_sis9(epoc_buffer_t &buf);
void extract_sis9(epoc_buffer_t &buf);

// The file name a member is written under: separators and drive colons become '_', and a
// name that would be empty or a directory reference becomes "file_%d".
void make_member_file_name(char out[1024], const char *name, int index);
// Lists a member of size bytes ("%2d: %08X name") and writes it under make_member_file_name's
// name, its bytes made by fill (see write_member_stream); a member of no bytes is skipped.
void write_extracted_member(const char *name, int index, uint64_t size, output_filler_t fill, void *context);
// The same for bytes at hand.
void write_extracted_member(const char *name, int index, const uint8_t *bytes, size_t size);

// Warns about and clamps a count read from the file to what the bytes left can hold.
uint32_t epoc_clamp_count(const epoc_buffer_t &buf, uint64_t count, uint64_t elsize, const char *what);
